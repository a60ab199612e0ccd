// The game-state machine and the frame step. Once per video frame the main
// thread runs game_frame_step: input and control actions, the clock, then the
// work of the current state (sequence states with their set-up and exits,
// the front end, the demo, play), then the same tail for every state. The
// machine lives in the four game-state words; front-end screens, control
// actions, the player module and the shell's two-player hooks write them too.
#include "play_seam.h"

#include "native_hooks/hooks.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace player_record = korvalis::game::players::player_record;
namespace input_record = korvalis::game::players::input_record;
namespace gs = korvalis::game::flow::game_state_words;

namespace {

// All sixteen low button bits. Written to the handled word when a state is entered by a press, so
// that the same press does not act a second time in the new state.
constexpr std::uint32_t handled_all = 0xFFFF;
constexpr std::int32_t light_z = -70;

std::uint32_t record_field(std::uint32_t offset) {
    return game_record::field(offset);
}

std::int32_t state_of(std::uint8_t* rdram) {
    return load_s32(rdram, gs::state);
}

// Phase 0 asks the new state for its set-up: sequence_state and front_end_state run their set-up
// when they find 0 and store 1 afterwards. Changing the state word alone, with the phase left at
// 1, would make such a state run without its scene having been started.
void set_state(std::uint8_t* rdram, std::int32_t state) {
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state));
    store_u32(rdram, gs::phase, 0);
}

void set_handled(std::uint8_t* rdram, std::uint32_t buttons) {
    store_u32(rdram, record_field(game_record::handled), buttons);
}

// The front end, with the press that led there already handled.
void enter_front_end(std::uint8_t* rdram) {
    set_state(rdram, state_front_end);
    set_handled(rdram, handled_all);
}

// A state word outside 0..13 stops the game with the report at `message`.
void check_state(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t message) {
    // The unsigned compare catches both ends at once: -1 becomes 0xFFFFFFFF and is above 13 just
    // as 14 is.
    if (static_cast<std::uint32_t>(state_of(rdram)) > static_cast<std::uint32_t>(state_last)) {
        call(rdram, ctx, by_address::fatal_report, message);
    }
}

// The record is reached through a pointer word that is read again at each use, so no caller holds
// on to an address across the start of another sequence.
std::uint32_t scene_record(std::uint8_t* rdram) {
    return load_u32(rdram, scene_record_pointer);
}

// sequence_start(name, backdrop colour mode, light x, light y; light z -70).
void start_sequence(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name, std::int32_t mode, std::int32_t x, std::int32_t y) {
    // Four arguments travel in registers and the 1 reserves a stack slot for the fifth, light_z.
    // The slot count has to follow the argument list: draw_scene_no_views passes eight arguments
    // and reserves 4.
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(by_address::sequence_start, name, mode, x, y, light_z);
}

// draw_scene_entry with no views: (-1, -1, -1, 0; 0, 0, 0, 0).
void draw_scene_no_views(std::uint8_t* rdram, cpu_context* ctx) {
    GuestStackFrame frame(rdram, ctx, 0, 4);
    frame.call(by_address::draw_scene_entry, -1, -1, -1, 0, 0, 0, 0, 0);
}

// The sequence states before the front end: with the player's skip or a
// finished sequence (end code 2) straight to the front end, else on to the
// next attract state.
void attract_exit(std::uint8_t* rdram, cpu_context* ctx, std::int32_t end_code) {
    // attract_advance works out the next state from the state word, so that word must still hold
    // the state that has just ended when this runs.
    if (end_code == 2) {
        enter_front_end(rdram);
    } else {
        call(rdram, ctx, attract_advance);
    }
}

// Runs once per entry, on the frame where sequence_state finds phase 0. In each case that starts a
// sequence, objects_clear_scene comes before start_sequence; the other way round the clear would
// hit the new scene's objects.
void sequence_state_setup(std::uint8_t* rdram, cpu_context* ctx, std::int32_t state) {
    switch (state) {
    case state_opening:
        // With 0 here, open_first_screen later takes its default branch, the one-shot screen or
        // the main menu, unless the word is set again in between.
        store_u32(rdram, front_end_entry_word, 0);
        call(rdram, ctx, set_scene_pass_flag, 0);
        call(rdram, ctx, by_address::objects_clear_scene);
        // The opening alone runs with selection 1. sequence_state_exit selects 0 again when it
        // ends, so the two calls must stay paired.
        call(rdram, ctx, by_address::gfx_select_microcode, 1);
        start_sequence(rdram, ctx, opening_sequence, 9, -100, 100);
        break;
    case 1:
    case 2:
    case 3:
    case 4: {
        static constexpr struct {
            std::uint32_t name;
            std::int32_t x, y;
        } attract[] = {{attract1_sequence, -100, 100}, {attract2_sequence, -100, 100}, {attract3_sequence, 70, 50}, {attract4_sequence, 0, 0}};
        // States 1 to 4 map to entries 0 to 3. The case labels keep the index in range, so a
        // further scene needs both a label and a table entry.
        const auto& a = attract[state - 1];
        call(rdram, ctx, set_scene_pass_flag, 0);
        call(rdram, ctx, by_address::objects_clear_scene);
        start_sequence(rdram, ctx, a.name, 0, a.x, a.y);
        if (state == 2) {
            // The length belongs to the sequence just started, so it is read after start_sequence.
            // The callback is set at two thirds of it, rounded toward zero: a length of 100 gives
            // 200 / 3 = 66.
            const std::int32_t length = load_s32(rdram, scene_record(rdram) + scene_length);
            call(rdram, ctx, by_address::sequence_add_callback, address_of::scene_caption_leave, div_s32(mul32(2, length), 3).quotient);
        }
        break;
    }
    // Nothing to prepare: attract_advance replaces this state with the high scores as soon as it
    // reaches it. Without the case the default would stop the game with the fatal report.
    case state_skipped:
        break;
    case state_high_scores:
        call(rdram, ctx, by_address::objects_clear_scene);
        call(rdram, ctx, set_scene_pass_flag, 0);
        call(rdram, ctx, by_address::wave_stub, high_scores_stub_name, 1);
        start_sequence(rdram, ctx, high_scores_sequence, 0, -100, 100);
        call(rdram, ctx, by_address::high_scores_setup);
        break;
    case state_game_quit:
        call(rdram, ctx, by_address::objects_clear_scene);
        call(rdram, ctx, set_scene_pass_flag, 0);
        start_sequence(rdram, ctx, game_quit_sequence, 0, -100, 100);
        break;
    case state_ending:
        call(rdram, ctx, by_address::objects_clear_scene);
        call(rdram, ctx, by_address::wave_stub, ending_stub_name, 3);
        call(rdram, ctx, set_scene_pass_flag, 0);
        // Below ending_level the ordinary ending plays. From that level on it is the final one,
        // whose page is filled once its sequence has started.
        if (load_s32(rdram, waves::wave_record::field(waves::wave_record::wave_index)) < ending_level) {
            start_sequence(rdram, ctx, ending_sequence, 3, -100, 100);
        } else {
            start_sequence(rdram, ctx, final_ending_sequence, 0, -100, 100);
            call(rdram, ctx, by_address::ending_page_fill);
        }
        break;
    case state_player_out:
        // Handled by the caller (the set-up may end at once).
        break;
    case state_credits:
        call(rdram, ctx, set_scene_pass_flag, 0);
        call(rdram, ctx, by_address::objects_clear_scene);
        call(rdram, ctx, by_address::wave_stub, credits_stub_name, 1);
        // Both page words are set before credits_page_fill runs. Any nonzero difficulty option
        // starts the credits at page 2, otherwise they start at 0.
        store_u32(rdram, credits_page_word, load_s32(rdram, difficulty_option_word) != 0 ? 2u : 0u);
        store_u32(rdram, ending_page_word, 0);
        start_sequence(rdram, ctx, credits_sequence, 0, -100, 100);
        call(rdram, ctx, by_address::credits_page_fill);
        break;
    default:
        call(rdram, ctx, by_address::fatal_report, bad_state_setup_message);
        break;
    }
}

// State 12's set-up: name entry when the score qualifies, else straight on to
// the next player. False when the state's exit already ran.
bool name_entry_setup(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::objects_clear_scene);
    call(rdram, ctx, set_scene_pass_flag, 0);
    if (!korvalis::flow::play_seam::high_score_insert(rdram, ctx)) {
        // The same exit that sequence_state_exit uses for this state, so a score that does not
        // qualify leaves as if the name entry had just been finished.
        korvalis::flow::play_seam::sequence_end(rdram, ctx, state_player_out);
        return false;
    }
    set_handled(rdram, handled_all);
    // This zeroes the phase only for the moment: when the function returns true, sequence_state
    // stores 1, and the next frame steps the editor instead of running this set-up again.
    set_state(rdram, state_player_out);
    start_sequence(rdram, ctx, name_entry_sequence, 0, -100, 100);
    call(rdram, ctx, by_address::play_sfx, 10, 0, 1, 0);
    // A first argument of 0 opens the text-entry editor. The running frames of this state then
    // step it with 1 until it returns nonzero.
    call(rdram, ctx, by_address::message_text_update, 0, 0);
    return true;
}

// Runs after the sequence has been stopped and its resources released. `state` is the value read
// at the start of the frame, while attract_exit goes by the state word itself.
void sequence_state_exit(std::uint8_t* rdram, cpu_context* ctx, std::int32_t state, std::int32_t end_code) {
    switch (state) {
    case state_opening:
        call(rdram, ctx, by_address::gfx_select_microcode, 0);
        attract_exit(rdram, ctx, end_code);
        break;
    case 2:
        // Clears the captions whether or not the scene got as far as the callback set at two
        // thirds of its length.
        call(rdram, ctx, by_address::text_objects_clear_all);
        attract_exit(rdram, ctx, end_code);
        break;
    case 1:
    case 3:
    case 4:
        attract_exit(rdram, ctx, end_code);
        break;
    case state_high_scores:
        // When the display ran its full time, high_scores_step has already called this routine;
        // the call here covers a skip. high_scores_end therefore has to stay fit to run twice in a
        // row.
        call(rdram, ctx, by_address::high_scores_end);
        call(rdram, ctx, by_address::objects_clear_scene);
        // The word asks for one write of the save block. Clearing it keeps later passes through
        // the high scores, which the attract loop shows on each round, from writing again.
        if (load_s32(rdram, save_after_scores_word) != 0) {
            call(rdram, ctx, save_block_write, 0);
            store_u32(rdram, save_after_scores_word, 0);
        }
        call(rdram, ctx, by_address::colour_anim_reset);
        attract_exit(rdram, ctx, end_code);
        break;
    case state_game_quit:
    case state_ending:
    case state_player_out:
    case state_credits:
        korvalis::flow::play_seam::sequence_end(rdram, ctx, state);
        break;
    default:
        break;
    }
}

// Spends the first frame of a state on its set-up alone and draws nothing of the scene until the
// next one. From then on each frame advances the sequence and its objects, draws them, and asks
// sequence_timer whether the scene is over.
void sequence_state(std::uint8_t* rdram, cpu_context* ctx, std::int32_t state) {
    if (load_s32(rdram, gs::phase) == 0) {
        if (state == state_player_out) {
            if (!name_entry_setup(rdram, ctx)) {
                // The exit has already run and may have chosen another state. Storing phase 1 now
                // would make that state miss its own set-up.
                return;
            }
        } else {
            sequence_state_setup(rdram, ctx, state);
        }
        call(rdram, ctx, by_address::frame_timer_restart);
        store_u32(rdram, gs::phase, 1);
        return;
    }

    call(rdram, ctx, by_address::sequence_run, 1);
    // The word works as a latch: sound 7 plays on the first running frame of state 1, and later
    // rounds of the attract loop stay silent as long as the word is nonzero.
    if (state == 1 && load_s32(rdram, attract_sound_word) == 0) {
        call(rdram, ctx, by_address::play_sfx, 7, 0, 1, 0);
        store_u32(rdram, attract_sound_word, 1);
    } else if (state == state_player_out) {
        // The view for the name entry is set again on each frame, after sequence_run and before
        // camera_update, so the update works from this fixed position.
        call(rdram, ctx, by_address::camera_set_distance, 500.0f);
        call(rdram, ctx, by_address::camera_set_rotation, 0, 0, 0);
        call(rdram, ctx, by_address::camera_set_target, 0.0f, 0.0f, 0.0f);
        if (call(rdram, ctx, by_address::message_text_update, 1, 0).v0_s32() != 0) {
            // Asks for the end through the scene record instead of leaving directly, so that the
            // stop, the release and the exit below still run. Code 1 also keeps clear of 2, which
            // attract_exit takes as the way to the front end.
            store_u32(rdram, scene_record(rdram) + scene_end_code, 1);
        }
    }
    call(rdram, ctx, by_address::camera_update, 0, 0);
    call(rdram, ctx, by_address::objects_run_behaviours);
    // Removed objects are swept before objects_update here, while front_end_state sweeps after it.
    // Take care not to merge the two loops without regard to that.
    call(rdram, ctx, by_address::objects_sweep_removed);
    call(rdram, ctx, by_address::objects_update);
    draw_scene_no_views(rdram, ctx);
    if (state == state_high_scores && call(rdram, ctx, by_address::high_scores_step).v0_s32() != 0) {
        store_u32(rdram, scene_record(rdram) + scene_end_code, 1);
    }
    const std::int32_t end_code = call(rdram, ctx, by_address::sequence_timer).v0_s32();
    // Zero means the scene is still running, so the state keeps phase 1 and comes back here next
    // frame.
    if (end_code == 0) {
        return;
    }
    call(rdram, ctx, by_address::sequence_stop);
    call(rdram, ctx, by_address::sequence_release_resources);
    // The buttons pressed on this frame count as handled, so a press that skipped the scene does
    // not also act in the state that follows.
    set_handled(rdram, load_u32(rdram, record_field(game_record::pressed_copy)));
    // The state word is checked again because the sequence and object code that ran since the
    // start of the frame may have written it, and attract_advance is about to add 1 to it.
    check_state(rdram, ctx, bad_state_after_sequence_message);
    sequence_state_exit(rdram, ctx, state, end_code);
}

// The first front-end screen: by the entry word when a pad is in port 0.
void open_first_screen(std::uint8_t* rdram, cpu_context* ctx) {
    // Stays the choice when bit 0 of the pad mask is clear; the entry word is then neither read
    // nor changed.
    std::uint32_t screen = first_screen;
    if ((load_u32(rdram, controllers::connected_pad_mask) & 1) != 0) {
        switch (load_s32(rdram, front_end_entry_word)) {
        case 3:
            screen = pad_screen;
            break;
        case 2:
            screen = pak_full_screen;
            break;
        case 5: {
            // Alternates between two screens: with the word at 0 it becomes 1 and the first screen
            // opens, on the next visit it goes back to 0 and the second opens.
            const bool second = load_s32(rdram, pak_error_toggle_word) != 0;
            store_u32(rdram, pak_error_toggle_word, second ? 0u : 1u);
            screen = pak_error_screens[second ? 1 : 0];
            break;
        }
        case 6:
            screen = rumble_pak_screen;
            break;
        case 4:
            screen = no_controller_screen;
            break;
        case 1:
            // A nonzero result means that no screen is to be opened here. Otherwise the entry word
            // moves on to 3, so a later visit goes straight to the pad screen.
            if (call(rdram, ctx, by_address::menu_pak_entry).v0_s32() != 0) {
                return;
            }
            store_u32(rdram, front_end_entry_word, 3);
            screen = pad_screen;
            break;
        default:
            // Shown once and then forgotten: the word is cleared before the screen opens. The
            // text-entry editor sets it when a score code is refused.
            if (load_s32(rdram, one_shot_screen_word) != 0) {
                store_u32(rdram, one_shot_screen_word, 0);
                screen = one_shot_screen;
            } else {
                screen = main_menu_screen;
            }
            break;
        }
    }
    call(rdram, ctx, by_address::menu_open_screen, screen, 1);
}

// Has the same two phases as sequence_state but no end check of its own: the state is left when
// something it calls writes the state word.
void front_end_state(std::uint8_t* rdram, cpu_context* ctx) {
    if (load_s32(rdram, gs::phase) == 0) {
        call(rdram, ctx, by_address::objects_clear_scene);
        call(rdram, ctx, set_scene_pass_flag, 0);
        call(rdram, ctx, by_address::definition_instantiate, definitions::class9_record::at(title_definition_number), 1);
        start_sequence(rdram, ctx, front_end_sequence, 0, -60, 100);
        open_first_screen(rdram, ctx);
        store_u32(rdram, gs::phase, 1);
        return;
    }
    call(rdram, ctx, by_address::menu_update);
    call(rdram, ctx, by_address::menu_draw);
    call(rdram, ctx, by_address::camera_update, 0, 0);
    // Read after menu_update, so a change of screen made in this frame already counts.
    if (load_u32(rdram, current_menu_screen) == controls_screen) {
        call(rdram, ctx, by_address::controls_preview_step);
    }
    call(rdram, ctx, by_address::objects_run_behaviours);
    call(rdram, ctx, by_address::objects_update);
    call(rdram, ctx, by_address::objects_sweep_removed);
    draw_scene_no_views(rdram, ctx);
}

// The demo's own checks before its play code; false when the demo ended this
// frame without a next one.
bool demo_checks(std::uint8_t* rdram, cpu_context* ctx) {
    // The state has changed by the time this returns false, so the caller must not run play code
    // for the demo any more.
    if ((load_u32(rdram, record_field(game_record::pressed_copy)) & demo_exit_buttons) != 0) {
        enter_front_end(rdram);
        call(rdram, ctx, by_address::wave_stub, demo_exit_stub_name, 1);
        return false;
    }
    const bool looping = load_s32(rdram, demo_loop_word) != 0;
    const std::uint32_t timeout = static_cast<std::uint32_t>(looping ? demo_loop_timeout : demo_timeout);
    // Unsigned subtraction stays right when the clock wraps: a stamp of 0xFFFFFFF0 and a time of
    // 0x10 give 0x20.
    const std::uint32_t elapsed = load_u32(rdram, clock::game_time) - load_u32(rdram, record_field(game_record::freeze_stamp));
    if (elapsed > timeout) {
        if (looping) {
            // Starts the next demo and falls through to true, so its first play frame runs at
            // once. attract_advance would not do here, since it clears demo_loop_word and ends the
            // loop.
            call(rdram, ctx, game_state_transition, 0, 0, 0);
        } else {
            call(rdram, ctx, attract_advance);
            if (state_of(rdram) != state_skipped) {
                call(rdram, ctx, by_address::wave_stub, demo_timeout_stub_name, 1);
            }
            return false;
        }
    }
    return true;
}

// In simultaneous play each player has an input record of their own, read in turn order. Otherwise
// the input record at the start of the game record serves whoever is the current player, and the
// action runs on that player's record.
void read_input(std::uint8_t* rdram, cpu_context* ctx) {
    if (load_s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
        for (std::uint32_t turn = 0; turn < 2; ++turn) {
            const std::uint32_t index = load_u32(rdram, record_field(game_record::turn_players) + 4 * turn);
            const std::uint32_t player = player_record::at(index);
            call(rdram, ctx, by_address::input_read_buttons, player + player_record::input);
            call(rdram, ctx, by_address::run_control_action, player + player_record::input + input_record::pending_action, player);
        }
        return;
    }
    const std::uint32_t current = load_u32(rdram, record_field(game_record::current_player));
    call(rdram, ctx, by_address::input_read_buttons, game_record::base);
    call(rdram, ctx, by_address::run_control_action, game_record::base + input_record::pending_action, player_record::at(current));
}

} // namespace

// game_frame_step(): one frame of the game.
TALVEX_ROUTINE(game_frame_step) {
    GuestStackFrame frame(rdram, ctx, 0);
    read_input(rdram, ctx);
    two_player_merge_input(rdram);
    call(rdram, ctx, by_address::backdrop_update);
    call(rdram, ctx, by_address::clock_step);
    // Comes after the input because control actions can write the state word; a bad value is
    // reported before it is used to choose the work below.
    check_state(rdram, ctx, bad_state_message);

    // The state is read once. A change made during its work takes effect in the next frame, while
    // the tail below still runs in this one.
    switch (const std::int32_t state = state_of(rdram)) {
    case state_front_end:
        front_end_state(rdram, ctx);
        break;
    case state_demo:
        if (demo_checks(rdram, ctx)) {
            korvalis::flow::play_seam::play_frame(rdram, ctx);
        }
        break;
    case state_play:
        korvalis::flow::play_seam::play_frame(rdram, ctx);
        break;
    default:
        sequence_state(rdram, ctx, state);
        break;
    }

    call(rdram, ctx, by_address::draw_status_notice);
    if ((load_u32(rdram, debug_flags_word) & 1) != 0) {
        call(rdram, ctx, by_address::debug_step_if, 0);
    }
    call(rdram, ctx, by_address::frame_debug_nop);
    call(rdram, ctx, by_address::fade_step);
    call(rdram, ctx, by_address::frame_end_entry);
    call(rdram, ctx, by_address::timed_sfx_update);
    call(rdram, ctx, by_address::music_update);
    store_u32(rdram, frame_end_word, static_cast<std::uint32_t>(-2));
}

// game_state_transition(level, players, play mode): starts a game of 1 or 2
// players at `level` (state 9), or with 0 players a demo (state 6) at the
// next demo level.
TALVEX_ROUTINE(game_state_transition) {
    // The arguments are copied out first, since the calls below use the same argument registers.
    const std::int32_t first_level = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t count = static_cast<std::int32_t>(a1(ctx));
    std::int32_t mode = static_cast<std::int32_t>(a2(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    if (count == 2) {
        mode = two_player_mode_select(mode);
    }
    two_player_mode_set(mode);

    std::int32_t level = first_level;
    std::int32_t players = count;
    if (count != 0) {
        // Only the state word is written, not the phase. attract_advance has already cleared the
        // phase through set_state when it comes here for a demo.
        store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_play));
    } else {
        store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_demo));
        players = 1;
        const std::int32_t counter = load_s32(rdram, demo_counter_word);
        if (load_s32(rdram, demo_loop_word) != 0) {
            // Demos in level order. With no level count (nothing loaded)
            // the counter stays at the first level instead of trapping.
            level = counter;
            const std::int32_t levels = load_s32(rdram, definitions::definition_list_length);
            // With 20 levels and the counter at 19, level 19 is played and (19 + 1) % 20 = 0 is
            // stored for the next demo.
            store_u32(rdram, demo_counter_word, levels == 0 ? 0u : static_cast<std::uint32_t>(div_s32(counter + 1, levels).remainder));
        } else {
            // The looping demos leave the counter at a level number (up to
            // the level count), which is no index of the 11-entry table: a
            // counter outside it starts from the table's first entry instead
            // of reading the words after the table.
            const std::int32_t index = counter >= 0 && counter < static_cast<std::int32_t>(demo_table_entries) ? counter : 0;
            level = load_s32(rdram, demo_table + 4 * static_cast<std::uint32_t>(index));
            const std::int32_t next = index + 1;
            // Wraps after the last entry: index 10 gives next = 11, which is above 10, so 0 is
            // stored.
            store_u32(rdram, demo_counter_word, next > static_cast<std::int32_t>(demo_table_entries) - 1 ? 0u : static_cast<std::uint32_t>(next));
        }
    }

    store_u32(rdram, record_field(game_record::level), static_cast<std::uint32_t>(level));
    store_u32(rdram, record_field(game_record::play_mode), static_cast<std::uint32_t>(mode));
    // The player count is stored after this call, so the word still holds the previous game's
    // count while the old objects are cleared.
    call(rdram, ctx, by_address::players_clear_objects);
    store_u32(rdram, record_field(game_record::players), static_cast<std::uint32_t>(players));
    for (std::int32_t i = 0; i < players; ++i) {
        store_u32(rdram, record_field(game_record::turn_players) + 4 * static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i));
        call(rdram, ctx, by_address::player_spawn, i, 1, 0);
    }
    store_u32(rdram, record_field(game_record::turn_position), 0);
    // Slot 0 was filled by the loop above, so this is player 0. It has to be in place before
    // level_start runs.
    store_u32(rdram, record_field(game_record::current_player), load_u32(rdram, record_field(game_record::turn_players)));
    call(rdram, ctx, by_address::level_start, 1);
    const std::uint32_t player0 = player_record::at(0);
    // Read after level_start, so that player 0 records the level and wave that are in force once
    // the level has been started.
    store_u32(rdram, player0 + player_start_level, load_u32(rdram, waves::wave_record::field(waves::wave_record::wave_index)));
    store_u32(rdram, player0 + player_start_wave, load_u32(rdram, waves::wave_record::field(waves::wave_record::wave_number)));
}

// attract_advance(): the next attract state (1 -> 2 -> 3 -> 4 -> 5 -> 6 -> 8
// -> 1); from play, the game-quit sequence.
TALVEX_ROUTINE(attract_advance) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, demo_loop_word, 0);
    // States follow by number with two corrections. From 8 the sum is 9, state_play, which becomes
    // 1; from 6 it is 7, state_skipped, which becomes the high scores below.
    std::int32_t next = state_of(rdram) + 1;
    if (next == state_play) {
        next = 1;
    }
    // Clears the phase too, which game_state_transition leaves alone, so this must come first.
    set_state(rdram, next);
    if (next == state_demo) {
        call(rdram, ctx, game_state_transition, 0, 0, 0);
    }
    if (state_of(rdram) == state_skipped) {
        store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_high_scores));
    }
}

// attract_restart(): back to the first attract sequence.
TALVEX_ROUTINE(attract_restart) {
    (void)ctx;
    store_u32(rdram, front_end_entry_word, 0);
    set_handled(rdram, handled_all);
    set_state(rdram, 1);
}

// wave_force_clear(): the wave counts as cleared.
TALVEX_ROUTINE(wave_force_clear) {
    (void)ctx;
    // Just writes words: the cleared wave is dealt with by the play code on its next frame, and
    // this can be called from any state.
    store_u32(rdram, gs::play_substate, 7);
    set_handled(rdram, handled_all);
    set_state(rdram, state_play);
}

// set_scene_pass_flag(value): switches the scene pass's extra geometry pass.
TALVEX_ROUTINE(set_scene_pass_flag) {
    store_u32(rdram, scene_pass_flag_word, a0(ctx));
}
