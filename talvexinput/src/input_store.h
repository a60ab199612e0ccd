#pragma once
// The layer's process-wide state: the profile store, the player profile
// table, the controller records, the player device tables and settings, the
// binding capture, the keyboard snapshots and the input descriptions, under
// one lock. (The controller table, the rumble and the pump have their own
// record, device_state.h.)
//
// The lock is a leaf: nothing else is locked, and nothing outside this layer
// is called, while it is held. Readers (the game thread reading bindings, the
// UI listing profiles) share it; every change takes it exclusively.
// Profiles are held by pointer so that adding one never moves another.

#include "talvexinput/controller_identity.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvexinput::detail {

// Whether `player` indexes the player tables.
inline bool valid_player(std::int32_t player) {
    return player >= 0 && static_cast<std::size_t>(player) < max_players;
}

struct PlayerProfiles {
    std::int32_t controller = 0;
    std::int32_t keyboard = 0;
};

struct PlayerTable {
    std::array<PlayerDevice, max_players> records {};
    std::uint64_t count = 0;
};

struct BindingCapture {
    bool active = false;
    bool just_finished = false;
    std::int32_t player = -1;
    std::int32_t game_input = static_cast<std::int32_t>(GameInput::COUNT);
    std::int32_t slot = -1;
    std::int32_t device = static_cast<std::int32_t>(InputDevice::None);
};

// SDL's key-state array (one byte per scancode, non-zero = down) as copied,
// with the modifier bits.
inline constexpr std::size_t key_state_size = 512; // SDL_NUM_SCANCODES
struct KeySnapshot {
    std::array<std::uint8_t, key_state_size> keys {};
    std::size_t length = 0;
    std::uint16_t modifiers = 0;
    bool present = false; // false until the first copy
};

std::array<std::string, game_input_count> builtin_game_input_descriptions();
std::array<std::string, game_input_count> builtin_game_input_names();

struct InputStore {
    std::shared_mutex mutex;

    std::vector<std::unique_ptr<InputProfile>> profiles;
    std::unordered_map<std::string, std::int32_t> profile_by_key;
    std::vector<std::int32_t> custom_controller_profiles;
    std::vector<std::int32_t> custom_keyboard_profiles;
    std::int32_t sp_keyboard_profile = -1;
    std::int32_t sp_controller_profile = -1;

    std::array<PlayerProfiles, max_players> players {};

    std::vector<ControllerRecord> controllers;
    std::unordered_map<std::uint64_t, std::int32_t> controller_by_hash;

    PlayerTable active_players;
    PlayerTable assignment;
    bool single_player = false;
    bool assigning = false;
    bool refresh_pending = false;
    std::uint64_t required_players = 1;
    std::uint64_t maximum_players = 4;
    // The configuration file the load found there but unusable, when it read
    // the backup instead: its next save leaves that backup in place.
    std::filesystem::path unusable_config_file;
    // Controllers first met in single-player mode without a record, by hash.
    std::unordered_map<std::uint64_t, ControllerIdentity> pending_identities;

    BindingCapture capture;

    // The keyboard as the main thread last published it (after a pump pass),
    // and the snapshot the game thread took of it at its last refresh.
    KeySnapshot published_keys;
    KeySnapshot keys;

    std::array<std::string, game_input_count> descriptions = builtin_game_input_descriptions();
    std::array<std::string, game_input_count> display_names = builtin_game_input_names();

    // The profile at `index`, or null for an index the store never handed
    // out. Under the lock.
    InputProfile* profile(std::int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < profiles.size() ? profiles[static_cast<std::size_t>(index)].get() : nullptr;
    }
};

// Created on first use, never destroyed: game threads may read bindings
// until the process ends.
InputStore& input_store();

// The index of a game input, or std::out_of_range("invalid array<T, N>
// subscript") for 24 and above.
std::size_t game_input_index(GameInput input);
std::size_t game_input_index(std::uint32_t input);

// Slot 0 and 1 of the defaults of (device, input), each empty when the list
// has no such element.
std::array<InputField, 2> default_slots(InputDevice device, GameInput input);

// Records the two single-player profiles (the loader).
void set_sp_profiles(std::int32_t keyboard, std::int32_t controller);

// Sets the profile's bindings under the store's lock, all at once.
void store_mappings(std::int32_t profile, const ProfileMappings& mappings);
// Every game input of the profile from the defaults of `device` (no
// multiplayer exception).
void reset_all_inputs(std::int32_t profile, InputDevice device);

// Copies of every profile and record under one lock, for the saver.
struct StoreSnapshot {
    std::vector<InputProfile> profiles;
    std::vector<ControllerRecord> controllers;
};
StoreSnapshot snapshot_store();

} // namespace talvexinput::detail
