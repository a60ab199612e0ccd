#pragma once
// The game record and the game-state words of the game's flow, and the
// front end's words that other subsystems read.

#include "translated/game/waves.h"

#include <cstdint>

namespace korvalis::game::flow {

// The game record (one record; fields as offsets from `base`).
namespace game_record {
inline constexpr std::uint32_t base = 0x800AD138u;
inline constexpr std::uint32_t input_copy = 0x00;  // 40 bytes: copy of the current player's input record
inline constexpr std::uint32_t frame_input = 0x0C; // six u32 of that copy: the frame's input words of the game step
inline constexpr std::uint32_t death_word = 0x24;  // u32: 0xFFFF when a death is taken over in simultaneous play
inline constexpr std::uint32_t wave_index = 0x28;
inline constexpr std::uint32_t players = 0x2C;        // s32: 1 or 2
inline constexpr std::uint32_t current_player = 0x30; // s32: index of the current player
inline constexpr std::uint32_t turn_position = 0x34;  // s32: position in the turn list
inline constexpr std::uint32_t turn_players = 0x38;   // two s32: player indices of a two-player game
inline constexpr std::uint32_t jump_target = 0x40;    // s32: the wave a jump (a warp) goes to
inline constexpr std::uint32_t jump_count = 0x44;     // s32: waves to jump, non-zero while a jump is under way
inline constexpr std::uint32_t play_mode = 0x48;      // s32: see play_mode_* below
inline constexpr std::uint32_t life_lost_stamp = 0x64; // s32: game clock when the last life-lost sequence began
inline constexpr std::uint32_t freeze_stamp = 0x68;   // s32: wave start time; class-0 objects stand still after it
inline constexpr std::uint32_t boss_object = 0x80;    // u32: the boss object, 0 = none
inline constexpr std::uint32_t boss_group = 0x84;     // u32: the fight's boss group record
inline constexpr std::uint32_t boss_fight = 0x90;     // s32: non-zero while the boss fight is on
inline constexpr std::uint32_t boss_distance = 0x98;  // s32: boss to player in units, a multiple of 100
inline constexpr std::uint32_t boss_stage = 0x9C;     // s32: 4 at a fresh start, down to 0
inline constexpr std::uint32_t boss_advance_stage = 0xA0; // s32: a start in this stage advances it (5: never)
inline constexpr std::uint32_t boss_action = 0xA8;        // s32: see boss_action_* below
inline constexpr std::uint32_t boss_move_mode = 0xAC;     // s32: -1 or 0..5
inline constexpr std::uint32_t boss_attack_kind = 0xB0;   // s32: -1 none, 1 fire, 2 summon, 4 charge
inline constexpr std::uint32_t boss_stage_table = 0xB4;   // u32: the fight's stage table
// Fields the state machine, game initialisation and the save slots use.
inline constexpr std::uint32_t pressed_copy = 0x20;    // u32: newly pressed buttons of the shared input record
inline constexpr std::uint32_t handled = 0x24;         // u32: buttons already acted on (0xFFFF after a state change)
inline constexpr std::uint32_t level = 0x28;           // s32: current level index
inline constexpr std::uint32_t field_9c = boss_stage;  // s32: set to 4 by game initialisation
inline constexpr std::uint32_t field_a0 = boss_advance_stage; // s32: set to 5 by game initialisation
inline constexpr std::uint32_t saved_size = 76;        // bytes of the record a save slot keeps
constexpr std::uint32_t field(std::uint32_t offset) {
    return base + offset;
}
} // namespace game_record

// Values of game_record::boss_action.
inline constexpr std::int32_t boss_action_none = -1;
inline constexpr std::int32_t boss_action_stage = 0; // stage end or intro
inline constexpr std::int32_t boss_action_move = 1;
inline constexpr std::int32_t boss_action_attack = 2;
inline constexpr std::int32_t boss_action_triggered = 3;
inline constexpr std::int32_t boss_action_resume = 4;

// Values of game_record::play_mode.
inline constexpr std::int32_t play_mode_single = 0;
inline constexpr std::int32_t play_mode_two_players = 1;  // players take turns
inline constexpr std::int32_t play_mode_simultaneous = 3; // both players at once

// The game-state words.
namespace game_state_words {
inline constexpr std::uint32_t state = 0x800AD280u;         // s32: 5 front end, 9 play, 12 player out
inline constexpr std::uint32_t pause = 0x800AD284u;         // s32: 0 = not paused
inline constexpr std::uint32_t play_substate = 0x800AD288u; // s32: 3 = in play
inline constexpr std::uint32_t phase = 0x800AD28Cu;         // s32: phase of the state
} // namespace game_state_words
inline constexpr std::int32_t state_front_end = 5;
inline constexpr std::int32_t state_play = 9;
inline constexpr std::int32_t state_player_out = 12;

inline constexpr std::uint32_t current_menu_screen = 0x800AEE9Cu;    // u32: open front-end screen record, 0 = none
// The two front-end screens on which the partner pad (0 <-> 2, 1 <-> 3) does
// not drive the same input record.
inline constexpr std::uint32_t single_pad_screens[] = {0x8007751Cu, 0x800773C4u};
inline constexpr std::uint32_t difficulty_option_word = 0x800AD300u; // s32: three levels, default 1
inline constexpr std::uint32_t speed_option_word = 0x800AD304u;      // s32: game-speed setting of the motion formulas
inline constexpr std::uint32_t scene_pass_flag_word = 0x80075950u;   // s32: non-zero enables the extra scene pass
inline constexpr std::uint32_t front_end_menu_object = 0x800AEEB4u;  // u32: the front end's menu cursor object, 0 = none
inline constexpr std::uint32_t pak_access_word = 0x80075FB8u;        // s32: see pak_access_* below
inline constexpr std::uint32_t save_block = 0x800AD318u;             // 4096 bytes: the game's pak note
inline constexpr std::uint32_t save_block_size = 4096;
inline constexpr std::uint32_t save_block_note_words = 0x800AD4C0u; // eight u32 cleared with the note
inline constexpr std::uint32_t save_block_note_word_count = 8;

// Values of pak_access_word.
inline constexpr std::int32_t pak_access_idle = 0;
inline constexpr std::int32_t pak_access_reading = 1;
inline constexpr std::int32_t pak_access_writing = 2;

// Front-end words the control actions set.
inline constexpr std::uint32_t demo_loop_word = 0x8009E57Cu;        // s32: non-zero runs the demos back to back
inline constexpr std::uint32_t starting_lives_option = 0x800AD30Cu; // s32
inline constexpr std::uint32_t main_menu_screen = 0x80076E44u;      // screen record
inline constexpr std::uint32_t start_selection_item = 0x80076FB4u;  // menu item record
inline constexpr std::uint32_t unlocked_item_word = 0x80076FF4u;    // u32: a menu's item, set to the start-selection item

// ---- The game-state machine and the frame step ----
inline constexpr std::int32_t state_opening = 0;
inline constexpr std::int32_t state_demo = 6;
inline constexpr std::int32_t state_skipped = 7;
inline constexpr std::int32_t state_high_scores = 8;
inline constexpr std::int32_t state_game_quit = 10;
inline constexpr std::int32_t state_ending = 11;
inline constexpr std::int32_t state_credits = 13;
inline constexpr std::int32_t state_last = 13;

inline constexpr std::uint32_t demo_counter_word = 0x80075FFCu;      // s32: next demo
inline constexpr std::uint32_t demo_table = 0x80075FD0u;             // 11 s32 level indices (game data)
inline constexpr std::uint32_t demo_table_entries = 11;
inline constexpr std::uint32_t front_end_entry_word = 0x80075FC4u;   // s32: which screen the front end opens first
inline constexpr std::uint32_t one_shot_screen_word = 0x80075FC8u;   // s32: open the one-shot screen instead of the main menu once
inline constexpr std::uint32_t pak_error_toggle_word = 0x800761E4u;  // s32: which of the two pak-error screens comes next
inline constexpr std::uint32_t attract_sound_word = 0x800AD120u;     // s32: the attract sound was played
inline constexpr std::uint32_t save_after_scores_word = 0x800761E0u; // s32: write the save block after the high-score table
inline constexpr std::uint32_t scene_record_pointer = 0x800B14A8u;   // u32: the sequence's scene record
inline constexpr std::uint32_t scene_length = 0x2C;                  // s32 of the scene record: main length
inline constexpr std::uint32_t scene_end_code = 0x68;                // s32 of the scene record: end code
inline constexpr std::uint32_t fade_level_word = 0x8009E578u;        // s32: 0 = no fade
inline constexpr std::uint32_t fade_colour_word = 0x8009E570u;       // 4 bytes: red, green, blue of the fade
inline constexpr std::uint32_t fade_speed_word = 0x8009E580u;        // s32: level units per unit of frame time
inline constexpr std::uint32_t debug_flags_word = 0x80075FBCu;       // u32: bit 0 flushes the debug output each frame
inline constexpr std::uint32_t frame_end_word = 0x800AF1DCu;         // s32: -2 after every frame
inline constexpr std::int32_t demo_timeout = 25000;                  // game-clock units
inline constexpr std::int32_t demo_loop_timeout = 120000;
inline constexpr std::uint32_t demo_exit_buttons = 0x3F0;
inline constexpr std::uint32_t credits_page_word = 0x8009EFA8u; // s32: credits page counter
inline constexpr std::uint32_t ending_page_word = 0x8009EFB0u;  // s32: ending page counter
inline constexpr std::uint32_t title_definition_number = 18;     // class-9 definition of the front end's title scene

// Play (states 9 and 6): the play sub-states and words of the play code.
inline constexpr std::int32_t play_wave_setup = 0;
inline constexpr std::int32_t play_intro = 1;
inline constexpr std::int32_t play_running = 3;
inline constexpr std::int32_t play_life_lost = 4;
inline constexpr std::int32_t play_round_reset = 5;
inline constexpr std::int32_t play_round_results = 6;
inline constexpr std::int32_t play_wave_cleared = 7;
inline constexpr std::int32_t play_next_level = 8;
inline constexpr std::uint32_t round_done_word = 0x800AE304u;            // s32: non-zero once the level's round has ended
inline constexpr std::uint32_t wave_cleared_progress_word = 0x80075FCCu; // s32: the wave-cleared celebration's counter
inline constexpr std::uint32_t player_start_level_index = 0x1B80;        // s32 of a player record: level of a player without a saved wave

// Player-record fields of the game's start (level and wave).
inline constexpr std::uint32_t player_start_level = 0x1B20;
inline constexpr std::uint32_t player_start_wave = 0x1B24;
inline constexpr std::uint32_t player_score = 0x18;        // s32
inline constexpr std::uint32_t player_level = 0xD6C;       // s32: the player's level
inline constexpr std::uint32_t player_saved_bytes = 160;   // of a player record kept in a save slot

// Game data the states name: report formats, sequence names, stub names.
inline constexpr std::uint32_t bad_state_message = 0x80092A2Cu;
inline constexpr std::uint32_t bad_state_after_sequence_message = 0x8009277Cu;
inline constexpr std::uint32_t bad_state_setup_message = 0x800926CCu;
inline constexpr std::uint32_t opening_sequence = 0x80092600u;
inline constexpr std::uint32_t attract1_sequence = 0x80092610u;
inline constexpr std::uint32_t attract2_sequence = 0x80092640u;
inline constexpr std::uint32_t attract3_sequence = 0x80092650u;
inline constexpr std::uint32_t attract4_sequence = 0x8009265Cu;
inline constexpr std::uint32_t high_scores_sequence = 0x800926B4u;
inline constexpr std::uint32_t game_quit_sequence = 0x80092690u;
inline constexpr std::uint32_t ending_sequence = 0x80092680u;
inline constexpr std::uint32_t final_ending_sequence = 0x80092674u;
inline constexpr std::uint32_t name_entry_sequence = 0x800926C0u;
inline constexpr std::uint32_t credits_sequence = 0x80092634u;
inline constexpr std::uint32_t front_end_sequence = 0x800927B0u;
inline constexpr std::uint32_t high_scores_stub_name = 0x800926A0u;
inline constexpr std::uint32_t ending_stub_name = 0x80092668u;
inline constexpr std::uint32_t credits_stub_name = 0x80092620u;
inline constexpr std::uint32_t demo_exit_stub_name = 0x80092850u;
inline constexpr std::uint32_t demo_timeout_stub_name = 0x80092864u;
inline constexpr std::uint32_t init_stub_name = 0x80092250u;
inline constexpr std::uint32_t init_done_stub_name = 0x80092274u;
inline constexpr std::int32_t ending_level = 160; // levels from here on end with the final ending

// Front-end screens the state machine opens.
inline constexpr std::uint32_t first_screen = 0x80077668u;          // no pad in port 0
inline constexpr std::uint32_t pad_screen = 0x80077A58u;            // entry word 3
inline constexpr std::uint32_t pak_full_screen = 0x80077764u;       // entry word 2
inline constexpr std::uint32_t pak_error_screens[] = {0x800769E4u, 0x800768C0u}; // entry word 5, by the toggle
inline constexpr std::uint32_t rumble_pak_screen = 0x80076AB8u;     // entry word 6
inline constexpr std::uint32_t no_controller_screen = 0x80077810u;  // entry word 4
inline constexpr std::uint32_t one_shot_screen = 0x80077420u;
inline constexpr std::uint32_t controls_screen = 0x800771E8u;       // runs the controls preview

// ---- Game initialisation and the boot check ----
inline constexpr std::uint32_t init_cleared_word = 0x800AD128u;
inline constexpr std::uint32_t round_record_count_word = 0x800AE4F8u;
inline constexpr std::uint32_t init_set_word = 0x800BAE90u;
using waves::selection_table; // 880 bytes: 220 s32 per level
inline constexpr std::uint32_t selection_table_bytes = 4 * waves::selection_table_entries;
inline constexpr std::uint32_t selection_file_name = 0x80092264u;
inline constexpr std::uint32_t pak_open_name = 0x80092288u;
inline constexpr std::uint32_t pak_open_mode = 0x80092290u;
inline constexpr std::uint32_t colour_source_name = 0x80092294u;
inline constexpr std::uint32_t control_settings_value = 0x8009EA6Cu; // s16 of the control settings
inline constexpr std::uint32_t control_settings_copy = 0x800736A8u;  // s32
inline constexpr std::uint32_t front_end_data_words[] = {0x800771B0u, 0x80077138u};
inline constexpr std::uint32_t front_end_data_values[] = {0x80077148u, 0x800770D0u};
inline constexpr std::uint32_t label_text_pointers[] = {0x80077128u, 0x80077100u}; // texts whose byte 15 gets '1' and '2'
inline constexpr std::uint32_t invincibility_word = 0x8007D8FCu;
inline constexpr std::uint32_t signature_text = 0x8008F300u;
inline constexpr std::uint32_t signature_name = 0x8008F938u;
inline constexpr std::int32_t signature_score = 3097410;

// ---- Score code ----
inline constexpr std::uint32_t score_code_length = 10;
// Code entry (game data): characters that refuse a typed code, and the two
// trace texts (a wrong check with its field; an accepted code).
inline constexpr std::uint32_t code_rejected_characters = 0x8009404Cu;
inline constexpr std::uint32_t code_accepted_message = 0x80094054u;
inline constexpr std::uint32_t code_check_message = 0x80094064u;
inline constexpr std::uint32_t code_level_limit = 210; // levels 0..209

// ---- The save block on the controller pak ----
namespace save_layout {
inline constexpr std::uint32_t title = 0x000;     // 20 bytes: the high-score table's title
inline constexpr std::uint32_t scores = 0x014;    // 400 bytes: the high-score table
inline constexpr std::uint32_t slot_used = 0x1A8; // 8 s32
inline constexpr std::uint32_t slots = 0x1C8;     // 8 save_slot records
inline constexpr std::uint32_t options = 0xFA8;   // option record
inline constexpr std::uint32_t check_sum = 0xFD0;
inline constexpr std::uint32_t summed_words = 1011; // from +0x000 to +0xFC8
inline constexpr std::uint32_t sum_start = 0x12345678u;
inline constexpr std::uint32_t slot_count = 8;
} // namespace save_layout
namespace save_slot {
inline constexpr std::uint32_t game = 0x000;          // the game record's first 76 bytes
inline constexpr std::uint32_t players = 0x04C;       // 160 bytes per player
inline constexpr std::uint32_t levels = 0x18C;        // s32 per player
inline constexpr std::uint32_t options = 0x194;       // option record
inline constexpr std::uint32_t size = 444;
constexpr std::uint32_t at(std::uint32_t s) {
    return save_block + save_layout::slots + size * s;
}
} // namespace save_slot
namespace option_record {
inline constexpr std::uint32_t block_words = 0x00;  // the option block's first 24 bytes
inline constexpr std::uint32_t music_volume = 0x18;
inline constexpr std::uint32_t effects_volume = 0x1C;
inline constexpr std::uint32_t control_words = 0x20; // two u32: the players' control words
inline constexpr std::uint32_t size = 40;
} // namespace option_record
inline constexpr std::uint32_t option_block = 0x800AD2F8u; // the options
inline constexpr std::uint32_t option_block_words = 24;    // bytes a record keeps of it
inline constexpr std::uint32_t option_music_volume = 0x18;
inline constexpr std::uint32_t option_effects_volume = 0x1C;
inline constexpr std::uint32_t high_score_title = 0x80075D88u; // 20 bytes
inline constexpr std::uint32_t high_score_table = 0x80075DA0u; // 20 entries of 20 bytes
inline constexpr std::uint32_t high_score_title_bytes = 20;
inline constexpr std::uint32_t high_score_table_bytes = 400;

inline constexpr std::uint32_t last_check_sum_word = 0x80077C00u;     // u32: -1 = none known
inline constexpr std::uint32_t save_changed_word = 0x80077C04u;       // s32
inline constexpr std::uint32_t read_toggle_word = 0x80077C08u;        // s32
inline constexpr std::uint32_t load_no_pak_counter = 0x80077C0Cu;     // s32
inline constexpr std::uint32_t save_no_pak_counter = 0x80077C10u;     // s32
inline constexpr std::uint32_t chosen_slot_word = 0x800BB158u;        // s32
inline constexpr std::uint32_t slot_return_screen_word = 0x800BB220u; // u32
inline constexpr std::uint32_t slot_labels = 0x800BB160u;             // 8 x 20 bytes
inline constexpr std::uint32_t slot_label_bytes = 20;
inline constexpr std::uint32_t slot_label_table = 0x800BB200u; // 8 u32
inline constexpr std::uint32_t pak_notice_stamp_word = 0x800BAE88u;   // s32: when the status notice started
inline constexpr std::int32_t pak_access_notice = 3;

// Game data of the save menus: mode strings, formats, list titles.
inline constexpr std::uint32_t save_read_mode = 0x80094000u;
inline constexpr std::uint32_t save_sum_report = 0x80094004u;
inline constexpr std::uint32_t save_write_mode = 0x80094018u;
inline constexpr std::uint32_t save_list_title = 0x8009401Cu;
inline constexpr std::uint32_t save_confirm_title = 0x80094028u;
inline constexpr std::uint32_t load_list_title = 0x80094034u;
inline constexpr std::uint32_t save_menu_title = 0x80094040u;
inline constexpr std::uint32_t slot_label_format = 0x80093FE4u;
inline constexpr std::uint32_t slot_two_players_text = 0x80093FF0u;
inline constexpr std::uint32_t slot_one_player_text = 0x80093FF4u;
inline constexpr std::uint32_t slot_empty_format = 0x80093FF8u;

// Screens of the save and load menus.
inline constexpr std::uint32_t save_no_pak_screens[] = {0x800766BCu, 0x800763F0u}; // first and second attempt
inline constexpr std::uint32_t load_no_pak_screens[] = {0x80076598u, 0x8007636Cu};
inline constexpr std::uint32_t pak_no_controller_screen = 0x80076BD8u;
inline constexpr std::uint32_t overwrite_screen = 0x80077B70u;
inline constexpr std::uint32_t pak_changed_screen = 0x80076B14u;
inline constexpr std::uint32_t write_failed_screen = 0x80076BA4u;
inline constexpr std::uint32_t write_no_note_screen = 0x80076B70u;
inline constexpr std::uint32_t load_return_screen = 0x80076D70u;
inline constexpr std::uint32_t load_no_note_screen = 0x80076C34u;
inline constexpr std::uint32_t load_no_controller_screen = 0x80076C68u;
inline constexpr std::uint32_t load_damaged_screen = 0x80076C9Cu;
inline constexpr std::uint32_t slot_list_items = 8;
inline constexpr std::uint32_t slot_list_model = 197;
inline constexpr std::uint32_t slot_list_top_row = 300;

} // namespace korvalis::game::flow
