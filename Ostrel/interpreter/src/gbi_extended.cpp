// The renderer's extended display-list commands share one opcode the display
// list chooses; the dispatcher runs the command whose index w0[23:0] names.
// The commands themselves and the control command hidden in the family's
// no-op (which turns them on) come with the extended command set; until then
// the table is empty and the control no-op does nothing.
#include "gbi_handlers.h"
#include "ostrel/interpreter.h"

namespace Ostrel {

void extendedControl(State&, const DisplayList**) {
}

void dispatchExtended(State& state, const DisplayList** cursor) {
    Interpreter* interpreter = state.ext.interpreter;
    const std::uint32_t index = (*cursor)->bitsW0(0, 24);
    if (interpreter == nullptr || index >= GBIManager::extendedFunctionCount) {
        return;
    }
    if (const GBIFunction function = interpreter->gbiManager.extendedFunctions[index]) {
        function(state, cursor);
    }
}

} // namespace Ostrel
