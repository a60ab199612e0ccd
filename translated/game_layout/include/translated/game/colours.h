#pragma once
// The palette's working colours, the colour animations, the animation colour
// table with its ramps and ramp groups (filled by the level's colour
// definition file). The fade's words are the front end's (flow.h).

#include <cstdint>

namespace korvalis::game::colours {

// 256 entries {r, g, b, fourth byte}: the palette's colours before fading.
inline constexpr std::uint32_t working_colours = 0x8009CD18u;

// 100 animation entries of 52 bytes.
inline constexpr std::uint32_t anim_entries = 0x8009D120u;
inline constexpr std::uint32_t anim_entry_count = 100;
namespace anim_entry {
inline constexpr std::uint32_t palette_index = 0x00; // u8
inline constexpr std::uint32_t mode = 0x01;          // u8: bit 7 active, bits 0-6 the mode
inline constexpr std::uint32_t speed = 0x04;         // s32: bits 0-26 as a signed number
inline constexpr std::uint32_t first = 0x08;         // s32: colour 1, or the cycle's first index
inline constexpr std::uint32_t second = 0x0C;        // s32: colour 2, or the cycle's number of steps
inline constexpr std::uint32_t phase = 0x10;         // s32: 0..0xFFFF
inline constexpr std::uint32_t offset = 0x14;        // s32: added to the step of the offset cycle
inline constexpr std::uint32_t colour_1 = 0x18;      // three s32: r, g, b
inline constexpr std::uint32_t colour_2 = 0x24;      // three s32: r, g, b
inline constexpr std::uint32_t base_colour = 0x30;   // 4 bytes: working colour when added
inline constexpr std::uint32_t size = 52;
constexpr std::uint32_t at(std::uint32_t n) {
    return anim_entries + size * n;
}
} // namespace anim_entry
inline constexpr std::uint32_t active_bit = 0x80;
inline constexpr std::uint32_t mode_list_cycle = 8;
inline constexpr std::uint32_t mode_cycle = 16;
inline constexpr std::uint32_t mode_offset_cycle = 32;
inline constexpr std::uint32_t mode_mirror = 2; // blends: reflect at the ends
inline constexpr std::uint32_t mode_stop = 4;   // blends: stop at the low end

// 550 colours {r, g, b, fourth byte}.
inline constexpr std::uint32_t anim_colour_table = 0x800BB230u;
inline constexpr std::uint32_t anim_colour_count = 550;
// 550 ramps of six words: the arguments of colour_anim_add.
inline constexpr std::uint32_t colour_ramps = 0x800BBAC8u;
inline constexpr std::uint32_t colour_ramp_size = 24;
inline constexpr std::uint32_t colour_ramp_limit = 550;
// 30 groups {s32 first ramp, s32 ramp count}.
inline constexpr std::uint32_t ramp_groups = 0x800BEE58u;
inline constexpr std::uint32_t ramp_group_size = 8;
inline constexpr std::uint32_t ramp_group_count = 30;
inline constexpr std::uint32_t colour_ramp_count = 0x800BEF48u;         // s32: ramps defined so far
inline constexpr std::uint32_t colour_ramp_group_current = 0x800BEF4Cu; // s32: group the next ramp joins

// Game data (ROM): s32 animation-colour indices of the list cycle.
inline constexpr std::uint32_t colour_cycle_list = 0x80077C20u;
// Report texts of the colour definition commands (game data).
inline constexpr std::uint32_t set_colour_message = 0x800940C0u;
inline constexpr std::uint32_t begin_group_message = 0x800940D8u;
inline constexpr std::uint32_t add_ramp_message = 0x800940F0u;

} // namespace korvalis::game::colours
