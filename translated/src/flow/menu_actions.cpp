// The front end's item callbacks: starting a game, leaving the front end,
// resuming or quitting a paused game, the options with their defaults, and
// the control-scheme screen with its two preview models.
#include "menu_common.h"

#include "translated/game/audio.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
using namespace korvalis::flow::menu;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace player_record = korvalis::game::players::player_record;
namespace object_record = korvalis::game::objects::object_record;
namespace gs = korvalis::game::flow::game_state_words;

namespace {

// Offsets into the block that also holds the two volume words. options_reset fills these words,
// and option_bonus_life_cycle and option_music_track correct theirs after a menu change.
constexpr std::uint32_t option_music_track_word = option_block + 0x04;
constexpr std::uint32_t option_word_08 = option_block + 0x08;
constexpr std::uint32_t option_speed_word = option_block + 0x0C;
constexpr std::uint32_t option_bonus_life_word = option_block + 0x10;
constexpr std::uint32_t option_lives_word = option_block + 0x14;

// Gives the guest address of the player's flags word, not its contents, so callers pass it to
// load_u32 or store_u32, or hand it on as a pointer.
std::uint32_t control_word(std::uint32_t player) {
    return player_record::at(player) + player_record::input + players::input_record::flags;
}

// Reads the level index from player 0's record, whatever the number of players, so two-player
// games start at that level too.
std::uint32_t start_level(std::uint8_t* rdram) {
    return load_u32(rdram, player_record::at(0) + player_start_level_index);
}

// Second half of the one-player and turn-taking starts, reached through the address handed to
// menu_leave_screen. Clears the start word, sweeps removed objects, sets the backdrop and goes
// through a frame submit and end before it asks for the transition. The start level is read last,
// after those calls have run.
void next_play(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t players, std::uint32_t mode) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    store_u32(rdram, game_start_clear_word, 0);
    call(rdram, ctx, by_address::objects_sweep_removed);
    // Five arguments go through the frame, which is built with an extra 1 for this. Calls with
    // four or fewer use plain call.
    frame.call(by_address::backdrop_set, 0, 0, 10, 0, 0);
    call(rdram, ctx, by_address::frame_submit_nop, 0);
    call(rdram, ctx, by_address::frame_end_entry);
    call(rdram, ctx, game_state_transition, start_level(rdram), players, mode);
}

// The start selection's label buffer, which the label is formatted into.
std::uint32_t checked_selection_label(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t label = load_u32(rdram, selection_label_word);
    // A null pointer is refused, and so is one whose 16 bytes do not lie in guest memory, before
    // format_text is given the buffer to write into.
    if (label == 0 || !korvalis::files::guest_range_ok(label, 16)) {
        korvalis::files::stop_with_message(
            rdram, ctx, korvalis::files::message("menu item 0x%08X: label buffer 0x%08X is not in memory", start_selection_item, label));
    }
    return label;
}

} // namespace

// menu_start_play_one(): leaves the front end for a one-player game.
TALVEX_ROUTINE(menu_start_play_one) {
    GuestStackFrame frame(rdram, ctx, 0);
    // The state word is set before menu_leave_screen is called, so the front-end state is already
    // in place when the second half is reached.
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_front_end));
    call(rdram, ctx, by_address::play_sfx, 12, 0, 1, 0);
    // The last argument is the guest address of the routine that carries on after the screen.
    // Other callers pass 0 there when nothing is to follow.
    call(rdram, ctx, menu_leave_screen, 1, 1, address_of::menu_next_play_one);
}

// menu_next_play_one(): starts a one-player game.
TALVEX_ROUTINE(menu_next_play_one) {
    next_play(rdram, ctx, 1, 0);
}

// menu_start_play_two(): leaves the front end for a two-player game.
TALVEX_ROUTINE(menu_start_play_two) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_front_end));
    call(rdram, ctx, menu_leave_screen, 1, 1, address_of::menu_next_play_two);
}

// menu_next_play_two(): starts a two-player game taking turns.
TALVEX_ROUTINE(menu_next_play_two) {
    next_play(rdram, ctx, 2, static_cast<std::uint32_t>(play_mode_two_players));
}

// menu_start_play_two_together(): leaves the front end for a two-player game
// played together.
TALVEX_ROUTINE(menu_start_play_two_together) {
    GuestStackFrame frame(rdram, ctx, 0);
    // Cleared here because menu_next_play_two_together does not go through next_play, which does
    // this for the other two ways of starting.
    store_u32(rdram, game_start_clear_word, 0);
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_front_end));
    call(rdram, ctx, menu_leave_screen, 1, 1, address_of::menu_next_play_two_together);
}

// menu_next_play_two_together(): starts a two-player game played together.
TALVEX_ROUTINE(menu_next_play_two_together) {
    GuestStackFrame frame(rdram, ctx, 0);
    // Goes straight to the transition, without the sweep, backdrop and frame calls that next_play
    // makes first.
    call(rdram, ctx, game_state_transition, start_level(rdram), 2, static_cast<std::uint32_t>(play_mode_simultaneous));
}

// menu_leave_to_attract(): leaves the front end for the attract loop.
TALVEX_ROUTINE(menu_leave_to_attract) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, menu_leave_screen, 1, 1, address_of::menu_next_attract);
}

// menu_next_attract(): the attract loop goes on.
TALVEX_ROUTINE(menu_next_attract) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    // Same sweep and backdrop as in next_play, but with no frame submitted before attract_advance
    // takes over.
    call(rdram, ctx, by_address::objects_sweep_removed);
    frame.call(by_address::backdrop_set, 0, 0, 10, 0, 0);
    call(rdram, ctx, attract_advance);
}

// menu_leave_to_high_scores(): leaves the front end for the table.
TALVEX_ROUTINE(menu_leave_to_high_scores) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, menu_leave_screen, 1, 1, address_of::menu_next_high_scores);
}

// menu_next_high_scores(): the high-score table.
TALVEX_ROUTINE(menu_next_high_scores) {
    (void)ctx;
    // Changing the state is all that is needed here. No guest routine is called, so no stack frame
    // is built.
    set_state(rdram, state_high_scores);
}

// menu_level_start(): starts the current level.
TALVEX_ROUTINE(menu_level_start) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::level_start, 0);
}

// menu_start_name_entry(): closes the screen and starts the name entry.
TALVEX_ROUTINE(menu_start_name_entry) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    // The screen is closed with menu_close_screen rather than menu_leave_screen, so no follow-up
    // routine is named. The state and phase are set directly below instead.
    call(rdram, ctx, menu_close_screen, 0, 0);
    store_u32(rdram, game_record::field(game_record::handled), handled_all);
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_player_out));
    // State and phase are a pair: the player-out state is entered at phase 1, and both are written
    // before the name-entry sequence starts.
    store_u32(rdram, gs::phase, 1);
    frame.call(by_address::sequence_start, name_entry_scene_name, 0, -60, 100, -70);
    call(rdram, ctx, by_address::message_text_update, 0, 2);
}

// pause_menu_resume(): play goes on, in the view chosen while paused.
TALVEX_ROUTINE(pause_menu_resume) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::play_sfx, 22, 0, 1, 0);
    // No follow-up address is passed, since the rest of the resume is done right here.
    call(rdram, ctx, menu_leave_screen, 0, 1, 0);
    call(rdram, ctx, by_address::pause_notify_nop, 0);
    store_u32(rdram, gs::pause, 0);
    const std::uint32_t player = player_record::at(load_u32(rdram, game_record::field(game_record::current_player)));
    // The view chosen while paused is held in a full word, but the player's record keeps it in a
    // byte, so it is cut to 8 bits before the comparison and the store.
    const std::uint8_t view = static_cast<std::uint8_t>(load_u32(rdram, pause_view_word));
    // The camera words are touched only when the view really changed. Resuming with the same view
    // leaves the snap flag and the transition counter as they were.
    if (view != load_u8(rdram, player + player_record::view_mode)) {
        store_u32(rdram, camera::snap_flag_word, 1);
        store_u32(rdram, camera::transition_counter_word, 20);
        store_u8(rdram, player + player_record::view_mode, view);
    }
}

// pause_menu_quit(): quits play to the front end.
TALVEX_ROUTINE(pause_menu_quit) {
    GuestStackFrame frame(rdram, ctx, 0);
    // The scene's objects are cleared before the pause word is reset and before the state moves to
    // the front end.
    call(rdram, ctx, by_address::objects_clear_scene);
    call(rdram, ctx, by_address::pause_notify_nop, 0);
    store_u32(rdram, gs::pause, 0);
    call(rdram, ctx, menu_leave_screen, 0, 1, 0);
    call(rdram, ctx, by_address::wave_stub, pause_quit_stub_name, 1);
    set_state(rdram, state_front_end);
    // The address passed is that of player 0's flags word, and the length is that of a whole input
    // record, not just the one word.
    call(rdram, ctx, by_address::game_memcpy, game_record::base, control_word(0), players::input_record::size);
}

// options_reset(refresh): the option defaults; with refresh, the start
// selection's label too.
TALVEX_ROUTINE(options_reset) {
    const std::uint32_t refresh = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // The volume defaults are read from guest memory, while the track, speed and bonus-life
    // defaults below are fixed numbers.
    const std::uint32_t effects = load_u32(rdram, default_effects_volume_word);
    const std::uint32_t music = load_u32(rdram, default_music_volume_word);
    store_u32(rdram, option_block + option_block_effects_volume, effects);
    store_u32(rdram, option_block + option_block_music_volume, music);
    // Storing the option words does not reach the audio side by itself, so both volumes are also
    // handed to their setters.
    call(rdram, ctx, by_address::set_sfx_volume, effects);
    call(rdram, ctx, by_address::set_music_volume, music);
    store_u32(rdram, option_music_track_word, 1);
    store_u32(rdram, option_speed_word, 4);
    store_u32(rdram, option_word_08, 1);
    // Must be one of the steps that option_bonus_life_cycle can settle on, as 25000 is.
    store_u32(rdram, option_bonus_life_word, 25000);
    store_u32(rdram, control_word(0), 0);
    store_u32(rdram, control_word(1), 0);
    // The default number of lives comes from player 0's record, so that record must be filled in
    // before this runs.
    store_u32(rdram, option_lives_word, load_u32(rdram, player_record::at(0) + player_default_lives));
    if (refresh != 0) {
        // selection_value_word holds a pointer to the value, and that pointer is what
        // selection_item_refresh expects. Callers passing refresh as 0 avoid its pointer checks
        // and label formatting.
        call(rdram, ctx, selection_item_refresh, load_u32(rdram, selection_value_word));
    }
    // Runs whether or not refresh was asked for, and after both control words were zeroed, so
    // whatever it writes to them stands.
    call(rdram, ctx, by_address::input_records_init);
}

// options_reset_shown(): the defaults, with the selection label refreshed.
TALVEX_ROUTINE(options_reset_shown) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, options_reset, 1);
}

// option_bonus_life_cycle(): snaps the threshold the menu moved by one onto
// the steps 10000, 25000, 50000, 100000, 105000.
TALVEX_ROUTINE(option_bonus_life_cycle) {
    (void)ctx;
    std::int32_t t = load_s32(rdram, option_bonus_life_word);
    // The remainder tells which way the menu moved the value. With a step of 5000, 25001 leaves 1,
    // meaning up, and 24999 leaves 4999, meaning down. An exact multiple leaves 0 and counts as
    // up.
    const std::int32_t r = div_s32(t, bonus_life_step).remainder;
    t -= r;
    if (r < bonus_life_step / 2) {
        // Moving up goes to the next multiple, while moving down is already there after the
        // subtraction. So 25001 becomes 30000 and 24999 becomes 20000.
        t += bonus_life_step;
    }
    // Maps the in-between multiples to the neighbouring step in the direction of travel: 30000,
    // reached going up from 25000, becomes 50000, and 20000, reached going down, becomes 10000. A
    // new step needs an entry for each direction that lands between steps.
    static constexpr struct {
        std::int32_t from, to;
    } snaps[] = {{15000, 25000}, {20000, 10000}, {30000, 50000}, {45000, 25000}, {55000, 100000}, {95000, 50000}};
    // Moving down from 10000 gives 5000, which is held at the lowest step.
    if (t < 10000) {
        t = 10000;
    }
    // The loop may run on after a match because no target value is also a source value. Keep it so
    // when adding entries, or one change could be mapped twice.
    for (const auto& s : snaps) {
        if (t == s.from) {
            t = s.to;
        }
    }
    // Anything at or past the top settles on it, so moving up from there stays put.
    if (t >= bonus_life_top) {
        t = bonus_life_top;
    }
    store_u32(rdram, option_bonus_life_word, static_cast<std::uint32_t>(t));
}

// option_music_track(&value): keeps the track within the track count and
// plays it.
TALVEX_ROUTINE(option_music_track) {
    const std::uint32_t value = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t n = load_s32(rdram, audio::music_track_count);
    // The menu item's count is refreshed from the audio data on each call, so it follows the track
    // count.
    store_u32(rdram, music_item_count_word, static_cast<std::uint32_t>(n));
    store_u32(rdram, option_music_track_word, static_cast<std::uint32_t>(std::min(load_s32(rdram, option_music_track_word), n)));
    // A value equal to the count is still accepted. Past it, the option word and the caller's
    // value both go back to 0, so the two agree.
    if (load_s32(rdram, value) > n) {
        store_u32(rdram, option_music_track_word, 0);
        store_u32(rdram, value, 0);
    }
    // The stored value counts from 0 and music_start is given one more, so a stored 0 starts track
    // 1.
    call(rdram, ctx, by_address::music_start, load_u32(rdram, value) + 1, 1);
}

// option_sound_test(&value): plays the effect.
TALVEX_ROUTINE(option_sound_test) {
    const std::uint32_t value = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // Unlike the music track, the value is used as the effect number without adding 1.
    call(rdram, ctx, by_address::play_sfx, load_u32(rdram, value), 0, 1, 0);
}

// option_sfx_volume(&value): applies the effects volume.
TALVEX_ROUTINE(option_sfx_volume) {
    const std::uint32_t value = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // Effect 3 is requested on each change, before the new volume is applied. option_music_volume
    // makes no such request.
    call(rdram, ctx, by_address::play_sfx, 3, 0, 1, 0);
    call(rdram, ctx, by_address::set_sfx_volume, load_u32(rdram, value));
}

// option_music_volume(&value): applies the music volume.
TALVEX_ROUTINE(option_music_volume) {
    const std::uint32_t value = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::set_music_volume, load_u32(rdram, value));
}

// selection_item_refresh(&value): a start selection that names a table
// entry, and its label.
TALVEX_ROUTINE(selection_item_refresh) {
    const std::uint32_t value = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // The value is read and written back through this pointer, so null or an address without 4
    // bytes in guest memory is refused first.
    if (value == 0 || !korvalis::files::guest_range_ok(value, 4)) {
        korvalis::files::stop_with_message(
            rdram, ctx, korvalis::files::message("menu item 0x%08X: value pointer 0x%08X is not in memory", start_selection_item, value));
    }
    std::int32_t v = load_s32(rdram, value);
    if (v < 0) {
        // A negative value skips the table lookup and becomes 1.
        v = 1;
    } else if (call(rdram, ctx, by_address::selection_table_get, v).v0_s32() == 0) {
        // An empty entry is stepped over in the direction of the last choice. If entry 5 is empty,
        // a direction of 1 gives 6 and a direction of -1 gives 4.
        v += load_s32(rdram, last_choice_direction_word);
    }
    store_u32(rdram, value, static_cast<std::uint32_t>(v));
    const std::uint32_t label = checked_selection_label(rdram, ctx);
    // Looked up again because v may have changed since the first lookup, and the label must match
    // the value just stored.
    const std::uint32_t entry = call(rdram, ctx, by_address::selection_table_get, v).v0_u32();
    call(rdram, ctx, by_address::format_text, label, selection_label_format, entry);
    // Works on the same buffer, so it has to come after format_text has written the digits there.
    call(rdram, ctx, by_address::digits_to_font_codes, label);
}

// controls_preview_set(&control word or 0): the scheme the preview shows.
TALVEX_ROUTINE(controls_preview_set) {
    (void)ctx;
    // Copies the word's value rather than keeping the pointer, so a later change to the control
    // word shows in the preview only after another call. With 0 the scheme shown stays as it is.
    if (const std::uint32_t word = a0(ctx); word != 0) {
        store_u32(rdram, preview_scheme_word, load_u32(rdram, word));
    }
}

// controls_screen_open(): saves both control words, opens the screen and
// places its preview models.
TALVEX_ROUTINE(controls_screen_open) {
    GuestStackFrame frame(rdram, ctx, 0);
    // controls_screen_cancel puts these two words back, so they must be saved before the screen
    // opens and the player can change them.
    store_u32(rdram, saved_control_words, load_u32(rdram, control_word(0)));
    store_u32(rdram, saved_control_words + 4, load_u32(rdram, control_word(1)));
    call(rdram, ctx, menu_open_screen, controls_screen, 0);
    for (std::uint32_t i = 0; i < preview_entry::count; ++i) {
        const std::uint32_t entry = preview_entry::at(i);
        // The turns belong to the order of the calls, not to a fixed axis. The first model is
        // turned 600 about x and then 800 about y, the second 600 about y and then 800 about x.
        static constexpr struct {
            std::uint32_t model, object;
            std::uint32_t first_turn, second_turn;
            bool x_first;
        } models[] = {{preview_entry::first_model, preview_entry::first_object, 600, 800, true},
            {preview_entry::second_model, preview_entry::second_object, 600, 800, false}};
        for (const auto& m : models) {
            const std::uint32_t number = load_u32(rdram, entry + m.model);
            // Skips a slot with no model, and one whose object already exists, so opening the
            // screen again does not create a second copy. controls_preview_remove zeroes the
            // object word to make the slot usable again.
            if (number == 0 || load_u32(rdram, entry + m.object) != 0) {
                continue;
            }
            const std::uint32_t definition = definitions::class9_record::at(number);
            const std::uint32_t object =
                call(rdram, ctx, by_address::object_create, 9, definition, entry + preview_entry::position).v0_u32();
            // Stored even when creation gave 0, which the other preview routines read as no object
            // and which lets the next opening try again.
            store_u32(rdram, entry + m.object, object);
            if (object == 0) {
                continue;
            }
            // The instance number is a signed halfword, so it is sign-extended before being passed
            // as a word.
            const std::uint32_t instance = static_cast<std::uint32_t>(load_s16(rdram, object + object_record::instance));
            call(rdram, ctx, m.x_first ? by_address::instance_set_rot_x : by_address::instance_set_rot_y, instance, m.first_turn);
            call(rdram, ctx, m.x_first ? by_address::instance_set_rot_y : by_address::instance_set_rot_x, instance, m.second_turn);
        }
    }
    // The preview starts out with player 0's scheme.
    call(rdram, ctx, controls_preview_set, control_word(0));
}

// controls_preview_step(): turns the first preview models toward the
// scheme shown.
TALVEX_ROUTINE(controls_preview_step) {
    GuestStackFrame frame(rdram, ctx, 0);
    // Only bit 0 of the scheme matters here, giving a target phase of 0 or 1792.
    const std::int32_t target = static_cast<std::int32_t>(load_u32(rdram, preview_scheme_word) & 1) * 7 * 256;
    // Scaled by the frame time so the turn keeps its pace when frames take longer. A frame time of
    // 2 gives a step of 8, or 224 calls from 0 to 1792.
    const std::int32_t step = 4 * load_s32(rdram, clock::frame_time);
    for (std::uint32_t i = 0; i < preview_entry::count; ++i) {
        const std::uint32_t object = load_u32(rdram, preview_entry::at(i) + preview_entry::first_object);
        if (object == 0) {
            continue;
        }
        const std::uint32_t instance = static_cast<std::uint32_t>(load_s16(rdram, object + object_record::instance));
        // Hidden models keep their phase and go on from it once they are visible.
        if (call(rdram, ctx, by_address::instance_is_visible, instance).v0_u32() == 0) {
            continue;
        }
        const std::uint32_t definition = load_u32(rdram, object + object_record::definition);
        // The object's animation byte picks a 4-byte pointer from the table in its definition.
        const std::uint32_t animation =
            load_u32(rdram, definition + objects::object_definition::animations + 4 * load_u8(rdram, object + object_record::animation));
        // This writes to the animation record reached through the definition, not to the object,
        // so objects using the same record are affected too.
        store_u16(rdram, animation + 0x0C, 0);
        std::int32_t phase = load_s32(rdram, object + object_record::anim_phase);
        // The limit stops the phase from overshooting and swinging around the target: 1790 with a
        // step of 8 ends at 1792, not 1798. Once equal, it takes the second branch and stays
        // there.
        phase = phase < target ? std::min(phase + step, target) : std::max(phase - step, target);
        store_u32(rdram, object + object_record::anim_phase, static_cast<std::uint32_t>(phase));
    }
}

// controls_preview_remove(): removes the preview models.
TALVEX_ROUTINE(controls_preview_remove) {
    (void)ctx;
    for (std::uint32_t i = 0; i < preview_entry::count; ++i) {
        for (const std::uint32_t field : {preview_entry::first_object, preview_entry::second_object}) {
            const std::uint32_t address = preview_entry::at(i) + field;
            if (const std::uint32_t object = load_u32(rdram, address); object != 0) {
                // The object is only marked for removal here. The slot is zeroed straight after,
                // so no preview routine uses the object again.
                store_u8(rdram, object + object_record::remove, objects::remove_now);
                store_u32(rdram, address, 0);
            }
        }
    }
}

// controls_screen_leave(): back to the screen it was opened from.
TALVEX_ROUTINE(controls_screen_leave) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, controls_preview_remove);
    call(rdram, ctx, menu_leave_screen, 0, 0, 0);
    // The start selection and its label are brought up to date before the return screen is opened.
    call(rdram, ctx, selection_item_refresh, load_u32(rdram, selection_value_word));
    call(rdram, ctx, menu_open_screen, controls_return_screen, 0);
}

// controls_screen_reset(): the default controls, then leave.
TALVEX_ROUTINE(controls_screen_reset) {
    GuestStackFrame frame(rdram, ctx, 0);
    // The defaults are set before leaving, and the saved control words are not used on this path.
    call(rdram, ctx, by_address::input_records_init);
    call(rdram, ctx, controls_screen_leave);
}

// controls_screen_cancel(): both control words as they were, then leave.
TALVEX_ROUTINE(controls_screen_cancel) {
    GuestStackFrame frame(rdram, ctx, 0);
    // Only the two flags words are restored, since nothing else from the input records was saved
    // on opening.
    store_u32(rdram, control_word(0), load_u32(rdram, saved_control_words));
    store_u32(rdram, control_word(1), load_u32(rdram, saved_control_words + 4));
    call(rdram, ctx, controls_screen_leave);
}

// menu_stub_empty(): nothing.
TALVEX_ROUTINE(menu_stub_empty) {
    (void)rdram;
    (void)ctx;
}
