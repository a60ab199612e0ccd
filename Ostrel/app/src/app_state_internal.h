#pragma once
// The renderer application's process-wide state, in one record.
//
// Owner: detail::appState() (app_state.cpp). Created on first use and never
// destroyed: the dialog thread and the thread making an interface ahead may
// still run at exit, the GUI library keeps a pointer into the overlay's
// layout path for as long as any context lives, and the loaded libraries
// stay loaded for the life of the process.
//
// - dialogs: the dialog thread, from FileDialog::initialize to finish, and
//   the backend the next initialize starts with (a test hook), under its
//   mutex; chooserAnswer: the test hook that answers the system's choosers,
//   under a mutex of its own (the dialog thread reads it).
// - interfaceAhead: the interface the program makes ahead and the thread
//   making it (device_selection.h).
// - loadedLibraries: what loadDynamicLibraries loaded (set-up, graphics
//   thread).
// - overlayLayoutPath: the developer overlay's layout file
//   (Inspector::setIniFilename).
// - editor, debugger: what the "Game editor" window and its "Debugger" tab
//   keep across frames, drawn on the graphics thread only: the captured
//   settings, hidden plot lines and item rectangles; the debugger's text
//   recorder (tests) and the pieces it draws with.
//
// Outside the record: FileDialog::isOpen, the public flag that input
// handlers read by that name.
//
// Tests put it back with test_hooks::resetAppState() (ostrel/app/app_state.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_dialog_thread.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/settings/user_configuration.h"
#include "platform/platform.h"
#include "vantil/render_interface.h"

namespace Ostrel::detail {

struct DialogService {
    std::mutex mutex;
    std::unique_ptr<DialogThread> thread;
    std::function<std::unique_ptr<FileDialogBackend>()> backendFactory;
};

struct ChooserAnswerSlot {
    std::mutex mutex;
    std::function<std::optional<std::filesystem::path>(const test_hooks::ShownChooser&)> answer;
};

// The interface made ahead and the thread making it. `made` is written by
// the thread only, and read after it was joined.
struct InterfaceAhead {
    std::mutex mutex;
    std::thread thread;
    UserConfiguration::GraphicsAPI api = UserConfiguration::GraphicsAPI::Automatic;
    std::unique_ptr<vantil::RenderInterface> made;

    // With `mutex` held.
    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// What the State inspector keeps across frames.
struct InspectorState {
    // The colour format and present wait as they were when the Configuration
    // tab was first drawn; 3 means not taken yet.
    std::uint32_t capturedColorFormat = 3;
    std::uint32_t capturedPresentWait = 3;
    // Where each labelled item and each notice was drawn in the last frame.
    std::map<std::string, test_hooks::ItemRect> itemRects;
    std::multimap<std::string, test_hooks::ItemRect> textRects;
    // The plot's hidden lines, and whether the line hidden at first has been
    // hidden (once per process).
    std::map<std::string, bool> hiddenLines;
    bool firstLineHidden = false;
};

// What the debugger drew, recorded for tests (debugger_window.h).
struct DebuggerTextRecorder {
    bool on = false;
    std::vector<std::string> lines;
    std::map<std::string, std::array<float, 4>> rects;
    int depth = 0;
    int disabledDepth = 0;
    std::vector<bool> disabledStack;
    bool expandAll = false;
};

// The combiner text, texture row, dump buttons and picking the debugger
// draws with when no test stands in (debugger_window.cpp).
DebuggerPieces realDebuggerPieces();

struct DebuggerWindowState {
    DebuggerTextRecorder recorder;
    DebuggerPieces pieces = realDebuggerPieces();
};

struct AppState {
    DialogService dialogs;
    ChooserAnswerSlot chooserAnswer;
    InterfaceAhead interfaceAhead;
    std::vector<std::unique_ptr<platform::DynamicLibrary>> loadedLibraries;
    std::string overlayLayoutPath;
    InspectorState editor;
    DebuggerWindowState debugger;
};

AppState& appState();

} // namespace Ostrel::detail
