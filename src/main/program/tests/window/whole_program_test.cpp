// The whole program, one run as a user meets it: the stage program
// (stage/korvalis64_stage.cpp) plays the stage image the environment names
// through its driver (stage/stage_driver.h: flow, score and lives lines, a
// virtual pad, holds at named frames, commands on its standard input). The
// launcher loads a halfword-swapped dump through the file dialog and starts
// the game; the pad starts a one-player game, whose scripted play takes
// every chaser of the first wave (the score changes, the wave clears and the
// next level starts), then stands and loses the lives; the name is typed and the
// table saved to the controller pak; closing the window asks first, Quit ends
// the program with status 0. A second start in the same home starts the
// stored ROM from the launcher and finds the new row in the game's table.
//
// At frames the driver holds (the press-start screen, the frame after the
// first kill with the HUD's score, the attract loop after the game) the
// window's picture is held against a golden. The first start's sound is
// recorded and checked after it ends (heard_run.h).
//
// The cheapest renderer options (the game's own resolution and frame rate)
// are the user's settings in the home; every start shares the test run's
// Mesa shader cache.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "harness/boot_c.h"
#include "harness/boot_d.h"
#include "heard_run.h"
#include "pak_table.h"
#include "play_rebinding.h"
#include "stage_image.h"
#include "stage_program_fixture.h"
#include "translated/game/flow.h"

namespace {

using namespace program_test;

// The stage image the run plays.
constexpr char played_stage = 'd';
constexpr const char* played_stage_name = "d";
// The name the driver's script types, and the row its score (the first
// wave's three chasers, 150) takes in the stage's table (…, 200, 150, …).
constexpr const char* typed_name = "bb";
constexpr std::size_t new_row = 3;

// "[flow] state <state> ..." with the state's number.
std::string flow_state(int state) {
    return "[flow] state " + std::to_string(state) + " ";
}

class WholeProgramTest : public StageProgramTest {
protected:
    // The settings files as parsed JSON, by file name.
    std::map<std::string, nlohmann::json> settings_files() const {
        std::map<std::string, nlohmann::json> files;
        for (const char* name : {"general.json", "graphics.json", "sound.json"}) {
            std::ifstream in(app_folder() / name);
            files[name] = nlohmann::json::parse(in, nullptr, false);
        }
        return files;
    }

    // At the launcher of a restarted program: the changed binding and the
    // settings were loaded. The Controls row opens the controls tab and
    // Escape closes it, which writes the input configuration the program
    // holds: the binding is still in it. The settings files are as they were
    // (`settings`: settings_files() before the restart), none set back to
    // its defaults. The launcher's start row has the focus again afterwards.
    void expect_binding_and_settings_kept(ProgramProcess& program, const std::map<std::string, nlohmann::json>& settings) {
        const fs::path controls_file = app_folder() / "controls.json";
        const auto written = fs::last_write_time(controls_file);
        // The settings' panel covers the launcher's title. (The rows below
        // it show through the panel, the focused one too.)
        const vantil::test::Image launcher = vantil::test::readPng(golden_path("launcher"));
        vantil::test::Image title = vantil::test::readPng(golden_path("launcher_mask"));
        title.fillRect(0, start_row.y, title.width, title.height - start_row.y, {255, 0, 255, 255});
        ASSERT_TRUE(focus_row(program, "Down", controls_row, 3)) << "the Controls row never took the focus" << said(program);
        ASSERT_TRUE(close_to(program.grab(), launcher, golden_tolerance, &title)) << "the launcher's title is not shown" << said(program);
        program.press_key("Return");
        const bool opened = wait_until_shown(
            program, [&](const vantil::test::Image& p) { return !close_to(p, launcher, golden_tolerance, &title); }, picture_bound);
        vantil::test::writePng(vantil::test::outputPath("program_rebind_restarted_controls.png"), program.grab());
        ASSERT_TRUE(opened) << "the controls tab never opened" << said(program);
        program.press_key("Escape");
        ASSERT_TRUE(wait_until_shown(
            program, [&](const vantil::test::Image&) { return fs::last_write_time(controls_file) != written; }, picture_bound))
            << "closing the controls tab did not write the input configuration" << said(program);
        // The launcher takes keys again once the settings have gone.
        ASSERT_TRUE(wait_until_shown(
            program, [&](const vantil::test::Image& p) { return close_to(p, launcher, golden_tolerance, &title); }, picture_bound))
            << "the launcher never showed again" << said(program);
        EXPECT_EQ(bindings_in(controls_file, rebound_profile, rebound_input), rebound_bindings())
            << "the restarted program lost the changed binding" << said(program);
        EXPECT_EQ(settings_files(), settings) << said(program);
        // Closing the settings gives the focus back to the first row.
        ASSERT_TRUE(wait_until_shown(
                        program, [](const vantil::test::Image& p) { return shows_focus(p, start_row); }, key_bound) ||
            focus_row(program, "Up", start_row, 4))
            << "the start row never took the focus again" << said(program);
    }
};

TEST_F(WholeProgramTest, AGameIsPlayedFromTheLauncherToTheTableAndTheTableIsKeptAcrossARestart) {
    const imagemanifest::BuiltImage built = stage::image(played_stage);
    const fs::path dump = write_dump(built.rom.bytes);
    write_cheapest_graphics();
    const fs::path stored = app_folder() / (built.entry.game_id + ".z64");

    namespace f = korvalis::game::flow;
    std::int32_t score = 0;
    {
        SCOPED_TRACE("the launcher loads the ROM and starts the game");
        const HeardRun heard(home.path());
        auto program = start_stage(dump, played_stage_name, heard.environment());
        // The holds and the script are asked for before the game starts, so
        // that the script's first press lands on the same frame in every run.
        for (const char* command : {"hold title", "hold score", "hold attract", "play"}) {
            ASSERT_TRUE(program->send(command));
        }
        ASSERT_NO_FATAL_FAILURE(load_and_start(*program, stored));
        EXPECT_EQ(file_bytes(stored), built.rom.bytes) << "the stored ROM is not the image in the console's byte order";
        SCOPED_TRACE("the title: the press-start screen over the backdrop");
        held_picture(*program, "title", "stage_d_title");

        SCOPED_TRACE("the pad starts a game; shots clear the first wave, the next level starts, the chasers take the lives");
        // The player starts with one life in reserve; each chaser shot
        // scores 50, and the first wave has three.
        const std::string play = flow_state(f::state_play) + "pause 0 phase 1 sub ";
        expect_line(*program, flow_state(f::state_play));
        expect_line(*program, "[lives] 2 ");
        expect_line(*program, "[score] 50 ");
        // The frame after the first kill: the HUD shows the score.
        held_picture(*program, "score", "stage_d_play");
        for (const std::string points : {"100", "150"}) {
            expect_line(*program, "[score] " + points + " ");
        }
        score = harness::boot_d::wave_chasers * harness::boot_c::chaser_score;
        for (const int sub : {f::play_wave_cleared, f::play_next_level, f::play_intro, f::play_wave_setup, f::play_running}) {
            expect_line(*program, play + std::to_string(sub) + " ");
        }
        expect_line(*program, play + std::to_string(f::play_life_lost) + " ");
        expect_line(*program, "[lives] 1 ");

        SCOPED_TRACE("game over: the name typed, the table shown and saved, quit");
        expect_line(*program, flow_state(f::state_player_out));
        expect_line(*program, "[lives] 0 ");
        expect_line(*program, flow_state(f::state_high_scores) + "pause 0 phase 1 ");
        // The table's end writes the save note; the attract loop follows.
        expect_line(*program, flow_state(1));
        // The attract frame against its golden; its actors' rows must show
        // them.
        // The game stays held there for the quit.
        vantil::test::Image attract;
        std::uint64_t held = 0;
        held_picture(*program, "attract", "stage_d_attract", &attract, &held);
        EXPECT_GT(share_off_backdrop(attract, attract_actor_rows), 0.1) << "the attract actors are not in the attract frame";
        ASSERT_FALSE(HasFailure()) << said(*program);
        quit_through_the_prompt(*program, "program_whole_quit_prompt", held);

        SCOPED_TRACE("the track and the effects the game started were heard, in tune and on time");
        heard.check(program->output(), "the first start");
    }
    const std::vector<std::string> table = talvex_test::pak_table(app_folder());
    ASSERT_EQ(table.size(), 20u);
    EXPECT_EQ(table[new_row], std::to_string(score) + " " + typed_name);

    {
        SCOPED_TRACE("a restart starts the stored ROM; the game's table holds the row");
        auto program = start_stage(dump, played_stage_name);
        // The game is held at its press-start screen, where the table is read
        // and the game quit.
        ASSERT_TRUE(program->send("hold title"));
        ASSERT_NO_FATAL_FAILURE(focus_the_start_row(*program));
        program->press_key("Return");
        expect_line(*program, "[driver] pad attached", picture_bound);
        expect_line(*program, flow_state(f::state_front_end));
        const std::optional<std::uint64_t> held = frame_of(expect_line(*program, "[held] title"));
        ASSERT_TRUE(held.has_value()) << said(*program);
        ASSERT_TRUE(program->send("table"));
        EXPECT_EQ(expect_line(*program, "[table] " + std::to_string(new_row) + " "),
            "[table] " + std::to_string(new_row) + " " + std::to_string(score) + " " + typed_name);
        quit_through_the_prompt(*program, "program_restart_quit_prompt", held);
    }
}

// The binding step alone: a game started from the launcher, held at its
// first frame of running play, where the script stops; the binding changed
// during play (the game held while the settings are open) moves the player;
// the game quit through the prompt; a restart keeps the binding and the
// settings.
TEST_F(WholeProgramTest, ABindingChangedDuringPlayMovesThePlayerAndIsKeptAcrossARestart) {
    const imagemanifest::BuiltImage built = stage::image(played_stage);
    const fs::path dump = write_dump(built.rom.bytes);
    write_cheapest_graphics();
    {
        auto program = start_stage(dump, played_stage_name);
        // The hold and the script are asked for before the game starts, so
        // that the game reaches running play at the same frame in every run.
        ASSERT_TRUE(program->send("hold play"));
        ASSERT_TRUE(program->send("play"));
        ASSERT_NO_FATAL_FAILURE(load_and_start(*program, app_folder() / (built.entry.game_id + ".z64")));
        const std::optional<std::uint64_t> held = frame_of(expect_line(*program, "[held] play"));
        ASSERT_TRUE(held.has_value()) << said(*program);
        // The script lets go of its buttons from the held frame on.
        ASSERT_TRUE(program->send("stop"));
        std::uint64_t at = *held;
        ASSERT_NO_FATAL_FAILURE(rebind_during_play(*program, app_folder(), at));
        quit_through_the_prompt(*program, "program_rebind_quit_prompt", at);
    }
    const std::map<std::string, nlohmann::json> settings = settings_files();
    {
        SCOPED_TRACE("a restart keeps the binding and the settings");
        auto program = start_stage(dump, played_stage_name);
        ASSERT_NO_FATAL_FAILURE(focus_the_start_row(*program));
        ASSERT_NO_FATAL_FAILURE(expect_binding_and_settings_kept(*program, settings));
        program->request_close();
        EXPECT_EQ(program->wait_for_exit(exit_bound), 0) << said(*program);
    }
}

} // namespace
