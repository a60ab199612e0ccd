// The ROM file directory and the asset loader. The game's data files lie in
// the ROM behind a directory of named entries (translated/game/files.h) whose
// offsets and sizes are little-endian. The directory is copied into the game
// heap on first use; files are copied into guest memory one 32-bit cartridge
// word at a time.
#include "file_helpers.h"

#include "translated/game/files.h"
#include "translated/game/routines.h"

#include "talvex/game_registry.h"
#include "talvex/pi.h"
#include "talvex/translated.h"

#include <limits>

using namespace talvex;
using namespace korvalis::game::files;
using korvalis::files::guest_range_ok;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

constexpr std::uint32_t not_found_line = 203;

// The console's single-word cartridge read (PI read-IO): the big-endian ROM
// word at device address & 0x0FFFFFFF into the guest word at `destination`;
// device address 0 reads nothing. Every ROM read of these routines goes
// through here, and from here through the SDK routine's address, as the
// game's own reads do: the shell's replacement serves it, and a mod's hook on
// it sees every read. The runtime's rule for a word that starts past the end
// of the image applies (talvex/pi.h).
void read_cartridge_word(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t device_address, std::uint32_t destination) {
    call(rdram, ctx, korvalis::by_address::guest_pi_read_io, device_address, destination);
}

std::uint32_t entry_address(std::uint8_t* rdram, std::uint32_t index) {
    return load_u32(rdram, directory_address_word) + directory_entry::size * index;
}

// Whether the name is that of a wave data file: one of the three prefixes
// (ignoring case) and, from its first '.', the extension. A name without '.'
// has no extension and is not one.
bool is_wave_data_file(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name) {
    bool prefix = false;
    for (std::uint32_t p : wave_data_prefixes) {
        if (call(rdram, ctx, game_strncasecmp, name, p, wave_data_prefix_length).v0_u32() == 0) {
            prefix = true;
            break;
        }
    }
    if (!prefix) {
        return false;
    }
    const std::uint32_t dot = call(rdram, ctx, game_strchr, name, '.').v0_u32();
    if (dot == 0) {
        return false;
    }
    return call(rdram, ctx, game_strcmp, dot, wave_data_extension).v0_u32() == 0;
}

} // namespace

// byteswap32_inplace(address): reverses the four bytes at the address.
TALVEX_ROUTINE(byteswap32_inplace) {
    const std::uint32_t a = a0(ctx);
    const std::uint8_t b0 = load_u8(rdram, a);
    const std::uint8_t b1 = load_u8(rdram, a + 1);
    store_u8(rdram, a, load_u8(rdram, a + 3));
    store_u8(rdram, a + 1, load_u8(rdram, a + 2));
    store_u8(rdram, a + 2, b1);
    store_u8(rdram, a + 3, b0);
}

// byteswap16_inplace(address): exchanges the two bytes at the address.
TALVEX_ROUTINE(byteswap16_inplace) {
    const std::uint32_t a = a0(ctx);
    const std::uint8_t b0 = load_u8(rdram, a);
    store_u8(rdram, a, load_u8(rdram, a + 1));
    store_u8(rdram, a + 1, b0);
}

// rom_directory_init(): on the first call, copies the directory into a heap
// block, turns its offsets and sizes into the console's byte order and its
// offsets into ROM offsets.
//
// A directory that does not fit the game heap stops with a message rather
// than being copied to address 0.
TALVEX_ROUTINE(rom_directory_init) {
    if (load_u32(rdram, directory_loaded_word) != 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t count_word = frame.data();
    read_cartridge_word(rdram, ctx, directory_rom_offset, count_word);
    call(rdram, ctx, byteswap32_inplace, count_word);
    const std::uint32_t count = load_u32(rdram, count_word);

    const std::uint64_t bytes = std::uint64_t(count) * directory_entry::size;
    std::uint32_t directory = 0;
    if (bytes <= std::numeric_limits<std::int32_t>::max()) {
        directory = call(rdram, ctx, heap_alloc, static_cast<std::uint32_t>(bytes)).v0_u32();
    }
    if (directory == 0) {
        stop_with_message(rdram, ctx,
            message("rom_directory_init: no room in the game heap for the ROM file directory of %u entries", count));
    }
    store_u32(rdram, directory_address_word, directory);

    call(rdram, ctx, rom_read, directory, directory_rom_offset + 4, static_cast<std::uint32_t>(bytes));
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t e = directory + directory_entry::size * k;
        call(rdram, ctx, byteswap32_inplace, e + directory_entry::file_offset);
        call(rdram, ctx, byteswap32_inplace, e + directory_entry::file_size);
        store_u32(rdram, e + directory_entry::file_offset,
            load_u32(rdram, e + directory_entry::file_offset) + directory_rom_offset);
    }
    store_u32(rdram, directory_count_word, count);
    store_u32(rdram, directory_loaded_word, 1);
}

// An empty routine of the loader's module; nothing calls it.
TALVEX_ROUTINE(rom_files_nop) {
    (void)rdram;
    (void)ctx;
}

// debug_zero_divide(): prints its fixed message and converts 10.0 / 0.0 to
// an integer, which gives the most negative value and is dropped. Nothing
// calls it.
TALVEX_ROUTINE(debug_zero_divide) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, debug_message, zero_divide_message);
    [[maybe_unused]] const std::int32_t quotient = trunc_f64_s32(std::numeric_limits<double>::infinity());
}

// rom_directory_find(name): index of the first entry whose name equals the
// name ignoring case. A name the directory does not hold is the game's fatal
// report (format, name, entry count, source name, line).
TALVEX_ROUTINE(rom_directory_find) {
    const std::uint32_t name = a0(ctx);
    const std::uint32_t count = load_u32(rdram, directory_count_word);
    GuestStackFrame frame(rdram, ctx, 0, 1);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (call(rdram, ctx, game_strcasecmp, name, entry_address(rdram, k) + directory_entry::name).v0_u32() == 0) {
            ret_u32(ctx, k);
            return;
        }
    }
    frame.call(error_print, not_found_format, name, count, not_found_source, not_found_line);
}

// rom_read(destination, ROM offset, size): copies (size + 3) / 4 whole
// words, so a size that is not a multiple of 4 copies up to 3 bytes more.
//
// Offsets and sizes come from the ROM's directory: a copy that would leave
// guest memory stops with a message instead.
TALVEX_ROUTINE(rom_read) {
    const std::uint32_t d = a0(ctx);
    const std::uint32_t r = a1(ctx);
    const std::uint32_t words = (a2(ctx) + 3u) >> 2;
    if (!guest_range_ok(d, std::uint64_t(words) * 4)) {
        stop_with_message(rdram, ctx,
            message("rom_read: %u bytes from ROM offset 0x%08X do not fit in memory at 0x%08X", a2(ctx), r, d));
    }
    for (std::uint32_t k = 0; k < words; ++k) {
        read_cartridge_word(rdram, ctx, r + 4 * k, d + 4 * k);
    }
}

// load_asset_by_name(name, destination): copies the named file and returns
// its size; wave data files are then put into the console's 16-bit order.
TALVEX_ROUTINE(load_asset_by_name) {
    const std::uint32_t name = a0(ctx);
    const std::uint32_t d = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    rom_directory_init(rdram, ctx);
    const std::uint32_t e = entry_address(rdram, call(rdram, ctx, rom_directory_find, name).v0_u32());
    const std::uint32_t size = load_u32(rdram, e + directory_entry::file_size);
    call(rdram, ctx, rom_read, d, load_u32(rdram, e + directory_entry::file_offset), size);
    if (is_wave_data_file(rdram, ctx, name)) {
        call(rdram, ctx, data_file_byteswap, d);
    }
    ret_u32(ctx, size);
}

// asset_size(name): the size of the named file.
TALVEX_ROUTINE(asset_size) {
    const std::uint32_t name = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    rom_directory_init(rdram, ctx);
    const std::uint32_t index = call(rdram, ctx, rom_directory_find, name).v0_u32();
    ret_u32(ctx, load_u32(rdram, entry_address(rdram, index) + directory_entry::file_size));
}
