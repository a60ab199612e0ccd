/*
 * Reaches the store inside the process-wide state record and offers whole-step access to it; the
 * setter and the snapshot take the store's lock themselves, so a caller must not already hold it.
 */
#include "input_store.h"

#include "input_state_internal.h"

#include <mutex>

namespace talvexinput {

namespace detail {

InputStore& input_store() {
    return input_state().store;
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
        // Copies the profile, not its pointer, so later changes cannot reach the snapshot.
        snapshot.profiles.push_back(*profile);
    }
    snapshot.controllers = store.controllers;
    return snapshot;
}

} // namespace detail

} // namespace talvexinput
