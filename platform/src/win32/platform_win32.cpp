// Operating-system services on Windows. Compiled only there.
#include "platform/platform.h"

#include "preload_internal.h"
#include "win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <timeapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {
DWORD to_protect(Protection p) {
    switch (p) {
    case Protection::NoAccess: return PAGE_NOACCESS;
    case Protection::Read: return PAGE_READONLY;
    case Protection::ReadWrite: return PAGE_READWRITE;
    case Protection::ReadWriteExecute: return PAGE_EXECUTE_READWRITE;
    case Protection::ReadExecute: return PAGE_EXECUTE_READ;
    }
    return PAGE_NOACCESS;
}
// The full name of each thread, for diagnostics (the system keeps it whole
// too, but only from Windows 10 on).
thread_local std::string t_thread_name;

// The system's text for an error code, without the trailing line break.
std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return win32::narrow(text);
}

// Entry points of newer Windows versions, looked up at run time so that the
// program still starts where they are missing.
template <typename Function>
Function system_function(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    return handle != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// A waitable timer of the calling thread for sleep_until_ns: of high
// resolution where the system has them (Windows 10 1803 on), else an ordinary
// one. Closed when the thread ends.
class ThreadTimer {
public:
    ThreadTimer() {
        constexpr DWORD high_resolution = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
        if (handle_ == nullptr) {
            handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
    }
    ~ThreadTimer() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    // Waits about `ns` nanoseconds; false when no timer could be made.
    bool wait(std::uint64_t ns) const {
        if (handle_ == nullptr) {
            return false;
        }
        LARGE_INTEGER due {};
        due.QuadPart = -static_cast<LONGLONG>(ns / 100); // relative, in 100 ns units
        if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) {
            return false;
        }
        return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle_ = nullptr;
};
} // namespace

std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void* reserve_memory(std::size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}

bool protect_memory(void* address, std::size_t size, Protection protection) {
    DWORD old = 0;
    return VirtualProtect(address, size, to_protect(protection), &old) != 0;
}

void release_memory(void* address, std::size_t /*size*/) {
    if (address != nullptr) {
        VirtualFree(address, 0, MEM_RELEASE);
    }
}

bool make_code_writable(void* address, std::size_t size) {
    DWORD old = 0;
    return VirtualProtect(address, size, PAGE_EXECUTE_READWRITE, &old) != 0;
}

bool restore_code(void* address, std::size_t size) {
    DWORD old = 0;
    return VirtualProtect(address, size, PAGE_EXECUTE_READ, &old) != 0;
}

bool lock_memory(const void* address, std::size_t size) {
    return VirtualLock(const_cast<void*>(address), size) != 0;
}

void unlock_memory(const void* address, std::size_t size) {
    VirtualUnlock(const_cast<void*>(address), size);
}

ExecutableLock::~ExecutableLock() {
    if (mapping_ != nullptr) {
        if (locked_) {
            VirtualUnlock(mapping_, size_);
        }
        UnmapViewOfFile(mapping_);
    }
}

std::unique_ptr<ExecutableLock> lock_executable_image() {
    using detail::preload_step_fails;
    const auto fail = [](PreloadStep step, HANDLE mapping, HANDLE file) -> std::unique_ptr<ExecutableLock> {
        const DWORD code = preload_step_fails(step) ? ERROR_ACCESS_DENIED : GetLastError();
        detail::report_preload_failure(step, code);
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        return nullptr;
    };
    wchar_t path[MAX_PATH];
    if (preload_step_fails(PreloadStep::ExecutablePath) || GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) {
        return fail(PreloadStep::ExecutablePath, nullptr, INVALID_HANDLE_VALUE);
    }
    HANDLE file = preload_step_fails(PreloadStep::OpenFile)
        ? INVALID_HANDLE_VALUE
        : CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail(PreloadStep::OpenFile, nullptr, file);
    }
    LARGE_INTEGER size {};
    if (preload_step_fails(PreloadStep::QuerySize) || !GetFileSizeEx(file, &size)) {
        return fail(PreloadStep::QuerySize, nullptr, file);
    }
    HANDLE mapping =
        preload_step_fails(PreloadStep::CreateMapping) ? nullptr : CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        return fail(PreloadStep::CreateMapping, nullptr, file);
    }
    void* view = preload_step_fails(PreloadStep::MapView) ? nullptr : MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        return fail(PreloadStep::MapView, mapping, file);
    }
    const auto size_bytes = static_cast<SIZE_T>(size.QuadPart);
    const auto fail_view = [&](PreloadStep step) {
        UnmapViewOfFile(view);
        return fail(step, mapping, file);
    };
    HANDLE process = preload_step_fails(PreloadStep::OpenProcess)
        ? nullptr
        : OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_SET_QUOTA, FALSE, GetCurrentProcessId());
    if (process == nullptr) {
        return fail_view(PreloadStep::OpenProcess);
    }
    SIZE_T minimum = 0;
    SIZE_T maximum = 0;
    if (preload_step_fails(PreloadStep::GetWorkingSet) || !GetProcessWorkingSetSize(process, &minimum, &maximum)) {
        CloseHandle(process);
        return fail_view(PreloadStep::GetWorkingSet);
    }
    // The locked view must fit in the working set beside what the process
    // already keeps resident.
    if (preload_step_fails(PreloadStep::SetWorkingSet) || !SetProcessWorkingSetSize(process, minimum + size_bytes, maximum + size_bytes)) {
        CloseHandle(process);
        return fail_view(PreloadStep::SetWorkingSet);
    }
    CloseHandle(process);
    if (preload_step_fails(PreloadStep::LockView) || !VirtualLock(view, size_bytes)) {
        return fail_view(PreloadStep::LockView);
    }
    // The view keeps the file mapped; the handles are not needed any more.
    CloseHandle(mapping);
    CloseHandle(file);
    auto lock = std::unique_ptr<ExecutableLock>(new ExecutableLock());
    lock->mapping_ = view;
    lock->size_ = size_bytes;
    lock->locked_ = true;
    return lock;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    // A library given by its full path may bring its own dependencies from
    // its folder; one given by name is looked for in the program's folder and
    // the system's, never in the working folder.
    DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (path.is_absolute()) {
        flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        if (error != nullptr) {
            *error = "LoadLibraryExW failed with error " + std::to_string(code) + ": " + system_error_text(code);
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

void* DynamicLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = system_function<SetThreadDescriptionFunction>(L"kernel32.dll", "SetThreadDescription");
    if (set_description != nullptr) {
        set_description(GetCurrentThread(), win32::widen(name).c_str());
    }
}

std::string current_thread_name() {
    return t_thread_name;
}

std::uint32_t current_thread_id() {
    return static_cast<std::uint32_t>(GetCurrentThreadId());
}

// ---- Window messages ----------------------------------------------------------

namespace {

// The one installed hook; its procedure finds the handler through it.
MessageHook::Handler* g_hook_handler = nullptr;

LRESULT CALLBACK get_message_hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0 && wParam == PM_REMOVE && g_hook_handler != nullptr) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        const bool consumed = (*g_hook_handler)(static_cast<std::uint32_t>(message->message), static_cast<std::uint64_t>(message->wParam),
                                                static_cast<std::int64_t>(message->lParam));
        if (message->message == WM_CLOSE && !consumed) {
            PostQuitMessage(0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

MessageHook::~MessageHook() {
    if (handle_ != nullptr) {
        UnhookWindowsHookEx(static_cast<HHOOK>(handle_));
    }
    if (g_hook_handler == &handler_) {
        g_hook_handler = nullptr;
    }
}

std::unique_ptr<MessageHook> MessageHook::install(std::uint32_t thread_id, Handler handler) {
    if (g_hook_handler != nullptr || !handler) {
        return nullptr;
    }
    std::unique_ptr<MessageHook> hook(new MessageHook());
    hook->handler_ = std::move(handler);
    g_hook_handler = &hook->handler_;
    hook->handle_ = SetWindowsHookExA(WH_GETMESSAGE, get_message_hook, nullptr, static_cast<DWORD>(thread_id));
    if (hook->handle_ == nullptr) {
        g_hook_handler = nullptr;
        return nullptr;
    }
    return hook;
}

void set_per_monitor_dpi_awareness() {
    // shcore's SetProcessDpiAwareness (Windows 8.1 on), looked up at run time.
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (shcore == nullptr) {
        return;
    }
    using SetAwareness = HRESULT(WINAPI*)(int);
    const auto set = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (set != nullptr) {
        set(2); // per-monitor aware
    }
}

void begin_timer_resolution() { timeBeginPeriod(1); }
void end_timer_resolution() { timeEndPeriod(1); }

std::uint64_t monotonic_ns() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart / frequency) * 1000000000ull
        + static_cast<std::uint64_t>(now.QuadPart % frequency) * 1000000000ull / static_cast<std::uint64_t>(frequency);
}

void sleep_until_ns(std::uint64_t deadline_ns) {
    // The timer wakes up to a few hundred microseconds late: wait on it until
    // that close to the deadline, then yield the processor until it is reached.
    constexpr std::uint64_t timer_slack_ns = 500000;
    static thread_local const ThreadTimer timer;
    for (;;) {
        const std::uint64_t now = monotonic_ns();
        if (now >= deadline_ns) {
            return;
        }
        const std::uint64_t left = deadline_ns - now;
        if (left > timer_slack_ns && timer.wait(left - timer_slack_ns)) {
            continue;
        }
        if (left > 2000000) {
            Sleep(static_cast<DWORD>((left - 1000000) / 1000000)); // no timer: a coarse sleep first
        } else {
            SwitchToThread();
        }
    }
}

void quick_exit(int status) {
    // The C library here has no quick_exit; ending the process outright runs
    // nothing of the program's (no destructors, exit or detach handlers).
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort(); // not reached
}

std::filesystem::path local_app_data_folder() {
    PWSTR path = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
        result = path;
    }
    CoTaskMemFree(path);
    return result;
}

std::filesystem::path executable_path() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return n == 0 || n == MAX_PATH ? std::filesystem::path() : std::filesystem::path(path);
}

bool open_folder(const std::filesystem::path& folder) {
    // The folder is the file to open, never a command line.
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWDEFAULT));
    return result > 32;
}

bool has_console_window() {
    return GetConsoleWindow() != nullptr;
}

bool open_console() {
    if (has_console_window() || !AllocConsole()) {
        return false;
    }
    FILE* f = nullptr;
    freopen_s(&f, "CONIN$", "r", stdin);
    freopen_s(&f, "CONOUT$", "w", stderr);
    freopen_s(&f, "CONOUT$", "w", stdout);
    return true;
}

void line_buffer_standard_output() {
    // The C run time has no line buffering (it takes _IOLBF for full
    // buffering), and unbuffered, a printf writes its text in several
    // pieces, each at once: lines that two threads print at the same time
    // came out mixed ("Controller a[flow] state 5 ..."). Fully buffered, a
    // line's pieces land in the buffer one right after the other; a thread of
    // its own hands what was printed to the output ten times a second, so a
    // pipe or a file sees each line about when it was printed.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    static std::once_flag flusher;
    std::call_once(flusher, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::fflush(stdout);
            }
        }).detach();
    });
}

void set_console_text_format() {
    SetConsoleOutputCP(CP_UTF8);
    CONSOLE_FONT_INFOEX font {};
    font.cbSize = sizeof font;
    font.nFont = 0;
    font.dwFontSize.X = 0;
    font.dwFontSize.Y = 16;
    font.FontFamily = 0;
    font.FontWeight = FW_NORMAL;
    wcscpy_s(font.FaceName, L"NSimSun");
    SetCurrentConsoleFontEx(GetStdHandle(STD_OUTPUT_HANDLE), FALSE, &font);
}

void select_audio_driver() {
    _putenv_s("SDL_AUDIODRIVER", "wasapi");
}

bool init_com() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    return SUCCEEDED(result); // S_FALSE (already in this mode) is owed an uninit too
}
void uninit_com() { CoUninitialize(); }

bool running_under_wine() {
    // The loaded ntdll, never loading it: Wine's exports wine_get_version.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace platform
