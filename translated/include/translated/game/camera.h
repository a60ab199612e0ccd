#pragma once
// The camera record and the camera words that the view-mode cycle, the
// first-person view and the projection read.

#include <cstdint>

namespace korvalis::game::camera {

inline constexpr std::uint32_t view_list_position_word = 0x8007388Cu;  // s32: the view-mode cycle's request word
inline constexpr std::uint32_t first_person_name_word = 0x80073860u;   // u32: the first-person view's name text
inline constexpr std::uint32_t first_person_active_word = 0x8007394Cu; // s32: non-zero while the first-person view is shown

// The game's one camera (fields as offsets from `base`).
namespace camera_record {
inline constexpr std::uint32_t base = 0x800C8B88u;
inline constexpr std::uint32_t scale = 0x00;           // f32
inline constexpr std::uint32_t rotation = 0x04;        // three f32, radians
inline constexpr std::uint32_t point = 0x10;           // three f32: the camera's position in render units
inline constexpr std::uint32_t distance = 0x1C;        // f32
inline constexpr std::uint32_t lens = 0x20;            // f32
inline constexpr std::uint32_t rotation_copy = 0x24;   // three f32
inline constexpr std::uint32_t point_copy = 0x30;      // three f32
inline constexpr std::uint32_t mode = 0x3C;            // s32: camera mode
inline constexpr std::uint32_t mode_companion = 0x40;  // s32
inline constexpr std::uint32_t aux = 0x44;             // s32: counter fed to the special modes
inline constexpr std::uint32_t shake_amplitude = 0x48; // f32
inline constexpr std::uint32_t shake_enables = 0x4C;   // three u8: x, y, z
constexpr std::uint32_t field(std::uint32_t offset) {
    return base + offset;
}
} // namespace camera_record
// The integer copy the renderer reads (offsets from `base`).
namespace camera_integers {
inline constexpr std::uint32_t base = 0x800C8BD8u;
inline constexpr std::uint32_t distance = 0x00; // s32
inline constexpr std::uint32_t angles = 0x10;   // three s32, 12-bit, masked with 0xFFD
inline constexpr std::uint32_t point = 0x1C;    // three s32: x 12, -y 12, z 12, truncated (the target point)
constexpr std::uint32_t field(std::uint32_t offset) {
    return base + offset;
}
} // namespace camera_integers
inline constexpr std::uint32_t angle_to_radians = 0x80094C48u;       // f32: radians per 2048 angle units
inline constexpr std::uint32_t script_angle_to_radians = 0x80094C4Cu; // f32: the same for the script setter
inline constexpr std::uint32_t level_camera_mode_word = 0x800AE560u; // s32: the level's camera mode

// The view rotation: a 3×3 matrix of s32 in 1.15, row-major.
inline constexpr std::uint32_t view_rotation_matrix = 0x800CD250u;
// The scene pass's copy of it, taken each frame, that gives view positions.
inline constexpr std::uint32_t view_rotation_copy = 0x800CD278u;

} // namespace korvalis::game::camera
