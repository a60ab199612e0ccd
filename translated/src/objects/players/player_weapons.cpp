// The player's aim and weapons: the aim vector from the stick, the fire
// buttons, the second pad or the attract-mode target; the repeat interval of
// the shot type; the held weapon's shot count; the weapon's pattern of shots
// and its cue. player_fire_shot makes the class-4 shot objects.
#include "player_stages.h"

#include "../behaviours/behaviour_steps.h"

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

namespace {

// A stick axis counts from 11 upwards in either direction; readings of -10 to 10 leave that axis
// at zero.
constexpr std::int32_t aim_dead_zone = 11;
constexpr std::int32_t fire_button_aim = 256;
constexpr std::uint32_t fire_buttons = controllers::game_second_left | controllers::game_second_right | controllers::game_second_up |
    controllers::game_second_down;
// The attract-mode pilot fires at targets nearer than 1406 steps of 32.
constexpr std::int32_t pilot_range_squared = 1976836;
// Shot types (entries of the class-4/5 definition pool) and their words.
constexpr std::uint32_t burst_shot = 0, heavy_shot = 1, slowing_shot = 2, resting_shot = 3;
// The field is read with load_s16, so a wider read would take in the neighbouring bytes.
constexpr std::uint32_t repeat_interval = definitions::record::value_12; // s16, time units
constexpr std::uint32_t weapon_shot_limit = definitions::record::lifetime; // s32 of a class-7 definition
constexpr std::int32_t shot_drop = 350;       // shots start this far below the player
// An absolute z that replaces the dropped start height, not an offset from the player.
constexpr std::int32_t heavy_shot_height = -2500;
constexpr std::int32_t rear_offset = 100;     // shots aimed backwards start this much lower on y
constexpr std::uint32_t flag_shot = 0x1000;
constexpr std::uint32_t flag_burst_follower = 0x100;
constexpr std::int32_t basic_weapon = -1;
// Cues after firing, by weapon; weapons 3 and 4 play theirs before.
constexpr std::int32_t basic_cue = 6;
// Indexed directly by the weapon, so just 0, 1 and 2 may reach the lookup at the end of
// fire_weapon.
constexpr std::int32_t weapon_cues[] = {100, 101, 102};
constexpr std::int32_t charge_cue = 105;

std::int32_t trig(std::uint8_t* rdram, cpu_context* ctx, translated_func* routine, std::int32_t angle) {
    return call(rdram, ctx, routine, angle).v0_s32();
}
void play(std::uint8_t* rdram, cpu_context* ctx, std::int32_t cue) {
    call(rdram, ctx, by_address::play_sfx, cue, 0, 1, 0);
}
void add_to(std::uint8_t* rdram, std::uint32_t address, std::int32_t delta) {
    set_s32(rdram, address, add32(s32_at(rdram, address), delta));
}

// A direction in the arena plane whose length does not set the shot's speed. Up on the stick or
// buttons is negative y, and (0, 0) means no firing.
struct Aim {
    std::int32_t x = 0, y = 0;
};

// Aims at the frame's target when it is near enough; with no target, or one out of range, the
// result is the frame's own vx and vy.
Aim pilot_aim(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame) {
    if (frame.target != 0) {
        const std::int32_t dx = sub32(s32_at(rdram, frame.target + object_record::pos_x), s32_at(rdram, frame.object + object_record::pos_x));
        const std::int32_t dy = sub32(s32_at(rdram, frame.target + object_record::pos_y), s32_at(rdram, frame.object + object_record::pos_y));
        // Dividing by 32 before squaring keeps the sum small: a distance of 60000 becomes 1875,
        // whose square fits easily in 32 bits where the square of 60000 would not.
        const std::int32_t sx = dx / 32;
        const std::int32_t sy = dy / 32;
        if (add32(mul32(sx, sx), mul32(sy, sy)) < pilot_range_squared) {
            // Rounds to the nearest of eight directions, 512 apart on the 4096-step circle. An
            // angle of 300 gives 556 and then 512; 3900 gives 4156, which the mask wraps to 0.
            const std::int32_t a = add32(atan2_of(rdram, ctx, dy, dx), 256) & 0xE00;
            return {trig(rdram, ctx, by_address::fixed_cos, a), trig(rdram, ctx, by_address::fixed_sin, a)};
        }
    }
    return {frame.vx, frame.vy};
}

// Sources are tried in order: the stick, if bit 0 of the input flags is set, then the four fire
// buttons, then the aim2 pair already in the frame.
Aim controller_aim(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame) {
    Aim aim;
    if ((load_u32(rdram, frame.input + input_record::flags) & 1u) != 0) {
        const std::int32_t x = stick_x(rdram, frame.pad);
        const std::int32_t y = stick_y(rdram, frame.pad);
        // Each axis passes the dead zone by itself, so a push of x = 40, y = 6 aims purely
        // sideways instead of slightly off.
        const bool x_aims = abs_of(rdram, ctx, x) >= aim_dead_zone;
        const bool y_aims = abs_of(rdram, ctx, y) >= aim_dead_zone;
        if (x_aims || y_aims) {
            if (x_aims) {
                aim.x = stick_scaled(x);
            }
            if (y_aims) {
                aim.y = -stick_scaled(y);
            }
            return aim;
        }
    }
    const std::uint32_t held = load_u32(rdram, frame.input + input_record::held_buttons);
    if ((held & fire_buttons) == 0) {
        return {frame.aim2_x, frame.aim2_y};
    }
    if ((held & controllers::game_second_up) != 0) {
        aim.y = -fire_button_aim;
    }
    if ((held & controllers::game_second_down) != 0) {
        // Adding instead of assigning makes opposite buttons cancel: up and down together give
        // -256 + 256 = 0. If nothing else is held the aim is then zero, and the aim2 pair is not
        // consulted.
        aim.y += fire_button_aim;
    }
    if ((held & controllers::game_second_left) != 0) {
        aim.x = -fire_button_aim;
    }
    if ((held & controllers::game_second_right) != 0) {
        aim.x += fire_button_aim;
    }
    return aim;
}

// Picks the type whose definition supplies the repeat interval. fire_weapon chooses its own types,
// so the resting shot in weapon 2's pattern has no influence on the timing.
std::uint32_t shot_type_of(std::int32_t weapon) {
    return weapon == 3 ? heavy_shot : weapon == 4 ? slowing_shot : burst_shot;
}

// The weapon's pattern from the position (the player's pos_x..pos_z), on the
// aim angle a, and its cue.
void fire_weapon(std::uint8_t* rdram, cpu_context* ctx, const PlayerFrame& frame, std::int32_t weapon, std::int32_t a) {
    const std::uint32_t position = frame.object + object_record::pos_x;
    const std::uint32_t record = frame.record;
    // Masking here lets the patterns add and subtract freely: a = 256 less 512 is -256, which
    // becomes 3840. player_fire_shot compares the angle with 2049 and so depends on the range 0 to
    // 4095.
    auto fire = [&](std::uint32_t from, std::uint32_t type, std::int32_t angle) {
        return call(rdram, ctx, player_fire_shot, from, type, record, angle & 0xFFF).v0_u32();
    };
    // Cases that break share the cue lookup after the switch; the others play their own cue and
    // must return, or they would index past weapon_cues.
    switch (weapon) {
    case 0:
        fire(position, burst_shot, a);
        fire(position, burst_shot, add32(a, 2048));
        break;
    case 1:
        // A fan of three bursts, straight on and 45 degrees (512 steps) to each side, up to nine
        // shot objects in all.
        fire(position, burst_shot, a);
        fire(position, burst_shot, add32(a, 512));
        fire(position, burst_shot, sub32(a, 512));
        break;
    case 2:
        fire(position, burst_shot, a);
        fire(position, resting_shot, add32(a, 2048));
        fire(position, burst_shot, add32(a, 512));
        fire(position, burst_shot, sub32(a, 512));
        break;
    case 3: {
        // The second shot starts half a frame of the first one's flight
        // further on; without a first shot (the pool was full) it starts
        // at the player, as behind a first shot at rest.
        play(rdram, ctx, charge_cue);
        const std::uint32_t first = fire(position, heavy_shot, a);
        // player_fire_shot takes its position as a guest address, so the shifted start needs three
        // words on the guest stack that outlive the second call.
        GuestStackFrame stack(rdram, ctx, 12);
        const std::int32_t frame_time = static_cast<std::int32_t>(objects_core::frame_time(rdram));
        for (std::uint32_t k = 0; k < 2; ++k) {
            // This velocity already includes the player's, which player_fire_shot adds to heavy
            // shots. The product is halved last to keep precision: 3 * 5 / 2 gives 7, while
            // halving 3 first would give 5.
            const std::int32_t velocity = first != 0 ? s32_at(rdram, first + object_record::vel_x + 4 * k) : 0;
            set_s32(rdram, stack.data() + 4 * k, add32(s32_at(rdram, position + 4 * k), mul32(velocity, frame_time) / 2));
        }
        set_s32(rdram, stack.data() + 8, s32_at(rdram, position + 8));
        fire(stack.data(), heavy_shot, a);
        return;
    }
    case 4:
        play(rdram, ctx, charge_cue);
        fire(position, slowing_shot, a);
        return;
    default:
        // Takes the basic weapon, -1, and any other value without a case of its own.
        fire(position, burst_shot, a);
        play(rdram, ctx, basic_cue);
        return;
    }
    play(rdram, ctx, weapon_cues[weapon]);
}

} // namespace

namespace korvalis::players {

// Chooses the aim by game state, holds fire while the repeat interval runs, counts the held
// weapon's shots and then fires its pattern.
void aim_and_fire_stage(std::uint8_t* rdram, cpu_context* ctx, PlayerFrame& frame) {
    const std::uint32_t record = frame.record;
    Aim aim;
    switch (load_s32(rdram, game::flow::game_state_words::state)) {
    case game::flow::state_demo:
        aim = pilot_aim(rdram, ctx, frame);
        break;
    case game::flow::state_play:
        aim = controller_aim(rdram, ctx, frame);
        break;
    default:
        aim = {frame.vx, frame.vy};
        break;
    }
    // Clearing the stored direction lets the next aim fire at once, because its code then differs
    // from the stored one even if the interval has not run out.
    if (aim.x == 0 && aim.y == 0) {
        set_s32(rdram, record + player_record::fire_direction, direction_none);
        return;
    }
    // Kept in a local because weapon_kind may be reset below; the firing that passes the limit is
    // still made with the held weapon.
    const std::int32_t weapon = s32_at(rdram, record + player_record::weapon_kind);
    const std::uint32_t type = shot_type_of(weapon);
    std::int32_t a = atan2_of(rdram, ctx, aim.y, aim.x);
    set_s32(rdram, aim_angle_word, a);
    const std::int32_t direction = direction_code(aim.x, aim.y);
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 units.
    const std::uint32_t elapsed = static_cast<std::uint32_t>(game_clock(rdram)) - load_u32(rdram, record + player_record::last_shot_time);
    const auto interval = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(load_s16(rdram, game::definitions::class45_record::at(type) + repeat_interval)));
    // Both conditions are needed to hold fire. With an interval of 100, the same direction waits
    // at 100 elapsed units and fires at 101, while a new direction fires immediately.
    if (elapsed <= interval && s32_at(rdram, record + player_record::fire_direction) == direction) {
        return;
    }
    // Direction and time are stored before any shot is created, so a firing refused by a full pool
    // still uses up its interval.
    set_s32(rdram, record + player_record::fire_direction, direction);
    set_s32(rdram, record + player_record::last_shot_time, game_clock(rdram));
    // The basic weapon is unlimited, and its -1 must not be used as a class-7 index. For the
    // others, a limit of 10 with a count starting at 0 is passed on the eleventh firing.
    if (weapon != basic_weapon) {
        add_to(rdram, record + player_record::weapon_shots, 1);
        const std::uint32_t weapon_definition = game::definitions::class7_record::at(static_cast<std::uint32_t>(weapon));
        if (s32_at(rdram, weapon_definition + weapon_shot_limit) < s32_at(rdram, record + player_record::weapon_shots)) {
            set_s32(rdram, record + player_record::weapon_kind, basic_weapon);
        }
    }
    // Converted only after the direction test, which compares the raw aim; turning in first-person
    // view therefore does not count as a new direction.
    a = call(rdram, ctx, aim_relative_to_facing, frame.object, a).v0_s32();
    set_s32(rdram, aim_angle_word, a);
    fire_weapon(rdram, ctx, frame, weapon, a);
}

} // namespace korvalis::players

// aim_relative_to_facing(object, angle): in the first-person view the angle
// is taken from the object's facing (a right-pointing aim fires ahead);
// otherwise it is returned as it is.
TALVEX_ROUTINE(aim_relative_to_facing) {
    const std::uint32_t object = a0(ctx);
    const std::int32_t angle = static_cast<std::int32_t>(a1(ctx));
    if (load_s32(rdram, camera::first_person_active_word) == 0) {
        ret_s32(ctx, angle);
        return;
    }
    // The sum wraps on the 4096-step circle: heading 3500 with angle 0 gives 4524, returned as
    // 428.
    ret_s32(ctx, add32(add32(load_s16(rdram, object + object_record::heading), angle), 1024) & 0xFFF);
}

// player_fire_shot(position, type, record, angle): class-4 shots of the type
// from 350 below the position, led by one frame of the player's motion: a
// burst of three for type 0 (target speeds v, 6v/7, 5v/7, starting at rest),
// one shot otherwise. Returns the last round's shot, 0 when it was refused.
TALVEX_ROUTINE(player_fire_shot) {
    const std::uint32_t position = a0(ctx);
    const std::uint32_t type = a1(ctx);
    const std::uint32_t record = a2(ctx);
    const std::int32_t angle = static_cast<std::int32_t>(a3(ctx));
    // The start is copied because the caller may pass the player's own position words, which the
    // drop below would otherwise change.
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t start = frame.data();
    for (std::uint32_t k = 0; k < 3; ++k) {
        set_s32(rdram, start + 4 * k, s32_at(rdram, position + 4 * k));
    }
    set_s32(rdram, start + 8, sub32(s32_at(rdram, start + 8), shot_drop));
    const std::uint32_t definition = definitions::class45_record::at(type);
    const std::int32_t definition_speed = s32_at(rdram, definition + definitions::record::speed);
    const bool single = type == heavy_shot || type == slowing_shot || type == resting_shot;
    const std::int32_t rounds = single ? 1 : 3;
    const std::uint32_t player = load_u32(rdram, record + player_record::object);
    const std::int32_t frame_time = static_cast<std::int32_t>(objects_core::frame_time(rdram));
    std::uint32_t shot = 0;
    for (std::int32_t i = 0; i < rounds; ++i) {
        shot = call(rdram, ctx, object_create, objects::class_player_shot, definition, start).v0_u32();
        if (shot == 0) {
            // A refused round does not end the burst. Since the last round sets the result, a
            // burst can return 0 although earlier shots exist.
            continue;
        }
        const std::uint32_t flags = shot + object_record::flags;
        store_u32(rdram, flags, load_u32(rdram, flags) | flag_shot);
        std::int32_t v = 0;
        if (type == heavy_shot || type == slowing_shot) {
            if (type == heavy_shot) {
                set_s32(rdram, shot + object_record::pos_z, heavy_shot_height);
            }
            store_u32(rdram, shot + object_record::draw_routine, address_of::draw_object_sprite);
            v = definition_speed;
        } else if (type != resting_shot) {
            // Multiplying before dividing keeps the steps exact: a definition speed of 700 gives
            // 700, 600 and 500, so the burst spreads out in flight.
            v = div_s32(mul32(7 - i, definition_speed), 7).quotient;
            if (i > 0) {
                store_u32(rdram, flags, load_u32(rdram, flags) | flag_burst_follower);
            }
        }
        set_s32(rdram, shot + object_record::private_54, v);
        behaviours::head_and_move(rdram, ctx, shot, angle, v);
        const std::int32_t jitter = s32_at(rdram, shot_jitter_word);
        // Bit 0 of each draw moves the shot by either nothing or the full jitter word, separately
        // on x and y.
        const std::int32_t j1 = behaviours::random_draw(rdram, ctx) & 1;
        add_to(rdram, shot + object_record::pos_x, mul32(j1, jitter));
        const std::int32_t j2 = behaviours::random_draw(rdram, ctx) & 1;
        add_to(rdram, shot + object_record::pos_y, mul32(j2, jitter));
        const std::int32_t player_vx = s32_at(rdram, player + object_record::vel_x);
        const std::int32_t player_vy = s32_at(rdram, player + object_record::vel_y);
        add_to(rdram, shot + object_record::pos_x, mul32(player_vx, frame_time));
        add_to(rdram, shot + object_record::pos_y, mul32(player_vy, frame_time));
        if (type == heavy_shot) {
            add_to(rdram, shot + object_record::vel_x, player_vx);
            add_to(rdram, shot + object_record::vel_y, player_vy);
        }
        // Covers the half circle where the sine is negative; 2048 itself, straight along negative
        // x, is left out.
        if (angle >= 2049) {
            add_to(rdram, shot + object_record::pos_y, -rear_offset);
        }
        if (!single) {
            // The burst's target speed stays in private_54 while its current speed restarts at 1.
            // Dividing by 4096 truncates the velocity to -1, 0 or 1 per axis, and at 45 degrees to
            // 0 on both.
            set_s32(rdram, shot + object_record::speed, 1);
            set_s32(rdram, shot + object_record::vel_x, trig(rdram, ctx, by_address::fixed_cos, angle) / 4096);
            set_s32(rdram, shot + object_record::vel_y, trig(rdram, ctx, by_address::fixed_sin, angle) / 4096);
            behaviours::turn_instance(rdram, ctx, shot, angle);
        }
        // The parent is the player's record, not the player object.
        store_u32(rdram, shot + object_record::parent, record);
    }
    ret_u32(ctx, shot);
}
