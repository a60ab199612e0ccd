// The play code of the game-state machine: one frame of play (states 9 and
// 6) by the play sub-state, with the pause, the turns and lives, the cleared
// waves and the next levels; the game-over check with the high-score
// insertion and the next player; the ending and credits pages; the level
// lighting and the caption callbacks of the intro and the pages.
#include "play_seam.h"

#include "../base/file_helpers.h"
#include "native_hooks/hooks.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"
#include "translated/game/text_entry.h"
#include "translated/game/waves.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>
#include <iterator>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace player_record = korvalis::game::players::player_record;
namespace input_record = korvalis::game::players::input_record;
namespace wave_record = korvalis::game::waves::wave_record;
namespace object_record = korvalis::game::objects::object_record;
namespace gs = korvalis::game::flow::game_state_words;

namespace {

// Stored in the handled word by set_state, so the press that caused a state change counts as dealt
// with whichever of the sixteen low button bits it was.
constexpr std::uint32_t handled_all = 0xFFFF;
// Three button bits, 0x2000, 0x0400 and 0x0100. The last is start_button, and one of the three is
// enough for pause_check.
constexpr std::uint32_t pause_buttons = 0x2500;
constexpr std::uint32_t start_button = 0x100;
// The view mode a player gets while the pause screen is open. A player already in it keeps its
// camera untouched.
constexpr std::uint8_t paused_view = 10;
// Compared with the game time since life_lost_stamp. Up to and including 1300 the world goes on
// moving around the lost player; after that life_lost settles the loss, or holds the world first
// when it was the last life.
constexpr std::int32_t life_lost_wait = 1300;
constexpr std::int32_t last_life_wait = 3900;
constexpr std::int32_t last_wave_number = 100;
// continue_at adds one to a level found here, so 103 becomes 104 and 208 becomes 209. A single
// step is enough because no two entries are neighbours; adding 104 to the list would break that.
constexpr std::int32_t skipped_levels[] = {103, 208};
constexpr std::uint32_t caption_buffer = 64;
constexpr std::int32_t page_light_z = -70;

// Keeps the bit pattern, so -1 becomes 0xFFFFFFFF and reads back as -1 through s32().
std::uint32_t u(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

std::int32_t s32(std::uint8_t* rdram, std::uint32_t address) {
    return load_s32(rdram, address);
}

void put(std::uint8_t* rdram, std::uint32_t address, std::int32_t value) {
    store_u32(rdram, address, u(value));
}

std::uint32_t record_field(std::uint32_t offset) {
    return game_record::field(offset);
}

std::uint32_t wave_field(std::uint32_t offset) {
    return wave_record::field(offset);
}

// A round index of -1 marks a wave without a round; index 0 is a real round. The answer picks the
// pause item list, the intro captions, the test for a cleared wave and the way to the next level.
bool wave_has_round(std::uint8_t* rdram) {
    return s32(rdram, wave_field(wave_record::round_index)) != -1;
}

// The game record holds a player index, and this turns it into the record's address. pass_turn and
// game_over_check can change the index, so an address fetched before them may belong to the
// previous player.
std::uint32_t current_player(std::uint8_t* rdram) {
    return player_record::at(load_u32(rdram, record_field(game_record::current_player)));
}

// Gives the player index stored for a turn position, four bytes per position. It is not an
// address: callers pass it through player_record::at.
std::uint32_t turn_player(std::uint8_t* rdram, std::uint32_t turn) {
    return load_u32(rdram, record_field(game_record::turn_players) + 4 * turn);
}

// The address of the word that holds the handle, not the handle itself. Showing and destroying
// take this address, while animating and modifying take the handle loaded from it.
std::uint32_t caption_handle(std::uint32_t i) {
    return intro_caption_handles + 4 * i;
}

// The word is overwritten, not merged: a second call replaces the buttons of the first, as happens
// in pause_check.
void set_handled(std::uint8_t* rdram, std::uint32_t buttons) {
    store_u32(rdram, record_field(game_record::handled), buttons);
}

// Phase goes back to 0 because handlers such as intro and wave_cleared take 0 as their first
// frame. The play sub-state is left as it is.
void set_state(std::uint8_t* rdram, std::int32_t state) {
    set_handled(rdram, handled_all);
    put(rdram, gs::state, state);
    put(rdram, gs::phase, 0);
}

// Moves a whole wave record between the live wave and a player's saved_wave. The target comes
// first, so swapping the two addresses would overwrite the wave that was meant to be kept.
void copy_wave(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t to, std::uint32_t from) {
    call(rdram, ctx, by_address::game_memcpy, to, from, wave_record::size);
}

// text_object_show(&handle, string, 190, 19; 1, flags): the play captions.
void show_caption(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t handle_word, std::uint32_t text, std::uint32_t flags) {
    // The last number counts the arguments past the first four, which go on the guest stack: six
    // are passed here, so 2. move_caption passes fifteen and reserves 11. Change the number
    // together with the argument list.
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(by_address::text_object_show, handle_word, text, 190, 19, 1, flags);
}

// Callers vary just the handle word and y. It is called again on each frame of the intro and of
// the last-life wait, with the handle loaded afresh each time.
void move_caption(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t handle_word, std::int32_t y) {
    GuestStackFrame frame(rdram, ctx, 0, 11);
    frame.call(by_address::text_object_animate, load_u32(rdram, handle_word), 0, -15000, y, 2048, 0, 0, 2000, 0, 0, 0, 1, 1, 9999, 180);
}

// sequence_start(name, mode, light x, light y; light z).
void start_page_sequence(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(by_address::sequence_start, name, -1, -100, 100, page_light_z);
}

// The pause check of sub-state 3: the pause buttons open the pause screen.
void pause_check(std::uint8_t* rdram, cpu_context* ctx) {
    // No pause during a fade, in a demo or outside the running sub-state, so the intro, a lost
    // life and the results cannot be interrupted by it.
    if (s32(rdram, fade_level_word) != 0 || s32(rdram, gs::state) == state_demo || s32(rdram, gs::play_substate) != play_running) {
        return;
    }
    if (call(rdram, ctx, by_address::sequence_timer).v0_s32() == 0) {
        return; // the level's sequence still runs
    }
    std::uint32_t pressed = 0;
    // In simultaneous play each player's own input record is looked at, and the loop stops at the
    // first one holding a pause button so that the second read does not replace it. Other modes
    // use the game record's copy.
    if (s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
        for (std::uint32_t turn = 0; turn < 2 && (pressed & pause_buttons) == 0; ++turn) {
            pressed = load_u32(rdram, player_record::at(turn_player(rdram, turn)) + player_record::input + input_record::pressed_copy);
        }
    } else {
        pressed = load_u32(rdram, record_field(game_record::pressed_copy));
    }
    if ((pressed & pause_buttons) == 0) {
        return;
    }
    // The press is marked even when the pause screen is already open; the test below just keeps
    // the screen from being opened a second time.
    set_handled(rdram, pause_buttons);
    if (s32(rdram, gs::pause) != 0) {
        return;
    }
    // The code text's buffer comes from the pause screen's data: checked
    // before the code is written through it.
    const std::uint32_t code_buffer = load_u32(rdram, pause_code_buffer_word);
    // The code is written 11 bytes into the buffer, so the range has to cover those 11 bytes as
    // well as one whole score entry.
    if (code_buffer == 0 || !korvalis::files::guest_range_ok(code_buffer, 11u + text_entry::score_entry::size)) {
        korvalis::files::stop_with_message(
            rdram, ctx, korvalis::files::message("pause screen: code text buffer 0x%08X is not in memory", code_buffer));
    }
    call(rdram, ctx, by_address::play_sfx, 21, 0, 1, 0);
    // A value other than 0 sends play_frame to the menu. Since the pause check runs first in the
    // frame, the menu already runs in this same frame.
    put(rdram, gs::pause, 2);
    // Replaces the three-button mark set above with the start bit alone.
    set_handled(rdram, start_button);
    store_u32(rdram, record_field(game_record::pressed_copy), 0);
    call(rdram, ctx, by_address::pause_notify_nop, 1);
    const std::uint32_t player = current_player(rdram);
    call(rdram, ctx, by_address::score_code_build, player, code_buffer + 11);
    store_u32(rdram, pause_item_list_word, wave_has_round(rdram) ? pause_items_round : pause_items_plain);
    call(rdram, ctx, by_address::menu_open_screen, pause_screen, 1);
    // The old view is saved in pause_view_word before the paused view overwrites it. The save also
    // happens when the view is already 10, and then the camera words are not touched.
    const std::uint8_t view = load_u8(rdram, player + player_record::view_mode);
    put(rdram, pause_view_word, view);
    if (view != paused_view) {
        store_u8(rdram, player + player_record::view_mode, paused_view);
        put(rdram, camera::snap_flag_word, 1);
        put(rdram, camera::transition_counter_word, 20);
    }
}

// The simulation half of a frame. A frame time of 0 skips the collision and arena-bounds steps
// while behaviours and objects_update still run, which is the case when life_lost holds the world
// still.
void common_tail(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::definition_types_tune, 2);
    call(rdram, ctx, by_address::objects_run_behaviours);
    // An arena layout of -1 means the wave has none. The argument is 0 for the per-frame call here
    // and 1 for the first fill in wave_setup.
    if (s32(rdram, wave_field(wave_record::arena_layout)) != -1) {
        call(rdram, ctx, by_address::arena_populate, 0);
    }
    if (s32(rdram, clock::frame_time) != 0) {
        call(rdram, ctx, by_address::objects_collide);
    }
    call(rdram, ctx, by_address::objects_update);
    if (s32(rdram, clock::frame_time) != 0) {
        call(rdram, ctx, by_address::objects_arena_bounds);
    }
    call(rdram, ctx, by_address::attached_objects_follow);
}

// Kept apart from common_tail because a paused frame needs the camera, the scene and the status
// display without moving the objects: play_frame calls this half alone while the pause is on.
void draw_tail(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::objects_sweep_removed);
    const std::uint32_t player = current_player(rdram);
    call(rdram, ctx, by_address::camera_update, load_u32(rdram, player + player_record::fire_direction),
        load_u32(rdram, player + player_record::move_direction));
    const std::uint32_t kind = load_u32(rdram, players::player_render_type_byte);
    const std::uint32_t first_instance = load_u32(rdram, players::player_instance_words);
    // The aim record pointer may be 0 or point outside memory; the view value is then 0 instead of
    // a read through it. A valid halfword is sign-extended, so 0xFFFF is passed on as -1.
    const std::uint32_t view_pointer = load_u32(rdram, rendering::aim_animation_record_word);
    const std::uint32_t view = u(static_cast<std::int16_t>(
        view_pointer != 0 && korvalis::files::guest_range_ok(view_pointer, 2) ? load_s16(rdram, view_pointer) : 0));
    GuestStackFrame frame(rdram, ctx, 0, 4);
    if (s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
        const std::uint32_t first = player_record::at(turn_player(rdram, 0));
        const std::uint32_t second = player_record::at(turn_player(rdram, 1));
        frame.call(by_address::draw_scene_entry, kind, first_instance, load_u32(rdram, players::player_instance_words + 4),
            load_u32(rdram, first + player_record::fire_direction), load_u32(rdram, first + player_record::move_direction),
            load_u32(rdram, second + player_record::fire_direction), load_u32(rdram, second + player_record::move_direction), view);
    } else {
        // With one player on screen, -1 fills the second player's instance and both of its
        // directions.
        frame.call(by_address::draw_scene_entry, kind, first_instance, -1, load_u32(rdram, player + player_record::fire_direction),
            load_u32(rdram, player + player_record::move_direction), -1, -1, view);
    }
    call(rdram, ctx, by_address::hud_player_status);
}

// Simulation first, then drawing. Sub-state handlers end with this, except on the paths that hand
// over to another screen through set_state or game_over_check, which return without it.
void tail(std::uint8_t* rdram, cpu_context* ctx) {
    common_tail(rdram, ctx);
    draw_tail(rdram, ctx);
}

// Done in a single frame: it sets up the level's look, camera, players and arena, switches to the
// running sub-state and still simulates and draws the frame.
void wave_setup(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, func_80022BFC);
    // next_level takes jump_target while this count is not 0, and the intro shows it as a caption.
    // Clearing it here, after the intro, keeps one jump from being repeated at the end of the
    // level it led to.
    put(rdram, record_field(game_record::jump_count), 0);
    call(rdram, ctx, by_address::definition_types_tune, 1);
    call(rdram, ctx, by_address::definition_types_tune, 0);
    call(rdram, ctx, by_address::wave_apply_colours);
    call(rdram, ctx, by_address::camera_setup);
    {
        GuestStackFrame frame(rdram, ctx, 0, 1);
        frame.call(by_address::backdrop_set, load_u32(rdram, wave_field(wave_record::backdrop)),
            load_u32(rdram, wave_field(wave_record::backdrop_flags)), 0, 1, load_u32(rdram, wave_field(wave_record::backdrop_scroll)));
    }
    call(rdram, ctx, set_scene_pass_flag, 1);
    store_u32(rdram, record_field(game_record::freeze_stamp), load_u32(rdram, clock::game_time));
    call(rdram, ctx, by_address::fade_in, 5);
    // The boss bit of the level summary picks camera mode 6, otherwise 1. The mode is also stored
    // in level_camera_mode_word, so the word and the active view start out equal.
    const std::int32_t mode = (load_u32(rdram, waves::level_summary::flags) & waves::summary_word_boss) != 0 ? 6 : 1;
    put(rdram, camera::level_camera_mode_word, mode);
    call(rdram, ctx, by_address::camera_set_view_mode, mode, 1);
    call(rdram, ctx, by_address::player_objects_reset, 0);
    if (s32(rdram, wave_field(wave_record::arena_layout)) != -1) {
        call(rdram, ctx, by_address::arena_populate, 1);
    }
    call(rdram, ctx, by_address::camera_shake, 30, 2);
    if (wave_has_round(rdram)) {
        call(rdram, ctx, by_address::round_begin);
    }
    put(rdram, gs::play_substate, play_running);
    tail(rdram, ctx);
}

// No caption for wave number 0 or for a wave with a round. The intro asks twice, once to create
// the caption and once to choose the row positions, and both answers have to agree.
bool wave_number_caption(std::uint8_t* rdram) {
    return s32(rdram, wave_field(wave_record::wave_number)) != 0 && !wave_has_round(rdram);
}

// Phase 0 creates the captions once. Later frames run the sequence and slide the captions to their
// rows until the sequence timer reports the end; then the captions are destroyed and wave_setup
// follows.
void intro(std::uint8_t* rdram, cpu_context* ctx) {
    if (s32(rdram, gs::phase) == 0) {
        call(rdram, ctx, func_80022BFC);
        GuestStackFrame frame(rdram, ctx, caption_buffer, 1);
        const std::uint32_t buffer = frame.data();
        // Both players are named with 171 and 172. Otherwise the current player's index is added
        // to 171, so index 1 gives the same 172.
        if (s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
            frame.call(by_address::format_text, buffer, players_caption_format, 171, 172);
        } else {
            frame.call(
                by_address::format_text, buffer, player_caption_format, 171 + load_u32(rdram, record_field(game_record::current_player)));
        }
        show_caption(rdram, ctx, caption_handle(0), buffer, 128);
        const std::int32_t level = s32(rdram, record_field(game_record::level));
        // The level indexes the level table, so it is checked against both ends first. An entry
        // whose name pointer is 0 gets no caption, and its handle word is not filled here.
        if (level >= 0 && level < level_limit) {
            if (const std::uint32_t name = load_u32(rdram, level_entry::at(u(level)) + level_entry::name); name != 0) {
                call(rdram, ctx, by_address::digits_to_font_codes, name);
                show_caption(rdram, ctx, caption_handle(1), name, 128);
            }
        }
        if (wave_number_caption(rdram)) {
            frame.call(by_address::format_text, buffer, wave_caption_format, load_u32(rdram, wave_field(wave_record::wave_number)));
            call(rdram, ctx, by_address::digits_to_font_codes, buffer);
            show_caption(rdram, ctx, caption_handle(2), buffer, 128);
        }
        if (const std::int32_t jump = s32(rdram, record_field(game_record::jump_count)); jump != 0) {
            frame.call(by_address::format_text, buffer, jump_caption_format, jump < 0 ? jump_back_text : jump_forward_text, jump,
                jump < 2 ? ' ' : 's');
            call(rdram, ctx, by_address::digits_to_font_codes, buffer);
            show_caption(rdram, ctx, caption_handle(3), buffer, 128);
        }
        // Without this the captions would be created again on the next frame.
        put(rdram, gs::phase, 1);
        tail(rdram, ctx);
        return;
    }
    call(rdram, ctx, by_address::sequence_run, 0);
    // Target y for the player, level name, wave and jump captions in that order. The level name,
    // for example, goes to -300 when a wave number is shown and to -900 when it is not.
    static constexpr std::int32_t with_wave[] = {-1200, -300, 900, 1600};
    static constexpr std::int32_t without_wave[] = {-1800, -900, 100, 800};
    // The choice yields a reference to an array only because both tables have the same length. The
    // loop below reads intro_caption_count entries, so a new caption needs a row in each table.
    const auto& rows = wave_number_caption(rdram) ? with_wave : without_wave;
    for (std::uint32_t i = 0; i < intro_caption_count; ++i) {
        move_caption(rdram, ctx, caption_handle(i), rows[i]);
    }
    // A timer of 0 means the sequence still runs, the same reading as in pause_check.
    if (call(rdram, ctx, by_address::sequence_timer).v0_s32() != 0) {
        call(rdram, ctx, by_address::sequence_stop);
        for (std::uint32_t i = 0; i < intro_caption_count; ++i) {
            call(rdram, ctx, by_address::text_object_destroy, caption_handle(i));
        }
        // Phase stays 1 here. wave_setup does not look at it, and playing() resets it before
        // wave_cleared needs it.
        put(rdram, gs::play_substate, play_wave_setup);
    }
    tail(rdram, ctx);
}

// Steps the round timer and the boss, then asks the wave director whether anything is left. The
// frame is simulated and drawn in either case, so the change of sub-state takes effect on the next
// frame.
void playing(std::uint8_t* rdram, cpu_context* ctx) {
    const bool round = wave_has_round(rdram);
    if (round) {
        call(rdram, ctx, by_address::round_timer_step);
    }
    call(rdram, ctx, by_address::boss_frame_step);
    // The director stands first in the condition so that it runs on each frame, also during a boss
    // fight or an unfinished round. Moving a cheaper test ahead of it would skip its work.
    if (call(rdram, ctx, by_address::wave_director).v0_s32() == 0 && s32(rdram, record_field(game_record::boss_fight)) == 0 &&
        (!round || s32(rdram, round_done_word) != 0)) {
        put(rdram, gs::play_substate, play_wave_cleared);
        put(rdram, gs::phase, 0);
    }
    tail(rdram, ctx);
}

// The end of a demo (a lost life or its next level): the next demo in the
// loop, else the attract loop goes on.
void demo_end(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t stub_name) {
    if (s32(rdram, demo_loop_word) != 0) {
        call(rdram, ctx, game_state_transition, 0, 0, 0);
    } else {
        call(rdram, ctx, attract_advance);
        // Read after attract_advance, which can change the state; in state_skipped the stub is not
        // called.
        if (s32(rdram, gs::state) != state_skipped) {
            call(rdram, ctx, by_address::wave_stub, stub_name, 1);
        }
    }
    tail(rdram, ctx);
}

// The turn passes to the next player with reserve lives, who continues from
// its saved wave or at the start level; false when no player has any. The
// search stops after the player count, so a game whose players have none
// left ends instead of looping.
bool pass_turn(std::uint8_t* rdram, cpu_context* ctx) {
    // One try per player, starting after the current one and wrapping: with two players and turn 0
    // the order is 1, then 0. The current player is therefore tried last and goes on alone when
    // the others have no lives.
    const std::int32_t players = s32(rdram, record_field(game_record::players));
    for (std::int32_t tries = 0; tries < players; ++tries) {
        std::int32_t turn = s32(rdram, record_field(game_record::turn_position)) + 1;
        if (turn >= players) {
            turn = 0;
        }
        // Turn and current player are written before the lives are looked at. When no one has
        // lives, the search has gone full circle and both are back where they started.
        put(rdram, record_field(game_record::turn_position), turn);
        const std::uint32_t index = turn_player(rdram, u(turn));
        store_u32(rdram, record_field(game_record::current_player), index);
        const std::uint32_t next = player_record::at(index);
        if (s32(rdram, next + player_record::lives) <= 0) {
            continue;
        }
        // A player who has already begun gets its own wave back, and the level number is then
        // taken from it, so the copy has to come first. level_start gets 0 on this path and 1 for
        // a fresh start.
        if (load_u8(rdram, next + player_record::wave_started) != 0) {
            copy_wave(rdram, ctx, waves::wave_record_address, next + player_record::saved_wave);
            put(rdram, record_field(game_record::level), s32(rdram, wave_field(wave_record::wave_index)));
            call(rdram, ctx, by_address::level_start, 0);
        } else {
            // The start level comes from player 0's record, whoever's turn it is.
            put(rdram, record_field(game_record::level), s32(rdram, player_record::at(0) + player_start_level_index));
            call(rdram, ctx, by_address::level_start, 1);
        }
        return true;
    }
    return false;
}

// Ends the game for the current player and moves to state_player_out. In simultaneous play it goes
// back to the first turn position, because next_player handles that player first and the second
// one after it.
void game_over_check(std::uint8_t* rdram) {
    put(rdram, gs::phase, 0);
    put(rdram, current_player(rdram) + player_record::lives, 0);
    if (s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
        put(rdram, record_field(game_record::turn_position), 0);
        store_u32(rdram, record_field(game_record::current_player), turn_player(rdram, 0));
    }
    // high_score_insert finds its player through this word, so it is written after the turn may
    // have moved.
    store_u32(rdram, players::current_player_record_word, current_player(rdram));
    set_state(rdram, state_player_out);
}

// Runs on each frame after a death and waits by game time. With more lives left the loss is
// settled once 1300 has passed; on the last life the world stands still from 1301 until 3900. Then
// the pending lives are added, one life is taken and the turn may pass.
void life_lost(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t player = current_player(rdram);
    // The lost life is still included, as are lives not yet credited: a sum of 1 means that none
    // remains after this one.
    const std::int32_t lives = load_u8(rdram, player + player_record::pending_lives) + s32(rdram, player + player_record::lives);
    const std::int32_t waited = s32(rdram, clock::game_time) - s32(rdram, record_field(game_record::life_lost_stamp));
    if (lives == 1) {
        show_caption(rdram, ctx, caption_handle(0), last_life_text, 512);
        move_caption(rdram, ctx, caption_handle(0), -200);
    }
    if (waited <= life_lost_wait) {
        tail(rdram, ctx);
        return;
    }
    if (lives == 1 && waited < last_life_wait) {
        // Has to come before tail(), whose collision and bounds steps are skipped on a frame time
        // of 0.
        put(rdram, clock::frame_time, 0); // the world stands still
        tail(rdram, ctx);
        return;
    }
    call(rdram, ctx, by_address::text_object_destroy, caption_handle(0));
    // Pending lives are credited before the loss is taken off: 1 life and 1 pending give 2, then
    // 1, and the player stays in the game.
    if (const std::uint8_t pending = load_u8(rdram, player + player_record::pending_lives); pending != 0) {
        put(rdram, player + player_record::lives, s32(rdram, player + player_record::lives) + pending);
    }
    store_u8(rdram, player + player_record::pending_lives, 0);
    call(rdram, ctx, by_address::fade_cancel);
    if (s32(rdram, gs::state) == state_demo) {
        demo_end(rdram, ctx, demo_died_stub_name);
        return;
    }
    // Simultaneous play has no turns to pass, so this goes straight to the game-over check and no
    // single life is subtracted; game_over_check sets the current player's lives to 0.
    if (s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
        call(rdram, ctx, by_address::wave_stub, together_died_stub_name, 1);
        game_over_check(rdram);
        return;
    }
    call(rdram, ctx, by_address::wave_population_step);
    put(rdram, player + player_record::lives, s32(rdram, player + player_record::lives) - 1);
    // Saved before pass_turn, which can load the next player's wave over the live record. Done
    // later, it would store that other wave under this player.
    copy_wave(rdram, ctx, player + player_record::saved_wave, waves::wave_record_address);
    // With no life left pass_turn is not called here, even if another player has some: this player
    // goes through the game-over state first, and next_player passes the turn afterwards.
    if (s32(rdram, player + player_record::lives) > 0 && pass_turn(rdram, ctx)) {
        tail(rdram, ctx);
        return;
    }
    call(rdram, ctx, by_address::wave_stub, game_over_stub_name, 1);
    game_over_check(rdram);
}

// The first frame, phase 0, makes the remaining objects vanish and turns the camera to the player.
// Later frames raise a progress count that moves the camera, starts the player's exit past 66 and
// leaves the sub-state from 110 on.
void wave_cleared(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t record = current_player(rdram);
    const std::uint32_t player = load_u32(rdram, record + player_record::object);
    const std::uint32_t now = load_u32(rdram, clock::game_time);
    if (s32(rdram, gs::phase) == 0) {
        std::uint32_t walked = 0;
        for (std::uint32_t o = load_u32(rdram, objects::object_list_head); o != 0; o = load_u32(rdram, o + object_record::next)) {
            if (++walked > objects::object_pool_slots) {
                break; // a list that loops: every slot has been seen
            }
            // Objects whose definition starts with a byte other than 0 are left alone; the others
            // stop moving and are flagged as disappearing.
            if (load_u8(rdram, load_u32(rdram, o + object_record::definition)) != 0) {
                continue;
            }
            call(rdram, ctx, by_address::object_set_animation, o, 9, 1);
            store_u32(rdram, o + object_record::vel_x, 0);
            store_u32(rdram, o + object_record::flags, load_u32(rdram, o + object_record::flags) | objects::flag_disappearing);
            store_u32(rdram, o + object_record::vel_y, 0);
            store_u32(rdram, o + object_record::stamp, now);
        }
        // A player without an object (none spawned) has no pose to take.
        if (player != 0) {
            store_u32(rdram, player + object_record::stamp, now);
        }
        put(rdram, gs::phase, 1);
        call(rdram, ctx, by_address::camera_set_view_mode, 5, 1);
        call(rdram, ctx, by_address::camera_set_aux, 0);
        if (player != 0) {
            call(rdram, ctx, by_address::object_set_animation, player, 8, 1);
        }
        // The companion is marked for removal, and the player's pointer to it is cleared at once
        // so that nothing reaches it from this record later.
        if (const std::uint32_t attached = load_u32(rdram, record + player_record::companion_object); attached != 0) {
            store_u8(rdram, attached + object_record::remove, objects::remove_now);
            store_u32(rdram, record + player_record::companion_object, 0);
        }
        put(rdram, wave_cleared_progress_word, 0);
        tail(rdram, ctx);
        return;
    }
    // Progress grows by three times the frame time over 20, held between 1 and 8. A frame time of
    // 50 gives step 2, so 6 per frame and 110 is passed on the 19th; a frame time of 0 still gives
    // 3, so the scene cannot hang.
    const std::int32_t step = std::clamp(div_s32(s32(rdram, clock::frame_time), 20).quotient, 1, 8);
    const std::int32_t progress = s32(rdram, wave_cleared_progress_word);
    call(rdram, ctx, by_address::camera_set_aux, div_s32(progress, 4).quotient);
    const bool round = wave_has_round(rdram);
    if (progress >= 110) {
        // Waits for the fade level to come within 1 of zero before leaving. A wave with a round
        // goes to its results first, the others straight to the next level.
        if (call(rdram, ctx, by_address::game_abs, s32(rdram, fade_level_word)).v0_s32() < 2) {
            put(rdram, gs::play_substate, round ? play_round_reset : play_next_level);
        }
    } else {
        put(rdram, wave_cleared_progress_word, progress + 3 * step);
        // Starts the exit once: after animation 3 is set, the last test fails on later frames. At
        // 6 per frame that is at 72, since 66 itself is not enough.
        if (progress + 3 * step > 66 && player != 0 && load_u8(rdram, player + object_record::animation) != 3) {
            if (!round) {
                call(rdram, ctx, by_address::fade_out, 4, 3);
            }
            call(rdram, ctx, by_address::object_set_animation, player, 3, 1);
            std::uint32_t flags = load_u32(rdram, player + object_record::flags);
            // A callback still armed would be lost when the new one is stored, so it is run now.
            // Its flag is cleared first, which lets the callback find itself disarmed.
            if ((flags & objects::flag_frame_callback_armed) != 0) {
                store_u32(rdram, player + object_record::flags, flags & ~objects::flag_frame_callback_armed);
                call(rdram, ctx, get_function(static_cast<std::int32_t>(load_u32(rdram, player + object_record::frame_callback))), player);
            }
            // Read again because the callback may have changed the flags; reusing the earlier
            // value would undo that.
            flags = load_u32(rdram, player + object_record::flags);
            store_u32(rdram, player + object_record::flags, flags | objects::flag_frame_callback_armed);
            store_u32(rdram, player + object_record::frame_callback, address_of::anim_end_hold);
            store_u16(rdram, player + object_record::callback_frame, static_cast<std::uint16_t>(objects::callback_at_end));
        }
    }
    tail(rdram, ctx);
}

// The next level from `level` (sub-state 8's continue step): levels 103 and
// 208 are stepped over.
void continue_at(std::uint8_t* rdram, cpu_context* ctx, std::int32_t level) {
    if (std::find(std::begin(skipped_levels), std::end(skipped_levels), level) != std::end(skipped_levels)) {
        ++level;
    }
    put(rdram, record_field(game_record::level), level);
    call(rdram, ctx, by_address::level_start, 1);
    // Turn-based games save the new wave at once, so the player returns to this level when the
    // turn comes round. Simultaneous play never reads a saved wave in pass_turn's way and skips
    // it.
    if (s32(rdram, record_field(game_record::play_mode)) != play_mode_simultaneous) {
        copy_wave(rdram, ctx, current_player(rdram) + player_record::saved_wave, waves::wave_record_address);
    }
    tail(rdram, ctx);
}

void next_level(std::uint8_t* rdram, cpu_context* ctx) {
    if (s32(rdram, gs::state) == state_demo) {
        demo_end(rdram, ctx, demo_done_stub_name);
        return;
    }
    const std::int32_t next = s32(rdram, record_field(game_record::level)) + 1;
    // Levels count from 0, so with a list of 10 the ending follows level 9. Wave number 100 ends
    // the game too. Both tests come before the jump, which means a jump still pending at that
    // point is not taken.
    if (next == s32(rdram, definitions::definition_list_length) || s32(rdram, wave_field(wave_record::wave_number)) == last_wave_number) {
        set_state(rdram, state_ending);
        return;
    }
    // A jump replaces the plain next level, but continue_at still steps its target over the
    // skipped levels. The count is not cleared here because the intro shows it.
    const bool jumping = s32(rdram, record_field(game_record::jump_count)) != 0;
    continue_at(rdram, ctx, jumping ? s32(rdram, record_field(game_record::jump_target)) : next);
}

// The next player after a game over (state 12's end).
void next_player(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::objects_clear_scene);
    call(rdram, ctx, by_address::wave_stub, player_out_stub_name, 1);
    // Simultaneous play passes here twice. At turn position 0 the second player is made current
    // and the same state runs again for it; at position 1 the game moves on to state 4.
    if (s32(rdram, record_field(game_record::play_mode)) == play_mode_simultaneous) {
        if (s32(rdram, record_field(game_record::turn_position)) != 0) {
            set_state(rdram, 4);
            return;
        }
        put(rdram, record_field(game_record::turn_position), 1);
        const std::uint32_t index = turn_player(rdram, 1);
        store_u32(rdram, players::current_player_record_word, player_record::at(index));
        set_handled(rdram, handled_all);
        store_u32(rdram, record_field(game_record::current_player), index);
        put(rdram, gs::phase, 0);
        return; // state 12 runs again for that player
    }
    // The player who is out has no lives, so this finds another one who can go on, if there is
    // one.
    if (pass_turn(rdram, ctx)) {
        put(rdram, gs::phase, 0); // level_start puts the state back to play
        return;
    }
    if (two_player_take_death(rdram) != 0) {
        put(rdram, gs::phase, 0);
        return;
    }
    // Player 0's input record is copied to the start of the game record before the score screen,
    // whoever played last.
    call(rdram, ctx, by_address::game_memcpy, game_record::base, player_record::at(0) + player_record::input, input_record::size);
    put(rdram, save_after_scores_word, 1);
    set_state(rdram, state_high_scores);
}

void ending_end(std::uint8_t* rdram, cpu_context* ctx) {
    if (s32(rdram, wave_field(wave_record::wave_index)) >= ending_level) {
        call(rdram, ctx, by_address::text_objects_clear_all);
        const std::int32_t page = s32(rdram, ending_page_word);
        put(rdram, ending_page_word, page + 1);
        // Tests the value before the increment: old values 0 and 1 start another page, and
        // ending_page_fill then finds 1 or 2 in the word. An old value of 2 leads to the credits.
        if (page < 2) {
            start_page_sequence(rdram, ctx, ending_page_sequence);
            call(rdram, ctx, ending_page_fill);
            return;
        }
        put(rdram, credits_length_word, s32(rdram, difficulty_option_word) < 2 ? 1 : 2);
        set_state(rdram, state_credits);
        return;
    }
    // An ending before ending_level: with a difficulty option other than 0 play goes on at the
    // next level, and no state is set here because level_start returns it to play. Option 0 goes
    // to the credits with length 0.
    if (s32(rdram, difficulty_option_word) != 0) {
        put(rdram, rendering::backdrop_kind, 0);
        put(rdram, gs::phase, 0);
        continue_at(rdram, ctx, s32(rdram, record_field(game_record::level)) + 1);
        return;
    }
    put(rdram, credits_length_word, 0);
    set_state(rdram, state_credits);
}

void credits_end(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t end_code = s32(rdram, load_u32(rdram, scene_record_pointer) + scene_end_code);
    call(rdram, ctx, by_address::text_objects_clear_all);
    if (end_code == 2) {
        set_state(rdram, state_front_end);
    }
    const std::int32_t page = s32(rdram, credits_page_word) + 1;
    put(rdram, credits_page_word, page);
    // The page that reaches the limit is not filled: page 16 is the last one for length 2, and
    // page 13 for lengths 0 and 1.
    if (page == (s32(rdram, credits_length_word) == 2 ? 17 : 14)) {
        game_over_check(rdram);
        return;
    }
    // The sequence is started before the fill, because credits_page_fill reads the current scene's
    // length and adds a callback to the sequence.
    start_page_sequence(rdram, ctx, credits_page_sequence);
    call(rdram, ctx, credits_page_fill);
}

// The five rows of a credits or ending page from its two table entries.
void fill_page(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t table, std::int32_t page, std::uint32_t empty_text) {
    const std::uint32_t scene = load_u32(rdram, scene_record_pointer);
    // Two table entries belong to each page, so page 3 starts at entry 6.
    const std::uint32_t entries = table + u(page) * 2 * page_entry_size;
    for (std::int32_t row = 0; row < 5; ++row) {
        const std::uint32_t caption = scene + scene_captions + scene_caption_size * u(row);
        bool named = false;
        for (std::uint32_t e = 0; e < 2; ++e) {
            const std::uint32_t entry = entries + e * page_entry_size;
            const std::uint32_t text = load_u32(rdram, entry);
            // An entry is used in the row its third word names, and a text pointer of 0 marks it
            // unused. If both entries name the same row, the second one's text and value stay.
            if (text == 0 || s32(rdram, entry + 8) != row) {
                continue;
            }
            named = true;
            call(rdram, ctx, by_address::digits_to_font_codes, text);
            call(rdram, ctx, by_address::text_object_set_string, load_u32(rdram, caption), text);
            store_u32(rdram, scene + scene_caption_value + scene_caption_size * u(row), load_u32(rdram, entry + 4));
        }
        // Rows no entry names are given the empty text, so they do not keep an earlier string.
        // With two entries per page, at least three of the five rows end up here.
        if (!named) {
            call(rdram, ctx, by_address::text_object_set_string, load_u32(rdram, caption), empty_text);
        }
    }
}

// Sets flag 256 and clears nothing on the first `count` captions of the current scene. The scene
// pointer is read on each call, so a callback acts on the scene that is current when it fires.
void modify_scene_captions(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t count) {
    const std::uint32_t scene = load_u32(rdram, scene_record_pointer);
    for (std::uint32_t r = 0; r < count; ++r) {
        call(rdram, ctx, by_address::text_object_modify, load_u32(rdram, scene + scene_captions + scene_caption_size * r), 256, 0);
    }
}

// Applies one pair of flag masks to the four intro captions: bits to set, then bits to clear.
void modify_intro_captions(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t set, std::uint32_t clear) {
    for (std::uint32_t i = 0; i < intro_caption_count; ++i) {
        call(rdram, ctx, by_address::text_object_modify, load_u32(rdram, caption_handle(i)), set, clear);
    }
}

} // namespace

namespace korvalis::flow::play_seam {

// The pause check comes first, so an opening pause takes over the same frame. While paused the
// menu runs and the scene is drawn, but no sub-state handler or common_tail does, which keeps
// objects and wave progress where they are.
void play_frame(std::uint8_t* rdram, cpu_context* ctx) {
    GuestStackFrame frame(rdram, ctx, 0);
    pause_check(rdram, ctx);
    if (s32(rdram, gs::pause) != 0) {
        call(rdram, ctx, by_address::menu_update);
        call(rdram, ctx, by_address::menu_draw);
        draw_tail(rdram, ctx);
        return;
    }
    switch (s32(rdram, gs::play_substate)) {
    case play_wave_setup:
        wave_setup(rdram, ctx);
        break;
    case play_intro:
        intro(rdram, ctx);
        break;
    case play_running:
        playing(rdram, ctx);
        break;
    case play_life_lost:
        life_lost(rdram, ctx);
        break;
    case play_round_reset:
        call(rdram, ctx, by_address::round_reset);
        call(rdram, ctx, by_address::play_sfx, 23, 0, 1, 0);
        // Set before falling through, so the reset and its sound happen once and the results
        // screen already runs in this frame.
        put(rdram, gs::play_substate, play_round_results);
        [[fallthrough]];
    case play_round_results:
        if (call(rdram, ctx, by_address::round_end_screen).v0_s32() != 0) {
            put(rdram, gs::play_substate, play_next_level);
            put(rdram, gs::phase, 0);
        }
        tail(rdram, ctx);
        break;
    case play_wave_cleared:
        wave_cleared(rdram, ctx);
        break;
    case play_next_level:
        next_level(rdram, ctx);
        break;
    // An unlisted sub-state is still simulated and drawn.
    default:
        tail(rdram, ctx);
        break;
    }
}

// Finds the score's place in a table sorted from high to low, moves the lower rows down and writes
// the score. Returns false when no row is lower than the score, leaving the table unchanged.
bool high_score_insert(std::uint8_t* rdram, cpu_context* ctx) {
    namespace entry = korvalis::game::text_entry::score_entry;
    const std::uint32_t record = load_u32(rdram, players::current_player_record_word);
    const std::int32_t score = s32(rdram, record + player_record::score);
    std::uint32_t position = 0;
    // Equal scores stay ahead of the new one: with 500, 300, 300, 100 a new 300 gets position 3.
    while (position < entry::count && s32(rdram, high_score_table + entry::size * position + entry::score) >= score) {
        ++position;
    }
    // Written before the test, so a score that missed the table leaves entry::count as its row.
    put(rdram, record + text_entry::player_table_row, static_cast<std::int32_t>(position));
    if (position == entry::count) {
        return false;
    }
    // Goes from the bottom up so that each row is copied before it is overwritten; the last row
    // drops out. Going downwards would repeat one row through the rest.
    for (std::uint32_t i = entry::count - 1; i > position; --i) {
        call(
            rdram, ctx, by_address::game_memcpy, high_score_table + entry::size * i, high_score_table + entry::size * (i - 1), entry::size);
    }
    // Just the score is stored here; the other bytes of the row still hold the entry that stood
    // there before.
    put(rdram, high_score_table + entry::size * position + entry::score, score);
    // The table highlights its newest entry: this one, until the next.
    put(rdram, text_entry::highlight_row_word, static_cast<std::int32_t>(position));
    return true;
}

// Chooses what follows a finished sequence by the state the caller passes in. The handlers change
// state, page or level themselves; a state not listed does nothing.
void sequence_end(std::uint8_t* rdram, cpu_context* ctx, std::int32_t state) {
    GuestStackFrame frame(rdram, ctx, 0);
    switch (state) {
    case state_game_quit:
        game_over_check(rdram);
        break;
    case state_ending:
        ending_end(rdram, ctx);
        break;
    case state_player_out:
        next_player(rdram, ctx);
        break;
    case state_credits:
        credits_end(rdram, ctx);
        break;
    default:
        break;
    }
}

} // namespace korvalis::flow::play_seam

// func_80022BFC(): the level's kind, light and colours from the level table;
// v0 the entry's last colour byte.
TALVEX_ROUTINE(func_80022BFC) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t level = load_u32(rdram, record_field(game_record::level));
    const std::uint32_t entry = level_entry::at(level);
    // The top bit is not part of the kind: 0x85 gives kind 5.
    const std::uint32_t kind = load_u8(rdram, entry + level_entry::kind) & 0x7Fu;
    if (kind >= level_kind_count) {
        switch_error("func_80022BFC", address_of::func_80022BFC, level_entry::at(level));
    }
    // Kinds 0, 4, 5, 9 and 10 are stored as the backdrop kind and the others become 0, so 5 stays
    // 5 while 7 gives 0. The range check above also protects this lookup.
    static constexpr bool kept[level_kind_count] = {true, false, false, false, true, true, false, false, false, true, true};
    store_u32(rdram, rendering::backdrop_kind, kept[kind] ? kind : 0u);
    call(rdram, ctx, by_address::light_set_direction, 70, 50, -70);
    store_u32(rdram, rendering::floor_texture_wanted, load_u8(rdram, entry + level_entry::light));
    const std::uint32_t colours = colour_table + colour_entry_size * load_u8(rdram, entry + level_entry::colour);
    // The six words one colour-table entry fills, in its byte order.
    static constexpr std::uint32_t words[] = {sequences::backdrop_colour_a, sequences::backdrop_colour_c, sequences::backdrop_colour_e,
        sequences::backdrop_colour_b, sequences::backdrop_colour_d, sequences::backdrop_colour_f};
    std::uint8_t last = 0;
    // The byte order differs from the letter order: byte 1 fills backdrop_colour_c and byte 3
    // backdrop_colour_b. Each byte is widened to a whole word, and the sixth is kept as the return
    // value.
    for (std::uint32_t i = 0; i < std::size(words); ++i) {
        last = load_u8(rdram, colours + i);
        store_u32(rdram, words[i], last);
    }
    ret_u32(ctx, last);
}

// credits_page_fill(): the credits rows of the current page; the rows leave
// at three quarters of the page.
TALVEX_ROUTINE(credits_page_fill) {
    GuestStackFrame frame(rdram, ctx, 0);
    put(rdram, sequences::caption_look_word, 1);
    const std::int32_t length = s32(rdram, load_u32(rdram, scene_record_pointer) + scene_length);
    // Multiplying before dividing keeps the rounding small: a length of 10 gives 30 / 4 = 7, where
    // dividing first would give 6.
    call(rdram, ctx, by_address::sequence_add_callback, address_of::scene_captions_leave, div_s32(mul32(3, length), 4).quotient);
    fill_page(rdram, ctx, credits_table, s32(rdram, credits_page_word), credits_empty_text);
}

// ending_page_fill(): the ending rows of the current ending page.
TALVEX_ROUTINE(ending_page_fill) {
    GuestStackFrame frame(rdram, ctx, 0);
    // ending_end has already advanced the page word when it calls this, so the rows belong to the
    // new page.
    fill_page(rdram, ctx, ending_table, s32(rdram, ending_page_word), ending_empty_text);
}

// intro_captions_release(): clears flag 128 of the four intro captions.
TALVEX_ROUTINE(intro_captions_release) {
    GuestStackFrame frame(rdram, ctx, 0);
    // Takes away the flag that intro() gave these captions when it showed them.
    modify_intro_captions(rdram, ctx, 0, 128);
}

// intro_captions_leave(): the four intro captions leave.
TALVEX_ROUTINE(intro_captions_leave) {
    GuestStackFrame frame(rdram, ctx, 0);
    modify_intro_captions(rdram, ctx, 256, 0);
}

// scene_caption_leave(): the scene's first caption leaves.
TALVEX_ROUTINE(scene_caption_leave) {
    GuestStackFrame frame(rdram, ctx, 0);
    modify_scene_captions(rdram, ctx, 1);
}

// scene_captions_leave(): the scene's five captions leave.
TALVEX_ROUTINE(scene_captions_leave) {
    GuestStackFrame frame(rdram, ctx, 0);
    modify_scene_captions(rdram, ctx, 5);
}
