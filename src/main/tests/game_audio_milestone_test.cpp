// A music track the game starts is heard on time and in tune, end to end:
// the stage A image with its sound data (harness/sound_data.h) started
// through start_runtime with the program's code section, the shell's audio
// callbacks and its microcode getter (shell::rsp_callbacks()). The game's own
// audio start-up brings the audio up at boot; the game step's stand-in starts
// track 2 with music_start at frame 30, as the level start does, and plays
// cue 5 with play_sfx at frame 90; the child ends two seconds after the
// track.
//
// The child runs on a clock of its own, in lock-step with a device of the
// test's own that plays the output as the program's device does (256 frames
// at 48000 Hz a buffer, silence when the queue runs dry): the clock waits
// until the runtime has nothing left to do (nucleon's runtime_idle: the game
// waits for a message, every message, task and graphics action handled, the
// VI Thread asleep until its next tick), lets the device play one buffer and
// moves the time on by that buffer's length. A host stall then stalls the
// device too, while a fault of the audio path still shows: a frame that is
// not built, queued or run by the time its sound is due is played as
// silence (an underrun), a catch-up is thinned at the joins, a cue comes
// late.
//
// start_runtime owns process-wide state, so the game runs in a child (a
// death test expecting status 0), which reports the frames the audio
// thread built (noted as it hands each to the scheduler) and the tasks the
// SP Task Thread ran, in order. The parent
// measures what the device played: the pitch of every note, the onsets on the
// driver's tick grid, the cue against the track, clicks, underruns and
// thinning, and the silence after the end. The sound is also written as a WAV
// file beside the test program.
#include "program/shell_callbacks.h"
#include "shell/audio_output.h"
#include "shell/game_code.h"

#include "audio_measure.h"
#include "file_test_support.h"
#include "harness/boot_a.h"
#include "harness/sound_data.h"
#include "heard_sounds.h"
#include "lock_step_device.h"
#include "recording_render_context.h"
#include "runtime_child.h"

#include "rsp/aspmain.h"

#include "audiotools/synth_data.h"
#include "nucleon/runtime_state.h"
#include "nucleon/tasks.h"
#include "nucleon/time_source.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvex/translated.h"
#include "test_output.h"
#include "translated/game.h"
#include "translated/game/audio.h"
#include "translated/game/routines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace milestone_audio = korvalis::game::audio;
namespace sd = harness::sound_data;

constexpr std::uint32_t milestone_track = 2; // sound 137
constexpr std::uint32_t milestone_track_id = milestone_audio::first_music_id + milestone_track - 1;
constexpr std::uint32_t milestone_cue = 5; // effect 5: sound 5
constexpr int track_frame = 30;
constexpr int cue_frame = 90;
constexpr int frames_after_track = 120;
constexpr double milestone_game_rate = 22050.0;
constexpr double milestone_video_rate = 60.0;
constexpr std::uint32_t milestone_tick_samples = 184;

// The video frame after which the child ends: the track's length plus two
// seconds after the frame that starts it.
int last_frame() {
    const double track_seconds =
        heard_sounds::tick_of(heard_sounds::note_end(sd::melody.size() - 1)) * milestone_tick_samples / milestone_game_rate;
    return track_frame + static_cast<int>(track_seconds * milestone_video_rate) + frames_after_track;
}

std::string milestone_audio_file() {
    return shell_tests_output_folder() + "/game_audio.f32";
}

// ---- The child ---------------------------------------------------------------------

std::atomic<int> g_frames {0};
std::mutex g_trace_mutex;
std::vector<std::string> g_trace; // frames built and tasks run, in order
std::vector<func_entry> g_milestone_code;
nucleon::RspMicrocode* g_microcode = nullptr; // what the program's getter gave
int g_milestone_window = 0;

void trace_event(std::string line) {
    std::lock_guard lock(g_trace_mutex);
    g_trace.push_back(std::move(line));
}

// The audio task's microcode, as the program's getter gives it, noted as it
// starts and ends on the SP Task Thread with the task's command list.
std::uint32_t g_running_list = 0;
std::int32_t traced_microcode(std::uint8_t* rdram, std::uint32_t ucode) {
    trace_event("run " + std::to_string(g_running_list));
    const std::int32_t result = g_microcode(rdram, ucode);
    trace_event("done " + std::to_string(g_running_list));
    return result;
}
nucleon::RspMicrocode* traced_getter(const nucleon::OSTask* task) {
    g_microcode = shell::rsp_callbacks().get_rsp_microcode(task);
    if (g_microcode == nullptr) {
        return nullptr;
    }
    g_running_list = task->data_ptr();
    return traced_microcode;
}

} // namespace

// The game's initialisation (of stage A: the clock), then the volumes and
// stereo the options would set.
TALVEX_ROUTINE(milestone_game_init) {
    talvex::GuestStackFrame frame(rdram, ctx, 0);
    talvex::call(rdram, ctx, korvalis::by_address::clock_init);
    talvex::call(rdram, ctx, set_music_volume, 10u);
    talvex::call(rdram, ctx, set_sfx_volume, 10u);
    talvex::call(rdram, ctx, set_stereo, 1u);
}

// One game frame: the clock step, the track at frame 30, the cue at 90, the
// music check and the frame end.
TALVEX_ROUTINE(milestone_game_frame_step) {
    talvex::GuestStackFrame frame(rdram, ctx, 0);
    talvex::call(rdram, ctx, korvalis::by_address::clock_step);
    const int f = ++g_frames;
    if (f == track_frame) {
        trace_event("music_start");
        talvex::call(rdram, ctx, music_start, milestone_track, 0u);
    } else if (f == cue_frame) {
        trace_event("play_sfx");
        talvex::call(rdram, ctx, play_sfx, milestone_cue, 0u, 1u, 0u);
    }
    talvex::call(rdram, ctx, music_update);
    talvex::call(rdram, ctx, korvalis::by_address::frame_end_entry);
}

// The scheduler's audio queue, which the audio thread asks for right after
// building a frame: the frame's command list is noted as built.
TALVEX_ROUTINE(milestone_scheduler_audio_queue) {
    const std::uint32_t info = talvex::load_u32(rdram, milestone_audio::last_info);
    trace_event(
        "built " + std::to_string(talvex::load_u32(rdram, info + milestone_audio::audio_info::task + nucleon::guest_task::data_ptr)));
    scheduler_audio_queue(rdram, ctx);
}

namespace {

// ---- The device and the clock ----------------------------------------------------

constexpr std::uint64_t clock_start_ns = 1'000'000'000;

// The time at which the device starts playing buffer `n`.
std::uint64_t buffer_start_ns(std::uint64_t n) {
    return clock_start_ns +
        n * audio_measure::device_buffer_frames * 1'000'000'000 / static_cast<std::uint64_t>(audio_measure::device_rate);
}

// What the clock is doing, for the watchdog's report.
std::atomic<const char*> g_clock_stage {"not started"};
std::atomic<std::uint64_t> g_buffers_played {0};

// The threads that wake on the clock and post messages when they do: after
// the time moves past the deadline of one's last wait, it has done its work
// once it waits again.
class ClockFollower {
public:
    explicit ClockFollower(std::string name) : name_(std::move(name)) {}
    void settle(nucleon::ManualTimeSource& clock) {
        while (clock.pending_waits_of(name_) != 0 || deadline_ <= clock.now_ns()) {
            deadline_ = clock.next_wait_of(name_);
        }
    }

private:
    std::string name_;
    std::uint64_t deadline_ = 0;
};

// Steps the child's time one device buffer at a time, each once the runtime
// is idle, until the last frame; then asks the program to quit and keeps the
// time moving until the runtime has shut down (`stop`).
void run_clock(nucleon::ManualTimeSource& clock, audio_measure::LockStepDevice& device, const std::atomic<bool>& stop) {
    ClockFollower vi("VI Thread");
    ClockFollower timer("Timer Thread");
    for (std::uint64_t n = 0;; ++n) {
        g_clock_stage = "waiting for the VI Thread and the Timer Thread";
        vi.settle(clock);
        timer.settle(clock);
        g_clock_stage = "waiting for the runtime to be idle";
        if (!nucleon::test_hooks::await_runtime_idle(std::chrono::duration_cast<std::chrono::milliseconds>(runtime_child::hang_watchdog))) {
            std::fprintf(stderr, "[hang] the runtime was not idle after frame %d, %llu device buffers\n", g_frames.load(),
                static_cast<unsigned long long>(n));
            std::fflush(stderr);
            std::_Exit(3);
        }
        if (g_frames.load() >= last_frame()) {
            break;
        }
        device.play_buffer();
        g_buffers_played = n + 1;
        clock.advance_to(buffer_start_ns(n + 1));
    }
    g_clock_stage = "shutting down";
    talvex::quit_program();
    // The OS layer's threads that wait on the clock look at the exit flag
    // once it moves.
    while (!stop.load()) {
        clock.advance_by(1'000'000);
        std::this_thread::yield();
    }
}

[[noreturn]] void run_milestone_child() {
    talvex_test::TempFolder app;
    talvex::set_app_folder_path(app.path());
    const std::string file = milestone_audio_file();
    std::remove(file.c_str());

    static nucleon::ManualTimeSource clock(clock_start_ns);
    nucleon::test_hooks::set_time_source(&clock);
    static audio_measure::LockStepDevice device;
    shell::test_hooks::use_device_queue(&device, static_cast<std::uint32_t>(audio_measure::device_rate));

    const imagemanifest::BuiltImage built = harness::boot_a::image();
    talvex::register_game(built.entry);
    std::vector<harness::boot_a::StandIn> stand_ins;
    for (const harness::boot_a::StandIn& s : harness::boot_a::stand_ins()) {
        if (s.address == korvalis::address_of::game_init) {
            stand_ins.push_back({s.address, milestone_game_init});
        } else if (s.address == korvalis::address_of::game_frame_step) {
            stand_ins.push_back({s.address, milestone_game_frame_step});
        } else {
            stand_ins.push_back(s);
        }
    }
    stand_ins.push_back({korvalis::address_of::scheduler_audio_queue, milestone_scheduler_audio_queue});
    g_milestone_code = harness::boot_a::with_stand_ins(shell::game_code_functions(), stand_ins);
    korvalis::register_game_code(g_milestone_code);
    runtime_child::select_image_rom(built, app.path(), "milestone.z64");
    // A game that stops making frames never lets the clock move on.
    runtime_child::end_after(runtime_child::hang_watchdog, [] {
        std::fprintf(stderr, "[hang] after frame %d, %llu device buffers; the clock was %s\n", g_frames.load(),
            static_cast<unsigned long long>(g_buffers_played.load()), g_clock_stage.load());
    });

    std::atomic<bool> runtime_ended {false};
    std::thread clock_thread(run_clock, std::ref(clock), std::ref(device), std::cref(runtime_ended));

    static nucleon::recording::RenderRecord record;
    nucleon::recording::install(&record);
    std::string args[] = {"korvalis", "--game", built.entry.mod_game_id};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    talvex::StartupConfig config = runtime_child::headless_start_record(argv, &g_milestone_window);
    config.rsp_callbacks = nucleon::RspCallbacks {traced_getter};
    talvex::start_runtime(config);
    runtime_ended = true;
    clock_thread.join();

    // The device plays out what it holds.
    device.play_out();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(device.played().data()), static_cast<std::streamsize>(device.played().size()));
    std::lock_guard lock(g_trace_mutex);
    for (const std::string& line : g_trace) {
        std::fprintf(stderr, "[trace] %s\n", line.c_str());
    }
    std::fprintf(stderr, "[microcode] %s\n", g_microcode == rsp::aspMain ? "aspMain" : "other");
    std::fprintf(stderr, "[done]\n");
    std::fflush(stderr);
    std::exit(0);
}

// ---- The parent ---------------------------------------------------------------------

std::string g_milestone_output;

MATCHER(KeptAsMilestoneOutput, "") {
    g_milestone_output = arg;
    return true;
}

std::vector<std::string> trace_of(const std::string& output) {
    std::vector<std::string> trace;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[trace] ", 0) == 0) {
            trace.push_back(line.substr(8));
        }
    }
    return trace;
}

TEST(GameAudioMilestone, ATrackTheGameStartsIsHeardOnTimeAndInTune) {
    using namespace audio_measure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_milestone_child(), ::testing::ExitedWithCode(0), KeptAsMilestoneOutput());
    ASSERT_THAT(g_milestone_output, ::testing::HasSubstr("[done]"));
    EXPECT_THAT(g_milestone_output, ::testing::Not(::testing::HasSubstr("[error box]")));
    EXPECT_THAT(g_milestone_output, ::testing::HasSubstr("[microcode] aspMain"));

    // One audio task in flight: each frame built is run and done on the SP
    // Task Thread before the next is built, in the order built.
    const std::vector<std::string> trace = trace_of(g_milestone_output);
    std::size_t frames = 0;
    std::string pending;
    const auto around = [&](std::size_t at) {
        std::string text;
        for (std::size_t k = at < 6 ? 0 : at - 6; k < trace.size() && k <= at + 2; ++k) {
            text += "\n  " + trace[k];
        }
        return text;
    };
    for (std::size_t at = 0; at < trace.size(); ++at) {
        const std::string& line = trace[at];
        if (line.rfind("built ", 0) == 0) {
            ASSERT_TRUE(pending.empty()) << "a frame built while " << pending << " was in flight:" << around(at);
            pending = line.substr(6);
            ++frames;
        } else if (line.rfind("run ", 0) == 0) {
            ASSERT_EQ(line.substr(4), pending) << "the SP Task Thread ran another list than the one built:" << around(at);
        } else if (line.rfind("done ", 0) == 0) {
            ASSERT_EQ(line.substr(5), pending) << around(at);
            pending.clear();
        }
    }
    EXPECT_GE(frames, static_cast<std::size_t>(last_frame() - 10)) << "about one audio frame per video frame";
    EXPECT_THAT(trace, ::testing::Contains("music_start"));
    EXPECT_THAT(trace, ::testing::Contains("play_sfx"));

    std::vector<float> left, right, interleaved;
    ASSERT_TRUE(read_stereo_floats(milestone_audio_file(), left, right, interleaved)) << milestone_audio_file();
    write_float_wav(shell_tests_output_folder() + "/game_audio.wav", interleaved);

    // The track, hard left: each note on the tick grid of 184 game samples
    // from the first note's onset, within 1 ms, and in tune.
    constexpr double milestone_device_per_game = device_rate / milestone_game_rate;
    const double ms = device_rate / 1000.0;
    const float threshold = 0.01f;
    const std::size_t origin = onset(left, 0, threshold);
    ASSERT_LT(origin, left.size()) << "the track is never heard";
    const auto device_at = [&](std::uint32_t stream_time) {
        return static_cast<double>(origin) + heard_sounds::tick_of(stream_time) * milestone_tick_samples * milestone_device_per_game;
    };
    double last_onset = 0;
    for (std::size_t k = 0; k < sd::melody.size(); ++k) {
        const int key = sd::track_key(milestone_track_id, k);
        const std::string what = "track note " + std::to_string(k) + " (key " + std::to_string(key) + ")";
        const double expected = device_at(heard_sounds::note_start(k));
        const std::size_t found = onset(left, k == 0 ? 0 : static_cast<std::size_t>(expected - 5 * ms), threshold);
        EXPECT_NEAR(static_cast<double>(found), expected, 1.0 * ms) << what;
        last_onset = static_cast<double>(found);
        expect_clean_note(left, static_cast<std::size_t>(expected + 20 * ms),
            static_cast<std::size_t>(device_at(heard_sounds::note_end(k)) - 10 * ms), sd::pitch(0, key), what);
    }
    EXPECT_NEAR(last_onset - static_cast<double>(origin),
        device_at(heard_sounds::note_start(sd::melody.size() - 1)) - static_cast<double>(origin), 1.0 * ms)
        << "the span";

    // The cue, hard right: 60 video frames after the track's first note
    // (within 3), on the same tick grid, in tune.
    const std::size_t cue = onset(right, origin, threshold);
    ASSERT_LT(cue, right.size()) << "the cue is never heard";
    const double after = (static_cast<double>(cue) - static_cast<double>(origin)) / device_rate * milestone_video_rate;
    EXPECT_NEAR(after, cue_frame - track_frame, 3.0) << "video frames from the track's first note to the cue's";
    const double in_game_samples = (static_cast<double>(cue) - static_cast<double>(origin)) / milestone_device_per_game;
    const double off_grid = in_game_samples - milestone_tick_samples * std::round(in_game_samples / milestone_tick_samples);
    EXPECT_NEAR(off_grid / milestone_game_rate * 1000.0, 0.0, 1.0) << "ms off the tick grid";
    const double cue_end =
        static_cast<double>(cue) + heard_sounds::tick_of(sd::effect_ticks) * milestone_tick_samples * milestone_device_per_game;
    expect_clean_note(right, static_cast<std::size_t>(static_cast<double>(cue) + 20 * ms), static_cast<std::size_t>(cue_end - 10 * ms),
        sd::pitch(1, sd::effect_key(milestone_cue)), "the cue");

    // After the last release and the effect unit's tail, nothing beyond one
    // 16-bit step.
    const double tail = effect_tail(audiotools::synth_effect_table(2));
    const double end = std::max(device_at(heard_sounds::note_end(sd::melody.size() - 1)), cue_end);
    const std::size_t quiet = static_cast<std::size_t>(end + tail * milestone_device_per_game + 10 * ms);
    ASSERT_LT(quiet, left.size()) << "the file holds the tail";
    const double sample_step = 0.5 / 32768.0;
    EXPECT_LE(peak(left, quiet, left.size()), sample_step) << "after sample " << quiet;
    EXPECT_LE(peak(right, quiet, right.size()), sample_step) << "after sample " << quiet;
}

} // namespace
