// The one behaviour routine of each of classes 1, 3 and 4: the class-1
// props (spinning, pinned, fading), the class-3 creatures (wanderers that
// flash in their colour and melt, and the segmented chasers that close in on
// the player with right-angle turns), and the short-lived class-4 objects
// that ramp up to their target speed, slow to rest or just age.
#include "behaviour_steps.h"

#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace record = korvalis::game::definitions::record;

namespace {


// Class 1.
constexpr std::uint32_t spinner_index = 8;
constexpr std::uint32_t expiring_spinner_index = 9;
constexpr std::uint32_t grounded_index = 11;
constexpr std::uint32_t fading_index = 13;
constexpr std::uint32_t spinner_life = 10000;
constexpr std::uint32_t fade_time = 600;
constexpr std::uint32_t fade_levels = 255;

// Class 3.
constexpr std::uint32_t first_chaser_index = 4;
constexpr std::uint8_t wander_animation = 0;
constexpr std::uint8_t melt_animation = 1;
constexpr std::uint8_t split_animation = 3;
constexpr std::int32_t flash_mid_level = 64;
constexpr std::int32_t flash_divisor = 80;
constexpr std::int32_t melt_phase_limit = 200; // anim_phase units per frame of the melt

// Class 4.
constexpr std::uint32_t fading_shot_index = 1;
constexpr std::uint32_t slowing_shot_index = 2;
constexpr std::uint32_t staged_shot_index = 3;
constexpr std::uint32_t fading_shot_stub_value = 3;
constexpr std::uint32_t last_stage = 4;
constexpr std::uint32_t ramp_time = 100;

std::uint32_t behaviour_clock(std::uint8_t* rdram) {
    return load_u32(rdram, clock::game_time);
}
std::uint32_t age_of(std::uint8_t* rdram, std::uint32_t object) {
    return behaviour_clock(rdram) - load_u32(rdram, object + object_record::stamp);
}

std::int32_t sign(std::int32_t v) {
    return (v > 0) - (v < 0);
}

// A chaser's right-angle turn toward the player: moving along x it turns to
// the player's side on y (reversing when level with it), moving along y to
// the player's side on x (1024 when directly above or below).
void chaser_turn(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::uint32_t player = current_player_object(rdram);
    const std::int32_t heading = heading_of(rdram, object);
    std::int32_t turned;
    if (heading == 0 || heading == 2048) {
        const std::int32_t d = sub32(div_s32(load_s32(rdram, player + object_record::pos_y), 2).quotient,
            div_s32(load_s32(rdram, object + object_record::pos_y), 2).quotient);
        turned = 2048 - sign(d) * 1024;
    } else {
        const std::int32_t d = sub32(div_s32(load_s32(rdram, player + object_record::pos_x), 2).quotient,
            div_s32(load_s32(rdram, object + object_record::pos_x), 2).quotient);
        turned = 1024 - sign(d) * 1024;
    }
    head_and_move(rdram, ctx, object, turned, definition_speed(rdram, definition_of(rdram, object)));
}

// The wanderer's colour pulse, in the colour of its index.
void wanderer_flash(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t index) {
    const std::int32_t angle = static_cast<std::int32_t>(age_of(rdram, object) * 2);
    const std::int32_t level = div_s32(call(rdram, ctx, by_address::fixed_sin, angle).v0_s32(), flash_divisor).quotient + flash_mid_level;
    const std::int32_t sixth = div_s32(level, 6).quotient;
    const std::int32_t half = div_s32(level, 2).quotient;
    std::int32_t rgb[3];
    switch (index) {
    case 0:
        rgb[0] = sixth, rgb[1] = sixth, rgb[2] = level;
        break;
    case 1:
        rgb[0] = half, rgb[1] = sixth, rgb[2] = half;
        break;
    case 2:
        rgb[0] = level, rgb[1] = sixth, rgb[2] = sixth;
        break;
    default:
        rgb[0] = half, rgb[1] = half, rgb[2] = sixth;
        break;
    }
    call(rdram, ctx, by_address::instance_set_flash_color, instance_of(rdram, object), rgb[0], rgb[1], rgb[2]);
}

// A melting wanderer of render kind 110 flattens and sinks with its phase;
// any wanderer dies once the melt has taken too long.
// A creature that melted through and outlived the melt time in the same step
// dies once: a second death would lower its type's tally again.
void wanderer_melt(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t instance = instance_of(rdram, object);
    bool died = false;
    if (call(rdram, ctx, by_address::instance_get_render_kind, instance).v0_s32() == render_kind_melt) {
        const std::int32_t phase = load_s32(rdram, object + object_record::anim_phase);
        std::int32_t frames = call(rdram, ctx, by_address::instance_frame_count, instance).v0_s32();
        const std::int32_t squash = sub32(4096, div_s32(sll32(phase, 4), frames).quotient);
        const std::int32_t scale = load_s32(rdram, definition_of(rdram, object) + object_definition::scale);
        call(rdram, ctx, by_address::instance_set_scale_y, instance, static_cast<float>(mul32(squash, scale)) / render_scale_unit);
        frames = call(rdram, ctx, by_address::instance_frame_count, instance).v0_s32();
        if (phase > mul32(frames, melt_phase_limit)) {
            call(rdram, ctx, segmented_object_die, object);
            died = true;
        }
        store_u32(rdram, object + object_record::pos_z, static_cast<std::uint32_t>(phase));
    }
    if (!died && age_of(rdram, object) > load_u32(rdram, creature_melt_time_word)) {
        call(rdram, ctx, segmented_object_die, object);
    }
}

void wanderer_step(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, bool start) {
    const std::int32_t turn_time = load_s32(rdram, creature_turn_time_word);
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, turn_time);
        return;
    }
    const std::uint32_t definition = definition_of(rdram, object);
    if ((load_u32(rdram, object + object_record::flags) & flag_turn_request) != 0 || start ||
        random_event_due(rdram, ctx, load_s16(rdram, definition + record::reaim_interval))) {
        call(rdram, ctx, object_turn_begin, object, turn_time, definition_speed(rdram, definition));
        store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(random_angle(rdram, ctx)));
        store_u32(rdram, object + object_record::stamp, behaviour_clock(rdram));
        call(rdram, ctx, object_turn_step, object, turn_time);
    }
}

// The velocity along the heading at `speed`, the instance turned to it.
void move_along_heading(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t speed) {
    store_u32(rdram, object + object_record::speed, static_cast<std::uint32_t>(speed));
    set_velocity_from_heading(rdram, ctx, object, heading_of(rdram, object), speed);
    turn_instance(rdram, ctx, object, heading_of(rdram, object));
}

} // namespace

// class1_behaviour(object, start): index 9 spins until 10000 units after its
// stamp and then plays animation 1 to its removal; 8 spins; 11 stays on the
// ground; 13 fades out over 600 units of animation 1.
TALVEX_ROUTINE(class1_behaviour) {
    const std::uint32_t object = a0(ctx);
    const bool start = a1(ctx) != 0;
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t index = definition_index(rdram, object);
    if (start) {
        if (index == spinner_index || index == expiring_spinner_index) {
            store_u32(rdram, object + object_record::private_54, 0);
        }
        return;
    }
    switch (index) {
    case expiring_spinner_index:
        if (animation_of(rdram, object) != 1 && age_of(rdram, object) > spinner_life) {
            set_animation(rdram, ctx, object, 1, 1);
            arm_anim_callback(rdram, ctx, object, address_of::object_remove_at_end, callback_at_end);
        }
        [[fallthrough]];
    case spinner_index:
        turn_instance(rdram, ctx, object, static_cast<std::int32_t>(behaviour_clock(rdram) * 4));
        break;
    case grounded_index:
        store_u32(rdram, object + object_record::pos_z, 0);
        call(rdram, ctx, object_set_position, instance_of(rdram, object), position_of(object));
        break;
    case fading_index:
        if (animation_of(rdram, object) == 1) {
            const std::uint32_t t = age_of(rdram, object);
            if (t < fade_time) {
                store_u32(rdram, object + object_record::private_4c, div_u32(t * fade_levels, fade_time).quotient);
            } else {
                store_u8(rdram, object + object_record::remove, remove_now);
            }
        }
        break;
    default:
        break;
    }
}

// class3_behaviour(object, start): a random start velocity, then by
// definition index: chasers (4 and above) record their trail and turn toward
// the player now and then; wanderers (0-3) flash, wander with timed turns and
// melt in animation 1.
TALVEX_ROUTINE(class3_behaviour) {
    const std::uint32_t object = a0(ctx);
    const bool start = a1(ctx) != 0;
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t definition = definition_of(rdram, object);
    if (start) {
        const std::int32_t speed = definition_speed(rdram, definition);
        store_u32(rdram, object + object_record::speed, static_cast<std::uint32_t>(speed));
        const std::int32_t r1 = random_angle(rdram, ctx);
        const std::int32_t r2 = random_angle(rdram, ctx);
        const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, r1).v0_s32();
        store_u32(rdram, object + object_record::vel_x, div_s32(mul32(speed, c), 4096).quotient);
        const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, r2).v0_s32();
        store_u32(rdram, object + object_record::vel_y, div_s32(mul32(speed, s), 4096).quotient);
        turn_instance(rdram, ctx, object, random_angle(rdram, ctx));
    }
    const std::uint32_t index = definition_index(rdram, object);
    const std::uint8_t animation = animation_of(rdram, object);
    if (index >= first_chaser_index) {
        if (animation == melt_animation) {
            store_u32(rdram, object + object_record::vel_x, 0);
            store_u32(rdram, object + object_record::vel_y, 0);
            store_u32(rdram, object + object_record::vel_z, 0);
            return;
        }
        call(rdram, ctx, by_address::segment_history_record, object);
        if (start || random_event_due(rdram, ctx, load_s16(rdram, definition + record::reaim_interval))) {
            chaser_turn(rdram, ctx, object);
        }
        return;
    }
    wanderer_flash(rdram, ctx, object, index);
    switch (animation) {
    case wander_animation:
        wanderer_step(rdram, ctx, object, start);
        break;
    case melt_animation:
        wanderer_melt(rdram, ctx, object);
        break;
    case split_animation:
    case animation_transition:
        break;
    default:
        call(rdram, ctx, by_address::fatal_report, creature_animation_message);
        break;
    }
}

// class4_behaviour(object, start): gone once its age reaches the lifetime;
// until then by index: 1 fades, 2 slows to rest, 3 ages in five stages, the
// others ramp up to their target speed (+0x54) over 100 units.
TALVEX_ROUTINE(class4_behaviour) {
    const std::uint32_t object = a0(ctx);
    const bool start = a1(ctx) != 0;
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t index = definition_index(rdram, object);
    const std::int32_t instance = instance_of(rdram, object);
    if (start && index == fading_shot_index) {
        call(rdram, ctx, by_address::instance_stub_a, instance, fading_shot_stub_value);
    }
    const std::uint32_t age = age_of(rdram, object);
    const std::uint32_t life = load_u32(rdram, definition_of(rdram, object) + record::lifetime);
    if (age >= life) {
        store_u8(rdram, object + object_record::remove, remove_now);
        return;
    }
    const std::int32_t target = load_s32(rdram, object + object_record::private_54);
    switch (index) {
    case fading_shot_index:
        store_u32(rdram, object + object_record::private_4c, div_u32(age << 8, life).quotient);
        break;
    case slowing_shot_index: {
        const std::int32_t s =
            div_s32(mul32(static_cast<std::int32_t>(life - age), target), static_cast<std::int32_t>(life)).quotient;
        move_along_heading(rdram, ctx, object, s);
        store_u32(rdram, object + object_record::private_4c, div_u32(age << 8, life).quotient);
        break;
    }
    case staged_shot_index:
        call(rdram, ctx, by_address::instance_stub_b, instance, std::min(div_u32(age * 5, life).quotient, last_stage));
        break;
    default:
        if (load_s32(rdram, object + object_record::speed) == target) {
            break;
        }
        if (age >= ramp_time) {
            move_along_heading(rdram, ctx, object, target);
        } else {
            move_along_heading(rdram, ctx, object, div_s32(mul32(static_cast<std::int32_t>(age), target), 100).quotient);
        }
        break;
    }
}
