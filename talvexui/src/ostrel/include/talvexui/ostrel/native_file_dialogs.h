#pragma once
// Connects the UI's file dialogs to the renderer's native dialogs (one dialog
// thread over the desktop's file chooser), and the UI's input to their flag
// that a dialog is open. Header-only, in the target
// talvexui_ostrel: the UI library links no part of the renderer application,
// so the program, which links this target, calls this once at start-up,
// before the UI starts.

#include "ostrel/app/file_dialog.h"
#include "talvexui/ui_parts.h"

namespace talvexui {

inline void connect_native_file_dialogs() {
    UiParts parts = get_ui_parts();
    parts.open_file = [] {
        std::filesystem::path chosen;
        Ostrel::FileDialog::openFile({}, [&chosen](const std::filesystem::path& path) { chosen = path; });
        return chosen;
    };
    parts.open_files = [] {
        std::vector<std::filesystem::path> chosen;
        Ostrel::FileDialog::openFiles({}, [&chosen](const std::vector<std::filesystem::path>& paths) { chosen = paths; });
        return chosen;
    };
    parts.is_file_dialog_open = [] { return Ostrel::FileDialog::isOpen.load(); };
    set_ui_parts(parts);
}

} // namespace talvexui
