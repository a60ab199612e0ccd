#pragma once
// The steps nearly every behaviour routine and animation-end callback
// repeats: arming a callback, the random event test, random angles, velocity
// from a heading, and walking on at the definition's speed. Also the table of
// behaviour routines the object-definition command installs, by class and
// definition index.

#include "../core/object_passes.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <array>
#include <cstdint>

namespace korvalis::behaviours {

using objects_core::class_of;
using objects_core::definition_index;
using objects_core::definition_of;
using objects_core::instance_of;
namespace object_record = game::objects::object_record;
namespace object_definition = game::objects::object_definition;

// ---- The routine table ----------------------------------------------------------

// Class 0: one routine per behaviour id (its definition index, 0..35).
inline constexpr std::array<std::uint32_t, game::definitions::class0_record::count> class0_behaviour_routines = {
    address_of::behaviour_burrower, address_of::behaviour_burrower, address_of::behaviour_burrower, address_of::behaviour_burrower,
    address_of::behaviour_burrower, address_of::behaviour_prowler, address_of::behaviour_prowler, address_of::behaviour_prowler,
    address_of::behaviour_prowler, address_of::behaviour_nester, address_of::behaviour_nester, address_of::behaviour_nester,
    address_of::behaviour_nester, address_of::behaviour_spinner, address_of::behaviour_spinner, address_of::behaviour_spinner,
    address_of::behaviour_spinner, address_of::behaviour_hover_nester, address_of::behaviour_hover_nester,
    address_of::behaviour_hover_nester, address_of::behaviour_hover_nester, address_of::behaviour_brooder, address_of::behaviour_brooder,
    address_of::behaviour_brooder, address_of::behaviour_brooder, address_of::behaviour_trail_hunter, address_of::behaviour_trail_hunter,
    address_of::behaviour_trail_hunter, address_of::behaviour_trail_hunter, address_of::behaviour_hover, address_of::behaviour_idle_30,
    address_of::behaviour_stalk8, address_of::behaviour_idle_32, address_of::behaviour_stalk16, address_of::behaviour_stalk16,
    address_of::behaviour_cycle_out};
// Classes 1-9: one routine for every definition of the class (class 0's
// entry is unused).
inline constexpr std::array<std::uint32_t, game::definitions::class_count> class_behaviour_routines = {0, address_of::class1_behaviour,
    address_of::player_update, address_of::class3_behaviour, address_of::class4_behaviour, address_of::class5_behaviour,
    address_of::companion_behaviour, address_of::pickup_update, address_of::func_80010A3C, address_of::class9_behaviour};

// The behaviour routine of definition `index` of class `cls`; 0 for a
// class-0 index above 35 (refused) or a class above 9.
constexpr std::uint32_t behaviour_routine(std::uint32_t cls, std::uint32_t index) {
    if (cls == 0) {
        return index < class0_behaviour_routines.size() ? class0_behaviour_routines[index] : 0;
    }
    return cls < class_behaviour_routines.size() ? class_behaviour_routines[cls] : 0;
}

// ---- Inline steps -----------------------------------------------------------------

// Arms `routine` to run at animation frame `frame` (999: when the animation
// wraps). A callback still armed runs first, with the object.
inline void arm_anim_callback(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t routine, std::int16_t frame) {
    using namespace talvex;
    const std::uint32_t flags = load_u32(rdram, object + object_record::flags);
    if ((flags & game::objects::flag_frame_callback_armed) != 0) {
        store_u32(rdram, object + object_record::flags, flags & ~game::objects::flag_frame_callback_armed);
        call(rdram, ctx, get_function(load_s32(rdram, object + object_record::frame_callback)), object);
    }
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) | game::objects::flag_frame_callback_armed);
    store_u16(rdram, object + object_record::callback_frame, frame);
    store_u32(rdram, object + object_record::frame_callback, routine);
}

// One random draw as the behaviours use it: game_random >> 3 (never negative).
inline std::int32_t random_draw(std::uint8_t* rdram, cpu_context* ctx) {
    return talvex::sra32(talvex::call(rdram, ctx, by_address::game_random).v0_s32(), 3);
}
// A random draw's remainder by `divisor`.
inline std::int32_t random_below(std::uint8_t* rdram, cpu_context* ctx, std::int32_t divisor) {
    return talvex::div_s32(random_draw(rdram, ctx), divisor).remainder;
}
// A random 12-bit angle, 0..4095.
inline std::int32_t random_angle(std::uint8_t* rdram, cpu_context* ctx) {
    return random_below(rdram, ctx, 4096);
}
// The random event of mean period `period` is due this frame: the draw's
// remainder by the period, compared unsigned, is below the frame time. Never
// due while the frame time is 0 (no draw is made then).
inline bool random_event_due(std::uint8_t* rdram, cpu_context* ctx, std::int32_t period) {
    const std::uint32_t frame_time = objects_core::frame_time(rdram);
    if (frame_time == 0) {
        return false;
    }
    return static_cast<std::uint32_t>(random_below(rdram, ctx, period)) < frame_time;
}

// (speed x fixed_cos(h)) / 4096 and (speed x fixed_sin(h)) / 4096, truncated
// toward zero, into vel_x and vel_y.
inline void set_velocity_from_heading(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t heading, std::int32_t speed) {
    using namespace talvex;
    const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, heading).v0_s32();
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, heading).v0_s32();
    store_u32(rdram, object + object_record::vel_x, div_s32(mul32(speed, c), 4096).quotient);
    store_u32(rdram, object + object_record::vel_y, div_s32(mul32(speed, s), 4096).quotient);
}
// Turns the object's render instance to the angle.
inline void turn_instance(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t angle) {
    talvex::call(rdram, ctx, by_address::instance_set_rot_y, instance_of(rdram, object), angle);
}
// Sets heading, speed, velocity and instance heading together.
inline void head_and_move(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t heading, std::int32_t speed) {
    talvex::store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(heading));
    talvex::store_u32(rdram, object + object_record::speed, speed);
    set_velocity_from_heading(rdram, ctx, object, heading, speed);
    turn_instance(rdram, ctx, object, heading);
}

inline std::int32_t definition_speed(std::uint8_t* rdram, std::uint32_t definition) {
    return talvex::load_s32(rdram, definition + game::definitions::record::speed);
}
inline std::int32_t heading_of(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_s16(rdram, object + object_record::heading);
}
inline std::uint8_t animation_of(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_u8(rdram, object + object_record::animation);
}
inline void set_animation(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t animation, std::uint32_t restart) {
    talvex::call(rdram, ctx, object_set_animation, object, animation, restart);
}
// The object's position words, as the spawn routines take it.
constexpr std::uint32_t position_of(std::uint32_t object) {
    return object + object_record::pos_x;
}
inline void add_to_s16(std::uint8_t* rdram, std::uint32_t address, std::int32_t delta) {
    talvex::store_u16(rdram, address, static_cast<std::int16_t>(talvex::add32(talvex::load_s16(rdram, address), delta)));
}

// The current player's object (0: none).
inline std::uint32_t current_player_object(std::uint8_t* rdram) {
    namespace record = game::flow::game_record;
    const std::uint32_t current = talvex::load_u32(rdram, record::field(record::current_player));
    return talvex::load_u32(rdram, game::players::player_record::at(current) + game::players::player_record::object);
}
// The game clock, and the time since the object's stamp (unsigned, as the
// behaviours compare it).
inline std::uint32_t clock_now(std::uint8_t* rdram) {
    return talvex::load_u32(rdram, game::clock::game_time);
}
inline std::uint32_t time_since_stamp(std::uint8_t* rdram, std::uint32_t object) {
    return clock_now(rdram) - talvex::load_u32(rdram, object + object_record::stamp);
}
// random_event_due of a mean period read from data: a period of 0 never
// fires (and draws nothing) instead of dividing by it.
inline bool random_period_due(std::uint8_t* rdram, cpu_context* ctx, std::int32_t period) {
    return period != 0 && random_event_due(rdram, ctx, period);
}
// The aim angle at a target: fixed_atan2(t.y - y, t.x - x) & 0xFFF.
inline std::int32_t aim_angle_at(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t target) {
    using namespace talvex;
    const std::int32_t dy = sub32(load_s32(rdram, target + object_record::pos_y), load_s32(rdram, object + object_record::pos_y));
    const std::int32_t dx = sub32(load_s32(rdram, target + object_record::pos_x), load_s32(rdram, object + object_record::pos_x));
    return call(rdram, ctx, by_address::fixed_atan2, dy, dx).v0_s32() & 0xFFF;
}
// Stops the object: speed and velocity x and y 0, the instance turned to its
// heading.
inline void stop_in_place(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    talvex::store_u32(rdram, object + object_record::speed, 0);
    talvex::store_u32(rdram, object + object_record::vel_x, 0);
    talvex::store_u32(rdram, object + object_record::vel_y, 0);
    turn_instance(rdram, ctx, object, heading_of(rdram, object));
}
// The instance's render scale: value x definition scale / 40960.0, the
// product taken as the routine's own arithmetic gives it.
inline void set_render_scale(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, float scale) {
    talvex::call(rdram, ctx, by_address::instance_set_scale, instance_of(rdram, object), scale);
}
inline std::int32_t definition_scale(std::uint8_t* rdram, std::uint32_t object) {
    return talvex::load_s32(rdram, definition_of(rdram, object) + object_definition::scale);
}

// Walks on: the definition's walking speed along the heading, the instance
// turned to it, animation 0 from its start.
inline void resume_walk(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t speed = definition_speed(rdram, definition_of(rdram, object));
    talvex::store_u32(rdram, object + object_record::speed, speed);
    set_velocity_from_heading(rdram, ctx, object, heading_of(rdram, object), speed);
    turn_instance(rdram, ctx, object, heading_of(rdram, object));
    set_animation(rdram, ctx, object, 0, 1);
}

} // namespace korvalis::behaviours
