// The program entry's order of start-up, its early ends and its teardown,
// with every operation a recording stand-in (and the real ones where the
// test is about them: the controller database, the application folder).

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "program/program.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvexui/ui_context.h"

namespace {

namespace fs = std::filesystem;

// What the stand-ins did, in order.
std::vector<std::string> g_trace;

// The stand-in of the process's end: leaves run_program as the real end
// would leave the process.
struct ProcessEnded {
    // The status that end_process was given, kept so that a test can check it after catching.
    int status;
};

// Every operation records its name; those that answer answer success.
shell::StartupOperations recording_operations() {
    shell::StartupOperations ops;
    // Builds a step that appends its name to the trace. The inner lambda keeps just the pointer,
    // so names must outlive the operations; string literals do.
    const auto record = [](const char* name) { return [name] { g_trace.emplace_back(name); }; };
    const auto succeed = [](const char* name) {
        return [name] {
            g_trace.emplace_back(name);
            return true;
        };
    };
    ops.preload_executable = succeed("preload");
    ops.begin_timer_resolution = record("timer begin");
    ops.open_console = record("open console");
    ops.set_console_text_format = record("console text");
    ops.select_audio_driver = record("audio driver");
    ops.init_file_dialogs = succeed("file dialogs");
    ops.set_program_identity = record("program identity");
    ops.open_audio = succeed("audio device");
    ops.load_controller_database = record("controller database");
    ops.register_fonts = record("fonts");
    ops.set_app_folder = record("app folder path");
    ops.install_mod_system = record("mod system");
    // Writes one trace entry per game, so the fixture's ids "one" and "two" show up as "game one"
    // and "game two", in the order of the list.
    ops.register_games = [](std::span<const talvex::GameEntry> games) {
        for (const talvex::GameEntry& game : games) {
            g_trace.push_back("game " + game.game_id);
        }
    };
    ops.register_base_exports = record("base exports");
    ops.register_ui_exports = record("ui exports");
    ops.register_data_exports = record("data exports");
    ops.register_theme = record("theme");
    // Calls the game's own function after recording the step, which gives two entries in a row:
    // "code", then "registered code" from the fixture.
    ops.register_code = [](const shell::GameDefinition& game) {
        g_trace.emplace_back("code");
        game.register_code();
    };
    ops.set_single_device_mode = record("single device");
    ops.create_app_folder = succeed("create app folder");
    ops.open_graphics_driver = record("graphics driver");
    ops.add_game_options = record("game options");
    ops.install_launcher_hooks = record("launcher hooks");
    ops.connect_parts = record("connect parts");
    ops.register_texture_pack_types = record("texture packs");
    ops.start_runtime = [](const talvex::StartupConfig&) {
        g_trace.emplace_back("runtime");
        return true;
    };
    // False lets run_program return its status; true makes it finish through end_process, which
    // one test below switches on.
    ops.game_code_started = [] { return false; };
    ops.close_graphics_driver = record("graphics driver end");
    // The flag becomes part of the recorded name, so comparing traces also checks the value that
    // run_program passed. A normal start expects the COM form.
    ops.shutdown_file_dialogs = [](bool com) { g_trace.push_back(com ? "file dialogs end (COM)" : "file dialogs end"); };
    ops.release_executable = record("release executable");
    ops.end_timer_resolution = record("timer end");
    // Records first, then throws, since the real operation does not come back. A plain return
    // would let run_program go on past a point it never passes in the program.
    ops.end_process = [](int status) {
        g_trace.push_back("end process " + std::to_string(status));
        throw ProcessEnded {status};
    };
    return ops;
}

// The full trace of a successful start without arguments. "open console" and "end process" are
// absent because they need the console flag and started game code. Tests with a different outcome
// copy this list and change the copy.
const std::vector<std::string> whole_start = {"preload", "timer begin", "console text", "audio driver", "file dialogs", "program identity",
    "audio device", "controller database", "fonts", "app folder path", "mod system", "game one", "game two", "base exports", "ui exports",
    "data exports", "theme", "code", "registered code", "single device", "create app folder", "graphics driver", "game options",
    "launcher hooks", "connect parts", "texture packs", "runtime", "graphics driver end", "file dialogs end (COM)", "release executable",
    "timer end"};

class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trace is global and would otherwise carry over the steps of the test before.
        g_trace.clear();
        games[0].game_id = "one";
        games[1].game_id = "two";
        game.games = games;
        game.register_code = [] { g_trace.emplace_back("registered code"); };
    }

    // Calls run_program with a C-style argument vector built from the strings. The default version
    // is a valid one, so tests that are not about the version can leave it out.
    int run(std::vector<std::string> arguments, const shell::StartupOperations& ops, const std::string& version = "1.0.0") {
        args = std::move(arguments);
        argv.clear();
        // The pointers go straight into the strings of args, so args must be in its final place
        // before this loop and must not change while argv is in use.
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        // argv ends with a null pointer, as main's does, and the count leaves it out: five strings
        // give an argc of 5 and six pointers.
        argv.push_back(nullptr);
        return shell::run_program(static_cast<int>(args.size()), argv.data(), game, ops, version);
    }

    talvex::GameEntry games[2];
    shell::GameDefinition game;
    // Members rather than locals of run, because a test may still read the recorded argv after run
    // has returned.
    std::vector<std::string> args;
    std::vector<char*> argv;
};

TEST_F(ProgramEntryTest, StartsInOrderAndTearsDownAfterTheRuntime) {
    EXPECT_EQ(run({"korvalis64"}, recording_operations()), 0);
    EXPECT_EQ(g_trace, whole_start);
}

TEST_F(ProgramEntryTest, ArgumentsReachTheRuntimeUnchangedWithTheShellsRecord) {
    shell::StartupOperations ops = recording_operations();
    talvex::StartupConfig seen;
    // Copies the record out of the call. The argv pointer in the copy stays good because the
    // fixture owns the vector and the strings behind it.
    ops.start_runtime = [&seen](const talvex::StartupConfig& config) {
        seen = config;
        return true;
    };
    EXPECT_EQ(run({"korvalis64", "--game", "korvalis64", "--game-mode", "m"}, ops), 0);
    EXPECT_EQ(seen.argc, 5);
    EXPECT_EQ(seen.argv, argv.data()) << "the runtime reads the entry's own vector";
    EXPECT_EQ(std::string(seen.argv[1]) + " " + seen.argv[2] + " " + seen.argv[3] + " " + seen.argv[4], "--game korvalis64 --game-mode m");
    // The text "1.0.0" given to run_program arrives split into three numbers, with an empty suffix
    // as nothing follows the patch number.
    EXPECT_EQ(seen.version_major, 1);
    EXPECT_EQ(seen.version_minor, 0);
    EXPECT_EQ(seen.version_patch, 0);
    EXPECT_EQ(seen.version_suffix, "");
}

// The flag may stand anywhere after the program's name, and repeating it opens no second console.
// In the last case the flag is argv[0], which is not searched, so the count stays 0.
TEST_F(ProgramEntryTest, OneConsoleForTheFirstFlagOnly) {
    struct Case {
        std::vector<std::string> arguments;
        int consoles;
    };
    const Case cases[] = {
        {{"korvalis64"}, 0}, {{"korvalis64", "--show-console"}, 1}, {{"korvalis64", "--show-console", "--show-console"}, 1},
        {{"korvalis64", "--game", "x", "--show-console"}, 1}, {{"--show-console"}, 0}, // the program's own name is no argument
    };
    for (const Case& c : cases) {
        // Each case counts its own consoles, so the trace of the previous run has to go.
        g_trace.clear();
        EXPECT_EQ(run(c.arguments, recording_operations()), 0);
        int consoles = 0;
        std::size_t console_at = 0;
        for (std::size_t i = 0; i < g_trace.size(); ++i) {
            if (g_trace[i] == "open console") {
                ++consoles;
                console_at = i;
            }
        }
        EXPECT_EQ(consoles, c.consoles) << c.arguments.size() << " arguments";
        // The neighbours are looked at just when a console was opened; otherwise console_at is
        // still 0 and the index before it would wrap around.
        if (consoles == 1) {
            EXPECT_EQ(g_trace[console_at - 1], "timer begin");
            EXPECT_EQ(g_trace[console_at + 1], "console text") << "the code page and font follow, console or not";
        }
    }
}

// "1.0" lacks the patch number. The version is checked before the first operation, so the run
// gives 1 with an empty trace, not even "preload".
TEST_F(ProgramEntryTest, BadVersionShowsItsTextAndDoesNothingElse) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"korvalis64"}, recording_operations(), "1.0"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid version string: 1.0"), std::string::npos) << err;
    // front() is evaluated just when the check fails, and then the trace has at least one entry.
    EXPECT_TRUE(g_trace.empty()) << g_trace.front();
}

// A failed preload does not stop the start: the other steps run as usual and the status stays 0.
// The one difference in the trace is that the executable is not released at the end.
TEST_F(ProgramEntryTest, PreloadFailureIsPrintedAndTheRunEndsWithZero) {
    shell::StartupOperations ops = recording_operations();
    ops.preload_executable = [] {
        g_trace.emplace_back("preload");
        return false;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"korvalis64"}, ops), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to preload executable!\n");
    std::vector<std::string> expected = whole_start;
    std::erase(expected, "release executable"); // nothing was mapped
    EXPECT_EQ(g_trace, expected);
}

// A failure of the audio device or of the application folder makes run_program return 1 at once.
// The trace then ends with the failing step, so neither the runtime nor any teardown step was
// reached.
TEST_F(ProgramEntryTest, EarlyEndsLeaveTheRestUndone) {
    struct Case {
        const char* failing;
        const char* last;
    };
    const Case cases[] = {{"audio device", "audio device"}, {"create app folder", "create app folder"}};
    for (const Case& c : cases) {
        g_trace.clear();
        shell::StartupOperations ops = recording_operations();
        // The pointer is copied into the lambda under a new name; it refers to a literal in the
        // table, so it stays valid for the run.
        const auto fail = [name = c.failing] {
            g_trace.emplace_back(name);
            return false;
        };
        // Compared as a std::string, because == on two char pointers would compare addresses and
        // not the text.
        if (std::string(c.failing) == "audio device") {
            ops.open_audio = fail;
        } else {
            ops.create_app_folder = fail;
        }
        EXPECT_EQ(run({"korvalis64"}, ops), 1) << c.failing;
        // Stops the test here if nothing was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(g_trace.empty());
        EXPECT_EQ(g_trace.back(), c.last) << "no teardown, no runtime";
        EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "runtime"), 0);
    }
}

// The runtime's start failed (its error box was shown): the same teardown,
// then status 1.
TEST_F(ProgramEntryTest, ARuntimeStartThatFailedEndsWithOneAfterTheTeardown) {
    shell::StartupOperations ops = recording_operations();
    ops.start_runtime = [](const talvex::StartupConfig&) {
        g_trace.emplace_back("runtime");
        return false;
    };
    EXPECT_EQ(run({"korvalis64"}, ops), 1);
    // Equal to the trace of a good start: a failed runtime changes the status, not the teardown.
    EXPECT_EQ(g_trace, whole_start);
}

TEST_F(ProgramEntryTest, OnceGameCodeRanTheProcessEndsAfterTheTeardown) {
    shell::StartupOperations ops = recording_operations();
    ops.game_code_started = [] { return true; };
    try {
        // The result is dropped because this call is expected to leave by the exception. If it
        // returns, ADD_FAILURE reports it.
        run({"korvalis64"}, ops);
        ADD_FAILURE() << "run_program returned although game code had started";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    std::vector<std::string> expected = whole_start;
    // The process's end comes after "timer end", the last teardown step, so whatever the teardown
    // releases is released before the process goes.
    expected.emplace_back("end process 0");
    EXPECT_EQ(g_trace, expected);
}

// ---- The real steps the order depends on ------------------------------------------

// SDL's virtual joystick of the database's one mapping is a controller only
// once the database step has run.
TEST_F(ProgramEntryTest, VirtualJoystickIsAControllerOnlyAfterTheDatabaseStep) {
    // Set before the joystick subsystem starts, since SDL looks at this hint while it brings up
    // its joystick drivers.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // A device with 6 axes, 15 buttons and no hats. The result is its device index, or a negative
    // number on failure.
    const int joystick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 15, 0);
    ASSERT_GE(joystick, 0) << SDL_GetError();
    // SDL writes a GUID as 32 hexadecimal digits, plus the terminating null.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(joystick), guid, sizeof guid);

    talvex_test::TempFolder folder;
    fs::copy_file(PROGRAM_CONTROLLER_DATABASE, folder / shell::controller_database_name);
    const fs::path previous = fs::current_path();
    // The database step finds its file through the working directory, so the copy lies in a folder
    // of its own and the process moves there for the run. The working directory belongs to the
    // whole process and is put back afterwards.
    fs::current_path(folder.path());

    const auto is_controller = [joystick] { return SDL_IsGameController(joystick) == SDL_TRUE; };
    shell::StartupOperations ops = recording_operations();
    ops.open_audio = [&] {
        g_trace.push_back(is_controller() ? "controller before" : "joystick before");
        return true;
    };
    ops.load_controller_database = shell::default_startup_operations().load_controller_database;
    ops.register_fonts = [&] { g_trace.push_back(is_controller() ? "controller after" : "joystick after"); };
    EXPECT_EQ(run({"korvalis64"}, ops), 0);
    fs::current_path(previous);

    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "joystick before"), g_trace.end())
        << "the virtual joystick (GUID " << guid << ") is no controller before the database";
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), "controller after"), g_trace.end())
        << "the database maps the virtual joystick (GUID " << guid << ")";
    SDL_JoystickDetachVirtual(joystick);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// With no database in the working directory the step prints its message and returns. Reaching the
// lines after the call is itself the proof that the failure does not end the process.
TEST(ProgramControllerDatabase, MissingDatabaseIsPrintedAndNotFatal) {
    talvex_test::TempFolder folder;
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    testing::internal::CaptureStderr();
    shell::default_startup_operations().load_controller_database();
    const std::string err = testing::internal::GetCapturedStderr();
    fs::current_path(previous);
    // rfind with start position 0 can match just at the beginning, so 0 means the output starts
    // with this text; SDL's reason after it is left open.
    EXPECT_EQ(err.rfind("Failed to load controller mappings: ", 0), 0u) << err;
}

// Texts the error box was asked to show. Global, so that the handler, a lambda without captures,
// can reach it.
std::vector<std::string> g_error_boxes;

// The application folder that cannot be created: a box naming it and the
// system's reason, its text once on the output (the box's "[ERROR]" line),
// and the step reports the failure.
TEST(ProgramAppFolder, FolderThatCannotBeCreatedIsShownInTheErrorBox) {
    talvex_test::TempFolder folder;
    const fs::path blocking = folder / "data";
    { std::ofstream(blocking) << "a file where the data folder should be"; }
    // The application folder would lie below a regular file, so creating it fails because a part
    // of its path is not a directory.
    talvex::set_app_folder_path(blocking / shell::program_id);
    g_error_boxes.clear();
    talvexui::test_hooks::set_error_box_handler([](const char*, const char* message) {
        g_error_boxes.emplace_back(message);
        return true;
    });

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool created = shell::default_startup_operations().create_app_folder();
    const std::string error_output = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    // The handler and the core state are put back before the checks, because a failing ASSERT
    // leaves the test early and would pass them on to later tests.
    talvexui::test_hooks::set_error_box_handler(nullptr);
    talvex::test_hooks::reset_core_state();

    EXPECT_FALSE(created);
    ASSERT_EQ(g_error_boxes.size(), 1u);
    const std::string expected_folder = (blocking / shell::program_id).string();
    EXPECT_NE(g_error_boxes[0].find("\"" + expected_folder + "\""), std::string::npos) << g_error_boxes[0];
    // The expected reason comes from the standard library's own message for this error, so the
    // check does not depend on one wording of it.
    EXPECT_NE(g_error_boxes[0].find(std::make_error_code(std::errc::not_a_directory).message()), std::string::npos) << g_error_boxes[0];
    EXPECT_EQ(output, "[ERROR] " + g_error_boxes[0] + "\n");
    // The text belongs on standard output alone; finding it on standard error as well would mean
    // the step printed it besides the box.
    EXPECT_EQ(error_output.find(g_error_boxes[0]), std::string::npos) << "written twice: " << error_output;
}

} // namespace
