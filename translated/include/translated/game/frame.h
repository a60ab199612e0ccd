#pragma once
// Words and buffers of the game's frame loop.

#include <cstdint>

namespace korvalis::game::frame {

// u32, +1 at every frame end. The fatal stop's memory report runs only once
// it has reached 10.
inline constexpr std::uint32_t frame_counter = 0x8007D8F0u;
// u32: frames per second measured at the last frame end.
inline constexpr std::uint32_t frame_rate_word = 0x80138250u;

// The two display lists of the game's data that every frame calls first.
inline constexpr std::uint32_t setup_display_lists[] = {0x8007CB58u, 0x8007CB18u};
// The two 320 × 240 16-bit framebuffers.
inline constexpr std::uint32_t framebuffers[] = {0x801B5000u, 0x801DA800u};
// u32 ×2: the framebuffers' addresses as the game keeps them, and the index
// (0 or 1) of the one the next frame draws into, toggled by every task that
// swaps.
inline constexpr std::uint32_t framebuffer_words = 0x80138260u;
inline constexpr std::uint32_t framebuffer_index_word = 0x8007D914u;
// u64: the console's clock rate, counts per second.
inline constexpr std::uint32_t console_clock_rate = 0x8008E3B0u;
// The depth buffer, by physical address.
inline constexpr std::uint32_t depth_buffer_physical = 0x00200000u;

} // namespace korvalis::game::frame
