// The owner of the renderer application's process-wide state, and its one
// test reset.
#include "ostrel/app/app_state.h"

#include "app_state_internal.h"
#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/device_selection.h"

namespace Ostrel {

namespace detail {

AppState& appState() {
    static AppState* const state = new AppState(); // never destroyed: its threads and libraries may be used until exit
    return *state;
}

} // namespace detail

namespace test_hooks {

void resetAppState() {
    using namespace detail;
    AppState& state = appState();
    FileDialog::finish();
    {
        const std::lock_guard lock(state.dialogs.mutex);
        state.dialogs.backendFactory = nullptr;
    }
    {
        const std::lock_guard lock(state.chooserAnswer.mutex);
        state.chooserAnswer.answer = nullptr;
    }
    FileDialog::isOpen.store(false);
    endInterfaceAhead();
    {
        const std::lock_guard lock(state.interfaceAhead.mutex);
        state.interfaceAhead.api = UserConfiguration::GraphicsAPI::Automatic;
    }
    Inspector::setIniFilename({});
    state.editor = InspectorState {};
    state.debugger.recorder = DebuggerTextRecorder {};
    state.debugger.pieces = realDebuggerPieces();
}

} // namespace test_hooks

} // namespace Ostrel
