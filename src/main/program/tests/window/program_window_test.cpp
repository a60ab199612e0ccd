// The program as a user starts it: korvalis64 in its own folder on a virtual
// display of 1920 x 1080 (Mesa's software Vulkan), SDL's dummy audio, a
// temporary home. Its window shows the launcher (the grab equals the
// reviewed golden outside the animated regions, which the mask beside it
// marks); keys through the X server choose "Exit", which ends the program
// with status 0; closing the window before a game starts does too. The
// application folder then holds the mod system's folders. The stage program
// (stage/korvalis64_stage.cpp) loads a ROM through "Load ROM", starts the
// game and quits through the prompt that closing the window opens.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "image_support.h"
#include "program_process.h"
#include "stage_image.h"

#include <fstream>
#include <iterator>
#include <vector>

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
// How long a key's visible effect may take before the next key is tried.
constexpr auto key_bound = 30s;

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
// And the start row ("Load ROM", then "Start Game"), the first.
constexpr Box start_row {700, 515, 200, 45};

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

// The stage's game picture: its backdrop fills the window in one strong
// blue, at every point of a 5 x 5 grid (the launcher has white text, dark
// parts and a moving colour wave; the frames before the game's first are
// black). The quit prompt's box covers the window's centre in a dark colour.
bool strong_blue(const vantil::test::Image& picture, std::uint32_t x, std::uint32_t y) {
    const auto rgb = picture.rgb(x, y);
    return rgb[2] > rgb[0] + 60 && rgb[2] > rgb[1] + 60;
}

bool shows_stage_backdrop(const vantil::test::Image& picture) {
    for (std::uint32_t row = 1; row <= 5; ++row) {
        for (std::uint32_t column = 1; column <= 5; ++column) {
            if (!strong_blue(picture, picture.width * column / 6, picture.height * row / 6)) {
                return false;
            }
        }
    }
    return true;
}

// Grabs until `wanted` holds for the picture; false after `bound`.
template <class Wanted>
bool wait_until_shown(ProgramProcess& program, Wanted wanted, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const vantil::test::Image picture = program.grab();
        if (!picture.empty() && wanted(picture)) {
            return true;
        }
    }
    return false;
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

    std::unique_ptr<ProgramProcess> start(
        const char* executable = PROGRAM_EXECUTABLE, std::vector<std::pair<std::string, std::string>> environment = {}) {
        program_test::ProgramOptions options;
        options.executable = executable;
        // No assistive technology reads a virtual display; the toolkit's
        // bridge to it would start a session bus from the file dialogs'
        // thread, which the sanitizer build's fork can leave hanging.
        // Libraries unloaded before the exit leave allocations whose module
        // is unknown, which no suppression can name: the program's leaks are
        // checked by the other tests, not here.
        options.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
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

// The ROM image with the bytes of each halfword swapped, as some dumps
// store it.
std::vector<std::uint8_t> halfword_swapped(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::swap(bytes[i], bytes[i + 1]);
    }
    return bytes;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool close_to(const vantil::test::Image& a, const vantil::test::Image& b, std::uint8_t tolerance) {
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 != 3 && std::abs(int {a.rgba[i]} - int {b.rgba[i]}) > tolerance) {
            return false;
        }
    }
    return true;
}

// The picture the program settles on: with TALVEX_UPDATE_GOLDEN=1, the first
// that stays the same over many grabs (written as the golden); otherwise the
// first that matches the golden, or the last grab after the bound, which then
// fails the comparison with its evidence.
::testing::AssertionResult settles_on_golden(ProgramProcess& program, const std::string& name) {
    const std::string path = golden_path(name);
    if (updating_goldens()) {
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
    const auto deadline = std::chrono::steady_clock::now() + picture_bound;
    vantil::test::Image picture = program.grab();
    while (!close_to(picture, golden, golden_tolerance) && std::chrono::steady_clock::now() < deadline) {
        picture = program.grab();
    }
    vantil::test::writePng(vantil::test::outputPath("program_" + name + ".png"), picture);
    return vantil::test::matchesGolden(picture, path, "program_" + name, {.tolerance = golden_tolerance});
}

// The stage program as a user meets it: "Load ROM" (the file dialog answers
// with a halfword-swapped dump of the stage B image) turns the row into
// "Start Game", which starts the game: its frames reach the window. Closing
// the window then asks whether to quit, Cancel focused; Quit ends the
// program with status 0. The ROM is kept in the console's byte order. The
// game's frames show the front end's backdrop (stage_image.h), held still by
// the stage program; the prompt is drawn over them, which needs the game's
// frames to be presented.
TEST_F(ProgramWindowTest, StageGameStartsFromALoadedRomAndQuitsThroughThePrompt) {
    const imagemanifest::BuiltImage built = stage::image();
    const fs::path dump = home / "stage_b.v64";
    {
        const std::vector<std::uint8_t> swapped = halfword_swapped(built.rom.bytes);
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size()));
    }
    auto program = start(STAGE_EXECUTABLE, {{"TALVEX_STAGE_ROM", dump.string()}});
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << said(*program);

    // Down gives the start row the focus; Enter asks for the ROM, which is
    // stored.
    bool start_focused = false;
    for (int presses = 0; presses < 4 && !start_focused; ++presses) {
        program->press_key("Down");
        ASSERT_TRUE(program->wait_for_frames(2, picture_bound)) << said(*program);
        start_focused = shows_focus(program->grab(), start_row);
    }
    ASSERT_TRUE(start_focused) << "the start row never took the focus";
    const fs::path stored = home / "data" / "Korvalis64Talvexed" / (built.entry.game_id + ".z64");
    program->press_key("Return");
    const auto stored_deadline = std::chrono::steady_clock::now() + exit_bound;
    while (!fs::exists(stored) && std::chrono::steady_clock::now() < stored_deadline) {
        ASSERT_TRUE(program->wait_for_frames(1, picture_bound)) << said(*program);
    }
    ASSERT_TRUE(fs::exists(stored)) << "the ROM was not stored" << said(*program);
    ASSERT_TRUE(program->wait_for_frames(2, picture_bound)) << said(*program);
    vantil::test::writePng(vantil::test::outputPath("program_stage_rom_loaded.png"), program->grab());

    // "Start Game": the game's frames replace the launcher.
    program->press_key("Return");
    EXPECT_TRUE(wait_until_shown(*program, shows_stage_backdrop, picture_bound)) << "the game's backdrop never showed" << said(*program);
    EXPECT_TRUE(settles_on_golden(*program, "stage_game")) << said(*program);
    // The renderer knew the stage's microcode: its display lists were walked.
    EXPECT_EQ(program->output().find("No command table for the microcode"), std::string::npos) << said(*program);
    EXPECT_EQ(program->output().find("Unable to find a matching GBI"), std::string::npos) << said(*program);

    // Closing the window while the game runs asks first, Cancel focused.
    program->request_close();
    EXPECT_TRUE(wait_until_shown(
        *program, [](const vantil::test::Image& picture) { return !strong_blue(picture, picture.width / 2, picture.height / 2); },
        picture_bound))
        << "the quit prompt never showed" << said(*program);
    EXPECT_TRUE(settles_on_golden(*program, "stage_quit_prompt")) << said(*program);
    // Left moves the focus to Quit (the first key may only leave the mouse
    // mode the prompt opened in); Enter quits.
    bool moved = false;
    for (int presses = 0; presses < 3 && !moved; ++presses) {
        program->press_key("Left");
        moved = program->wait_for_frames(1, key_bound);
    }
    vantil::test::writePng(vantil::test::outputPath("program_stage_quit_focused.png"), program->grab());
    ASSERT_TRUE(moved) << "the prompt never showed a key's effect" << said(*program);
    program->press_key("Return");
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);

    EXPECT_EQ(file_bytes(stored), built.rom.bytes) << "the stored ROM is not the image in the console's byte order";
}

} // namespace
