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

// Named data-file slots: 100 records through which a data file is opened by
// name, loaded on demand, handed out, freed and closed.
inline constexpr std::uint32_t file_slots = 0x80097650u;
inline constexpr std::uint32_t file_slot_count = 100;
namespace file_slot {
inline constexpr std::uint32_t flags = 0x00;     // u8 (the word's top byte): see flag_* below
inline constexpr std::uint32_t file_size = 0x04; // u32: written by load_named_file
inline constexpr std::uint32_t block = 0x08;     // u32: heap block holding the file
inline constexpr std::uint32_t base_name = 0x0C; // 14 bytes: after the last backslash
inline constexpr std::uint32_t base_name_size = 14;
inline constexpr std::uint32_t full_name = 0x1A; // 102 bytes: as given
inline constexpr std::uint32_t full_name_size = 102;
inline constexpr std::uint32_t size = 128;
inline constexpr std::uint8_t flag_in_use = 0x80;
inline constexpr std::uint8_t flag_loaded = 0x40;
constexpr std::uint32_t at(std::uint32_t i) { return file_slots + size * i; }
} // namespace file_slot
inline constexpr std::uint16_t no_free_slot = 0xFFFF;
// Report texts and trace formats of the slot routines.
inline constexpr std::uint32_t slot_already_open_message = 0x800904B0u;
inline constexpr std::uint32_t slot_not_open_message = 0x8009054Cu;
inline constexpr std::uint32_t slot_not_loaded_message = 0x800905F8u;
inline constexpr std::uint32_t slot_open_trace = 0x800904D0u;
inline constexpr std::uint32_t slot_find_trace = 0x80090510u;
inline constexpr std::uint32_t slot_load_trace = 0x80090584u;
inline constexpr std::uint32_t slot_data_trace = 0x800905B8u;
inline constexpr std::uint32_t slot_free_trace = 0x80090630u;
inline constexpr std::uint32_t slot_close_trace = 0x80090660u;

} // namespace korvalis::game::files
