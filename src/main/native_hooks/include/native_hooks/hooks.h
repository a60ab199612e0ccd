#pragma once
// The native routines the translated game calls where this program changes
// or extends the game: wider backdrop layers and HUD text for wide windows,
// model visibility tests that follow the window's aspect, the game's unused
// first-person view (near plane, "Modern" analog aim), simultaneous
// two-player play, and one ROM read at boot.
//
// Plain functions with unmangled names; translated routines call them
// directly with the values shown. Hooks that read or write game data take
// guest memory; those that call game routines (through get_function) or
// touch the caller's registers or stack take its register context too.
//
// Settings they read: the graphics configuration's `ar_option` (1 =
// "Expand") and `hr_option` (HUD ratio) from nucleon, the window size and the
// game options through native_hooks/settings.h.
//
// Threads: every hook runs on the calling game thread (one at a time), so
// their state needs no lock; the analog-aim flag and value are also used by
// the input callback and are exchanged atomically.

#include "talvex/cpu_context.h"

#include <cstdint>

extern "C" {

// ---- Boot ----------------------------------------------------------------------
// Writes the big-endian word at ROM offset (rom_address & 0x0FFFFFFF) of the
// loaded image to the guest word at `destination` (0 when the word lies past
// the image's end). Returns 0.
std::int32_t read_rom_word_hook(std::uint8_t* rdram, std::uint32_t rom_address, std::uint32_t destination);

// ---- Backdrop layers ------------------------------------------------------------
// Starts a layer pass: scaled = width × 1.06 × F; keeps the divisor
// max(scaled ÷ 32000, 1) and returns scaled ÷ divisor (never above 32000).
std::int32_t widescreen_layer_scale_begin(std::int32_t width);
// x × 1.06 ÷ divisor, and x ÷ divisor, with the pass's divisor.
std::int32_t widescreen_layer_scale_x(std::int32_t x);
std::int32_t widescreen_layer_div_x(std::int32_t x);

// ---- HUD text -------------------------------------------------------------------
// Around the HUD text: the shift is on between begin and end.
void hud_text_shift_begin();
void hud_text_shift_end();
// The x at which a glyph at (x, y) is placed: text away from the centre moves
// outwards on wide windows; glyphs 8 units apart on one line move together.
std::int32_t hud_text_shift_x(std::int32_t x, std::int32_t y);

// ---- Model visibility -------------------------------------------------------------
// The horizontal and vertical offsets the model routines compare with the
// view depth, scaled for the window's aspect and the first-person view.
std::int32_t model_aspect_scale(std::uint8_t* rdram, std::int32_t a);
std::int32_t model_fov_scale(std::uint8_t* rdram, std::int32_t a);

// ---- First-person view ------------------------------------------------------------
// In the first-person view, puts 25.0 in the caller's fifth argument slot
// (its sp + 16: the perspective's near plane).
void first_person_near_plane(std::uint8_t* rdram, cpu_context* ctx);
// The view-mode cycle passes the view it is about to store in v0; this may
// replace it by the first-person view (8).
void first_person_enter_check(std::uint8_t* rdram, cpu_context* ctx);
// The first-person view's name word when the current player is in that view,
// else 0.
std::int32_t first_person_camera_value(std::uint8_t* rdram);
// At the start of each scene pass: leaves a first-person view that is no
// longer allowed, and picks the object to hide and the analog-aim state.
void first_person_update(std::uint8_t* rdram);
bool first_person_is_hidden_object(std::int32_t instance);
// Analog aiming: with (a0 object, a1 speed, a2 input record) turns the
// object by the aim value and moves it by the stick; 1 when it did (the
// caller then returns at once), 0 when analog aim is not active.
std::int32_t first_person_analog_aim(std::uint8_t* rdram, cpu_context* ctx);
bool analog_aim_active();
// Stores the aim value (the right stick's x, −1 … 1); returns the previous one.
float analog_aim_set_value(float value);

// ---- Two players at once ------------------------------------------------------------
// A new play mode (every game-state change): forgets a recorded death;
// simultaneous play is mode 3.
void two_player_mode_set(std::int32_t mode);
// The play mode a two-player game starts in: 1 becomes 3 when the option
// "two_player_mode" is "Simultaneous".
std::int32_t two_player_mode_select(std::int32_t mode);
bool simultaneous_play_active();
// In play mode 3: the frame's input words from both players.
void two_player_merge_input(std::uint8_t* rdram);
// 1 (and the game state switched to the player's state 12) once per death
// that two_player_record_death recorded; else 0.
std::int32_t two_player_take_death(std::uint8_t* rdram);
// Around each behaviour of the object pass: the nearer player becomes the
// current one, then the previous current player comes back.
void two_player_target_nearest(std::uint8_t* rdram, std::uint32_t object);
void two_player_target_restore(std::uint8_t* rdram);
// Brings a player's object back for its next life (calls game routines).
void two_player_respawn(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t player_object);
void two_player_record_death(std::uint8_t* rdram, std::uint32_t player_record);
// Each player's aim while the other is updated: saved after a player's
// update, put back when its object is drawn.
void two_player_save_aim(std::uint8_t* rdram, std::uint32_t object);
void two_player_restore_aim(std::uint8_t* rdram, std::int32_t instance);
// Both players' saved wave records share the current wave number.
void two_player_sync_status(std::uint8_t* rdram);

} // extern "C"
