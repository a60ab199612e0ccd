// The ROM file directory and the asset loader on arbitrary directories: the
// input is the ROM from the directory's offset on (the entry count, the
// entries, the files), behind zeros. As the game does, the directory is copied
// into the game heap on first use, and files are found by name (ignoring
// case), measured and loaded word by word through the cartridge read.
// A directory that cannot be used ends in the game's fatal stop, or, for a
// file that starts outside the ROM image, in the program's fatal exit with a
// message (here an exception from the error callback). Invariants: a found
// file's size is its entry's, the loaded bytes are the ROM's (each word read
// from the cartridge address the console's word read uses: the device address
// masked to 28 bits, nothing read for 0), nothing past the file's last word
// is written (a wave data file's swap aside), and nothing outside guest
// memory is touched.

#include "game_code_fixture.h"

#include "translated/game/files.h"
#include "translated/game/heap.h"
#include "translated/game/routines.h"

#include "talvex/game_registry.h"

#include "nucleon/base/errors.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace files = korvalis::game::files;
namespace entry_field = korvalis::game::files::directory_entry;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t name_scratch = 0x80440000u;
constexpr std::uint32_t room = 0x100000u;
constexpr std::uint32_t destination = static_cast<std::uint32_t>(talvex::guest_base + talvex::guest_usable_size - room - 0x1000);
constexpr std::uint32_t after_room = destination + room; // 4 KiB checked after the room
constexpr std::uint32_t entries_checked = 6;
constexpr std::uint8_t fill = 0xEE;

std::uint8_t* rdram = nullptr;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_rom_files", what);
}

// The program's fatal exit over a cartridge read outside the ROM image.
struct ProgramEnd {};

std::uint32_t call(translated_func* routine, std::initializer_list<std::uint32_t> args) {
    return fuzz_support::call_routine(rdram, routine, stack_top, args);
}

std::uint8_t* host(std::uint32_t address) {
    return rdram + talvex::guest_offset(address);
}

bool is_wave_data_name(const std::string& name) {
    std::string upper(name.substr(0, 5));
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "WAVE_" || upper == "BONUS" || upper == "BOSS_";
}

// The byte the load leaves at `i` of a file at ROM offset `offset`: word by
// word, the device address wraps at 32 bits and the word read sees it masked
// to 28 bits (an offset of 0xC0000022 reads the image at 0x22); a word at
// masked address 0 is not read and keeps the destination's fill; bytes past
// the image's end read as zeros (a word that starts past it is fatal).
std::uint8_t expected_byte(std::span<const std::uint8_t> rom, std::uint32_t offset, std::uint32_t i) {
    const std::uint32_t device = offset + (i & ~3u);
    const std::uint32_t physical = device & 0x0FFFFFFFu;
    if (physical == 0) {
        return fill;
    }
    const std::uint64_t at = std::uint64_t {physical} + (i & 3u);
    return at < rom.size() ? rom[at] : 0;
}

// The entry's name up to its terminator; nothing when the name field holds
// none (the game would compare on into the offset and size).
std::optional<std::string> entry_name(std::uint32_t entry) {
    std::string name;
    for (std::uint32_t i = 0; i < entry_field::max_name + 1; ++i) {
        const auto c = static_cast<char>(talvex::load_u8(rdram, entry + entry_field::name + i));
        if (c == '\0') {
            return name;
        }
        name += c;
    }
    return std::nullopt;
}

void check_file(std::uint32_t directory, std::uint32_t k) {
    const std::optional<std::string> listed = entry_name(directory + entry_field::size * k);
    if (!listed) {
        return;
    }
    const std::string& name = *listed;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        talvex::store_u8(rdram, name_scratch + static_cast<std::uint32_t>(i), i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
    const std::uint32_t size = call(asset_size, {name_scratch});
    const std::uint32_t found = call(rom_directory_find, {name_scratch});
    if (found > k) {
        fail("a file was found after an entry of its name");
    }
    const std::uint32_t entry = directory + entry_field::size * found;
    const std::uint32_t offset = talvex::load_u32(rdram, entry + entry_field::file_offset);
    if (size != talvex::load_u32(rdram, entry + entry_field::file_size)) {
        fail("the size is not the entry's");
    }
    if (std::uint64_t {size} + 3 > room) {
        return; // larger than the output room: the load's range check is what is left, and it stops
    }
    if (call(load_asset_by_name, {name_scratch, destination}) != size) {
        fail("the load gave another size");
    }
    const std::uint32_t copied = (size + 3) & ~3u;
    if (!is_wave_data_name(name)) {
        const auto rom = talvex::get_rom();
        for (std::uint32_t i = 0; i < copied; ++i) {
            if (talvex::load_u8(rdram, destination + i) != expected_byte(rom, offset, i)) {
                fail("the loaded bytes are not the ROM's");
            }
        }
        if (!std::all_of(host(destination + copied), host(after_room + 0x1000), [](std::uint8_t b) { return b == fill; })) {
            fail("the load wrote past the file");
        }
    }
    std::memset(host(destination), fill, room);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rdram = fuzz_support::set_up_game_code();
    auto put_string = [](std::uint32_t address, const char* text) {
        for (std::size_t i = 0; i <= std::strlen(text); ++i) {
            talvex::store_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
        }
    };
    put_string(files::not_found_format, "file %s not among %d files (%s:%d)");
    put_string(files::not_found_source, "files.c");
    put_string(files::wave_data_prefixes[0], "WAVE_");
    put_string(files::wave_data_prefixes[1], "BONUS");
    put_string(files::wave_data_prefixes[2], "BOSS_");
    put_string(files::wave_data_extension, ".DAT");
    nucleon::store_error_callbacks({[](const std::string& text) {
        if (text.starts_with("Cartridge read out of range")) {
            throw ProgramEnd {};
        }
    }});
    std::memset(host(destination), fill, room + 0x1000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> rom(files::directory_rom_offset, 0);
    rom.insert(rom.end(), data, data + size);
    talvex::set_rom(std::move(rom));
    // A fresh start: no directory copy, an empty game heap.
    talvex::store_u32(rdram, files::directory_loaded_word, 0);
    talvex::store_u32(rdram, korvalis::game::heap::initialised_word, 0);

    try {
        call(rom_directory_init, {});
        const std::uint32_t count = talvex::load_u32(rdram, files::directory_count_word);
        const std::uint32_t directory = talvex::load_u32(rdram, files::directory_address_word);
        if (!talvex::guest_range_usable(directory, std::uint64_t {count} * entry_field::size)) {
            fail("the directory copy lies outside guest memory");
        }
        for (std::uint32_t k = 0; k < std::min(count, entries_checked); ++k) {
            check_file(directory, k);
        }
    } catch (const fuzz_support::FatalStop&) {
    } catch (const ProgramEnd&) {
    }
    std::memset(host(destination), fill, room + 0x1000);
    return 0;
}
