#pragma once
// The game's debug and report facilities: texts of its reports and the fatal
// stop, the per-frame statistics table, and the debug font record.

#include <cstdint>

namespace korvalis::game::debug {

// Texts of the game image.
inline constexpr std::uint32_t fatal_trace_prefix = 0x80090420u;
inline constexpr std::uint32_t fatal_stop_format = 0x80090430u; // text, companion, number
inline constexpr std::uint32_t fatal_stop_companion = 0x80090448u;
inline constexpr std::uint32_t debug_trace_prefix = 0x80090454u;
inline constexpr std::uint32_t stop_print_prefix = 0x8009542Cu;

// Statistics table: 201 entries, indexed by the index word (clamped to 0..200).
inline constexpr std::uint32_t statistics_table = 0x8013DC30u;
inline constexpr std::uint32_t statistics_index_word = 0x800C8DFCu; // s32
inline constexpr std::uint32_t statistics_last = 200;
namespace statistics_entry {
inline constexpr std::uint32_t primitives = 0x00; // the third primitive counter
inline constexpr std::uint32_t vertices = 0x04;   // vertices used in the frame
inline constexpr std::uint32_t pool_bytes = 0x08; // resource pool bytes in use
inline constexpr std::uint32_t frame_rate = 0x0C;
inline constexpr std::uint32_t matrices = 0x10;
inline constexpr std::uint32_t size = 20;
} // namespace statistics_entry

// A debug font record.
namespace debug_font {
inline constexpr std::uint32_t advance = 0x0C; // u32: x advance per character
} // namespace debug_font

} // namespace korvalis::game::debug
