// Score and extra lives, the status display's numbers and the timed pause
// overlay. Every crossed multiple of the bonus-life threshold is a life:
// straight into the stock, or, in life-pickup mode, a pickup in the arena
// that the player has to collect.
#include "../core/object_passes.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "native_hooks/hooks.h"
#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace player_record = players::player_record;
namespace wave_record = waves::wave_record;
namespace game_record = flow::game_record;

namespace {

// The life pickup's class-9 definition.
constexpr std::uint32_t life_pickup_index = 23;
// Pickups of one award stand apart by this much on x and on y.
constexpr std::int32_t pickup_spacing = 1000;
constexpr std::int32_t pause_cue = 0x15;
constexpr std::int32_t resume_cue = 0x16;
constexpr std::int32_t hud_stack_arguments = 11;

// Pause word values.
constexpr std::int32_t overlay_entering = 1;
constexpr std::int32_t overlay_paused = 2;
constexpr std::int32_t overlay_leaving = 3;
// Overlay timing: elapsed real time x 99, compared with these.
constexpr std::uint32_t overlay_time_scale = 99;
constexpr std::uint32_t entering_length = 30000;
constexpr std::uint32_t leaving_length = 34000;
constexpr std::uint32_t caption_x = 300;
constexpr std::uint32_t caption_y = 300;

std::int32_t current_wave_number(std::uint8_t* rdram) {
    return load_s32(rdram, wave_record::field(wave_record::wave_number));
}
std::int32_t saved_wave_number(std::uint8_t* rdram, std::uint32_t player) {
    return std::max(1, load_s32(rdram, player_record::at(player) + player_record::saved_wave_number));
}

// The overlay's time since its phase began, scaled.
std::uint32_t overlay_elapsed(std::uint8_t* rdram) {
    return (load_u32(rdram, clock::now_word) - load_u32(rdram, players::pause_overlay_stamp_word)) * overlay_time_scale;
}
void overlay_phase(std::uint8_t* rdram, std::int32_t phase) {
    store_u32(rdram, flow::game_state_words::pause, static_cast<std::uint32_t>(phase));
    store_u32(rdram, players::pause_overlay_stamp_word, load_u32(rdram, clock::now_word));
}

} // namespace

// award_lives(count, player record): the lives into the stock, or in
// life-pickup mode owed as pickups, one per life, placed from the player's
// position on in steps of 1000 on x and y. The owed count never goes below
// 0 (a negative count lowers it and places nothing); without a player object
// the pickups start at the arena's centre.
TALVEX_ROUTINE(award_lives) {
    const std::int32_t count = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t r = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t position = frame.data();
    const std::uint32_t player = load_u32(rdram, r + player_record::object);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        store_u32(rdram, position + 4 * axis, player != 0 ? load_u32(rdram, player + object_record::pos_x + 4 * axis) : 0u);
    }
    if (load_u32(rdram, players::life_pickup_mode_word) == 0) {
        store_u32(rdram, r + player_record::lives, add32(load_s32(rdram, r + player_record::lives), count));
        return;
    }
    const std::int32_t owed = add32(load_u8(rdram, r + player_record::pending_lives), count);
    store_u8(rdram, r + player_record::pending_lives, static_cast<std::uint8_t>(std::max(owed, 0)));
    const std::uint32_t definition = definitions::class9_record::at(life_pickup_index);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t pickup = call(rdram, ctx, object_create, class_effect, definition, position).v0_u32();
        if (pickup != 0) {
            call(rdram, ctx, get_function(load_s32(rdram, definition + object_definition::behaviour)), pickup, 1);
        }
        store_u32(rdram, position, add32(load_s32(rdram, position), pickup_spacing));
        store_u32(rdram, position + 4, add32(load_s32(rdram, position + 4), pickup_spacing));
    }
}

// add_score(points, player record): the new score; each multiple of the
// bonus-life threshold crossed is a life (none at the threshold 55000).
// A threshold of 0 takes the processor's quotients and the game goes on.
TALVEX_ROUTINE(add_score) {
    const std::int32_t points = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t r = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t threshold = load_s32(rdram, players::bonus_life_threshold_word);
    const std::int32_t old_score = load_s32(rdram, r + player_record::score);
    const std::int32_t new_score = add32(old_score, points);
    const std::int32_t before = div_s32(old_score, threshold).quotient;
    store_u32(rdram, r + player_record::score, static_cast<std::uint32_t>(new_score));
    if (load_s32(rdram, players::bonus_life_threshold_word) != players::no_bonus_threshold) {
        const std::int32_t lives = sub32(div_s32(new_score, threshold).quotient, before);
        if (lives != 0) {
            call(rdram, ctx, award_lives, lives, r);
        }
    }
    ret_u32(ctx, load_u32(rdram, r + player_record::score));
}

// hud_player_status(): the status display's fifteen numbers for one or two
// players, drawn in play and while a life is lost, never paused or in a
// round.
TALVEX_ROUTINE(hud_player_status) {
    GuestStackFrame frame(rdram, ctx, 0, hud_stack_arguments);
    two_player_sync_status(rdram);
    const std::int32_t current = load_s32(rdram, game_record::field(game_record::current_player));
    std::uint32_t main = 0;
    std::int32_t main_wave = current_wave_number(rdram);
    std::int32_t second_wave = 0;
    std::uint32_t count = 1;
    // The second panel's values, player 1's in a two-player game.
    std::uint32_t second[6] = {0, 0, 0, 0, 0, 0}; // score, lives, item slots 1 and 2, weapon, letter bits
    if (load_s32(rdram, game_record::field(game_record::players)) == 2) {
        main = player_record::at(0);
        const std::uint32_t p1 = player_record::at(1);
        second[0] = load_u32(rdram, p1 + player_record::score);
        second[1] = load_u32(rdram, p1 + player_record::lives);
        second[2] = load_u32(rdram, p1 + player_record::item_slot_a);
        second[3] = load_u32(rdram, p1 + player_record::item_slot_b);
        second[4] = load_u32(rdram, p1 + player_record::weapon_kind);
        second[5] = load_u8(rdram, p1 + player_record::letter_bits);
        count = 2;
        if (current == 0) {
            second_wave = saved_wave_number(rdram, 1);
        } else if (current == 1) {
            main_wave = saved_wave_number(rdram, 0);
            second_wave = current_wave_number(rdram);
        }
    } else {
        main = player_record::at(static_cast<std::uint32_t>(current));
    }
    const std::int32_t substate = load_s32(rdram, flow::game_state_words::play_substate);
    if (load_s32(rdram, flow::game_state_words::pause) != 0 || load_s32(rdram, wave_record::field(wave_record::round_index)) != -1 ||
        (substate != flow::play_running && substate != flow::play_life_lost)) {
        return;
    }
    std::int32_t second_value = main_wave;
    // The boss's health, while the fight is on and its word still names a
    // boss: after a death in the fight the boss is swept before the next
    // level start ends the fight, and its slot may hold another object.
    const std::uint32_t boss = load_u32(rdram, game_record::field(game_record::boss_object));
    if (load_s32(rdram, game_record::field(game_record::boss_fight)) != 0 && boss != 0 &&
        load_u8(rdram, boss + object_record::object_class) == objects::class_boss) {
        second_value = load_s16(rdram, boss + object_record::health);
    }
    frame.call(by_address::hud_text, load_u32(rdram, main + player_record::score), second_value,
        load_u32(rdram, main + player_record::lives), load_u32(rdram, main + player_record::item_slot_a),
        load_u32(rdram, main + player_record::item_slot_b), load_u32(rdram, main + player_record::weapon_kind),
        std::uint32_t {load_u8(rdram, main + player_record::letter_bits)}, second[0], second_wave, second[1], second[2], second[3],
        second[4], second[5], count);
}

// life_pickup_mode_set(value): extra lives come as pickups while it is
// non-zero; returns the value.
TALVEX_ROUTINE(life_pickup_mode_set) {
    store_u32(rdram, players::life_pickup_mode_word, a0(ctx));
    ret_u32(ctx, a0(ctx));
}

// pause_overlay_enter(): the overlay's first phase starts, with its cue.
TALVEX_ROUTINE(pause_overlay_enter) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::debug_printf, players::pause_enter_format);
    call(rdram, ctx, by_address::play_sfx, pause_cue, 0, 1, 0);
    overlay_phase(rdram, overlay_entering);
}

// pause_overlay_leave(): the leaving phase starts, with its cue, unless it
// already runs.
TALVEX_ROUTINE(pause_overlay_leave) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::debug_printf, players::pause_leave_format);
    if (load_s32(rdram, flow::game_state_words::pause) != overlay_leaving) {
        overlay_phase(rdram, overlay_leaving);
        call(rdram, ctx, by_address::play_sfx, resume_cue, 0, 1, 0);
    }
}

// pause_overlay_step(): phase 1 turns into 2 after about 303 ms of real
// time; 2 shows the pause caption; 3 slides the resume caption for about
// 343 ms and then ends the pause.
TALVEX_ROUTINE(pause_overlay_step) {
    GuestStackFrame frame(rdram, ctx, 0);
    switch (load_s32(rdram, flow::game_state_words::pause)) {
    case overlay_entering:
        if (overlay_elapsed(rdram) >= entering_length) {
            store_u32(rdram, flow::game_state_words::pause, overlay_paused);
        }
        break;
    case overlay_paused:
        call(rdram, ctx, by_address::debug_draw_text, players::pause_caption, caption_x, caption_y, players::pause_font_record);
        break;
    case overlay_leaving: {
        const std::uint32_t e = overlay_elapsed(rdram);
        if (e < leaving_length) {
            call(rdram, ctx, by_address::debug_draw_text, players::resume_caption, div_u32(e, 100).quotient + caption_x, caption_y,
                players::pause_font_record);
        } else {
            store_u32(rdram, flow::game_state_words::pause, 0);
        }
        break;
    }
    default:
        break;
    }
}
