#pragma once
// The process-wide store of input profiles and the player profile table.
//
// A profile is a named set of two bindings (slot 0 primary, slot 1 secondary)
// for each of the 24 game inputs, for one device kind. A profile's index in
// the store is its identifier everywhere (player table, controller records,
// UI). Profiles are only ever appended: none is removed, none changes its key
// or name, and indices never change. The loader of "controls.json" creates
// "keyboard_sp" and "controller_sp" first, so they are profiles 0 and 1.
//
// The player profile table has one entry per player slot (128), each the
// index of the player's controller profile and of its keyboard profile; a
// negative entry means none. All entries are 0 at start.
//
// Threads: the main thread (device events, binding capture) and the UI thread
// (controls page, player assignment) add profiles and write bindings while
// the game thread reads them. Every function here takes the store's lock for
// its own duration only and calls nothing outside this layer while holding
// it. A profile never moves once added, so a reference from get_binding stays
// valid for the life of the process. Writes go through set_binding and the
// clear/reset calls; a thread other than the writing one reads bindings
// through read_binding or copy_profile_mappings, which copy under the lock
// and so never see a half-written binding.
//
// Indices: profile indices that this store did not hand out, and player
// numbers outside 0-127, are harmless: reads give the empty binding (or the
// placeholder), an empty name or -1, writes do nothing.

#include "talvexinput/game_input.h"
#include "talvexinput/input_field.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvexinput {

// Bindings of one profile, indexed by game input, then slot.
using ProfileMappings = std::array<std::array<InputField, 2>, game_input_count>;

struct InputProfile {
    std::string key;  // unique; the key of the store's index and of the file
    std::string name; // display name
    InputDevice device = InputDevice::Controller;
    ProfileMappings mappings {};
    bool custom = false; // user-selectable: listed in its kind's custom list
};

inline constexpr std::size_t max_players = 128;

// Adds a profile with all 48 bindings empty and returns its index. When a
// profile with `key` exists, returns its index and changes nothing (the
// name, device and custom flag of the call are dropped). A custom profile of
// kind 0 or 1 joins that kind's custom list.
std::int32_t add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom);
// Index of the profile with `key`, -1 when none.
std::int32_t find_input_profile(const std::string& key);
std::string get_input_profile_name(std::int32_t profile);

// The binding itself for slot 0 or 1; for any other slot (or a profile index
// the store never handed out) a per-thread placeholder that belongs to no
// profile and reads empty on every call. Game input > 23 throws
// std::out_of_range("invalid array<T, N> subscript").
InputField& get_binding(std::int32_t profile, GameInput input, std::size_t slot);
// Stores a binding in slot 0 or 1; another slot is ignored. Game input > 23
// throws as get_binding does, and nothing changes.
void set_binding(std::int32_t profile, GameInput input, std::size_t slot, InputField field);
// Copies under the store's lock, for threads other than the writing one. An
// input > 23 throws as get_binding does; another slot reads empty.
InputField read_binding(std::int32_t profile, GameInput input, std::size_t slot);
ProfileMappings copy_profile_mappings(std::int32_t profile);

// Both bindings of the input become empty. Game input > 23 throws.
void clear_game_input_bindings(std::int32_t profile, GameInput input);
// Both bindings of the input from the defaults of (device, input): slot 0 =
// the first default or empty, slot 1 = the second or empty. Game input > 23
// throws.
void reset_game_input_bindings(std::int32_t profile, InputDevice device, GameInput input);
// All 24 inputs as reset_game_input_bindings does, except that a Keyboard
// reset of the multiplayer keyboard profile of a currently active player
// empties all 48 bindings instead. A kind other than 0 and 1 clears.
void reset_profile_bindings(std::int32_t profile, InputDevice device);

// A copy of the custom list of kind 0 or 1, in order of addition; empty for
// any other kind.
std::vector<std::int32_t> get_custom_profile_indices(InputDevice device);

// The two single-player profiles; -1 until the configuration is loaded.
std::int32_t get_sp_keyboard_profile_index();
std::int32_t get_sp_controller_profile_index();

// The player's controller (device 0) or keyboard (device 1) profile entry.
// Other kinds: set does nothing, get returns -1.
void set_player_profile(std::int32_t player, std::int32_t profile, InputDevice device);
std::int32_t get_player_profile(std::int32_t player, InputDevice device);

// Multiplayer keyboard profiles: "keyboard_mp_player_<n>" and
// "Keyboard (Player <n + 1>)", Keyboard kind, not custom.
std::string get_mp_keyboard_profile_key(std::int32_t player);
std::string get_mp_keyboard_profile_name(std::int32_t player);
std::int32_t find_mp_keyboard_profile(std::int32_t player);
// The existing profile, or a new one without bindings.
std::int32_t get_or_create_mp_keyboard_profile(std::int32_t player);

} // namespace talvexinput
