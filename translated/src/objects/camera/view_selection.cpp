// The camera's starting state and the player's choice of view: the set-up at
// boot and level start, the view button's step through the game's view list
// (with a 20-frame blend from the goal at the press, and the first-person
// view the shell may splice in), the name the status display shows, and two
// small angle routines.
#include "camera_steps.h"

#include "native_hooks/hooks.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

constexpr float setup_distance = 500.0f;
constexpr std::uint32_t setup_mode_companion = 1;
constexpr std::uint32_t selection_angle_mask = 0xFFF;
constexpr std::int32_t selection_half_turn = 2048;
constexpr std::int32_t selection_turn = 4096;

// The record of the player whose index is the game record's current player.
std::uint32_t selection_player_record(std::uint8_t* rdram) {
    const std::int32_t index = load_s32(rdram, flow::game_record::field(flow::game_record::current_player));
    return players::player_record::at(static_cast<std::uint32_t>(index));
}

std::int32_t view_list_entry(std::uint8_t* rdram, std::int32_t position) {
    return load_s32(rdram, camera::view_list + 4u * static_cast<std::uint32_t>(position));
}

} // namespace

// camera_setup(): the level's camera mode, the camera at the origin at the
// data's height, unrotated, scale 1, distance 500, the lens from the data,
// and no shake. Callers that pass an argument are not read.
TALVEX_ROUTINE(camera_setup) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::camera_set_view_mode, load_u32(rdram, camera::level_camera_mode_word), setup_mode_companion);
    call(rdram, ctx, by_address::camera_set_target, 0.0f, load_f32(rdram, camera::setup_height), 0.0f);
    call(rdram, ctx, by_address::camera_set_rotation, 0u, 0u, 0u);
    call(rdram, ctx, by_address::camera_set_scale, 1.0f, 1.0f, 1.0f);
    call(rdram, ctx, by_address::camera_set_distance, setup_distance);
    const float lens = call(rdram, ctx, by_address::sqrt_truncated, load_f32(rdram, camera::setup_lens_constant)).f0();
    call(rdram, ctx, by_address::camera_set_lens, lens);
    call(rdram, ctx, by_address::camera_stub);
    namespace record = camera::camera_record;
    store_f32(rdram, record::field(record::shake_amplitude), 0.0f);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u8(rdram, record::field(record::shake_enables + k), 0);
    }
}

// view_mode_cycle(advance): nothing while paused. Otherwise the time of the
// change, the goal kept as the snapshot a 20-frame transition blends from,
// and with an advance the next view of the list (the first after its end),
// which the first-person hook may replace by view 8, for the current player;
// the next view 1 or 3 then places the camera without smoothing.
TALVEX_ROUTINE(view_mode_cycle) {
    const std::uint32_t advance = a0(ctx);
    if (load_s32(rdram, flow::game_state_words::pause) != 0) {
        return;
    }
    store_u32(rdram, camera::view_change_time_word, load_u32(rdram, clock::game_time));
    for (std::uint32_t k = 0; k < camera::goal_value_count; ++k) {
        store_u32(rdram, camera::camera_snapshot + 4 * k, load_u32(rdram, camera::camera_goal + 4 * k));
    }
    store_u32(rdram, camera::transition_counter_word, static_cast<std::uint32_t>(camera::transition_frames));
    if (advance == 0) {
        return;
    }
    const std::int32_t next = add32(load_s32(rdram, camera::view_list_position_word), 1);
    std::int32_t view = view_list_entry(rdram, next);
    store_u32(rdram, camera::view_list_position_word, static_cast<std::uint32_t>(next));
    if (view == 0) {
        view = view_list_entry(rdram, 0);
        store_u32(rdram, camera::view_list_position_word, 0);
    }
    // The hook reads the view from v0 and may leave 8 there.
    ret_s32(ctx, view);
    first_person_enter_check(rdram, ctx);
    store_u8(rdram, selection_player_record(rdram) + players::player_record::view_mode, static_cast<std::uint8_t>(ctx->r[r_v0]));
    store_u32(rdram, camera::snap_flag_word, 1);
    store_u32(rdram, camera::view_sub_index_word, 0);
}

// view_mode_hud_item(): the name text of the current player's view: the
// first-person hook's when it gives one, 0 with an empty list, the name
// beside the view's list position, or (a view the list does not hold) the
// list's terminating zero word, which reads as an empty name.
TALVEX_ROUTINE(view_mode_hud_item) {
    if (const std::int32_t hooked = first_person_camera_value(rdram); hooked != 0) {
        ret_s32(ctx, hooked);
        return;
    }
    if (view_list_entry(rdram, 0) == 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::int32_t view = load_u8(rdram, selection_player_record(rdram) + players::player_record::view_mode);
    std::uint32_t i = 0;
    for (std::int32_t entry = view_list_entry(rdram, 0); entry != 0; entry = view_list_entry(rdram, static_cast<std::int32_t>(++i))) {
        if (entry == view) {
            ret_u32(ctx, load_u32(rdram, camera::view_name_table + 4 * i));
            return;
        }
    }
    ret_u32(ctx, camera::view_list + 4 * i);
}

// angle_to_signed(angle): the low 12 bits as a signed angle, -2048..2047.
TALVEX_ROUTINE(angle_to_signed) {
    (void)rdram;
    const std::int32_t v = static_cast<std::int32_t>(a0(ctx) & selection_angle_mask);
    ret_s32(ctx, v >= selection_half_turn ? v - selection_turn : v);
}

// angle_step_toward(target, current, step): current moved toward the target
// the short way round by at most the step; not reduced to 12 bits.
TALVEX_ROUTINE(angle_step_toward) {
    const std::int32_t target = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t current = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t step = static_cast<std::int32_t>(a2(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t d = call(rdram, ctx, angle_to_signed, sub32(target, current)).v0_s32();
    const std::int32_t magnitude = d < 0 ? -d : d;
    const std::int32_t m = magnitude < step ? magnitude : step;
    const std::int32_t sign = d < 0 ? -1 : (d == 0 ? 0 : 1);
    ret_s32(ctx, add32(current, mul32(m, sign)));
}
