#pragma once
// What the program's window tests share: the bounds on a program's answers,
// goldens with masks (TALVEX_UPDATE_GOLDEN=1 writes them), the launcher's
// rows and their focus, keys until a picture shows, and the fixture that
// starts a program on a display of its own in a temporary home.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file_test_support.h"
#include "image_support.h"
#include "program_pictures.h"
#include "program_process.h"

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// glyph coverage and blended edges may round a step apart between Mesa builds.
constexpr std::uint8_t golden_tolerance = 6;

// Bounds on what a correct program does with a few seconds of work, in the
// program's own CPU time (WaitBudget: the same on any machine at any load; a
// program that stops working ends a wait sooner). lavapipe draws on threads
// of the program, so its CPU runs ahead of the wall clock on an idle
// machine: the bounds are generous.
constexpr auto window_bound = 300s;
constexpr auto picture_bound = 600s;
constexpr auto exit_bound = 300s;
// How much work a key's visible effect may take before the next key is
// tried.
constexpr auto key_bound = 60s;

inline bool updating_goldens() {
    const char* update = std::getenv("TALVEX_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

inline std::string golden_path(const std::string& name) {
    return std::string(PROGRAM_GOLDEN_DIR) + "/" + name + ".png";
}

// The regions the golden comparison leaves out, as a mask whose opaque
// pixels are not compared. The colour wave moves behind everything and the
// hero bobs, so what is compared is the launcher's still text: the inside of
// the bright glyphs of the title, the rows and the version below the hero
// (edges, blended with the wave, are left out), apart from the breathing
// subtitle.
// The settings modal lets the wave show through its panel and around it, so
// only its bright text is compared there, from the top.
struct Rows {
    std::uint32_t first, skip_from, skip_to;
};

inline vantil::test::Image still_text_mask(const vantil::test::Image& golden, const Rows& rows) {
    const auto bright = [&golden](std::uint32_t x, std::uint32_t y) {
        const auto rgb = golden.rgb(x, y);
        return rgb[0] >= 200 && rgb[1] >= 200 && rgb[2] >= 200;
    };
    vantil::test::Image mask(golden.width, golden.height, {255, 0, 255, 255});
    for (std::uint32_t y = std::max(rows.first, 1u); y + 1 < golden.height; ++y) {
        if (y >= rows.skip_from && y < rows.skip_to) {
            continue;
        }
        for (std::uint32_t x = 1; x + 1 < golden.width; ++x) {
            if (bright(x, y) && bright(x - 1, y) && bright(x + 1, y) && bright(x, y - 1) && bright(x, y + 1)) {
                mask.set(x, y, {0, 0, 0, 0});
            }
        }
    }
    return mask;
}

// The launcher's "Controls", "Settings" and "Mods" rows follow the start row
// (program_pictures.h).
constexpr Box controls_row {700, 579, 200, 45};
constexpr Box settings_row {700, 642, 200, 45};
constexpr Box mods_row {700, 705, 200, 45};

// Presses `key` until the row shows the focus, at most `presses` times (none
// when it shows the focus already: a picture grabbed right after a press
// may still show the focus where it was). After each press it waits until the press has shown: the wanted row, or
// another of the launcher's rows that did not have it, takes the focus. The
// launcher's wave changes every frame whether a key was taken or not, so a
// number of frames says nothing of it: on a loaded machine the next press
// went in before the last was taken, and the focus passed the row. A press
// that moves the focus to none of these rows shows nothing; the next press
// follows after `key_bound`. Before each press it waits for a picture that
// shows the focus on one of the rows: right after a modal closes the window
// can show a frame between the two pages (black, no focus anywhere), and a
// press read against that frame would take the launcher's own focus, shown a
// moment later, for the press's effect.
inline bool focus_row(ProgramProcess& program, const char* key, const Box& row, int presses) {
    static constexpr Box rows[] = {start_row, controls_row, settings_row, mods_row, exit_row};
    const auto focused = [](const vantil::test::Image& picture) {
        std::vector<bool> shown;
        for (const Box& box : rows) {
            shown.push_back(!picture.empty() && shows_focus(picture, box));
        }
        return shown;
    };
    const auto any = [](const std::vector<bool>& shown) { return std::find(shown.begin(), shown.end(), true) != shown.end(); };
    for (int pressed = 0; pressed < presses; ++pressed) {
        vantil::test::Image current = program.grab();
        WaitBudget shown = program.budget(key_bound);
        while (!current.empty() && !any(focused(current)) && !program.ran_out(shown, "the launcher's focus to show")) {
            current = program.grab();
        }
        if (current.empty() || !any(focused(current))) {
            return false;
        }
        if (shows_focus(current, row)) {
            return true;
        }
        const std::vector<bool> before = focused(current);
        program.press_key(key);
        WaitBudget left = program.budget(key_bound);
        while (!program.ran_out(left, std::string("the focus to move after ") + key)) {
            const vantil::test::Image picture = program.grab();
            if (picture.empty()) {
                return false;
            }
            if (shows_focus(picture, row)) {
                return true;
            }
            const std::vector<bool> now = focused(picture);
            bool moved = false;
            for (std::size_t k = 0; k < now.size(); ++k) {
                moved = moved || (now[k] && !before[k]);
            }
            if (moved) {
                break;
            }
        }
    }
    return false;
}

// Presses Enter on the launcher's focused start row, "Load ROM", which the
// stage program's file dialog answers with its dump, and waits until the
// ROM is stored at `stored` and the launcher shows its change (the row now
// "Start Game"): the stage program's launcher stands still, so any change
// of its picture is the load's, and a key pressed after it goes to the new
// row.
inline ::testing::AssertionResult load_the_rom(ProgramProcess& program, const fs::path& stored) {
    const vantil::test::Image before = program.grab();
    program.press_key("Return");
    WaitBudget left = program.budget(exit_bound);
    while (!program.ran_out(left, "the ROM to be stored")) {
        const vantil::test::Image picture = program.grab();
        if (picture.empty()) {
            return ::testing::AssertionFailure() << "the window went away while the ROM loaded";
        }
        if (fs::exists(stored) && picture.rgba != before.rgba) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << (fs::exists(stored) ? "the launcher never showed the loaded ROM" : "the ROM was not stored");
}

// Whether two pictures are equal within the tolerance, outside the opaque
// pixels of `ignore` when one is given.
inline bool close_to(
    const vantil::test::Image& a, const vantil::test::Image& b, std::uint8_t tolerance, const vantil::test::Image* ignore = nullptr) {
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3 || (ignore != nullptr && ignore->rgba[i - i % 4 + 3] != 0)) {
            continue;
        }
        if (std::abs(int {a.rgba[i]} - int {b.rgba[i]}) > tolerance) {
            return false;
        }
    }
    return true;
}

inline std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture the program settles on: with TALVEX_UPDATE_GOLDEN=1, the first
// that stays the same over many grabs (written as the golden); otherwise the
// first that matches the golden, or the last grab after the bound, which then
// fails the comparison with its evidence.
// With `text_rows`, the picture never stops changing behind its text: only
// the text is compared (a mask beside the golden, made from it), and the
// update mode takes the picture a few frames on.
inline ::testing::AssertionResult settles_on_golden(ProgramProcess& program, const std::string& name, const Rows* text_rows = nullptr) {
    const std::string path = golden_path(name);
    const std::string mask_path = golden_path(name + "_mask");
    if (updating_goldens() && text_rows != nullptr) {
        if (!program.wait_for_frames(10, picture_bound)) {
            return ::testing::AssertionFailure() << "no frames were presented";
        }
        const vantil::test::Image picture = program.grab();
        vantil::test::writePng(mask_path, still_text_mask(picture, *text_rows));
        vantil::test::writePng(path, picture);
    } else if (updating_goldens()) {
        const vantil::test::Image still = program.wait_for_still(40, picture_bound);
        if (still.empty()) {
            return ::testing::AssertionFailure() << "the picture never stopped changing";
        }
        return vantil::test::matchesGolden(still, path, "program_" + name);
    }
    if (!fs::exists(path)) {
        return ::testing::AssertionFailure() << path << " is missing: TALVEX_UPDATE_GOLDEN=1 writes it";
    }
    const vantil::test::Image golden = vantil::test::readPng(path);
    const vantil::test::Image mask = text_rows != nullptr ? vantil::test::readPng(mask_path) : vantil::test::Image {};
    const vantil::test::Image* ignore = text_rows != nullptr ? &mask : nullptr;
    WaitBudget left = program.budget(picture_bound);
    vantil::test::Image picture = program.grab();
    while (!close_to(picture, golden, golden_tolerance, ignore) && !program.ran_out(left, "the golden " + name)) {
        picture = program.grab();
    }
    vantil::test::writePng(vantil::test::outputPath("program_" + name + ".png"), picture);
    return vantil::test::matchesGolden(picture, path, "program_" + name, {.tolerance = golden_tolerance, .ignore = ignore});
}

// A settings file as the configuration store writes it: one JSON object.
inline bool holds_json_object(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '{' && text[last] == '}';
}

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(PROGRAM_EXECUTABLE)) {
            GTEST_FAIL() << "the program " << PROGRAM_EXECUTABLE << " was not built";
        }
        for (const char* font : {"InterVariable.ttf", "Orbitron.ttf"}) {
            ASSERT_TRUE(fs::exists(fs::path(PROGRAM_EXECUTABLE).parent_path() / "assets" / font))
                << "assets/" << font << " is not beside the program: scripts/setup-fonts.sh places it, the build stages it";
        }
#ifdef _WIN32
        // On Windows the program's data folder is the profile's (the test
        // run gives the program a profile of its own): it is not there
        // before the test, and what the program made there goes with the
        // test.
        ASSERT_FALSE(fs::exists(app_folder())) << app_folder() << " exists: the program must start in a profile of its own";
        owns_app_folder = true;
#endif
        display = std::make_unique<VirtualDisplay>(1920, 1080);
        ASSERT_TRUE(display->started()) << "Xvfb did not start";
    }

#ifdef _WIN32
    void TearDown() override {
        if (owns_app_folder) {
            std::error_code ignored;
            fs::remove_all(app_folder(), ignored);
        }
    }
    bool owns_app_folder = false;
#endif

    // The program's application folder, named after its id, in the data
    // folder it uses when started in the fixture's home.
    fs::path app_folder() const {
        return program_data_folder(home.path()) / "Korvalis64Talvexed";
    }

    std::unique_ptr<ProgramProcess> start(
        const char* executable = PROGRAM_EXECUTABLE, std::vector<std::pair<std::string, std::string>> environment = {}) {
        program_test::ProgramOptions options;
        options.executable = executable;
        // No assistive technology reads a virtual display; the toolkit's
        // bridge to it would start a session bus from the file dialogs'
        // thread, which the sanitizer build's fork can leave hanging.
        // Libraries unloaded before the exit leave allocations whose module
        // is unknown, which no suppression can name: the program's leaks are
        // checked by the other tests (and the soak), not here.
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", program_sanitizer_options(false)},
            {"MESA_SHADER_CACHE_DIR", run_shader_cache().string()}};
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        auto program = std::make_unique<ProgramProcess>(*display, home.path(), options);
        EXPECT_TRUE(program->started());
        return program;
    }

    // The sanitizer options of a program under test: the test run's own,
    // then the allocator's release of freed memory turned off, a smaller
    // quarantine of freed blocks, and the leak check as asked. The release
    // is a madvise that stops every thread of the program (lavapipe's too)
    // to flush their TLBs, which cost the game's run about a tenth of its
    // CPU. The quarantine: lavapipe compiles each pipeline with LLVM, whose
    // many short-lived blocks the default 256 MiB quarantine (per program,
    // plus 1 MiB per thread) kept resident: a played stage reached 7.2 GB
    // and a quarter more CPU than with 16 MiB (1.2 GB). A block freed and
    // used again within the last 16 MiB of frees is still reported.
    static std::string program_sanitizer_options(bool check_leaks) {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        return (inherited != nullptr && inherited[0] != '\0' ? std::string(inherited) + ":" : std::string()) +
            "allocator_release_to_os_interval_ms=-1:quarantine_size_mb=16:thread_local_quarantine_size_kb=64:detect_leaks=" +
            (check_leaks ? "1" : "0");
    }

    // The folder of Mesa's shader cache this test run uses, which every
    // program it starts shares: lavapipe compiles each pipeline with LLVM,
    // and the programs of one run build mostly the same ones. Each program
    // runs in a home of its own, where Mesa would not look for the run's
    // cache; what it finds there was compiled from the same shader by the
    // same driver, so what is drawn does not change. The folder given to the
    // run, or Mesa's own choice for it (under the cache folder of XDG, else
    // of the home).
    static fs::path run_shader_cache() {
        for (const char* name : {"MESA_SHADER_CACHE_DIR", "XDG_CACHE_HOME"}) {
            const char* folder = std::getenv(name);
            if (folder != nullptr && folder[0] != '\0') {
                return folder;
            }
        }
        const char* user_home = std::getenv("HOME");
        return fs::path(user_home != nullptr && user_home[0] != '\0' ? user_home : "/tmp") / ".cache";
    }

    // Shows the program's output with a failure.
    static std::string said(const ProgramProcess& program) {
        return "\n" + program.wait_report() + "---- the program's output ----\n" + program.output();
    }

    std::unique_ptr<VirtualDisplay> display;
    talvex_test::TempFolder home;
};

// The ROM image with the bytes of each halfword swapped, as some dumps
// store it.
inline std::vector<std::uint8_t> halfword_swapped(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::swap(bytes[i], bytes[i + 1]);
    }
    return bytes;
}

} // namespace program_test
