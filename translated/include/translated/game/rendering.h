#pragma once
// Per-frame counters of the game's rendering.

#include <cstdint>

namespace korvalis::game::rendering {

// frame_stats: eight words filled at each frame start with the counts of the
// frame that just ended; the fatal stop's memory report raises the eight
// words of frame_stats_maxima to them.
inline constexpr std::uint32_t frame_stats = 0x80126B30u;
inline constexpr std::uint32_t frame_stats_words = 8;
inline constexpr std::uint32_t frame_stats_maxima = 0x80126B50u;

inline constexpr std::uint32_t primitive_counters = 0x80123B10u; // three u32, advanced by the geometry emitters
inline constexpr std::uint32_t vertex_total = 0x80126B84u;       // s32: next free vertex index of the frame
inline constexpr std::uint32_t vertex_frame_base = 0x80123B20u;  // s32: vertex_total at frame start
inline constexpr std::uint32_t matrix_count = 0x8007D6A8u;       // s32: matrices loaded in the frame

} // namespace korvalis::game::rendering
