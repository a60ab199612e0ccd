#pragma once
// Who the players are: the active player table that the game and the rumble
// see, the assignment table that player assignment fills (each player
// presses a button or key to join), the single-player mode in which every
// device feeds player 1, and the number of players required and allowed.
//
// Threads: the main thread writes during event handling, the UI thread
// starts, stops and confirms assignments and reads the queries, the game
// thread reads the active table through the shell's controller callbacks.
// The tables live in the profile store under its lock; every function takes
// it for its own duration, so no reader sees a table half copied.

#include "talvexinput/controller_identity.h"

#include <SDL_gamecontroller.h>

#include <cstdint>

namespace talvexinput {

// One player slot, 24 bytes. The controller handle is never closed, so a
// record may keep the handle of a controller that has been removed; queries
// then read it as SDL reports a detached controller.
struct PlayerDevice {
    SDL_GameController* controller = nullptr; // null for the keyboard or an empty slot
    bool is_keyboard = false;
    std::uint64_t last_activity = 0; // nucleon::time_since_start of the last press, ns
    constexpr bool operator==(const PlayerDevice&) const = default;
};
static_assert(sizeof(PlayerDevice) == 24);

// ---- Players -------------------------------------------------------------------

// The number of records of the active player table.
std::uint64_t get_active_player_count();
// 1 in single-player mode, else the maximum number of players.
std::uint64_t get_player_count();
bool is_single_player_mode();
// Switching from on to off first gives every controller met while the mode
// was on its own profile (resolve_pending_controller_profiles).
void set_single_player_mode(bool single_player);
// Defaults: 1 required, 4 at most.
void set_player_count_range(std::uint64_t required, std::uint64_t maximum);

// A copy of record n of the active (false) or assignment (true) table; an
// empty record for n outside 0-127.
PlayerDevice get_player_device(std::int32_t n, bool assignment);
// n < that table's count (and below 128).
bool is_player_index_valid(std::uint32_t n, bool assignment);
// 0 controller, 1 keyboard, 2 none (also for n >= 128 or n >= count).
std::int32_t get_player_device_kind(std::uint32_t n, bool assignment);

// ---- Player assignment ----------------------------------------------------------

bool has_enough_players();          // active count >= required
bool is_assigning_players();        // an assignment is running
bool is_awaiting_players();         // assigning and fewer than required have joined
bool has_enough_assigned_players(); // assignment count >= required
bool is_next_player_slot(std::int32_t n); // assigning and n == assignment count
bool is_keyboard_assigned();        // the keyboard has joined the assignment
// Nanoseconds since assignment record n last pressed something; 0 when
// n > 127 or n >= the assignment count.
std::uint64_t get_time_since_player_activity(std::uint32_t n);

// Clears the assignment table and starts assigning.
void start_player_assignment();
// Ends the assignment; the active players stay as they were. The next handled
// event closes the assign-players modal and updates the controls page.
void stop_player_assignment();
// Ends the assignment and makes the joined devices the active players, in
// join order, each with its profile: a controller's own profile (when it has
// one), the keyboard player's multiplayer keyboard profile.
void confirm_player_assignment();
// Appends the keyboard to the assignment table (nothing when it is full).
void add_keyboard_to_assignment();

// ---- Controller profiles ---------------------------------------------------------

// The profile keyed by the identity's text, added ("Controller", Controller
// kind, the controller defaults) when missing.
std::int32_t get_or_create_controller_profile(const ControllerIdentity& identity);
// Gives each controller met in single-player mode without a record its
// profile and record, then forgets them.
void resolve_pending_controller_profiles();

namespace test_hooks {
// Sets the active player count directly, as if that many players had been
// assigned (the records keep what they hold).
void set_active_player_count(std::uint64_t count);
} // namespace test_hooks

} // namespace talvexinput
