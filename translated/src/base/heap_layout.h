#pragma once
// Where the game's heap lives in guest memory and its header conventions,
// shared by the heap routines and the fatal stop's memory statistics.

#include <cstdint>

namespace korvalis::heap_layout {

inline constexpr std::uint32_t initialised_word = 0x8008D480u; // 0 until the first allocation
inline constexpr std::uint32_t first_block_word = 0x8013EBF0u; // address of the first header
inline constexpr std::uint32_t heap_start = 0x80225800u;
inline constexpr std::uint32_t heap_end = 0x803CDFFCu; // the display-list buffers begin at 0x803CE000
inline constexpr std::int32_t end_marker = -2;
inline constexpr std::int32_t min_block = 4;
// The largest request whose size rounded up to 4 is still a positive word.
inline constexpr std::int32_t max_request = 0x7FFFFFFC;

} // namespace korvalis::heap_layout
