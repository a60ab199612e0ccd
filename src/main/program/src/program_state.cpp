// The owner of the program's own process-wide state.
#include "program_state_internal.h"

namespace shell {

ProgramState& program_state() {
    static ProgramState* const state = new ProgramState(); // never destroyed: the window record outlives the teardown
    return *state;
}

} // namespace shell
