// The file dialogs over the platform layer's common item dialogs. Everything
// here runs on the dialog thread, which holds the component system.

#include <cctype>

#include "ostrel/app/file_dialog.h"
#include "platform/file_dialog.h"
#include "platform/platform.h"

namespace Ostrel {

namespace {

// "*.[pP][nN][gG]" → "*.png": the native filters spell each letter both
// ways for GTK; Windows matches without regard to case and has no brackets.
std::string plainPattern(const std::string& pattern) {
    // In "*.[pP]" the bracket at index 2 closes at 5, so 'p' is written and the scan goes on at 6.
    // The search starts at i + 2, past the bracketed character, so "[]]" gives "]" instead of
    // closing too early. A bracket that never closes is copied as it stands.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::size_t close = pattern[i] == '[' ? pattern.find(']', i + 2) : std::string::npos;
        if (close != std::string::npos) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i + 1])));
            i = close;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Both entry points go through the same dialog call; run merely keeps the first path, or an empty
// one when nothing was chosen.
class WindowsFileDialogBackend final : public FileDialogBackend {
public:
    ~WindowsFileDialogBackend() override {
        if (comOwed) {
            platform::uninit_com();
        }
    }

    bool start() override {
        // The result only decides whether the destructor calls uninit_com, since an initialization
        // must be matched by exactly one release. start reports success either way.
        comOwed = platform::init_com();
        return true;
    }

    std::filesystem::path run(const FileDialogRequest& request) override {
        std::vector<std::filesystem::path> chosen = runDialog(request);
        return chosen.empty() ? std::filesystem::path() : chosen.front();
    }

    std::vector<std::filesystem::path> runMultiple(const FileDialogRequest& request) override { return runDialog(request); }

private:
    static std::vector<std::filesystem::path> runDialog(const FileDialogRequest& request) {
        platform::FileDialogOptions options;
        // The titles of the Linux choosers.
        switch (request.kind) {
        case FileDialogKind::OpenFile:
            options.mode = platform::FileDialogMode::OpenFile;
            options.title = "Open File";
            break;
        case FileDialogKind::OpenFiles:
            options.mode = platform::FileDialogMode::OpenFiles;
            options.title = "Open Files";
            break;
        case FileDialogKind::SaveFile:
            options.mode = platform::FileDialogMode::SaveFile;
            options.title = "Save File";
            break;
        case FileDialogKind::PickDirectory:
            options.mode = platform::FileDialogMode::PickFolder;
            options.title = "Select Folder";
            break;
        }
        for (const FileDialogFilter& filter : request.filters) {
            platform::FileDialogFilter plain {filter.name, {}};
            for (const std::string& pattern : filter.patterns) {
                // The request carries GTK's case-spelling patterns, which Windows would not
                // understand, so each is turned back to its plain form here.
                plain.patterns.push_back(plainPattern(pattern));
            }
            options.filters.push_back(std::move(plain));
        }
        // A local copy that outlives the show_file_dialog call below, which is why the lambda may
        // capture it by reference.
        const std::function<std::optional<std::filesystem::path>(const test_hooks::ShownChooser&)> answer = test_hooks::fileChooserAnswer();
        platform::FileDialogAnswer platformAnswer;
        // Without a hook platformAnswer stays empty. With one, the platform's description of the
        // shown dialog is translated for it.
        if (answer) {
            platformAnswer = [&answer, kind = request.kind](const platform::ShownFileDialog& shown) {
                test_hooks::ShownChooser chooser;
                // The kind comes from the request, the title and filters from what the platform
                // reports as shown. The hook therefore sees patterns such as "*.png" here, where
                // the GTK backend reports the bracketed form.
                chooser.kind = kind;
                chooser.title = shown.title;
                for (const platform::FileDialogFilter& filter : shown.filters) {
                    chooser.filters.push_back({filter.name, filter.patterns});
                }
                return answer(chooser);
            };
        }
        std::vector<std::filesystem::path> chosen;
        // The paths come back through `chosen`; if it stays empty, callers read that as no choice.
        platform::show_file_dialog(options, chosen, platformAnswer);
        return chosen;
    }

    bool comOwed = false;
};

} // namespace

std::unique_ptr<FileDialogBackend> makeSystemFileDialogBackend() {
    return std::make_unique<WindowsFileDialogBackend>();
}

// Nothing to prepare: the GTK counterpart sets environment variables for a missing session bus,
// which the Windows dialogs do not use.
void prepareFileDialogProcess() {
}

} // namespace Ostrel
