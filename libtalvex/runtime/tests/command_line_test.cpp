// The command line's "--game" and "--game-mode", the option lists it prints,
// starting a game, and the mods folders.
#include "talvex/core_state.h"
#include "talvex/runtime/runtime.h"

#include "file_test_support.h"
#include "runtime_test_support.h"

#include "talvex/run_state.h"

#include <gtest/gtest.h>

namespace {

using namespace talvex;

// Expected output of print_available_games() after SetUp(): only alpha's ROM is written to the app
// folder, so beta carries " (No ROM)". The strings are compared exactly, so the order of the lines
// counts too.
const char* const game_list =
    "\"alpha-mods\" (Game alpha)\n"
    "\"beta-mods\" (Game beta) (No ROM)\n";
// The option list print_available_game_modes() gives for the fixture's four mods. "plain-mod" is
// skipped because it is no custom game mode, and "mode-auto" is not marked disabled because
// mod_is_on() also accepts auto-enabled mods.
const char* const mode_list =
    "\"mode-on\" (Mode On)\n"
    "\"mode-auto\" (Mode Auto)\n"
    "\"mode-off\" (Mode Off) (Disabled)\n";

// One run of apply_command_line(): the arguments without the program name, the exact standard
// error text, and the selection left behind.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected_output;
    // Empty: nothing started.
    std::string started_game;
    // Checked only when started_game is set; empty then means the base game.
    std::string started_mode;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives each case two registered games, of which only alpha has a stored ROM, and four mods that
// cover enabled, auto-enabled, disabled and not a game mode.
class CommandLine : public ::testing::TestWithParam<CommandLineCase> {
protected:
    void SetUp() override {
        talvex::test_hooks::reset_core_state();
        set_app_folder_path(app_.path());
        mods::test_hooks::set_mod_context(&mods_);
        mods_.details = {
            {.mod_id = "mode-on", .display_name = "Mode On", .custom_gamemode = true},
            {.mod_id = "mode-auto", .display_name = "Mode Auto", .custom_gamemode = true},
            {.mod_id = "mode-off", .display_name = "Mode Off", .custom_gamemode = true},
            {.mod_id = "plain-mod", .display_name = "Plain Mod", .custom_gamemode = false},
        };
        // "plain-mod" is enabled on purpose: its case can then be turned down only because
        // custom_gamemode is false, not because the mod is off.
        mods_.enabled = {"mode-on", "plain-mod"};
        // Not in the enabled list, so "mode-auto" passes only through the second half of
        // mod_is_on().
        mods_.auto_enabled = {"mode-auto"};

        const romtools::RomImage alpha = romtools::RomBuilder().internal_name("ALPHA").build();
        const romtools::RomImage beta = romtools::RomBuilder().internal_name("BETA").build();
        register_game(talvex_test::make_game_entry("alpha", alpha, "ALPHA"));
        register_game(talvex_test::make_game_entry("beta", beta, "BETA"));
        talvex_test::write_file(app_ / "alpha.z64", alpha.bytes);
        // Comes last: the games must be registered and alpha's file written before the check, or
        // alpha would count as having no valid ROM.
        check_stored_roms();
    }
    void TearDown() override {
        // The context points at a member of this fixture, so it is cleared before that member is
        // destroyed.
        mods::test_hooks::set_mod_context(nullptr);
        talvex::test_hooks::reset_core_state();
    }

    talvex_test::TempFolder app_;
    talvex_test::FakeModContext mods_;
};

TEST_P(CommandLine, PrintsWhatIsWrongAndStartsOnlyAValidChoice) {
    const CommandLineCase& c = GetParam();
    // apply_command_line() starts reading at index 1, so a program name has to fill index 0.
    std::vector<std::string> storage = {"program"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) {
        // These pointers stay good because storage is already complete; adding a string to it
        // after this point could move the others.
        argv.push_back(s.data());
    }
    ::testing::internal::CaptureStderr();
    apply_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected_output);
    if (c.started_game.empty()) {
        EXPECT_EQ(game_status().load(), game_status_launcher);
        // An untouched status is not enough: a refused choice must not leave a selection behind
        // either.
        EXPECT_FALSE(find_selected_game_id().has_value());
    } else {
        EXPECT_EQ(game_status().load(), game_status_starting);
        EXPECT_EQ(find_selected_game_id(), c.started_game);
        EXPECT_EQ(get_game_mode_id(), c.started_mode);
        // start_game() hands the mode to two places, the selection and the mod context, and both
        // must agree.
        EXPECT_EQ(mods_.latest_game_mode, c.started_mode);
    }
}

// A game without a valid ROM and a disabled mode each print two messages, since the specific
// refusal leaves the choice empty and the "not available" branch then runs as well. A mode given
// without a game prints nothing; only a mode lacking its value does. Options are collected before
// any is acted on, so "--game-mode" may come before "--game".
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine,
    ::testing::Values(
        CommandLineCase {"no arguments", {}, "", "", ""},
        CommandLineCase {"other arguments are ignored", {"--show-console", "x"}, "", "", ""},
        CommandLineCase {"game with a valid ROM starts the base mode", {"--game", "alpha-mods"}, "", "alpha", ""},
        CommandLineCase {"game without a valid ROM", {"--game", "beta-mods"},
            std::string("Game \"beta-mods\" does not have a valid ROM. Please select a ROM on the launcher first.\n"
                        "Game \"beta-mods\" is not available. Possible options are:\n") + game_list,
            "", ""},
        CommandLineCase {"unknown game", {"--game", "gamma-mods"},
            std::string("Game \"gamma-mods\" is not available. Possible options are:\n") + game_list, "", ""},
        CommandLineCase {"game without a value", {"--game"},
            std::string("No argument was specified for the game. Possible options are:\n") + game_list, "", ""},
        CommandLineCase {"a later game replaces an earlier one", {"--game", "beta-mods", "--game", "alpha-mods"}, "", "alpha", ""},
        CommandLineCase {"game mode without a game", {"--game-mode", "mode-on"}, "", "", ""},
        CommandLineCase {"game mode without a value and without a game", {"--game-mode"},
            "No argument was specified for the game mode. The game must be specified first to show the options.\n", "", ""},
        CommandLineCase {"enabled game mode", {"--game-mode", "mode-on", "--game", "alpha-mods"}, "", "alpha", "mode-on"},
        CommandLineCase {"auto-enabled game mode", {"--game", "alpha-mods", "--game-mode", "mode-auto"}, "", "alpha", "mode-auto"},
        CommandLineCase {"disabled game mode", {"--game", "alpha-mods", "--game-mode", "mode-off"},
            std::string("Game mode \"mode-off\" is disabled. Please enable it on the mods menu first.\n"
                        "Game mode \"mode-off\" is not available. Possible options are:\n") + mode_list,
            "", ""},
        CommandLineCase {"a mod that is no game mode", {"--game", "alpha-mods", "--game-mode", "plain-mod"},
            std::string("Game mode \"plain-mod\" is not available. Possible options are:\n") + mode_list, "", ""},
        CommandLineCase {"game mode without a value", {"--game", "alpha-mods", "--game-mode"},
            std::string("No argument was specified for the game mode. Possible options are:\n") + mode_list, "", ""}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, so
            // "auto-enabled game mode" becomes "auto_enabled_game_mode". Names must stay unique
            // after this replacement. The cast is needed because isalnum() is undefined for
            // negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(ModFolders, AreCreatedAndScannedWithTheListFileAppliedAfterwards) {
    talvex_test::TempFolder app;
    talvex::test_hooks::reset_core_state();
    // Neither "nested" nor "app" exists yet, so this also covers the creation of missing parents.
    set_app_folder_path(app.path() / "nested" / "app");
    talvex_test::FakeModContext mods;
    mods.open_errors = {mods::ModOpenErrorDetails {app.path() / "broken.ntm", mods::ModOpenError::NotAFileOrFolder, "bad manifest"}};
    mods::test_hooks::set_mod_context(&mods);

    ASSERT_EQ(init_mod_folders(), std::nullopt);
    ::testing::internal::CaptureStdout();
    scan_mods();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(std::filesystem::is_directory(app.path() / "nested" / "app" / "mods"));
    EXPECT_TRUE(std::filesystem::is_directory(app.path() / "nested" / "app" / "mod_config"));
    EXPECT_EQ(mods.mods_config_path, app.path() / "nested" / "app" / "mods.json");
    EXPECT_EQ(mods.mod_config_directory, app.path() / "nested" / "app" / "mod_config");
    // The start-up hook comes from init_mod_folders(), the other two from scan_mods(); the list
    // file can only be applied to mods already scanned.
    EXPECT_EQ(mods.calls, (std::vector<std::string> {"runtime start", "scan mods", "load config"}));
    EXPECT_TRUE(mods.load_config_under_lock) << "the list is applied under the scan's lock";
    EXPECT_EQ(out, "Error opening mod " + (app.path() / "broken.ntm").string() + ": Mod is not a file or folder (bad manifest)\n");

    // The fake is a local of this test, so the context must let go of it before it goes out of
    // scope.
    mods::test_hooks::set_mod_context(nullptr);
    talvex::test_hooks::reset_core_state();
}

// A plain file where one of the folders must be: the start-up error names
// it, nothing throws, and the mod context is given no paths.
TEST(ModFolders, AFileWhereAFolderMustBeIsAStartUpErrorNamingIt) {
    // With "mod_config" blocked, "mods" is created first and the failure comes on the second
    // folder; the paths must stay unset in that case too.
    for (const char* name : {"mods", "mod_config"}) {
        SCOPED_TRACE(name);
        talvex_test::TempFolder app;
        talvex::test_hooks::reset_core_state();
        talvex_test::FakeModContext mods;
        mods::test_hooks::set_mod_context(&mods);
        talvex_test::write_text(app / name, "a file where the folder belongs");
        set_app_folder_path(app.path());
        std::optional<std::string> error;
        EXPECT_NO_THROW(error = init_mod_folders());
        // A missing error turns into "none", so the comparison fails readably instead of reading
        // an empty optional.
        EXPECT_EQ(error.value_or("none"),
            "Could not create the folder \"" + (app / name).string() +
                "\": a file of that name is in the way. Move or rename it, then start again.");
        EXPECT_TRUE(mods.mods_config_path.empty());
        mods::test_hooks::set_mod_context(nullptr);
        talvex::test_hooks::reset_core_state();
    }
}

} // namespace
