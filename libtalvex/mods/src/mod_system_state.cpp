// The owner of the mod system's process-wide state, and its test reset.
#include "talvex/mods/mod_system_state.h"

#include "mod_system_state_internal.h"

namespace talvex::mods {

ModSystemState& mod_system_state() {
    static ModSystemState* const state = new ModSystemState(); // never destroyed: see mod_system_state_internal.h
    return *state;
}

ModSystemContext& process_context() {
    ModSystemState& state = mod_system_state();
    std::call_once(state.context_made, [&] { state.context = new ModSystemContext(); });
    return *state.context;
}

namespace test_hooks {
void reset_mod_system_state() {
    ModSystemState& state = mod_system_state();
    state.hook_slots.clear();
    state.events.clear();
    // Written only when set: a context's saver thread may read its hook
    // meanwhile, and reads of an empty hook never meet a write.
    if (state.folder_listing_order) {
        state.folder_listing_order = {};
    }
    if (state.saver_write_hook) {
        state.saver_write_hook = {};
    }
    // Left as they are: the process's context, once made, is the runtime's
    // installed context for the rest of the process and its saver thread runs
    // until the runtime's shut-down stops it (tests that change a context use
    // one of their own); the stub runtime owns the executable memory of the
    // stubs still alive, which their code handles release one by one.
}
} // namespace test_hooks

} // namespace talvex::mods
