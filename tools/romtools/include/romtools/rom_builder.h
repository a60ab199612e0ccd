#pragma once
// Synthetic ROM images of the game for tests.
//
//   const romtools::RomImage rom = romtools::RomBuilder()
//       .code_string(files::not_found_format, "no file %s") // game data the code reads
//       .file("LEVEL1.DEF", level_bytes)                    // stored as it is
//       .compressed_file("SOUNDS.BIN", sound_bytes)         // raw DEFLATE (zlib)
//       .build();
//   talvex::set_rom(rom.bytes);                             // the image the cartridge reads
//   entry.rom_hash = rom.digest;                            // or register it as a game
//
// The image is big-endian, as the program stores ROMs:
//   0x00000000  header: 80 37 12 40, clock rate, entry point code_load_address,
//               release word, two checksum words (0), the internal name
//               (20 bytes, space-padded) at 0x20, the game code at 0x3B
//   0x00001000  the game code area, copied to code_load_address when the game starts;
//               `code_*` places bytes in it by console address
//   0x00097E90  the file directory: little-endian entry count, then 32-byte
//               entries (+0x00 a flag byte, +0x01 the name with its
//               terminator, +0x18 little-endian offset from 0x00097E90,
//               +0x1C little-endian size)
//   after it    the files, in the order added, each aligned as asked
//   anywhere    `rom_bytes` at raw ROM offsets (data the game reads by
//               offset rather than through the directory)
// then zeros up to the image size: the end of the code area, of the last
// file or of the raw bytes, whichever is latest, rounded up to 4, unless
// `size` sets it.

#include "romtools/deflate.h"

#include "translated/game/code_section.h"
#include "translated/game/files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace romtools {

inline constexpr std::uint32_t header_size = 0x40;
inline constexpr std::uint32_t internal_name_offset = 0x20;
inline constexpr std::uint32_t internal_name_size = 20;
inline constexpr std::uint32_t game_code_offset = 0x3B;
// The game's own layout (translated/game/).
inline constexpr std::uint32_t code_rom_offset = korvalis::code_rom_address;
inline constexpr std::uint32_t code_load_address = korvalis::code_link_address;
inline constexpr std::uint32_t code_area_size = 0x100000;
inline constexpr std::uint32_t directory_rom_offset = korvalis::game::files::directory_rom_offset;
inline constexpr std::uint32_t directory_entry_size = korvalis::game::files::directory_entry::size;
inline constexpr std::uint32_t max_file_name = korvalis::game::files::directory_entry::max_name;
// Console addresses the code area can hold bytes for: the directory follows.
inline constexpr std::uint32_t code_data_end = code_load_address + (directory_rom_offset - code_rom_offset);

struct FileOptions {
    std::uint8_t flag = 0;     // entry byte +0x00 (the lookup ignores it)
    std::uint32_t align = 4;   // ROM offset alignment of the file's data (a power of 2)
    // Size written to the directory instead of the data's size (to describe
    // a file that runs past the end of the image, for example).
    std::optional<std::uint32_t> listed_size = std::nullopt;
};

// Where a file landed.
struct PlacedFile {
    std::string name;
    std::uint32_t rom_offset = 0;    // of its first byte
    std::uint32_t size = 0;          // bytes in the ROM (the directory's size unless listed_size)
    std::uint32_t original_size = 0; // before compression
    bool compressed = false;
};

struct RomImage {
    std::vector<std::uint8_t> bytes; // big-endian
    std::uint64_t digest = 0;        // XXH3-64, seed 0, of `bytes`
    std::vector<PlacedFile> files;   // in directory order

    // The placed file of that name; throws std::out_of_range when none.
    const PlacedFile& file(std::string_view name) const;
};

// XXH3-64 (seed 0): the digest the game registry compares.
std::uint64_t rom_digest(std::span<const std::uint8_t> bytes);

// The image in the two other byte orders ROM dumps come in: every 16-bit
// halfword swapped (first word 37 80 40 12), and every 32-bit word reversed
// (little-endian, 40 12 37 80). A trailing part shorter than the unit stays
// as it is.
std::vector<std::uint8_t> halfword_swapped_copy(std::span<const std::uint8_t> big_endian);
std::vector<std::uint8_t> little_endian_copy(std::span<const std::uint8_t> big_endian);

// Builds one image. Every setter checks its arguments and throws
// std::invalid_argument (a name too long, bytes outside the code area,
// bytes overlapping, a size too small for the contents).
class RomBuilder {
public:
    RomBuilder();

    RomBuilder& internal_name(std::string_view name); // at most 20 characters; default "KORVALIS-64"
    RomBuilder& game_code(std::string_view code);     // 4 characters; default "NKVE"

    // Bytes of the game code area at a console address in
    // [code_load_address, code_data_end), in console (big-endian) order.
    RomBuilder& code_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes);
    RomBuilder& code_word(std::uint32_t address, std::uint32_t value);
    RomBuilder& code_half(std::uint32_t address, std::uint16_t value);
    RomBuilder& code_string(std::uint32_t address, std::string_view text); // with its terminator

    // A named file stored as it is.
    RomBuilder& file(std::string_view name, std::span<const std::uint8_t> data, const FileOptions& options = {});
    // A named file stored as one raw DEFLATE stream of `data`.
    RomBuilder& compressed_file(std::string_view name, std::span<const std::uint8_t> data,
        const DeflateOptions& deflate = {}, const FileOptions& options = {});

    // Bytes at a raw ROM offset, in image order. They may not overlap the
    // header, code bytes, the directory, a file or other raw bytes (checked
    // when the image is built).
    RomBuilder& rom_bytes(std::uint32_t rom_offset, std::span<const std::uint8_t> bytes);

    // Entry count written to the directory instead of the number of files
    // (to describe a damaged directory).
    RomBuilder& listed_count(std::uint32_t count);
    // Exact image size in bytes; at least the end of the last file (and of
    // any code bytes placed).
    RomBuilder& size(std::uint32_t bytes);

    RomImage build() const;

private:
    struct Code {
        std::uint32_t rom_offset;
        std::vector<std::uint8_t> bytes;
    };
    struct File {
        PlacedFile placed;
        std::vector<std::uint8_t> data;
        FileOptions options;
    };

    // Throws when raw bytes overlap anything else (files at `file_offsets`).
    void check_raw_bytes(const std::vector<std::uint32_t>& file_offsets, std::uint64_t files_end) const;

    std::string internal_name_;
    std::string game_code_;
    std::vector<Code> code_;
    std::vector<Code> raw_;
    std::vector<File> files_;
    std::optional<std::uint32_t> listed_count_;
    std::optional<std::uint32_t> size_;
};

} // namespace romtools
