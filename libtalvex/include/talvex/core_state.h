#pragma once
// The runtime core keeps all of its process-wide state in one record that it
// creates before the program's entry runs and never destroys: the game
// registry and ROM image, the code sections and loaded functions, the run
// state, save memory with its writer, the RSP callbacks and which mod context
// is in use. Only the core
// reaches into it; tests put it back with the one reset below.

namespace talvex::test_hooks {

// Puts every area of the runtime core's state back to its start values, in
// this order: save memory first (a running writer is woken and joined, so
// that no thread reads the areas below while they change; then the buffer,
// path, request counts and the 10 ms quiet time); the registry (its games,
// the mod context's games under the mod-system mutex, the application
// folder, the valid-ROM set, the ROM image); the code sections, exports,
// game events and loaded functions; the run state (exit flag, game status,
// selected game, shut-down semaphore's count); last the RSP callbacks.
//
// Left alone: the program version and the installed mod context (set once by
// the program's start), a test's mod context override (the test that set it
// takes it back), the guest heap (its state lives in guest memory).
//
// Tests only, while no game thread runs: the real program never leaves the
// exit flag once it is set and its registry never shrinks.
void reset_core_state();

} // namespace talvex::test_hooks
