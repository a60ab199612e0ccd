// A player shot against an enemy, an arena prop, a class-3 creature, an
// enemy shot and the boss: whether it wounds, is deflected or passes, the
// exchange of health, the points paid to the shot's player and the effects
// that mark the hit. The shot's player record is its parent word.
#include "collision_steps.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::collisions;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

namespace record = definitions::record;

constexpr std::uint32_t flag_armour_pause = 0x10;
constexpr std::uint32_t flag_deflected = flag_no_wall_effect;
constexpr std::uint32_t remove_first = 0x02;
constexpr std::uint32_t remove_second = 0x20;
constexpr std::int16_t armour_health = 3072;
constexpr std::int32_t armour_bonus_points = 1000;
constexpr std::int32_t boss_hit_points = 100;
constexpr std::int32_t bonus_popup_divisor = 5;
constexpr std::int32_t knock_back_divisor = 30;
constexpr std::uint32_t stagger_animation = 8;
constexpr std::uint32_t hover_shield_animation = 8;
constexpr std::uint32_t cycle_out_open_animation = 6;
constexpr std::uint32_t bounce_animation = 3;
constexpr std::int32_t shield_cue = 62;
constexpr std::int32_t deflector_cue = 84;
constexpr std::int32_t burst_cue = 15;
constexpr std::int32_t boss_flash = 150;


std::uint32_t shooter(std::uint8_t* rdram, std::uint32_t shot) {
    return load_u32(rdram, shot + object_record::parent);
}
std::int32_t definition_s32(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field) {
    return load_s32(rdram, definition_of(rdram, object) + field);
}
std::int32_t points_of(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, definition_of(rdram, object) + object_definition::score);
}
void score(std::uint8_t* rdram, cpu_context* ctx, std::int32_t points, std::uint32_t player) {
    call(rdram, ctx, add_score, points, player);
}
void spark(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t index, std::uint32_t position) {
    call(rdram, ctx, effect_spawn_at_point, index, position);
}
bool anim_phase_within(std::uint8_t* rdram, std::uint32_t object, std::int32_t low, std::int32_t high) {
    const std::int32_t phase = load_s32(rdram, object + object_record::anim_phase);
    return phase >= low && phase <= high;
}

// The bonus of an armoured enemy worn out while the token bonus runs: paid
// while the counter stays above 0 after its decrement, with a popup at m.
void armour_bonus(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t player, std::uint32_t m) {
    if (load_s32(rdram, game_record_field(collisions::token_bonus)) == 0) {
        return;
    }
    const std::uint32_t counter = game_record_field(collisions::armour_bonuses_left);
    const std::int32_t left = sub32(load_s32(rdram, counter), 1);
    store_u32(rdram, counter, left);
    if (left <= 0) {
        return;
    }
    score(rdram, ctx, armour_bonus_points, player);
    const std::uint32_t popup = start_effect_at(rdram, ctx, collisions::bonus_popup_index, m);
    if (popup != 0) {
        hold_back_popup(rdram, popup, bonus_popup_divisor);
    }
}

// The common spark of a hit, at the middle of the two contact points (kept
// in the routine's three-word buffer `m`).
void spark_at_midpoint(std::uint8_t* rdram, std::uint32_t m, cpu_context* ctx, std::uint32_t first, std::uint32_t second) {
    contact_midpoint(rdram, m, first, second);
    spark(rdram, ctx, collisions::hit_spark_index, m);
}
// Against props and creatures a shot goes only when its health is exactly
// 0: one that ends below 0 flies on.
bool shot_spent_exactly(std::uint8_t* rdram, std::uint32_t shot) {
    return health_of(rdram, shot) == 0;
}

// An armoured enemy (types 5-8) turns the shot back: it cannot be worn down,
// takes a thirtieth of the shot's velocity and pauses; the shot flies back
// at half speed with little life left, marked as deflected.
std::uint32_t deflect(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t shot, std::uint32_t m) {
    std::uint32_t result = 0;
    const std::uint32_t player = shooter(rdram, shot);
    flash_enemy(rdram, ctx, enemy);
    call(rdram, ctx, strength_exchange, enemy, shot);
    if (health_of(rdram, enemy) <= 0) {
        store_u16(rdram, enemy + object_record::health, static_cast<std::uint16_t>(armour_health));
        armour_bonus(rdram, ctx, player, m);
    }
    if (type_of(rdram, shot) == 3) {
        call(rdram, ctx, by_address::effect_spawn, shot, 0);
        result = remove_second;
    }
    spark(rdram, ctx, collisions::deflection_spark_index, m);
    if (!round_running(rdram)) {
        score(rdram, ctx, points_of(rdram, enemy), player);
    }
    const std::int32_t shot_vx = load_s32(rdram, shot + object_record::vel_x);
    const std::int32_t shot_vy = load_s32(rdram, shot + object_record::vel_y);
    if (animation_of(rdram, enemy) != bounce_animation) {
        store_u32(rdram, enemy + object_record::private_54, shot_vx);
        store_u32(rdram, enemy + object_record::private_54 + 4, shot_vy);
        store_u32(rdram, enemy + object_record::vel_x, add32(load_s32(rdram, enemy + object_record::vel_x), div_s32(shot_vx, knock_back_divisor).quotient));
        store_u32(rdram, enemy + object_record::vel_y, add32(load_s32(rdram, enemy + object_record::vel_y), div_s32(shot_vy, knock_back_divisor).quotient));
    }
    store_u32(rdram, shot + object_record::vel_x, div_s32(shot_vx, 2).quotient);
    store_u32(rdram, shot + object_record::vel_y, div_s32(shot_vy, 2).quotient);
    set_flag(rdram, enemy, flag_armour_pause);
    store_u32(rdram, enemy + object_record::stamp, game_clock(rdram));
    const std::int32_t shot_heading = heading_of(rdram, shot);
    const std::int32_t mean = add32(shot_heading, div_s32(sub32(heading_of(rdram, enemy), shot_heading), 2).quotient);
    const std::int32_t heading = static_cast<std::int32_t>(static_cast<std::uint32_t>(add32(mean, 2048)) & 0xFFFu);
    store_u16(rdram, shot + object_record::heading, static_cast<std::uint16_t>(heading));
    head_and_move(rdram, ctx, shot, heading, div_s32(definition_s32(rdram, shot, record::speed), 2).quotient);
    const std::int32_t life_used = sub32(definition_s32(rdram, shot, record::lifetime), load_s32(rdram, collisions::deflected_shot_life_word));
    store_u32(rdram, shot + object_record::stamp, sub32(game_clock(rdram), life_used));
    set_flag(rdram, shot, flag_deflected);
    return result;
}

// Whether a shot hits an enemy of this type now (the armoured types are
// handled before).
bool enemy_takes_shot(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t shot, std::uint32_t shot_spark) {
    const std::uint32_t type = type_of(rdram, enemy);
    const std::uint32_t shot_type = type_of(rdram, shot);
    switch (type) {
    case 1:
        return within_half_height_threshold(rdram, load_s32(rdram, enemy + object_record::pos_z)) || shot_type == 1 || shot_type == 2;
    case 11:
    case 12:
        return !anim_phase_within(rdram, enemy, 2048, 2560);
    case 15:
    case 16:
        return !anim_phase_within(rdram, enemy, 1280, 1792);
    case 17:
    case 18:
    case 19:
    case 20:
        if (animation_of(rdram, enemy) == hover_shield_animation) {
            play_cue(rdram, ctx, shield_cue);
            spark(rdram, ctx, collisions::hit_spark_index, shot_spark);
            return false;
        }
        return true;
    case 33:
    case 34:
        return type_in(shot_type, 1, 3);
    case 35:
        return animation_of(rdram, enemy) == cycle_out_open_animation;
    default:
        return true;
    }
}

void enemy_survives(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t m) {
    flash_enemy(rdram, ctx, enemy);
    spark(rdram, ctx, collisions::hit_spark_index, m);
    const std::uint32_t type = type_of(rdram, enemy);
    if (type == 2 || type_in(type, 26, 28)) {
        set_animation(rdram, ctx, enemy, stagger_animation, 1);
        stop_object(rdram, ctx, enemy);
        arm_anim_callback(rdram, ctx, enemy, address_of::anim_end_resume_walk_rescale, callback_at_end);
        return;
    }
    const std::int32_t frames = call(rdram, ctx, by_address::instance_frame_count, instance_of(rdram, enemy)).v0_s32();
    store_u32(rdram, enemy + object_record::anim_phase, mul32(div_s32(frames, 3).quotient, 512));
}

// A deflector prop sends the shot off in a random direction at 7/10 of its
// definition's speed, no longer marked as deflected.
void redirect_shot(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t shot) {
    if (!has_flag(rdram, shot, flag_deflected)) {
        play_cue(rdram, ctx, deflector_cue);
    }
    store_u32(rdram, shot + object_record::flags, load_u32(rdram, shot + object_record::flags) & ~flag_deflected);
    const std::int32_t heading = random_angle(rdram, ctx);
    store_u16(rdram, shot + object_record::heading, static_cast<std::uint16_t>(heading));
    const std::int32_t base = mul32(definition_s32(rdram, shot, record::speed), 7);
    store_u32(rdram, shot + object_record::speed, div_s32(base, 10).quotient);
    const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, heading).v0_s32();
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, heading).v0_s32();
    store_u32(rdram, shot + object_record::vel_x, div_s32(div_s32(mul32(base, c), 10).quotient, 4096).quotient);
    store_u32(rdram, shot + object_record::vel_y, div_s32(div_s32(mul32(base, s), 10).quotient, 4096).quotient);
    turn_instance(rdram, ctx, shot, heading);
}

} // namespace

// collide_class0_class4(enemy, shot, contact of the enemy, contact of the shot).
// An enemy another shot destroyed earlier in the same collision pass (health
// 0 or less; out of the collisions from the next frame on) lets the shot
// pass: it is neither paid for nor destroyed a second time.
TALVEX_ROUTINE(collide_class0_class4) {
    const std::uint32_t enemy = a0(ctx);
    const std::uint32_t shot = a1(ctx);
    const std::uint32_t pe = a2(ctx);
    const std::uint32_t ps = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    if (has_flag(rdram, shot, flag_deflected)) {
        ret_u32(ctx, remove_second);
        return;
    }
    if (health_of(rdram, enemy) <= 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t m = frame.data();
    contact_midpoint(rdram, m, pe, ps);
    const std::uint32_t type = type_of(rdram, enemy);
    if (type_in(type, 5, 8)) {
        ret_u32(ctx, deflect(rdram, ctx, enemy, shot, m));
        return;
    }
    if (!enemy_takes_shot(rdram, ctx, enemy, shot, ps)) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t player = shooter(rdram, shot);
    call(rdram, ctx, strength_exchange, enemy, shot);
    if (round_running(rdram)) {
        call(rdram, ctx, by_address::formation_leader_hit, enemy, player);
    }
    if (health_of(rdram, enemy) <= 0) {
        if (!round_running(rdram)) {
            score(rdram, ctx, points_of(rdram, enemy), player);
        }
        call(rdram, ctx, enemy_destroy, enemy, shot);
    } else {
        enemy_survives(rdram, ctx, enemy, m);
    }
    ret_u32(ctx, health_of(rdram, shot) <= 0 ? remove_second : 0);
}

// collide_class1_class4(prop, shot, contact of the prop, contact of the shot).
// A prop knocked out earlier in the same collision pass (by another shot or
// any other contact: it is falling, in the animation that takes it out of
// the collisions from the next frame on) takes no second exchange: it is
// neither paid for, nor knocked out again, nor taken off the tally twice.
TALVEX_ROUTINE(collide_class1_class4) {
    const std::uint32_t prop = a0(ctx);
    const std::uint32_t shot = a1(ctx);
    const std::uint32_t pa = a2(ctx);
    const std::uint32_t ps = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t type = type_of(rdram, prop);
    const std::uint32_t shot_type = type_of(rdram, shot);
    switch (type) {
    case 8:
    case 9:
    case 13:
        ret_u32(ctx, 0);
        return;
    case 11:
        if (shot_type != 1 && shot_type != 2) {
            ret_u32(ctx, 0);
            return;
        }
        break;
    case 12:
        redirect_shot(rdram, ctx, shot);
        ret_u32(ctx, 0);
        return;
    case 14:
    case 15:
        // A bumper knocked out earlier in the pass (falling, its removal
        // armed) lets the shot pass: bouncing would run the removal at once.
        if (animation_of(rdram, prop) == animation_out_of_play) {
            ret_u32(ctx, 0);
            return;
        }
        set_animation(rdram, ctx, prop, bounce_animation, 1);
        arm_anim_callback(rdram, ctx, prop, address_of::anim_end_start_anim0, callback_at_end);
        ret_u32(ctx, 0);
        return;
    default:
        if (has_flag(rdram, shot, flag_deflected)) {
            ret_u32(ctx, remove_second);
            return;
        }
        break;
    }
    if (animation_of(rdram, prop) == animation_out_of_play) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, strength_exchange, shot, prop);
    if (health_of(rdram, prop) <= 0) {
        if (round_running(rdram)) {
            score(rdram, ctx, points_of(rdram, prop), shooter(rdram, shot));
        }
        call(rdram, ctx, arena_prop_knock_out, prop, shot);
    } else {
        spark_at_midpoint(rdram, frame.data(), ctx, pa, ps);
    }
    ret_u32(ctx, shot_spent_exactly(rdram, shot) ? remove_second : 0);
}

// collide_class3_class4(creature, shot, contact of the creature, contact of the shot).
// A chaser that started dying earlier in the same collision pass (in the
// animation that takes it out of the collisions from the next frame on)
// lets the shot pass: dying again would run its armed removal at once and
// cut its dying animation short.
TALVEX_ROUTINE(collide_class3_class4) {
    const std::uint32_t creature = a0(ctx);
    const std::uint32_t shot = a1(ctx);
    const std::uint32_t pc = a2(ctx);
    const std::uint32_t ps = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    if (has_flag(rdram, shot, flag_deflected)) {
        ret_u32(ctx, remove_second);
        return;
    }
    if (type_of(rdram, creature) < 4 || animation_of(rdram, creature) == animation_out_of_play) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, strength_exchange, creature, shot);
    if (health_of(rdram, creature) <= 0) {
        call(rdram, ctx, segmented_object_die, creature);
    } else {
        spark_at_midpoint(rdram, frame.data(), ctx, pc, ps);
    }
    ret_u32(ctx, shot_spent_exactly(rdram, shot) ? remove_second : 0);
}

// collide_class4_class5(shot, enemy shot, contact of the shot, contact of the enemy shot).
TALVEX_ROUTINE(collide_class4_class5) {
    const std::uint32_t shot = a0(ctx);
    const std::uint32_t other = a1(ctx);
    const std::uint32_t ps = a2(ctx);
    const std::uint32_t pt = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    if (has_flag(rdram, shot, flag_deflected)) {
        ret_u32(ctx, remove_first);
        return;
    }
    call(rdram, ctx, strength_exchange, shot, other);
    const std::uint32_t m = frame.data();
    contact_midpoint(rdram, m, ps, pt);
    std::uint32_t result = 0;
    if (health_of(rdram, other) <= 0) {
        const std::uint32_t type = type_of(rdram, other);
        spark(rdram, ctx, (type == 7 || type == 8) ? collisions::shot_burst_index : collisions::hit_spark_index, m);
        if (type_in(type, 6, 8)) {
            play_cue(rdram, ctx, burst_cue);
        }
        result = remove_second;
    }
    if (health_of(rdram, shot) <= 0) {
        result |= remove_first;
    }
    ret_u32(ctx, result);
}

// collide_class4_class8(shot, boss, contact of the shot, contact of the boss):
// the shot always goes; a vulnerable boss pays 100 points and takes a fifth
// of the shot's strength.
TALVEX_ROUTINE(collide_class4_class8) {
    const std::uint32_t shot = a0(ctx);
    const std::uint32_t boss = a1(ctx);
    const std::uint32_t ps = a2(ctx);
    const std::uint32_t pb = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    if (has_flag(rdram, shot, flag_deflected)) {
        ret_u32(ctx, remove_first);
        return;
    }
    if (load_s32(rdram, game_record_field(collisions::boss_invulnerable)) == 0) {
        score(rdram, ctx, boss_hit_points, shooter(rdram, shot));
        store_u16(rdram, shot + object_record::health, static_cast<std::uint16_t>(div_s32(health_of(rdram, shot), 5).quotient));
        call(rdram, ctx, strength_exchange, boss, shot);
        call(rdram, ctx, effect_spawn_oriented, shot);
        call(rdram, ctx, by_address::instance_set_flash_color, instance_of(rdram, boss), boss_flash, boss_flash, 0);
        store_u32(rdram, collisions::boss_last_hit_word, game_clock(rdram));
    } else {
        spark_at_midpoint(rdram, frame.data(), ctx, ps, pb);
    }
    ret_u32(ctx, remove_first);
}
