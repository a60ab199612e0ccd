#pragma once
// The two player records and the words of the player being updated or drawn.
//
// Record layouts follow the pattern of models.h: a namespace of field
// offsets with `size` and `at(n)`.

#include <cstdint>

namespace korvalis::game::players {

// Player n (0 or 1) at player_records + 3508·n.
inline constexpr std::uint32_t player_records = 0x8009B190u;
inline constexpr std::uint32_t player_count = 2;
namespace player_record {
inline constexpr std::uint32_t view_mode = 0x05;    // u8: camera view; 8 = the first-person view
inline constexpr std::uint32_t pending_lives = 0x06; // u8: extra lives not yet taken into the stock
inline constexpr std::uint32_t object = 0x08;       // u32: the player's object, 0 when none
inline constexpr std::uint32_t companion_object = 0x0C; // u32: the player's companion (class 6), 0 when none
inline constexpr std::uint32_t lives = 0x1C;        // s32
inline constexpr std::uint32_t input = 0x34;        // the player's 36-byte input record
inline constexpr std::uint32_t input_words = 0x40;  // six u32 of the input record the game step uses
inline constexpr std::uint32_t input_word_count = 6;
inline constexpr std::uint32_t weapon_kind = 0x6C;  // s32: weapon held, -1 = the basic weapon
inline constexpr std::uint32_t weapon_shots = 0x78; // s32: shots fired with the held weapon
inline constexpr std::uint32_t speed_bonus = 0x7C;  // s32
inline constexpr std::uint32_t saved_wave = 0xA0; // copy of the wave record (waves.h), 3348 bytes
inline constexpr std::uint32_t size = 3508;
constexpr std::uint32_t at(std::uint32_t n) {
    return player_records + size * n;
}
} // namespace player_record

// An input record: the player's (at player_record::input), and the shared
// one at the start of the game record (flow.h). Button words hold game
// buttons (controllers.h).
namespace input_record {
inline constexpr std::uint32_t flags = 0x00;          // u32: bit 0 = the stick drives the second direction group
inline constexpr std::uint32_t pad = 0x04;            // u32: pad index 0..3
inline constexpr std::uint32_t mapping_set = 0x08;    // u32: address of the record's mapping set
inline constexpr std::uint32_t pressed = 0x0C;        // u32: newly pressed
inline constexpr std::uint32_t current = 0x10;        // u32
inline constexpr std::uint32_t previous = 0x14;       // u32
inline constexpr std::uint32_t pending_action = 0x18; // s32: -1 none, else a control action 0..13
inline constexpr std::uint32_t held_buttons = 0x1C;   // u32: copy of current (direction bits 0x1 left, 0x2 right, 0x4 up, 0x8 down)
inline constexpr std::uint32_t pressed_copy = 0x20;   // u32: copy of pressed
inline constexpr std::uint32_t size = 36;
} // namespace input_record

// The timed power-up: the active word, its second flag and its start time
// (game clock).
inline constexpr std::uint32_t power_up_active_word = 0x80073A40u; // u32
inline constexpr std::uint32_t power_up_flag_word = 0x8007BB18u;   // u32
inline constexpr std::uint32_t power_up_start_word = 0x80097644u;  // u32

// View modes of player_record::view_mode.
inline constexpr std::uint8_t view_overhead = 3;
inline constexpr std::uint8_t view_first_person = 8;

// u32: address of the current player's record.
inline constexpr std::uint32_t current_player_record_word = 0x800AD2F0u;

// Words of the player object being updated and drawn (written by the player
// update, read by the scene pass and the camera).
inline constexpr std::uint32_t tracked_heading_word = 0x800BEF64u;     // s16 in a word: its heading
inline constexpr std::uint32_t first_person_facing_word = 0x800BEF68u; // s32: first-person view angle
inline constexpr std::uint32_t aim_angle_word = 0x800BEF6Cu;           // s32: aim angle, -1 when not aiming

} // namespace korvalis::game::players
