/*
 * Puts the public file dialog calls on top of a single dialog thread. A call turns its filters
 * into glob patterns, queues a request under the dialog service's mutex, then blocks on a future,
 * so the callback runs on the calling thread after the dialog has ended. The thread exists only
 * between initialize and finish; outside that span a call prints a message and delivers an empty
 * answer. The isOpen flag, the service's thread and backend factory, and the test answer slot are
 * shared state, the last two records each behind its own mutex.
 */
#include "ostrel/app/file_dialog.h"

#include "platform/utf8_conversion.h"

#include <cctype>
#include <cstdio>
#include <future>
#include <mutex>

#include "app_state_internal.h"

namespace Ostrel {

namespace {

std::wstring wideFromUtf16(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

} // namespace

FileFilter::FileFilter(std::string_view utf8Name, std::string_view utf8Extensions)
    : name(wideFromUtf16(win32::convertUtf8ToUtf16(utf8Name))), extensions(wideFromUtf16(win32::convertUtf8ToUtf16(utf8Extensions))) {
}

// Outside the application's record (app_state_internal.h): input handlers
// read the flag by this public name.
std::atomic<bool> FileDialog::isOpen{false};

namespace {

// UTF-8 of a wide string (UTF-16 or UTF-32, whichever wchar_t holds); an
// unpaired surrogate or a value beyond Unicode becomes U+FFFD.
std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<std::uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                const auto low = static_cast<std::uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    // With a 16-bit wchar_t a character above U+FFFF takes two units. D83D DE00
                    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    // The low half is used up; without this step the next round would see it alone
                    // and add a U+FFFD.
                    i++;
                }
            }
        }
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29
            // into the second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "png" → "*.[pP][nN][gG]": GTK's patterns match case-sensitively.
std::string caseInsensitivePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        // The character functions are undefined for negative values, which a plain char above 0x7F
        // can hold. The u < 0x80 test keeps the bytes of multi-byte UTF-8 characters unchanged
        // whatever the locale calls a letter.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) != 0 && u < 0x80) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            // A glob character inside brackets stands for itself, so "a*b" gives "[aA][*][bB]" and
            // the star matches only a star.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Clears isOpen when the dialog call ends, however it ends.
struct OpenMark {
    OpenMark() { FileDialog::isOpen.exchange(true); }
    ~OpenMark() { FileDialog::isOpen.exchange(false); }
    OpenMark(const OpenMark&) = delete;
    OpenMark& operator=(const OpenMark&) = delete;
};

// Runs one dialog on the dialog thread and hands its answer to `deliver`.
template <typename Deliver>
void runDialog(FileDialogKind kind, const std::vector<FileFilter>& filters, const Deliver& deliver) {
    // Lives until the function returns, so isOpen stays true while `deliver` runs the caller's
    // callback, and is cleared even if that callback throws.
    OpenMark open;
    FileDialogRequest request;
    request.kind = kind;
    for (const FileFilter& filter : filters) {
        request.filters.push_back(toNativeFilter(filter));
    }
    std::future<std::vector<std::filesystem::path>> answer;
    {
        detail::DialogService& s = detail::appState().dialogs;
        // Held only while the request is queued. Waiting for the answer under this lock would keep
        // finish and initialize blocked for as long as the user leaves the dialog open.
        std::lock_guard lock(s.mutex);
        if (s.thread != nullptr) {
            answer = s.thread->submit(std::move(request));
        }
    }
    // A default-constructed future is not valid and get() on it is undefined, so this test stands
    // for "no thread was there".
    if (!answer.valid()) {
        std::fprintf(stderr, "Cannot open a file dialog: the file dialogs were not initialized.\n");
        deliver(std::vector<std::filesystem::path>());
        return;
    }
    // Blocks until the dialog thread has answered. A finish() in the meantime does not strand the
    // wait, because the thread answers its queue before it ends.
    deliver(answer.get());
}

void runSingleDialog(FileDialogKind kind, const std::vector<FileFilter>& filters, const FileDialogCallback& callback) {
    // Checked before anything is shown; otherwise the user would answer a dialog whose result
    // nobody can receive.
    if (!callback) {
        throw std::bad_function_call();
    }
    // Capturing by reference works because runDialog calls the lambda before it returns. An empty
    // answer reaches the callback as an empty path.
    runDialog(kind, filters, [&](const std::vector<std::filesystem::path>& chosen) {
        callback(chosen.empty() ? std::filesystem::path() : chosen.front());
    });
}

} // namespace

FileDialogFilter toNativeFilter(const FileFilter& filter) {
    FileDialogFilter native;
    native.name = toUtf8(filter.name);
    const std::string extensions = toUtf8(filter.extensions);
    std::size_t start = 0;
    // For "png,jpg" (size 7) start goes 0, 4, 8 and the loop ends. start == size is still a legal
    // substr position, giving an empty piece that is skipped; so a trailing comma, a doubled comma
    // or an empty string adds no pattern.
    while (start <= extensions.size()) {
        std::size_t end = extensions.find(',', start);
        if (end == std::string::npos) {
            end = extensions.size();
        }
        const std::string extension = extensions.substr(start, end - start);
        if (!extension.empty()) {
            native.patterns.push_back(caseInsensitivePattern(extension));
        }
        start = end + 1;
    }
    return native;
}

// A second call while the thread exists does nothing. The backend factory is consulted only here,
// so a factory set later takes effect after a finish and a new initialize.
void FileDialog::initialize() {
    detail::DialogService& s = detail::appState().dialogs;
    std::lock_guard lock(s.mutex);
    if (s.thread == nullptr) {
        s.thread = std::make_unique<detail::DialogThread>(s.backendFactory ? s.backendFactory() : makeSystemFileDialogBackend());
    }
}

void FileDialog::finish() {
    // Moving the pointer out leaves the service without a thread at once: later dialogs get the
    // empty answer, a second finish has nothing to join, and initialize may start afresh.
    std::unique_ptr<detail::DialogThread> thread;
    {
        detail::DialogService& s = detail::appState().dialogs;
        std::lock_guard lock(s.mutex);
        thread = std::move(s.thread);
    }
    // Joined outside the lock: a dialog still queued may be running.
    thread.reset();
}

void FileDialog::pickDirectory(const FileDialogCallback& callback) {
    runSingleDialog(FileDialogKind::PickDirectory, {}, callback);
}

void FileDialog::openFile(const std::vector<FileFilter>& filters, const FileDialogCallback& callback) {
    runSingleDialog(FileDialogKind::OpenFile, filters, callback);
}

void FileDialog::saveFile(const std::vector<FileFilter>& filters, const FileDialogCallback& callback) {
    runSingleDialog(FileDialogKind::SaveFile, filters, callback);
}

void FileDialog::openFiles(const std::vector<FileFilter>& filters, const FileDialogMultipleCallback& callback) {
    if (!callback) {
        throw std::bad_function_call();
    }
    runDialog(FileDialogKind::OpenFiles, filters, callback);
}

// Fallback for a backend that can only choose one path: an empty path means nothing chosen and
// becomes an empty list, never a list holding an empty path.
std::vector<std::filesystem::path> FileDialogBackend::runMultiple(const FileDialogRequest& request) {
    std::filesystem::path path = run(request);
    if (path.empty()) {
        return {};
    }
    return {std::move(path)};
}

namespace test_hooks {

void setFileDialogBackend(std::function<std::unique_ptr<FileDialogBackend>()> factory) {
    detail::DialogService& s = detail::appState().dialogs;
    std::lock_guard lock(s.mutex);
    s.backendFactory = std::move(factory);
}

void setFileChooserAnswer(std::function<std::optional<std::filesystem::path>(const ShownChooser&)> answer) {
    detail::ChooserAnswerSlot& slot = detail::appState().chooserAnswer;
    std::lock_guard lock(slot.mutex);
    slot.answer = std::move(answer);
}

std::function<std::optional<std::filesystem::path>(const ShownChooser&)> fileChooserAnswer() {
    detail::ChooserAnswerSlot& slot = detail::appState().chooserAnswer;
    std::lock_guard lock(slot.mutex);
    // Returns a copy, so the dialog code can run the hook without holding the slot's mutex.
    return slot.answer;
}

} // namespace test_hooks

} // namespace Ostrel
