#pragma once
// The game record and the game-state words of the game's flow, and the
// front end's words that other subsystems read.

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
inline constexpr std::uint32_t play_mode = 0x48;      // s32: see play_mode_* below
inline constexpr std::uint32_t freeze_stamp = 0x68;   // s32: wave start time; class-0 objects stand still after it
constexpr std::uint32_t field(std::uint32_t offset) {
    return base + offset;
}
} // namespace game_record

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

} // namespace korvalis::game::flow
