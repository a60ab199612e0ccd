// The owner of the shell's process-wide state, and its test reset.
#include "shell/shell_state.h"

#include "shell_state_internal.h"

namespace shell {

ShellState& shell_state() {
    static ShellState* const state = new ShellState(); // never destroyed: used until exit
    return *state;
}

namespace test_hooks {
void reset_shell_state() {
    ShellState& s = shell_state();
    s.analog_aim.store(true, std::memory_order_relaxed);
    s.window_size_query.store(nullptr);
    s.ui_factory.store(nullptr);
}
} // namespace test_hooks

} // namespace shell
