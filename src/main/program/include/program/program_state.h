#pragma once
// The test reset of the program's process-wide state.

namespace shell::test_hooks {
// Puts the real input layer back under the input callbacks and forgets what
// they saw of the players' devices. The executable lock and the main window's
// record stay (only the program's start-up and teardown write them). Tests
// only, with no game thread running.
void reset_program_state();
} // namespace shell::test_hooks
