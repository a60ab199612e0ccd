// The sound driver's seams to the outside: its one ROM file (one shared
// record: opening a file moves every open one), the message and
// decompression callbacks, the memory release it never needs, and the status
// maps that show the use of its records as text.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game::audio;
namespace by_address = korvalis::by_address;

namespace {

// Writes '1' for each of the first `count` records (at most 127) whose flag
// byte has `flag`, '0' for the others, then a 0, into `map`; leaves it as it
// is while no driver state exists. Returns the map's address.
std::uint32_t write_status_map(std::uint8_t* rdram, std::uint32_t map, std::uint32_t count_field, std::uint32_t array_field,
    std::uint32_t record_size, std::uint8_t flag) {
    const std::uint32_t state = load_u32(rdram, driver_state_ptr);
    if (state == 0) {
        return map;
    }
    const std::uint32_t n = std::min<std::uint32_t>(korvalis::audio::driver::config(rdram, count_field), status_map_bytes - 1);
    const std::uint32_t records = load_u32(rdram, state + array_field);
    for (std::uint32_t i = 0; i < n; ++i) {
        const bool set = (load_u8(rdram, records + record_size * i) & flag) != 0;
        store_u8(rdram, map + i, set ? '1' : '0');
    }
    store_u8(rdram, map + n, 0);
    return map;
}

} // namespace

// rom_file_open(rom) -> the file record, at that ROM offset.
TALVEX_ROUTINE(rom_file_open) {
    store_u32(rdram, rom_file_record + rom_file::base, a0(ctx));
    store_u32(rdram, rom_file_record + rom_file::position, a0(ctx));
    ret_u32(ctx, rom_file_record);
}

// rom_file_read(destination, count, file) -> what the audio manager's ROM
// read delivered: before the manager exists that is 0, and the caller sees
// a short read. The position moves on by the count asked for.
TALVEX_ROUTINE(rom_file_read) {
    const std::uint32_t destination = a0(ctx);
    const std::uint32_t count = a1(ctx);
    const std::uint32_t file = a2(ctx);
    const std::uint32_t position = load_u32(rdram, file + rom_file::position);
    const std::uint32_t delivered = call(rdram, ctx, by_address::rom_dma_read, position, destination, count).v0_u32();
    store_u32(rdram, file + rom_file::position, position + count);
    ret_u32(ctx, delivered);
}

// rom_file_seek(file, offset, mode) -> 0. Mode 0 from the file's start, 1
// from the current position; any other mode leaves the position.
TALVEX_ROUTINE(rom_file_seek) {
    const std::uint32_t file = a0(ctx);
    const std::uint32_t offset = a1(ctx);
    switch (a2(ctx)) {
    case 0:
        store_u32(rdram, file + rom_file::position, load_u32(rdram, file + rom_file::base) + offset);
        break;
    case 1:
        store_u32(rdram, file + rom_file::position, load_u32(rdram, file + rom_file::position) + offset);
        break;
    default:
        break;
    }
    ret_u32(ctx, 0);
}

TALVEX_ROUTINE(rom_file_tell) {
    ret_u32(ctx, load_u32(rdram, a0(ctx) + rom_file::position));
}

// rom_file_close(file): nothing to release.
TALVEX_ROUTINE(rom_file_close) {
    (void)rdram;
    (void)ctx;
}

// Stubs of the file layer no code calls.
TALVEX_ROUTINE(rom_file_stub_one) {
    (void)rdram;
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(rom_file_stub_one_b) {
    (void)rdram;
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(rom_file_stub_address) {
    (void)rdram;
    ret_u32(ctx, rom_file_stub_word);
}

TALVEX_ROUTINE(rom_file_stub_zero) {
    (void)rdram;
    ret_u32(ctx, 0);
}

TALVEX_ROUTINE(rom_file_stub_nop) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(driver_set_message_callback) {
    store_u32(rdram, message_callback, a0(ctx));
}

// driver_message(a0, a1, a2): passed on to the message callback when one is
// set.
TALVEX_ROUTINE(driver_message) {
    if (const std::uint32_t callback = load_u32(rdram, message_callback); callback != 0) {
        get_function(static_cast<std::int32_t>(callback))(rdram, ctx);
    }
}

TALVEX_ROUTINE(driver_set_decompress_callback) {
    store_u32(rdram, decompress_callback, a0(ctx));
}

// driver_decompress(kind, rom base, offset, destination; stack: length) ->
// the decompression callback's result, -1 when none is set.
TALVEX_ROUTINE(driver_decompress) {
    const std::uint32_t callback = load_u32(rdram, decompress_callback);
    if (callback == 0) {
        ret_s32(ctx, -1);
        return;
    }
    const std::uint32_t kind = a0(ctx) & 0xFFu;
    const std::uint32_t length = arg_u32(rdram, ctx, 4);
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(get_function(static_cast<std::int32_t>(callback)), kind, a1(ctx), a2(ctx), a3(ctx), length);
}

// driver_mem_release_nop(block): memory the driver asked for is kept.
TALVEX_ROUTINE(driver_mem_release_nop) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(debug_instance_map) {
    ret_u32(ctx,
        write_status_map(
            rdram, instance_map, driver_config::instance_count, driver_state::instances, sound_instance::size, instance_flag::in_use));
}

TALVEX_ROUTINE(debug_channel_map) {
    ret_u32(ctx,
        write_status_map(
            rdram, channel_map, driver_config::channel_count, driver_state::channels, sound_channel::size, channel_flag::in_use));
}

TALVEX_ROUTINE(debug_voice_map) {
    ret_u32(ctx, write_status_map(rdram, voice_map, driver_config::voice_count, driver_state::voices, driver_voice::size, 0x80));
}

TALVEX_ROUTINE(debug_voice_map_b) {
    ret_u32(ctx, write_status_map(rdram, voice_map_b, driver_config::voice_count, driver_state::voices, driver_voice::size, 0x40));
}

// debug_channel_volume(index) -> the channel's volume byte, -1 while no
// driver state exists.
TALVEX_ROUTINE(debug_channel_volume) {
    const std::uint32_t state = load_u32(rdram, driver_state_ptr);
    if (state == 0) {
        ret_s32(ctx, -1);
        return;
    }
    const std::uint32_t channels = load_u32(rdram, state + driver_state::channels);
    ret_u32(ctx, load_u8(rdram, channels + sound_channel::size * a0(ctx) + sound_channel::volume));
}
