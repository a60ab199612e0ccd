// The owner of the library's process-wide state, and its test reset.
#include "game/services_state.h"

#include "services_state_internal.h"

#include <tuple>

namespace game {

// Initialisation of a function-local static is thread-safe, so concurrent first calls share one
// record.
ServicesState& services_state() {
    static ServicesState* const state = new ServicesState(); // never destroyed: see services_state_internal.h
    return *state;
}

namespace test_hooks {
// Takes the pak's mutex, lets it go, then takes the registries' locks one after another; the
// caller must hold none of them.
void reset_services_state() {
    ServicesState& state = services_state();
    {
        PakState& pak = state.pak;
        std::lock_guard lock(pak.mutex);
        pak.notes = ControllerPakNotes {};
        pak.loaded = false;
        pak.stored_file_invalid = false;
        for (auto& results : pak.injected) {
            results.clear();
        }
    }
    std::apply(
        [](auto&... registries) {
            const auto reset = [](auto& registry) {
                std::lock_guard lock(registry.mutex);
                // Drops the registry's shared references; a container that another thread still
                // holds lives until that thread releases it.
                registry.handles = {};
            };
            (reset(registries), ...);
        },
        state.data);
}
} // namespace test_hooks

} // namespace game

namespace talvex::data_api_detail {

DataRegistries& data_registries() {
    return game::services_state().data;
}

} // namespace talvex::data_api_detail
