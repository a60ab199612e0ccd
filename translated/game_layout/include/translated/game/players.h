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
inline constexpr std::uint32_t wave_started = 0x00;   // u8: 1 once this player's wave has begun
inline constexpr std::uint32_t letter_bits = 0x01;    // u8: one bit per collected letter
inline constexpr std::uint32_t start_offset = 0x03;   // u8: 0..4, added to the index to choose the start point
inline constexpr std::uint32_t standing_still = 0x04; // u8: 1 after standing still for more than 100 time units
inline constexpr std::uint32_t view_mode = 0x05;    // u8: camera view; 8 = the first-person view
inline constexpr std::uint32_t pending_lives = 0x06; // u8: extra lives not yet taken into the stock
inline constexpr std::uint32_t object = 0x08;       // u32: the player's object, 0 when none
inline constexpr std::uint32_t companion_object = 0x0C; // u32: the player's companion (class 6), 0 when none
inline constexpr std::uint32_t spawn_time = 0x14;   // s32: game clock of the last spawn
inline constexpr std::uint32_t score = 0x18;        // s32
inline constexpr std::uint32_t lives = 0x1C;        // s32
inline constexpr std::uint32_t boss_health = 0x24;  // s32: 8.8 fixed point; 0 = no fight, negative = beaten
inline constexpr std::uint32_t input = 0x34;        // the player's input record (input_record below)
inline constexpr std::uint32_t input_words = 0x40;  // six u32 of the input record the game step uses
inline constexpr std::uint32_t input_word_count = 6;
inline constexpr std::uint32_t weapon_kind = 0x6C;  // s32: weapon held, -1 = the basic weapon
inline constexpr std::uint32_t item_slot_a = 0x70;  // s32: item code, 0 = empty
inline constexpr std::uint32_t item_slot_b = 0x74;  // s32
inline constexpr std::uint32_t weapon_shots = 0x78; // s32: shots fired with the held weapon
inline constexpr std::uint32_t speed_bonus = 0x7C;  // s32
inline constexpr std::uint32_t acceleration = 0x80; // s32: 256 = full speed
inline constexpr std::uint32_t fire_direction = 0x84; // s32: direction code, 4 = not aiming
inline constexpr std::uint32_t move_direction = 0x88; // s32: direction code
inline constexpr std::uint32_t last_shot_time = 0x8C; // s32: game clock
inline constexpr std::uint32_t time_stamp = 0x90;     // s32: game clock
inline constexpr std::uint32_t last_move_time = 0x94; // s32: game clock of the last frame with movement
inline constexpr std::uint32_t last_still_time = 0x98; // s32: game clock of the last frame without movement
inline constexpr std::uint32_t shake_meter = 0x9C;    // s32: time units, never below 0
inline constexpr std::uint32_t saved_wave = 0xA0; // copy of the wave record (waves.h), 3348 bytes
inline constexpr std::uint32_t saved_level = 0xD6C;       // s32 inside saved_wave: a continue code writes its level here before the copy
inline constexpr std::uint32_t saved_wave_number = 0xD70; // s32: the saved wave record's wave number
inline constexpr std::uint32_t size = 3508;
constexpr std::uint32_t at(std::uint32_t n) {
    return player_records + size * n;
}
} // namespace player_record

// An input record: the player's (at player_record::input), and the shared
// one at the start of the game record (flow.h); the controls fill the first
// 36 bytes, the player update the last word. Button words hold game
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
inline constexpr std::uint32_t direction_word = 0x24; // u32: the last newly pressed direction bits (the player update)
inline constexpr std::uint32_t size = 40;
} // namespace input_record

// The timed power-up: the active word and its start time (game clock).
inline constexpr std::uint32_t power_up_active_word = 0x80073A40u; // u32
inline constexpr std::uint32_t power_up_start_word = 0x80097644u;  // u32

// Direction codes: sign(x) + 3 sign(y) + 4; 4 = no direction.
inline constexpr std::int32_t direction_none = 4;

// u32 per player: the render instance of its object, stored at spawn.
inline constexpr std::uint32_t player_instance_words = 0x8009CCF8u;
// u8: the player definition's render type, copied at spawn.
inline constexpr std::uint32_t player_render_type_byte = 0x8009CD04u;
// s32: progress of the token sequence, cleared at every spawn.
inline constexpr std::uint32_t token_progress_word = 0x8009CD08u;
// Report format of a spawn the pool refused (game data).
inline constexpr std::uint32_t spawn_failed_format = 0x80094200u;
// Players hover at this height.
inline constexpr std::int32_t hover_height = 500;

// Score and extra lives: the bonus-life threshold option (points) and the
// life-pickup mode word (non-zero: extra lives appear as pickups).
inline constexpr std::uint32_t bonus_life_threshold_word = 0x800AD308u; // s32
inline constexpr std::uint32_t life_pickup_mode_word = 0x800AE2FCu;     // s32
inline constexpr std::int32_t no_bonus_threshold = 55000;                // this threshold awards no life

// The pause overlay: the real-time stamp of its phase, its captions and
// font record (game data) and the trace formats of entering and leaving.
inline constexpr std::uint32_t pause_overlay_stamp_word = 0x800BEF50u; // s32: clock::now_word at the phase start
inline constexpr std::uint32_t pause_enter_format = 0x80094190u;
inline constexpr std::uint32_t pause_leave_format = 0x800941A4u;
inline constexpr std::uint32_t pause_caption = 0x800941B4u;
inline constexpr std::uint32_t resume_caption = 0x800941BCu;
inline constexpr std::uint32_t pause_font_record = 0x80075A44u;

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

// ---- The player update ----
// The player object's words and flag bits the update reads and sets.
inline constexpr std::uint32_t latch_count = 0x54;         // s32 of a player object: enemies latched onto it
inline constexpr std::uint32_t flag_standing = 0x0001;     // stood still this frame
inline constexpr std::uint32_t flag_power_up = 0x0400;     // the timed power-up is active
inline constexpr std::uint32_t flag_updated = 0x2000;      // set on every update
inline constexpr std::uint32_t flag_invulnerable = 0x4000; // after a hit or a respawn; the companion blinks
inline constexpr std::uint8_t animation_moving = 0;
inline constexpr std::uint8_t animation_dying = 1;
inline constexpr std::uint8_t animation_standing = 8;
// Named definition word (s32): the most enemies that can latch onto a player.
inline constexpr std::uint32_t latch_limit_word = 0x800B6FD0u;
// Death animation tails (8 bytes over bytes 8..15 of the player
// definition's animation-1 entry, game data): captured by an index-5 enemy,
// killed by a class-1 object. The common tail is the class-2 part copy of
// slot 1 (definitions.h).
inline constexpr std::uint32_t capture_death_tail = 0x800A4560u;
inline constexpr std::uint32_t prop_death_tail = 0x800A4570u;
// Two 8-byte animation tails (bytes +0x08..+0x0F of an animation record) at
// +0 and +16: the standing animation's fidgets.
inline constexpr std::uint32_t fidget_tails = 0x800A4540u;
inline constexpr std::uint32_t fidget_tail_stride = 16;
// s32: multiplied into the random 0-or-1 offsets of each shot's start.
inline constexpr std::uint32_t shot_jitter_word = 0x800AC98Cu;
// Trace formats of the game's data (silent output): the sinking death and
// the first-person steering.
inline constexpr std::uint32_t sinking_trace_format = 0x80094218u;
inline constexpr std::uint32_t steering_trace_format = 0x80094244u;
// Render kind of the melting death, whose player sinks into the floor.
inline constexpr std::int32_t render_kind_melt = 110;

} // namespace korvalis::game::players
