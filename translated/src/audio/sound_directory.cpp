// The sound directory and the stream loader: the directory's table is read
// once; afterwards the stream data of single sounds, lists or ranges of
// sounds is made resident at destinations the caller gives, each with the
// channel definitions the driver starts channels from. The directory's ROM
// file is the driver's one shared file record, opened for the first user and
// closed after the last.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;

namespace {

bool sdir_ready(std::uint8_t* rdram) {
    return load_u32(rdram, directory_ready) != 0;
}

// The sound table: the word after the bank header of the directory's driver
// state.
std::uint32_t sdir_entry(std::uint8_t* rdram, std::int32_t id) {
    const std::uint32_t state = load_u32(rdram, directory_state_word);
    const std::uint32_t header = load_u32(rdram, state + driver_state::bank_header);
    return load_u32(rdram, header + bank_header::sound_table) + sound_entry::size * static_cast<std::uint32_t>(id);
}

bool sdir_in_directory(std::uint8_t* rdram, cpu_context* ctx, std::int32_t id) {
    return call(rdram, ctx, sound_id_in_directory, id).v0_u32() != 0;
}

bool sdir_resident(std::uint8_t* rdram, std::uint32_t entry) {
    return load_u32(rdram, entry + sound_entry::definitions) != 0;
}

std::uint32_t sdir_channel_limit(std::uint8_t* rdram) {
    return korvalis::audio::driver::config(rdram, driver_config::channel_list_len);
}

void sdir_report(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t code) {
    call(rdram, ctx, sound_loader_error, code);
}

// Failure after an acquire: the error goes to the callback and the file is
// given back, so a later acquire reopens it at the directory's offset
// rather than reading on from wherever the shared record was moved.
std::uint32_t sdir_fail(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t code) {
    sdir_report(rdram, ctx, code);
    call(rdram, ctx, sound_file_release);
    return 0;
}

// Seeks the open file to `offset` from its start and reads `count` bytes to
// `destination`: 0 when both worked, else the error code.
std::uint32_t sdir_read_at(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t offset, std::uint32_t destination, std::uint32_t count) {
    const std::uint32_t file = load_u32(rdram, directory_file_word);
    if (call(rdram, ctx, rom_file_seek, file, offset, 0u).v0_u32() != 0) {
        return loader_error::seek;
    }
    if (call(rdram, ctx, rom_file_read, destination, count, file).v0_u32() != count) {
        return loader_error::short_read;
    }
    return 0;
}

// Acquires the file and reads the directory's 32-byte header: false (the
// error reported, the file given back) when that fails.
bool sdir_read_header(std::uint8_t* rdram, cpu_context* ctx) {
    if (call(rdram, ctx, sound_file_acquire).v0_u32() == 0) {
        return false;
    }
    if (const std::uint32_t error = sdir_read_at(rdram, ctx, 0, directory_header_copy, directory_header::size); error != 0) {
        sdir_fail(rdram, ctx, error);
        return false;
    }
    return true;
}

std::int32_t sdir_decompress(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t kind, std::uint32_t rom, std::uint32_t offset,
    std::uint32_t destination, std::uint32_t length) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    return frame.call(driver_decompress, kind, rom, offset, destination, length).v0_s32();
}

constexpr std::uint32_t sdir_align8(std::uint32_t v) {
    return (v + 7u) & ~7u;
}

// Bytes `sound_stream_load` uses for the sound at `position` bytes after an
// 8-aligned destination (0 when nothing would be loaded): its definitions,
// padding to the next multiple of 8, its data.
std::uint32_t sdir_placed_size(std::uint8_t* rdram, cpu_context* ctx, std::int32_t id, std::uint32_t position) {
    if (call(rdram, ctx, sound_stream_size, id).v0_u32() == 0) {
        return 0;
    }
    const std::uint32_t entry = sdir_entry(rdram, id);
    const std::uint32_t n = load_u16(rdram, entry + sound_entry::channel_count);
    const std::uint32_t start = sdir_align8(position + channel_definition::size * n);
    return start + load_u32(rdram, entry + sound_entry::length) - position;
}

// The s16 ids of a list ended by -1.
template <class Visit>
void sdir_for_each_listed(std::uint8_t* rdram, std::uint32_t list, Visit&& visit) {
    for (std::uint32_t p = list;; p += 2) {
        const std::int16_t id = load_s16(rdram, p);
        if (id == -1) {
            return;
        }
        visit(static_cast<std::int32_t>(id));
    }
}

} // namespace

// sound_loader_error(code): to the error callback with (its argument, code)
// when one is set.
TALVEX_ROUTINE(sound_loader_error) {
    const std::uint32_t code = a0(ctx);
    if (const std::uint32_t callback = load_u32(rdram, loader_error_callback); callback != 0) {
        call(rdram, ctx, get_function(static_cast<std::int32_t>(callback)), load_u32(rdram, loader_error_argument), code);
    }
}

TALVEX_ROUTINE(sound_loader_set_error_callback) {
    store_u32(rdram, loader_error_callback, a0(ctx));
    store_u32(rdram, loader_error_argument, a1(ctx));
}

TALVEX_ROUTINE(sound_count) {
    ret_u32(ctx, load_u32(rdram, sound_directory_count));
}

TALVEX_ROUTINE(sound_id_in_directory) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t count = load_s32(rdram, sound_directory_count);
    ret_u32(ctx, id >= 0 && id < count ? 1u : 0u);
}

// sound_file_acquire() -> 1, or 0 (error 1 reported) when the file cannot be
// opened. The first user opens it.
TALVEX_ROUTINE(sound_file_acquire) {
    const std::int32_t uses = load_s32(rdram, directory_file_uses);
    if (uses == 0) {
        const std::uint32_t file = call(rdram, ctx, rom_file_open, load_u32(rdram, directory_rom_word)).v0_u32();
        store_u32(rdram, directory_file_word, file);
        if (file == 0) {
            sdir_report(rdram, ctx, loader_error::open);
            ret_u32(ctx, 0);
            return;
        }
    }
    store_u32(rdram, directory_file_uses, static_cast<std::uint32_t>(uses + 1));
    ret_u32(ctx, 1);
}

// sound_file_release(): the last user closes the file.
TALVEX_ROUTINE(sound_file_release) {
    const std::int32_t uses = load_s32(rdram, directory_file_uses);
    if (uses == 1) {
        call(rdram, ctx, rom_file_close, load_u32(rdram, directory_file_word));
    }
    if (uses > 0) {
        store_u32(rdram, directory_file_uses, static_cast<std::uint32_t>(uses - 1));
    }
}

// sound_directory_size(state, rom) -> the table's size in memory, 0 on
// failure.
TALVEX_ROUTINE(sound_directory_size) {
    const std::uint32_t state = a0(ctx);
    store_u32(rdram, directory_rom_word, a1(ctx));
    store_u32(rdram, directory_state_word, state);
    if (state == 0 || !sdir_read_header(rdram, ctx)) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, sound_file_release);
    ret_u32(ctx, load_u32(rdram, directory_header_copy + directory_header::table_size));
}

// sound_directory_load(state, rom, keep open, destination) -> the table's
// size, 0 on failure. The table lands at the destination, which becomes the
// driver's sound table; the loader is ready afterwards.
TALVEX_ROUTINE(sound_directory_load) {
    const std::uint32_t state = a0(ctx);
    const std::uint32_t rom = a1(ctx);
    const std::uint32_t keep = a2(ctx);
    const std::uint32_t destination = a3(ctx);
    store_u32(rdram, directory_ready, 0);
    store_u32(rdram, directory_rom_word, rom);
    store_u32(rdram, directory_state_word, state);
    if (state == 0 || !sdir_read_header(rdram, ctx)) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, sound_directory_count, load_u16(rdram, directory_header_copy + directory_header::sound_count));
    const std::uint32_t size = load_u32(rdram, directory_header_copy + directory_header::table_size);
    store_u32(rdram, load_u32(rdram, state + driver_state::bank_header) + bank_header::sound_table, destination);
    const std::uint32_t kind = load_u8(rdram, directory_header_copy + directory_header::compression);
    if (kind == 0) {
        if (const std::uint32_t error = sdir_read_at(rdram, ctx, directory_header::size, destination, size); error != 0) {
            ret_u32(ctx, sdir_fail(rdram, ctx, error));
            return;
        }
        store_u32(rdram, stream_area_offset, size + directory_header::size);
    } else {
        if (sdir_decompress(rdram, ctx, kind, rom, directory_header::size, destination, size) < 0) {
            call(rdram, ctx, sound_file_release);
            ret_u32(ctx, 0);
            return;
        }
        store_u32(
            rdram, stream_area_offset, load_u32(rdram, directory_header_copy + directory_header::stored_length) + directory_header::size);
    }
    if (keep != 1) {
        call(rdram, ctx, sound_file_release);
    }
    store_u32(rdram, directory_ready, 1);
    ret_u32(ctx, size);
}

TALVEX_ROUTINE(sound_directory_close) {
    call(rdram, ctx, sound_file_release);
    store_u32(rdram, directory_ready, 0);
}

// stream_read(id, destination) -> bytes used at the destination, 0 on
// failure. The destination takes the channel definitions, padding to a
// multiple of 8, then the stream data. The sound counts as resident only
// once its data and definitions are in place: a failed read leaves it as it
// was.
TALVEX_ROUTINE(stream_read) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t destination = a1(ctx);
    if (!sdir_ready(rdram) || !sdir_in_directory(rdram, ctx, id)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t entry = sdir_entry(rdram, id);
    const std::uint32_t n = load_u16(rdram, entry + sound_entry::channel_count);
    if (n > sdir_channel_limit(rdram)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t start = sdir_align8(destination + channel_definition::size * n);
    const std::uint32_t length = load_u32(rdram, entry + sound_entry::length);
    const std::uint32_t offset = load_u32(rdram, stream_area_offset) + load_u32(rdram, entry + sound_entry::offset);
    const std::uint32_t kind = load_u8(rdram, entry + sound_entry::compression);
    if (kind == 0) {
        if (call(rdram, ctx, sound_file_acquire).v0_u32() == 0) {
            ret_u32(ctx, 0);
            return;
        }
        if (const std::uint32_t error = sdir_read_at(rdram, ctx, offset, start, length); error != 0) {
            ret_u32(ctx, sdir_fail(rdram, ctx, error));
            return;
        }
        call(rdram, ctx, sound_file_release);
    } else if (sdir_decompress(rdram, ctx, kind, load_u32(rdram, directory_rom_word), offset, start, length) < 0) {
        ret_u32(ctx, 0);
        return;
    }
    std::uint32_t header = start;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t definition = destination + channel_definition::size * i;
        const std::uint32_t markers =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, header + channel_header::marker_count)));
        const std::uint32_t stream = header + channel_header::size + 4 * markers;
        store_u32(rdram, definition + channel_definition::header, header);
        store_u32(rdram, definition + channel_definition::markers, header + channel_header::size);
        store_u32(rdram, definition + channel_definition::stream, stream);
        header = stream + load_u32(rdram, header + channel_header::stream_length);
    }
    store_u32(rdram, entry + sound_entry::definitions, destination);
    ret_u32(ctx, start - destination + length);
}

// sound_stream_size(id) -> the bytes a load at an 8-aligned destination
// uses, 0 when nothing would be loaded.
TALVEX_ROUTINE(sound_stream_size) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    if (!sdir_ready(rdram) || !sdir_in_directory(rdram, ctx, id)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t entry = sdir_entry(rdram, id);
    const std::uint32_t n = load_u16(rdram, entry + sound_entry::channel_count);
    if (n > sdir_channel_limit(rdram) || sdir_resident(rdram, entry)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t definitions = channel_definition::size * n;
    ret_u32(ctx, load_u32(rdram, entry + sound_entry::length) + definitions + (definitions & 4u));
}

TALVEX_ROUTINE(sound_stream_load) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    if (!sdir_ready(rdram) || !sdir_in_directory(rdram, ctx, id) || sdir_resident(rdram, sdir_entry(rdram, id))) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, stream_read, id, a1(ctx));
}

// sound_stream_unload(id) -> 1 when it was resident. The memory stays the
// caller's.
TALVEX_ROUTINE(sound_stream_unload) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    if (!sdir_ready(rdram) || !sdir_in_directory(rdram, ctx, id)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t entry = sdir_entry(rdram, id);
    if (!sdir_resident(rdram, entry)) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, entry + sound_entry::definitions, 0);
    ret_u32(ctx, 1);
}

// The list and range sizes are summed from the placements the loads make (a
// sound whose data length is not a multiple of 8 leaves the next one
// unaligned, and its definitions then need up to 4 bytes more than
// sound_stream_size says), for a block that starts 8-aligned.
TALVEX_ROUTINE(sound_list_stream_size) {
    std::uint32_t total = 0;
    if (sdir_ready(rdram)) {
        sdir_for_each_listed(rdram, a0(ctx), [&](std::int32_t id) { total += sdir_placed_size(rdram, ctx, id, total); });
    }
    ret_u32(ctx, total);
}

TALVEX_ROUTINE(sound_list_stream_load) {
    const std::uint32_t list = a0(ctx);
    const std::uint32_t destination = a1(ctx);
    if (!sdir_ready(rdram) || call(rdram, ctx, sound_file_acquire).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    std::uint32_t total = 0;
    sdir_for_each_listed(
        rdram, list, [&](std::int32_t id) { total += call(rdram, ctx, sound_stream_load, id, destination + total).v0_u32(); });
    call(rdram, ctx, sound_file_release);
    ret_u32(ctx, total);
}

TALVEX_ROUTINE(sound_list_stream_unload) {
    const std::uint32_t list = a0(ctx);
    if (!sdir_ready(rdram) || load_s16(rdram, list) == -1) {
        ret_u32(ctx, 0);
        return;
    }
    sdir_for_each_listed(rdram, list, [&](std::int32_t id) { call(rdram, ctx, sound_stream_unload, id); });
    ret_u32(ctx, 1);
}

TALVEX_ROUTINE(sound_range_stream_size) {
    const std::int32_t first = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t count = static_cast<std::int32_t>(a1(ctx));
    std::uint32_t total = 0;
    if (sdir_ready(rdram)) {
        for (std::int32_t i = 0; i < count; ++i) {
            total += sdir_placed_size(rdram, ctx, first + i, total);
        }
    }
    ret_u32(ctx, total);
}

TALVEX_ROUTINE(sound_range_stream_load) {
    const std::int32_t first = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t count = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t destination = a2(ctx);
    if (!sdir_ready(rdram) || call(rdram, ctx, sound_file_acquire).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    std::uint32_t total = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        total += call(rdram, ctx, sound_stream_load, first + i, destination + total).v0_u32();
    }
    call(rdram, ctx, sound_file_release);
    ret_u32(ctx, total);
}

TALVEX_ROUTINE(sound_range_stream_unload) {
    const std::int32_t first = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t count = static_cast<std::int32_t>(a1(ctx));
    if (!sdir_ready(rdram) || count <= 0) {
        ret_u32(ctx, 0);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        call(rdram, ctx, sound_stream_unload, first + i);
    }
    ret_u32(ctx, 1);
}
