// The program under test on Windows: started with pipes for its standard
// streams, its window found among the desktop's top-level windows, grabbed
// from the screen, sent keys as the window's key messages and asked to close
// with WM_CLOSE (program_process.h).
#include "program_output_lines.h"
#include "program_process.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "window_support.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace program_test {

namespace {

using Clock = std::chrono::steady_clock;

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// The virtual key of a key named as the X server names it (the tests' names).
UINT virtual_key(const char* keysym_name) {
    static const struct {
        const char* name;
        UINT key;
    } keys[] = {{"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB}, {"space", VK_SPACE}, {"BackSpace", VK_BACK},
        {"Left", VK_LEFT}, {"Right", VK_RIGHT}, {"Up", VK_UP}, {"Down", VK_DOWN}};
    for (const auto& k : keys) {
        if (std::strcmp(k.name, keysym_name) == 0) {
            return k.key;
        }
    }
    // A letter or a digit: its own virtual key.
    if (std::strlen(keysym_name) == 1) {
        const char c = keysym_name[0];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            return static_cast<UINT>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    return 0;
}

// Whether the key is one of the extended block's (the arrows and the
// navigation keys), whose scan codes are the keypad's.
bool extended_key(UINT key) {
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

// A key's message as the keyboard sends it: the scan code and, for the keys
// of the extended block, the extended flag, so that the window system's
// translation gives the key and not the keypad's (SDL takes an arrow
// without the flag for the keypad's digit). The flag comes from the key
// itself: Wine's MapVirtualKey gives the arrows' scan codes without the
// extended prefix.
void post_key(HWND window, UINT key, bool down) {
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    LPARAM flags = 1 | static_cast<LPARAM>((scan & 0xFF) << 16);
    if (extended_key(key)) {
        flags |= LPARAM {1} << 24;
    }
    if (!down) {
        flags |= (LPARAM {1} << 30) | (LPARAM {1} << 31);
    }
    PostMessageW(window, down ? WM_KEYDOWN : WM_KEYUP, key, flags);
}

} // namespace

// ---- The display -------------------------------------------------------------------

// The desktop of the test run, which must hold a window of the size asked.
VirtualDisplay::VirtualDisplay(std::uint32_t width, std::uint32_t height) {
    if (GetSystemMetrics(SM_CXSCREEN) >= static_cast<int>(width) && GetSystemMetrics(SM_CYSCREEN) >= static_cast<int>(height)) {
        name_ = "desktop";
    }
}

VirtualDisplay::~VirtualDisplay() = default;

// ---- The program ----------------------------------------------------------------------

struct ProgramProcess::Native {
    PROCESS_INFORMATION process {};
    HWND window = nullptr;
    HANDLE input = nullptr;
};

// The program's output as it comes: a thread reads the pipe until its end
// (the program and every process that inherited it ended), keeps the lines
// and appends the bytes to the output file.
struct ProgramProcess::Output : OutputLines {
    std::thread reader;

    void read_from(HANDLE pipe, const std::filesystem::path& file) {
        std::ofstream copy(file, std::ios::binary | std::ios::trunc);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            copy.write(buffer, got);
            copy.flush();
            take(buffer, got);
        }
        CloseHandle(pipe);
        finish();
    }
};

OutputLines& ProgramProcess::output_lines() {
    return *out_;
}

ProgramProcess::ProgramProcess(const VirtualDisplay& display, const std::filesystem::path& home, const ProgramOptions& options)
    : x_(std::make_unique<Native>()), out_(std::make_unique<Output>()) {
    if (!display.started()) {
        return;
    }
    // The inherited environment with the test's values (of a name given
    // twice, the later one); names compare without case, as Windows does.
    std::vector<std::pair<std::string, std::string>> overrides = options.environment;
    overrides.emplace_back("HOME", home.string());
    std::wstring block;
    if (wchar_t* inherited = GetEnvironmentStringsW(); inherited != nullptr) {
        for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            const std::wstring key = text.substr(0, text.find(L'=', 1));
            bool replaced = false;
            for (const auto& [name, value] : overrides) {
                replaced = replaced || CompareStringOrdinal(key.c_str(), -1, wide(name).c_str(), -1, TRUE) == CSTR_EQUAL;
            }
            if (!replaced) {
                block += text;
                block += L'\0';
            }
        }
        FreeEnvironmentStringsW(inherited);
    }
    for (std::size_t k = 0; k < overrides.size(); ++k) {
        bool given_later = false;
        for (std::size_t later = k + 1; later < overrides.size(); ++later) {
            given_later = given_later || overrides[later].first == overrides[k].first;
        }
        if (!given_later) {
            block += wide(overrides[k].first + "=" + overrides[k].second);
            block += L'\0';
        }
    }
    block += L'\0';

    std::wstring command = L"\"" + options.executable.wstring() + L"\"";
    for (const std::string& argument : options.arguments) {
        command += L" \"" + wide(argument) + L"\""; // the tests' arguments hold no quotes
    }

    output_path_ = home / "program-output.txt";
    // The program's ends of the pipes are inherited; the test's are not.
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE input_read = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    if (!CreatePipe(&input_read, &x_->input, &inherit, 0)) {
        return;
    }
    if (!CreatePipe(&output_read, &output_write, &inherit, 0)) {
        CloseHandle(input_read);
        CloseHandle(x_->input);
        x_->input = nullptr;
        return;
    }
    SetHandleInformation(x_->input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = output_write;
    const std::wstring folder = options.executable.parent_path().wstring();
    start_ = Clock::now();
    const bool created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                             folder.c_str(), &startup, &x_->process) != 0;
    CloseHandle(input_read);
    CloseHandle(output_write);
    out_->reader = std::thread([out = out_.get(), output_read, file = output_path_] { out->read_from(output_read, file); });
    if (!created) {
        CloseHandle(x_->input);
        x_->input = nullptr;
        return;
    }
    pid_ = static_cast<int>(x_->process.dwProcessId);
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0) {
        wait_for_exit(std::chrono::milliseconds(0)); // ends it if it still runs
    }
    if (x_->input != nullptr) {
        CloseHandle(x_->input);
    }
    if (out_->reader.joinable()) {
        out_->reader.join(); // the pipe ends with the program
    }
    if (pid_ > 0) {
        CloseHandle(x_->process.hThread);
        CloseHandle(x_->process.hProcess);
    }
}

double cpu_seconds_of(int pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return 0;
    }
    FILETIME created {}, exited {}, kernel {}, user {};
    const bool read = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    CloseHandle(process);
    if (!read) {
        return 0;
    }
    // 100-nanosecond units.
    const auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

bool ProgramProcess::ended() {
    return pid_ <= 0 || WaitForSingleObject(x_->process.hProcess, 0) == WAIT_OBJECT_0;
}

bool ProgramProcess::wait_for_window(const std::string& title, std::chrono::milliseconds bound) {
    if (pid_ <= 0) {
        return false;
    }
    struct Search {
        DWORD process;
        std::wstring title;
        HWND found;
    } search {x_->process.dwProcessId, wide(title), nullptr};
    WaitBudget left = budget(bound);
    while (!ended() && !ran_out(left, "the window \"" + title + "\"")) {
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                wchar_t text[256] = {};
                GetWindowTextW(window, text, 256);
                if (process == s.process && IsWindowVisible(window) && s.title == text) {
                    s.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            x_->window = search.found;
            SetForegroundWindow(x_->window);
            return true;
        }
        WaitForSingleObject(x_->process.hProcess, 100); // ends early if the program does
    }
    return false;
}

// The desktop's grab is taken as it is: no report of changes to wait on.
void ProgramProcess::await_change(std::chrono::milliseconds) {
}

vantil::test::Image ProgramProcess::grab() {
    if (x_->window == nullptr || !IsWindow(x_->window) || ended()) {
        return {};
    }
    return vantil::test::grabWindowFromScreen(reinterpret_cast<std::uintptr_t>(x_->window));
}

void ProgramProcess::key(const char* keysym_name, bool down) {
    const UINT key = virtual_key(keysym_name);
    EXPECT_NE(key, 0u) << "no virtual key for " << keysym_name;
    if (x_->window != nullptr && key != 0) {
        post_key(x_->window, key, down);
    }
}

void ProgramProcess::key_down(const char* keysym_name) {
    key(keysym_name, true);
}

void ProgramProcess::key_up(const char* keysym_name) {
    key(keysym_name, false);
}

void ProgramProcess::press_key(const char* keysym_name) {
    key(keysym_name, true);
    key(keysym_name, false);
}

bool ProgramProcess::send(const std::string& line) {
    if (x_->input == nullptr) {
        return false;
    }
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        if (!WriteFile(x_->input, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

std::uint64_t ProgramProcess::resident_kib() const {
    PROCESS_MEMORY_COUNTERS counters {};
    if (pid_ <= 0 || !GetProcessMemoryInfo(x_->process.hProcess, &counters, sizeof counters)) {
        return 0;
    }
    return counters.WorkingSetSize / 1024;
}

void ProgramProcess::request_close() {
    if (x_->window != nullptr) {
        PostMessageW(x_->window, WM_CLOSE, 0, 0);
    }
}

int ProgramProcess::wait_for_exit(std::chrono::milliseconds bound) {
    if (pid_ <= 0) {
        return -1;
    }
    WaitBudget left = budget(bound);
    bool ended = false;
    while (!(ended = WaitForSingleObject(x_->process.hProcess, 1000) == WAIT_OBJECT_0) && !ran_out(left, "the exit")) {
    }
    if (!ended) {
        TerminateProcess(x_->process.hProcess, 1);
        WaitForSingleObject(x_->process.hProcess, INFINITE);
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(x_->process.hProcess, &status);
    return static_cast<int>(status);
}

std::string ProgramProcess::output() const {
    std::ifstream in(output_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path program_data_folder(const std::filesystem::path&) {
    return platform::local_app_data_folder();
}

} // namespace program_test
