// The camera's frame step: the goal starts as the committed camera, the
// camera mode computes a new one (the player views, the life-lost camera
// that stays and turns to watch the player, the orbit at the end of a
// level's play), and the goal is committed through the camera services,
// blended from the snapshot of the last view change over 20 committing
// frames.
#include "camera_steps.h"

#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::camera_steps;
namespace by_address = korvalis::by_address;
namespace cc = korvalis::game::camera::constants;

namespace {

constexpr std::int32_t mode_player_view = 1;
constexpr std::int32_t mode_life_lost = 4;
constexpr std::int32_t mode_orbit = 5;
constexpr std::int32_t mode_player_view_alt = 6;

// Life-lost camera: the distance scaling stops at this auxiliary count; the
// camera sinks by 30 a frame down to -400 while the player is not well behind
// it.
constexpr std::int32_t life_lost_scaling_end = 86;
constexpr float life_lost_sink = 30.0f;
constexpr float life_lost_floor = -400.0f;
constexpr float life_lost_behind = -100.0f;
// Orbit camera: its lowest height, its smallest radius, the height it looks
// at.
constexpr float orbit_ceiling = -700.0f;
constexpr std::int32_t orbit_min_radius = 250;
constexpr float orbit_look_height = -60.0f;
// coarse_atan2 turns (512 units) and the 12-bit angle's half turn.
constexpr double coarse_turn = 512.0;
constexpr double coarse_quarter = 256.0;
constexpr double half_turn_units_f64 = 2048.0;
constexpr float half_turn_units_f32 = 2048.0f;
constexpr std::int32_t fixed_unit = 4096;

std::uint32_t camera_player_record(std::int32_t index) {
    return players::player_record::at(static_cast<std::uint32_t>(index));
}

// The render instance of player `index`'s object; false when there is none
// (or the index names no player record).
bool player_instance(std::uint8_t* rdram, std::int32_t index, std::int32_t& instance) {
    if (index < 0 || static_cast<std::uint32_t>(index) >= players::player_count) {
        return false;
    }
    const std::uint32_t object = load_u32(rdram, camera_player_record(index) + players::player_record::object);
    if (object == 0) {
        return false;
    }
    instance = load_s16(rdram, object + objects::object_record::instance);
    return true;
}

std::int32_t current_player_index(std::uint8_t* rdram) {
    return load_s32(rdram, flow::game_record::field(flow::game_record::current_player));
}

std::int32_t int_sqrt_of(std::uint8_t* rdram, cpu_context* ctx, std::int32_t a, std::int32_t b) {
    return call(rdram, ctx, by_address::int_sqrt, add32(mul32(a, a), mul32(b, b))).v0_s32();
}

// Mode 4: the camera stays where it is, sinks, backs off while the
// auxiliary count is low and turns (smoothed) to watch the current player.
bool life_lost_goal(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, const CameraTarget& target) {
    if (call(rdram, ctx, by_address::camera_get_aux).v0_s32() < life_lost_scaling_end) {
        const float d = call(rdram, ctx, by_address::camera_get_distance, camera::life_lost_distance_word).f0();
        if (d < constant_f32(rdram, cc::c_fd28)) {
            call(rdram, ctx, by_address::camera_set_distance, d * constant_f32(rdram, cc::c_fd2c));
        }
    }
    const float x = target.x();
    const float z = target.z();
    const float dz = z - g.point[2];
    const float dx = x - g.point[0];
    if (dz > life_lost_behind && g.point[1] > life_lost_floor) {
        g.point[1] -= life_lost_sink;
    }
    const std::int32_t h = trunc_f32_s32(0.0f - g.point[1]);
    const std::int32_t ix = trunc_f32_s32(dx);
    const std::int32_t iz = trunc_f32_s32(dz);
    const std::int32_t r = int_sqrt_of(rdram, ctx, ix, iz);
    g.rotation[2] = 0.0f;
    const std::int32_t p = call(rdram, ctx, by_address::coarse_atan2, h, r).v0_s32();
    const float pitch = static_cast<float>(static_cast<double>(p) * constant_f64(rdram, cc::c_fd30) / coarse_turn);
    const std::int32_t q = call(rdram, ctx, by_address::coarse_atan2, ix, iz).v0_s32();
    const float heading = static_cast<float>((static_cast<double>(q) - coarse_quarter) * constant_f64(rdram, cc::c_fd40) / coarse_turn);
    const float keep = constant_f32(rdram, cc::c_fd3c);
    const float take = constant_f32(rdram, cc::c_fd38);
    g.rotation[0] = keep * g.rotation[0] + take * pitch;
    g.rotation[1] = keep * g.rotation[1] + take * heading;
    return true;
}

// Mode 5: the camera circles the current player at an accelerating pace,
// pitched down at it; the orbit starts from the camera's heading on the
// frame the auxiliary count is 0.
bool orbit_goal(std::uint8_t* rdram, cpu_context* ctx, CameraGoal& g, const CameraTarget& target) {
    if (call(rdram, ctx, by_address::camera_get_aux).v0_s32() == 0) {
        store_f32(rdram, camera::orbit_angle_word, g.rotation[1]);
        store_f32(rdram, camera::orbit_speed_word, 0.0f);
        if (g.point[1] > orbit_ceiling) {
            g.point[1] = orbit_ceiling;
        }
        g.rotation[2] = 0.0f;
    }
    float angle = load_f32(rdram, camera::orbit_angle_word) + load_f32(rdram, camera::orbit_speed_word);
    const double turn = constant_f64(rdram, cc::c_fd48);
    // Wrap to one turn. A turn that is not positive, or one too small to
    // change the angle, would never end the loop: the angle is kept then.
    while (turn > 0.0 && static_cast<double>(angle) > turn) {
        const float wrapped = static_cast<float>(static_cast<double>(angle) - turn);
        if (wrapped == angle) {
            break;
        }
        angle = wrapped;
    }
    store_f32(rdram, camera::orbit_angle_word, angle);
    store_f32(rdram, camera::orbit_speed_word,
        static_cast<float>(static_cast<double>(load_f32(rdram, camera::orbit_speed_word)) + constant_f64(rdram, cc::c_fd50)));
    g.rotation[1] = angle;
    const float x = target.x();
    const float z = target.z();
    const double shrink = constant_f64(rdram, cc::c_fd58);
    g.point[0] = static_cast<float>(static_cast<double>(g.point[0]) * shrink);
    g.point[1] = static_cast<float>(static_cast<double>(g.point[1]) * constant_f64(rdram, cc::c_fd60));
    g.point[2] = static_cast<float>(static_cast<double>(g.point[2]) * shrink);
    const float dx = x - g.point[0];
    const float dz = z - g.point[2];
    const float h = orbit_look_height - g.point[1];
    std::int32_t r = int_sqrt_of(rdram, ctx, trunc_f32_s32(dx), trunc_f32_s32(dz));
    if (r < orbit_min_radius) {
        r = orbit_min_radius;
    }
    const std::int32_t u = trunc_f64_s32(static_cast<double>(g.rotation[1]) * half_turn_units_f64 / constant_f64(rdram, cc::c_fd68));
    const std::int32_t sin_u = call(rdram, ctx, by_address::fixed_sin, u).v0_s32();
    g.point[0] = x + static_cast<float>(div_s32(mul32(sin_u, r), fixed_unit).quotient);
    const std::int32_t cos_u = call(rdram, ctx, by_address::fixed_cos, u).v0_s32();
    g.point[2] = z + static_cast<float>(div_s32(mul32(cos_u, r), fixed_unit).quotient);
    g.rotation[1] = angle;
    const std::int32_t pitch = call(rdram, ctx, by_address::coarse_atan2, trunc_f32_s32(h), r).v0_s32();
    g.rotation[0] = static_cast<float>(static_cast<double>(pitch) * constant_f64(rdram, cc::c_fd70) / coarse_turn);
    return true;
}

// The commit: the goal itself, or while a transition runs the blend
// (snapshot x n + goal x (20 - n)) / 20, after which n counts down.
void commit_goal(std::uint8_t* rdram, cpu_context* ctx, const CameraGoal& g) {
    const std::int32_t n = load_s32(rdram, camera::transition_counter_word);
    if (n <= 0) {
        call(rdram, ctx, by_address::camera_set_target, g.point[0], g.point[1], g.point[2]);
        const float to_units = constant_f32(rdram, cc::c_fd80);
        std::uint32_t angles[3];
        for (std::uint32_t k = 0; k < 3; ++k) {
            angles[k] = static_cast<std::uint32_t>(trunc_f32_s32(g.rotation[k] * half_turn_units_f32 / to_units));
        }
        call(rdram, ctx, by_address::camera_set_rotation, angles[0], angles[1], angles[2]);
        return;
    }
    const CameraGoal snapshot = load_goal(rdram, camera::camera_snapshot);
    const float from = static_cast<float>(n);
    const float to = static_cast<float>(camera::transition_frames - n);
    const double frames = static_cast<double>(camera::transition_frames);
    float point[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        const float sum = snapshot.point[k] * from + g.point[k] * to;
        point[k] = static_cast<float>(static_cast<double>(sum) / frames);
    }
    call(rdram, ctx, by_address::camera_set_target, point[0], point[1], point[2]);
    const double to_units = constant_f64(rdram, cc::c_fd78);
    std::uint32_t angles[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        const float sum = snapshot.rotation[k] * from + g.rotation[k] * to;
        angles[k] = static_cast<std::uint32_t>(trunc_f64_s32(static_cast<double>(sum) / frames * half_turn_units_f64 / to_units));
    }
    call(rdram, ctx, by_address::camera_set_rotation, angles[0], angles[1], angles[2]);
    store_u32(rdram, camera::transition_counter_word, static_cast<std::uint32_t>(n - 1));
}

} // namespace

namespace korvalis::camera_steps {

CameraTarget CameraTarget::current_player(std::uint8_t* rdram, cpu_context* ctx) {
    CameraTarget t(rdram, ctx);
    t.present_ = player_instance(rdram, current_player_index(rdram), t.first_);
    return t;
}

CameraTarget CameraTarget::tracked(std::uint8_t* rdram, cpu_context* ctx) {
    if (load_s32(rdram, game::flow::game_record::field(game::flow::game_record::play_mode)) != game::flow::play_mode_simultaneous) {
        return current_player(rdram, ctx);
    }
    CameraTarget t(rdram, ctx);
    const std::uint32_t players_word = game::flow::game_record::field(game::flow::game_record::turn_players);
    t.pair_ = true;
    t.present_ = player_instance(rdram, load_s32(rdram, players_word), t.first_) &&
        player_instance(rdram, load_s32(rdram, players_word + 4), t.second_);
    return t;
}

float CameraTarget::read(translated_func* routine) const {
    const float first = call(rdram_, ctx_, routine, static_cast<std::uint32_t>(first_)).f0();
    if (!pair_) {
        return first;
    }
    return first + call(rdram_, ctx_, routine, static_cast<std::uint32_t>(second_)).f0() / 2.0f;
}

float CameraTarget::x() const {
    return read(by_address::instance_get_pos_x);
}
float CameraTarget::z() const {
    return read(by_address::instance_get_pos_z);
}

} // namespace korvalis::camera_steps

// camera_update(unused, movement direction code): one frame of the camera.
TALVEX_ROUTINE(camera_update) {
    const std::int32_t move_direction = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t goal = camera::camera_goal;
    call(rdram, ctx, by_address::camera_get_target, goal, goal + 4, goal + 8);
    call(rdram, ctx, by_address::camera_get_rotation, goal + 12, goal + 16, goal + 20);
    // The live instances' size total divides view 1's drawn share.
    if (load_s32(rdram, rendering::instance_size_total) == 0) {
        store_u32(rdram, rendering::instance_size_total, 1);
    }
    store_u32(rdram, camera::first_person_active_word, 0);
    CameraGoal g = load_goal(rdram, goal);
    bool commit = false;
    switch (call(rdram, ctx, by_address::camera_get_view_mode).v0_s32()) {
    case mode_player_view:
    case mode_player_view_alt:
        commit = player_view_goal(rdram, ctx, g, move_direction);
        break;
    case mode_life_lost:
        if (const CameraTarget target = CameraTarget::current_player(rdram, ctx); target.present()) {
            commit = life_lost_goal(rdram, ctx, g, target);
        }
        break;
    case mode_orbit:
        if (const CameraTarget target = CameraTarget::current_player(rdram, ctx); target.present()) {
            commit = orbit_goal(rdram, ctx, g, target);
        }
        break;
    default:
        break;
    }
    store_goal(rdram, goal, g);
    if (commit) {
        commit_goal(rdram, ctx, g);
    }
    call(rdram, ctx, by_address::camera_stub);
}
