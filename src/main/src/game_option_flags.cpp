// The shell's game-option flags.

#include "shell/game_option_flags.h"

#include "shell_state_internal.h"

namespace shell {

// Reads and writes one shared option flag with relaxed atomics, so it orders no other memory
// between threads.
bool analog_aim_enabled() {
    return shell_state().analog_aim.load(std::memory_order_relaxed);
}

void set_analog_aim_enabled(bool enabled) {
    shell_state().analog_aim.store(enabled, std::memory_order_relaxed);
}

} // namespace shell
