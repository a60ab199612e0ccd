// The program as a user starts it: korvalis64 in its own folder on a virtual
// display of 1920 x 1080 (Mesa's software Vulkan), SDL's dummy audio, a
// temporary home. Its window shows the launcher (the grab equals the
// reviewed golden outside the animated regions, which the mask beside it
// marks); keys through the X server choose "Exit", which ends the program
// with status 0; closing the window before a game starts does too. The
// application folder then holds the mod system's folders.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "image_support.h"
#include "program_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using program_test::ProgramProcess;
using program_test::VirtualDisplay;

// The launcher's golden picture and its mask: the mask's opaque pixels are
// animated or blended with animation (the colour wave, the hero, the
// subtitle, the glyphs' edges) and not compared.
constexpr const char* launcher_golden = "launcher";
constexpr const char* launcher_mask = "launcher_mask";
// glyph coverage and blended edges may round a step apart between Mesa builds.
constexpr std::uint8_t golden_tolerance = 6;

// Bounds on what a correct program does within a few seconds; lavapipe and
// the sanitizer build under a loaded machine are slow, so generous.
constexpr auto window_bound = 180s;
constexpr auto picture_bound = 180s;
constexpr auto exit_bound = 120s;

bool updating_goldens() {
    const char* update = std::getenv("TALVEX_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

std::string golden_path(const std::string& name) {
    return std::string(PROGRAM_GOLDEN_DIR) + "/" + name + ".png";
}

// The regions the golden comparison leaves out, as a mask whose opaque
// pixels are not compared. The colour wave moves behind everything and the
// hero bobs, so what is compared is the launcher's still text: the inside of
// the bright glyphs of the title, the rows and the version below the hero
// (edges, blended with the wave, are left out), apart from the breathing
// subtitle.
vantil::test::Image still_text_mask(const vantil::test::Image& golden) {
    constexpr std::uint32_t hero_bottom = 330;
    constexpr std::uint32_t subtitle_top = 415;
    constexpr std::uint32_t subtitle_bottom = 450;
    const auto bright = [&golden](std::uint32_t x, std::uint32_t y) {
        const auto rgb = golden.rgb(x, y);
        return rgb[0] >= 200 && rgb[1] >= 200 && rgb[2] >= 200;
    };
    vantil::test::Image mask(golden.width, golden.height, {255, 0, 255, 255});
    for (std::uint32_t y = hero_bottom; y + 1 < golden.height; ++y) {
        if (y >= subtitle_top && y < subtitle_bottom) {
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

// Where the launcher's "Exit" row lies in the 1600 x 900 window.
struct Box {
    std::uint32_t x, y, width, height;
};
constexpr Box exit_row {740, 770, 120, 45};

// The focused row's text takes a focus colour of the theme (the secondary
// or the danger colour, and their anti-aliased edges): strong red, little
// green, unlike the rows' white and the wave's dark red.
bool shows_focus(const vantil::test::Image& picture, const Box& box) {
    int focus_pixels = 0;
    for (std::uint32_t y = box.y; y < box.y + box.height; ++y) {
        for (std::uint32_t x = box.x; x < box.x + box.width; ++x) {
            const auto rgb = picture.rgb(x, y);
            focus_pixels += (rgb[0] > 200 && rgb[1] < 170) ? 1 : 0;
        }
    }
    return focus_pixels > 40;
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
        display = std::make_unique<VirtualDisplay>(1920, 1080);
        ASSERT_TRUE(display->started()) << "Xvfb did not start";
    }

    std::unique_ptr<ProgramProcess> start() {
        program_test::ProgramOptions options;
        options.executable = PROGRAM_EXECUTABLE;
        // No assistive technology reads a virtual display; the toolkit's
        // bridge to it would start a session bus from the file dialogs'
        // thread, which the sanitizer build's fork can leave hanging.
        // Libraries unloaded before the exit leave allocations whose module
        // is unknown, which no suppression can name: the program's leaks are
        // checked by the other tests, not here.
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        auto program = std::make_unique<ProgramProcess>(*display, home.path(), options);
        EXPECT_TRUE(program->started());
        return program;
    }

    // Shows the program's output with a failure.
    static std::string said(const ProgramProcess& program) { return "\n---- the program's output ----\n" + program.output(); }

    std::unique_ptr<VirtualDisplay> display;
    talvex_test::TempFolder home;
};

TEST_F(ProgramWindowTest, LauncherOpensAndExitEndsTheProgram) {
    auto program = start();
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << "no launcher picture" << said(*program);

    const vantil::test::Image first = program->grab();
    ASSERT_EQ(first.width, 1600u);
    ASSERT_EQ(first.height, 900u);
    vantil::test::writePng(vantil::test::outputPath("program_launcher.png"), first);
    if (updating_goldens()) {
        vantil::test::writePng(golden_path(launcher_golden), first);
        vantil::test::writePng(golden_path(launcher_mask), still_text_mask(first));
    } else {
        ASSERT_TRUE(fs::exists(golden_path(launcher_golden))) << "TALVEX_UPDATE_GOLDEN=1 writes the golden and its mask";
        const vantil::test::Image mask = vantil::test::readPng(golden_path(launcher_mask));
        EXPECT_TRUE(vantil::test::imagesMatch(first, vantil::test::readPng(golden_path(launcher_golden)), "program_launcher",
            {.tolerance = golden_tolerance, .ignore = &mask}));
    }

    // The runtime made the mod system's folders in the application folder.
    const fs::path app_folder = home / "data" / "Korvalis64Talvexed";
    EXPECT_TRUE(fs::is_directory(app_folder / "mods")) << said(*program);
    EXPECT_TRUE(fs::is_directory(app_folder / "mod_config")) << said(*program);

    // "Exit" is the last of the launcher's rows, below the start row: Down
    // until its text shows the focus colour, then Enter.
    bool exit_focused = false;
    for (int presses = 0; presses < 8 && !exit_focused; ++presses) {
        program->press_key("Down");
        ASSERT_TRUE(program->wait_for_frames(2, picture_bound)) << said(*program);
        exit_focused = shows_focus(program->grab(), exit_row);
    }
    vantil::test::writePng(vantil::test::outputPath("program_launcher_exit.png"), program->grab());
    ASSERT_TRUE(exit_focused) << "the Exit row never took the focus";
    program->press_key("Return");
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);
}

TEST_F(ProgramWindowTest, ClosingTheWindowBeforeAStartEndsWithZero) {
    auto program = start();
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << said(*program);
    program->request_close();
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);
}

} // namespace
