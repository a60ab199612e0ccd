#pragma once
// The game's fatal stop: the end of every fatal report of the translated game.
// It formats the report, prints it to standard error as "[korvalis] <text>"
// so a stopped game is never silent, and parks the calling game thread in the
// runtime's idle loop for good; the other game threads and the host go on.

#include <string>

namespace korvalis::test_hooks {

// Called with the formatted report just before the thread is parked. Tests
// install a hook that throws to regain control; the real program installs
// none. Not thread-safe: set it while no game thread runs.
using FatalStopHook = void (*)(const std::string& report);
void set_fatal_stop_hook(FatalStopHook hook);

} // namespace korvalis::test_hooks
