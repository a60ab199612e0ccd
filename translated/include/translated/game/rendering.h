#pragma once
// Per-frame counters of the game's rendering, render instances and the
// cached render state.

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

// Render instances: 120-byte records.
inline constexpr std::uint32_t render_instances = 0x800BF918u;
namespace render_instance {
inline constexpr std::uint32_t size = 120;
constexpr std::uint32_t at(std::uint32_t n) {
    return render_instances + size * n;
}
} // namespace render_instance
inline constexpr std::uint32_t instance_kind_count = 0x800C8B70u; // s32: render-instance kinds in use
inline constexpr std::uint32_t instance_slot_count = 0x800C8B7Cu; // s32: instance slots in use (of 300)
inline constexpr std::uint32_t instance_size_total = 0x800781ECu; // s32: sum of the live instances' sizes

// The object whose instance gets the scene pass's pose pass, and that
// instance's record.
inline constexpr std::uint32_t tracked_object = 0x800BEF60u;   // u32, 0 = none
inline constexpr std::uint32_t tracked_instance = 0x800BF2C0u; // u32

// Static display lists of the game's data: the default render mode's, the
// one called after every floor, and render mode 6's.
inline constexpr std::uint32_t default_mode_list = 0x8007C970u;
inline constexpr std::uint32_t floor_end_list = 0x8007CA70u;
inline constexpr std::uint32_t mode6_list = 0x8007D5E8u;

// Cached face state, reset at the end of every frame end.
inline constexpr std::uint32_t current_light_index = 0x80123ADCu;   // s32, -1 = none
inline constexpr std::uint32_t loaded_texture_index = 0x80123AD8u;  // s32, -1 = none
inline constexpr std::uint32_t textured_combine_flag = 0x8007CDACu; // s32

} // namespace korvalis::game::rendering
