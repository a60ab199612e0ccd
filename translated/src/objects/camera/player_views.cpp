// The player views of camera modes 1 and 6, chosen by the current player's
// view byte: 1 adaptive overhead (zoom by the drawn share of the scene,
// shake), 2 low chase, 3 fixed overhead, 8 first person, 9 high rear, 10 the
// sphere view shown while paused, 11 tilted overhead. Each computes the goal
// from the tracked position; any other view byte computes nothing.
#include "camera_steps.h"

#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"

using namespace talvex;
using namespace korvalis::game;
using korvalis::camera_steps::CameraGoal;
using korvalis::camera_steps::CameraTarget;
using korvalis::camera_steps::constant_f32;
using korvalis::camera_steps::constant_f64;
namespace by_address = korvalis::by_address;
namespace cv = korvalis::game::camera::constants;

namespace {

constexpr std::uint8_t view_adaptive = 1;
constexpr std::uint8_t view_low_chase = 2;
constexpr std::uint8_t view_fixed_overhead = 3;
constexpr std::uint8_t view_high_rear = 9;
constexpr std::uint8_t view_sphere = 10;
constexpr std::uint8_t view_tilted = 11;

// The arena's half depth in render units and its full depth.
constexpr float arena_half = 700.0f;
// Twice arena_half, so (z + 700) / 1400 runs from 0 at z = -700 to 1 at z = 700; the views use
// that fraction to grade their angles by depth.
constexpr float arena_depth = 1400.0f;
// View 1: the drawn share below which it zooms out, the empty scene's upper
// band edge, the near and far point parameters, the shake's largest index.
constexpr float zoom_out_share = 0.75f;
constexpr float zoom_band_top = 0.75f;
// At a size total of 10 or less the drawn share is ignored and the zoom drifts into a fixed band
// instead; 11 is the first total that uses the share.
constexpr std::int32_t busy_scene_size = 10;
constexpr float far_height = -700.0f;
constexpr float near_height = -230.0f;
constexpr float far_depth = 1800.0f;
constexpr float shake_cap = 30.0f;
// Amplitudes of 30 and up are replaced by 29 before truncation, which keeps the index into the
// shake tables within 0 to 29.
constexpr float shake_top = 29.0f;
// View 2's height; view 8's; view 11's.
constexpr float low_chase_height = -40.0f;
constexpr float first_person_height = -50.0f;
constexpr float tilted_height = -1000.0f;
// View 8: 1.5 turns in 12-bit units.
constexpr std::int32_t first_person_turn_base = 6144;
// Views 10 and 11: pitch in 12-bit units from the depth.
constexpr float pitch_per_depth = -516.0f;
constexpr float pitch_depth_span = 1384.0f;
constexpr std::int32_t sphere_radius = 1700;
constexpr float sphere_distance = 500.0f;
constexpr std::int32_t fixed_one = 4096;
constexpr double half_turn_f64 = 2048.0;

float cf(std::uint8_t* rdram, std::uint32_t address) {
    return constant_f32(rdram, address);
}
double cd(std::uint8_t* rdram, std::uint32_t address) {
    return constant_f64(rdram, address);
}
// Removes the 12-bit scale left by multiplying with a fixed-point sine or cosine: 1700 * 4096
// gives back 1700.
std::int32_t fixed_div(std::int32_t product) {
    return div_s32(product, fixed_one).quotient;
}
std::uint32_t view_player_record(std::uint8_t* rdram) {
    const std::int32_t index = load_s32(rdram, flow::game_record::field(flow::game_record::current_player));
    return players::player_record::at(static_cast<std::uint32_t>(index));
}

// View 1: smoothed toward targets that zoom with the drawn share of the
// scene; shakes; placed outright after a view change. Nothing while paused.
bool adaptive_view(std::uint8_t* rdram, CameraGoal& g, const CameraTarget& target, std::int32_t move_direction) {
    // Returning before any store freezes the zoom and the shake, and the false result makes
    // camera_update skip the commit, so a running transition does not count down either.
    if (load_s32(rdram, clock::frame_time) == 0) {
        return false;
    }
    const std::int32_t total = load_s32(rdram, rendering::instance_size_total);
    // The division relies on camera_update having replaced a total of 0 with 1 earlier in the same
    // frame.
    const float ratio = static_cast<float>(load_s32(rdram, rendering::drawn_size_total)) / static_cast<float>(total);
    float zoom = load_f32(rdram, camera::zoom_factor);
    // Between the 0.75 share and the upper limit neither step applies and the zoom holds, which
    // keeps it from swinging back and forth around a single threshold.
    if (total > busy_scene_size) {
        if (ratio < zoom_out_share) {
            zoom -= cf(rdram, cv::c_fc3c);
        } else if (ratio > cf(rdram, cv::c_fc40)) {
            zoom += cf(rdram, cv::c_fc44);
        }
    } else if (static_cast<double>(zoom) < cd(rdram, cv::c_fc48)) {
        zoom += cf(rdram, cv::c_fc50);
    } else if (zoom > zoom_band_top) {
        zoom -= cf(rdram, cv::c_fc54);
    }
    // The clamp keeps zoom and 1 - zoom valid as blend weights for the four parameters below. With
    // zoom 0.25, a = -700 * 0.75 + -230 * 0.25 = -582.5.
    zoom = zoom < 0.0f ? 0.0f : (zoom > 1.0f ? 1.0f : zoom);
    store_f32(rdram, camera::zoom_factor, zoom);
    const float far = 1.0f - zoom;
    const float a = far_height * far + near_height * zoom;
    const float b = far_depth * far + cf(rdram, cv::c_fc58) * zoom;
    const float c = cf(rdram, cv::c_fc60) * far + cf(rdram, cv::c_fc5c) * zoom;
    const float d = cf(rdram, cv::c_fc68) * far + cf(rdram, cv::c_fc64) * zoom;

    const float z = target.z();
    const float x = target.x();
    // e and k measure the depth from opposite edges and add up to 1400: at z = -700 e is 1400 and
    // k is 0, at z = 700 the reverse.
    const float e = arena_half - z;
    const float k = arena_half + z;
    float pitch;
    float tx;
    if (load_s32(rdram, flow::game_record::field(flow::game_record::play_mode)) == flow::play_mode_simultaneous) {
        pitch = cf(rdram, cv::c_fc7c) + cf(rdram, cv::c_fc78) * e / arena_depth;
        // The side position is scaled by the zoom itself, but a zoom below the threshold is
        // replaced by a fixed factor.
        tx = x * (zoom >= cf(rdram, cv::c_fc80) ? zoom : cf(rdram, cv::c_fc84));
    } else {
        // The movement code indexes a table of four-byte floats directly, so the caller has to
        // pass a code that has an entry there. Simultaneous play takes no such offset.
        const std::uint32_t offset = camera::view1_pitch_offsets + 4u * static_cast<std::uint32_t>(move_direction);
        pitch = cf(rdram, cv::c_fc70) + cf(rdram, cv::c_fc6c) * e / arena_depth + load_f32(rdram, offset);
        // The side factor depends on depth here rather than on zoom: at z = -700 k is 0 and x is
        // halved.
        tx = x * (k / cf(rdram, cv::c_fc74) + 0.5f);
    }
    const float ty = a + c * e;
    const float tz = b + d * e;

    // Each coordinate becomes a weighted sum of its old value and its target. The old value is the
    // camera that camera_update read back this frame, so the easing continues from what was last
    // committed. The side has its own pair of weights; height and depth share another.
    g.point[0] = cf(rdram, cv::c_fc94) * g.point[0] + cf(rdram, cv::c_fc90) * tx;
    g.point[1] = cf(rdram, cv::c_fc8c) * g.point[1] + cf(rdram, cv::c_fc88) * ty;
    g.point[2] = cf(rdram, cv::c_fc8c) * g.point[2] + cf(rdram, cv::c_fc88) * tz;

    namespace record = camera::camera_record;
    float amplitude = load_f32(rdram, record::field(record::shake_amplitude));
    // The shake is added after the easing so that its full table value shows in this frame. An
    // amplitude of 12.7 reads entry 12 of each enabled axis's table.
    if (amplitude > 0.0f) {
        if (amplitude >= shake_cap) {
            amplitude = shake_top;
        }
        const std::int32_t i = trunc_f32_s32(amplitude);
        store_u32(rdram, camera::last_shake_index_word, static_cast<std::uint32_t>(i));
        const std::uint32_t tables[3] = {camera::shake_table_x, camera::shake_table_y, camera::shake_table_z};
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            if (load_u8(rdram, record::field(record::shake_enables + axis)) != 0) {
                g.point[axis] += static_cast<float>(load_s32(rdram, tables[axis] + 4u * static_cast<std::uint32_t>(i)));
            }
        }
        // The amplitude falls by the clock's rate ratio each frame. Once it drops below zero the
        // axis enables are cleared with it, so a later shake has to set its own axes again.
        amplitude -= load_f32(rdram, clock::rate_ratio);
        if (amplitude < 0.0f) {
            for (std::uint32_t axis = 0; axis < 3; ++axis) {
                store_u8(rdram, record::field(record::shake_enables + axis), 0);
            }
            amplitude = 0.0f;
        }
        store_f32(rdram, record::field(record::shake_amplitude), amplitude);
    }

    // The turn grows with the distance from the centre line and with depth. For x = 350 and z = 0
    // it is -0.5 * 700 / 1400, or -0.25 times the constant; at z = -700 it is 0 for any x.
    const float heading = (x / -arena_half) * (cf(rdram, cv::c_fca0) * k) / arena_depth;
    g.rotation[0] = cf(rdram, cv::c_fc9c) * g.rotation[0] + cf(rdram, cv::c_fc98) * pitch;
    g.rotation[1] = cf(rdram, cv::c_fc9c) * g.rotation[1] + cf(rdram, cv::c_fc98) * heading;
    g.rotation[2] = 0.0f;
    // This has to follow the easing and the shake, because it overwrites both with the bare
    // targets. The flag is cleared on use, so easing resumes on the next frame.
    if (load_s32(rdram, camera::snap_flag_word) != 0) {
        store_u32(rdram, camera::snap_flag_word, 0);
        g.point[0] = tx;
        g.point[1] = ty;
        g.point[2] = tz;
        g.rotation[0] = pitch;
        g.rotation[1] = heading;
    }
    return true;
}

// View 2: low behind the player, turned toward the last firing direction.
void low_chase_view(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, const CameraTarget& target) {
    call(rdram, ctx, by_address::camera_set_distance, cf(rdram, cv::c_fcb0));
    g.point[2] = target.z();
    g.point[0] = target.x();
    const std::int32_t direction = load_s32(rdram, view_player_record(rdram) + players::player_record::fire_direction);
    float offset = 0.0f;
    // Without a firing direction the table is not read and the offset stays 0, so the heading
    // eases back to straight ahead while the stored last direction is kept.
    if (direction != players::direction_none) {
        store_u32(rdram, camera::last_fire_direction_word, static_cast<std::uint32_t>(direction));
        offset = load_f32(rdram, camera::view2_heading_offsets + 4u * static_cast<std::uint32_t>(direction));
    }
    g.point[1] = low_chase_height;
    g.rotation[0] = 0.0f;
    // Only the heading is eased; the position above follows the target exactly.
    g.rotation[1] = cf(rdram, cv::c_fcb8) * g.rotation[1] + cf(rdram, cv::c_fcb4) * offset;
    g.rotation[2] = 0.0f;
}

// View 3: overhead at the sub-index's height, scaled toward the centre.
void fixed_overhead_view(std::uint8_t* rdram, CameraGoal& g, const CameraTarget& target) {
    // This view places the camera outright and has no use for the flag, but a flag left set would
    // make the adaptive view snap when it next runs.
    if (load_s32(rdram, camera::snap_flag_word) != 0) {
        store_u32(rdram, camera::snap_flag_word, 0);
    }
    const std::uint32_t s = load_u32(rdram, camera::view_sub_index_word);
    g.point[1] = static_cast<float>(load_s32(rdram, camera::view3_heights + 4u * s));
    g.point[0] = static_cast<float>(static_cast<double>(target.x()) * cd(rdram, cv::c_fcd8));
    g.point[2] = static_cast<float>(static_cast<double>(target.z()) * cd(rdram, cv::c_fce0));
    g.rotation[0] = cf(rdram, cv::c_fce8);
    g.rotation[1] = 0.0f;
    g.rotation[2] = 0.0f;
}

// View 8: at the player, facing the first-person view angle.
void first_person_view(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, const CameraTarget& target) {
    call(rdram, ctx, by_address::camera_set_distance, cf(rdram, cv::c_fca4));
    g.point[0] = target.x();
    g.point[1] = first_person_height;
    g.point[2] = target.z();
    const std::int32_t angle = load_s32(rdram, players::first_person_facing_word);
    g.rotation[0] = 0.0f;
    g.rotation[2] = 0.0f;
    // Each unit of the facing angle takes two units off the base of 6144. Angle 0 gives 6144 /
    // 4096, or 1.5 times the constant, and angle 1024 gives exactly the constant.
    g.rotation[1] = static_cast<float>(
        static_cast<double>(sub32(first_person_turn_base, mul32(2, angle))) * cd(rdram, cv::c_fca8) / static_cast<double>(fixed_one));
    // camera_update clears this word before choosing a view, so it has to be set again on every
    // frame this view runs.
    store_u32(rdram, camera::first_person_active_word, 1);
}

// View 9: high behind the player, farther and higher with the sub-index.
void high_rear_view(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, const CameraTarget& target) {
    g.rotation[0] = 0.0f;
    g.rotation[1] = 0.0f;
    g.rotation[2] = 0.0f;
    const std::int32_t s = load_s32(rdram, camera::view_sub_index_word);
    // The side factor is chosen for sub-indices 0 to 2; with another value the side coordinate
    // stays as it came in, while depth and height still follow the sub-index.
    if (s == 0) {
        g.point[0] = target.x() * 0.75f;
    } else if (s == 1) {
        g.point[0] = static_cast<float>(static_cast<double>(target.x()) * cd(rdram, cv::c_fcc0));
    } else if (s == 2) {
        g.point[0] = static_cast<float>(static_cast<double>(target.x()) * cd(rdram, cv::c_fcc8));
    }
    // Sub-index 0 puts the camera 500 behind at height -100, sub-index 2 puts it 1500 behind at
    // -300.
    const std::int32_t steps = add32(s, 1);
    g.point[2] = target.z() + static_cast<float>(mul32(500, steps));
    g.point[1] = static_cast<float>(mul32(-100, steps));
    // Height and distance grow by the same number of steps, so their ratio stays 100 to 500 and
    // one pitch serves every sub-index.
    const std::int32_t pitch = call(rdram, ctx, by_address::fixed_atan2, 100, 500).v0_s32();
    g.rotation[0] = static_cast<float>(static_cast<double>(pitch) * cd(rdram, cv::c_fcd0) / half_turn_f64);
}

// View 10: on a sphere of radius 1700 round the origin, angles from the
// player's position.
void sphere_view(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, const CameraTarget& target) {
    call(rdram, ctx, by_address::camera_set_distance, sphere_distance);
    g.rotation[0] = 0.0f;
    g.rotation[1] = 0.0f;
    g.rotation[2] = 0.0f;
    const float z1 = target.z();
    const float x = target.x();
    float ry = (x / -arena_half) * ((z1 + arena_half) * cf(rdram, cv::c_fcec)) / arena_depth;
    // Converts the heading to 12-bit units for the fixed-point sine and cosine. The pitch below is
    // already formed in those units: a depth of 692 contributes -258.
    ry = static_cast<float>(half_turn_f64 * static_cast<double>(ry) / cd(rdram, cv::c_fcf0));
    const float rx = target.z() * pitch_per_depth / pitch_depth_span + cf(rdram, cv::c_fcf8);
    const float zs = target.z();
    const std::int32_t irx = trunc_f32_s32(rx);
    const std::int32_t iry = trunc_f32_s32(ry);
    const std::int32_t sin_rx = call(rdram, ctx, by_address::fixed_sin, irx).v0_s32();
    g.point[1] = static_cast<float>(fixed_div(mul32(-sphere_radius, sin_rx)));
    const std::int32_t sin_ry = call(rdram, ctx, by_address::fixed_sin, iry).v0_s32();
    const std::int32_t cos_rx = call(rdram, ctx, by_address::fixed_cos, irx).v0_s32();
    // The scale is removed after each multiplication to stay within 32 bits. 1700 * 4096 is
    // 6963200, and multiplying that by another 4096 would overflow.
    g.point[0] = static_cast<float>(fixed_div(mul32(fixed_div(mul32(sin_ry, sphere_radius)), cos_rx)));
    const std::int32_t cos_ry = call(rdram, ctx, by_address::fixed_cos, iry).v0_s32();
    const std::int32_t cos_rx2 = call(rdram, ctx, by_address::fixed_cos, irx).v0_s32();
    g.point[2] = static_cast<float>(fixed_div(mul32(fixed_div(mul32(cos_ry, sphere_radius)), cos_rx2)));
    const float f = (zs + arena_half) / arena_depth;
    // Shifts the depth off the sphere by up to an eighth of the constant: subtracted at z = -700,
    // nothing at z = 0, added at z = 700.
    g.point[2] = static_cast<float>(static_cast<double>(g.point[2]) - cd(rdram, cv::c_fd00) * ((1.0 - static_cast<double>(f)) - 0.5) / 4.0);
    // The rotations use the untruncated angles, so they keep the fraction that the sine and cosine
    // calls above drop.
    g.rotation[0] = static_cast<float>(static_cast<double>(rx) * cd(rdram, cv::c_fd08) / half_turn_f64);
    g.rotation[1] = static_cast<float>(static_cast<double>(ry) * cd(rdram, cv::c_fd10) / half_turn_f64);
}

// View 11: high over the player, tilted by its depth and turned by its side.
void tilted_view(std::uint8_t* rdram, CameraGoal& g, const CameraTarget& target) {
    g.rotation[0] = 0.0f;
    g.rotation[1] = 0.0f;
    g.rotation[2] = 0.0f;
    // Only side and height are placed here; the depth g.point[2] keeps the value the goal came in
    // with.
    g.point[0] = target.x();
    g.point[1] = tilted_height;
    const float rx = target.z() * pitch_per_depth / pitch_depth_span + cf(rdram, cv::c_fd18);
    const float z = target.z();
    const float x = target.x();
    // The same grading as the sphere view's heading: at x = 700 and z = 700 it is minus the
    // constant, and at z = -700 it is 0.
    g.rotation[1] = (-x / arena_half) * ((z + arena_half) * cf(rdram, cv::c_fd1c)) / arena_depth;
    g.rotation[0] = static_cast<float>(static_cast<double>(rx) * cd(rdram, cv::c_fd20) / half_turn_f64);
}

} // namespace

namespace korvalis::camera_steps {

// A false result tells camera_update to commit nothing, which leaves both the camera and the
// transition counter as they were. It comes from an unlisted view byte, a missing player object,
// or the adaptive view while frame time is 0.
bool player_view_goal(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, std::int32_t move_direction) {
    const std::uint8_t view = load_u8(rdram, view_player_record(rdram) + game::players::player_record::view_mode);
    // Filters the view byte before the target is built, so an unlisted view does no further work.
    switch (view) {
    case view_adaptive:
    case view_low_chase:
    case view_fixed_overhead:
    case game::players::view_first_person:
    case view_high_rear:
    case view_sphere:
    case view_tilted:
        break;
    default:
        return false;
    }
    const CameraTarget target = CameraTarget::tracked(rdram, ctx);
    if (!target.present()) {
        return false;
    }
    switch (view) {
    case view_adaptive:
        // The one view that can itself decline to commit, so its result is passed on instead of
        // the common true below.
        return adaptive_view(rdram, g, target, move_direction);
    case view_low_chase:
        low_chase_view(rdram, ctx, g, target);
        break;
    case view_fixed_overhead:
        fixed_overhead_view(rdram, g, target);
        break;
    case game::players::view_first_person:
        first_person_view(rdram, ctx, g, target);
        break;
    case view_high_rear:
        high_rear_view(rdram, ctx, g, target);
        break;
    case view_sphere:
        sphere_view(rdram, ctx, g, target);
        break;
    // The first switch let only the listed views through, so the tilted view is the only one left
    // here. A new view has to be added to both switches, or it is either rejected above or drawn
    // as this one.
    default:
        tilted_view(rdram, g, target);
        break;
    }
    return true;
}

} // namespace korvalis::camera_steps
