// Dynamic libraries, threads, time, folders and the desktop on POSIX.
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

// ---- Dynamic libraries ----------------------------------------------------

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = reason != nullptr ? reason : "unknown error";
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

void* DynamicLibrary::symbol(const char* name) const {
    // dlsym also searches the libraries this one depends on; only a symbol
    // the library itself defines counts, as with the Windows loader.
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        return nullptr;
    }
    link_map* own = nullptr;
    link_map* defining = nullptr;
    Dl_info info {};
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&defining), RTLD_DL_LINKMAP) == 0 || defining != own) {
        return nullptr;
    }
    return address;
}

// ---- Threads and time -----------------------------------------------------

namespace {
// The full name of each thread, for diagnostics: the OS keeps 15 bytes only.
thread_local std::string t_thread_name;
} // namespace

void set_current_thread_name(std::string_view name) {
    t_thread_name.assign(name);
    // Linux refuses names longer than 15 bytes (plus the terminator): give it
    // the longest prefix it accepts.
    char os_name[16] = {};
    const std::size_t n = name.size() < 15 ? name.size() : 15;
    std::memcpy(os_name, name.data(), n);
    pthread_setname_np(pthread_self(), os_name);
}

std::string current_thread_name() {
    return t_thread_name;
}

std::uint32_t current_thread_id() {
    return static_cast<std::uint32_t>(gettid());
}

// ---- Window messages ----------------------------------------------------------

// Threads here have no message queues to hook.
MessageHook::~MessageHook() = default;

std::unique_ptr<MessageHook> MessageHook::install(std::uint32_t, Handler) {
    return nullptr;
}

void set_per_monitor_dpi_awareness() {}

void begin_timer_resolution() {}
void end_timer_resolution() {}

std::uint64_t monotonic_ns() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void quick_exit(int status) {
    std::quick_exit(status);
}

void sleep_until_ns(std::uint64_t deadline_ns) {
    timespec ts {};
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// ---- Folders, files and the desktop ---------------------------------------

std::filesystem::path local_app_data_folder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return {};
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

bool open_folder(const std::filesystem::path& folder) {
    // The path is one argument of its own: no shell ever parses it.
    std::string path = folder.string();
    char program[] = "xdg-open";
    char* argv[] = {program, path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open hands the folder to the file manager and returns; reap it so no
    // zombie is left behind.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool open_console() {
    return false;
}
bool has_console_window() {
    return false;
}
void set_console_text_format() {
}
void line_buffer_standard_output() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}
void select_audio_driver() {
}
bool init_com() {
    return false;
}
void uninit_com() {}
bool running_under_wine() { return false; }

} // namespace platform
