// What the Windows side of the platform layer hands to the system, checked
// through the system's own calls.
#include "platform/platform.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::wstring widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

template <typename Function>
Function kernel32_function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The console checks run in a child process of this program: opening a
// console moves standard output to it, which would take the test's own report
// with it. The child reports what it saw in its exit code.
constexpr wchar_t console_probe_variable[] = L"TALVEX_CONSOLE_PROBE";

enum ConsoleProbeBit : DWORD {
    FirstOpened = 1,
    HasWindowAfter = 2,
    SecondOpened = 4,
    Utf8Output = 8,
    HadConsoleAtStart = 16,
};

DWORD run_console_probe() {
    DWORD seen = 0;
    if (platform::has_console_window()) {
        seen |= HadConsoleAtStart;
    }
    if (platform::open_console()) {
        seen |= FirstOpened;
    }
    if (platform::has_console_window()) {
        seen |= HasWindowAfter;
    }
    if (platform::open_console()) {
        seen |= SecondOpened;
    }
    platform::set_console_text_format();
    if (GetConsoleOutputCP() == CP_UTF8) {
        seen |= Utf8Output;
    }
    return seen;
}

// In the child, the probe runs before the test framework starts.
[[maybe_unused]] const bool console_probe_child = [] {
    wchar_t value[4] {};
    if (GetEnvironmentVariableW(console_probe_variable, value, 4) != 0) {
        ExitProcess(run_console_probe());
    }
    return false;
}();

// Starts this program again as the probe, with or without a console of its
// own, and returns the probe's exit code.
DWORD console_probe_result(DWORD creation_flags) {
    wchar_t path[MAX_PATH] {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(path) + L"\"";
    SetEnvironmentVariableW(console_probe_variable, L"1");
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    const BOOL started =
        CreateProcessW(path, command.data(), nullptr, nullptr, FALSE, creation_flags, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(console_probe_variable, nullptr);
    if (!started) {
        ADD_FAILURE() << "the probe did not start: error " << GetLastError();
        return ~DWORD {0};
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = ~DWORD {0};
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Windows keeps a thread's description whole (UTF-16), unlike Linux's 15 bytes.
TEST(PlatformThreads, TheSystemKeepsTheWholeDescription) {
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get_description = kernel32_function<GetThreadDescriptionFunction>("GetThreadDescription");
    if (get_description == nullptr) {
        GTEST_SKIP() << "thread descriptions need Windows 10 1607 or later";
    }
    std::thread t([get_description] {
        const std::string name = "[Game] a very long thread name \xC3\xA9";
        platform::set_current_thread_name(name);
        PWSTR description = nullptr;
        // Success is any non-negative result: Wine returns 0x10000000.
        ASSERT_TRUE(SUCCEEDED(get_description(GetCurrentThread(), &description)));
        EXPECT_EQ(std::wstring(description), widen(name));
        LocalFree(description);
    });
    t.join();
}

TEST(PlatformFolders, AppDataIsTheUsersLocalAppDataFolder) {
    const std::filesystem::path folder = platform::local_app_data_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    if (const wchar_t* from_environment = _wgetenv(L"LOCALAPPDATA"); from_environment != nullptr) {
        EXPECT_EQ(folder, std::filesystem::path(from_environment));
    }
}

TEST(PlatformLibraries, OpenAndResolve) {
    std::string error;
    EXPECT_EQ(platform::DynamicLibrary::open("C:\\nonexistent\\nothing.dll", &error), nullptr);
    EXPECT_EQ(error.rfind("LoadLibraryExW failed with error ", 0), 0u) << error;
    auto kernel32 = platform::DynamicLibrary::open("kernel32.dll", &error);
    ASSERT_NE(kernel32, nullptr) << error;
    auto* process_id = reinterpret_cast<DWORD(WINAPI*)()>(kernel32->symbol("GetCurrentProcessId"));
    ASSERT_NE(process_id, nullptr);
    EXPECT_EQ(process_id(), GetCurrentProcessId());
    EXPECT_EQ(kernel32->symbol("no_such_symbol_here"), nullptr);
}

// The message box is the system's: it shows the title and text (UTF-8 in,
// UTF-16 on screen) and returns once the user presses OK.
TEST(PlatformMessageBox, ShowsTheTextUntilClosed) {
    const std::string title = "Talvex box \xE2\x9C\x93";
    const std::string text = "First line\nsecond line, \xC3\xBC";
    std::thread shown([&] { platform::show_message_box(platform::MessageBoxKind::Warning, title, text); });

    HWND box = nullptr;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (box == nullptr && std::chrono::steady_clock::now() < give_up) {
        box = FindWindowW(L"#32770", widen(title).c_str()); // the dialog class
        if (box == nullptr) {
            std::this_thread::yield();
        }
    }
    if (box == nullptr) {
        ADD_FAILURE() << "no message box appeared";
        shown.detach(); // still waiting for a box nobody can close
        return;
    }
    wchar_t shown_text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, shown_text, 256); // the box's static text
    EXPECT_EQ(std::wstring(shown_text), widen(text));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    shown.join();
}

// The hook sees what the thread takes out of its queue; an unconsumed close
// request also posts a quit message, a consumed one does not.
TEST(PlatformWin32, MessageHookSeesRemovedMessagesAndQuitsOnAnUnconsumedClose) {
    struct Case {
        const char* name;
        bool consume;
        bool quits;
    };
    for (const Case c : {Case {"not consumed", false, true}, Case {"consumed", true, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> seen;
        auto hook = platform::MessageHook::install(platform::current_thread_id(), [&](std::uint32_t message, std::uint64_t, std::int64_t) {
            seen.push_back(message);
            return c.consume;
        });
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(platform::MessageHook::install(platform::current_thread_id(), [](std::uint32_t, std::uint64_t, std::int64_t) {
            return false;
        }), nullptr); // one at a time
        PostThreadMessageW(GetCurrentThreadId(), WM_USER + 1, 2, 3);
        PostThreadMessageW(GetCurrentThreadId(), WM_CLOSE, 0, 0);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // looked at, not removed: not offered
        bool quit = false;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            quit = quit || message.message == WM_QUIT;
        }
        EXPECT_EQ(quit, c.quits);
        // The quit message passes the hook too, as it leaves the queue.
        std::vector<std::uint32_t> expected {WM_USER + 1, WM_CLOSE};
        if (c.quits) {
            expected.push_back(WM_QUIT);
        }
        EXPECT_EQ(seen, expected);
    }
}

// Each step of the preload that this system has, made to fail: no lock, and
// the step's text on standard error (and nothing else).
TEST(PlatformPreload, InjectedFailuresPrintTheirStepsText) {
    using platform::PreloadStep;
    for (const PreloadStep step :
        {PreloadStep::ExecutablePath, PreloadStep::OpenFile, PreloadStep::QuerySize, PreloadStep::CreateMapping, PreloadStep::MapView,
            PreloadStep::OpenProcess, PreloadStep::GetWorkingSet, PreloadStep::SetWorkingSet, PreloadStep::LockView}) {
        platform::test_hooks::fail_preload_step(step);
        testing::internal::CaptureStderr();
        auto lock = platform::lock_executable_image();
        const std::string err = testing::internal::GetCapturedStderr();
        platform::test_hooks::fail_preload_step(std::nullopt);
        EXPECT_EQ(lock, nullptr) << static_cast<int>(step);
        EXPECT_EQ(err, platform::preload_failure_message(step, 5)) << static_cast<int>(step);
    }
}

// The system timer runs at 1 ms at most while the program holds the
// resolution.
TEST(PlatformTime, TimerResolutionIsOneMillisecondWhileHeld) {
    using QueryFunction = LONG(WINAPI*)(ULONG*, ULONG*, ULONG*);
    const auto query =
        reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryTimerResolution")));
    ASSERT_NE(query, nullptr);
    platform::begin_timer_resolution();
    ULONG coarsest = 0, finest = 0, current = 0; // 100 ns units
    ASSERT_EQ(query(&coarsest, &finest, &current), 0);
    platform::end_timer_resolution();
    EXPECT_LE(current, 10000u) << "the timer ticks every " << current / 10 << " us";
}

// "--show-console" opens one console however often it is given, and none
// where the process already has one; the console's output is UTF-8 after.
TEST(PlatformConsole, OneConsoleForTwoRequestsNoneWhenOneExists) {
    EXPECT_EQ(console_probe_result(DETACHED_PROCESS), DWORD {FirstOpened | HasWindowAfter | Utf8Output});
    EXPECT_EQ(console_probe_result(CREATE_NEW_CONSOLE), DWORD {HadConsoleAtStart | HasWindowAfter | Utf8Output});
}

} // namespace
