// The owner of the input layer's process-wide state, and its one test reset.
#include "talvexinput/input_state.h"

#include "input_state_internal.h"

#include <mutex>

namespace talvexinput {

namespace detail {

InputState& input_state() {
    // A function-local static is initialised once even when several threads arrive together, and
    // holding a pointer means no destructor runs at exit.
    static InputState* const state = new InputState(); // never destroyed: used until exit
    return *state;
}

} // namespace detail

namespace test_hooks {

// Takes the three areas one after another, each lock in its own block, so no two locks are held
// together and the lock order cannot be broken here.
void reset_input_state() {
    using namespace detail;
    {
        DeviceState& state = input_state().devices;
        {
            const std::lock_guard lock(state.controller_mutex);
            state.controllers.clear();
            state.open_controllers.clear();
        }
        for (std::atomic<bool>& on : state.rumble_on) {
            on.store(false);
        }
        state.rumble_strength = {};
        state.right_stick_blocked.store(false);
        state.keyboard_source.store(nullptr);
        state.quit_requested = false;
        state.mod_menu_refreshed = false;
        state.dropped_files.clear();
    }
    {
        InputStore& store = input_state().store;
        const std::unique_lock lock(store.mutex);
        store.profiles.clear();
        store.profile_by_key.clear();
        store.custom_controller_profiles.clear();
        store.custom_keyboard_profiles.clear();
        // Profile indexes start at 0, so -1 stands for no profile; InputStore::profile() returns
        // null for it.
        store.sp_keyboard_profile = -1;
        store.sp_controller_profile = -1;
        // Unlike the single-player indexes, these go back to 0, which finds no profile until the
        // first one is added again.
        store.players = {};
        store.controllers.clear();
        store.controller_by_hash.clear();
        store.unusable_config_file.clear();
        store.active_players = {};
        store.assignment = {};
        store.single_player = false;
        store.assigning = false;
        store.refresh_pending = false;
        // These literals repeat the member initialisers in input_store.h, so a default changed
        // there must be changed here too.
        store.required_players = 1;
        store.maximum_players = 4;
        store.pending_identities.clear();
        store.capture = {};
        store.published_keys = {};
        store.keys = {};
        // An empty array would leave every input without text, so the built-in tables are loaded
        // again.
        store.descriptions = builtin_game_input_descriptions();
        store.display_names = builtin_game_input_names();
    }
    {
        InstalledUiServices& ui = input_state().ui;
        const std::lock_guard lock(ui.mutex);
        ui.services = {};
    }
}

} // namespace test_hooks

} // namespace talvexinput
