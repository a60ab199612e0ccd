#pragma once
// The input layer's SDL event handling, on the main thread. Every SDL event
// of the program passes here first: the layer reacts to quit requests, keys,
// controller hot-plugging, dropped files and controller input, serves binding
// capture and player assignment, and passes the rest on to the UI's event
// queue (UiServices::queue_event).
//
// Binding capture: the controls page starts a capture for (player, game
// input, slot, device kind); the next key (keyboard capture) or button or
// stick push of an accepted controller (controller capture) becomes that
// binding of the player's profile of that kind. Escape, or the controller's
// Toggle Menu button, cancels. While a capture runs, and until the end of the
// pump pass in which it ended, the UI hears nothing of what it consumed.
//
// Threads: pump and handler on the main thread; the capture record lives in
// the profile store under its lock, so the UI thread may start captures and
// read it.

#include "talvexinput/input_field.h"

#include <SDL_events.h>

#include <cstdint>

namespace talvexinput {

// The event pump, once per main-loop pass: handles every queued SDL event
// (until one asks the program to quit; after that it never polls again),
// keeps the cursor and relative mouse mode in step with mouse aiming, and
// publishes the keyboard state for the next controller poll.
void poll_sdl_events();
// Handles one event; true means the program must quit (a quit request before
// any game was started).
bool handle_sdl_event(const SDL_Event& event);
// Passes the event to the UI unless input is claimed or a capture has just
// ended in this pump pass.
void forward_event_to_ui(const SDL_Event& event);
// True while player assignment awaits players or a binding capture runs.
bool is_input_claimed();
// Player assignment's part of the handling of an event (called by
// handle_sdl_event for every event but a quit before any game).
void handle_player_assignment_event(const SDL_Event& event);

// ---- Binding capture -----------------------------------------------------------

void start_binding_capture(std::int32_t player, std::int32_t game_input, std::int32_t slot, std::int32_t device);
void cancel_binding_capture();
// Stores the field as binding `slot` of the captured game input in the
// capture player's profile of the capture device kind, then ends the capture
// as cancel does. A capture for a game input outside 0-23 binds nothing.
void finish_binding_capture(InputField field);
bool is_binding_capture_active();
// Whether a controller capture takes input from the controller with this
// joystick instance id: any controller in single-player mode, else only the
// capture player's own.
bool capture_accepts_controller(std::int32_t instance_id);
std::int32_t get_binding_capture_device();
std::int32_t get_binding_capture_game_input();
// True from the end of a capture to the end of that pump pass.
bool did_binding_capture_just_end();
void clear_binding_capture_just_ended();

} // namespace talvexinput
