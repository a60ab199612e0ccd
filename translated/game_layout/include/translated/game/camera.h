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
inline constexpr std::uint32_t angle_to_radians = 0x80094C48u;        // f32: radians per 2048 angle units
inline constexpr std::uint32_t script_angle_to_radians = 0x80094C4Cu; // f32: the same for the script setter
inline constexpr std::uint32_t level_camera_mode_word = 0x800AE560u;  // s32: the level's camera mode

// The view rotation: a 3×3 matrix of s32 in 1.15, row-major.
inline constexpr std::uint32_t view_rotation_matrix = 0x800CD250u;
// The scene pass's copy of it, taken each frame, that gives view positions.
inline constexpr std::uint32_t view_rotation_copy = 0x800CD278u;

// ---- The camera step's working words ----
// Six f32 each: point x, y, z, rotation x, y, z. The goal is what the step
// computes each frame; the snapshot is the goal at the last view change,
// which a transition blends from.
inline constexpr std::uint32_t camera_goal = 0x8009746Cu;
inline constexpr std::uint32_t camera_snapshot = 0x80097484u;
inline constexpr std::uint32_t goal_value_count = 6;
inline constexpr std::uint32_t orbit_angle_word = 0x8009744Cu;        // f32: radians
inline constexpr std::uint32_t orbit_speed_word = 0x80097450u;        // f32: radians per frame
inline constexpr std::uint32_t life_lost_distance_word = 0x80097460u; // f32: the distance the life-lost camera read back
inline constexpr std::uint32_t zoom_factor = 0x800736E0u;             // f32: 0..1, adaptive zoom of view 1
// Three tables of 30 s32 (x, y, z): shake offsets by whole amplitude.
inline constexpr std::uint32_t shake_table_x = 0x800736E4u;
inline constexpr std::uint32_t shake_table_y = 0x8007375Cu;
inline constexpr std::uint32_t shake_table_z = 0x800737D4u;
inline constexpr std::uint32_t shake_table_entries = 30;
inline constexpr std::uint32_t last_shake_index_word = 0x8007384Cu;    // s32
inline constexpr std::uint32_t view_name_table = 0x80073850u;          // u32 text address per position of view_list
inline constexpr std::uint32_t view_list = 0x80073864u;                // s32 view numbers, zero-terminated
inline constexpr std::uint32_t view3_heights = 0x80073878u;            // s32 per view sub-index
inline constexpr std::uint32_t view_sub_index_word = 0x80073884u;      // s32: used by views 3 and 9
inline constexpr std::uint32_t snap_flag_word = 0x80073888u;           // s32: 1 = views 1 and 3 place without smoothing
inline constexpr std::uint32_t transition_counter_word = 0x80073890u;  // s32: 20 at a view change, down to 0
inline constexpr std::uint32_t view2_heading_offsets = 0x800738B8u;    // nine f32 by firing direction code
inline constexpr std::uint32_t last_fire_direction_word = 0x80073924u; // s32: the last code view 2 used
inline constexpr std::uint32_t view1_pitch_offsets = 0x80073928u;      // nine f32 by movement direction code
inline constexpr std::uint32_t view_change_time_word = 0x8013D9B0u;    // s32: game clock of the last view change
inline constexpr std::int32_t transition_frames = 20;
// Game data read by the set-up: the starting camera height and the lens
// constant whose truncated square root is the lens factor (f32 each).
inline constexpr std::uint32_t setup_height = 0x8008FBE8u;
inline constexpr std::uint32_t setup_lens_constant = 0x8008FBECu;

// Constants of the game's data that the camera step reads, named by the last
// four digits of their address; f32 unless marked f64 (read as the image
// holds them).
namespace constants {
inline constexpr std::uint32_t c_fc3c = 0x8008FC3Cu; // f32: zoom out step
inline constexpr std::uint32_t c_fc40 = 0x8008FC40u; // f32: drawn share above which it zooms in
inline constexpr std::uint32_t c_fc44 = 0x8008FC44u; // f32: zoom in step
inline constexpr std::uint32_t c_fc48 = 0x8008FC48u; // f64: lower edge of the empty scene's zoom band
inline constexpr std::uint32_t c_fc50 = 0x8008FC50u; // f32
inline constexpr std::uint32_t c_fc54 = 0x8008FC54u; // f32
inline constexpr std::uint32_t c_fc58 = 0x8008FC58u; // f32
inline constexpr std::uint32_t c_fc5c = 0x8008FC5Cu; // f32
inline constexpr std::uint32_t c_fc60 = 0x8008FC60u; // f32
inline constexpr std::uint32_t c_fc64 = 0x8008FC64u; // f32
inline constexpr std::uint32_t c_fc68 = 0x8008FC68u; // f32
inline constexpr std::uint32_t c_fc6c = 0x8008FC6Cu; // f32
inline constexpr std::uint32_t c_fc70 = 0x8008FC70u; // f32
inline constexpr std::uint32_t c_fc74 = 0x8008FC74u; // f32
inline constexpr std::uint32_t c_fc78 = 0x8008FC78u; // f32
inline constexpr std::uint32_t c_fc7c = 0x8008FC7Cu; // f32
inline constexpr std::uint32_t c_fc80 = 0x8008FC80u; // f32
inline constexpr std::uint32_t c_fc84 = 0x8008FC84u; // f32
inline constexpr std::uint32_t c_fc88 = 0x8008FC88u; // f32
inline constexpr std::uint32_t c_fc8c = 0x8008FC8Cu; // f32
inline constexpr std::uint32_t c_fc90 = 0x8008FC90u; // f32
inline constexpr std::uint32_t c_fc94 = 0x8008FC94u; // f32
inline constexpr std::uint32_t c_fc98 = 0x8008FC98u; // f32
inline constexpr std::uint32_t c_fc9c = 0x8008FC9Cu; // f32
inline constexpr std::uint32_t c_fca0 = 0x8008FCA0u; // f32
inline constexpr std::uint32_t c_fca4 = 0x8008FCA4u; // f32: first-person distance
inline constexpr std::uint32_t c_fca8 = 0x8008FCA8u; // f64
inline constexpr std::uint32_t c_fcb0 = 0x8008FCB0u; // f32: low chase distance
inline constexpr std::uint32_t c_fcb4 = 0x8008FCB4u; // f32
inline constexpr std::uint32_t c_fcb8 = 0x8008FCB8u; // f32
inline constexpr std::uint32_t c_fcc0 = 0x8008FCC0u; // f64
inline constexpr std::uint32_t c_fcc8 = 0x8008FCC8u; // f64
inline constexpr std::uint32_t c_fcd0 = 0x8008FCD0u; // f64
inline constexpr std::uint32_t c_fcd8 = 0x8008FCD8u; // f64
inline constexpr std::uint32_t c_fce0 = 0x8008FCE0u; // f64
inline constexpr std::uint32_t c_fce8 = 0x8008FCE8u; // f32
inline constexpr std::uint32_t c_fcec = 0x8008FCECu; // f32
inline constexpr std::uint32_t c_fcf0 = 0x8008FCF0u; // f64
inline constexpr std::uint32_t c_fcf8 = 0x8008FCF8u; // f32
inline constexpr std::uint32_t c_fd00 = 0x8008FD00u; // f64
inline constexpr std::uint32_t c_fd08 = 0x8008FD08u; // f64
inline constexpr std::uint32_t c_fd10 = 0x8008FD10u; // f64
inline constexpr std::uint32_t c_fd18 = 0x8008FD18u; // f32
inline constexpr std::uint32_t c_fd1c = 0x8008FD1Cu; // f32
inline constexpr std::uint32_t c_fd20 = 0x8008FD20u; // f64
inline constexpr std::uint32_t c_fd28 = 0x8008FD28u; // f32: distance below which the life-lost camera backs off
inline constexpr std::uint32_t c_fd2c = 0x8008FD2Cu; // f32: its distance factor
inline constexpr std::uint32_t c_fd30 = 0x8008FD30u; // f64
inline constexpr std::uint32_t c_fd38 = 0x8008FD38u; // f32
inline constexpr std::uint32_t c_fd3c = 0x8008FD3Cu; // f32
inline constexpr std::uint32_t c_fd40 = 0x8008FD40u; // f64
inline constexpr std::uint32_t c_fd48 = 0x8008FD48u; // f64: one turn of the orbit
inline constexpr std::uint32_t c_fd50 = 0x8008FD50u; // f64: the orbit's acceleration
inline constexpr std::uint32_t c_fd58 = 0x8008FD58u; // f64
inline constexpr std::uint32_t c_fd60 = 0x8008FD60u; // f64
inline constexpr std::uint32_t c_fd68 = 0x8008FD68u; // f64
inline constexpr std::uint32_t c_fd70 = 0x8008FD70u; // f64
inline constexpr std::uint32_t c_fd78 = 0x8008FD78u; // f64
inline constexpr std::uint32_t c_fd80 = 0x8008FD80u; // f32
} // namespace constants

} // namespace korvalis::game::camera
