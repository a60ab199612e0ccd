#pragma once
// The layer's process-wide state: the profile store, the player profile
// table and the controller records, under one lock.
//
// The lock is a leaf: nothing else is locked, and nothing outside this layer
// is called, while it is held. Readers (the game thread reading bindings, the
// UI listing profiles) share it; every change takes it exclusively.
// Profiles are held by pointer so that adding one never moves another.

#include "talvexinput/controller_identity.h"
#include "talvexinput/profiles.h"

#include <array>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvexinput::detail {

struct PlayerProfiles {
    std::int32_t controller = 0;
    std::int32_t keyboard = 0;
};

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
