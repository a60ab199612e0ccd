#pragma once
// Camera words that the view-mode cycle, the first-person view and the
// projection read.

#include <cstdint>

namespace korvalis::game::camera {

inline constexpr std::uint32_t view_list_position_word = 0x8007388Cu;  // s32: the view-mode cycle's request word
inline constexpr std::uint32_t first_person_name_word = 0x80073860u;   // u32: the first-person view's name text
inline constexpr std::uint32_t first_person_active_word = 0x8007394Cu; // s32: non-zero while the first-person view is shown

// The camera's integer block.
namespace camera_int {
inline constexpr std::uint32_t base = 0x800C8BD8u;
inline constexpr std::uint32_t distance = 0x00; // s32: the view distance, truncated
inline constexpr std::uint32_t target = 0x1C;   // s32 ×3: the target point × 12, truncated
constexpr std::uint32_t field(std::uint32_t offset) {
    return base + offset;
}
} // namespace camera_int

// The view rotation: a 3×3 matrix of s32 in 1.15, row-major.
inline constexpr std::uint32_t view_rotation_matrix = 0x800CD250u;

} // namespace korvalis::game::camera
