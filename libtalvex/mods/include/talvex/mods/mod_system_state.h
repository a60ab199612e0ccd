#pragma once
// The test reset of the mod system's process-wide state.

namespace talvex::mods::test_hooks {
// Empties the hook and event tables and takes back the folder-listing order
// and the saver's write hook. The process's context and the import stubs'
// runtime stay (mod_system_state_internal.h says why). Tests only, with no
// game thread running and the saver idle.
void reset_mod_system_state();
} // namespace talvex::mods::test_hooks
