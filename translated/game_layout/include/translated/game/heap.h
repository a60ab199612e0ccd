#pragma once
// The game heap: where it lives in guest memory and its block headers.
//
// Header word h in front of every block: h > 0 with bit 0 set is a free block
// of h - 1 data bytes, h > 0 with bit 0 clear an allocated block of h bytes,
// h <= 0 the end of the heap. The data follows the header; the next header
// follows the data.

#include <cstdint>

namespace korvalis::game::heap {

inline constexpr std::uint32_t initialised_word = 0x8008D480u; // u32: 0 until the first heap_alloc
inline constexpr std::uint32_t first_block_word = 0x8013EBF0u; // u32: address of the first header
inline constexpr std::uint32_t start = 0x80225800u;            // the game's heap range
inline constexpr std::uint32_t end = 0x803CDFFCu;              // the display-list buffers begin at 0x803CE000

inline constexpr std::int32_t end_marker = -2;
inline constexpr std::int32_t min_block = 4;
// The largest request whose size rounded up to 4 is still a positive word.
inline constexpr std::int32_t max_request = 0x7FFFFFFC;

} // namespace korvalis::game::heap
