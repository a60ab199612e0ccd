#pragma once
// The arena layouts of waves that carry one: the layout table of the game's
// data, the layout's timer words and the report formats of its census.

#include <cstdint>

namespace korvalis::game::arena_layout {

// 8-byte entries by layout id: {u32 address of the frame array, s32 cycle
// count n}. A frame is 9 rows of 9 cell bytes, row-major.
inline constexpr std::uint32_t layout_table = 0x800749C4u;
inline constexpr std::uint32_t layout_entry_size = 8;
inline constexpr std::uint32_t grid_cells = 9;
inline constexpr std::uint32_t frame_size = grid_cells * grid_cells;
inline constexpr std::uint32_t start_time_word = 0x80097630u; // s32: game clock at the timer's start
inline constexpr std::uint32_t phase_word = 0x80097634u;      // s32: the layout phase Q
// A cell spans 7200 units; cell 0 starts at -29400.
inline constexpr std::int32_t cell_span = 7200;
inline constexpr std::int32_t grid_origin = -29400;
// Cell values.
inline constexpr std::uint8_t cell_empty = 0;
inline constexpr std::uint8_t cell_vertical_phased = 8;
inline constexpr std::uint8_t cell_horizontal_phased = 9;
inline constexpr std::uint8_t cell_vertical = 10;
inline constexpr std::uint8_t cell_horizontal = 11;
inline constexpr std::uint8_t cell_post = 12;
// The class-1 definition indexes (and types) of posts and barriers.
inline constexpr std::uint32_t post_index = 10;
inline constexpr std::uint32_t barrier_index = 13;
// Fatal report formats of a post or barrier found off the grid (game data).
inline constexpr std::uint32_t post_off_grid_format = 0x800901A0u;
inline constexpr std::uint32_t barrier_off_grid_format = 0x800901BCu;

} // namespace korvalis::game::arena_layout
