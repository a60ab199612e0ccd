// Contacts without a player object: enemies shoving each other, enemies
// against the arena's props (repelled, boxed in, wrecking or wrecked),
// enemies seizing the wandering tokens, props and creatures against enemy
// shots, and the boss as an obstacle that never moves.
#include "collision_steps.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::collisions;
namespace by_address = korvalis::by_address;
namespace objects_core = korvalis::objects_core;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::uint32_t flag_enemy_turn = 0x2;
constexpr std::uint32_t shot_spent = 0x20;
constexpr std::uint32_t seizing_animation = 3;
constexpr std::uint32_t seized_animation = 1;
constexpr std::uint32_t token_split_animation = 3;
constexpr std::uint32_t first_chaser = 4;
constexpr std::uint32_t swallow_stun = 500;
constexpr std::int32_t swallow_arc = 1000;
constexpr std::int32_t tongue_arc = 500;
constexpr std::int32_t chain_arc = 600;
constexpr std::int32_t render_kind_tongue = 108;
constexpr std::int32_t render_kind_chain = 109;
constexpr std::int32_t render_kind_beam = 110;
constexpr std::int32_t repel_strength = 1000;
constexpr std::int32_t boss_obstacle_share = 100;
constexpr std::uint32_t wrecking_prop = 11;
constexpr std::uint32_t sturdy_prop = 12;

std::int32_t enemy_height(std::uint8_t* rdram, std::uint32_t object) {
    return load_s32(rdram, object + object_record::pos_z);
}
std::int32_t push_share_of(std::uint8_t* rdram, std::uint32_t enemy) {
    return load_s16(rdram, definition_of(rdram, enemy) + definitions::record::spawn_count);
}
bool prop_falling(std::uint8_t* rdram, std::uint32_t prop) {
    return animation_of(rdram, prop) == animation_out_of_play;
}
// Knocks the prop out unless a contact earlier in the pass did (it is falling).
void knock_out_once(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t prop, std::uint32_t hitter) {
    if (!prop_falling(rdram, prop)) {
        call(rdram, ctx, arena_prop_knock_out, prop, hitter);
    }
}

// Gives the seized token the resource of its animation record n; a
// definition without that record leaves the instance's resource as it is.
void show_seized_as(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t token, std::uint32_t n) {
    const std::uint32_t record = load_u32(rdram, definition_of(rdram, token) + object_definition::animations + 4 * n);
    if (record == 0) {
        return;
    }
    call(rdram, ctx, by_address::instance_set_resource, instance_of(rdram, token), load_s16(rdram, record + animation_record::resource));
}
void link_to_captor(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t token, std::uint32_t captor, std::int32_t kind) {
    call(rdram, ctx, by_address::instance_set_render_kind, instance_of(rdram, token), kind);
    call(rdram, ctx, by_address::instance_set_link, instance_of(rdram, token), instance_of(rdram, captor));
}

// A type-5 enemy swallows the token and stands stunned while it holds it.
void swallow_token(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t token) {
    store_u16(rdram, token + object_record::heading, static_cast<std::uint16_t>(heading_of(rdram, enemy) & 0xFFF));
    store_u32(rdram, token + object_record::stamp, clock_now(rdram));
    set_animation(rdram, ctx, token, seized_animation, 1);
    arm_anim_callback(rdram, ctx, token, address_of::anim_end_hold, callback_at_end);
    take_position_of(rdram, token, enemy);
    show_at_position(rdram, ctx, token);
    stop_object(rdram, ctx, token);
    set_animation(rdram, ctx, enemy, seizing_animation, 1);
    stop_object(rdram, ctx, enemy);
    arm_anim_callback(rdram, ctx, enemy, address_of::anim_end_stun_resume, callback_at_end);
    store_u32(rdram, enemy + object_record::private_4c, swallow_stun);
    start_effect_at(rdram, ctx, collisions::swallow_effect_index, position_of(enemy));
}

void tongue_seize(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t token) {
    set_animation(rdram, ctx, enemy, seizing_animation, 1);
    arm_anim_callback(rdram, ctx, enemy, address_of::anim_end_resume_walk, callback_at_end);
    store_u16(rdram, enemy + object_record::heading, static_cast<std::uint16_t>(bearing_to(rdram, ctx, enemy, token)));
    stop_object(rdram, ctx, token);
    set_animation(rdram, ctx, token, seized_animation, 1);
    show_seized_as(rdram, ctx, token, 1);
    link_to_captor(rdram, ctx, token, enemy, render_kind_tongue);
    stop_object(rdram, ctx, enemy);
}

void beam_seize(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t token) {
    store_u16(rdram, enemy + object_record::heading, static_cast<std::uint16_t>(bearing_to(rdram, ctx, enemy, token)));
    stop_object(rdram, ctx, token);
    set_animation(rdram, ctx, token, seized_animation, 1);
    show_seized_as(rdram, ctx, token, 0);
    call(rdram, ctx, by_address::instance_set_frame, instance_of(rdram, token), 1);
    call(rdram, ctx, by_address::debris_burst, collisions::sinking_debris_index, token, 0);
    set_animation(rdram, ctx, enemy, seizing_animation, 1);
    stop_object(rdram, ctx, enemy);
    call(rdram, ctx, by_address::instance_set_frame, instance_of(rdram, enemy), 1);
    arm_anim_callback(rdram, ctx, enemy, address_of::anim_end_resume_walk, callback_at_end);
    link_to_captor(rdram, ctx, token, enemy, render_kind_beam);
}

// The chain: the enemy turns to the token but walks on without turning its
// instance.
void chain_seize(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t token) {
    store_u16(rdram, enemy + object_record::heading, static_cast<std::uint16_t>(bearing_to(rdram, ctx, enemy, token)));
    stop_object(rdram, ctx, token);
    set_animation(rdram, ctx, token, seized_animation, 1);
    show_seized_as(rdram, ctx, token, 0);
    link_to_captor(rdram, ctx, token, enemy, render_kind_chain);
    call(rdram, ctx, by_address::instance_set_frame, instance_of(rdram, token), 1);
}

// The token stops and splits at the end of its split animation.
void start_token_split(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t token) {
    arm_anim_callback(rdram, ctx, token, address_of::anim_end_segmented_split, callback_at_end);
    set_animation(rdram, ctx, token, token_split_animation, 1);
    store_u32(rdram, token + object_record::vel_x, 0);
    store_u32(rdram, token + object_record::vel_y, 0);
}

void split_seize(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t token) {
    start_token_split(rdram, ctx, token);
    take_position_of(rdram, token, enemy);
    store_u32(rdram, enemy + object_record::stamp, clock_now(rdram));
    set_animation(rdram, ctx, enemy, seizing_animation, 1);
    store_u32(rdram, enemy + object_record::vel_x, 0);
    store_u32(rdram, enemy + object_record::vel_y, 0);
}

// A post or barrier repels an enemy on its positive side on each axis, the
// harder the nearer (the divisions are unsigned, as the game makes them).
void repel_from_post(std::uint8_t* rdram, std::uint32_t enemy, std::uint32_t pe, std::uint32_t pa) {
    const std::uint32_t strength =
        static_cast<std::uint32_t>(mul32(static_cast<std::int32_t>(objects_core::frame_time(rdram)), repel_strength));
    for (std::uint32_t axis = 0; axis < 2; ++axis) {
        std::uint32_t d = load_u32(rdram, pe + 4 * axis) - load_u32(rdram, pa + 4 * axis);
        if (d == 0) {
            d = 1;
        }
        const std::uint32_t field = enemy + object_record::pos_x + 4 * axis;
        store_u32(rdram, field, load_u32(rdram, field) + strength / d);
    }
}

void enemy_against_prop(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t prop) {
    const std::uint32_t e = type_of(rdram, enemy);
    if (e > 35 || type_in(e, 21, 24) || type_in(e, 31, 35)) {
        call(rdram, ctx, object_push_out_of_square, enemy, prop);
    } else if (e == 0 || type_in(e, 2, 4)) {
        // An enemy destroyed earlier in the pass is not destroyed again.
        if (animation_of(rdram, enemy) != animation_out_of_play) {
            call(rdram, ctx, enemy_destroy, enemy, 0);
        }
        if (type_of(rdram, prop) != sturdy_prop) {
            knock_out_once(rdram, ctx, prop, enemy);
        }
    } else if (type_in(e, 5, 8) || type_in(e, 25, 28)) {
        knock_out_once(rdram, ctx, prop, enemy);
    }
}

} // namespace

// collide_class0_class0(enemy, enemy, contact points): enemies shove each
// other by their definitions' push shares, outside rounds, at about the same
// height, and not when both are exempt from the walls.
TALVEX_ROUTINE(collide_class0_class0) {
    std::uint32_t a = a0(ctx);
    std::uint32_t b = a1(ctx);
    std::uint32_t pa = a2(ctx);
    std::uint32_t pb = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 0, 2);
    ret_u32(ctx, 0);
    if (round_running(rdram)) {
        return;
    }
    if (type_in(type_of(rdram, a), 17, 20) || type_in(type_of(rdram, b), 17, 20)) {
        return;
    }
    if (type_of(rdram, b) < type_of(rdram, a)) {
        std::swap(a, b);
        std::swap(pa, pb);
    }
    for (const std::uint32_t o : {a, b}) {
        if (type_of(rdram, o) == 5 && animation_of(rdram, o) != seizing_animation) {
            set_flag(rdram, o, flag_enemy_turn);
        }
    }
    const std::int32_t dz = sub32(enemy_height(rdram, a), enemy_height(rdram, b));
    const bool one_bounded =
        load_u32(rdram, a + object_record::bounds_exempt) == 0 || load_u32(rdram, b + object_record::bounds_exempt) == 0;
    if (within_half_height_threshold(rdram, dz) && one_bounded) {
        frame.call(objects_push_apart, a, b, push_share_of(rdram, a), push_share_of(rdram, b), pa, pb);
    }
    ret_u32(ctx, 0);
}

// collide_class0_class1(enemy, arena prop, contact points): only an enemy in
// the prop's lane is affected.
TALVEX_ROUTINE(collide_class0_class1) {
    const std::uint32_t enemy = a0(ctx);
    const std::uint32_t prop = a1(ctx);
    const std::uint32_t pe = a2(ctx);
    const std::uint32_t pa = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    ret_u32(ctx, 0);
    if (call(rdram, ctx, object_in_lane, prop, enemy).v0_u32() == 0) {
        return;
    }
    const std::uint32_t e = type_of(rdram, enemy);
    if (e == 1) {
        return;
    }
    if (e == 27) {
        call(rdram, ctx, object_push_out_of_square, enemy, prop);
        return;
    }
    switch (type_of(rdram, prop)) {
    case 8:
    case 9:
        call(rdram, ctx, object_push_out_of_square, enemy, prop);
        set_flag(rdram, enemy, flag_enemy_turn);
        break;
    case 10:
    case 13:
        repel_from_post(rdram, enemy, pe, pa);
        break;
    default:
        enemy_against_prop(rdram, ctx, enemy, prop);
        break;
    }
    ret_u32(ctx, 0);
}

// collide_class0_class3(enemy, creature, contact points): only a free token
// (types 0-3, animation 0) can be seized, each seizing type in its own way.
TALVEX_ROUTINE(collide_class0_class3) {
    const std::uint32_t enemy = a0(ctx);
    const std::uint32_t token = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    ret_u32(ctx, 0);
    if (type_of(rdram, token) >= first_chaser || animation_of(rdram, token) != 0) {
        return;
    }
    const std::uint32_t e = type_of(rdram, enemy);
    const bool seizing = animation_of(rdram, enemy) == seizing_animation;
    switch (e) {
    case 5:
        if (!seizing && off_axis(rdram, ctx, enemy, token) > swallow_arc) {
            swallow_token(rdram, ctx, enemy, token);
        }
        break;
    case 6:
        if (!seizing && off_axis(rdram, ctx, enemy, token) > tongue_arc) {
            tongue_seize(rdram, ctx, enemy, token);
        }
        break;
    case 7:
        beam_seize(rdram, ctx, enemy, token);
        break;
    case 8:
        if (off_axis(rdram, ctx, enemy, token) > chain_arc) {
            chain_seize(rdram, ctx, enemy, token);
        }
        break;
    case 25:
    case 26:
    case 27:
    case 28:
        if (!seizing) {
            split_seize(rdram, ctx, enemy, token);
        }
        break;
    default:
        break;
    }
    ret_u32(ctx, 0);
}

// collide_class0_class5: enemies and enemy shots pass through each other.
TALVEX_ROUTINE(collide_class0_class5) {
    (void)rdram;
    ret_u32(ctx, 0);
}

// collide_class0_class8(enemy, boss, contact points): the enemy takes the
// whole push; the boss never moves.
TALVEX_ROUTINE(collide_class0_class8) {
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(objects_push_apart, a0(ctx), a1(ctx), boss_obstacle_share, 0, a2(ctx), a3(ctx));
    ret_u32(ctx, 0);
}

// collide_class1_class3(arena prop, creature, contact points): a type-11
// prop and the creature destroy each other; any other prop pushes the
// creature off and makes it turn.
TALVEX_ROUTINE(collide_class1_class3) {
    const std::uint32_t prop = a0(ctx);
    const std::uint32_t creature = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0, 2);
    if (type_of(rdram, prop) == wrecking_prop) {
        if (!prop_falling(rdram, prop)) {
            call(rdram, ctx, segmented_object_die, creature);
            call(rdram, ctx, arena_prop_knock_out, prop, creature);
        }
    } else {
        frame.call(objects_push_apart, prop, creature, 0, 1, a2(ctx), a3(ctx));
        set_flag(rdram, creature, flag_enemy_turn);
    }
    ret_u32(ctx, 0);
}

// collide_class1_class5(arena prop, enemy shot): shot types 7 and 8 wreck
// every prop but type 11 and are spent; other shots pass. A prop knocked
// out earlier in the pass lets the shot pass.
TALVEX_ROUTINE(collide_class1_class5) {
    const std::uint32_t prop = a0(ctx);
    const std::uint32_t shot = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t t = type_of(rdram, shot);
    if ((t == 7 || t == 8) && type_of(rdram, prop) != wrecking_prop && !prop_falling(rdram, prop)) {
        call(rdram, ctx, arena_prop_knock_out, prop, shot);
        ret_u32(ctx, shot_spent);
        return;
    }
    ret_u32(ctx, 0);
}

// collide_class3_class5(creature, enemy shot): a type-8 shot splits a token.
TALVEX_ROUTINE(collide_class3_class5) {
    const std::uint32_t creature = a0(ctx);
    const std::uint32_t shot = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (type_of(rdram, shot) == 8 && type_of(rdram, creature) < first_chaser) {
        start_token_split(rdram, ctx, creature);
    }
    ret_u32(ctx, 0);
}
