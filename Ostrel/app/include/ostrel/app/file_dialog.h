#pragma once
// Native file dialogs of the developer tools (open a file, save a file, pick a
// folder) over the system's file chooser (GTK 3's on Linux, the platform
// layer's common item dialogs on Windows), and the flag that tells input
// handlers a dialog is open.
//
// One dialog thread serves every dialog: initialize() starts it (GTK, or on
// Windows the component system, is initialised there) and finish() stops it. A dialog call
// hands its request to that thread and blocks until the user has answered;
// then it calls the callback exactly once, on the calling thread, with the
// chosen path, or an empty path when the user cancelled or no dialog could be
// shown. Requests from several threads are served one after another.
//
// isOpen is true from the start of a dialog call until its callback has
// returned (also when the callback throws).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ostrel {

// A filter of the open and save dialogs: its display name and its
// comma-separated extensions without dots ("dds,png").
struct FileFilter {
    FileFilter() = default;
    FileFilter(std::wstring wideName, std::wstring wideExtensions) : name(std::move(wideName)), extensions(std::move(wideExtensions)) {}
    // Both converted from UTF-8 (strictly: an invalid sequence throws
    // win32::Utf8ConversionException).
    FileFilter(std::string_view utf8Name, std::string_view utf8Extensions);

    std::wstring name;
    std::wstring extensions;
};

using FileDialogCallback = std::function<void(const std::filesystem::path& path)>;
using FileDialogMultipleCallback = std::function<void(const std::vector<std::filesystem::path>& paths)>;

class FileDialog {
public:
    static std::atomic<bool> isOpen;

    // Starts the dialog thread (nothing happens when it runs already).
    static void initialize();
    // Stops the dialog thread once the requests already handed over are done.
    static void finish();

    // An empty callback throws std::bad_function_call before any dialog opens.
    static void pickDirectory(const FileDialogCallback& callback);
    static void openFile(const std::vector<FileFilter>& filters, const FileDialogCallback& callback);
    static void saveFile(const std::vector<FileFilter>& filters, const FileDialogCallback& callback);
    // Open several files at once: the callback gets the chosen files, none
    // when the user cancelled or no dialog could be shown.
    static void openFiles(const std::vector<FileFilter>& filters, const FileDialogMultipleCallback& callback);
};

// ---- The native side, behind the dialog thread --------------------------------

enum class FileDialogKind { OpenFile, SaveFile, PickDirectory, OpenFiles };

// A filter as the native side takes it: UTF-8 name and glob patterns.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
    friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::vector<FileDialogFilter> filters;
};

// Called only on the dialog thread.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    // Once, before the first dialog. False when no dialog can be shown (no
    // display): every request then answers with an empty path.
    virtual bool start() = 0;
    // Shows one dialog and waits for the user; empty when cancelled or failed.
    virtual std::filesystem::path run(const FileDialogRequest& request) = 0;
    // The same for a dialog that may choose several files (OpenFiles); by
    // default the one file run() chooses.
    virtual std::vector<std::filesystem::path> runMultiple(const FileDialogRequest& request);
};

// GTK 3's chooser on Linux, platform::show_file_dialog on Windows.
std::unique_ptr<FileDialogBackend> makeSystemFileDialogBackend();

// Prepares the process for the system's chooser: on the main thread, before
// other threads exist (it may set environment values). On Linux, where no
// session bus can be reached (none named in DBUS_SESSION_BUS_ADDRESS, no
// "bus" socket in XDG_RUNTIME_DIR), GTK keeps the chooser's settings in
// memory (GSETTINGS_BACKEND=memory) and loads no accessibility bridge
// (NO_AT_BRIDGE=1): both would reach for a bus the process does not have
// (each settings write tried to start one, a warning line per try), and the
// program relies on neither. A value the user set is kept. Nothing on
// Windows.
void prepareFileDialogProcess();

// The native filter of a filter: "PNG Files" with "png,JPG" gives the
// patterns "*.[pP][nN][gG]" and "*.[jJ][pP][gG]" (extensions match in either
// case).
FileDialogFilter toNativeFilter(const FileFilter& filter);

namespace test_hooks {

// The backend the next initialize() starts with (an empty function: the
// system's).
void setFileDialogBackend(std::function<std::unique_ptr<FileDialogBackend>()> factory);

// What a chooser shows, as the system holds it (on Windows the filters are
// those handed to the dialog).
struct ShownChooser {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::string title;
    std::vector<FileDialogFilter> filters;
};

// Answers every system chooser once it is on the screen, on the dialog thread: a
// path chooses it (a file to open, a folder, or the folder and name to save
// as), nullopt cancels. An empty function leaves the chooser to the user.
void setFileChooserAnswer(std::function<std::optional<std::filesystem::path>(const ShownChooser&)> answer);
// The answer set last (what the backends read when a chooser opens).
std::function<std::optional<std::filesystem::path>(const ShownChooser&)> fileChooserAnswer();

} // namespace test_hooks

} // namespace Ostrel
