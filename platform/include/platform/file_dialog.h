#pragma once
// The system's own file dialogs (open one or several files, save a file,
// pick a folder) where the system has them: Windows' common item dialogs.
// On POSIX there is none at this level (the toolkits' dialogs serve there)
// and show_file_dialog answers false.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class FileDialogMode { OpenFile, OpenFiles, SaveFile, PickFolder };

// A filter of the open and save dialogs: its name and its patterns
// ("*.png"), UTF-8. Windows matches them without regard to case.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
    friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

struct FileDialogOptions {
    FileDialogMode mode = FileDialogMode::OpenFile;
    std::string title; // empty: the system's title for the mode
    std::vector<FileDialogFilter> filters;
};

// A dialog on the screen, as the system shows it (the title read from its
// window), handed to a test's answer.
struct ShownFileDialog {
    FileDialogMode mode = FileDialogMode::OpenFile;
    std::string title;
    std::vector<FileDialogFilter> filters;
};

// Answers a shown dialog as a user would: a path is put in the dialog's
// name field (for a save, the folder is opened and the name typed) and the
// dialog accepted; nothing cancels it.
using FileDialogAnswer = std::function<std::optional<std::filesystem::path>(const ShownFileDialog&)>;

// Shows the system's file dialog, modal, on the calling thread, and waits
// for the user; the thread must have initialised the component system
// (init_com). True when a dialog was shown: `chosen` then holds the chosen
// paths, none when the user cancelled. False when the system has no dialog
// of its own here or it could not be shown. `answer` (tests) answers the
// dialog once it is on the screen.
bool show_file_dialog(const FileDialogOptions& options, std::vector<std::filesystem::path>& chosen, const FileDialogAnswer& answer = {});

} // namespace platform
