// The companions the nesting wanderers lay: spinners (ids 13-16) hover at
// height 2000, chase the current player faster the further away he is and
// fire shots at him; brooders (ids 21-24) wander on the diagonals, reverse
// at walls and release broods of small class-5 enemies (index 24 also drops
// class-1 objects). A laid companion grows in from scale 0 in animation 5.
//
// Without a current player object a spinner neither chases nor fires that
// frame and keeps its motion. Zero periods from data never fire their
// random test; a speed spread of 0 is taken as it is (the chase only
// multiplies by it).
#include "behaviour_steps.h"

#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

// Clock units a companion stays in animation 4. companion_rest compares strictly, so at exactly
// 3000 it is still resting.
constexpr std::uint32_t companion_rest_time = 3000;
constexpr std::uint32_t companion_quiet_start = 4000; // no attack in a wave's first 4000 units
constexpr std::uint32_t spinner_grow_time = 1000;
constexpr std::uint32_t brooder_grow_time = 200;
constexpr std::int32_t spinner_height = 2000;
constexpr std::uint32_t spinner_first_index = 13;
constexpr std::uint32_t spinner_child_index = 14;
constexpr std::uint32_t spinner_shot_definition = 4;
constexpr std::uint32_t brood_first_definition = 5;
constexpr std::uint32_t brooder_dropping_index = 24;
constexpr std::uint32_t brooder_drop_definition = 11;
constexpr std::uint32_t brooder_drop_cue = 63;
constexpr std::int16_t brooder_brood_frame = 9;
constexpr std::uint8_t companion_growing_animation = 5;

// The subtraction is unsigned, so a stamp later than the clock would give a huge age and pass the
// quiet-start test instead of failing it.
std::uint32_t companion_wave_age(std::uint8_t* rdram) {
    return clock_now(rdram) - load_u32(rdram, flow::game_record::field(flow::game_record::freeze_stamp));
}
// Sum of the x and y gaps, not the straight-line distance, with height ignored: gaps of 3000 and
// 4000 give 7000, not 5000. Chase speed and shot speed are both scaled to this measure, so
// changing it changes both.
std::int32_t companion_distance(std::uint8_t* rdram, std::uint32_t object, std::uint32_t player) {
    auto axis = [&](std::uint32_t offset) {
        const std::int32_t d = sub32(load_s32(rdram, player + offset), load_s32(rdram, object + offset));
        return d < 0 ? sub32(0, d) : d;
    };
    return add32(axis(object_record::pos_x), axis(object_record::pos_y));
}
bool companion_turn_requested(std::uint8_t* rdram, std::uint32_t object) {
    return (load_u32(rdram, object + object_record::flags) & flag_turn_request) != 0;
}
void companion_clear_request(std::uint8_t* rdram, std::uint32_t object) {
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) & ~flag_turn_request);
}
std::int16_t companion_period(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field) {
    return load_s16(rdram, definition_of(rdram, object) + field);
}
void companion_rest(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    if (time_since_stamp(rdram, object) > companion_rest_time) {
        set_animation(rdram, ctx, object, 0, 1);
    }
}
// Growing in over `grow_time`: the full scale once `done` says so, then
// walking; until then scale x (e x 4096 / grow_time), the product unsigned.
void companion_grow(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t grow_time, bool done) {
    // The caller works out `done` because the two kinds end differently: spinners need more than
    // their grow time, brooders reach it at equality. For a spinner at exactly 1000 the formula
    // below already gives full scale, so the late switch causes no jump.
    const std::uint32_t e = time_since_stamp(rdram, object);
    const std::int32_t scale = definition_scale(rdram, object);
    if (done) {
        set_render_scale(rdram, ctx, object, static_cast<float>(sll32(scale, 12)) / render_scale_unit);
        set_animation(rdram, ctx, object, 0, 1);
        return;
    }
    // Multiplying before dividing keeps the fraction: a brooder 50 units into its 200 gets 50 x
    // 4096 / 200 = 1024, a quarter of full scale. While `done` is false, e is at most the grow
    // time, so e x 4096 cannot overflow.
    const std::uint32_t grown = static_cast<std::uint32_t>(scale) * (e * 4096u / grow_time);
    set_render_scale(rdram, ctx, object, static_cast<float>(grown) / render_scale_unit);
}

// Chase: speed 2 x (base + d x 3 x spread / 60000 - spread), at least 0,
// towards the player.
void spinner_chase(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t player, std::int32_t turn_time) {
    const std::uint32_t d = definition_of(rdram, object);
    const std::int32_t spread = load_s16(rdram, d + object_definition::speed_spread);
    // At distance 20000 this equals the spread, which the next steps cancel, leaving twice the
    // base speed. With base 10 and spread 20, distance 30000 gives reach 30 and speed 2 x (40 -
    // 20) = 40, while distance 10000 gives 0.
    const std::int32_t reach = div_s32(mul32(mul32(companion_distance(rdram, object, player), 3), spread), 60000).quotient;
    const std::int32_t v = add32(load_s32(rdram, d + object_definition::walk_speed), reach);
    std::int32_t speed = mul32(2, sub32(v, spread));
    // A near player combined with a spread above the base makes the result negative; left so, the
    // spinner would move away from its target.
    if (speed < 0) {
        speed = 0;
    }
    // The turn is begun before the new heading is stored, and the velocity step comes after it.
    // brooder_move keeps the same order.
    call(rdram, ctx, object_turn_begin, object, turn_time, speed);
    store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(aim_angle_at(rdram, ctx, object, player)));
    call(rdram, ctx, object_turn_velocity, object, turn_time);
}

// One shot at the player, up to an eighth of a turn off either side, faster
// the further he is (11/9 of that with the option word set).
void spinner_fire(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t player) {
    const std::uint32_t shot_definition = definitions::class45_record::at(spinner_shot_definition);
    const std::uint32_t shot = call(rdram, ctx, object_create, class_enemy_shot, shot_definition, position_of(object)).v0_u32();
    // Creation failed: leave before anything is written through a zero address.
    if (shot == 0) {
        return;
    }
    // Indices 13 to 16 become types 0 to 3, which select the shot's draw routine.
    const std::int32_t type = static_cast<std::int32_t>(definition_index(rdram, object)) - static_cast<std::int32_t>(spinner_first_index);
    store_u32(rdram, shot + object_record::draw_routine, call(rdram, ctx, by_address::render_type_draw_routine, type).v0_u32());
    // The masked draw gives 0 to 1023, so the offset runs from -512 to 511 out of 4096 per turn.
    // The final mask wraps a negative sum: 100 - 512 = -412 becomes 3684.
    const std::int32_t angle = add32(aim_angle_at(rdram, ctx, object, player), (random_draw(rdram, ctx) & 0x3FF) - 512) & 0xFFF;
    const std::int32_t distance = companion_distance(rdram, object, player);
    // Speed rises in steps of 3000 distance units, because that division truncates first. A walk
    // speed of 600 at distance 7000 gives 600 x (2 + 1) / 60 = 30, or 36 in flight with the option
    // word set.
    const std::int32_t s =
        div_s32(mul32(load_s32(rdram, shot_definition + object_definition::walk_speed), add32(div_s32(distance, 3000).quotient, 1)), 60)
            .quotient;
    store_u32(rdram, shot + object_record::speed, s);
    const std::int32_t flight = load_s32(rdram, flow::difficulty_option_word) != 0 ? div_s32(mul32(s, 11), 9).quotient : s;
    set_velocity_from_heading(rdram, ctx, shot, angle, flight);
    turn_instance(rdram, ctx, shot, angle);
    store_u32(rdram, shot + object_record::parent, object);
    call(rdram, ctx, by_address::instance_stub_a, instance_of(rdram, shot), 3);
}

void spinner_move(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::int32_t turn_time = load_s32(rdram, spinner_turn_time_word);
    const std::uint32_t player = current_player_object(rdram);
    // A turn in progress takes the whole update, so no new chase, spawn or shot can begin until it
    // has run out.
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_velocity, object, turn_time);
        return;
    }
    // A pending request skips the random test, so no period roll is made. Without a player this
    // path leaves the request flag set, and the update still ends here.
    if (companion_turn_requested(rdram, object) ||
        random_period_due(rdram, ctx, companion_period(rdram, object, object_definition::turn_period))) {
        if (player != 0) {
            spinner_chase(rdram, ctx, object, player, turn_time);
        }
        return;
    }
    const std::uint32_t frame_time = korvalis::objects_core::frame_time(rdram);
    // For index 14 this branch returns whether or not the roll succeeds, so the shot test below is
    // reached only when the frame time is 0.
    if (definition_index(rdram, object) == spinner_child_index && frame_time != 0) {
        // Comparing with the frame time keeps the rate independent of frame length: a frame of 35
        // units succeeds about 35 times in 700, or 5 percent.
        if (static_cast<std::uint32_t>(random_below(rdram, ctx, 700)) < frame_time) {
            set_animation(rdram, ctx, object, 6, 1);
            // Speed and both velocity parts are cleared together so that it stands still during
            // animation 6, in which behaviour_spinner runs no movement step. What follows is left
            // to the callback armed for the animation's end.
            store_u32(rdram, object + object_record::speed, 0);
            store_u32(rdram, object + object_record::vel_x, 0);
            store_u32(rdram, object + object_record::vel_y, 0);
            turn_instance(rdram, ctx, object, 0);
            arm_anim_callback(rdram, ctx, object, address_of::anim_end_spawn_prepare, callback_at_end);
        }
        return;
    }
    // The player is tested last, so the period roll is made even when there is nobody to shoot at.
    if (companion_wave_age(rdram) > companion_quiet_start &&
        random_period_due(rdram, ctx, companion_period(rdram, object, object_definition::attack_period)) && player != 0) {
        spinner_fire(rdram, ctx, object, player);
    }
}

void brooder_move(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t start) {
    const std::int32_t turn_time = load_s32(rdram, brooder_turn_time_word);
    const std::int32_t base = definition_speed(rdram, definition_of(rdram, object));
    // As with spinners, an unfinished turn is continued first; a wall request arriving meanwhile
    // waits until the turn is over.
    if (load_s32(rdram, object + object_record::turn_left) != 0) {
        call(rdram, ctx, object_turn_step, object, turn_time);
        return;
    }
    if (companion_turn_requested(rdram, object)) {
        // A wall asked for a turn: reverse (the heading is not reduced to 12 bits).
        head_and_move(rdram, ctx, object, add32(heading_of(rdram, object), 2048), base);
        // Cleared once handled; otherwise the next update would reverse the brooder again, back
        // towards the wall.
        companion_clear_request(rdram, object);
        return;
    }
    // A nonzero start forces a turn without a period roll, so a new brooder takes a diagonal at
    // once.
    if (start != 0 || random_period_due(rdram, ctx, companion_period(rdram, object, object_definition::turn_period))) {
        companion_clear_request(rdram, object);
        call(rdram, ctx, object_turn_begin, object, turn_time, base);
        // Gives 512, 1536, 2560 or 3584: the four diagonals of a 4096-unit turn.
        store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(512 + 1024 * random_below(rdram, ctx, 4)));
        call(rdram, ctx, object_turn_step, object, turn_time);
        return;
    }
    if (companion_wave_age(rdram) > companion_quiet_start &&
        random_period_due(rdram, ctx, companion_period(rdram, object, object_definition::attack_period))) {
        // Definitions 5 and 6 share one limit, so their counters are added. The limit is compared
        // when the animation starts, while the release itself waits for the callback at frame 9.
        const std::int32_t brood = add32(load_s32(rdram, class5_index_counter(brood_first_definition)),
            load_s32(rdram, class5_index_counter(brood_first_definition + 1)));
        if (brood < load_s32(rdram, brood_child_limit_word)) {
            set_animation(rdram, ctx, object, 2, 1);
            arm_anim_callback(rdram, ctx, object, address_of::anim_end_release_brood, brooder_brood_frame);
        }
        // A successful attack roll ends the update even when the limit blocks the brood, so index
        // 24 makes no drop roll in that update.
        return;
    }
    const std::uint32_t frame_time = korvalis::objects_core::frame_time(rdram);
    // The index and frame time are tested before the roll, so other brooders consume no random
    // number here. A frame of 20 units drops about 20 times in 1000.
    if (definition_index(rdram, object) == brooder_dropping_index && frame_time != 0 &&
        static_cast<std::uint32_t>(random_below(rdram, ctx, 1000)) < frame_time) {
        const std::uint32_t dropped =
            call(rdram, ctx, spawn_random, definitions::class1_record::at(brooder_drop_definition), position_of(object)).v0_u32();
        if (dropped != 0) {
            store_u32(rdram, dropped + object_record::pos_z, 0);
        }
        call(rdram, ctx, by_address::play_sfx, brooder_drop_cue, 0, 1, 0);
    }
}

} // namespace

// behaviour_spinner(object, start): ids 13-16.
TALVEX_ROUTINE(behaviour_spinner) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // Four angle units per clock unit make a full turn every 1024 units, whatever the animation.
    turn_instance(rdram, ctx, object, static_cast<std::int32_t>(clock_now(rdram) * 4));
    switch (animation_of(rdram, object)) {
    case 1:
    case 6:
    case 7:
        break;
    case 4:
        companion_rest(rdram, ctx, object);
        break;
    case companion_growing_animation:
        companion_grow(rdram, ctx, object, spinner_grow_time, time_since_stamp(rdram, object) > spinner_grow_time);
        break;
    default:
        spinner_move(rdram, ctx, object);
        break;
    }
    // Written after the switch, so the hover height replaces any height set by the steps above, in
    // every animation.
    store_u32(rdram, object + object_record::pos_z, spinner_height);
}

// behaviour_brooder(object, start): ids 21-24.
TALVEX_ROUTINE(behaviour_brooder) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t start = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (start != 0) {
        // Gives a brooder that starts in the growing animation its first motion, since
        // brooder_move does not run until growth ends.
        head_and_move(rdram, ctx, object, random_angle(rdram, ctx), definition_speed(rdram, definition_of(rdram, object)));
    }
    switch (animation_of(rdram, object)) {
    case 1:
        break;
    case 4:
        companion_rest(rdram, ctx, object);
        break;
    case companion_growing_animation:
        companion_grow(rdram, ctx, object, brooder_grow_time, time_since_stamp(rdram, object) >= brooder_grow_time);
        break;
    default:
        brooder_move(rdram, ctx, object, start);
        break;
    }
}
