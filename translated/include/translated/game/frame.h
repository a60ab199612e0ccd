#pragma once
// Words of the game's frame loop.

#include <cstdint>

namespace korvalis::game::frame {

// u32, +1 at every frame end. The fatal stop's memory report runs only once
// it has reached 10.
inline constexpr std::uint32_t frame_counter = 0x8007D8F0u;
// u32: frames per second measured at the last frame end.
inline constexpr std::uint32_t frame_rate_word = 0x80138250u;

} // namespace korvalis::game::frame
