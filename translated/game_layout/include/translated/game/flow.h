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
inline constexpr std::uint32_t pause_screen = 0x8007751Cu; // screen record: the pause screen
inline constexpr std::uint32_t player_select_screen = 0x800773C4u;
inline constexpr std::uint32_t single_pad_screens[] = {pause_screen, player_select_screen};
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
inline constexpr std::uint32_t option_block_music_volume = 0x18;
inline constexpr std::uint32_t option_block_effects_volume = 0x1C;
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

// ---- Play, turns and game over ----
inline constexpr std::uint32_t intro_caption_handles = 0x80076000u; // four s32 text handles, -1 = none
inline constexpr std::uint32_t intro_caption_count = 4;
namespace level_entry {
inline constexpr std::uint32_t table = 0x80074C08u; // 16-byte entries per level index (game data)
inline constexpr std::uint32_t kind = 0x00;         // u8: low 7 bits
inline constexpr std::uint32_t light = 0x01;        // u8
inline constexpr std::uint32_t colour = 0x02;       // u8: entry of the colour table
inline constexpr std::uint32_t name = 0x0C;         // u32: level name text, 0 = none
inline constexpr std::uint32_t size = 16;
constexpr std::uint32_t at(std::uint32_t level) {
    return table + size * level;
}
} // namespace level_entry
inline constexpr std::int32_t level_limit = 210;           // level indices 0..209 have a table entry
inline constexpr std::uint32_t colour_table = 0x80074BC4u; // 6-byte entries (game data)
inline constexpr std::uint32_t colour_entry_size = 6;
inline constexpr std::uint32_t level_kind_count = 11;                // kinds 0..10
inline constexpr std::uint32_t pause_code_buffer_word = 0x8007745Cu; // u32: address of the pause screen's code text
inline constexpr std::uint32_t pause_item_list_word = 0x8007750Cu;   // u32: the pause screen's first item
inline constexpr std::uint32_t pause_items_plain = 0x800774CCu;      // item chain of a wave without a round
inline constexpr std::uint32_t pause_items_round = 0x800774A4u;      // item chain of a wave with a round
inline constexpr std::uint32_t pause_view_word = 0x80077B1Cu;        // s32: the view mode chosen while paused
inline constexpr std::uint32_t credits_length_word = 0x80076010u;    // s32: credits length selector
inline constexpr std::uint32_t credits_table = 0x80076014u;          // two 12-byte entries per page (game data)
inline constexpr std::uint32_t ending_table = 0x800761ACu;
inline constexpr std::uint32_t page_entry_size = 12; // {text, value, row}
inline constexpr std::uint32_t credits_empty_text = 0x800925E4u;
inline constexpr std::uint32_t ending_empty_text = 0x800925E8u;
inline constexpr std::uint32_t scene_captions = 0x66C;      // scene record: five 28-byte captions, handle first
inline constexpr std::uint32_t scene_caption_value = 0x680; // s32 of a scene caption: its last parameter
inline constexpr std::uint32_t scene_caption_size = 28;
// Texts and names of the play code (game data).
inline constexpr std::uint32_t player_caption_format = 0x800928ACu;
inline constexpr std::uint32_t players_caption_format = 0x800928BCu;
inline constexpr std::uint32_t wave_caption_format = 0x800928D4u;
inline constexpr std::uint32_t jump_caption_format = 0x800928E0u;
inline constexpr std::uint32_t jump_forward_text = 0x800928FCu;
inline constexpr std::uint32_t jump_back_text = 0x80092908u;
inline constexpr std::uint32_t last_life_text = 0x8009295Cu;
inline constexpr std::uint32_t demo_died_stub_name = 0x80092968u;
inline constexpr std::uint32_t together_died_stub_name = 0x8009297Cu;
inline constexpr std::uint32_t game_over_stub_name = 0x80092990u;
inline constexpr std::uint32_t demo_done_stub_name = 0x800929A4u;
inline constexpr std::uint32_t player_out_stub_name = 0x80092750u;
inline constexpr std::uint32_t ending_page_sequence = 0x80092764u;
inline constexpr std::uint32_t credits_page_sequence = 0x80092770u;

// ---- Front-end screens and the menu ----
namespace menu_state {
inline constexpr std::uint32_t base = 0x800AEE98u;     // 100 bytes
inline constexpr std::uint32_t stamp = 0x00;           // s32: real-time clock at the open, the leave and every press
inline constexpr std::uint32_t current = 0x04;         // u32: current screen record, 0 = none
inline constexpr std::uint32_t previous = 0x08;        // u32: the screen an open with 0 opens
inline constexpr std::uint32_t last = 0x0C;            // u32: last opened screen
inline constexpr std::uint32_t text_position = 0x10;   // three s32: the selected item's text position
inline constexpr std::uint32_t model = 0x1C;           // u32: the menu model object, 0 = none
inline constexpr std::uint32_t close_object = 0x20;    // u32: object removed when the screen closes
inline constexpr std::uint32_t camera_target = 0x2C;   // three f32 restored on close
inline constexpr std::uint32_t camera_rotation = 0x38; // three s32 restored on close
inline constexpr std::uint32_t x_offset = 0x44;
inline constexpr std::uint32_t y_offset = 0x48;
inline constexpr std::uint32_t z_offset = 0x4C;
inline constexpr std::uint32_t current_item = 0x50; // u32
inline constexpr std::uint32_t transition = 0x54;   // s32: 1 while a leave waits for its fade-out
inline constexpr std::uint32_t pending_restore = 0x58;
inline constexpr std::uint32_t pending_remove = 0x5C;
inline constexpr std::uint32_t pending_next = 0x60; // u32: next function of the pending leave
inline constexpr std::uint32_t size = 100;
constexpr std::uint32_t field(std::uint32_t offset) {
    return base + offset;
}
} // namespace menu_state
namespace menu_screen {
inline constexpr std::uint32_t title = 0x00;        // u32: title string
inline constexpr std::uint32_t title_handle = 0x04; // s32: -1 until shown
inline constexpr std::uint32_t x = 0x08;
inline constexpr std::uint32_t top_row = 0x0C;
inline constexpr std::uint32_t word_10 = 0x10;
inline constexpr std::uint32_t selected = 0x14; // s32: position of the current item
inline constexpr std::uint32_t word_18 = 0x18;
inline constexpr std::uint32_t word_1c = 0x1C;
inline constexpr std::uint32_t first_item = 0x20; // u32
inline constexpr std::uint32_t open_cue = 0x24;   // s32: -1 = none
inline constexpr std::uint32_t word_28 = 0x28;
inline constexpr std::uint32_t model_flag = 0x2C;    // s32: non-zero = the menu model stands in the scene
inline constexpr std::uint32_t idle_callback = 0x30; // u32: 0 = none
inline constexpr std::uint32_t size = 0x34;
} // namespace menu_screen
namespace menu_item {
inline constexpr std::uint32_t flags = 0x00;
inline constexpr std::uint32_t callback = 0x04;  // u32: called with the value pointer, 0 = none
inline constexpr std::uint32_t label = 0x08;     // u32: string
inline constexpr std::uint32_t alt_label = 0x0C; // u32: string while selected; value table of a choice
inline constexpr std::uint32_t handle = 0x10;    // s32: text handle, -1 until shown
inline constexpr std::uint32_t value = 0x14;     // u32: address of the value word
inline constexpr std::uint32_t next = 0x18;      // u32: 0 ends the chain
inline constexpr std::uint32_t row_step = 0x1C;  // s32
inline constexpr std::uint32_t count = 0x20;     // s32: values of a choice
inline constexpr std::uint32_t cue = 0x24;       // s32: -1 = none
inline constexpr std::uint32_t size = 40;
} // namespace menu_item
inline constexpr std::uint32_t MENU_ITEM_PLAIN = 0x100;
inline constexpr std::uint32_t MENU_ITEM_TOGGLE = 0x200;
inline constexpr std::uint32_t MENU_ITEM_CHOICE = 0x400;
inline constexpr std::uint32_t MENU_ITEM_BACK = 0x800;
inline constexpr std::uint32_t MENU_ITEM_NAMED_CHOICE = 0x1000;
inline constexpr std::uint32_t MENU_ITEM_SELECTABLE = 0x4000;
inline constexpr std::uint32_t MENU_ITEM_DEFAULT = 0x8000;
inline constexpr std::uint32_t MENU_ITEM_NO_VALUE_TEXT = 0x10000;
inline constexpr std::uint32_t MENU_ITEM_LIST_BACK = 0x20000;
inline constexpr std::uint32_t MENU_ITEM_SKIP = 0x40000;
inline constexpr std::uint32_t DIR_LEFT = 0x1;
inline constexpr std::uint32_t DIR_RIGHT = 0x2;
inline constexpr std::uint32_t DIR_UP = 0x4;
inline constexpr std::uint32_t DIR_DOWN = 0x8;
inline constexpr std::uint32_t DIR_START = 0x100;
inline constexpr std::uint32_t DIR_A = 0x800;
inline constexpr std::uint32_t DIR_B = 0x1000;
inline constexpr std::uint32_t menu_chain_limit = 1000;                  // items a walk may take before the chain counts as looping
inline constexpr std::uint32_t last_choice_direction_word = 0x800761F0u; // s32: +1 or -1
inline constexpr std::uint32_t notes_mode_word = 0x800761F4u;            // s32: 1 while the notes screen is built
inline constexpr std::uint32_t toggle_table = 0x800761F8u;               // two {string, cue} (game data)
inline constexpr std::uint32_t top_value_text = 0x800938C8u;             // shown for a choice value of 105000
inline constexpr std::int32_t top_value = 105000;
inline constexpr std::uint32_t menu_camera_z = 0x800938D0u;         // f32 (game data)
inline constexpr std::uint32_t model_idle_animations = 0x80077A8Cu; // five u8 (game data)
inline constexpr std::uint32_t pause_wrap_stop_item = 0x80077454u;  // wrapping up on the pause screen stops before it
inline constexpr std::uint32_t options_screen = 0x800772F0u;
inline constexpr std::uint32_t list_screen = 0x800AF1A8u; // built at run time
inline constexpr std::uint32_t goto_screens[] = {0x80076230u, 0x8007628Cu, 0x800762E8u, 0x8007683Cu, 0x80076F18u};

// ---- List screens and the controller-pak screens ----
inline constexpr std::uint32_t list_items = 0x800AEF00u; // 17 menu_item records: 16 strings and the back item
inline constexpr std::uint32_t list_item_capacity = 16;
inline constexpr std::uint32_t list_back_label = 0x80093820u;
inline constexpr std::uint32_t list_too_long_format = 0x80093800u;
inline constexpr std::uint32_t note_count_word = 0x80077A94u;     // s32: listed notes, -1 when the probe failed
inline constexpr std::uint32_t no_pak_counter_word = 0x80077A98u; // s32: alternates the two no-pak screens
inline constexpr std::uint32_t chosen_note_word = 0x800BB128u;    // s32: note chosen for deletion
inline constexpr std::uint32_t notes_title = 0x800BAEA0u;         // title buffer of the notes screen
inline constexpr std::uint32_t note_labels = 0x800BAF08u;         // 16 slots of 30 bytes, slot = note number
inline constexpr std::uint32_t note_label_bytes = 30;
inline constexpr std::uint32_t note_label_table = 0x800BB0E8u; // 16 u32: label addresses in note order
inline constexpr std::uint32_t note_count_max = 16;
inline constexpr std::uint32_t note_label_format = 0x80093838u;
inline constexpr std::uint32_t notes_title_own = 0x8009387Cu;   // notes listed, this game's note among them
inline constexpr std::uint32_t notes_title_other = 0x8009389Cu; // notes listed, none of this game
inline constexpr std::uint32_t notes_title_empty = 0x80093850u;
inline constexpr std::uint32_t notes_save_name = 0x80093870u;
inline constexpr std::uint32_t notes_save_mode = 0x80093878u;
inline constexpr std::uint32_t delete_confirm_format = 0x80093828u;
inline constexpr std::uint32_t delete_confirm_screen = 0x8007726Cu;           // its first word names its title buffer
inline constexpr std::uint32_t no_pak_screens[] = {0x800767E0u, 0x80076474u}; // first and second attempt
inline constexpr std::uint32_t status_save_name = 0x80092BDCu;
inline constexpr std::uint32_t status_save_mode = 0x80092BE4u;
inline constexpr std::uint32_t status_checked_save_name = 0x80092BD0u;
inline constexpr std::uint32_t status_checked_save_mode = 0x80092BD8u;
inline constexpr std::uint32_t save_note_pages = 16;
inline constexpr std::int32_t notes_top_row = 210;

// ---- Menu actions, options and the control-scheme screen ----
inline constexpr std::uint32_t game_start_clear_word = 0x800B8F64u;                            // s32: cleared before a game starts
inline constexpr std::uint32_t default_music_volume_word = 0x800AEE90u;                        // s32 (definitions)
inline constexpr std::uint32_t default_effects_volume_word = 0x800AEE94u;                      // s32 (definitions)
inline constexpr std::uint32_t player_default_lives = 0x1B7C;                                  // s32 of a player record (definitions)
inline constexpr std::uint32_t selection_label_word = start_selection_item + menu_item::label; // u32: its label buffer
inline constexpr std::uint32_t selection_value_word = start_selection_item + menu_item::value; // u32: its value pointer
inline constexpr std::uint32_t selection_label_format = 0x80092BF4u;
inline constexpr std::uint32_t name_entry_scene_name = 0x80092BE8u;
inline constexpr std::uint32_t pause_quit_stub_name = 0x80093F90u;
inline constexpr std::uint32_t music_item_count_word = 0x80076EC0u; // s32: value count of the music-track item
inline constexpr std::uint32_t controls_return_screen = 0x80077054u;
namespace preview_entry {
inline constexpr std::uint32_t table = 0x80077AE0u; // two 28-byte entries (game data)
inline constexpr std::uint32_t position = 0x00;     // three s32
inline constexpr std::uint32_t first_model = 0x0C;  // s32: model number, 0 = none
inline constexpr std::uint32_t second_model = 0x10;
inline constexpr std::uint32_t first_object = 0x14; // u32
inline constexpr std::uint32_t second_object = 0x18;
inline constexpr std::uint32_t size = 28;
inline constexpr std::uint32_t count = 2;
constexpr std::uint32_t at(std::uint32_t i) {
    return table + size * i;
}
} // namespace preview_entry
inline constexpr std::uint32_t preview_scheme_word = 0x80077B18u; // u32: the control word the preview shows
inline constexpr std::uint32_t saved_control_words = 0x800BB150u; // two u32 while the control-scheme screen is open
inline constexpr std::int32_t bonus_life_step = 5000;
inline constexpr std::int32_t bonus_life_top = 105000;

} // namespace korvalis::game::flow
