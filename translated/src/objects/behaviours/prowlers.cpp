// Prowlers (ids 5-8) wander while class-3 prey is about and otherwise close
// in on the current player (running from him while the wave ends); trail
// hunters (ids 25-28) hunt the nearest prey or the player and stop now and
// then to fire homing trails; cycle-out objects (id 35) play one animation
// six times, then a last one, and go. Also the stun callback other code arms
// on a stunned enemy, and an empty routine.
//
// Zero periods from data never fire their random test; a one-frame wobble
// keeps the scale.
#include "behaviour_steps.h"

#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::uint32_t prowler_target = 0x40; // u32: the object a prowler or trail hunter goes for
constexpr std::uint32_t prowler_flag_paused = 0x10;
constexpr std::uint32_t prowler_pause_time = 150;
constexpr std::uint32_t prowler_prey_index_limit = 4;
constexpr std::uint32_t hunter_traced_index = 26;
constexpr std::uint32_t hunter_puffing_index = 28;
constexpr std::uint32_t hunter_puff_interval = 100;
constexpr std::uint32_t hunter_puff_definition = 35;
constexpr std::uint32_t hunter_aim_rest = 1000;
constexpr std::uint32_t hunter_rest = 3000;
constexpr std::uint32_t hunter_quiet_start = 4000;
constexpr std::int16_t hunter_fire_frame = 20;
constexpr std::uint32_t hunter_first_trail_definition = 7;
constexpr std::uint32_t cycle_loop_count = object_record::private_54;
constexpr std::int32_t cycle_loops = 6;
constexpr std::uint32_t stun_time_left = object_record::private_4c;

std::int32_t prowler_frame_count(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    return call(rdram, ctx, by_address::instance_frame_count, instance_of(rdram, object)).v0_s32();
}
std::int32_t prowler_base_speed(std::uint8_t* rdram, std::uint32_t object) {
    return definition_speed(rdram, definition_of(rdram, object));
}
std::int16_t prowler_period(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field) {
    return load_s16(rdram, definition_of(rdram, object) + field);
}
// Moves on at base speed along the heading, the instance turned to it.
void prowler_move_on(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    head_and_move(rdram, ctx, object, heading_of(rdram, object), prowler_base_speed(rdram, object));
}
// The nearest class-3 creature of definition index 0-3 in animation 0.
std::uint32_t prowler_find_prey(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    return frame.call(object_find_nearest, position_of(object), class_creature, 0u, prowler_prey_index_limit, 0u).v0_u32();
}
void prowler_set_heading(std::uint8_t* rdram, std::uint32_t object, std::int32_t heading) {
    store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(heading));
}

// A new turn of a prowler: random headings while prey is about, else
// towards the player (away from him in play sub-states 4 and 7).
void prowler_new_turn(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t turn_time) {
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) & ~flag_turn_request);
    call(rdram, ctx, object_turn_begin, object, turn_time, prowler_base_speed(rdram, object));
    if (const std::uint32_t prey = prowler_find_prey(rdram, ctx, object); prey != 0) {
        store_u32(rdram, object + prowler_target, prey);
        prowler_set_heading(rdram, object, random_angle(rdram, ctx));
    } else {
        const std::uint32_t player = current_player_object(rdram);
        store_u32(rdram, object + prowler_target, player);
        if (player != 0) {
            std::int32_t heading = aim_angle_at(rdram, ctx, object, player);
            const std::int32_t substate = load_s32(rdram, flow::game_state_words::play_substate);
            if (substate == 4 || substate == 7) {
                heading ^= 2048;
            }
            prowler_set_heading(rdram, object, heading);
        }
    }
    call(rdram, ctx, object_turn_step, object, turn_time);
}

// The wobble of animation 8: three swings whose size falls to nothing over
// the first half of the animation and grows again with the opposite sign.
void hunter_wobble(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t h = div_s32(prowler_frame_count(rdram, ctx, object), 2).quotient;
    if (h == 0) {
        return;
    }
    const std::int32_t p = load_s32(rdram, object + object_record::anim_phase);
    const std::int32_t f = div_s32(p, 256).quotient;
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, div_s32(mul32(p, 12288), mul32(h, 256)).quotient).v0_s32();
    const std::int32_t swing = div_s32(mul32(sub32(h, f), s), mul32(4, h)).quotient;
    const std::int32_t scale = mul32(add32(swing, 4096), definition_scale(rdram, object));
    set_render_scale(rdram, ctx, object, static_cast<float>(scale) / render_scale_unit);
}

void hunter_hunt(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t start) {
    if (definition_index(rdram, object) == hunter_puffing_index && time_since_stamp(rdram, object) > hunter_puff_interval) {
        store_u32(rdram, object + object_record::stamp, clock_now(rdram));
        const std::uint32_t puff =
            call(rdram, ctx, object_create, class_effect, definitions::class9_record::at(hunter_puff_definition), position_of(object))
                .v0_u32();
        if (puff != 0) {
            store_u32(rdram, puff + object_record::draw_routine, address_of::draw_object_sprite);
            call(rdram, ctx, by_address::instance_stub_c, instance_of(rdram, puff), 4);
        }
    }
    std::uint32_t target = load_u32(rdram, object + prowler_target);
    const std::uint8_t target_class = target != 0 ? class_of(rdram, target) : class_free_slot;
    if (start != 0 || target == 0 || (target_class != class_creature && target_class != class_player)) {
        target = prowler_find_prey(rdram, ctx, object);
        if (target == 0) {
            target = current_player_object(rdram);
        }
        store_u32(rdram, object + prowler_target, target);
    }
    const std::int32_t turn_time = load_s32(rdram, trail_hunter_turn_time_word);
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, turn_time);
    } else if (target != 0) {
        call(rdram, ctx, object_turn_begin, object, turn_time, prowler_base_speed(rdram, object));
        prowler_set_heading(rdram, object, aim_angle_at(rdram, ctx, object, target));
        call(rdram, ctx, object_turn_step, object, turn_time);
    }
    const std::uint32_t wave_age = clock_now(rdram) - load_u32(rdram, flow::game_record::field(flow::game_record::freeze_stamp));
    const std::int32_t trails = add32(load_s32(rdram, class5_index_counter(hunter_first_trail_definition)),
        load_s32(rdram, class5_index_counter(hunter_first_trail_definition + 1)));
    if (wave_age > hunter_quiet_start && trails < load_s32(rdram, trail_limit_word) &&
        random_period_due(rdram, ctx, prowler_period(rdram, object, object_definition::attack_period))) {
        set_animation(rdram, ctx, object, 2, 1);
        stop_in_place(rdram, ctx, object);
        arm_anim_callback(rdram, ctx, object, address_of::anim_end_fire_trails, hunter_fire_frame);
    }
}

} // namespace

// anim_end_stun_resume(object): holds the stun animation on its last frame
// and counts the stun time down once per frame; walks on once it is spent.
TALVEX_ROUTINE(anim_end_stun_resume) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, object + object_record::anim_phase, mul32(sub32(prowler_frame_count(rdram, ctx, object), 1), 256));
    const std::int32_t left =
        sub32(load_s32(rdram, object + stun_time_left), static_cast<std::int32_t>(korvalis::objects_core::frame_time(rdram)));
    store_u32(rdram, object + stun_time_left, left);
    if (left < 0) {
        set_animation(rdram, ctx, object, 0, 1);
        prowler_move_on(rdram, ctx, object);
        return;
    }
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_stun_resume, callback_at_end);
}

// behaviour_prowler(object, start): ids 5-8. An animation it has no case for
// stops the game with the prowler's report.
TALVEX_ROUTINE(behaviour_prowler) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t start = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (start != 0) {
        const std::int32_t frames = prowler_frame_count(rdram, ctx, object);
        store_u32(rdram, object + object_record::anim_phase, mul32(div_s32(random_draw(rdram, ctx), frames).remainder, 256));
        prowler_set_heading(rdram, object, random_angle(rdram, ctx));
        prowler_move_on(rdram, ctx, object);
    }
    switch (animation_of(rdram, object)) {
    case 1:
    case 4:
    case 9:
        return;
    case 3:
        stop_in_place(rdram, ctx, object);
        return;
    case 0:
        break;
    default:
        call(rdram, ctx, by_address::fatal_report, prowler_animation_message);
        return;
    }
    const std::uint32_t flags = load_u32(rdram, object + object_record::flags);
    if ((flags & prowler_flag_paused) != 0) {
        if (time_since_stamp(rdram, object) > prowler_pause_time) {
            store_u32(rdram, object + object_record::flags, flags & ~prowler_flag_paused);
            prowler_move_on(rdram, ctx, object);
        }
        return;
    }
    const std::int32_t turn_time = load_s32(rdram, prowler_turn_time_word);
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, turn_time);
    } else if (start != 0 || (flags & flag_turn_request) != 0 ||
        random_period_due(rdram, ctx, prowler_period(rdram, object, object_definition::turn_period))) {
        prowler_new_turn(rdram, ctx, object, turn_time);
    }
}

// behaviour_trail_hunter(object, start): ids 25-28.
TALVEX_ROUTINE(behaviour_trail_hunter) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t start = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    switch (animation_of(rdram, object)) {
    case 1:
        if (definition_index(rdram, object) == hunter_traced_index) {
            call(rdram, ctx, by_address::debug_report, trail_hunter_trace_format,
                sra32(load_s32(rdram, object + object_record::anim_phase), 8));
        }
        return;
    case 2:
        return;
    case 3:
        if (time_since_stamp(rdram, object) > hunter_aim_rest) {
            store_u32(rdram, object + prowler_target, 0);
            set_animation(rdram, ctx, object, 0, 1);
        }
        return;
    case 4:
        if (time_since_stamp(rdram, object) > hunter_rest) {
            set_animation(rdram, ctx, object, 0, 1);
        }
        return;
    case 8:
        hunter_wobble(rdram, ctx, object);
        return;
    default:
        hunter_hunt(rdram, ctx, object, start);
        return;
    }
}

// anim_end_loop_count(object): one loop of animation 6 done; after the last
// one, animation 7 and removal at its end.
TALVEX_ROUTINE(anim_end_loop_count) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t left = sub32(load_s32(rdram, object + cycle_loop_count), 1);
    store_u32(rdram, object + cycle_loop_count, left);
    if (left > 0) {
        arm_anim_callback(rdram, ctx, object, address_of::anim_end_loop_count, callback_at_end);
        return;
    }
    set_animation(rdram, ctx, object, 7, 1);
    arm_anim_callback(rdram, ctx, object, address_of::object_remove_at_end, callback_at_end);
}

// anim_end_loop_start(object): starts the loops of animation 6.
TALVEX_ROUTINE(anim_end_loop_start) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, object, 6, 1);
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_loop_count, callback_at_end);
}

// behaviour_cycle_out(object, start): id 35; everything happens in the
// callbacks armed at the start.
TALVEX_ROUTINE(behaviour_cycle_out) {
    const std::uint32_t object = a0(ctx);
    if (a1(ctx) == 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_loop_start, callback_at_end);
    store_u32(rdram, object + cycle_loop_count, cycle_loops);
}

// object_event_nop(value): does nothing.
TALVEX_ROUTINE(object_event_nop) {
}
