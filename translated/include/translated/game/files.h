#pragma once
// The ROM file directory and the files read through it: where the directory
// lies in the ROM and its copy in guest memory, the layout of its entries,
// the texts of its reports, and the wave data files that are put into the
// console's 16-bit order after loading.

#include <cstdint>

namespace korvalis::game::files {

// The directory in the ROM: a little-endian entry count, then the entries.
inline constexpr std::uint32_t directory_rom_offset = 0x00097E90u;

// A directory entry (32 bytes); offsets and sizes little-endian in the ROM.
namespace directory_entry {
inline constexpr std::uint32_t flag = 0x00;        // u8: not used by the lookup
inline constexpr std::uint32_t name = 0x01;        // the name with its terminator
inline constexpr std::uint32_t file_offset = 0x18; // u32: from directory_rom_offset
inline constexpr std::uint32_t file_size = 0x1C;   // u32: bytes
inline constexpr std::uint32_t size = 32;
inline constexpr std::uint32_t max_name = 22; // characters, without the terminator
} // namespace directory_entry

// The copy in guest memory, made on first use.
inline constexpr std::uint32_t directory_loaded_word = 0x8008D4D0u;  // u32 flag
inline constexpr std::uint32_t directory_address_word = 0x80141200u; // u32: heap block of count entries
inline constexpr std::uint32_t directory_count_word = 0x80141204u;   // u32

// Texts of the game image.
inline constexpr std::uint32_t not_found_format = 0x80095B50u; // file, count, source, line
inline constexpr std::uint32_t not_found_source = 0x80095B84u;
inline constexpr std::uint32_t zero_divide_message = 0x80095B40u;

// Wave data files: a name starting with one of three five-letter prefixes
// (ignoring case) and carrying the extension.
inline constexpr std::uint32_t wave_data_prefixes[] = {0x80095790u, 0x80095798u, 0x800957A0u};
inline constexpr std::uint32_t wave_data_prefix_length = 5;
inline constexpr std::uint32_t wave_data_extension = 0x800957A8u;

// A wave data file: 256 records of 12 bytes whose first two words hold two
// 16-bit values each, and 25 such words further on.
namespace wave_data_file {
inline constexpr std::uint32_t records = 0x48;
inline constexpr std::uint32_t record_count = 256;
inline constexpr std::uint32_t record_size = 12;
inline constexpr std::uint32_t words = 0xC54;
inline constexpr std::uint32_t word_count = 25;
} // namespace wave_data_file

} // namespace korvalis::game::files
