#pragma once
// The game clock's words.

#include <cstdint>

namespace korvalis::game::clock {

inline constexpr std::uint32_t frame_time = 0x8009EF94u; // s32: the frame's time step

} // namespace korvalis::game::clock
