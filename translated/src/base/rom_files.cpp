// The ROM file directory and the asset loader. The game's data files lie in
// the ROM behind a directory of named entries at ROM offset
// 0x00097E90: a little-endian entry count, then 32-byte entries
//   +0x00 one byte the lookup does not use
//   +0x01 the name, zero-terminated (at most 23 bytes with the terminator)
//   +0x18 little-endian offset of the file from 0x00097E90
//   +0x1C little-endian size in bytes
// The directory is copied into the game heap on first use; files are copied
// into guest memory one 32-bit cartridge word at a time.
#include "file_helpers.h"

#include "translated/routines.h"

#include "talvex/game_registry.h"
#include "talvex/pi.h"
#include "talvex/translated.h"

#include <limits>

using namespace talvex;
using korvalis::files::guest_range_ok;
using korvalis::files::message;
using korvalis::files::stop_with_message;
using korvalis::files::v0_u32;

namespace {

constexpr std::uint32_t directory_rom_offset = 0x00097E90u;
constexpr std::uint32_t entry_size = 32;
constexpr std::uint32_t entry_name = 0x01;
constexpr std::uint32_t entry_offset = 0x18;
constexpr std::uint32_t entry_size_word = 0x1C;

constexpr std::uint32_t directory_loaded_word = 0x8008D4D0u;
constexpr std::uint32_t directory_address_word = 0x80141200u;
constexpr std::uint32_t directory_count_word = 0x80141204u;

// Texts of the game image.
constexpr std::uint32_t not_found_format = 0x80095B50u;
constexpr std::uint32_t not_found_source = 0x80095B84u;
constexpr std::uint32_t not_found_line = 203;
constexpr std::uint32_t zero_divide_message = 0x80095B40u;
// The names of the wave data files start with one of three five-letter
// prefixes and carry one extension.
constexpr std::uint32_t swapped_prefixes[] = {0x80095790u, 0x80095798u, 0x800957A0u};
constexpr std::uint32_t swapped_prefix_length = 5;
constexpr std::uint32_t swapped_extension = 0x800957A8u;

constexpr std::uint32_t device_address_mask = 0x0FFFFFFFu;

// The console's single-word cartridge read (PI read-IO): the big-endian ROM
// word at device address & 0x0FFFFFFF into the guest word at `destination`;
// device address 0 reads nothing. Every ROM read of these routines goes
// through here.
//
// The runtime's ROM word read gives zeros for the part of a word past the end
// of the image; a word that starts past the end reads as zero here as well, so
// a directory or file that runs off the image reads zeros and never reaches
// beyond it.
void read_cartridge_word(std::uint8_t* rdram, std::uint32_t device_address, std::uint32_t destination) {
    const std::uint32_t offset = device_address & device_address_mask;
    if (offset == 0) {
        return;
    }
    if (offset < get_rom().size()) {
        read_rom_word(rdram, destination, offset | pi_rom_start);
    } else {
        store_u32(rdram, destination, 0);
    }
}

std::uint32_t directory_entry(std::uint8_t* rdram, std::uint32_t index) {
    return load_u32(rdram, directory_address_word) + entry_size * index;
}

// Whether the name is that of a wave data file: one of the three prefixes
// (ignoring case) and, from its first '.', the extension. A name without '.'
// has no extension and is not one.
bool is_swapped_data_file(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name) {
    bool prefix = false;
    for (std::uint32_t p : swapped_prefixes) {
        set_arg(ctx, 0, name);
        set_arg(ctx, 1, p);
        set_arg(ctx, 2, swapped_prefix_length);
        game_strncasecmp(rdram, ctx);
        if (v0_u32(ctx) == 0) {
            prefix = true;
            break;
        }
    }
    if (!prefix) {
        return false;
    }
    set_arg(ctx, 0, name);
    set_arg(ctx, 1, '.');
    game_strchr(rdram, ctx);
    const std::uint32_t dot = v0_u32(ctx);
    if (dot == 0) {
        return false;
    }
    set_arg(ctx, 0, dot);
    set_arg(ctx, 1, swapped_extension);
    game_strcmp(rdram, ctx);
    return v0_u32(ctx) == 0;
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
    read_cartridge_word(rdram, directory_rom_offset, count_word);
    set_arg(ctx, 0, count_word);
    byteswap32_inplace(rdram, ctx);
    const std::uint32_t count = load_u32(rdram, count_word);

    const std::uint64_t bytes = std::uint64_t(count) * entry_size;
    std::uint32_t directory = 0;
    if (bytes <= std::numeric_limits<std::int32_t>::max()) {
        set_arg(ctx, 0, static_cast<std::uint32_t>(bytes));
        heap_alloc(rdram, ctx);
        directory = v0_u32(ctx);
    }
    if (directory == 0) {
        stop_with_message(rdram, ctx,
            message("rom_directory_init: no room in the game heap for the ROM file directory of %u entries", count));
    }
    store_u32(rdram, directory_address_word, directory);

    set_arg(ctx, 0, directory);
    set_arg(ctx, 1, directory_rom_offset + 4);
    set_arg(ctx, 2, static_cast<std::uint32_t>(bytes));
    rom_read(rdram, ctx);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t e = directory + entry_size * k;
        set_arg(ctx, 0, e + entry_offset);
        byteswap32_inplace(rdram, ctx);
        set_arg(ctx, 0, e + entry_size_word);
        byteswap32_inplace(rdram, ctx);
        store_u32(rdram, e + entry_offset, load_u32(rdram, e + entry_offset) + directory_rom_offset);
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
    set_arg(ctx, 0, zero_divide_message);
    debug_message(rdram, ctx);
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
        set_arg(ctx, 0, name);
        set_arg(ctx, 1, directory_entry(rdram, k) + entry_name);
        game_strcasecmp(rdram, ctx);
        if (v0_u32(ctx) == 0) {
            ret_u32(ctx, k);
            return;
        }
    }
    set_arg(ctx, 0, not_found_format);
    set_arg(ctx, 1, name);
    set_arg(ctx, 2, count);
    set_arg(ctx, 3, not_found_source);
    frame.stack_arg(4, not_found_line);
    error_print(rdram, ctx);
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
        read_cartridge_word(rdram, r + 4 * k, d + 4 * k);
    }
}

// load_asset_by_name(name, destination): copies the named file and returns
// its size; wave data files are then put into the console's 16-bit order.
TALVEX_ROUTINE(load_asset_by_name) {
    const std::uint32_t name = a0(ctx);
    const std::uint32_t d = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    rom_directory_init(rdram, ctx);
    set_arg(ctx, 0, name);
    rom_directory_find(rdram, ctx);
    const std::uint32_t e = directory_entry(rdram, v0_u32(ctx));
    const std::uint32_t size = load_u32(rdram, e + entry_size_word);
    set_arg(ctx, 0, d);
    set_arg(ctx, 1, load_u32(rdram, e + entry_offset));
    set_arg(ctx, 2, size);
    rom_read(rdram, ctx);
    if (is_swapped_data_file(rdram, ctx, name)) {
        set_arg(ctx, 0, d);
        data_file_byteswap(rdram, ctx);
    }
    ret_u32(ctx, size);
}

// asset_size(name): the size of the named file.
TALVEX_ROUTINE(asset_size) {
    const std::uint32_t name = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    rom_directory_init(rdram, ctx);
    set_arg(ctx, 0, name);
    rom_directory_find(rdram, ctx);
    ret_u32(ctx, load_u32(rdram, directory_entry(rdram, v0_u32(ctx)) + entry_size_word));
}
