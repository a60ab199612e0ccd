// The Windows program as a user starts it: korvalis64.exe in its own folder
// with a profile of its own (scripts/test-windows.sh runs this program in a
// fresh Wine prefix on a 1920 x 1080 display, with an audio device that
// discards the sound: the program selects WASAPI itself and stops without a
// device). Its window shows
// the launcher, which equals the Linux run's golden outside the animated
// regions its mask marks; closing the window ends the program with status
// 0; the application folder is where the Windows rules put it, in the local
// application data folder, and holds the settings the program wrote.

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "image_support.h"
#include "platform/platform.h"
#include "window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The same golden, mask and tolerance as the Linux run's test: the fonts are
// drawn by the same FreeType version, the picture by the same lavapipe.
constexpr std::uint8_t golden_tolerance = 6;
constexpr auto window_bound = 180s;
constexpr auto picture_bound = 180s;
constexpr auto exit_bound = 120s;
const wchar_t* const window_title = L"Korvalis 64: Talvexed";
const char* const program_id = "Korvalis64Talvexed";

std::string golden_path(const std::string& name) {
    return std::string(PROGRAM_GOLDEN_DIR) + "/" + name + ".png";
}

// The program, started with its own folder as the working folder; ended at
// the end of the test if it is still running.
class Program {
public:
    explicit Program(const fs::path& executable) {
        std::wstring command = L"\"" + executable.wstring() + L"\"";
        const std::wstring folder = executable.parent_path().wstring();
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info_) != 0;
    }
    ~Program() {
        if (started_) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(info_.hProcess, 1);
                WaitForSingleObject(info_.hProcess, INFINITE);
            }
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }

    // The program's visible top-level window of that title; null until
    // `bound` has passed or the program has ended.
    HWND wait_for_window(const wchar_t* title, std::chrono::milliseconds bound) const {
        struct Search {
            DWORD process;
            const wchar_t* title;
            HWND found;
        } search {info_.dwProcessId, title, nullptr};
        const auto deadline = Clock::now() + bound;
        while (Clock::now() < deadline && running()) {
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto& s = *reinterpret_cast<Search*>(data);
                    DWORD process = 0;
                    GetWindowThreadProcessId(window, &process);
                    wchar_t text[128] = {};
                    GetWindowTextW(window, text, 128);
                    if (process == s.process && IsWindowVisible(window) && std::wstring(text) == s.title) {
                        s.found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) {
                return search.found;
            }
            WaitForSingleObject(info_.hProcess, 100); // ends early if the program does
        }
        return nullptr;
    }

    bool running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

    // The exit status, or -1 when the program is still running after `bound`.
    long wait_for_exit(std::chrono::milliseconds bound) const {
        if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(bound.count())) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD status = 0;
        GetExitCodeProcess(info_.hProcess, &status);
        return static_cast<long>(status);
    }

private:
    PROCESS_INFORMATION info_ {};
    bool started_ = false;
};

// More than `lit_share` of the picture (every fourth pixel of every fourth
// row) is not black: the launcher has been drawn.
bool lit(const vantil::test::Image& picture, double lit_share) {
    std::size_t lit = 0, seen = 0;
    for (std::uint32_t y = 0; y < picture.height; y += 4) {
        for (std::uint32_t x = 0; x < picture.width; x += 4) {
            const auto rgb = picture.rgb(x, y);
            lit += (rgb[0] > 8 || rgb[1] > 8 || rgb[2] > 8) ? 1 : 0;
            ++seen;
        }
    }
    return seen > 0 && static_cast<double>(lit) > lit_share * static_cast<double>(seen);
}

TEST(LauncherWindowTest, TheLauncherMatchesTheLinuxGoldenAndClosingEndsWithZero) {
    const fs::path executable = PROGRAM_EXECUTABLE;
    ASSERT_TRUE(fs::exists(executable)) << executable << " was not built";
    const fs::path local = platform::local_app_data_folder();
    ASSERT_FALSE(local.empty()) << "no local application data folder";
    const fs::path app_folder = local / program_id;
    ASSERT_FALSE(fs::exists(app_folder))
        << app_folder << " exists: the program must start in a profile of its own (scripts/test-windows.sh gives it one)";

    Program program(executable);
    ASSERT_TRUE(program.started()) << "CreateProcess failed: " << GetLastError();
    const HWND window = program.wait_for_window(window_title, window_bound);
    ASSERT_NE(window, nullptr) << "no launcher window";

    vantil::test::Image picture;
    const auto deadline = Clock::now() + picture_bound;
    do {
        picture = vantil::test::grabWindowFromScreen(reinterpret_cast<std::uintptr_t>(window));
    } while (!picture.empty() && !lit(picture, 0.5) && Clock::now() < deadline && program.running());
    ASSERT_TRUE(lit(picture, 0.5)) << "no launcher picture";
    ASSERT_EQ(picture.width, 1600u);
    ASSERT_EQ(picture.height, 900u);
    vantil::test::writePng(vantil::test::outputPath("program_launcher_windows.png"), picture);
    const vantil::test::Image mask = vantil::test::readPng(golden_path("launcher_mask"));
    EXPECT_TRUE(vantil::test::imagesMatch(picture, vantil::test::readPng(golden_path("launcher")), "program_launcher_windows",
        {.tolerance = golden_tolerance, .ignore = &mask}));

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait_for_exit(exit_bound), 0);

    // The runtime's folders and the settings, in the local application data
    // folder (no portable.txt beside the program), and none beside it.
    EXPECT_FALSE(fs::exists(executable.parent_path() / "portable.txt"));
    EXPECT_TRUE(fs::is_directory(app_folder / "mods"));
    EXPECT_TRUE(fs::is_directory(app_folder / "mod_config"));
    for (const char* settings : {"general.json", "graphics.json", "sound.json"}) {
        EXPECT_TRUE(fs::is_regular_file(app_folder / settings)) << settings;
        EXPECT_FALSE(fs::exists(executable.parent_path() / settings)) << settings;
    }
}

} // namespace
