// Class-0 walkers that close in on the current player: the burrowers of
// behaviour ids 0-4 (eight directions, fanned out as a group; index 1 drops
// from the sky and tunnels underground), the stalkers of ids 31 and 33-34
// that make randomly timed turns towards the player, and the routines of
// ids 29, 30 and 32 that do (almost) nothing.
//
// Without a current player object nothing aims: a walker keeps its heading
// and motion that frame instead of reading the object at address 0.
#include "behaviour_steps.h"

#include "translated/game/collisions.h"
#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

// The burrow depth is the named definition word the collision code also
// reads as its height threshold.
constexpr std::uint32_t burrower_depth_word = collisions::height_threshold_word;
constexpr std::uint32_t burrower_flag_walker = 0x2000;
constexpr std::uint32_t burrower_dropping_index = 1;
constexpr std::uint32_t burrower_bouncing_index = 2;
constexpr std::int32_t burrower_fan_step = 50;
constexpr std::int32_t burrower_drop_height = 20000;
constexpr std::uint32_t burrower_burrow_start = object_record::private_54; // clock when it went under
constexpr std::uint32_t burrower_depth = object_record::private_4c;        // burrow depth or -drop height
constexpr std::uint32_t burrower_rest_time = 3000;
constexpr std::int32_t stalk8_turn_time = 200;
constexpr std::uint32_t stalk16_life = 10000;

enum BurrowerAnimation : std::uint8_t { walking = 0, rising = 1, resting = 4, sinking = 6, underground = 7, emerging = 8 };

std::int32_t burrower_position(std::uint8_t* rdram, std::uint32_t object, std::uint32_t axis) {
    return load_s32(rdram, object + object_record::pos_x + axis);
}
// The heading towards the arena centre, snapped to one of eight directions.
std::int32_t burrower_centre_heading(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t angle = call(
        rdram, ctx, by_address::fixed_atan2, sub32(0, burrower_position(rdram, object, 4)), sub32(0, burrower_position(rdram, object, 0)))
                                   .v0_s32();
    return add32(angle, 256) & 0xE00;
}
// fixed_atan2 of the player as seen from the object, unmasked.
std::int32_t burrower_bearing(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t player) {
    return call(rdram, ctx, by_address::fixed_atan2, sub32(burrower_position(rdram, player, 4), burrower_position(rdram, object, 4)),
        sub32(burrower_position(rdram, player, 0), burrower_position(rdram, object, 0)))
        .v0_s32();
}
void burrower_set_heading(std::uint8_t* rdram, std::uint32_t object, std::int32_t heading) {
    store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(heading));
}
std::int32_t burrower_frame_count(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    return call(rdram, ctx, by_address::instance_frame_count, instance_of(rdram, object)).v0_s32();
}
// A turn request, or (with a frame time) the random re-aim of `period`.
bool burrower_turn_due(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t period) {
    return (load_u32(rdram, object + object_record::flags) & flag_turn_request) != 0 || random_period_due(rdram, ctx, period);
}
std::int32_t burrower_reaim_interval(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, definition_of(rdram, object) + object_definition::reaim_interval);
}

// Walking: finish the turn in progress, or re-aim at the player (snapped to
// eight directions, fanned out by rank for index 2 and above) once the
// re-aim interval has passed; index 1 may then start to burrow.
void burrower_walk(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t index, std::int32_t turn_time, std::int32_t rank) {
    const std::uint32_t d = definition_of(rdram, object);
    const std::int32_t current_speed = load_s16(rdram, d + object_definition::current_speed);
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, turn_time);
    } else if ((load_u32(rdram, object + object_record::flags) & flag_turn_request) != 0 ||
        time_since_stamp(rdram, object) > static_cast<std::uint32_t>(burrower_reaim_interval(rdram, object))) {
        if (const std::uint32_t player = current_player_object(rdram); player != 0) {
            store_u32(rdram, object + object_record::cruise_speed, current_speed);
            call(rdram, ctx, object_turn_begin, object, turn_time, current_speed);
            std::int32_t heading = add32(burrower_bearing(rdram, ctx, object, player), 256) & 0xE00;
            if (index >= burrower_bouncing_index) {
                const std::int32_t previous = load_s32(rdram, previous_behaviour_call_count);
                heading = add32(heading, mul32(burrower_fan_step, sub32(rank, div_s32(previous, 2).quotient)));
            }
            burrower_set_heading(rdram, object, heading);
            store_u32(rdram, object + object_record::stamp, clock_now(rdram));
            call(rdram, ctx, object_turn_step, object, turn_time);
        }
    }
    if (index == burrower_dropping_index && animation_of(rdram, object) == walking && korvalis::objects_core::frame_time(rdram) != 0 &&
        random_period_due(rdram, ctx, load_s32(rdram, burrow_period_word)) && random_below(rdram, ctx, 3) == 0) {
        set_animation(rdram, ctx, object, sinking, 1);
        arm_anim_callback(rdram, ctx, object, address_of::anim_end_burrow, callback_at_end);
        store_u32(rdram, object + burrower_depth, load_u32(rdram, burrower_depth_word));
    }
}

// Underground: stay at the burrow depth and keep re-aiming (unsnapped) at
// the player at a share of the current speed, until the burrow time is up.
void burrower_tunnel(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t turn_time) {
    store_u32(rdram, object + object_record::pos_z, sub32(0, load_s32(rdram, burrower_depth_word)));
    const std::uint32_t under = clock_now(rdram) - load_u32(rdram, object + burrower_burrow_start);
    if (under > load_u32(rdram, burrow_time_word)) {
        set_animation(rdram, ctx, object, emerging, 1);
        arm_anim_callback(rdram, ctx, object, address_of::anim_end_land, callback_at_end);
        return;
    }
    const std::int32_t half = div_s32(turn_time, 2).quotient;
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, half);
        return;
    }
    const std::uint32_t player = current_player_object(rdram);
    if (player == 0) {
        return;
    }
    const std::int32_t current_speed = load_s16(rdram, definition_of(rdram, object) + object_definition::current_speed);
    const std::int32_t speed = div_s32(mul32(load_s32(rdram, burrow_speed_percent_word), current_speed), 100).quotient;
    store_u32(rdram, object + object_record::cruise_speed, speed);
    call(rdram, ctx, object_turn_begin, object, half, speed);
    burrower_set_heading(rdram, object, burrower_bearing(rdram, ctx, object, player));
    call(rdram, ctx, object_turn_step, object, half);
}

// Emerging or landing: index 2 bounces its scale, the others rise from the
// burrow depth (or fall from the drop height) to the ground.
void burrower_emerge(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t index) {
    const std::int32_t n = burrower_frame_count(rdram, ctx, object);
    const std::int32_t phase = load_s32(rdram, object + object_record::anim_phase);
    if (index == burrower_bouncing_index) {
        const std::int32_t angle = sra32(sll32(mul32(phase, n), 11), 9);
        const std::int32_t sine = call(rdram, ctx, by_address::fixed_sin, angle).v0_s32();
        const std::int32_t k = div_s32(div_s32(sine, 4).quotient, 3).quotient;
        const std::int32_t scaled = sub32(4096, mul32(definition_scale(rdram, object), k));
        set_render_scale(rdram, ctx, object, static_cast<float>(scaled) / render_scale_unit);
        return;
    }
    const std::int32_t left = sub32(n, div_s32(phase, 256).quotient);
    const std::int32_t z = div_s32(mul32(load_s32(rdram, object + burrower_depth), left), n).quotient;
    store_u32(rdram, object + object_record::pos_z, sub32(0, z));
}

} // namespace

// behaviour_hover(object, start): holds the object at height 1000.
TALVEX_ROUTINE(behaviour_hover) {
    store_u32(rdram, a0(ctx) + object_record::pos_z, 1000);
}

// behaviour_stalk16(object, start): rides on its parent in animations 3 and
// 6, settles to the ground in 7; otherwise leaves after 10000 units or turns
// at random times towards the player in one of 16 directions.
TALVEX_ROUTINE(behaviour_stalk16) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint8_t animation = animation_of(rdram, object);
    if (animation == 3 || animation == 6) {
        call(rdram, ctx, object_attach, object, load_u32(rdram, object + object_record::parent));
        return;
    }
    if (animation == 7) {
        if (load_s32(rdram, object + object_record::pos_z) > 0) {
            store_u32(rdram, object + object_record::vel_z, 0);
        } else {
            store_u32(rdram, object + object_record::vel_z, add32(load_s32(rdram, object + object_record::vel_z), 10));
        }
        return;
    }
    if (time_since_stamp(rdram, object) > stalk16_life) {
        store_u32(rdram, object + object_record::stamp, clock_now(rdram));
        set_animation(rdram, ctx, object, 1, 1);
        arm_anim_callback(rdram, ctx, object, address_of::object_remove_at_end, callback_at_end);
        return;
    }
    const std::int32_t turn_time = load_s32(rdram, stalk16_turn_time_word);
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, turn_time);
        return;
    }
    if (!burrower_turn_due(rdram, ctx, object, burrower_reaim_interval(rdram, object))) {
        return;
    }
    const std::uint32_t player = current_player_object(rdram);
    if (player == 0) {
        return;
    }
    call(rdram, ctx, object_turn_begin, object, turn_time, definition_speed(rdram, definition_of(rdram, object)));
    burrower_set_heading(rdram, object, add32(burrower_bearing(rdram, ctx, object, player), 128) & 0xF00);
    call(rdram, ctx, object_turn_step, object, turn_time);
}

// behaviour_idle_32(object, start): does nothing.
TALVEX_ROUTINE(behaviour_idle_32) {
}

// behaviour_stalk8(object, start): starts at a random frame facing the arena
// centre; rests in animation 4; otherwise turns over 200 units at random
// times towards the player in one of eight directions.
TALVEX_ROUTINE(behaviour_stalk8) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (a1(ctx) != 0) {
        const std::int32_t frames = burrower_frame_count(rdram, ctx, object);
        store_u32(rdram, object + object_record::anim_phase, sll32(frames != 0 ? random_below(rdram, ctx, frames) : 0, 8));
        const std::int32_t heading = burrower_centre_heading(rdram, ctx, object);
        burrower_set_heading(rdram, object, heading);
        turn_instance(rdram, ctx, object, heading);
    }
    if (animation_of(rdram, object) == resting) {
        if (time_since_stamp(rdram, object) > burrower_rest_time) {
            set_animation(rdram, ctx, object, walking, 1);
        }
        return;
    }
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, stalk8_turn_time);
        return;
    }
    if (!burrower_turn_due(rdram, ctx, object, burrower_reaim_interval(rdram, object))) {
        return;
    }
    const std::uint32_t player = current_player_object(rdram);
    if (player == 0) {
        return;
    }
    call(rdram, ctx, object_turn_begin, object, stalk8_turn_time, definition_speed(rdram, definition_of(rdram, object)));
    burrower_set_heading(rdram, object, add32(burrower_bearing(rdram, ctx, object, player), 256) & 0xE00);
    store_u32(rdram, object + object_record::stamp, clock_now(rdram));
    call(rdram, ctx, object_turn_step, object, stalk8_turn_time);
}

// behaviour_idle_30(object, start): does nothing.
TALVEX_ROUTINE(behaviour_idle_30) {
}

// behaviour_burrower(object, start): see the file comment. Turn time
// T = (turn factor x walking speed) / current speed + 1; a current speed of
// 0 gives T = 1 instead of a division by zero.
TALVEX_ROUTINE(behaviour_burrower) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t start = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t rank = add32(load_s32(rdram, behaviour_call_count), 1);
    store_u32(rdram, behaviour_call_count, rank);
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) | burrower_flag_walker);
    const std::uint32_t d = definition_of(rdram, object);
    const std::uint32_t index = definition_index(rdram, object);
    const std::int32_t current_speed = load_s16(rdram, d + object_definition::current_speed);
    const std::int32_t factor = mul32(load_s32(rdram, burrower_turn_factor_word), load_s32(rdram, d + object_definition::walk_speed));
    const std::int32_t turn_time = add32(current_speed != 0 ? div_s32(factor, current_speed).quotient : 0, 1);

    if (start != 0) {
        const std::int32_t heading = burrower_centre_heading(rdram, ctx, object);
        burrower_set_heading(rdram, object, heading);
        turn_instance(rdram, ctx, object, heading);
        if (index == burrower_dropping_index) {
            set_animation(rdram, ctx, object, emerging, 1);
            store_u32(rdram, object + object_record::anim_phase, 0);
            const std::int32_t r = random_below(rdram, ctx, 10000);
            store_u32(rdram, object + burrower_depth, sub32(-burrower_drop_height, r));
            store_u32(rdram, object + object_record::pos_z, add32(burrower_drop_height, r));
            call(rdram, ctx, object_set_position, instance_of(rdram, object), position_of(object));
            arm_anim_callback(rdram, ctx, object, address_of::anim_end_land, callback_at_end);
        } else {
            store_u32(
                rdram, object + object_record::stamp, add32(load_s32(rdram, object + object_record::stamp), random_below(rdram, ctx, 750)));
        }
    }

    switch (animation_of(rdram, object)) {
    case walking:
        burrower_walk(rdram, ctx, object, index, turn_time, rank);
        break;
    case rising:
        if (load_s32(rdram, object + object_record::pos_z) < 0) {
            store_u32(rdram, object + object_record::vel_z,
                add32(load_s32(rdram, object + object_record::vel_z),
                    mul32(20, static_cast<std::int32_t>(korvalis::objects_core::frame_time(rdram)))));
        }
        break;
    case resting:
        if (time_since_stamp(rdram, object) >= burrower_rest_time) {
            set_animation(rdram, ctx, object, walking, 1);
        }
        break;
    case sinking: {
        const std::int32_t n = burrower_frame_count(rdram, ctx, object);
        const std::int32_t sunk =
            div_s32(mul32(load_s32(rdram, object + object_record::anim_phase), load_s32(rdram, burrower_depth_word)), 256).quotient;
        store_u32(rdram, object + object_record::pos_z, div_s32(sub32(0, sunk), n).quotient);
        break;
    }
    case underground:
        burrower_tunnel(rdram, ctx, object, turn_time);
        break;
    case emerging:
        burrower_emerge(rdram, ctx, object, index);
        break;
    default:
        break;
    }
    if (index == burrower_dropping_index) {
        call(rdram, ctx, by_address::instance_set_shadow, instance_of(rdram, object),
            load_s32(rdram, object + object_record::pos_z) != 0 ? 1u : 0u);
    }
}
