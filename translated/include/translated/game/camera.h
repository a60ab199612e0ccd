#pragma once
// Camera words that the view-mode cycle, the first-person view and the
// projection read.

#include <cstdint>

namespace korvalis::game::camera {

inline constexpr std::uint32_t view_list_position_word = 0x8007388Cu;  // s32: the view-mode cycle's request word
inline constexpr std::uint32_t first_person_name_word = 0x80073860u;   // u32: the first-person view's name text
inline constexpr std::uint32_t first_person_active_word = 0x8007394Cu; // s32: non-zero while the first-person view is shown

} // namespace korvalis::game::camera
