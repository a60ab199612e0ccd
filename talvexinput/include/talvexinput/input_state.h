#pragma once
// The input layer keeps its process-wide state in one record, created on
// first use and never destroyed: the profile store (profiles, player tables
// and settings, controller records, binding capture, keyboard snapshots, the
// game inputs' names and descriptions), the device backend (controller
// table, rumble, right-stick block, keyboard source, the event pump's state)
// and the hooks the UI installed. Tests put it back with the one reset below.

namespace talvexinput::test_hooks {

// Puts the whole input layer back as at process start, in this order: the
// device backend first (the controller table and list under the controller
// mutex, rumble, right-stick block, keyboard source, and the pump's quit
// flag, mod-menu flag and dropped files), then the store under its own lock
// (emptied, the single-player profiles forgotten, player tables and settings,
// capture, keyboard snapshots and input descriptions back to their start
// values), last the UI's hooks under theirs (all unset). No two of the locks
// are held together. Only while no other thread
// uses the layer, and before SDL_Quit frees the controller handles;
// references from get_binding become invalid.
void reset_input_state();

} // namespace talvexinput::test_hooks
