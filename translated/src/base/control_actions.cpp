// The control-settings file and the button-sequence actions. The game
// recognises fourteen sequences of game buttons, each pressed within 1000
// time units of the one before; on the first frame without a new press after
// a sequence completes, its action becomes the input record's pending action,
// which the frame step has run_control_action carry out. The sequences come
// from a pool of button masks loaded from the control-settings file, given out
// to the actions by a definition command. Also the routines that turn button
// names into masks and back.
#include "definition_commands.h"
#include "file_helpers.h"

#include "translated/game/clock.h"
#include "translated/game/controls.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::controls;
using korvalis::definitions::command_arg;
using korvalis::definitions::command_arg_s32;
using korvalis::definitions::store_s16;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;
namespace by_address = korvalis::by_address;
namespace player_record = korvalis::game::players::player_record;

namespace {

constexpr std::int32_t no_action = -1;
constexpr std::uint32_t longest_name = binding_name_buffer - 1;

std::uint32_t progress_of(std::uint32_t i) {
    return progress + 2 * i;
}
std::uint32_t timer_of(std::uint32_t i) {
    return timers + 2 * i;
}

// The unknown-name report of button_name_to_bit (it does not return).
void report_unknown_button(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, fatal_report, unknown_button_message, name, load_u32(rdram, unknown_button_report_word));
}

// Index of `name` (ignoring case) in a null-ended table of string addresses,
// or -1.
std::int32_t find_name(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name, std::uint32_t table) {
    for (std::uint32_t k = 0;; ++k) {
        const std::uint32_t entry = load_u32(rdram, table + 4 * k);
        if (entry == 0) {
            return -1;
        }
        if (call(rdram, ctx, game_strcasecmp, name, entry).v0_s32() == 0) {
            return static_cast<std::int32_t>(k);
        }
    }
}

// The state conditions of the actions.
bool front_end(std::uint8_t* rdram) {
    return load_s32(rdram, flow::game_state_words::state) == flow::state_front_end;
}
bool in_play(std::uint8_t* rdram) {
    return load_s32(rdram, flow::game_state_words::state) == flow::state_play &&
        load_s32(rdram, flow::game_state_words::play_substate) == 3 && load_s32(rdram, flow::game_state_words::pause) == 0;
}

void play_cue_0(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::play_sfx, 0u, 0u, 1u, 0u);
}

// Leaves the current front-end screen and opens the main menu.
void switch_screen(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::menu_leave_screen, 0u, 0u, 0u);
    play_cue_0(rdram, ctx);
    call(rdram, ctx, by_address::menu_open_screen, flow::main_menu_screen, 1u);
}

// A bonus of `kind` for player record `p`: the first five of a level play
// cue 0 and grant it; later ones only count.
void grant_bonus(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t p, std::int32_t kind) {
    const std::int32_t granted = load_s32(rdram, objects::level_bonus_counter);
    store_u32(rdram, objects::level_bonus_counter, static_cast<std::uint32_t>(granted + 1));
    if (granted >= objects::level_bonus_limit) {
        return;
    }
    play_cue_0(rdram, ctx);
    switch (kind) {
    case 6: {
        const std::uint32_t character = load_u32(rdram, p + player_record::object);
        if (load_u32(rdram, p + player_record::companion_object) == 0) {
            const std::uint32_t companion = call(
                rdram, ctx, by_address::object_create, 6u, definitions::class6_record::at(0), character + objects::object_record::pos_x)
                                                .v0_u32();
            store_u32(rdram, p + player_record::companion_object, companion);
        }
        const std::uint32_t companion = load_u32(rdram, p + player_record::companion_object);
        if (companion != 0) {
            store_u32(rdram, companion + objects::object_record::parent, p);
            const std::uint32_t health = character + objects::object_record::health;
            const std::int32_t boost = mul32(256, load_s32(rdram, objects::companion_health_boost_word));
            store_u16(rdram, health, static_cast<std::uint16_t>(static_cast<std::uint32_t>(load_s16(rdram, health) + boost)));
        }
        break;
    }
    case 7:
        store_u32(rdram, p + player_record::speed_bonus, load_u32(rdram, p + player_record::speed_bonus) + 1);
        break;
    default:
        store_u32(rdram, p + player_record::weapon_kind, static_cast<std::uint32_t>(kind));
        store_u32(rdram, p + player_record::weapon_shots, 0);
        break;
    }
}

} // namespace

// control_settings_load(): the first 800 bytes of the control-settings file
// become the pool of button masks, of which nothing is given out yet. A file
// that does not load, or holds fewer than 800 bytes, stops with a message
// naming it and its size: the pool would be copied from a null block or from
// past the file's end.
TALVEX_ROUTINE(control_settings_load) {
    GuestStackFrame frame(rdram, ctx, 4);
    const std::uint32_t size_word = frame.data();
    store_u32(rdram, size_word, 0);
    const std::uint32_t block = call(rdram, ctx, load_named_file, settings_file_name, size_word).v0_u32();
    const std::uint32_t size = load_u32(rdram, size_word);
    const std::string file = guest_string(rdram, settings_file_name);
    if (block == 0) {
        stop_with_message(rdram, ctx, message("control_settings_load: %s (%u bytes) could not be loaded", file.c_str(), size));
    }
    if (size < settings_file_bytes) {
        stop_with_message(rdram, ctx,
            message("control_settings_load: %s holds %u bytes; the button masks need %u", file.c_str(), size, settings_file_bytes));
    }
    call(rdram, ctx, game_memcpy, sequence_pool, block, settings_file_bytes);
    call(rdram, ctx, release_file, block);
    store_u32(rdram, pool_used_word, 0);
    store_u32(rdram, unlock_word, 0);
    store_u32(rdram, flow::demo_loop_word, 0);
    store_u32(rdram, cleared_word, 0);
}

// define_control_action(command: action, w2, -, w4, w5, w6, length): gives
// the action the next `length` masks of the pool (actions 1, 12 and 13 take
// fixed sequences of the game image instead, the pool advancing all the
// same). Running the pool to 400 entries is the game's fatal report.
TALVEX_ROUTINE(define_control_action) {
    const std::uint32_t command = a0(ctx);
    const std::uint32_t n = command_arg(rdram, command, 1);
    const std::uint32_t r = control_action::at(n);
    const std::int32_t used = load_s32(rdram, pool_used_word);
    const std::int32_t length = command_arg_s32(rdram, command, 7);
    store_u32(rdram, r + control_action::sequence, sequence_pool + 2 * static_cast<std::uint32_t>(used));
    store_u32(rdram, r + control_action::length, static_cast<std::uint32_t>(length));
    store_u32(rdram, r + control_action::arg2, command_arg(rdram, command, 2));
    store_u32(rdram, r + control_action::arg4, command_arg(rdram, command, 4));
    store_u32(rdram, r + control_action::arg5, command_arg(rdram, command, 5));
    store_u32(rdram, r + control_action::arg6, command_arg(rdram, command, 6));
    if (used + length >= static_cast<std::int32_t>(sequence_pool_entries)) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, fatal_report, pool_full_message, used, length, sequence_pool_entries);
        return;
    }
    store_u32(rdram, pool_used_word, static_cast<std::uint32_t>(used + length));
    for (const FixedSequence& fixed : fixed_sequences) {
        if (fixed.action == n) {
            store_u32(rdram, r + control_action::length, static_cast<std::uint32_t>(fixed.length));
            store_u32(rdram, r + control_action::sequence, fixed.masks);
        }
    }
}

// control_sequences_reset(input record): no pending action; every action's
// progress -1 and timer 0.
TALVEX_ROUTINE(control_sequences_reset) {
    store_u32(rdram, a0(ctx) + players::input_record::pending_action, static_cast<std::uint32_t>(no_action));
    for (std::uint32_t i = 0; i < action_count; ++i) {
        store_s16(rdram, progress_of(i), -1);
        store_s16(rdram, timer_of(i), 0);
    }
}

// control_sequences_step(input record): the recogniser. A new press that is
// the next element of an action's sequence advances it (within 1000 time
// units of the previous one), any other new press starts it over; on a frame
// without a new press, a completed sequence becomes the record's pending
// action and the call returns its number (later actions wait for the next
// call). -1 when none fired. The state is shared by every input record.
//
// An action never defined (no sequence) is passed over: it would complete on
// every frame without a press and read its masks from address 0.
TALVEX_ROUTINE(control_sequences_step) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t current = load_u32(rdram, r + players::input_record::held_buttons);
    const std::uint32_t newly = current & ~load_u32(rdram, previous_buttons_word);
    store_u32(rdram, newly_pressed_word, newly);
    store_u32(rdram, previous_buttons_word, current);
    const std::int32_t dt = load_s32(rdram, clock::measured_step);
    for (std::uint32_t i = 0; i < action_count; ++i) {
        const std::uint32_t a = control_action::at(i);
        const std::uint32_t sequence = load_u32(rdram, a + control_action::sequence);
        const std::int32_t length = load_s32(rdram, a + control_action::length);
        if (sequence == 0 || length <= 0) {
            continue;
        }
        std::int32_t p = load_s16(rdram, progress_of(i));
        if (p < 0) {
            p = 0;
        }
        const std::int32_t h = p;
        std::int32_t t = load_s16(rdram, timer_of(i)) - dt;
        if (t <= 0) {
            p = 0;
        }
        if (newly != 0) {
            const std::int32_t element = load_s16(rdram, sequence + 2 * static_cast<std::uint32_t>(h));
            p = static_cast<std::int32_t>(newly) == element ? p + 1 : 0;
            t = step_window;
        } else if (p == length) {
            store_s16(rdram, progress_of(i), 0);
            store_s16(rdram, timer_of(i), 0);
            store_u32(rdram, r + players::input_record::pending_action, i);
            ret_s32(ctx, static_cast<std::int32_t>(i));
            return;
        }
        store_s16(rdram, progress_of(i), p);
        store_s16(rdram, timer_of(i), t);
    }
    ret_s32(ctx, no_action);
}

// run_control_action(address of an action number, player record): carries
// out the action where its state allows (front end: the screen switches, the
// demo loop, the overlay switch; in play: up to five bonuses a level; any
// state: the timed power-up) and sets the number to -1. -1 itself does
// nothing at all.
TALVEX_ROUTINE(run_control_action) {
    const std::uint32_t number = a0(ctx);
    const std::uint32_t p = a1(ctx);
    const std::int32_t action = load_s32(rdram, number);
    if (action == no_action) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    switch (action) {
    case 0:
        store_u32(rdram, players::power_up_active_word, 1);
        store_u32(rdram, rendering::backdrop_kind, 1);
        store_u32(rdram, players::power_up_start_word, load_u32(rdram, clock::game_time));
        break;
    case 1:
        if (front_end(rdram)) {
            store_u32(rdram, flow::demo_loop_word, 1);
            call(rdram, ctx, by_address::game_state_transition, 0u, 0u, 0u);
        }
        break;
    case 2:
        if (front_end(rdram)) {
            store_u32(rdram, flow::starting_lives_option, 50);
            switch_screen(rdram, ctx);
        }
        break;
    case 3:
        if (front_end(rdram)) {
            store_u32(rdram, unlock_word, 1);
            store_u32(rdram, flow::unlocked_item_word, flow::start_selection_item);
            switch_screen(rdram, ctx);
        }
        break;
    case 4:
        if (front_end(rdram)) {
            const std::uint32_t overlay = korvalis::game::frame::overlay_switch_word;
            store_u32(rdram, overlay, (load_u32(rdram, overlay) & 1) + 1);
        }
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        if (in_play(rdram)) {
            grant_bonus(rdram, ctx, p, action <= 9 ? action - 5 : action - 4);
        }
        break;
    default:
        break;
    }
    store_u32(rdram, number, static_cast<std::uint32_t>(no_action));
}

// button_name_to_bit(name): 1 << k for the first of the 14 button names equal
// to it ignoring case; a name not there is the game's fatal report.
TALVEX_ROUTINE(button_name_to_bit) {
    const std::uint32_t name = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t k = 0; k < button_count; ++k) {
        if (call(rdram, ctx, game_strcasecmp, name, load_u32(rdram, button_names + 4 * k)).v0_s32() == 0) {
            ret_u32(ctx, 1u << k);
            return;
        }
    }
    report_unknown_button(rdram, ctx, name);
}

// button_bit_to_name(mask): the name of the button when the mask is exactly
// one of the 14 button bits, else 0.
TALVEX_ROUTINE(button_bit_to_name) {
    const std::uint32_t mask = a0(ctx);
    for (std::uint32_t k = 0; k < button_count; ++k) {
        if (mask == 1u << k) {
            ret_u32(ctx, load_u32(rdram, button_names + 4 * k));
            return;
        }
    }
    ret_u32(ctx, 0);
}

// binding_string_parse(out s16 array, text): button names joined by '|'
// ("A|B"): the mask of each into the array; the first character after a name
// that is not '|' ends the text. Returns the number of names. A name is a run
// of letters and '_'; one longer than the 107 characters of the parser's
// buffer is refused as an unknown name (the game's fatal report) instead of
// overrunning it.
TALVEX_ROUTINE(binding_string_parse) {
    const std::uint32_t out = a0(ctx);
    std::uint32_t p = a1(ctx);
    GuestStackFrame frame(rdram, ctx, binding_name_buffer);
    const std::uint32_t buffer = frame.data();
    std::uint32_t count = 0;
    for (;;) {
        std::uint32_t length = 0;
        for (;;) {
            const std::uint8_t c = load_u8(rdram, p);
            if (c != '_' && call(rdram, ctx, game_isalpha, c).v0_u32() == 0) {
                break;
            }
            if (length == longest_name) {
                store_u8(rdram, buffer + length, 0);
                report_unknown_button(rdram, ctx, buffer);
                return;
            }
            store_u8(rdram, buffer + length++, c);
            ++p;
        }
        store_u8(rdram, buffer + length, 0);
        const std::uint32_t mask = call(rdram, ctx, button_name_to_bit, buffer).v0_u32();
        store_u16(rdram, out + 2 * count++, static_cast<std::uint16_t>(mask));
        if (load_u8(rdram, p) != '|') {
            break;
        }
        ++p;
    }
    ret_u32(ctx, count);
}

// name_table_lookup(name, first table, second table): the index of the name
// (ignoring case) in the first null-ended table of string addresses, else in
// the second, counting from 0 in each. Not found, or no first table, is the
// game's fatal report; no second table counts as an empty one.
TALVEX_ROUTINE(name_table_lookup) {
    const std::uint32_t name = a0(ctx);
    const std::uint32_t first = a1(ctx);
    const std::uint32_t second = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (first != 0) {
        for (const std::uint32_t table : {first, second}) {
            if (table == 0) {
                continue;
            }
            if (const std::int32_t index = find_name(rdram, ctx, name, table); index >= 0) {
                ret_s32(ctx, index);
                return;
            }
        }
    }
    call(rdram, ctx, fatal_report, unknown_name_message, name);
}
