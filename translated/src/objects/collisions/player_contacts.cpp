// The player character against enemies, class-3 creatures and tokens, enemy
// shots, the boss and the other player: whether a contact hurts (the hit
// itself is player_take_hit), latching enemies, and the tokens collected in
// sequence for the growing token bonus.
#include "collision_steps.h"

#include "translated/game/camera.h"
#include "translated/game/players.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::collisions;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::uint32_t player_immune_flags = players::flag_power_up | players::flag_invulnerable;
constexpr std::uint32_t remove_second_party = 0x20;
constexpr std::uint32_t latcher_type = 33;
constexpr std::uint32_t latcher_latched_animation = 3;
constexpr std::uint32_t latching_animation = 6;
constexpr std::uint32_t shaken_off_pause = 500;
constexpr std::uint32_t first_chaser_type = 4;
constexpr std::int32_t token_bonus_step = 1000;
constexpr std::int32_t token_bonus_top = 5000;
constexpr std::int32_t popup_stagger_divisor = 3;
constexpr std::int32_t no_popup_camera_mode = 3;
constexpr std::int32_t token_sound = 8;
constexpr std::int32_t player_push_share = 100;
constexpr std::int32_t boss_push_share = 1;
constexpr std::int32_t players_push_share = 10;

struct TokenLook {
    std::uint8_t red, green, blue;
    std::int32_t cue;
};
constexpr TokenLook token_looks[4] = {{0, 0, 240, 65}, {240, 0, 240, 64}, {240, 0, 0, 66}, {240, 240, 128, 67}};

// In the dying animation the character is never hurt.
bool player_dying(std::uint8_t* rdram, std::uint32_t player) {
    return animation_of(rdram, player) == players::animation_dying;
}
bool player_unhurt(std::uint8_t* rdram, std::uint32_t player) {
    return player_dying(rdram, player) || has_flag(rdram, player, player_immune_flags);
}

// The enemy faces the player along its axis: the bearing of the player off
// the enemy's heading, front and back folded together, is within `arc`.
bool player_on_axis(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t player, std::int32_t arc) {
    return off_axis(rdram, ctx, enemy, player) <= arc;
}

// A latching enemy latches on unless it is latched already or was shaken
// off 500 units ago or less; it hurts once the latch limit is reached.
bool latch_on(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t player) {
    const std::uint8_t animation = animation_of(rdram, enemy);
    const std::uint32_t since_shaken = clock_now(rdram) - load_u32(rdram, enemy + object_record::private_54);
    if (animation != latcher_latched_animation && animation != latching_animation && since_shaken > shaken_off_pause) {
        store_u32(rdram, player + players::latch_count, add32(load_s32(rdram, player + players::latch_count), 1));
        store_u32(rdram, enemy + object_record::parent, player);
        set_animation(rdram, ctx, enemy, latching_animation, 1);
        stop_object(rdram, ctx, enemy);
        arm_anim_callback(rdram, ctx, enemy, address_of::anim_end_start_anim3, callback_at_end);
    }
    return load_s32(rdram, player + players::latch_count) >= load_s32(rdram, players::latch_limit_word);
}

bool enemy_hurts(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t enemy, std::uint32_t player) {
    switch (type_of(rdram, enemy)) {
    case 1:
        return within_half_height_threshold(rdram, load_s32(rdram, enemy + object_record::pos_z));
    case 6:
        return player_on_axis(rdram, ctx, enemy, player, 700);
    case 7:
        return player_on_axis(rdram, ctx, enemy, player, 1000);
    case 8:
        return player_on_axis(rdram, ctx, enemy, player, 850);
    case latcher_type:
        return latch_on(rdram, ctx, enemy, player);
    default:
        return true;
    }
}

// A bonus popup of the bonus's definition at `at`, started; 0 when the pool
// refused it.
std::uint32_t token_popup(std::uint8_t* rdram, cpu_context* ctx, std::int32_t bonus, std::uint32_t at) {
    const std::uint32_t index =
        static_cast<std::uint32_t>(add32(static_cast<std::int32_t>(collisions::token_popup_base_index), div_s32(bonus, 1000).quotient));
    return start_effect_at(rdram, ctx, index, at);
}

// A token of type t collected: the sequence step, the flash and cues, the
// bonus paid (twice once the sequence is complete) with its popups, the
// tally lowered.
void collect_token(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t player, std::uint32_t token, std::uint32_t pp, std::uint32_t pt,
    std::uint32_t midpoint) {
    const std::uint32_t t = type_of(rdram, token);
    if (load_s16(rdram, waves::level_summary::class3_total) == 0) {
        store_u16(rdram, waves::level_summary::class3_total, static_cast<std::uint16_t>(-1));
    }
    const std::int32_t k = load_s32(rdram, players::token_progress_word);
    if (k < collisions::token_sequence_length &&
        load_u32(rdram, collisions::token_sequence_table + 4 * static_cast<std::uint32_t>(k)) == t) {
        store_u32(rdram, players::token_progress_word, add32(k, 1));
    }
    const TokenLook& look = token_looks[t];
    call(rdram, ctx, by_address::instance_set_flash_color, instance_of(rdram, player), look.red, look.green, look.blue);
    call(rdram, ctx, by_address::sfx_hook_nop, token_sound);
    play_cue(rdram, ctx, token_sound);
    play_cue(rdram, ctx, look.cue);

    const std::uint32_t bonus_word = game_record_field(collisions::token_bonus);
    std::int32_t bonus = load_s32(rdram, bonus_word);
    if (bonus < token_bonus_top) {
        bonus = add32(bonus, token_bonus_step);
        store_u32(rdram, bonus_word, bonus);
    }
    const std::uint32_t record = character_record(rdram, player);
    call(rdram, ctx, add_score, bonus, record);
    contact_midpoint(rdram, midpoint, pp, pt);
    const bool popups = load_s32(rdram, camera::level_camera_mode_word) != no_popup_camera_mode;
    if (popups) {
        token_popup(rdram, ctx, bonus, midpoint);
    }
    if (load_s32(rdram, players::token_progress_word) == collisions::token_sequence_length) {
        call(rdram, ctx, add_score, bonus, record);
        if (popups) {
            const std::uint32_t second = token_popup(rdram, ctx, bonus, midpoint);
            if (second != 0) {
                hold_back_popup(rdram, second, popup_stagger_divisor);
            }
        }
    }
    add_to_s16(rdram, class3_live_count(t), -1);
}

} // namespace

// collide_class0_class2(enemy, player character, contact points). An enemy
// whose contact counts as a hit and that is out of health, or any such enemy
// while a round runs, is destroyed (paid for outside rounds). One that a
// contact earlier in the same pass already destroyed (it is in its dying
// animation) is neither paid for nor destroyed again.
TALVEX_ROUTINE(collide_class0_class2) {
    const std::uint32_t enemy = a0(ctx);
    const std::uint32_t player = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (player_unhurt(rdram, player)) {
        ret_u32(ctx, 0);
        return;
    }
    const bool dying = animation_of(rdram, enemy) == animation_out_of_play;
    if (enemy_hurts(rdram, ctx, enemy, player)) {
        call(rdram, ctx, player_take_hit, player, enemy);
        const bool round = round_running(rdram);
        if ((health_of(rdram, enemy) <= 0 || round) && !dying) {
            if (!round) {
                call(rdram, ctx, add_score, load_s16(rdram, definition_of(rdram, enemy) + object_definition::score),
                    character_record(rdram, player));
            }
            call(rdram, ctx, enemy_destroy, enemy, 0);
        }
    }
    ret_u32(ctx, 0);
}

// collide_class2_class3(player character, creature, contact points): a
// chaser hurts (only the dying animation protects); a token is collected.
TALVEX_ROUTINE(collide_class2_class3) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t creature = a1(ctx);
    const std::uint32_t pp = a2(ctx);
    const std::uint32_t pc = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    if (type_of(rdram, creature) >= first_chaser_type) {
        if (!player_dying(rdram, player)) {
            call(rdram, ctx, player_take_hit, player, creature);
        }
        ret_u32(ctx, 0);
        return;
    }
    collect_token(rdram, ctx, player, creature, pp, pc, frame.data());
    ret_u32(ctx, remove_second_party);
}

// collide_class2_class5(player character, enemy shot): the shot hurts a
// player that is not immune, and goes in any case.
TALVEX_ROUTINE(collide_class2_class5) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t shot = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (!player_unhurt(rdram, player)) {
        call(rdram, ctx, player_take_hit, player, shot);
    }
    ret_u32(ctx, remove_second_party);
}

// collide_class2_class8(player character, boss, contact points): the
// character is pushed off the boss (nearly the whole push) and hurt.
TALVEX_ROUTINE(collide_class2_class8) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t boss = a1(ctx);
    const std::uint32_t pp = a2(ctx);
    const std::uint32_t pb = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(objects_push_apart, player, boss, player_push_share, boss_push_share, pp, pb);
    if (!player_unhurt(rdram, player)) {
        call(rdram, ctx, player_take_hit, player, boss);
    }
    ret_u32(ctx, 0);
}

// collide_class2_class2(character, character, contact points): the two
// players push each other apart, half each.
TALVEX_ROUTINE(collide_class2_class2) {
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(objects_push_apart, a0(ctx), a1(ctx), players_push_share, players_push_share, a2(ctx), a3(ctx));
    ret_u32(ctx, 0);
}
