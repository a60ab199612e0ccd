// The program as a user starts it: korvalis64 in its own folder on a virtual
// display of 1920 x 1080 (Mesa's software Vulkan), SDL's dummy audio, a
// temporary home. Its window shows the launcher (the grab equals the
// reviewed golden outside the animated regions, which the mask beside it
// marks); keys through the X server open "Settings" and close it with
// Escape, open and close the controls tab, then
// choose "Exit", which ends the program with status 0; closing the window
// before a game starts does too. The application folder then holds the mod
// system's folders and the settings tabs' files; something that is no folder
// in the place of "mods" ends the start with status 1. A line printed while the
// program runs reaches its output at once. The stage program
// (stage/korvalis64_stage.cpp), whose UI decorations stand still, shows the
// settings modal equal to its golden, loads a ROM through "Load ROM", starts
// the game and quits through the prompt that closing the window opens.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_window_fixture.h"
#include "stage_image.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program_test;

// The launcher's golden picture and its mask: the mask's opaque pixels are
// animated or blended with animation (the colour wave, the hero, the
// subtitle, the glyphs' edges) and not compared.
constexpr const char* launcher_golden = "launcher";
constexpr const char* launcher_mask = "launcher_mask";
constexpr Rows launcher_still_rows {330, 415, 450};

// The real program's launcher moves with the wall clock (its wave, hero and
// subtitle; only the stage program holds them still), so no two runs grab
// the same picture of it. Its grabs are written to the test output folder
// as evidence when a check of the test failed, at the end of the scope.
class PicturesKeptOnFailure {
public:
    PicturesKeptOnFailure() = default;
    PicturesKeptOnFailure(const PicturesKeptOnFailure&) = delete;
    PicturesKeptOnFailure& operator=(const PicturesKeptOnFailure&) = delete;
    ~PicturesKeptOnFailure() {
        if (!::testing::Test::HasFailure()) {
            return;
        }
        for (const auto& [name, picture] : pictures_) {
            vantil::test::writePng(vantil::test::outputPath(name + ".png"), picture);
        }
    }
    void keep(std::string name, vantil::test::Image picture) { pictures_.emplace_back(std::move(name), std::move(picture)); }

private:
    std::vector<std::pair<std::string, vantil::test::Image>> pictures_;
};

TEST_F(ProgramWindowTest, LauncherOpensAndExitEndsTheProgram) {
    auto program = start();
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << "no launcher picture" << said(*program);

    PicturesKeptOnFailure evidence;
    const vantil::test::Image first = program->grab();
    evidence.keep("program_launcher", first);
    ASSERT_EQ(first.width, 1600u);
    ASSERT_EQ(first.height, 900u);
    if (updating_goldens()) {
        vantil::test::writePng(golden_path(launcher_golden), first);
        vantil::test::writePng(golden_path(launcher_mask), still_text_mask(first, launcher_still_rows));
    }
    ASSERT_TRUE(fs::exists(golden_path(launcher_golden))) << "TALVEX_UPDATE_GOLDEN=1 writes the golden and its mask";
    const vantil::test::Image golden = vantil::test::readPng(golden_path(launcher_golden));
    const vantil::test::Image mask = vantil::test::readPng(golden_path(launcher_mask));
    EXPECT_TRUE(vantil::test::imagesMatch(first, golden, "program_launcher", {.tolerance = golden_tolerance, .ignore = &mask}));
    // The launcher shows when its title's still text does (the rows below
    // may show the focus); the modals cover it.
    vantil::test::Image title_mask = mask;
    title_mask.fillRect(0, start_row.y, mask.width, mask.height - start_row.y, {255, 0, 255, 255});
    const auto shows_launcher = [&](const vantil::test::Image& picture) {
        return close_to(picture, golden, golden_tolerance, &title_mask);
    };

    // The runtime made the mod system's folders in the application folder,
    // and the configuration store wrote each settings tab's file with its
    // defaults (the home is new).
    EXPECT_TRUE(fs::is_directory(app_folder() / "mods")) << said(*program);
    EXPECT_TRUE(fs::is_directory(app_folder() / "mod_config")) << said(*program);
    for (const char* file : {"general.json", "graphics.json", "sound.json"}) {
        EXPECT_TRUE(holds_json_object(app_folder() / file)) << file << " is missing or not a JSON object" << said(*program);
    }

    // "Settings", the third row, opens the settings modal; Escape closes it
    // and the launcher shows again. (The modal's picture is compared in the
    // stage program's test, whose launcher animation stands still: here the
    // wave shows through its panel.)
    ASSERT_TRUE(focus_row(*program, "Down", settings_row, 6)) << "the Settings row never took the focus" << said(*program);
    program->press_key("Return");
    EXPECT_TRUE(wait_until_shown(*program, std::not_fn(shows_launcher), picture_bound)) << "the settings never opened" << said(*program);
    program->press_key("Escape");
    EXPECT_TRUE(wait_until_shown(*program, shows_launcher, picture_bound)) << "Escape did not close the settings" << said(*program);
    evidence.keep("program_settings_closed", program->grab());

    // The controls tab writes the input configuration as it closes: "Controls"
    // (the focus is back on the first row, "Controls" is the next), then
    // Escape.
    const fs::path controls_file = app_folder() / "controls.json";
    EXPECT_FALSE(fs::exists(controls_file)) << "controls.json was written before the controls tab closed";
    ASSERT_TRUE(focus_row(*program, "Down", controls_row, 3)) << "the Controls row never took the focus" << said(*program);
    program->press_key("Return");
    EXPECT_TRUE(wait_until_shown(*program, std::not_fn(shows_launcher), picture_bound))
        << "the controls tab never opened" << said(*program);
    program->press_key("Escape");
    EXPECT_TRUE(wait_until_shown(*program, shows_launcher, picture_bound)) << "Escape did not close the controls tab" << said(*program);
    EXPECT_TRUE(holds_json_object(controls_file)) << "controls.json is missing or not a JSON object" << said(*program);

    // "Exit" is the last of the launcher's rows: Down until its text shows
    // the focus colour, then Enter.
    const bool exit_focused = focus_row(*program, "Down", exit_row, 8);
    evidence.keep("program_launcher_exit", program->grab());
    ASSERT_TRUE(exit_focused) << "the Exit row never took the focus" << said(*program);
    program->press_key("Return");
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);
}

// A line the program prints while it runs reaches its output (a pipe) then,
// not when the program ends: "Open Mods Folder" on the Mods tab, with no file
// manager to start (the program's search path holds no programs), prints
// that the folder could not be opened. Not on Windows: there the shell opens
// a folder with its own file manager whatever the search path holds (under
// Wine an explorer.exe window on the mods folder), so nothing fails and no
// line is printed.
#ifndef _WIN32
TEST_F(ProgramWindowTest, ALogLineReachesTheOutputAsItIsPrinted) {
    talvex_test::TempFolder no_programs;
    auto program = start(PROGRAM_EXECUTABLE, {{"PATH", no_programs.path().string()}});
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << said(*program);
    ASSERT_TRUE(focus_row(*program, "Down", mods_row, 6)) << "the Mods row never took the focus" << said(*program);
    // The settings on the Mods tab (no mods: its tab has the focus); Down
    // reaches the footer's refresh button, Right "Open Mods Folder". Each
    // key is taken before the next, as frames pass.
    for (const char* key : {"Return", "Down", "Right", "Return"}) {
        program->press_key(key);
        ASSERT_TRUE(program->wait_for_frames(2, key_bound)) << "after " << key << said(*program);
    }
    const fs::path mods = home / "data" / "Korvalis64Talvexed" / "mods";
    EXPECT_TRUE(program->wait_for_line("Could not open the mods folder " + mods.string(), key_bound).has_value())
        << "the line was not written while the program ran" << said(*program);
    program->request_close();
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);
}
#endif

TEST_F(ProgramWindowTest, ClosingTheWindowBeforeAStartEndsWithZero) {
    auto program = start();
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << said(*program);
    program->request_close();
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);
}

// Something that is no folder where the "mods" folder must be: the program
// says so in its error box (the stage program only prints it) and, once the
// box is answered, ends with status 1, not 0, so that whatever started it
// sees the failure; the error is written once. A plain file, and on POSIX a
// link that points at itself (Windows makes links for privileged processes
// only).
TEST_F(ProgramWindowTest, SomethingInTheWayOfTheModsFolderEndsTheStartWithStatusOne) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& mods);
        std::string reason;
    };
    const Case cases[] = {
        {"a plain file", [](const fs::path& mods) { std::ofstream(mods) << "not a folder"; },
            "a file of that name is in the way. Move or rename it, then start again."},
#ifndef _WIN32
        {"a link loop", [](const fs::path& mods) { fs::create_symlink(mods.filename(), mods); },
            std::make_error_code(std::errc::too_many_symbolic_link_levels).message().c_str()},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mods = app_folder() / "mods";
        std::error_code ignored;
        fs::remove_all(app_folder(), ignored);
        fs::create_directories(app_folder());
        c.make(mods);
        auto program = start(STAGE_EXECUTABLE);
        EXPECT_EQ(program->wait_for_exit(exit_bound), 1) << said(*program);
        const std::string output = program->output();
        const std::string error = "Could not create the folder \"" + mods.string() + "\": ";
        std::size_t count = 0;
        for (std::size_t at = output.find(error); at != std::string::npos; at = output.find(error, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << "the error is written once" << said(*program);
        EXPECT_NE(output.find(error + c.reason), std::string::npos) << said(*program);
    }
}

// The stage program as a user meets it: "Load ROM" (the file dialog answers
// with a halfword-swapped dump of the stage B image) turns the row into
// "Start Game", which starts the game: its frames reach the window. Closing
// the window after keys in the game asks whether to quit, Cancel focused, so
// that Enter goes back to the game; Quit ends the program with status 0.
// The ROM is kept in the console's byte order. The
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

    // "Settings" opens the settings modal on its General tab, over the
    // launcher's wave, which stands still in this program: the whole picture
    // equals its golden. Escape closes it.
    ASSERT_TRUE(focus_row(*program, "Down", settings_row, 6)) << "the Settings row never took the focus" << said(*program);
    program->press_key("Return");
    EXPECT_TRUE(settles_on_golden(*program, "settings_modal")) << said(*program);
    const vantil::test::Image modal = program->grab();
    program->press_key("Escape");
    EXPECT_TRUE(wait_until_shown(
        *program, [&](const vantil::test::Image& picture) { return !close_to(picture, modal, golden_tolerance); }, picture_bound))
        << "Escape did not close the settings" << said(*program);

    // Down gives the start row the focus; Enter asks for the ROM, which is
    // stored.
    ASSERT_TRUE(focus_row(*program, "Down", start_row, 4)) << "the start row never took the focus" << said(*program);
    const fs::path stored = app_folder() / (built.entry.game_id + ".z64");
    ASSERT_TRUE(load_the_rom(*program, stored)) << said(*program);
    vantil::test::writePng(vantil::test::outputPath("program_stage_rom_loaded.png"), program->grab());

    // "Start Game": the game's frames replace the launcher.
    program->press_key("Return");
    EXPECT_TRUE(wait_until_shown(*program, shows_stage_backdrop, picture_bound)) << "the game's backdrop never showed" << said(*program);
    EXPECT_TRUE(settles_on_golden(*program, "stage_game")) << said(*program);
    // The renderer knew the stage's microcode: its display lists were walked.
    EXPECT_EQ(program->output().find("No command table for the microcode"), std::string::npos) << said(*program);
    EXPECT_EQ(program->output().find("Unable to find a matching GBI"), std::string::npos) << said(*program);

    // Keys in the game, then closing the window asks first, Cancel focused
    // (the keyboard was the last input): Enter is Cancel, and the game goes
    // on.
    program->press_key("Down");
    program->press_key("Down");
    const auto prompt_shown = [](const vantil::test::Image& picture) {
        return !strong_blue(picture, picture.width / 2, picture.height / 2);
    };
    program->request_close();
    EXPECT_TRUE(wait_until_shown(*program, prompt_shown, picture_bound)) << "the quit prompt never showed" << said(*program);
    EXPECT_TRUE(settles_on_golden(*program, "stage_quit_prompt")) << said(*program);
    program->press_key("Return");
    EXPECT_TRUE(wait_until_shown(*program, shows_stage_backdrop, key_bound)) << "Enter did not cancel the quit prompt" << said(*program);

    // Closing again: the prompt settles as the first time, Cancel focused;
    // Left moves the focus to Quit, which the picture shows as a change from
    // that one (taken before the key: a grab after it may show the moved
    // focus already, and a second Left leaves the focus on Quit); Enter
    // quits.
    program->request_close();
    EXPECT_TRUE(wait_until_shown(*program, prompt_shown, picture_bound)) << "the quit prompt never showed again" << said(*program);
    EXPECT_TRUE(settles_on_golden(*program, "stage_quit_prompt")) << said(*program);
    const vantil::test::Image cancel_focused = program->grab();
    program->press_key("Left");
    const bool moved = wait_until_shown(
        *program, [&](const vantil::test::Image& picture) { return !close_to(picture, cancel_focused, golden_tolerance); }, key_bound);
    vantil::test::writePng(vantil::test::outputPath("program_stage_quit_focused.png"), program->grab());
    ASSERT_TRUE(moved) << "Left did not move the prompt's focus" << said(*program);
    program->press_key("Return");
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);

    EXPECT_EQ(file_bytes(stored), built.rom.bytes) << "the stored ROM is not the image in the console's byte order";
}

} // namespace
