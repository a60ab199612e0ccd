// The nesting wanderers: class-0 families that wander on timed turns and
// stop from time to time to lay their companion type (type + 4). Ids 9-12
// pulse in size and turn by right angles (now and then freely); ids 17-20
// hover at height 3000, turn on the diagonals and lay only on quiet frames
// while the companions of types 21-24 stay below their limit.
//
// Zero divisors from data: a speed spread of 0 counts as 1, a turn period
// of 0 never fires the random turn.
#include "behaviour_steps.h"

#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

// Running angle of the size pulse, kept in the object itself so that each nester pulses on its own
// phase.
constexpr std::uint32_t nester_pulse_angle = object_record::private_54;
constexpr std::uint32_t nester_calm_index = 11; // pulses half as much
constexpr std::uint32_t nester_rest_time = 3000;
constexpr std::uint8_t nester_laying_animation = 5;
constexpr std::int16_t nester_lay_frame = 4;
constexpr std::int16_t hover_nester_lay_frame = 0;
constexpr std::int32_t hover_nester_height = 3000;
constexpr std::uint32_t hover_nester_first_companion = 21;
constexpr std::uint32_t hover_nester_companion_types = 4;

// base + 2 x (draw mod spread) - spread: a speed within base +- spread.
std::int32_t nester_turn_speed(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::uint32_t d = definition_of(rdram, object);
    // With base 100 and spread 20, remainders 0 to 19 give speeds 80 to 118 in steps of 2. A
    // spread of 0 becomes 1, whose remainder is 0, so the result is 99.
    std::int32_t spread = load_s16(rdram, d + object_definition::speed_spread);
    if (spread == 0) {
        spread = 1;
    }
    const std::int32_t r = random_draw(rdram, ctx);
    return sub32(add32(load_s32(rdram, d + object_definition::walk_speed), mul32(2, div_s32(r, spread).remainder)), spread);
}
// Reads the request flag without clearing it.
bool nester_turn_requested(std::uint8_t* rdram, std::uint32_t object) {
    return (load_u32(rdram, object + object_record::flags) & flag_turn_request) != 0;
}
std::int32_t nester_turn_period(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, definition_of(rdram, object) + object_definition::turn_period);
}
void nester_set_heading(std::uint8_t* rdram, std::uint32_t object, std::int32_t heading) {
    store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(heading));
}
// The rest of animation 4 ends after 3000 units.
void nester_rest(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    // Measured from the object's stamp; exactly 3000 units still rests.
    if (time_since_stamp(rdram, object) > nester_rest_time) {
        set_animation(rdram, ctx, object, 0, 1);
    }
}

} // namespace

// behaviour_nester(object, start): ids 9-12.
TALVEX_ROUTINE(behaviour_nester) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // The angle grows by 10 per unit of frame time, so the pulse keeps its pace when frames take
    // longer.
    const std::int32_t angle = add32(
        load_s32(rdram, object + nester_pulse_angle), mul32(10, static_cast<std::int32_t>(korvalis::objects_core::frame_time(rdram))));
    store_u32(rdram, object + nester_pulse_angle, angle);
    const std::int32_t sine = call(rdram, ctx, by_address::fixed_sin, angle).v0_s32();
    // The larger divisor gives the weaker pulse: a sine of 3000 adds 1000 to the neutral 4096 with
    // 3, but 500 with 6.
    const std::int32_t k = definition_index(rdram, object) == nester_calm_index ? 6 : 3;
    const std::int32_t pulse = mul32(add32(div_s32(sine, k).quotient, 4096), definition_scale(rdram, object));
    set_render_scale(rdram, ctx, object, static_cast<float>(pulse) / render_scale_unit);

    // Tested only after the pulse, so the size goes on changing while the nester rests or lays.
    const std::uint8_t animation = animation_of(rdram, object);
    if (animation == 1 || animation == nester_laying_animation) {
        return;
    }
    if (animation == 4) {
        nester_rest(rdram, ctx, object);
        return;
    }
    const std::int32_t turn_time = load_s32(rdram, nester_turn_time_word);
    // A turn under way is carried on first; no new one can begin, and no random draw is made,
    // until turn_left is 0.
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_velocity, object, turn_time);
    } else if (nester_turn_requested(rdram, object) || random_period_due(rdram, ctx, nester_turn_period(rdram, object))) {
        // The speed is drawn before the turn begins, and the heading is replaced before the first
        // velocity step.
        call(rdram, ctx, object_turn_begin, object, turn_time, nester_turn_speed(rdram, ctx, object));
        // One is added so that an odds word of 0 always turns freely; a word of 3 does so one time
        // in four.
        const std::int32_t m = random_below(rdram, ctx, add32(load_s32(rdram, nester_free_turn_odds_word), 1));
        const std::int32_t heading = random_angle(rdram, ctx);
        // Clearing the low ten bits rounds down to a multiple of 1024, a quarter of the 4096-unit
        // circle: 1500 becomes 1024.
        nester_set_heading(rdram, object, m == 0 ? heading : heading & ~0x3FF);
        call(rdram, ctx, object_turn_velocity, object, turn_time);
    }
    // Stands outside the turn branches, so laying can cut a turn short.
    if (time_since_stamp(rdram, object) > load_u32(rdram, nester_lay_delay_word)) {
        stop_in_place(rdram, ctx, object);
        set_animation(rdram, ctx, object, nester_laying_animation, 1);
        // Later calls return early in the laying animation, which leaves the laying to this
        // callback at frame 4.
        arm_anim_callback(rdram, ctx, object, address_of::anim_end_spawn_next_type, nester_lay_frame);
    }
}

// behaviour_hover_nester(object, start): ids 17-20.
TALVEX_ROUTINE(behaviour_hover_nester) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t start = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (start != 0) {
        // A turn begun in this same call replaces this heading with a diagonal; otherwise it
        // stays.
        nester_set_heading(rdram, object, random_angle(rdram, ctx));
    }
    const std::uint8_t animation = animation_of(rdram, object);
    // No branch returns early, because the height must be written at the end whatever the
    // animation.
    if (animation == 4) {
        nester_rest(rdram, ctx, object);
    } else if (animation != 1 && animation != nester_laying_animation) {
        const std::int32_t turn_time = load_s32(rdram, hover_nester_turn_time_word);
        // Assumed true, and cleared only when no turn is running or beginning; that is the quiet
        // frame laying needs.
        bool turned = true;
        if (load_s32(rdram, object + object_record::turn_left) != 0) {
            call(rdram, ctx, object_turn_velocity, object, turn_time);
        } else if (start != 0 || nester_turn_requested(rdram, object) || random_period_due(rdram, ctx, nester_turn_period(rdram, object))) {
            // Half the speed the other nesters would draw, cut towards zero: 80 to 118 becomes 40
            // to 59.
            call(rdram, ctx, object_turn_begin, object, turn_time, div_s32(nester_turn_speed(rdram, ctx, object), 2).quotient);
            // Gives 512, 1536, 2560 or 3584, midway between the right-angle headings.
            nester_set_heading(rdram, object, 512 + 1024 * random_below(rdram, ctx, 4));
            call(rdram, ctx, object_turn_velocity, object, turn_time);
        } else {
            turned = false;
        }
        if (!turned && time_since_stamp(rdram, object) > load_u32(rdram, hover_nester_lay_delay_word)) {
            std::int32_t companions = 0;
            // Sums types 21 to 24 together, so the four hovering types share one limit rather than
            // each having its own.
            for (std::uint32_t t = 0; t < hover_nester_companion_types; ++t) {
                companions = add32(companions, load_s16(rdram, class0_live_count(hover_nester_first_companion + t)));
            }
            // At the limit nothing is changed, the stamp included, so a later quiet frame tries
            // again as soon as the sum drops.
            if (companions < load_s32(rdram, hover_nester_companion_limit_word)) {
                stop_in_place(rdram, ctx, object);
                set_animation(rdram, ctx, object, nester_laying_animation, 1);
                arm_anim_callback(rdram, ctx, object, address_of::anim_end_spawn_next_type_grounded, hover_nester_lay_frame);
                // Restarts the time that both the lay delay and the rest are measured from.
                store_u32(rdram, object + object_record::stamp, clock_now(rdram));
            }
        }
    }
    // Written on every call, so a height changed elsewhere lasts only until the next one.
    store_u32(rdram, object + object_record::pos_z, hover_nester_height);
}
