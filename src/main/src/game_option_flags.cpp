// The shell's game-option flags.

#include "shell/game_option_flags.h"

#include <atomic>

namespace shell {

namespace {
std::atomic<bool> analog_aim_flag {true};
} // namespace

bool analog_aim_enabled() {
    return analog_aim_flag.load(std::memory_order_relaxed);
}

void set_analog_aim_enabled(bool enabled) {
    analog_aim_flag.store(enabled, std::memory_order_relaxed);
}

namespace test_hooks {
void reset_game_option_flags() {
    analog_aim_flag.store(true, std::memory_order_relaxed);
}
} // namespace test_hooks

} // namespace shell
