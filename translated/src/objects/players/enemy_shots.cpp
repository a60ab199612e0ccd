// Debris bursts out of dying or destroyed objects, the class-5 behaviour of
// the enemy shots (fading, pulsing, homing and re-aiming shots) and the
// relay that fires homing trails.
#include "../behaviours/behaviour_steps.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;

constexpr std::uint32_t burst_pieces = 5;
constexpr std::int32_t homing_turn_time = 250;
// Compared with >=, so more than 250 clock units must pass between two trail effects.
constexpr std::uint32_t trail_effect_interval = 251;
constexpr std::uint32_t reaim_prey_index_limit = 4;
// The lifetime in this definition sets the number of re-aims for index 8 as well as 7.
constexpr std::uint32_t reaim_reference_shot = 7;

// The shot's definition speed, at half when the option word is 0.
std::int32_t enemy_shot_speed(std::uint8_t* rdram, std::uint32_t definition) {
    const std::int32_t v = load_s32(rdram, definition + definitions::record::speed);
    // The quotient drops the fraction, so a speed of 45 becomes 22. The option word is read at
    // each call, so a change reaches a flying shot at its next turn or re-aim.
    return load_s32(rdram, flow::difficulty_option_word) == 0 ? div_s32(mul32(v, 5), 10).quotient : v;
}

// Alternates between waiting and turning. While turn_left is 0 a request flag or a random period
// may start a turn aimed at the player; while it is not 0 each frame only continues that turn,
// without aiming again. The trail effect runs on its own timer in both states.
void enemy_shot_homing(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t x, std::uint32_t definition, bool first) {
    if (first) {
        if (behaviours::definition_index(rdram, x) == 6) {
            store_u32(rdram, x + object_record::draw_routine, address_of::draw_object_sprite);
        }
        // Backdating the timer by 0 to 249 makes the first trail effect due 2 to 251 units from
        // now, so shots created together do not emit in step.
        store_u32(rdram, x + shot_last_trail,
            behaviours::clock_now(rdram) - static_cast<std::uint32_t>(behaviours::random_below(rdram, ctx, 250)));
    }
    if (load_s32(rdram, x + object_record::turn_left) == 0) {
        // A period of 0 never starts a turn (and draws nothing).
        const bool requested = (load_u32(rdram, x + object_record::flags) & flag_turn_request) != 0;
        // A request short-circuits the test, so no random number is drawn for the period on that
        // frame.
        if (requested || behaviours::random_period_due(rdram, ctx, load_s16(rdram, definition + definitions::record::reaim_interval))) {
            call(rdram, ctx, object_turn_begin, x, homing_turn_time, static_cast<std::uint32_t>(enemy_shot_speed(rdram, definition)));
            // Without a current player object the shot keeps its heading.
            const std::uint32_t player = behaviours::current_player_object(rdram);
            if (player != 0) {
                const std::int32_t dy = sub32(load_s32(rdram, player + object_record::pos_y), load_s32(rdram, x + object_record::pos_y));
                const std::int32_t dx = sub32(load_s32(rdram, player + object_record::pos_x), load_s32(rdram, x + object_record::pos_x));
                store_u16(rdram, x + object_record::heading,
                    static_cast<std::int16_t>(call(rdram, ctx, by_address::fixed_atan2, dy, dx).v0_s32()));
            }
            // The first step runs in the frame that begins the turn, after the heading is stored,
            // and also when there is no player to aim at.
            call(rdram, ctx, object_turn_step, x, homing_turn_time);
        }
    } else {
        call(rdram, ctx, object_turn_step, x, homing_turn_time);
    }
    const std::uint32_t now = behaviours::clock_now(rdram);
    // The unsigned difference stays right when the clock wraps past zero.
    if (now - load_u32(rdram, x + shot_last_trail) >= trail_effect_interval) {
        store_u32(rdram, x + shot_last_trail, now);
        call(rdram, ctx, effect_spawn_oriented, x);
    }
}

void enemy_shot_reaim(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t x, std::uint32_t definition, std::uint32_t age, std::uint8_t index) {
    std::uint32_t target = behaviours::current_player_object(rdram);
    if (index == 8) {
        GuestStackFrame frame(rdram, ctx, 0, 1);
        // Index 8 prefers the nearest class_creature object with an index below 4 and animation 0,
        // and falls back to the player when there is none. The last 0 is a real animation value
        // here, not the 0xDEAD wildcard.
        const std::uint32_t prey =
            frame.call(object_find_nearest, behaviours::position_of(x), std::uint32_t {class_creature}, 0u, reaim_prey_index_limit, 0u)
                .v0_u32();
        if (prey != 0) {
            target = prey;
        }
    }
    // A divisor of 0 gives no re-aims after creation.
    const std::int32_t divisor = load_s32(rdram, shot_reaim_divisor_word);
    const std::int32_t reaims = divisor == 0
        ? 0
        : div_s32(load_s32(rdram, definitions::class45_record::at(reaim_reference_shot) + definitions::record::lifetime), divisor).quotient;
    // Counts the re-aims due by this age. With 3 re-aims and a lifetime of 6000, it reaches 1 at
    // age 2000, 2 at 4000 and 3 at 6000.
    const std::uint32_t m =
        div_u32(age * static_cast<std::uint32_t>(reaims), load_u32(rdram, definition + definitions::record::lifetime)).quotient;
    // Without a target the stored count stays behind, so the shot re-aims on the first frame that
    // has one.
    if (m <= load_u8(rdram, x + shot_reaims) || target == 0) {
        return;
    }
    // Storing m itself, not one more than before, means a long frame that passes two thresholds
    // gives a single re-aim.
    store_u8(rdram, x + shot_reaims, static_cast<std::uint8_t>(m));
    const std::int32_t dy = sub32(load_s32(rdram, target + object_record::pos_y), load_s32(rdram, x + object_record::pos_y));
    const std::int32_t dx = sub32(load_s32(rdram, target + object_record::pos_x), load_s32(rdram, x + object_record::pos_x));
    // Clearing the low eight bits leaves steps of 256, sixteen to a turn of 4096, and rounds down:
    // 511 becomes 256.
    const std::int32_t heading = call(rdram, ctx, by_address::fixed_atan2, dy, dx).v0_s32() & 0xFF00;
    behaviours::head_and_move(rdram, ctx, x, heading, enemy_shot_speed(rdram, definition));
}

} // namespace

// debris_burst(class-9 definition index, source, velocity address or 0):
// five pieces out of the source, each a little aged, with a small random
// drift and, given a velocity, a twentieth of it.
TALVEX_ROUTINE(debris_burst) {
    const std::uint32_t n = a0(ctx);
    const std::uint32_t s = a1(ctx);
    const std::uint32_t v = a2(ctx);
    for (std::uint32_t round = 0; round < burst_pieces; ++round) {
        const std::uint32_t o =
            call(rdram, ctx, object_create, class_effect, definitions::class9_record::at(n), behaviours::position_of(s)).v0_u32();
        // A piece that could not be created is skipped; the remaining rounds still try.
        if (o == 0) {
            continue;
        }
        store_u32(rdram, o + object_record::draw_routine, address_of::draw_object_sprite);
        // Moving the stamp back by 0 to 999 gives each piece its own starting age. The random
        // draws follow a fixed order (age, angle, speed, x, y), and reordering them changes the
        // burst.
        store_u32(rdram, o + object_record::stamp,
            load_u32(rdram, o + object_record::stamp) - static_cast<std::uint32_t>(behaviours::random_below(rdram, ctx, 1000)));
        const std::int32_t heading = behaviours::random_angle(rdram, ctx);
        store_u16(rdram, o + object_record::heading, static_cast<std::int16_t>(heading));
        store_u32(rdram, o + object_record::speed, static_cast<std::uint32_t>(behaviours::random_below(rdram, ctx, 10) + 5));
        const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, heading).v0_s32();
        store_u32(rdram, o + object_record::vel_x,
            static_cast<std::uint32_t>(div_s32(add32(mul32(5, c), behaviours::random_below(rdram, ctx, 10)), 4096).quotient));
        const std::int32_t sn = call(rdram, ctx, by_address::fixed_sin, heading).v0_s32();
        store_u32(rdram, o + object_record::vel_y,
            static_cast<std::uint32_t>(div_s32(add32(mul32(5, sn), behaviours::random_below(rdram, ctx, 10)), 4096).quotient));
        behaviours::turn_instance(rdram, ctx, o, heading);
        if (v != 0) {
            // Added after the instance was turned, so the piece may drift in a direction other
            // than the one it faces. An inherited 100 adds 5.
            store_u32(rdram, o + object_record::vel_x,
                static_cast<std::uint32_t>(add32(load_s32(rdram, o + object_record::vel_x), div_s32(load_s32(rdram, v), 20).quotient)));
            store_u32(rdram, o + object_record::vel_y,
                static_cast<std::uint32_t>(add32(load_s32(rdram, o + object_record::vel_y), div_s32(load_s32(rdram, v + 4), 20).quotient)));
        }
    }
}

// class5_behaviour(object, first): removes the shot past its lifetime, then
// runs its index's step: 4 marks its last hundredth, 5 pulses, 6 and 10
// home in on the current player, 7 and 8 re-aim in sixteen directions a set
// number of times over their lifetime.
TALVEX_ROUTINE(class5_behaviour) {
    const std::uint32_t x = a0(ctx);
    const bool first = a1(ctx) != 0;
    const std::uint32_t definition = behaviours::definition_of(rdram, x);
    const std::uint32_t age = behaviours::time_since_stamp(rdram, x);
    const std::uint32_t lifetime = load_u32(rdram, definition + definitions::record::lifetime);
    // A shot whose age equals its lifetime still runs its step. Leaving here also keeps the re-aim
    // count from passing its planned total.
    if (age > lifetime) {
        store_u8(rdram, x + object_record::remove, remove_now);
        return;
    }
    const std::uint8_t index = behaviours::definition_index(rdram, x);
    switch (index) {
    case 4:
        behaviours::turn_instance(rdram, ctx, x, 2048);
        // For a lifetime of 500 the threshold is 495, so the word is 1 at ages 496 to 500 and 0
        // before.
        store_u32(rdram, x + object_record::private_4c, age > div_u32(lifetime * 99u, 100).quotient ? 1u : 0u);
        break;
    case 5:
        if (first) {
            store_u32(rdram, x + object_record::draw_routine, address_of::draw_object_sprite);
        } else {
            // A triangle wave with a period of 256: ages 1 to 127 fall from 254 to 2, then 128 to
            // 255 rise from 0 to 254.
            store_u32(rdram, x + object_record::private_4c, (age & 0x80) != 0 ? (2 * age) & 0xFE : (0u - 2 * age) & 0xFF);
        }
        break;
    case 6:
    case 10:
        enemy_shot_homing(rdram, ctx, x, definition, first);
        break;
    case 7:
    case 8:
        enemy_shot_reaim(rdram, ctx, x, definition, age, index);
        break;
    case 9:
        if (first) {
            store_u32(rdram, x + object_record::draw_routine, address_of::draw_object_sprite);
        }
        break;
    default:
        break;
    }
}

// homing_trail_fire(source, heading offset): a homing trail, the new trail
// or 0.
TALVEX_ROUTINE(homing_trail_fire) {
    // No arguments are given, so the caller's registers reach homing_trail_create as they are and
    // its result is left as this routine's own. Anything added before the call must preserve them.
    call(rdram, ctx, homing_trail_create);
}
