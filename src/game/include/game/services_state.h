#pragma once
// The test reset of the library's process-wide state: the controller pak and
// the data containers offered to mods.

namespace game::test_hooks {
// Forgets the pak's notes, its loaded flag and any scripted results, so that
// the next routine reads the pak file again as at process start, and destroys
// every data container, so that handles start again at their first value
// (memory blocks are not returned to the guest heap). Tests only, with no
// game thread or mod code running.
void reset_services_state();
} // namespace game::test_hooks
