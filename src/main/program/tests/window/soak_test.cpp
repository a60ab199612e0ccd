// The soak: the stage program (stage/korvalis64_stage.cpp) on stage D, whose
// front end the renderer draws (gradient backdrop, the font's glyphs), left
// on its title and attract loop with no input for ten minutes of game time,
// counted in game frames by the driver's clock (one video frame per frame
// stepped), so the run's length in game time never depends on the machine's
// speed. What could pace the frames: the swap chain's vsync, the game's wait
// for its framebuffer to leave the screen at a retrace (the VI Thread's 60 Hz
// on the host clock) and the frame-rate option (the game's own rate here).
// Under the sanitizers a frame takes far longer than a retrace, so none of
// them holds the game back: it runs as fast as the machine allows.
//
// The driver holds the game at each game minute's frame, where the program's
// resident memory is read. Past the first minute (pipelines built, caches
// filled) it may grow by no more than `growth_bound_kib`. The program keeps
// its leak check on; it is quit through the close prompt, so the check runs
// at its exit, which must be status 0, and no line of its output may carry
// an error or a sanitizer's report.
//
// Its own ctest entry (label soak), which scripts/test.sh runs only with
// TALVEX_SOAK=1.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "stage_image.h"
#include "stage_program_fixture.h"
#include "translated/game/flow.h"

namespace {

using namespace program_test;

constexpr std::uint64_t frames_per_game_minute = 60 * 60;
// Ten game minutes; TALVEX_SOAK_GAME_MINUTES asks for fewer or more (a
// shorter run checks the soak itself: with one minute there is no growth to
// compare, the leak and error checks still run).
int game_minutes() {
    const char* asked = std::getenv("TALVEX_SOAK_GAME_MINUTES");
    const int minutes = asked != nullptr ? std::atoi(asked) : 0;
    return minutes > 0 ? minutes : 10;
}
// How much resident memory may grow from the first game minute's sample to
// any later one. Measured under the sanitizers with the freed memory kept
// (allocator_release_to_os_interval_ms=-1): resident memory rises while the
// front end's, the demo's and the table's pipelines are built and the
// allocator's quarantine fills, then stays within 5 MiB from about frame
// 1500 on (samples every 300 frames up to 2400). The first game minute's
// frame (3600) is past that; the bound leaves room for the allocator's
// slack.
constexpr std::uint64_t growth_bound_kib = 32 * 1024;
// How much work one game minute may take (the program's CPU time, see
// WaitBudget): under the sanitizers the game runs at a fraction of the
// console's speed (from about two frames a second, half an hour a game
// minute on a loaded machine, to about six in the attract loop on a quieter
// one, ten minutes).
constexpr auto minute_bound = std::chrono::minutes(60);

// Lines of the output that report an error: the program's own ("[ERROR]",
// "ERROR"), the game's ("[korvalis] ...": a stop with its message, a sound
// stopped, a display list full) and the sanitizers' reports
// ("...Sanitizer", "runtime error:").
std::vector<std::string> error_lines(const std::string& output) {
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ERROR") != std::string::npos || line.rfind("[korvalis] ", 0) == 0 || line.find("Sanitizer") != std::string::npos ||
            line.find("runtime error:") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

struct Sample {
    std::uint64_t frame = 0;
    std::uint64_t resident_kib = 0;
    double wall_seconds = 0;
    double cpu_seconds = 0;
};

using SoakTest = StageProgramTest;

TEST_F(SoakTest, TheAttractModeRunsTenGameMinutesWithoutALeakOrGrowingMemory) {
    const imagemanifest::BuiltImage built = stage::image('d');
    const fs::path dump = write_dump(built.rom.bytes);
    write_cheapest_graphics();
    auto program = start_stage(dump, "d", {{"ASAN_OPTIONS", program_sanitizer_options(true)}});
    ASSERT_NO_FATAL_FAILURE(load_and_start(*program, app_folder() / (built.entry.game_id + ".z64")));

    const auto started = std::chrono::steady_clock::now();
    std::vector<Sample> samples;
    const int minutes = game_minutes();
    for (int minute = 1; minute <= minutes; ++minute) {
        const std::string point = std::to_string(frames_per_game_minute * static_cast<std::uint64_t>(minute));
        ASSERT_TRUE(program->send("hold " + point));
        const std::string held = expect_line(*program, "[held] " + point + " @", minute_bound);
        ASSERT_FALSE(held.empty()) << "game minute " << minute;
        Sample sample;
        sample.frame = std::stoull(held.substr(held.rfind('@') + 1));
        sample.resident_kib = program->resident_kib();
        sample.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        sample.cpu_seconds = cpu_seconds_of(program->pid());
        samples.push_back(sample);
        std::cout << "[soak] game minute " << minute << " frame " << sample.frame << " resident " << sample.resident_kib << " KiB wall "
                  << sample.wall_seconds << " s cpu " << sample.cpu_seconds << " s" << std::endl;
        ASSERT_TRUE(program->send("resume"));
    }

    // The held frames are the minutes', and the game went round its
    // attract loop: from the title to the demo, the table, and back.
    for (int minute = 1; minute <= minutes; ++minute) {
        EXPECT_EQ(samples[static_cast<std::size_t>(minute - 1)].frame, frames_per_game_minute * static_cast<std::uint64_t>(minute));
    }
    namespace f = korvalis::game::flow;
    const std::string output = program->output();
    const auto flow_at = [&](int state, std::size_t from) { return output.find("[flow] state " + std::to_string(state) + " ", from); };
    const std::size_t demo = flow_at(f::state_demo, 0);
    const std::size_t table = demo == std::string::npos ? demo : flow_at(f::state_high_scores, demo);
    const std::size_t title_again = table == std::string::npos ? table : flow_at(f::state_front_end, table);
    EXPECT_NE(title_again, std::string::npos) << "the attract loop did not come round to the title" << said(*program);

    const std::uint64_t first = samples.front().resident_kib;
    for (std::size_t k = 1; k < samples.size(); ++k) {
        EXPECT_LE(samples[k].resident_kib, first + growth_bound_kib)
            << "resident memory at game minute " << k + 1 << " grew past the bound from the first minute's " << first << " KiB";
    }

    quit_through_the_prompt(*program, "program_soak_quit_prompt");
    const std::vector<std::string> errors = error_lines(program->output());
    EXPECT_TRUE(errors.empty()) << "error lines: " << errors.front() << said(*program);
}

} // namespace
