#pragma once
// The game's DEFLATE decoder in guest memory: its state words, its work
// lists, the RFC 1951 tables of the game image, and the layout of the lookup
// tables it builds in the caller's work area.

#include <cstdint>

namespace korvalis::game::inflate {

// ---- Decoder state (u32 words) ---------------------------------------------
inline constexpr std::uint32_t read_pointer = 0x80192BD0u;
inline constexpr std::uint32_t write_pointer = 0x80192BD4u;
inline constexpr std::uint32_t cartridge_next = 0x80192BD8u;
inline constexpr std::uint32_t input_buffer = 0x80192BDCu;
inline constexpr std::uint32_t input_left = 0x80192BE0u;
inline constexpr std::uint32_t source_kind = 0x80192BE4u; // 1 guest memory, 0 cartridge
inline constexpr std::uint32_t cartridge_flag = 0x80192BE8u;
inline constexpr std::uint32_t output_limit = 0x80192BECu; // 0xFFFFFFFF: no limit
inline constexpr std::uint32_t window_base = 0x80192BF0u;
inline constexpr std::uint32_t window_position = 0x80192BF4u;
inline constexpr std::uint32_t area_start = 0x80192BF8u;
inline constexpr std::uint32_t area_next = 0x80192BFCu;
inline constexpr std::uint32_t fixed_literal_bits = 0x80192C00u;
inline constexpr std::uint32_t fixed_distance_bits = 0x80192C04u;
inline constexpr std::uint32_t bit_buffer = 0x80192C08u;
inline constexpr std::uint32_t bit_count = 0x80192C0Cu;
inline constexpr std::uint32_t fixed_lengths = 0x801931A8u;   // 288 words
inline constexpr std::uint32_t dynamic_lengths = 0x80193628u; // 320 words
inline constexpr std::uint32_t fixed_literal_table = 0x8008DA40u;  // 0 while not built
inline constexpr std::uint32_t fixed_distance_table = 0x8008DA44u; // 0 while not built

// ---- Constant tables of the game image (RFC 1951 values) --------------------
inline constexpr std::uint32_t code_length_order = 0x8008DA48u; // 19 words
inline constexpr std::uint32_t length_base = 0x8008DA94u;       // 31 halfwords
inline constexpr std::uint32_t length_extra = 0x8008DAD4u;      // 31 halfwords; 99 for 286, 287
inline constexpr std::uint32_t distance_base = 0x8008DB14u;     // 30 halfwords
inline constexpr std::uint32_t distance_extra = 0x8008DB50u;    // 30 halfwords
inline constexpr std::uint32_t bit_masks = 0x8008DB8Cu;         // 17 halfwords (2^i - 1), not read by the decoder

// ---- Lookup tables ------------------------------------------------------------
// Arrays of 8-byte entries in the caller's work area, indexed by the next
// bits of the stream, least significant bit first; every code shorter than
// the index width fills all entries that share its bits.
namespace lookup_entry {
inline constexpr std::uint32_t kind = 0x00;  // u8: 0..13 extra bits of a base value, or a kind below
inline constexpr std::uint32_t bits = 0x01;  // u8: bits the entry consumes (a link: the first level's)
inline constexpr std::uint32_t value = 0x04; // u32: literal, symbol, base value or second-level table
inline constexpr std::uint32_t size = 8;
} // namespace lookup_entry

// Entry kinds beside the extra-bit counts. 17..30 link to a second-level
// table of (kind - 16) index bits.
inline constexpr std::uint32_t kind_end_of_block = 15;
inline constexpr std::uint32_t kind_literal = 16; // a literal or code-length symbol
inline constexpr std::uint32_t kind_no_code = 98;
inline constexpr std::uint32_t kind_nothing = 99; // a code that stands for nothing

} // namespace korvalis::game::inflate
