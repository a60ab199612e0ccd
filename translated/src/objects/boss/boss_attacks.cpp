// The boss's fire patterns and shots, the charge effect, the explosion
// chains of stage ends and death, the timed spawns, and the fight's frame
// step that feeds the fire timers and ends the fight.
#include "boss_steps.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::boss_steps;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;
namespace attack_record = korvalis::game::flow::game_record;

constexpr std::int32_t fire_sound = 13;
constexpr std::int32_t boss_stream_length = 30;
constexpr std::int32_t ring_volleys_after_first = 3;
constexpr std::uint32_t ring_shots = 10;
constexpr std::uint32_t fan_indexes[] = {2, 5, 8, 11};
constexpr std::uint32_t stream_spread_index = 5;
constexpr std::uint32_t stream_interval = 101;
constexpr std::uint32_t volley_interval = 701;
constexpr std::uint32_t idle_effect_interval = 101;
constexpr std::uint32_t timed_spawn_interval = 1001;
constexpr std::uint32_t hit_flash_time = 500;
constexpr std::int32_t hit_flash_start = 200;
constexpr std::int32_t shot_height = -1000;
constexpr std::int32_t shot_scale_factor = 8192;
constexpr std::int32_t thrown_scale_factor = 20280;
constexpr std::int32_t boss_thrown_speed = 50;
constexpr std::int32_t fan_wave_index = 170;
constexpr std::int32_t dark_wave_number = 200;
constexpr std::uint32_t boss_charge_animation = 5;
constexpr std::int32_t boss_charge_stage = 2;

void boss_fire_ring(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o) {
    for (std::uint32_t i = 0; i < ring_shots; ++i) {
        call(rdram, ctx, boss_shot_create, o, i, boss_ring_shot);
    }
}

// A 12-byte position vector on the guest stack.
void put_position(std::uint8_t* rdram, std::uint32_t at, std::int32_t x, std::int32_t y) {
    store_u32(rdram, at + 0, static_cast<std::uint32_t>(x));
    store_u32(rdram, at + 4, static_cast<std::uint32_t>(y));
    store_u32(rdram, at + 8, 0);
}

// Velocity along the heading with the products shifted, as the thrown
// objects take it.
void thrown_velocity(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o, std::int32_t heading) {
    store_u32(rdram, o + object_record::vel_x,
        static_cast<std::uint32_t>(sra32(mul32(boss_thrown_speed, call(rdram, ctx, by_address::fixed_cos, heading).v0_s32()), 12)));
    store_u32(rdram, o + object_record::vel_y,
        static_cast<std::uint32_t>(sra32(mul32(boss_thrown_speed, call(rdram, ctx, by_address::fixed_sin, heading).v0_s32()), 12)));
}

std::uint32_t abs32(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

} // namespace

// boss_fire_callback(boss): the next fire pattern by the fire counter: a
// stream, a ring (one volley now, three later) or, from wave index 170
// outside stage 4, a fan.
TALVEX_ROUTINE(boss_fire_callback) {
    const std::uint32_t o = a0(ctx);
    const bool with_fan = load_s32(rdram, attack_record::field(attack_record::wave_index)) >= fan_wave_index && boss_stage(rdram) != 4;
    const std::int32_t patterns = with_fan ? 3 : 2;
    const std::int32_t n = load_s32(rdram, boss_fire_counter);
    store_u32(rdram, boss_fire_counter, static_cast<std::uint32_t>(add32(n, 1)));
    {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, by_address::play_sfx, fire_sound, 0u, 1u, 0u);
    }
    const std::uint32_t now = behaviours::clock_now(rdram);
    switch (div_s32(n, patterns).remainder) {
    case 0:
        store_u32(rdram, boss_stream_left, boss_stream_length);
        store_u32(rdram, boss_last_stream_time, now);
        break;
    case 1:
        store_u32(rdram, boss_volleys_left, ring_volleys_after_first);
        store_u32(rdram, boss_last_volley_time, now);
        boss_fire_ring(rdram, ctx, o);
        break;
    case 2:
        for (const std::uint32_t i : fan_indexes) {
            call(rdram, ctx, boss_shot_create, o, i, boss_fan_shot);
        }
        break;
    default:
        break;
    }
    behaviours::arm_anim_callback(rdram, ctx, o, address_of::boss_choose_action, callback_at_end);
}

// boss_effect_callback(boss): the charge's effect, then the next decision.
TALVEX_ROUTINE(boss_effect_callback) {
    const std::uint32_t o = a0(ctx);
    call(rdram, ctx, by_address::effect_spawn, o, 0u);
    behaviours::arm_anim_callback(rdram, ctx, o, address_of::boss_choose_action, callback_at_end);
}

// boss_shot_create(source, spread index, shot type): a class-5 shot of the
// type, along the source's heading (type 9) or aimed at the current player
// with a random spread, faster the farther he is; 0 when the pool is full.
// Without a current player object an aimed shot takes the source's heading
// and the nearest distance.
TALVEX_ROUTINE(boss_shot_create) {
    const std::uint32_t s = a0(ctx);
    const std::int32_t i = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t type = a2(ctx);
    const std::uint32_t definition = definitions::class45_record::at(type);
    const std::uint32_t shot = call(rdram, ctx, object_create, class_enemy_shot, definition, behaviours::position_of(s)).v0_u32();
    if (shot == 0) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, shot + object_record::pos_z, static_cast<std::uint32_t>(shot_height));
    if (type == boss_ring_shot) {
        store_u32(rdram, shot + object_record::draw_routine, call(rdram, ctx, by_address::render_type_draw_routine, 4u).v0_u32());
    } else if (type == boss_stream_shot) {
        store_u32(rdram, shot + object_record::draw_routine, address_of::draw_object_sprite);
    } else {
        scale_by(rdram, ctx, shot, shot_scale_factor);
        call(rdram, ctx, object_hook_nop, shot);
    }
    const std::int32_t definition_speed = load_s32(rdram, definition + definitions::record::speed);
    std::int32_t heading = 0;
    std::int32_t speed = 0;
    if (type == boss_stream_shot) {
        heading = behaviours::heading_of(rdram, s);
        speed = div_s32(definition_speed, 4).quotient;
    } else {
        const std::uint32_t player = behaviours::current_player_object(rdram);
        std::int32_t a = behaviours::heading_of(rdram, s);
        std::uint32_t spread = 0;
        if (player != 0) {
            const std::int32_t dx = sub32(load_s32(rdram, player + object_record::pos_x), load_s32(rdram, s + object_record::pos_x));
            const std::int32_t dy = sub32(load_s32(rdram, player + object_record::pos_y), load_s32(rdram, s + object_record::pos_y));
            a = call(rdram, ctx, by_address::fixed_atan2, dy, dx).v0_s32();
            spread = abs32(dx) + abs32(dy);
        }
        heading = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(add32(add32(add32(a, behaviours::random_below(rdram, ctx, 1024)), mul32(80, i)), -912)) & 0xFFFu);
        const std::int32_t steps = add32(div_s32(static_cast<std::int32_t>(spread), 3000).quotient, 1);
        speed = div_s32(mul32(div_s32(mul32(steps, definition_speed), 60).quotient, 7), 10).quotient;
    }
    store_u32(rdram, shot + object_record::speed, static_cast<std::uint32_t>(speed));
    behaviours::set_velocity_from_heading(rdram, ctx, shot, heading, speed);
    behaviours::turn_instance(rdram, ctx, shot, heading);
    store_u32(rdram, shot + object_record::parent, s);
    call(rdram, ctx, by_address::instance_stub_a, behaviours::instance_of(rdram, shot), 3u);
    ret_u32(ctx, shot);
}

// boss_explosion_spawn(chain count): two explosions near the boss (at the
// announced stage's angle, or anywhere within 5000 units for the death);
// the second carries the chain on. Returns the second, or 0. A call that
// makes no second explosion ends the chain (explosions left 0), so that a
// full pool cannot hold the fight open for ever.
TALVEX_ROUTINE(boss_explosion_spawn) {
    const std::int32_t k = static_cast<std::int32_t>(a0(ctx));
    store_u32(rdram, boss_explosions_left, static_cast<std::uint32_t>(k));
    const std::int32_t r1 = call(rdram, ctx, by_address::game_random).v0_s32();
    const std::uint32_t boss = load_u32(rdram, attack_record::field(attack_record::boss_object));
    const std::int32_t bx = load_s32(rdram, boss + object_record::pos_x);
    const std::int32_t by = load_s32(rdram, boss + object_record::pos_y);
    const std::int32_t announced = load_s32(rdram, boss_announced_stage);
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (announced == 0) {
        x = add32(bx, div_s32(sra32(r1, 3), 10000).remainder - 5000);
        const std::int32_t r2 = call(rdram, ctx, by_address::game_random).v0_s32();
        y = add32(by, div_s32(sra32(r2, 3), 10000).remainder - 5000);
    } else {
        const std::int32_t angle =
            add32(behaviours::heading_of(rdram, boss), load_s32(rdram, boss_explosion_angles + 4u * static_cast<std::uint32_t>(announced)));
        x = add32(add32(bx, ahead_x(rdram, ctx, angle)), div_s32(sra32(r1, 3), 1000).remainder - 500);
        const std::int32_t r2 = call(rdram, ctx, by_address::game_random).v0_s32();
        y = add32(add32(by, ahead_y(rdram, ctx, angle)), div_s32(sra32(r2, 3), 1000).remainder - 500);
    }
    GuestStackFrame frame(rdram, ctx, 12);
    put_position(rdram, frame.data(), x, y);
    const std::uint32_t definition = definitions::class9_record::at(boss_explosion_index);
    const std::uint32_t first = call(rdram, ctx, object_create, class_effect, definition, frame.data()).v0_u32();
    if (first != 0) {
        store_u32(rdram, first + object_record::private_54, 0);
        call(rdram, ctx, spawn_blast, first);
    }
    const std::uint32_t second = call(rdram, ctx, object_create, class_effect, definition, frame.data()).v0_u32();
    if (second == 0) {
        store_u32(rdram, boss_explosions_left, 0);
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, get_function(load_u32(rdram, definition + definitions::record::behaviour)), second, 1u);
    store_u32(rdram, second + object_record::pos_z, 0);
    store_u32(rdram, second + object_record::private_54, static_cast<std::uint32_t>(k));
    call(rdram, ctx, by_address::effect_spawn, second, 0u);
    call(rdram, ctx, by_address::effect_spawn, second, 0u);
    ret_u32(ctx, second);
}

// boss_timed_spawns_reset(): every timed spawn armed again.
TALVEX_ROUTINE(boss_timed_spawns_reset) {
    static_cast<void>(ctx);
    for (std::uint32_t n = 0; load_s32(rdram, boss_timed_spawn::at(n) + boss_timed_spawn::state) != boss_timed_spawn::state_end; ++n) {
        store_u32(rdram, boss_timed_spawn::at(n) + boss_timed_spawn::state, boss_timed_spawn::state_armed);
    }
    store_u32(rdram, boss_last_timed_spawn, behaviours::clock_now(rdram));
}

// boss_timed_spawns_step(boss): the hit flash, then every armed timed spawn
// whose stage or animation point has come throws its object (at most one
// every 1001 units) and inserts its enemy group. A record naming an enemy
// type outside the 36 types or a class-9 definition outside the pool stops
// the game naming it.
TALVEX_ROUTINE(boss_timed_spawns_step) {
    const std::uint32_t boss = a0(ctx);
    const std::uint32_t now = behaviours::clock_now(rdram);
    const std::uint32_t hit = load_u32(rdram, collisions::boss_last_hit_word);
    if (hit != 0 && now - hit < hit_flash_time) {
        const std::int32_t c = div_s32(mul32(static_cast<std::int32_t>(hit + hit_flash_time - now), hit_flash_start), 500).quotient;
        call(rdram, ctx, by_address::instance_set_flash_color, behaviours::instance_of(rdram, boss), c, c, 0u);
    }
    const std::int32_t stage = boss_stage(rdram);
    for (std::uint32_t n = 0; load_s32(rdram, boss_timed_spawn::at(n) + boss_timed_spawn::state) != boss_timed_spawn::state_end; ++n) {
        const std::uint32_t r = boss_timed_spawn::at(n);
        if (load_s32(rdram, r + boss_timed_spawn::state) != boss_timed_spawn::state_armed ||
            behaviours::clock_now(rdram) - load_u32(rdram, boss_last_timed_spawn) < timed_spawn_interval) {
            continue;
        }
        const std::int32_t when = load_s32(rdram, r + boss_timed_spawn::stage);
        const bool triggered = stage < when ||
            (stage == when && std::int32_t {behaviours::animation_of(rdram, boss)} == load_s32(rdram, r + boss_timed_spawn::animation) &&
                load_s32(rdram, boss + object_record::anim_phase) > mul32(load_s32(rdram, r + boss_timed_spawn::frame), 256));
        if (!triggered) {
            continue;
        }
        const std::int32_t index = load_s32(rdram, r + boss_timed_spawn::class9_index);
        const std::int32_t type = load_s32(rdram, r + boss_timed_spawn::class0_type);
        if ((index != -1 && (index < 0 || index >= static_cast<std::int32_t>(definitions::class9_record::count))) ||
            (type != -1 && (type < 0 || type >= static_cast<std::int32_t>(definitions::class0_record::count)))) {
            korvalis::files::stop_with_message(rdram, ctx,
                korvalis::files::message("boss_timed_spawns_step: timed spawn %u names class-9 definition %d and enemy type %d "
                                         "(outside 0..243 and 0..35)",
                    n, index, type));
        }
        if (index != -1) {
            const std::int32_t heading = behaviours::heading_of(rdram, boss);
            GuestStackFrame frame(rdram, ctx, 12);
            put_position(rdram, frame.data(), add32(load_s32(rdram, boss + object_record::pos_x), ahead_x(rdram, ctx, heading)),
                add32(load_s32(rdram, boss + object_record::pos_y), ahead_y(rdram, ctx, heading)));
            const std::uint32_t thrown = call(
                rdram, ctx, object_create, class_effect, definitions::class9_record::at(static_cast<std::uint32_t>(index)), frame.data())
                                             .v0_u32();
            if (thrown != 0) {
                store_u32(rdram, boss_last_timed_spawn, behaviours::clock_now(rdram));
                scale_by(rdram, ctx, thrown, thrown_scale_factor);
                call(rdram, ctx, by_address::instance_set_flash_color, behaviours::instance_of(rdram, thrown), 255u, 255u, 0u);
                store_u32(rdram, r + boss_timed_spawn::state, boss_timed_spawn::state_done);
                // Toward the current player; without one, along the boss.
                const std::uint32_t player = behaviours::current_player_object(rdram);
                const std::int32_t aim = player != 0 ? behaviours::aim_angle_at(rdram, ctx, boss, player) : heading;
                store_u16(rdram, thrown + object_record::heading, static_cast<std::int16_t>(aim));
                store_u32(rdram, thrown + object_record::speed, boss_thrown_speed);
                thrown_velocity(rdram, ctx, thrown, aim);
                behaviours::turn_instance(rdram, ctx, thrown, aim);
            }
        }
        if (type != -1) {
            GuestStackFrame frame(rdram, ctx, 0, 4);
            frame.call(wave_spawn_group, 1u, std::uint32_t {class_enemy}, static_cast<std::uint32_t>(type),
                std::uint32_t {waves::kind_timed}, 1u, load_u32(rdram, r + boss_timed_spawn::count), 0xFFFFFFFFu, 0xFFFFFFFFu);
        }
    }
}

// boss_frame_step(): the scene light, then, while the fight is on and its
// boss is present, the boss's radius, idle effects, timed spawns and fire
// timers; the boss's health goes into the current player's record, and the
// fight ends once the health is spent and the explosion chain is over.
TALVEX_ROUTINE(boss_frame_step) {
    {
        GuestStackFrame frame(rdram, ctx, 0);
        if (load_s32(rdram, waves::wave_record::field(waves::wave_record::wave_number)) == dark_wave_number) {
            call(rdram, ctx, by_address::light_set_color, 186u, 0u, 0u, 200u);
        } else {
            call(rdram, ctx, by_address::light_set_color, 186u, 250u, 235u, 35u);
        }
    }
    const std::uint32_t boss = load_u32(rdram, attack_record::field(attack_record::boss_object));
    if (boss_word(rdram, attack_record::boss_fight) == 0 || boss == 0 || load_u8(rdram, boss + object_record::remove) != 0) {
        return;
    }
    // The radius source: the word the game's initialisation copies from the
    // control settings.
    const std::int32_t source = load_s32(rdram, flow::control_settings_copy);
    const bool charging = behaviours::animation_of(rdram, boss) == boss_charge_animation && boss_stage(rdram) == boss_charge_stage;
    store_u16(rdram, behaviours::definition_of(rdram, boss) + object_definition::radius_source,
        static_cast<std::int16_t>(charging ? mul32(3, source) : source));
    const std::uint32_t now = behaviours::clock_now(rdram);
    if (boss_word(rdram, collisions::boss_invulnerable) == 0 && now - load_u32(rdram, boss_idle_effect_time) >= idle_effect_interval) {
        store_u32(rdram, boss_idle_effect_time, now);
        call(rdram, ctx, by_address::effect_spawn, boss, 0u);
    }
    call(rdram, ctx, boss_timed_spawns_step, boss);
    const std::uint32_t later = behaviours::clock_now(rdram);
    if (load_s32(rdram, boss_volleys_left) == 0) {
        if (load_s32(rdram, boss_stream_left) != 0 && later - load_u32(rdram, boss_last_stream_time) >= stream_interval) {
            store_u32(rdram, boss_last_stream_time, later);
            call(rdram, ctx, boss_shot_create, boss, stream_spread_index, boss_stream_shot);
            store_u32(rdram, boss_stream_left, static_cast<std::uint32_t>(sub32(load_s32(rdram, boss_stream_left), 1)));
        }
    } else if (later - load_u32(rdram, boss_last_volley_time) >= volley_interval) {
        store_u32(rdram, boss_last_volley_time, later);
        boss_fire_ring(rdram, ctx, boss);
        store_u32(rdram, boss_volleys_left, static_cast<std::uint32_t>(sub32(load_s32(rdram, boss_volleys_left), 1)));
    }
    const std::int16_t health = load_s16(rdram, boss + object_record::health);
    store_u32(rdram, current_player_record(rdram) + players::player_record::boss_health, static_cast<std::uint32_t>(std::int32_t {health}));
    if (health <= 0 && load_s32(rdram, boss_explosions_left) <= 0) {
        set_boss_word(rdram, attack_record::boss_fight, 0);
    }
}
