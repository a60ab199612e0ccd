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

#include <filesystem>
#include <fstream>
#include <string>

#include "harness/boot_c.h"
#include "harness/score_routine.h"
#include "harness/score_rule_mod.h"
#include "stage_image.h"
#include "stage_program_fixture.h"
#include "translated/game/flow.h"

namespace {

using namespace program_test;

class WholeProgramModTest : public StageProgramTest {
protected:
    // The score of the next "[score] <n> @<frame>" line; -1 when none came.
    static int next_score(ProgramProcess& program) {
        const std::string line = expect_line(program, "[score] ");
        return line.empty() ? -1 : std::stoi(line.substr(8));
    }
};

TEST_F(WholeProgramModTest, AScoreRuleModEnabledInTheModListDoublesWhatEachKillScoresOnTheHud) {
    const imagemanifest::BuiltImage built = stage::image('d', true);
    const fs::path dump = write_dump(built.rom.bytes);
    write_cheapest_graphics();
    // The mod's archive in the mods folder, off by default; the mod list
    // enables it as the Mods tab leaves it when the user ticks the mod.
    harness::score_rule::write_mod(app_folder() / "mods", built.entry.mod_game_id);
    std::ofstream(app_folder() / "mods.json") << R"({"enabled_mods": [")" << harness::score_rule::mod_id
                                              << R"("], "latest_game_mode": "", "mod_order": [")" << harness::score_rule::mod_id
                                              << R"("]})";
    const fs::path stored = app_folder() / (built.entry.game_id + ".z64");

    auto program = start_stage(dump, "d", {{"TALVEX_STAGE_SCORE_ROUTINE", "1"}});
    // The hold and the script are asked for before the game starts, so that
    // the script's first press lands on the same frame in every run.
    for (const char* command : {"hold score", "play"}) {
        ASSERT_TRUE(program->send(command));
    }
    {
        SCOPED_TRACE("the launcher loads the ROM and starts the game");
        ASSERT_NO_FATAL_FAILURE(load_and_start(*program, stored));
    }
    {
        SCOPED_TRACE("the pad starts a game; each chaser shot scores twice its worth");
        namespace f = korvalis::game::flow;
        expect_line(*program, "[flow] state " + std::to_string(f::state_play) + " ");
        EXPECT_EQ(next_score(*program), 2 * harness::boot_c::chaser_score);
        // The frame after the first kill: the HUD shows the doubled score.
        held_picture(*program, "score", "stage_d_score_rule_hud");
        EXPECT_EQ(next_score(*program), 4 * harness::boot_c::chaser_score);
    }
}

} // namespace
