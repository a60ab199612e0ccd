// The player's movement stage: the speed (latched enemies, speed bonus,
// acceleration ramp, full-speed option), the velocity from the sticks, the
// digital directions or the attract-mode pilot, standing still with its idle
// fidget, walking, the first-person steering and the wall look-ahead.
#include "player_stages.h"

#include "../behaviours/behaviour_steps.h"

#include "native_hooks/hooks.h"
#include "translated/game/camera.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::players;
using namespace korvalis::players;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;
namespace objects_core = korvalis::objects_core;
using korvalis::objects_core::definition_of;
using korvalis::objects_core::instance_of;

namespace {

// Dead zones of the sticks: movement, the second pad's aim, the
// first-person stick.
constexpr std::int32_t move_dead_zone = 15;
// Values on the bound count as a deflection: the test is "at least 16", so 15 is ignored.
constexpr std::int32_t second_pad_dead_zone = 16;
constexpr std::int32_t steer_dead_zone = 5;
// A scaled stick value of 22 gives the full speed and 11 gives half of it.
constexpr std::int32_t analog_divisor = 22;
// 215 / 256 is about 0.84, so each axis of a diagonal keeps roughly five sixths of its speed.
constexpr std::int32_t diagonal_factor = 215; // / 256
constexpr std::int32_t first_person_turn = 55;
// Also the length of the ramp itself, as walk divides by it.
constexpr std::uint32_t stand_time = 100;  // standing longer than this needs the ramp
constexpr std::uint32_t fidget_time = 2000; // standing longer than this starts a fidget

bool first_person(std::uint8_t* rdram) {
    return load_s32(rdram, camera::first_person_active_word) != 0;
}

// ((L - latched) (bonus + 5) (acceleration x D)) / (L x 1280) + 1, at 8/10
// when the full-speed option is off.
std::int32_t player_speed(std::uint8_t* rdram, const PlayerFrame& frame) {
    // 1280 is 5 x 256, so with nothing latched, no bonus and full acceleration the fraction
    // reduces to D and the speed is D + 1. With one of four enemies latched it is about three
    // quarters of D. When the latch count equals the limit only the 1 remains. The limit is a
    // divisor and must not be 0.
    const std::int32_t limit = load_s32(rdram, latch_limit_word);
    const std::int32_t latched = load_s32(rdram, frame.object + latch_count);
    const std::int32_t bonus = add32(s32_at(rdram, frame.record + player_record::speed_bonus), 5);
    const std::int32_t ramp = mul32(s32_at(rdram, frame.record + player_record::acceleration),
        load_s32(rdram, definition_of(rdram, frame.object) + definitions::record::speed));
    std::int32_t speed = add32(div_s32(mul32(mul32(sub32(limit, latched), bonus), ramp), mul32(limit, 1280)).quotient, 1);
    // A word of 0 means the option is off. A speed of 101 then becomes 808 / 10 = 80.
    if (load_s32(rdram, flow::difficulty_option_word) == 0) {
        speed = div_s32(mul32(speed, 8), 10).quotient;
    }
    return speed;
}

// The second pad's stick, for the aim stage.
void second_pad(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    // The aiming pad is the one numbered directly after the player's own. If its bit is missing
    // from the connected mask, aim2_x and aim2_y keep what they held.
    const std::uint32_t pad = frame.pad + 1;
    if ((load_u32(rdram, controllers::connected_pad_mask) & (1u << pad)) == 0) {
        return;
    }
    const std::int32_t x = stick_x(rdram, pad);
    const std::int32_t y = stick_y(rdram, pad);
    if (abs_of(rdram, ctx, x) >= second_pad_dead_zone) {
        frame.aim2_x = stick_scaled(x);
    }
    if (abs_of(rdram, ctx, y) >= second_pad_dead_zone) {
        // The sign is turned because stick up is positive while up in the arena is negative y, as
        // for the movement stick.
        frame.aim2_y = -stick_scaled(y);
    }
}

void controller_velocity(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    second_pad(rdram, ctx, frame);
    const std::int32_t speed = frame.speed;
    // With bit 0 of the input flags set, the stick is skipped and the velocity already in the
    // frame stands. The two axes have separate dead zones, so a small sideways slip does not bend
    // a straight push.
    if ((load_u32(rdram, frame.input + input_record::flags) & 1u) == 0) {
        std::int32_t x = stick_x(rdram, frame.pad);
        std::int32_t y = stick_y(rdram, frame.pad);
        if (abs_of(rdram, ctx, x) < move_dead_zone) {
            x = 0;
        }
        if (abs_of(rdram, ctx, y) < move_dead_zone) {
            y = 0;
        }
        frame.vy = div_s32(mul32(-speed, stick_scaled(y)), analog_divisor).quotient;
        frame.vx = div_s32(mul32(stick_scaled(x), speed), analog_divisor).quotient;
    }
    // The stick has priority: the digital directions are read only when it produced no movement at
    // all.
    if (frame.vx != 0 || frame.vy != 0) {
        return;
    }
    const std::uint32_t held = load_u32(rdram, frame.input + input_record::held_buttons);
    // Opposite directions held together cancel out, since the second one is added to the first.
    if ((held & controllers::game_up) != 0) {
        frame.vy = -speed;
    }
    if ((held & controllers::game_down) != 0) {
        frame.vy = add32(frame.vy, speed);
    }
    if ((held & controllers::game_left) != 0) {
        frame.vx = sub32(frame.vx, speed);
    }
    if ((held & controllers::game_right) != 0) {
        frame.vx = add32(frame.vx, speed);
    }
}

// The pilot takes the velocity by address, so both values go into guest stack memory, are handed
// over as addresses and are read back after the call. Its return value becomes the frame's target.
void pilot_velocity(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    GuestStackFrame stack(rdram, ctx, 8, 1);
    const std::uint32_t vx = stack.data();
    const std::uint32_t vy = stack.data() + 4;
    set_s32(rdram, vx, frame.vx);
    set_s32(rdram, vy, frame.vy);
    frame.target = stack.call(by_address::player_demo_pilot, frame.record, frame.object, vx, vy, frame.speed).v0_u32();
    frame.vx = s32_at(rdram, vx);
    frame.vy = s32_at(rdram, vy);
}

// Standing: the first still frame starts the standing animation; after a
// further 2000 units without a stamp change one of the two fidgets plays.
void stand(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame) {
    const std::uint32_t object = frame.object;
    const std::int32_t now = korvalis::players::game_clock(rdram);
    // Unsigned subtraction keeps the elapsed time right even when the clock wraps.
    const std::uint32_t still_for = static_cast<std::uint32_t>(now) - load_u32(rdram, frame.record + player_record::last_move_time);
    set_s32(rdram, frame.record + player_record::last_still_time, now);
    // Only a stand longer than 100 units marks the player for the ramp; after a shorter pause
    // walking resumes at full acceleration. last_still_time moves on with each still frame, so it
    // ends up as the moment walking began.
    store_u8(rdram, frame.record + player_record::standing_still, still_for > stand_time ? 1 : 0);
    const std::uint32_t flags = load_u32(rdram, object + object_record::flags);
    // The flag is clear only on the first still frame, because walk removes it. That frame starts
    // the standing animation and does nothing else.
    if ((flags & flag_standing) == 0) {
        store_u32(rdram, object + object_record::flags, flags | flag_standing);
        call(rdram, ctx, anim_end_swap_animation, object);
        return;
    }
    // No fidget plays during a power-up or invulnerability, within 2000 units of the stamp, or
    // while left is held. player_take_hit writes the same stamp, so a hit also puts the fidget
    // off.
    if ((flags & (flag_power_up | flag_invulnerable)) != 0 ||
        static_cast<std::uint32_t>(now) - load_u32(rdram, object + object_record::stamp) <= fidget_time ||
        (load_u32(rdram, frame.input + input_record::held_buttons) & controllers::game_left) != 0) {
        return;
    }
    // Restarting the stamp spaces the fidgets: the next one is due only after more than another
    // 2000 units.
    set_s32(rdram, object + object_record::stamp, now);
    // The lowest bit of the random number selects tail 0 or 1.
    const std::uint32_t k = static_cast<std::uint32_t>(behaviours::random_draw(rdram, ctx)) & 1u;
    const std::uint32_t entry = load_u32(rdram, definition_of(rdram, object) + objects::object_definition::animations + 4 * animation_standing);
    // Writes the chosen tail into bytes 8 to 15 of the standing entry before that animation is
    // started. The entry lives in the definition, not in the player object, so the change outlasts
    // this fidget; the callback armed next swaps the animation when it ends.
    call(rdram, ctx, by_address::game_memcpy, entry + 8, fidget_tails + fidget_tail_stride * k, 8);
    behaviours::arm_anim_callback(rdram, ctx, object, address_of::anim_end_swap_animation, objects::callback_at_end);
    call(rdram, ctx, object_set_animation, object, animation_standing, 0);
    // The resource is read from the entry after the copy, so it belongs to the entry as it now
    // stands.
    call(rdram, ctx, by_address::instance_set_resource, instance_of(rdram, object),
        load_s16(rdram, entry + objects::animation_record::resource));
}

// Walking: direction code, heading (not in the first-person view), the
// walking animation and the acceleration ramp after a stand.
void walk(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame) {
    const std::uint32_t object = frame.object;
    set_s32(rdram, frame.record + player_record::move_direction, direction_code(frame.vx, frame.vy));
    // In the first-person view the heading is the steering state of player_first_person_steer, and
    // overwriting it with the direction of travel would spoil it.
    if (!first_person(rdram)) {
        store_u16(rdram, object + object_record::heading, static_cast<std::uint16_t>(atan2_of(rdram, ctx, frame.vy, frame.vx)));
    }
    call(rdram, ctx, object_set_animation, object, animation_moving, 0);
    // Clearing the flag makes the next still frame count as the first one in stand.
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) & ~flag_standing);
    const std::int32_t now = korvalis::players::game_clock(rdram);
    set_s32(rdram, frame.record + player_record::last_move_time, now);
    const std::uint32_t walked_for = static_cast<std::uint32_t>(now) - load_u32(rdram, frame.record + player_record::last_still_time);
    // After a long stand the ramp rises from 0 to 256 over 100 units: 50 units give 12800 / 100 =
    // 128, half speed. Since walked_for is below 100 here, the product is at most 25344 and the
    // 16-bit mask cuts nothing off. player_speed has already run for this frame, so the value
    // takes effect in the next one.
    std::int32_t acceleration = 256;
    if (load_u8(rdram, frame.record + player_record::standing_still) != 0 && walked_for < stand_time) {
        acceleration = static_cast<std::int32_t>(((walked_for * 256u) & 0xFFFFu) / stand_time);
    }
    set_s32(rdram, frame.record + player_record::acceleration, acceleration);
}

} // namespace

namespace korvalis::players {

// Runs the stage in a fixed order: speed, velocity from the pilot or the controller, diagonal
// correction, then walk or stand. The first-person steering comes last because it may replace the
// velocity stored here.
void movement_stage(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    frame.speed = player_speed(rdram, frame);
    if (load_s32(rdram, game::flow::game_state_words::state) == game::flow::state_demo) {
        pilot_velocity(rdram, ctx, frame);
    } else {
        controller_velocity(rdram, ctx, frame);
    }
    // Both axes are reduced only when the move is truly diagonal: 100 and 100 become 83 and 83,
    // while 100 and 0 stay as they are. A vy of 1 is rounded to 0, and then vx keeps its full
    // value.
    if (frame.vx != 0) {
        frame.vy = shift_toward_zero(mul32(frame.vy, diagonal_factor), 8);
        if (frame.vy != 0) {
            frame.vx = shift_toward_zero(mul32(frame.vx, diagonal_factor), 8);
        }
    }
    set_s32(rdram, frame.object + object_record::vel_x, frame.vx);
    set_s32(rdram, frame.object + object_record::vel_y, frame.vy);
    if (frame.vx != 0 || frame.vy != 0) {
        behaviours::turn_instance(rdram, ctx, frame.object, atan2_of(rdram, ctx, frame.vy, frame.vx));
        walk(rdram, ctx, frame);
    } else {
        stand(rdram, ctx, frame);
    }
    // Called in each frame; outside the first-person view it returns without changing the
    // velocity. The choice between walk and stand above was made with the velocity from before
    // this call.
    call(rdram, ctx, player_first_person_steer, frame.object, frame.speed, frame.input);
}

// Tries the coming step without keeping it. The position is saved, moved by velocity times frame
// time and tested against the arena. If the step is clear it is undone; if not, object_wall_slide
// works from the moved position, and hit_wall and saved_position are left in the frame.
void wall_look_ahead(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    const std::uint32_t object = frame.object;
    for (std::uint32_t k = 0; k < 3; ++k) {
        frame.saved_position[k] = s32_at(rdram, object + object_record::pos_x + 4 * k);
    }
    const std::int32_t frame_time = static_cast<std::int32_t>(objects_core::frame_time(rdram));
    const std::int32_t step_x = mul32(s32_at(rdram, object + object_record::vel_x), frame_time);
    const std::int32_t step_y = mul32(s32_at(rdram, object + object_record::vel_y), frame_time);
    const std::int32_t x = add32(frame.saved_position[0], step_x);
    const std::int32_t y = add32(frame.saved_position[1], step_y);
    set_s32(rdram, object + object_record::pos_x, x);
    set_s32(rdram, object + object_record::pos_y, y);
    const std::int32_t radius = load_s16(rdram, object + object_record::radius);
    // The radius is taken off so that the player's edge, not its centre, meets the wall. With a
    // half width of 1000 and a radius of 50, 950 is still inside and 951 is outside. When the
    // corners are cut, the sum of absolute x and y is limited as well, which draws a slanted line
    // across each corner.
    const std::int32_t m = sub32(objects::arena_half_width, radius);
    const bool outside = x < -m || x > m || y < -m || y > m ||
        (load_s32(rdram, objects::arena_corner_cut) != 0 &&
            add32(abs_of(rdram, ctx, x), abs_of(rdram, ctx, y)) > sub32(objects::arena_corner_edge, radius));
    if (outside) {
        call(rdram, ctx, object_wall_slide, object);
        frame.hit_wall = true;
        return;
    }
    // Takes the same step off again, which gives exactly the saved x and y. This holds only while
    // velocity and frame time stay unchanged since the step was added.
    set_s32(rdram, object + object_record::pos_x, sub32(x, mul32(s32_at(rdram, object + object_record::vel_x), frame_time)));
    set_s32(rdram, object + object_record::pos_y, sub32(y, mul32(s32_at(rdram, object + object_record::vel_y), frame_time)));
}

} // namespace korvalis::players

// player_first_person_steer(object, speed, input): tank steering in the
// first-person view: the stick of pad 0 and the held left/right turn the
// heading (55 per frame, kept as it sums up, not reduced to 12 bits), the
// stick and up/down drive forward and back; Z held stops and looks aside.
// The shell's analog aim may take the frame over first.
TALVEX_ROUTINE(player_first_person_steer) {
    const std::uint32_t object = a0(ctx);
    const std::int32_t speed = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t input = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // The analog aim is called before the view is tested, so it runs in either view. A non-zero
    // result means it has dealt with the frame, and nothing below may touch heading or velocity.
    if (first_person_analog_aim(rdram, ctx) != 0 || !first_person(rdram)) {
        return;
    }
    // While Z is held the stick no longer steers: heading keeps its stored value and forward stays
    // 0.
    const bool looking = call(rdram, ctx, by_address::pad_z_trigger_held).v0_s32() != 0;
    std::int32_t heading = load_s16(rdram, object + object_record::heading);
    std::int32_t forward = 0;
    if (!looking) {
        std::int32_t x = stick_x(rdram, 0);
        std::int32_t y = stick_y(rdram, 0);
        call(rdram, ctx, by_address::debug_message, steering_trace_format, x, y);
        if (abs_of(rdram, ctx, x) < steer_dead_zone) {
            x = 0;
        }
        if (abs_of(rdram, ctx, y) < steer_dead_zone) {
            y = 0;
        }
        // This amounts to x / 20 for the turn and y / 40 for the drive, in whole numbers: a stick
        // at 60 turns by 3, and one at 80 drives by 2. Up and down add or subtract the full speed
        // on top.
        heading = add32(heading, div_s32(mul32(10, x), 200).quotient);
        forward = div_s32(mul32(10, y), 400).quotient;
        const std::uint32_t held = load_u32(rdram, input + input_record::held_buttons);
        if ((held & controllers::game_left) != 0) {
            heading = sub32(heading, first_person_turn);
        }
        if ((held & controllers::game_right) != 0) {
            heading = add32(heading, first_person_turn);
        }
        if ((held & controllers::game_up) != 0) {
            forward = add32(forward, speed);
        }
        if ((held & controllers::game_down) != 0) {
            forward = sub32(forward, speed);
        }
        // Storing and loading again folds the sum into the signed 16-bit range, so 32760 + 55
        // continues as -32721. The velocity below is then computed from the same value the object
        // holds.
        store_u16(rdram, object + object_record::heading, static_cast<std::uint16_t>(heading));
        heading = load_s16(rdram, object + object_record::heading);
    }
    // Replaces the velocity movement_stage stored. With Z held forward is 0, which is what brings
    // the player to a halt.
    behaviours::set_velocity_from_heading(rdram, ctx, object, heading, forward);
    const std::int32_t vx = s32_at(rdram, object + object_record::vel_x);
    const std::int32_t vy = s32_at(rdram, object + object_record::vel_y);
    // The instance faces the way it travels, so it turns round when driving backwards while the
    // heading stays. At rest there is no direction to take, and it keeps its last one.
    if (vx != 0 || vy != 0) {
        behaviours::turn_instance(rdram, ctx, object, atan2_of(rdram, ctx, vy, vx));
    }
    // The sideways look is 16 times the raw stick, so 40 shifts the view by 640. It goes only into
    // the facing word and not into the heading, so the view returns to the heading when Z is
    // released.
    const std::int32_t look = looking ? mul32(16, stick_x(rdram, 0)) : 0;
    set_s32(rdram, first_person_facing_word, add32(heading, look));
}
