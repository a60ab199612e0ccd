// The sound of a stage run reaches the audio output, in real time: the
// stage B image (its real game_init, audio start-up and front end) started
// through start_runtime with the program's code section, its microcode
// getter and the shell's audio output opened on SDL's "disk" driver, as the
// program opens its device; the output queues on the stage program's
// recording queue (stage_audio.h, installed as the stage program installs it,
// from TALVEX_STAGE_AUDIO_FILE), which logs each music_start and play_sfx.
// Stage B's front end starts no track and, after its first frame, no effect:
// the test's frame step sets the volumes the options would, starts track 2
// at frame 30 as a level start does, and three effects (one while another
// sounds), all through the function table, where the log sees them. The
// parent checks the recording against the log with heard_sounds.h: the
// track's notes in tune and on the tick grid, the effects' onsets within 3
// video frames of their starts.
//
// The game runs at the program's own pace on a loaded machine: a chunk the
// output thins after a host stall is named in the log and only takes out the
// sounds it falls in.
//
// start_runtime owns process-wide state, so the run is a child (a death test
// expecting status 0); the log is its standard error.
#include "platform_testing.h"
#include "program/shell_callbacks.h"
#include "shell/audio_output.h"
#include "shell/game_code.h"

#include "file_test_support.h"
#include "harness/boot_b.h"
#include "heard_sounds.h"
#include "recording_render_context.h"
#include "runtime_child.h"
#include "stage_audio.h"

#include "nucleon/time_source.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvex/translated.h"
#include "test_output.h"
#include "translated/game.h"
#include "translated/game/routines.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint32_t run_track = 2;
constexpr int run_track_frame = 30;
// The effects the frame step starts and their frames: one alone, one while
// another sounds. The check measures the second through the first (fitted
// and taken out) when it starts 7 to 26 video frames after it (settled
// before, still held after): 16 frames leave room for the game and its audio
// to drift apart on a loaded machine.
struct RunCue {
    int frame;
    std::uint32_t cue;
};
constexpr RunCue run_cues[] = {{90, 5}, {106, 8}, {200, 3}};
// Every sound has ended by then.
constexpr int run_frames = 300;

std::atomic<int> g_run_steps {0};
std::vector<func_entry> g_run_code; // the runtime keeps pointers into it
int g_run_window = 0;

std::string run_audio_file() {
    return shell_tests_output_folder() + "/stage_audio.f32";
}

} // namespace

// Before the first frame, the volumes and stereo the options would set;
// then the game's own frame step, and the track and the effects at their
// frames, started through the function table as the game's code starts them.
TALVEX_ROUTINE(audio_run_frame_step) {
    if (g_run_steps == 0) {
        talvex::call(rdram, ctx, korvalis::by_address::set_music_volume, 10u);
        talvex::call(rdram, ctx, korvalis::by_address::set_sfx_volume, 10u);
        talvex::call(rdram, ctx, korvalis::by_address::set_stereo, 1u);
    }
    game_frame_step(rdram, ctx);
    const int frame = ++g_run_steps;
    if (frame == run_track_frame) {
        talvex::call(rdram, ctx, korvalis::by_address::music_start, run_track, 0u);
    }
    for (const RunCue& c : run_cues) {
        if (frame == c.frame) {
            talvex::call(rdram, ctx, korvalis::by_address::play_sfx, c.cue, 0u, 1u, 0u);
        }
    }
}

namespace {

[[noreturn]] void run_stage_audio_child() {
    talvex_test::TempFolder app;
    talvex::set_app_folder_path(app.path());

    // The program's device on SDL's disk driver (its own file, silence: the
    // output queues on the recording).
    const std::string disk_file = app.path().string() + "/disk.f32";
    platform_testing::set_environment("SDL_AUDIODRIVER", "disk");
    platform_testing::set_environment("SDL_DISKAUDIOFILE", disk_file);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !shell::open_audio_device(shell::default_audio_rate)) {
        std::fprintf(stderr, "no audio device: %s\n", SDL_GetError());
        std::exit(2);
    }

    const imagemanifest::BuiltImage built = harness::boot_b::image();
    talvex::register_game(built.entry);
    g_run_code = harness::boot_b::code_section(shell::game_code_functions());
    for (func_entry& e : g_run_code) {
        if (e.func == game_frame_step) {
            e.func = audio_run_frame_step;
        }
    }
    platform_testing::set_environment(stage_audio::file_variable, run_audio_file());
    if (!stage_audio::install_from_environment(g_run_code)) {
        std::exit(2);
    }
    korvalis::register_game_code(g_run_code);
    runtime_child::select_image_rom(built, app.path(), "stage_b.z64");
    // A game that stops stepping frames never ends the run.
    runtime_child::end_after(runtime_child::hang_watchdog, [] { std::fprintf(stderr, "[hang] after frame %d\n", g_run_steps.load()); });
    // The run's clock moves one video frame at a time, once the game and the
    // host threads are done with the last: the same audio frames every run.
    static nucleon::FrameStepClock& clock = *new nucleon::FrameStepClock;
    clock.install();
    std::thread driver([] {
        while (clock.step()) {
        }
        clock.run_out();
    });

    static nucleon::recording::RenderRecord record;
    nucleon::recording::install(&record);
    std::string args[] = {"korvalis", "--game", built.entry.mod_game_id};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    talvex::StartupConfig config = runtime_child::headless_start_record(argv, &g_run_window);
    config.rsp_callbacks = shell::rsp_callbacks();
    config.gfx_callbacks.update_gfx = [](void*) {
        if (g_run_steps.load() >= run_frames) {
            talvex::quit_program();
        }
    };
    talvex::start_runtime(config);
    clock.stop_running_out();
    driver.join();
    std::fprintf(stderr, "[done] %d\n", g_run_steps.load());
    std::fflush(stderr);
    SDL_CloseAudioDevice(shell::audio_output().device());
    std::filesystem::remove_all(app.path()); // std::exit runs no destructor of this frame
    std::exit(0);
}

std::string g_run_output;

MATCHER(KeptAsRunOutput, "") {
    g_run_output = arg;
    return true;
}

TEST(StageAudioRun, TheTrackAndTheEffectsOfARunAreHeardInTuneAndOnTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_stage_audio_child(), ::testing::ExitedWithCode(0), KeptAsRunOutput());
    ASSERT_THAT(g_run_output, ::testing::HasSubstr("[done]"));
    EXPECT_THAT(g_run_output, ::testing::Not(::testing::HasSubstr("[error box]")));
    EXPECT_THAT(g_run_output, ::testing::Not(::testing::HasSubstr("[ERROR]")));

    const heard_sounds::SoundLog sound_log = heard_sounds::sound_log(g_run_output);
    const std::vector<heard_sounds::SoundStart>& starts = sound_log.starts;
    std::string log;
    for (const heard_sounds::SoundStart& s : starts) {
        log += std::string(s.music ? "music_start " : "play_sfx ") + std::to_string(s.id) + " @" + std::to_string(s.frame) + " byte " +
            std::to_string(s.byte) + "\n";
    }
    SCOPED_TRACE("sound log:\n" + log);
    // The game's own effect 0 in its first frame (stage B's front end), then
    // the frame step's, each with the frames stepped before it.
    std::vector<std::tuple<bool, std::uint32_t, std::uint64_t>> seen, wanted = {{false, 0, 0}, {true, run_track, run_track_frame - 1}};
    for (const RunCue& c : run_cues) {
        wanted.emplace_back(false, c.cue, c.frame - 1);
    }
    for (const heard_sounds::SoundStart& s : starts) {
        seen.emplace_back(s.music, s.id, s.frame);
    }
    EXPECT_EQ(seen, wanted);

    const heard_sounds::Heard heard = heard_sounds::expect_heard(run_audio_file(), sound_log);
    std::printf("[heard] notes %d, effects %d (in tune %d, not measurable %d); thinned: %zu chunks, notes %d, effects %d; "
                "worst %.3f cents, %.3f ms off the grid, %.2f video frames to an onset\n",
        heard.track_notes, heard.effects, heard.effects_in_tune, heard.effects_not_measurable, sound_log.thinned.size(),
        heard.notes_thinned, heard.effects_thinned, heard.worst_cents, heard.worst_onset_ms, heard.latest_start_frames);
    // Every sound measured or named as not measurable; a chunk the output
    // thinned (a host stall on a loaded machine) only takes out the sounds
    // it falls in.
    EXPECT_EQ(heard.track_notes + heard.notes_thinned, 4);
    EXPECT_EQ(heard.effects + heard.effects_not_measurable + heard.effects_thinned, static_cast<int>(std::size(run_cues)) + 1);
    EXPECT_EQ(heard.effects_not_measurable, 0);
}

} // namespace
