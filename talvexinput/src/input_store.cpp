#include "input_store.h"

#include <mutex>

namespace talvexinput {

namespace detail {

InputStore& input_store() {
    static InputStore* const store = new InputStore();
    return *store;
}

void set_sp_profiles(std::int32_t keyboard, std::int32_t controller) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.sp_keyboard_profile = keyboard;
    store.sp_controller_profile = controller;
}

StoreSnapshot snapshot_store() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    StoreSnapshot snapshot;
    snapshot.profiles.reserve(store.profiles.size());
    for (const auto& profile : store.profiles) {
        snapshot.profiles.push_back(*profile);
    }
    snapshot.controllers = store.controllers;
    return snapshot;
}

} // namespace detail

namespace test_hooks {

void reset_input_store() {
    detail::InputStore& store = detail::input_store();
    const std::unique_lock lock(store.mutex);
    store.profiles.clear();
    store.profile_by_key.clear();
    store.custom_controller_profiles.clear();
    store.custom_keyboard_profiles.clear();
    store.sp_keyboard_profile = -1;
    store.sp_controller_profile = -1;
    store.players = {};
    store.controllers.clear();
    store.controller_by_hash.clear();
    store.unusable_config_file.clear();
    store.active_players = {};
    store.assignment = {};
    store.single_player = false;
    store.assigning = false;
    store.refresh_pending = false;
    store.required_players = 1;
    store.maximum_players = 4;
    store.pending_identities.clear();
    store.capture = {};
    store.published_keys = {};
    store.keys = {};
    store.descriptions = detail::builtin_game_input_descriptions();
    store.display_names = detail::builtin_game_input_names();
}

} // namespace test_hooks

} // namespace talvexinput
