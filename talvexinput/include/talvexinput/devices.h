#pragma once
// The device backend: the only code that reads SDL's keyboard and
// game-controller state and drives rumble.
//
// The open game controllers are kept in a controller table keyed by SDL
// joystick instance id, guarded by the controller mutex, and SDL's controller
// calls are made with it held. Each controller poll of the game first calls
// refresh_input_state, which takes the keyboard snapshot and rebuilds the list
// of open controllers; the queries then read that snapshot and SDL's cached
// controller state. In single-player mode every open controller counts for
// every player; otherwise a player reads only its own controller from the
// active player table (players.h).
//
// Signed axis ids name an SDL game-controller axis and a direction as
// +(axis + 1) or -(axis + 1): 1-6 are LEFTX, LEFTY, RIGHTX, RIGHTY,
// TRIGGERLEFT, TRIGGERRIGHT. Buttons are SDL game-controller buttons 0-20.
//
// Threads: the main thread adds and removes controllers (event handling) and
// publishes the keyboard state after each pump pass; the game thread reading
// its controllers refreshes, queries and sets rumble; the VI Thread steps the
// rumble; the UI thread finds controllers. Controller handles are never
// closed: a removed controller's handle stays usable where it is still held.

#include "talvexinput/input_field.h"

#include <SDL_gamecontroller.h>

#include <cstdint>
#include <span>

namespace talvexinput {

// The record of one open controller.
struct ControllerState {
    SDL_GameController* controller = nullptr; // null in a record created by a lookup
    bool rumble_unsupported = false;          // set once a rumble request failed
};

// Takes the keyboard snapshot and rebuilds the open-controller list.
void refresh_input_state();
// The record of the instance id (created when missing) gets the handle.
void add_controller(std::int32_t instance_id, SDL_GameController* controller);
// Forgets the record of the instance id.
void remove_controller(std::int32_t instance_id);
// The handle of the instance id, null when it has no record.
SDL_GameController* find_controller(std::int32_t instance_id);

// Button down for the player (any open controller in single-player mode);
// false above button 20 or without a controller.
bool get_controller_button(std::int32_t player, std::uint32_t button);
// How far the axis is pushed in the id's direction, 0.0-1.0 (the largest over
// the open controllers in single-player mode). With `for_bindings` the right
// stick reads 0.0 while it is blocked for analog aiming.
float get_controller_axis(std::int32_t player, std::int32_t axis_id, bool for_bindings);
// The bindings of one game input for the player: the sum of their values
// clamped to 0.0-1.0 (keys and buttons count 1.0 when down) ...
float get_bindings_analog_value(std::int32_t player, std::span<const InputField> fields);
// ... and whether any key or button is down or any axis is pushed half way.
bool get_bindings_digital_value(std::int32_t player, std::span<const InputField> fields);

// The "joystick_deadzone" percentage applied to each component separately
// (a square deadzone): below it 0, above it rescaled to reach 1 at 1. A
// deadzone of 100 % or more gives 0.
void apply_stick_deadzone(float x, float y, float& out_x, float& out_y);
// The player's right stick, right and down positive, deadzone applied; read
// even while the right stick is blocked for bindings.
void get_right_stick(std::int32_t player, float& x, float& y);
// Blocks the right stick for bindings (analog aiming on).
void set_right_stick_blocked(bool blocked);

// The game's rumble request for a player (0-127); others are ignored.
void set_rumble(std::int32_t player, bool on);
// One step of the rumble ramp for every player, once per video frame.
void update_rumble();

// Return (scancode 40) with either Alt held: the full-screen toggle.
bool is_alt_enter(std::int32_t scancode, std::uint16_t modifiers);
// True while a UI context captures input: the game then reads no pad input.
bool is_ui_capturing_input();

namespace test_hooks {
// Where the keyboard state comes from: SDL's key-state array and modifiers
// unless a test installs a source (SDL_PushEvent leaves SDL's array alone).
struct KeyboardState {
    const std::uint8_t* keys = nullptr;
    int length = 0;
    std::uint16_t modifiers = 0;
};
using KeyboardStateSource = KeyboardState (*)();
void set_keyboard_state_source(KeyboardStateSource source); // null: SDL's
// The rumble strength (0.0-1.0) of a player after the last step.
float get_rumble_strength(std::int32_t player);
} // namespace test_hooks

} // namespace talvexinput
