// The end of a hit enemy or arena prop: the effects its type asks for, a
// dying animation out of collisions, and the removal armed for its end; the
// round's destroyed tally and the arena's prop tally.
#include "collision_steps.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::collisions;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::uint32_t highest_enemy_type = 35;
constexpr std::uint32_t dying_animation = animation_out_of_play;
constexpr std::int16_t vanish_frame = 1;
constexpr std::int32_t shake_amplitude = 10;
constexpr std::int32_t shake_axes_x_z = 5;
constexpr std::int32_t knock_out_effect = 3;
// Arena prop types that leave at once.
constexpr std::uint32_t first_vanishing_prop = 11;
constexpr std::uint32_t last_vanishing_prop = 12;

bool exploding_type(std::uint32_t type) {
    return type_in(type, 0, 3) || type_in(type, 13, 16) || type_in(type, 21, 24) || type_in(type, 30, 33) || type == 35;
}

void explode(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy) {
    call(rdram, ctx, by_address::effect_spawn, enemy, 0);
    call(rdram, ctx, spawn_blast, enemy);
}

void shake_and_scatter(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy) {
    call(rdram, ctx, by_address::camera_shake, shake_amplitude, shake_axes_x_z);
    call(rdram, ctx, by_address::debris_scatter, enemy);
}

// The effects of the type before the dying step.
void destruction_effects(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t killer, std::uint32_t type) {
    if (type == 4) {
        call(rdram, ctx, spawn_random, definitions::class1_record::at(collisions::enemy_leftover_prop_index), position_of(enemy));
        explode(rdram, ctx, enemy);
    } else if (exploding_type(type)) {
        explode(rdram, ctx, enemy);
    } else if (type_in(type, 9, 12)) {
        shake_and_scatter(rdram, ctx, enemy);
        call(rdram, ctx, by_address::effect_spawn, enemy, 0);
    } else if (type_in(type, 17, 20)) {
        shake_and_scatter(rdram, ctx, enemy);
        call(rdram, ctx, spawn_blast, enemy);
        arm_anim_callback(rdram, ctx, enemy, address_of::object_begin_vanish, vanish_frame);
    } else if (type_in(type, 25, 28)) {
        store_u32(rdram, enemy + object_record::flags, load_u32(rdram, enemy + object_record::flags) & ~flag_frame_callback_armed);
        const std::uint32_t velocity = killer != 0 ? killer + object_record::vel_x : 0;
        call(rdram, ctx, by_address::debris_burst, collisions::hopping_debris_index, enemy, velocity);
        call(rdram, ctx, effect_spawn_relay, enemy, 1);
    } else if (type == 29) {
        call(rdram, ctx, by_address::debris_scatter, enemy);
    } else if (type == 34) {
        call(rdram, ctx, by_address::effect_spawn, enemy, 0);
    }
}

} // namespace

// enemy_destroy(enemy, killer or 0): health 0, the round's tally, the type's
// effects, then the dying animation with removal at its end (type 5 keeps
// its animation; types 17-20 vanish from frame 1).
TALVEX_ROUTINE(enemy_destroy) {
    const std::uint32_t enemy = a0(ctx);
    const std::uint32_t killer = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    store_u16(rdram, enemy + object_record::health, 0);
    if (round_running(rdram)) {
        add_to_s16(rdram, collisions::round_destroyed_count(type_of(rdram, enemy)), 1);
    }
    const std::uint32_t type = type_of(rdram, enemy);
    if (type > highest_enemy_type) {
        call(rdram, ctx, by_address::fatal_report, collisions::enemy_type_message);
        return;
    }
    destruction_effects(rdram, ctx, enemy, killer, type);
    const std::uint32_t now_type = type_of(rdram, enemy);
    if (now_type == 5) {
        arm_anim_callback(rdram, ctx, enemy, address_of::object_remove_at_end, callback_at_end);
        return;
    }
    set_animation(rdram, ctx, enemy, dying_animation, 1);
    stop_object(rdram, ctx, enemy);
    store_u32(rdram, enemy + object_record::cruise_speed, static_cast<std::uint32_t>(-1));
    if (type_in(now_type, 17, 20)) {
        return;
    }
    arm_anim_callback(rdram, ctx, enemy, address_of::object_remove_at_end, callback_at_end);
}

// arena_prop_knock_out(prop, hitter): types 11 and 12 leave at once; the
// others fall over facing away from the hitter and leave at the end of it.
// The arena's tally of the type goes down either way.
TALVEX_ROUTINE(arena_prop_knock_out) {
    const std::uint32_t prop = a0(ctx);
    const std::uint32_t hitter = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::effect_spawn, prop, knock_out_effect);
    const std::uint32_t type = type_of(rdram, prop);
    if (type_in(type, first_vanishing_prop, last_vanishing_prop)) {
        store_u8(rdram, prop + object_record::remove, remove_now);
    } else {
        set_animation(rdram, ctx, prop, dying_animation, 1);
        store_u32(rdram, prop + object_record::speed, 0);
        const std::int32_t heading = static_cast<std::int32_t>(static_cast<std::uint32_t>(add32(heading_of(rdram, hitter), 2048)) & 0xFFFu);
        store_u16(rdram, prop + object_record::heading, static_cast<std::uint16_t>(heading));
        store_u32(rdram, prop + object_record::vel_x, 0);
        store_u32(rdram, prop + object_record::vel_y, 0);
        turn_instance(rdram, ctx, prop, heading);
        store_u32(rdram, prop + object_record::cruise_speed, static_cast<std::uint32_t>(-1));
        arm_anim_callback(rdram, ctx, prop, address_of::object_remove_at_end, callback_at_end);
    }
    add_to_s16(rdram, class1_live_count(type), -1);
}
