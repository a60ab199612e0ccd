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

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "program_window_fixture.h"

namespace {

using namespace program_test;

using LauncherWindowTest = ProgramWindowTest;

TEST_F(LauncherWindowTest, TheLauncherMatchesTheLinuxGoldenAndClosingEndsWithZero) {
    const fs::path executable = PROGRAM_EXECUTABLE;
    // (The fixture checked that the program starts in a profile of its own,
    // and removes what it makes there.)
    const fs::path local = platform::local_app_data_folder();
    ASSERT_FALSE(local.empty()) << "no local application data folder";
    const fs::path app_folder = local / "Korvalis64Talvexed";

    auto program = start();
    ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << "no launcher window" << said(*program);
    ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << "no launcher picture" << said(*program);
    const vantil::test::Image picture = program->grab();
    ASSERT_EQ(picture.width, 1600u);
    ASSERT_EQ(picture.height, 900u);
    vantil::test::writePng(vantil::test::outputPath("program_launcher_windows.png"), picture);
    const vantil::test::Image mask = vantil::test::readPng(golden_path("launcher_mask"));
    EXPECT_TRUE(vantil::test::imagesMatch(picture, vantil::test::readPng(golden_path("launcher")), "program_launcher_windows",
        {.tolerance = golden_tolerance, .ignore = &mask}));

    program->request_close();
    EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);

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
