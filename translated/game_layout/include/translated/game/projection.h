#pragma once
// The frame's projection and look-at: the matrix area's layout, the
// highlight's words and the constants of the game's data they are made with.

#include <cstdint>

namespace korvalis::game::projection {

// The matrix area (its address is in frame::matrix_area_word). Offsets; i is
// the framebuffer index.
namespace matrix_area {
inline constexpr std::uint32_t perspective = 0x000; // 64 bytes per index: + 64 i
inline constexpr std::uint32_t look_at = 0x080;     // 64 bytes per index: + 64 i
inline constexpr std::uint32_t overlay_perspective = 0x100;
inline constexpr std::uint32_t look_at_record = 0x1C0; // X direction, then Y direction at + 0x10
inline constexpr std::uint32_t highlight_record = 0x200;
inline constexpr std::uint32_t model_rotation = 0x260;    // roll-pitch-yaw (0, 0, 0)
inline constexpr std::uint32_t model_translation = 0x2A0; // translation (0, 0, 0)
inline constexpr std::uint32_t matrix_size = 64;
constexpr std::uint32_t perspective_at(std::uint32_t area, std::uint32_t index) {
    return area + perspective + matrix_size * index;
}
constexpr std::uint32_t look_at_at(std::uint32_t area, std::uint32_t index) {
    return area + look_at + matrix_size * index;
}
} // namespace matrix_area

// u16: the frame perspective's normalisation value.
inline constexpr std::uint32_t perspective_norm = 0x8013D950u;
// s32: the highlight's animation counter, +8 per frame projection.
inline constexpr std::uint32_t highlight_counter = 0x80138268u;
inline constexpr std::uint32_t highlight_step = 8;
// f32 ×2: x and y of the highlight light's direction.
inline constexpr std::uint32_t highlight_x_word = 0x8007D904u;
inline constexpr std::uint32_t highlight_y_word = 0x8007D908u;

// Constants of the game's data: one set for the frame projection, one for
// its unused variant; offsets within a set.
namespace constants {
inline constexpr std::uint32_t fov_scale = 0x00; // f64
inline constexpr std::uint32_t y_rate = 0x08;    // f32
inline constexpr std::uint32_t y_scale = 0x10;   // f64
inline constexpr std::uint32_t x_rate = 0x18;    // f32
inline constexpr std::uint32_t x_scale = 0x20;   // f64
inline constexpr std::uint32_t far_plane = 0x28; // f32
} // namespace constants
inline constexpr std::uint32_t frame_constants = 0x80095438u;
inline constexpr std::uint32_t alt_constants = 0x80095468u;
// The overlay projection's constants.
inline constexpr std::uint32_t overlay_fov_scale = 0x80095498u; // f64
inline constexpr std::uint32_t overlay_far_plane = 0x800954A0u; // f32

// The unused variant's projection multiplier: the view rotation as an RSP
// matrix.
inline constexpr std::uint32_t alt_rotation_matrix = 0x8013D958u;

} // namespace korvalis::game::projection
