// Operating-system services on Windows. Compiled only there.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <timeapi.h>

#include <cstdio>
#include <cstring>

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
thread_local std::string t_thread_name;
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
    auto lock = std::unique_ptr<ExecutableLock>(new ExecutableLock());
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) {
        return lock;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lock;
    }
    LARGE_INTEGER size {};
    GetFileSizeEx(file, &size);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) {
        void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (view != nullptr) {
            lock->mapping_ = view;
            lock->size_ = static_cast<std::size_t>(size.QuadPart);
            lock->locked_ = VirtualLock(view, lock->size_) != 0;
        }
        CloseHandle(mapping);
    }
    CloseHandle(file);
    return lock;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    if (module == nullptr) {
        if (error != nullptr) {
            *error = "LoadLibraryExW failed with error " + std::to_string(GetLastError());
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
    std::wstring wide(name.begin(), name.end());
    SetThreadDescription(GetCurrentThread(), wide.c_str());
}

std::string current_thread_name() {
    return t_thread_name;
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
    // Sleep coarsely while far away, then yield until the deadline.
    for (;;) {
        const std::uint64_t now = monotonic_ns();
        if (now >= deadline_ns) {
            return;
        }
        const std::uint64_t left = deadline_ns - now;
        if (left > 2000000) {
            Sleep(static_cast<DWORD>((left - 1000000) / 1000000));
        } else {
            SwitchToThread();
        }
    }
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

void open_console() {
    if (AllocConsole()) {
        FILE* f = nullptr;
        freopen_s(&f, "CONOUT$", "w", stdout);
        freopen_s(&f, "CONOUT$", "w", stderr);
    }
}

void init_com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); }
void uninit_com() { CoUninitialize(); }

bool running_under_wine() {
    // The loaded ntdll, never loading it: Wine's exports wine_get_version.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace platform
