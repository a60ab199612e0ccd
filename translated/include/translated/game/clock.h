#pragma once
// The game clock's words.

#include <cstdint>

namespace korvalis::game::clock {

inline constexpr std::uint32_t frame_time = 0x8009EF94u; // s32: the frame's time step (750 units a second)
inline constexpr std::uint32_t game_clock = 0x8009EFA0u; // u32: game time, advanced by frame_time

} // namespace korvalis::game::clock
