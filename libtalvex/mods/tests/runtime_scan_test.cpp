// The runtime's start-up on the mod system's context: it configures the code
// translator's decoder, creates the mods folder, scans it, applies the stored
// mod list and prints every opening line and every failure with its text,
// then comes up and quits from the launcher.
//
// start_runtime owns process-wide state for the rest of the process, so it
// runs in a child process (a death test that expects exit status 0), whose
// standard output goes to standard error for the parent to read.
#include "talvex/mods/mod_context.h"

#include "file_test_support.h"
#include "modtools/mod_builder.h"

#include "n64talvex/decoder.h"
#include "nucleon/renderer_context.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using modtools::ModJson;

// A renderer that is up and draws nothing.
class IdleRenderContext final : public nucleon::RendererContext {
public:
    bool valid() const override { return true; }
    bool update_config(const nucleon::renderer::GraphicsConfig&, const nucleon::renderer::GraphicsConfig&) override { return true; }
    void enable_present_early() override {}
    void send_dl(const nucleon::OSTask&) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

// What stands in the application folder besides the fixture mods.
enum class Obstacle {
    none,
    list_is_a_folder,   // a folder named "mods.json", with the list in its ".bak"
    file_at_mod_config, // a plain file where the "mod_config" folder must be
};

[[noreturn]] void start_with_fixture_mods(Obstacle obstacle = Obstacle::none) {
    // Everything the runtime prints reaches the parent.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    setvbuf(stdout, nullptr, _IONBF, 0);

    talvex_test::TempFolder app;
    talvex::set_app_folder_path(app.path());
    std::printf("[app] %s\n", app.path().string().c_str());

    // What the program entry does: the mod system's context first, then the
    // games, which the context learns of from the registry.
    static talvex::mods::ModSystemContext context;
    talvex::mods::test_hooks::set_mod_context(&context);
    talvex::GameEntry game;
    game.display_name = "Mini Game";
    game.game_id = "mini.us";
    game.mod_game_id = "mini-mods";
    talvex::register_game(game);

    const fs::path mods = app.path() / "mods";
    fs::create_directories(mods);
    modtools::write_zip_mod(mods / "good.ntm", {{"mod.json", ModJson("good_mod", "mini-mods")}});
    modtools::write_folder_mod(mods / "folder_mod", {{"mod.json", ModJson("folder_mod", "mini-mods")}});
    modtools::write_zip_mod(mods / "wrong.ntm", {{"mod.json", ModJson("wrong_mod", "other-game")}});
    talvex_test::write_text(mods / "broken.ntm", "not a zip");
    talvex_test::write_text(mods / "notes.txt", "");
    // The stored list: its order, and good_mod listed but off.
    const std::string list = R"({"mod_order": ["good_mod", "folder_mod"], "enabled_mods": ["folder_mod"]})";
    if (obstacle == Obstacle::list_is_a_folder) {
        fs::create_directory(app.path() / "mods.json");
        talvex_test::write_text(app.path() / "mods.json.bak", list);
    } else {
        talvex_test::write_text(app.path() / "mods.json", list);
    }
    if (obstacle == Obstacle::file_at_mod_config) {
        talvex_test::write_text(app.path() / "mod_config", "");
    }

    talvex::StartupConfig config;
    config.renderer_callbacks.create_render_context = [](std::uint8_t*, nucleon::WindowHandle,
                                                          bool) -> std::unique_ptr<nucleon::RendererContext> {
        return std::make_unique<IdleRenderContext>();
    };
    config.audio_callbacks.set_frequency = [](std::uint32_t) {};
    // The first pump of the main loop: the user quits from the launcher.
    config.gfx_callbacks.update_gfx = [](void*) { talvex::quit_program(); };
    // The decoder as it is before anything configures it: every pseudo-form on.
    N64Talvex::set_pseudo_form(N64Talvex::PseudoForm::Move, true);
    N64Talvex::set_pseudo_form(N64Talvex::PseudoForm::Beqz, true);
    const bool ran = talvex::start_runtime(config);
    std::printf("[runtime] %s\n", ran ? "quit" : "the start failed");
    std::printf("[decoder] move %d, beqz %d, nop %d\n", N64Talvex::pseudo_form_enabled(N64Talvex::PseudoForm::Move),
        N64Talvex::pseudo_form_enabled(N64Talvex::PseudoForm::Beqz), N64Talvex::pseudo_form_enabled(N64Talvex::PseudoForm::Nop));

    std::set<std::string> opened;
    for (const auto& mod : context.get_opened_mods()) {
        opened.insert(mod.manifest.mod_id);
    }
    for (const std::string& id : opened) {
        std::printf("[opened] %s\n", id.c_str());
    }
    for (std::size_t position = 0; position < context.get_mod_order().size(); ++position) {
        const std::string& id = context.get_opened_mods()[context.get_mod_order()[position]].manifest.mod_id;
        std::printf("[order %zu] %s%s\n", position, id.c_str(), context.is_mod_enabled(id) ? " enabled" : "");
    }
    std::error_code ec;
    fs::remove_all(app.path(), ec); // exit skips the folder's destructor
    std::exit(0);
}

// The lines the child printed, with its application folder written as "APP".
std::multiset<std::string> printed_lines(const std::string& output) {
    std::multiset<std::string> lines;
    std::string app;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back(); // a Windows text stream's line end
        }
        if (line.rfind("[app] ", 0) == 0) {
            app = line.substr(6);
            continue;
        }
        if (!app.empty()) {
            for (std::size_t at = line.find(app); at != std::string::npos; at = line.find(app)) {
                line.replace(at, app.size(), "APP");
            }
        }
        lines.insert(line);
    }
    return lines;
}

MATCHER_P(PrintsAllOf, expected, "") {
    const std::multiset<std::string> lines = printed_lines(arg);
    for (const std::string& want : expected) {
        if (lines.count(want) == 0) {
            *result_listener << "\"" << want << "\" missing from:\n" << arg;
            return false;
        }
    }
    return true;
}

MATCHER(PrintsNoOtherOpeningError, "") {
    int errors = 0;
    for (const std::string& line : printed_lines(arg)) {
        errors += line.rfind("Error opening mod ", 0) == 0 ? 1 : 0;
    }
    *result_listener << errors << " opening errors in:\n" << arg;
    return errors == 2;
}

TEST(RuntimeModScan, StartUpPrintsTheOpeningLinesAndErrorsOfTheModsFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> expected = {
        "Opening mod good",
        "Opening mod folder_mod",
        "Opening mod wrong",
        "Opening mod broken",
        "Skipping non-mod notes.txt",
        "Error opening mod " + (fs::path("APP") / "mods" / "broken.ntm").string() + ": Mod is an invalid zip file ()",
        "Error opening mod " + (fs::path("APP") / "mods" / "wrong.ntm").string() + ": Mod is for a different game (other-game)",
        "[opened] folder_mod",
        "[opened] good_mod",
        // The mod list was applied after the scan.
        "[order 0] good_mod",
        "[order 1] folder_mod enabled",
        // The start configured the translator's decoder through the context.
        "[decoder] move 0, beqz 0, nop 1",
        "[runtime] quit",
    };
    EXPECT_EXIT(
        start_with_fixture_mods(), ::testing::ExitedWithCode(0), ::testing::AllOf(PrintsAllOf(expected), PrintsNoOtherOpeningError()));
}

// A "mods.json" that cannot be read (here a folder of that name, which reads
// like a failing disk) does not end the start: the list comes from its
// backup.
TEST(RuntimeModScan, AListFileThatCannotBeReadIsTakenFromItsBackup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> expected = {"[order 0] good_mod", "[order 1] folder_mod enabled", "[runtime] quit"};
    EXPECT_EXIT(start_with_fixture_mods(Obstacle::list_is_a_folder), ::testing::ExitedWithCode(0), PrintsAllOf(expected));
}

// A plain file where a folder of the program must be: the start ends with an
// error that names it, before the main loop, and says that it failed (the
// program ends with status 1 then); the child ends normally.
TEST(RuntimeModScan, AFileWhereTheModConfigFolderMustBeIsAStartUpError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = (fs::path("APP") / "mod_config").string();
    const std::vector<std::string> expected = {
        "Could not create the folder \"" + folder + "\": a file of that name is in the way. Move or rename it, then start again.",
        "[runtime] the start failed",
    };
    EXPECT_EXIT(start_with_fixture_mods(Obstacle::file_at_mod_config), ::testing::ExitedWithCode(0), PrintsAllOf(expected));
}

} // namespace
