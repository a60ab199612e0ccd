// The whole program with a code mod, as a user meets it: the "score_rule"
// mod (every score the game adds counts twice: its hooks sit at add_score's
// entry and return) lies in the home's mods folder and the mod list enables
// it. The stage program plays stage D, whose image carries add_score's MIPS
// code so that the hooks are translated from the routine's words. From the
// launcher (the dump through the file dialog, Start Game) the driver's
// scripted game is played up to its first kills: each chaser, worth 50,
// scores 100, and the HUD of the frame after the first kill shows the
// doubled score (held there, against a golden).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness/boot_c.h"
#include "harness/score_routine.h"
#include "harness/score_rule_mod.h"
#include "program_window_fixture.h"
#include "stage_image.h"
#include "translated/game/flow.h"

namespace {

using namespace program_test;

// Under the sanitizers lavapipe builds each new scene's pipelines on the
// frame's thread: on a loaded machine the first kill came 15 minutes after
// Start Game.
constexpr auto first_kills_bound = 1200s;

class WholeProgramModTest : public ProgramWindowTest {
protected:
    fs::path app_folder() const { return home.path() / "data" / "Korvalis64Talvexed"; }

    static std::string expect_line(
        ProgramProcess& program, const std::string& prefix, std::chrono::milliseconds bound = first_kills_bound) {
        const std::optional<std::string> line = program.wait_for_line(prefix, bound);
        EXPECT_TRUE(line.has_value()) << "no line \"" << prefix << "\"" << said(program);
        return line.value_or("");
    }

    // The score of the next "[score] <n> @<frame>" line; -1 when none came.
    static int next_score(ProgramProcess& program) {
        const std::string line = expect_line(program, "[score] ");
        return line.empty() ? -1 : std::stoi(line.substr(8));
    }
};

TEST_F(WholeProgramModTest, AScoreRuleModEnabledInTheModListDoublesWhatEachKillScoresOnTheHud) {
    const imagemanifest::BuiltImage built = stage::image('d', true);
    const fs::path dump = home / "stage.v64";
    {
        const std::vector<std::uint8_t> swapped = halfword_swapped(built.rom.bytes);
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size()));
    }
    fs::create_directories(app_folder());
    std::ofstream(app_folder() / "graphics.json") << R"({"res_option": "Original", "rr_option": "Original", "msaa_option": "None"})";
    // The mod's archive in the mods folder, off by default; the mod list
    // enables it as the Mods tab leaves it when the user ticks the mod.
    harness::score_rule::write_mod(app_folder() / "mods", built.entry.mod_game_id);
    std::ofstream(app_folder() / "mods.json") << R"({"enabled_mods": [")" << harness::score_rule::mod_id
                                              << R"("], "latest_game_mode": "", "mod_order": [")" << harness::score_rule::mod_id
                                              << R"("]})";
    const fs::path stored = app_folder() / (built.entry.game_id + ".z64");

    auto program = start(STAGE_EXECUTABLE,
        {{"TALVEX_STAGE_ROM", dump.string()}, {"TALVEX_STAGE_IMAGE", "d"}, {"TALVEX_STAGE_SCORE_ROUTINE", "1"},
            {"MESA_SHADER_CACHE_DIR", (home.path() / "shader-cache").string()}});
    {
        SCOPED_TRACE("the launcher loads the ROM and starts the game");
        ASSERT_TRUE(program->wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(*program);
        ASSERT_TRUE(program->wait_for_picture(0.5, picture_bound)) << said(*program);
        ASSERT_TRUE(focus_row(*program, "Down", start_row, 4)) << "the start row never took the focus" << said(*program);
        program->press_key("Return");
        const auto stored_deadline = std::chrono::steady_clock::now() + exit_bound;
        while (!fs::exists(stored) && std::chrono::steady_clock::now() < stored_deadline) {
            ASSERT_TRUE(program->wait_for_frames(1, picture_bound)) << said(*program);
        }
        ASSERT_TRUE(fs::exists(stored)) << "the ROM was not stored" << said(*program);
        ASSERT_TRUE(program->wait_for_frames(2, picture_bound)) << said(*program);
        program->press_key("Return");
        expect_line(*program, "[driver] pad attached", picture_bound);
    }
    {
        SCOPED_TRACE("the pad starts a game; each chaser shot scores twice its worth");
        ASSERT_TRUE(program->send("hold score"));
        ASSERT_TRUE(program->send("play"));
        namespace f = korvalis::game::flow;
        expect_line(*program, "[flow] state " + std::to_string(f::state_play) + " ");
        EXPECT_EQ(next_score(*program), 2 * harness::boot_c::chaser_score);
        ASSERT_FALSE(expect_line(*program, "[held] score").empty());
        // The held game's picture stands still once its last frame is
        // presented; it is compared whole.
        const vantil::test::Image held = program->wait_for_still(10, picture_bound);
        ASSERT_FALSE(held.empty()) << "the held game's picture never stood still" << said(*program);
        vantil::test::writePng(vantil::test::outputPath("program_stage_d_score_rule_hud.png"), held);
        EXPECT_TRUE(vantil::test::matchesGolden(
            held, golden_path("stage_d_score_rule_hud"), "program_stage_d_score_rule_hud", {.tolerance = golden_tolerance}));
        ASSERT_TRUE(program->send("resume"));
        EXPECT_EQ(next_score(*program), 4 * harness::boot_c::chaser_score);
    }
}

} // namespace
