/*
 * Keeps the input profiles and which of them a player uses for keyboard and controller. A profile
 * is known by its index in the shared store, handed out by add_input_profile or a key lookup, with
 * -1 for none. Readers take the store's mutex shared and writers take it unique, then resolve the
 * index; one that resolves to nothing makes a write do nothing and a read give an empty value. One
 * thread cannot take that mutex twice, so a function here that calls another one must not hold the
 * lock while it does.
 */
#include "talvexinput/profiles.h"

#include "input_store.h"
#include "talvexinput/default_bindings.h"
#include "talvexinput/players.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace talvexinput {

namespace {

using detail::input_store;
using detail::InputStore;

// Handed out for slots other than 0 and 1. One per thread, emptied on every
// call, so that nothing written through it is ever read back, by this
// thread or another.
InputField& placeholder_binding() {
    thread_local InputField placeholder;
    placeholder = {};
    return placeholder;
}

// Slots are the two entries of one input's mappings. The type is unsigned, so a negative number
// converted to it turns into a huge one and fails too.
bool valid_slot(std::size_t slot) {
    return slot < 2;
}

using detail::valid_player;

} // namespace

// A known key returns its existing index and leaves name, device and custom unused, so repeated
// calls add nothing. One unique lock spans the lookup and the insertion; otherwise two threads
// could both miss the key and both add it.
std::int32_t add_input_profile(const std::string& key, const std::string& name, InputDevice device, bool custom) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    if (const auto found = store.profile_by_key.find(key); found != store.profile_by_key.end()) {
        return found->second;
    }
    // Taken before the push, the size is the index the new profile will have: 0 for the first, 3
    // when three exist.
    const auto index = static_cast<std::int32_t>(store.profiles.size());
    // Each profile has its own allocation, so growth of the vector does not move the fields that
    // get_binding hands out references to. The mappings start empty.
    store.profiles.push_back(std::make_unique<InputProfile>(InputProfile {key, name, device, {}, custom}));
    store.profile_by_key.emplace(key, index);
    if (custom && device == InputDevice::Controller) {
        store.custom_controller_profiles.push_back(index);
    } else if (custom && device == InputDevice::Keyboard) {
        store.custom_keyboard_profiles.push_back(index);
    }
    return index;
}

std::int32_t find_input_profile(const std::string& key) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const auto found = store.profile_by_key.find(key);
    return found == store.profile_by_key.end() ? -1 : found->second;
}

std::string get_input_profile_name(std::int32_t profile) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const InputProfile* found = store.profile(profile);
    return found ? found->name : std::string();
}

// The reference points into the stored profile, so writing through it changes the binding. A bad
// slot or an unknown profile gives the placeholder, where a write is lost.
InputField& get_binding(std::int32_t profile, GameInput input, std::size_t slot) {
    const std::size_t index = detail::game_input_index(input);
    if (!valid_slot(slot)) {
        return placeholder_binding();
    }
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    InputProfile* found = store.profile(profile);
    return found ? found->mappings[index][slot] : placeholder_binding();
}

void set_binding(std::int32_t profile, GameInput input, std::size_t slot, InputField field) {
    const std::size_t index = detail::game_input_index(input);
    if (!valid_slot(slot)) {
        return;
    }
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    if (InputProfile* found = store.profile(profile)) {
        found->mappings[index][slot] = field;
    }
}

// Returns a copy made under the lock. A bad slot or an unknown profile reads as an empty field,
// the same as an unbound slot.
InputField read_binding(std::int32_t profile, GameInput input, std::size_t slot) {
    const std::size_t index = detail::game_input_index(input);
    if (!valid_slot(slot)) {
        return {};
    }
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const InputProfile* found = store.profile(profile);
    return found ? found->mappings[index][slot] : InputField {};
}

// Copies the whole table under one lock, so the bindings belong to the same moment; a series of
// read_binding calls could straddle a change.
ProfileMappings copy_profile_mappings(std::int32_t profile) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const InputProfile* found = store.profile(profile);
    return found ? found->mappings : ProfileMappings {};
}

void clear_game_input_bindings(std::int32_t profile, GameInput input) {
    const std::size_t index = detail::game_input_index(input);
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    if (InputProfile* found = store.profile(profile)) {
        // Empties both slots of this input and leaves the other inputs as they are.
        found->mappings[index] = {};
    }
}

// The defaults follow the device passed in, which is not compared with the device stored in the
// profile.
void reset_game_input_bindings(std::int32_t profile, InputDevice device, GameInput input) {
    const std::size_t index = detail::game_input_index(input);
    const std::array<InputField, 2> slots = detail::default_slots(device, input);
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    if (InputProfile* found = store.profile(profile)) {
        found->mappings[index] = slots;
    }
}

namespace detail {

void store_mappings(std::int32_t profile, const ProfileMappings& mappings) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    if (InputProfile* found = store.profile(profile)) {
        found->mappings = mappings;
    }
}

void reset_all_inputs(std::int32_t profile, InputDevice device) {
    // The table is built aside and stored in one locked assignment, so a reader under the lock
    // sees the old bindings or the new ones, not a mixture.
    ProfileMappings mappings {};
    for (std::uint32_t input = 0; input < game_input_count; ++input) {
        mappings[input] = default_slots(device, static_cast<GameInput>(input));
    }
    store_mappings(profile, mappings);
}

} // namespace detail

// Takes no lock of its own, because find_mp_keyboard_profile and store_mappings each lock the
// store. With two active players, the profiles under keyboard_mp_player_0 and keyboard_mp_player_1
// are emptied; another keyboard profile gets the defaults.
void reset_profile_bindings(std::int32_t profile, InputDevice device) {
    if (device == InputDevice::Keyboard) {
        // A current player's own keyboard profile is emptied rather than
        // given the defaults: every player would otherwise share the same
        // keys.
        const std::uint64_t players = std::min<std::uint64_t>(get_active_player_count(), max_players);
        for (std::uint64_t player = 0; player < players; ++player) {
            if (find_mp_keyboard_profile(static_cast<std::int32_t>(player)) == profile) {
                detail::store_mappings(profile, ProfileMappings {});
                return;
            }
        }
    }
    detail::reset_all_inputs(profile, device);
}

// Returns a copy of the list, in the order the profiles were added. Devices other than these two
// have no list.
std::vector<std::int32_t> get_custom_profile_indices(InputDevice device) {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    switch (device) {
    case InputDevice::Controller:
        return store.custom_controller_profiles;
    case InputDevice::Keyboard:
        return store.custom_keyboard_profiles;
    default:
        return {};
    }
}

std::int32_t get_sp_keyboard_profile_index() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.sp_keyboard_profile;
}

std::int32_t get_sp_controller_profile_index() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.sp_controller_profile;
}

// The index is stored without a check that such a profile exists, so -1 can be given to leave the
// player without one. Other devices change nothing.
void set_player_profile(std::int32_t player, std::int32_t profile, InputDevice device) {
    if (!valid_player(player)) {
        return;
    }
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    detail::PlayerProfiles& entry = store.players[static_cast<std::size_t>(player)];
    if (device == InputDevice::Controller) {
        entry.controller = profile;
    } else if (device == InputDevice::Keyboard) {
        entry.keyboard = profile;
    }
}

std::int32_t get_player_profile(std::int32_t player, InputDevice device) {
    if (!valid_player(player)) {
        return -1;
    }
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    const detail::PlayerProfiles& entry = store.players[static_cast<std::size_t>(player)];
    switch (device) {
    case InputDevice::Controller:
        return entry.controller;
    case InputDevice::Keyboard:
        return entry.keyboard;
    default:
        return -1;
    }
}

std::string get_mp_keyboard_profile_key(std::int32_t player) {
    return "keyboard_mp_player_" + std::to_string(player);
}

std::string get_mp_keyboard_profile_name(std::int32_t player) {
    // Names count players from 1 while keys count from 0: player 0 has the key
    // keyboard_mp_player_0 and the name Keyboard (Player 1). Widening to 64 bits first keeps the
    // addition from overflowing at the largest player number.
    return "Keyboard (Player " + std::to_string(static_cast<std::int64_t>(player) + 1) + ")";
}

std::int32_t find_mp_keyboard_profile(std::int32_t player) {
    return find_input_profile(get_mp_keyboard_profile_key(player));
}

std::int32_t get_or_create_mp_keyboard_profile(std::int32_t player) {
    // add_input_profile returns the existing profile when the key is known.
    return add_input_profile(get_mp_keyboard_profile_key(player), get_mp_keyboard_profile_name(player), InputDevice::Keyboard, false);
}

} // namespace talvexinput
