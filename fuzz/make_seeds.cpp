// Writes the seed inputs of the fuzz targets whose inputs the project's own
// builders make (ROM images, file directories, DEFLATE streams, settings
// files, controller-pak files, replacement DDS files) into
// fuzz/corpus/<target>/, named by what
// they hold. Run by hand when a format changes:
//   build/debug/fuzz/fuzz_make_seeds fuzz/corpus

#include "game/controller_pak.h"
#include "romtools/deflate.h"
#include "romtools/rom_builder.h"
#include "talvex/config.h"
#include "talvex/game_registry.h"
#include "texture_fixtures.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Set once by main before the first builder runs, since write() resolves every target folder
// against it.
fs::path corpus;

// Seeds already there under the same name are replaced, so a rerun refreshes them; a seed that has
// been renamed in this code leaves its old file behind.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = corpus / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two files behind the first one's length (`length_bytes` little-endian).
Bytes two_files(const Bytes& first, const Bytes& second, std::size_t length_bytes) {
    // The length goes out lowest byte first: 300 is 0x12C, so two length bytes give 2C 01. The
    // length must fit in `length_bytes` (65535 for two), or its high part is dropped. The second
    // file has no length of its own and runs to the end of the input.
    Bytes out;
    for (std::size_t i = 0; i < length_bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(first.size() >> (8 * i)));
    }
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// Repeatable data that has both repeats and noise for a compressor. Of every seven bytes four are
// letters from 'a' to 'e' and three are the top byte of a linear congruential generator, so
// indexes 0 to 3 give "abcd", 4 to 6 depend on the seed, and 7 gives 'c' (7 % 5 is 2). The same
// size and seed give the same bytes on each run, which keeps the seeds stable.
Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = (i % 7 < 4) ? static_cast<std::uint8_t>('a' + i % 5) : static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

void rom_select() {
    // The header and the start of the code area of a built image.
    const Bytes built = romtools::RomBuilder().code_string(romtools::code_load_address, "code").build().bytes;
    const Bytes image(built.begin(), built.begin() + 0x1010);
    Bytes swapped = image;
    // Bytes A B C D become B A D C here and D C B A in the loop below. The length 0x1010 is a
    // multiple of four, so neither loop leaves a tail unswapped.
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    Bytes little = image;
    for (std::size_t i = 0; i + 3 < little.size(); i += 4) {
        std::swap(little[i], little[i + 3]);
        std::swap(little[i + 1], little[i + 2]);
    }
    write("rom_select", "big_endian.z64", image);
    write("rom_select", "byte_swapped.v64", swapped);
    write("rom_select", "little_endian.n64", little);
    write("rom_select", "header_only.z64", Bytes(image.begin(), image.begin() + 0x40));
    // 53 bytes: shorter than the 0x40 bytes of the seed above, and not a whole number of 16-bit or
    // 32-bit units.
    write("rom_select", "odd_length.z64", Bytes(image.begin(), image.begin() + 0x35));
    write("rom_select", "not_a_rom.bin", text("PK\x03\x04 a zip archive, not a ROM"));
}

void rom_files() {
    const Bytes wave(0xD00, 0x12);
    const romtools::RomImage rom = romtools::RomBuilder()
                                       .file("LEVEL1.DEF", pattern(40, 1))
                                       .file("level1.def", pattern(9, 2))
                                       .file("WAVE_SEA.DAT", wave)
                                       .compressed_file("SOUNDS.BIN", pattern(300, 3))
                                       .file("TEXT.TXT", text("hello"), {.align = 64})
                                       .build();
    // The directory and the files, without the zeros of the code area after them.
    const auto from_directory = [&](const romtools::RomImage& image) {
        // `end` is an offset in the whole image, like rom_offset, and starts just behind the
        // directory's entries. Each file can then push it out to its own end, but no file counts
        // for more than 0x1000 bytes, so a huge size cannot inflate the seed. The clamp to the
        // image size below keeps the copy within the vector.
        std::size_t end = romtools::directory_rom_offset + 4 + romtools::directory_entry_size * image.files.size();
        for (const romtools::PlacedFile& f : image.files) {
            end = std::max<std::size_t>(end, f.rom_offset + std::min<std::size_t>(f.size, 0x1000));
        }
        end = std::min(end, image.bytes.size());
        return Bytes(image.bytes.begin() + romtools::directory_rom_offset, image.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    };
    write("rom_files", "five_files", from_directory(rom));
    write("rom_files", "one_file",
        from_directory(romtools::RomBuilder().file("A.BIN", pattern(12, 4)).build()));
    write("rom_files", "count_past_entries",
        from_directory(romtools::RomBuilder().file("A.BIN", pattern(12, 4)).listed_count(3).build()));
    write("rom_files", "size_past_the_end",
        from_directory(romtools::RomBuilder().file("LONG.BIN", pattern(8, 5), {.listed_size = 0x40000}).build()));
}

void inflate() {
    // One input for all six streams, so they differ only in how they were compressed.
    const Bytes data = pattern(3000, 6);
    struct Stream {
        const char* name;
        romtools::DeflateOptions options;
    };
    const Stream streams[] = {
        {"dynamic", {}},
        {"fixed", {.strategy = romtools::Strategy::fixed}},
        {"stored", {.level = 0}},
        {"rle", {.strategy = romtools::Strategy::rle}},
        {"huffman_only", {.strategy = romtools::Strategy::huffman_only}},
        {"small_window", {.window_bits = 9}},
    };
    // Entry byte: 0 memory, 1 cartridge, 2 cartridge with a limit; 4 a large work area.
    int k = 0;
    for (const Stream& s : streams) {
        const Bytes stream = romtools::deflate_raw(data, s.options);
        // The entry follows the position in the table: dynamic gets 4, fixed 5, stored 6, then rle
        // starts again at 4. A row inserted in the middle therefore changes the entry byte of the
        // seeds after it.
        const std::uint8_t entry = static_cast<std::uint8_t>(4 | (k++ % 3));
        // The limit is little-endian (00 04 is 0x0400) and is present whatever the entry, so the
        // stream starts at byte 3 in every seed.
        Bytes input = {entry, 0x00, 0x04}; // a limit of 1024
        input.insert(input.end(), stream.begin(), stream.end());
        write("inflate", s.name, input);
    }
    const Bytes a = pattern(200, 7);
    const Bytes b(500, 'z');
    // One stream that changes its coding twice: 200 patterned bytes, a run of 500 equal ones, then
    // the first 200 again with compression off.
    const romtools::DeflatePart parts[] = {
        {a, {.strategy = romtools::Strategy::fixed}}, {b, {}}, {a, {.level = 0}}};
    Bytes mixed = {0x04, 0x00, 0x00};
    const Bytes stream = romtools::deflate_raw_parts(parts);
    mixed.insert(mixed.end(), stream.begin(), stream.end());
    write("inflate", "mixed_blocks", mixed);
}

void settings(const fs::path& scratch) {
    // Points the configuration store at the scratch folder, so that save_config() below writes
    // there and not into a real settings folder.
    talvex::set_app_folder_path(scratch);
    talvex::config::Config config("General", "general", true);
    // These options repeat those of make_config() in settings_fuzz.h, except its String option
    // "name". Ids, ranges and defaults have to stay in step with it for the "defaults" seed to
    // hold the target's own defaults.
    config.add_enum_option("mode", "Mode", "", {{0, "first", "First"}, {1, "Second"}, {2, "third", "Third"}}, 1);
    config.add_number_option("count", "Count", "", 0, 100, 1, 0, false, 5);
    config.add_number_option("scale", "Scale", "", -1, 1, 0.1, 2, false, 0.5);
    config.add_percent_option("volume", "Volume", "", 70);
    config.add_bool_option("flag", "Flag", "", true);
    config.save_config();
    const Bytes defaults = read(config.get_config_path());
    const Bytes edited = text(R"({"mode": "THIRD", "count": 99, "scale": -0.25, "volume": 12, "flag": false, "name": "Player"})");
    // Both targets take the same layout, with the 16-bit length that test_one_input() splits on.
    // An empty first file has length 0, which the target treats as missing, so only the backup is
    // put on disk.
    for (const char* target : {"settings", "settings_structured"}) {
        write(target, "defaults", two_files(defaults, {}, 2));
        write(target, "edited_with_backup", two_files(edited, defaults, 2));
        write(target, "missing_with_backup", two_files({}, edited, 2));
        write(target, "broken_with_backup", two_files(text("{\"mode\": \"first\", "), edited, 2));
        // Still a JSON object, so usable_document() accepts it and the target does not demand the
        // defaults; "volume" is left out altogether.
        write(target, "wrong_kinds", two_files(text(R"({"mode": 1, "count": "5", "scale": null, "flag": "yes", "name": 3})"), {}, 2));
        // Both texts parse as JSON but neither is an object, so the target requires every option
        // to come out at its default.
        write(target, "not_an_object", two_files(text("[1, 2, 3]"), text("\"text\""), 2));
    }
}

void controller_pak(const fs::path& scratch) {
    talvex::set_app_folder_path(scratch);
    fs::create_directories(game::controller_pak_path().parent_path());
    // A reference to the notes that save_controller_pak() writes, so assigning through it decides
    // what the next save holds. Both saves go to the same path: the first file must be read back
    // before the notes are cleared and saved again.
    game::ControllerPakNotes& notes = game::controller_pak_notes();
    notes[0] = {true, 0x3031, 0x4E4B4F45u, {0x1A, 0x1B, 0x1C}, {0x41}, pattern(512, 8)};
    notes[5] = {true, 0x3031, 0x4E4B4F46u, {0x20, 0x21}, {}, pattern(256, 9)};
    game::save_controller_pak();
    const Bytes two_notes = read(game::controller_pak_path());
    notes = {};
    game::save_controller_pak();
    const Bytes empty = read(game::controller_pak_path());
    // Needs a saved file of at least 100 bytes; the two notes alone carry 768 bytes of data.
    Bytes truncated(two_notes.begin(), two_notes.begin() + 100);
    // The length takes four bytes here, not two as in the settings seeds.
    write("controller_pak", "two_notes", two_files(two_notes, {}, 4));
    write("controller_pak", "empty_pak", two_files(empty, {}, 4));
    write("controller_pak", "truncated_with_backup", two_files(truncated, two_notes, 4));
    write("controller_pak", "missing_with_backup", two_files({}, two_notes, 4));
    write("controller_pak", "wrong_magic", two_files(text("K64CPAK0\x01\x00\x00\x00"), {}, 4));
}

// The first bytes 0, 2, 3, 1 and 4 select types 1, 3, 4, 2 and 5, so each type has a seed. The
// sizes probe the edges: 512 bytes is exactly 4 Kbit, while 2100 is 52 bytes more than 16 Kbit.
// Only the flash seed sets the backup flag.
void save_file() {
    // Save type byte (1 + byte % 5), backup flag, then the file.
    write("save_file", "eeprom_4k_full", [] { Bytes b = {0, 0}; Bytes d = pattern(512, 10); b.insert(b.end(), d.begin(), d.end()); return b; }());
    write("save_file", "sram_short", [] { Bytes b = {2, 0}; Bytes d = pattern(1000, 11); b.insert(b.end(), d.begin(), d.end()); return b; }());
    write("save_file", "flash_backup_only", [] { Bytes b = {3, 1}; Bytes d = pattern(700, 12); b.insert(b.end(), d.begin(), d.end()); return b; }());
    write("save_file", "eeprom_16k_long", [] { Bytes b = {1, 0}; Bytes d = pattern(2100, 13); b.insert(b.end(), d.begin(), d.end()); return b; }());
    write("save_file", "empty_file", Bytes {4, 0});
}

// A replacement texture's DDS file without its magic (fuzz_dds puts it back):
// the header and `payload_size` bytes of texel data.
void dds(const std::string& name, const Ostrel::test::DDSFields& fields, std::size_t payload_size) {
    // The payload size is also the pattern's seed. It is not compared with the fields, which lets
    // a caller pass too little data on purpose.
    const Bytes file = Ostrel::test::ddsFile(fields, pattern(payload_size, static_cast<std::uint32_t>(payload_size)));
    write("dds", name, Bytes(file.begin() + 4, file.end()));
}

void dds_files() {
    using Ostrel::test::bc1ChainSize;
    using Ostrel::test::bc1Fields;
    using Ostrel::test::DDSFields;
    // Seven levels is the full chain for a side of 100: 100, 50, 25, 12, 6, 3, 1.
    dds("bc1_100x60_every_level", bc1Fields(100, 60, 7), bc1ChainSize(100, 60, 7));
    dds("bc1_6x6_padded_to_blocks", bc1Fields(6, 6, 1), bc1ChainSize(6, 6, 1));
    // A single missing byte makes the last block incomplete.
    dds("bc1_64x64_one_level_short", bc1Fields(64, 64, 1), bc1ChainSize(64, 64, 1) - 1);
    // A side of 8 has only four levels (8, 4, 2, 1), so the fifth has no size of its own.
    dds("bc1_mip_count_above_sides", bc1Fields(8, 8, 5), bc1ChainSize(8, 8, 5));
    const auto masks = [](std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a,
                           std::uint32_t width, std::uint32_t height, std::uint32_t mips) {
        DDSFields f = Ostrel::test::maskFields(flags, bits, r, g, b, a);
        f.width = width;
        f.height = height;
        f.mipCount = mips;
        return f;
    };
    // The levels hold 128, 32, 8, 2 and 1 texels, 171 in all, at 4 bytes each: 684 bytes. A side
    // that reaches 1 stays there while the other goes on halving.
    dds("rgba8_masks_16x8_levels", masks(0x40, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 16, 8, 5), (16 * 8 + 8 * 4 + 4 * 2 + 2 + 1) * 4);
    dds("bgra8_masks_70x3", masks(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 70, 3, 1), 70 * 3 * 4);
    dds("luminance8_65x2", masks(0x20000, 8, 0xFF, 0, 0, 0, 65, 2, 1), 65 * 2);
    dds("bump16_9x9", masks(0x80000, 16, 0xFF, 0xFF00, 0, 0, 9, 9, 2), (81 + 16) * 2);
    const auto dx10 = [](std::uint32_t format, std::uint32_t dimension, std::uint32_t width, std::uint32_t height, std::uint32_t mips) {
        DDSFields f;
        f.dx10 = true;
        f.dxgiFormat = format;
        f.resourceDimension = dimension;
        f.width = width;
        f.height = height;
        f.mipCount = mips;
        return f;
    };
    // Sides halve rounding down: 5x7, 2x3 and 1x1 make 42 texels of 8 bytes.
    dds("dx10_r16g16b16a16_float_5x7", dx10(10, 3, 5, 7, 3), (35 + 6 + 1) * 8);
    dds("dx10_r8_one_dimensional_300", dx10(61, 2, 300, 1, 1), 300);
    // Counted in 4x4 blocks of 16 bytes, rounded up: 12x12 takes 3x3 blocks and the 6x6 level
    // takes 2x2.
    dds("dx10_bc7_12x12", dx10(98, 3, 12, 12, 2), (9 + 4) * 16);
    dds("dx10_bc5_typeless_8x8", dx10(82, 3, 8, 8, 1), 8 * 8 * 4);
    dds("dx10_r32g32b32_float_4x4", dx10(6, 3, 4, 4, 1), 4 * 4 * 12);
    DDSFields volume = bc1Fields(8, 8, 2);
    volume.caps2 = 0x200000;
    volume.depth = 4;
    // Depth halves along with the sides: four slices of 4 blocks, then two slices of 1 block, at 8
    // bytes a block.
    dds("bc1_volume_8x8x4", volume, (4 * 4 + 2) * 8);
    DDSFields cube = bc1Fields(4, 4, 1);
    // The cube map flag with one face flag, though the payload holds six faces of one 8-byte block
    // each.
    cube.caps2 = 0x200 | 0x400;
    dds("bc1_cube_map_one_face", cube, 6 * 8);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    const fs::path scratch = fs::temp_directory_path() / "fuzz_make_seeds";
    // Clears what an interrupted run may have left, so that settings() and controller_pak() start
    // from an empty folder.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    rom_select();
    rom_files();
    inflate();
    settings(scratch);
    controller_pak(scratch);
    save_file();
    dds_files();
    fs::remove_all(scratch);
    return 0;
}
