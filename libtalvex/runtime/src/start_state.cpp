// The owner of the runtime start's process-wide state, and its test reset.
#include "start_state_internal.h"

#include "talvex/runtime/runtime.h"

namespace talvex {

StartState& start_state() {
    static StartState* const state = new StartState(); // never destroyed: used until exit
    return *state;
}

namespace test_hooks {
void reset_game_start() {
    start_state().game_code_started.store(false);
}
} // namespace test_hooks

} // namespace talvex
