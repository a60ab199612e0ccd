// The boss's decision routine: at every end of an action's animation it
// ends the stage, or picks a weighted attack, a health-triggered action or
// a movement mode from where the player stands.
#include "boss_steps.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::boss_steps;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;
namespace decision_record = korvalis::game::flow::game_record;

// An attack record's parameter word holds two things: the top four bits are a range condition and
// the low 28 bits a weight. 0x2000001E, for instance, is a middle-range attack of weight 30.
constexpr std::uint32_t range_bits = 0xF0000000u;
constexpr std::uint32_t range_far = 0x10000000u;
constexpr std::uint32_t range_middle = 0x20000000u;
constexpr std::uint32_t range_near = 0x40000000u;
constexpr std::uint32_t weight_bits = 0x0FFFFFFFu;
// These are matched against the record's kind byte. Kind 4 also matters after the decision:
// func_80010A3C looks for it in the attack kind word and then walks the boss at mode 0's speed.
constexpr std::uint8_t attack_fire = 1;
constexpr std::uint8_t attack_summon = 2;
constexpr std::uint8_t attack_charge = 4;
constexpr std::uint32_t summon_type = 0x21;
constexpr std::int32_t summon_instance_limit = 50;
constexpr std::int32_t charge_shake_amplitude = 0x14;
constexpr std::int32_t charge_shake_axes = 2;
constexpr std::int32_t stage_end_chain = 10;
constexpr std::int32_t death_chain = 30;

// One roll is shared out over a stage's attack records, so a weight reads as a chance in 100.
std::int32_t decision_roll(std::uint8_t* rdram, cpu_context* ctx) {
    return behaviours::random_below(rdram, ctx, 100);
}

// Whether an attack record may be chosen at distance `distance` (no player:
// only records without a range condition).
bool attack_eligible(std::uint8_t* rdram, std::uint8_t kind, std::uint32_t parameter, bool has_player, std::int32_t distance) {
    // A new fire attack must wait until both counters of the previous one are back at 0; the other
    // kinds don't look at them.
    if (kind == attack_fire && (load_s32(rdram, boss_volleys_left) != 0 || load_s32(rdram, boss_stream_left) != 0)) {
        return false;
    }
    // The whole nibble is compared, so a record with none of these bits, or with several, counts
    // as having no range condition. Distances arrive in steps of 100: near ends at 8900, middle
    // runs from 9100 to 24900 and far starts at 25100. Exactly 9000 or 25000 meets none of the
    // three.
    switch (parameter & range_bits) {
    case range_far:
        return has_player && distance >= 25001;
    case range_middle:
        return has_player && distance >= 9001 && distance <= 24999;
    case range_near:
        return has_player && distance <= 8999;
    default:
        return true;
    }
}

// The movement mode toward the player, or -1 for none.
std::int32_t movement_mode(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o, std::uint32_t player, std::int32_t stage) {
    // Adding 256 and masking with 0xE00 rounds the aim to the nearest of eight directions, 512
    // apart on a circle of 4096: an aim of 700 becomes 512 and one of 800 becomes 1024. The
    // difference is therefore taken to that direction, not to the player's exact angle.
    const std::int32_t a = behaviours::aim_angle_at(rdram, ctx, o, player);
    std::int32_t diff = sub32(static_cast<std::int32_t>(add32(a, 256) & 0xE00), behaviours::heading_of(rdram, o));
    // Brings the difference into -2048..2047 so that the shorter way round is used: direction 512
    // seen from heading 3584 gives -3072, which becomes 1024.
    while (diff >= 2048) {
        diff -= 4096;
    }
    while (diff < -2048) {
        diff += 4096;
    }
    // The sign of the difference picks the turning mode, 3 for positive and 2 for negative. A
    // difference of 0 never gets to use it, because the next test returns first.
    const std::int32_t turn_angle = diff < 0 ? -diff : diff;
    const std::int32_t turn = diff > 0 ? 3 : 2;
    // A mode whose record has no animation is one the stage doesn't offer. Only the two walking
    // modes are looked up this way.
    const auto has = [&](std::uint32_t mode) {
        return record_animation(rdram, boss_record(rdram, stage, boss_stage_entry::modes + mode)) != boss_action::none;
    };
    // Within about 49 degrees of the rounded direction the boss walks, or reports -1 if the stage
    // has no mode 0; it doesn't turn for so small an angle.
    if (turn_angle < 553) {
        return has(0) ? 0 : -1;
    }
    // From 135 degrees on, mode 1 is preferred, and turning on the spot is the fallback for stages
    // without it.
    if (turn_angle >= 1536) {
        return has(1) ? 1 : turn;
    }
    // Modes 4 and 5 are considered only beyond 9000 and with the direction roughly to one side,
    // 669 to 1379 or about 59 to 121 degrees. This reads the distance word itself, so the caller
    // must have updated it first.
    if (boss_word(rdram, decision_record::boss_distance) < 9001 || turn_angle < 669 || turn_angle >= 1380) {
        return turn;
    }
    // Of the 256 possible values, 0 to 128 turn and the other 127 go on to mode 4 or 5. The number
    // is drawn on this path alone, so the earlier returns leave the random sequence untouched.
    const std::int32_t b = behaviours::random_draw(rdram, ctx) & 0xFF;
    if (b < 129) {
        return turn;
    }
    return diff > 0 ? 5 : 4;
}

} // namespace

// boss_choose_action(boss object): the next action, described in the game
// record's action state, movement mode and attack kind. Without a current
// player object it measures no distance, passes over ranged attacks and
// movement, and arms itself again when nothing else was chosen.
TALVEX_ROUTINE(boss_choose_action) {
    const std::uint32_t o = a0(ctx);
    const std::int32_t stage = boss_stage(rdram);
    // All three words are cleared before anything is chosen. Both loops below run only while the
    // action is none, and func_80010A3C reads a mode of -1 as standing still.
    set_boss_word(rdram, decision_record::boss_action, flow::boss_action_none);
    set_boss_word(rdram, decision_record::boss_attack_kind, -1);
    set_boss_word(rdram, decision_record::boss_move_mode, -1);
    const std::uint32_t record = current_player_record(rdram);
    const std::uint32_t player = load_u32(rdram, record + players::player_record::object);
    if (player != 0) {
        const std::int32_t dx = sub32(load_s32(rdram, o + object_record::pos_x), load_s32(rdram, player + object_record::pos_x));
        const std::int32_t dy = sub32(load_s32(rdram, o + object_record::pos_y), load_s32(rdram, player + object_record::pos_y));
        // Each square is divided by 10000 before the sum and the root is multiplied by 100
        // afterwards, which keeps the sum small but makes the distance a multiple of 100.
        // Differences of 3000 and 4000 give 900 + 1600 = 2500, root 50, distance 5000. Height is
        // not counted.
        const std::int32_t squares = add32(div_s32(mul32(dy, dy), 10000).quotient, div_s32(mul32(dx, dx), 10000).quotient);
        const std::int32_t d = call(rdram, ctx, by_address::int_sqrt, squares).v0_s32();
        set_boss_word(rdram, decision_record::boss_distance, mul32(d, 100));
    }
    // Without a player the word still holds an earlier decision's distance, which is why
    // attack_eligible is told separately whether there is a player.
    const std::int32_t distance = boss_word(rdram, decision_record::boss_distance);

    // The health is kept in the player's record as 8.8 fixed point and the shift drops the
    // fraction: 0x1E80, or 30.5, counts as 30 and already meets a threshold of 30.
    const std::int32_t health = sra32(load_s32(rdram, record + players::player_record::boss_health), 8);
    if (health <= boss_threshold(rdram, stage)) {
        store_u32(rdram, boss_announced_stage, static_cast<std::uint32_t>(stage));
        // Setting the action here makes both loops below pass without choosing, so the stage end
        // can't be replaced by an attack.
        set_boss_word(rdram, decision_record::boss_action, flow::boss_action_stage);
        const std::uint32_t end = boss_record(rdram, stage, boss_stage_entry::stage_end);
        const std::uint8_t invulnerable = record_invulnerable(
            rdram, boss_stage_entry::record(boss_stage_table_0, static_cast<std::uint32_t>(stage), boss_stage_entry::stage_end));
        // Stages count down, so stage 0 is the last. It ends in anim_end_hold, since
        // boss_stage_advance would subtract 1 and look for a stage -1.
        start_action(rdram, ctx, o, record_animation(rdram, end), stage == 0 ? address_of::anim_end_hold : address_of::boss_stage_advance,
            callback_at_end, invulnerable);
        call(rdram, ctx, boss_explosion_spawn, stage == 0 ? death_chain : stage_end_chain);
    }
    // Drawn even when the stage end has just been chosen, so a decision takes this random number
    // either way.
    std::int32_t r = decision_roll(rdram, ctx);

    // Eligible weights are subtracted in table order until the roll falls below 0. With weights 30
    // and 20, a roll of 45 leaves 15 and then -5, so the second attack is taken; a roll of 50 or
    // more takes neither and falls through to the later choices. An ineligible record takes
    // nothing from the roll.
    for (std::uint32_t k = 0;
         k < boss_stage_entry::attack_count && boss_word(rdram, decision_record::boss_action) == flow::boss_action_none; ++k) {
        const std::uint32_t attack = boss_record(rdram, stage, boss_stage_entry::attacks + k);
        const std::int32_t animation = record_animation(rdram, attack);
        if (animation == boss_action::none) {
            break;
        }
        const std::uint8_t kind = load_u8(rdram, attack + boss_action::kind);
        const std::uint32_t parameter = load_u32(rdram, attack + boss_action::parameter);
        if (!attack_eligible(rdram, kind, parameter, player != 0, distance)) {
            continue;
        }
        r = sub32(r, static_cast<std::int32_t>(parameter & weight_bits));
        if (r >= 0) {
            continue;
        }
        std::uint32_t callback = address_of::boss_choose_action;
        std::int32_t frame = callback_at_end;
        // Stored before the animation is checked, so an attack without an animation leaves its
        // kind in place even if a movement follows.
        set_boss_word(rdram, decision_record::boss_attack_kind, kind);
        // Fire and charge put their own callback on frame 1 instead of arming this routine for the
        // end of the animation.
        if (kind == attack_fire) {
            callback = address_of::boss_fire_callback;
            frame = 1;
        } else if (kind == attack_summon) {
            // With 48 slots counted the summon still goes ahead; from 49 on it is skipped, though
            // the attack itself carries on.
            if (load_s32(rdram, rendering::instance_slot_count) + 1 < summon_instance_limit) {
                call(rdram, ctx, func_8001AF44, summon_type, behaviours::position_of(o), 0u);
            }
        } else if (kind == attack_charge) {
            callback = address_of::boss_effect_callback;
            frame = 1;
            call(rdram, ctx, by_address::camera_shake, charge_shake_amplitude, charge_shake_axes);
        }
        // Such an attack has its effect without taking up the boss's action. The remaining records
        // get a fresh roll, because this one is already below 0 and would select the next eligible
        // record whatever its weight.
        if (animation == boss_action::no_animation) {
            r = decision_roll(rdram, ctx);
            continue;
        }
        start_action(rdram, ctx, o, animation, callback, frame, record_invulnerable(rdram, attack));
        set_boss_word(rdram, decision_record::boss_action, flow::boss_action_attack);
    }

    for (std::uint32_t k = 0;
         k < boss_stage_entry::triggered_count && boss_word(rdram, decision_record::boss_action) == flow::boss_action_none; ++k) {
        const std::uint32_t triggered = boss_record(rdram, stage, boss_stage_entry::triggered + k);
        const std::int32_t animation = record_animation(rdram, triggered);
        if (animation == boss_action::none) {
            break;
        }
        // A non-zero kind byte marks an action already used. boss_stage_advance clears the bytes
        // of the stage it enters, so each action plays at most once per stage entry.
        if (load_u8(rdram, triggered + boss_action::kind) != 0) {
            continue;
        }
        // A base of 0 divides through the runtime's helpers: the game goes on.
        const std::int32_t left =
            div_s32(mul32(sub32(health, boss_threshold(rdram, stage)), 100), boss_threshold(rdram, stage + 1)).quotient;
        // The parameter is a percentage at or below which the action fires. With health 40, this
        // stage's threshold 20 and the next higher stage's 50, (40 - 20) * 100 / 50 gives 40, so a
        // parameter of 40 or more fires. The base is the upper threshold itself, not the span
        // between the two.
        if (record_parameter(rdram, triggered) >= left) {
            store_u8(rdram, triggered + boss_action::kind, 1);
            start_action(rdram, ctx, o, animation, address_of::boss_choose_action, callback_at_end, record_invulnerable(rdram, triggered));
            set_boss_word(rdram, decision_record::boss_action, flow::boss_action_triggered);
        }
    }

    if (boss_word(rdram, decision_record::boss_action) != flow::boss_action_none) {
        return;
    }
    // The current animation is left as it is; arming its end is what brings the next decision on
    // this path.
    if (player == 0) {
        behaviours::arm_anim_callback(rdram, ctx, o, address_of::boss_choose_action, callback_at_end);
        return;
    }
    const std::int32_t mode = movement_mode(rdram, ctx, o, player, stage);
    // Stored even when it is -1, which makes func_80010A3C stop the boss in place.
    set_boss_word(rdram, decision_record::boss_move_mode, mode);
    if (mode >= 0) {
        set_boss_word(rdram, decision_record::boss_action, flow::boss_action_move);
        const std::uint32_t move = boss_record(rdram, stage, boss_stage_entry::modes + static_cast<std::uint32_t>(mode));
        start_action(rdram, ctx, o, record_animation(rdram, move), address_of::boss_choose_action, callback_at_end,
            record_invulnerable(rdram, move));
    }
}
