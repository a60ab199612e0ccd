// The common item dialogs of Windows (IFileOpenDialog, IFileSaveDialog).

#include "platform/file_dialog.h"

#include "wide_text.h"

#include <shobjidl.h>
#include <windows.h>

namespace platform {

namespace {

// Releases a COM interface on scope exit.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

std::filesystem::path item_path(IShellItem* item) {
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) {
        return {};
    }
    std::filesystem::path path(name);
    CoTaskMemFree(name);
    return path;
}

// Watches the dialog for the test's answer. When the dialog has opened its
// first folder its window exists but is still being set up (its title is
// set afterwards), so the answer waits for a thread timer, which the
// dialog's message loop delivers once the set-up messages are done: then
// the answer is typed into the name field and the dialog accepted, or the
// dialog is cancelled.
class AnswerEvents final : public IFileDialogEvents {
public:
    AnswerEvents(const FileDialogOptions& options, const FileDialogAnswer& answer) : options_(options), answer_(answer) {}
    ~AnswerEvents() {
        if (timer_ != 0) {
            KillTimer(nullptr, timer_);
        }
        if (waiting == this) {
            waiting = nullptr;
        }
    }
    AnswerEvents(const AnswerEvents&) = delete;
    AnswerEvents& operator=(const AnswerEvents&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IFileDialogEvents) {
            *object = static_cast<IFileDialogEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of show_file_dialog, which outlasts the dialog.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override {
        if (dialog_ == nullptr && waiting == nullptr) {
            dialog_ = dialog;
            waiting = this;
            timer_ = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, on_timer);
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }

private:
    static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        AnswerEvents* self = waiting;
        if (self == nullptr || self->timer_ != id) {
            return;
        }
        self->timer_ = 0;
        self->answer();
    }

    void answer() {
        HWND window = nullptr;
        ComPtr<IOleWindow> ole;
        if (SUCCEEDED(dialog_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(ole.put())))) {
            ole->GetWindow(&window);
        }
        ShownFileDialog shown;
        shown.mode = options_.mode;
        shown.filters = options_.filters;
        if (window != nullptr) {
            wchar_t title[256] = {};
            GetWindowTextW(window, title, 256);
            shown.title = win32::narrow(title);
        }
        const std::optional<std::filesystem::path> choice = answer_(shown);
        if (choice) {
            // Typed as a user of this system would: the dialog refuses "/"
            // as a character of a name, so a path spelled with it (the
            // generic form) is given with the system's separator.
            dialog_->SetFileName(std::filesystem::path(*choice).make_preferred().wstring().c_str());
        }
        if (window != nullptr) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(choice ? IDOK : IDCANCEL, BN_CLICKED), 0);
        } else {
            dialog_->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
        }
    }

    // The dialog waiting for its answer on this thread (one at a time).
    static thread_local AnswerEvents* waiting;

    const FileDialogOptions& options_;
    const FileDialogAnswer& answer_;
    IFileDialog* dialog_ = nullptr;
    UINT_PTR timer_ = 0;
};

thread_local AnswerEvents* AnswerEvents::waiting = nullptr;

} // namespace

bool show_file_dialog(const FileDialogOptions& options, std::vector<std::filesystem::path>& chosen, const FileDialogAnswer& answer) {
    chosen.clear();
    const bool save = options.mode == FileDialogMode::SaveFile;
    ComPtr<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
            save ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
        return false;
    }
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (options.mode == FileDialogMode::OpenFiles) {
        flags |= FOS_ALLOWMULTISELECT;
    } else if (options.mode == FileDialogMode::PickFolder) {
        flags |= FOS_PICKFOLDERS;
    }
    if (save) {
        flags |= FOS_OVERWRITEPROMPT;
    }
    dialog->SetOptions(flags);
    if (!options.title.empty()) {
        dialog->SetTitle(win32::widen(options.title).c_str());
    }
    // The pattern lists point into these strings until the dialog is gone.
    std::vector<std::wstring> names, patternLists;
    for (const FileDialogFilter& filter : options.filters) {
        std::string joined;
        for (const std::string& pattern : filter.patterns) {
            joined += (joined.empty() ? "" : ";") + pattern;
        }
        names.push_back(win32::widen(filter.name));
        patternLists.push_back(win32::widen(joined));
    }
    if (options.mode != FileDialogMode::PickFolder && !names.empty()) {
        std::vector<COMDLG_FILTERSPEC> types;
        for (std::size_t i = 0; i < names.size(); ++i) {
            types.push_back({names[i].c_str(), patternLists[i].c_str()});
        }
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        dialog->SetFileTypeIndex(1);
    }
    AnswerEvents events(options, answer);
    DWORD cookie = 0;
    const bool advised = answer && SUCCEEDED(dialog->Advise(&events, &cookie));
    const HRESULT shown = dialog->Show(nullptr);
    if (advised) {
        dialog->Unadvise(cookie);
    }
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return true;
    }
    if (FAILED(shown)) {
        return false;
    }
    if (options.mode == FileDialogMode::OpenFiles) {
        ComPtr<IFileOpenDialog> open;
        ComPtr<IShellItemArray> items;
        if (SUCCEEDED(dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(open.put()))) &&
            SUCCEEDED(open->GetResults(items.put()))) {
            DWORD count = 0;
            items->GetCount(&count);
            for (DWORD i = 0; i < count; ++i) {
                ComPtr<IShellItem> item;
                if (SUCCEEDED(items->GetItemAt(i, item.put()))) {
                    if (std::filesystem::path path = item_path(item.get()); !path.empty()) {
                        chosen.push_back(std::move(path));
                    }
                }
            }
        }
        return true;
    }
    ComPtr<IShellItem> item;
    if (SUCCEEDED(dialog->GetResult(item.put()))) {
        if (std::filesystem::path path = item_path(item.get()); !path.empty()) {
            chosen.push_back(std::move(path));
        }
    }
    return true;
}

} // namespace platform
