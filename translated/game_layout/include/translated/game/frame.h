#pragma once
// Words and buffers of the game's frame loop: the display-list buffers and
// their write pointer, the frame's set-up data, the framebuffers and the
// frame timing.

#include <cstdint>

namespace korvalis::game::frame {

// u32, +1 at every frame end. The fatal stop's memory report runs only once
// it has reached 10.
inline constexpr std::uint32_t frame_counter = 0x8007D8F0u;
// u32: frames per second measured at the last frame end.
inline constexpr std::uint32_t frame_rate_word = 0x80138250u;
// u64: nanoseconds of the console clock at the previous frame end.
inline constexpr std::uint32_t frame_end_stamp = 0x80138248u;

// ---- Display lists ---------------------------------------------------------------

// u32: where the next command is written (w0 at the pointer, w1 after it);
// each command moves it on by 8.
inline constexpr std::uint32_t dl_cursor = 0x80138254u;
// u32: start of the current frame's display list.
inline constexpr std::uint32_t dl_start = 0x80138278u;
// u32 (0 or 1): the buffer the frame writes, toggled at every frame begin.
inline constexpr std::uint32_t dl_buffer_index_word = 0x8007D910u;
// The two display-list buffers, by buffer index.
inline constexpr std::uint32_t dl_buffers[] = {0x803E7000u, 0x803CE000u};
inline constexpr std::uint32_t dl_buffer_size = 102400;
// u32: 0 until the first graphics task has been submitted.
inline constexpr std::uint32_t first_frame_flag = 0x8007D918u;
// u32: non-zero adds a full-screen rectangle at the end of every frame.
inline constexpr std::uint32_t overlay_switch_word = 0x80097640u;
// u32 (0 or 1): the graphics microcode of the frame's task.
inline constexpr std::uint32_t microcode_index_word = 0x8007D8ECu;

// The two display lists of the game's data that every frame calls first.
inline constexpr std::uint32_t setup_display_lists[] = {0x8007CB58u, 0x8007CB18u};
// u32: the address given to segment 1; nothing in the game sets it.
inline constexpr std::uint32_t segment1_address_word = 0x80138240u;
// u32: the frame's matrix area (set at every frame begin) and its address.
inline constexpr std::uint32_t matrix_area_word = 0x8013823Cu;
inline constexpr std::uint32_t matrix_area = 0x80137F58u;
// u32 ×3: red, green and blue (0..255) of the screen clear, and the packed
// fill colour made from them.
inline constexpr std::uint32_t clear_colour_words = 0x8013826Cu;
inline constexpr std::uint32_t clear_fill_word = 0x80138244u;

// ---- Framebuffers ----------------------------------------------------------------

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
