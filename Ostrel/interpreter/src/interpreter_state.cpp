// The owner of the interpreter's process-wide state.
#include "interpreter_state_internal.h"

namespace Ostrel {

InterpreterState& interpreterState() {
    static InterpreterState state; // constant-initialised, trivially destroyed: usable until exit
    return state;
}

} // namespace Ostrel
