// The owner of the runtime core's process-wide state, and its one test reset.
#include "talvex/core_state.h"

#include "core_state_internal.h"
#include "talvex/mod_interface.h"
#include "talvex/run_state.h"

namespace talvex {

CoreState& core_state() {
    static CoreState* const state = new CoreState(); // never destroyed: used until exit
    return *state;
}

namespace {
// Creates the record during static initialisation at the latest, so that the
// run state and the registry are there before the program's entry runs.
[[maybe_unused]] CoreState& g_created_before_main = core_state();
} // namespace

namespace test_hooks {

void reset_core_state() {
    CoreState& core = core_state();

    join_save_writer();
    SaveState& save = core.save;
    {
        std::lock_guard lock(save.mutex);
        save.buffer.clear();
        save.path.clear();
    }
    save.write_request.drain();
    save.flush_request.drain();
    save.flush_done.drain();
    save.save_type.store(save_type_none);
    save.quiet_ms.store(10);
    save.write_count.store(0);

    Registry& registry = core.registry;
    {
        std::lock_guard lock(registry.games_mutex);
        registry.games.clear();
        registry.index_by_id.clear();
    }
    {
        std::lock_guard lock(core.run.mod_system_mutex);
        mods::test_hooks::forget_mod_games();
    }
    {
        std::lock_guard lock(registry.app_folder_mutex);
        registry.app_folder.clear();
    }
    {
        std::lock_guard lock(registry.valid_mutex);
        registry.valid_roms.clear();
    }
    registry.told_digest_unchecked.store(false);
    registry.rom_image.clear();

    core.overlays = overlays::OverlayState {};
    core.functions.clear();

    resume_after_quit();

    core.rsp_callbacks = nucleon::RspCallbacks {};
}

} // namespace test_hooks

} // namespace talvex
