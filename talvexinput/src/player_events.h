#pragma once
// What the event handler changes in the player tables and settings.

#include "talvexinput/controller_identity.h"

#include <SDL_gamecontroller.h>

namespace talvexinput::detail {

// A button of the controller was pressed while assigning: it joins, or its
// activity time is refreshed when it already has.
void note_assignment_controller(SDL_GameController* controller);
// A key was pressed while assigning: the keyboard joins once; later presses
// refresh its activity time.
void note_assignment_key();
// Escape while assigning: stops without copying and without the refresh.
void abandon_player_assignment();
// Takes the refresh request of a stopped or confirmed assignment, if any.
bool take_refresh_pending();
// Keeps the identity of a controller met in single-player mode (replacing an
// earlier one with the same hash) until the mode is switched off.
void add_pending_identity(const ControllerIdentity& identity);

} // namespace talvexinput::detail
