#pragma once
// What a run of the stage program sounded like. The stage program records
// its audio output, gapless, into the file TALVEX_STAGE_AUDIO_FILE names and
// logs each track and effect the game starts on its standard error
// (stage/stage_audio.h); its SDL device opens on the disk driver, whose own
// output (silence) goes to /dev/null: a run of many minutes would otherwise
// leave hundreds of megabytes of it in the home. After the run, the recording is checked against the
// log with heard_sounds.h: every track's notes in tune (1 cent) and on its
// tick grid (1 ms), every sound's onset within the bound below of the
// recording's length when its start's call returned, on the same grid; an effect started while
// others sound that cannot be told apart from them is counted as not
// measurable.
//
//   const program_test::HeardRun heard(home.path());
//   auto program = start(STAGE_EXECUTABLE, heard.environment());
//   ... the run, until the program ended ...
//   heard.check(program->output(), "the first start");
//
// A check that fails keeps its evidence in the test output folder: the
// program's output (the sound log) as "<run>.sound_log.txt" and the
// recording as "<run>.stage_audio.f32", where the run's words are joined by
// '_'. The home goes with the test, and a failure under load may not come
// back on the next run.

#include "heard_sounds.h"
#include "image_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace program_test {

// Video frames from a sound's start to its onset in a program's run, from
// the audio path's design, in game samples (22050 Hz: 367.5 a video frame).
// The start counts from where the recording stood when the game's
// music_start or play_sfx returned, as the stage program logs it: the sound
// was started in the driver before that. Not from where it stood when the
// game made the call: music_start first loads the track from the cartridge,
// waiting for its DMA, and at each such wait the audio thread builds a frame
// for a retrace that came meanwhile and hands the one before to the output;
// how many retraces come in that wall time depends on the machine's load (a
// CI run at a load of 55 counted 4.78 video frames from the call).
// - the audio manager hands the frame it built at one retrace to the output
//   at the next, so one built frame may not be recorded yet when the call
//   returns: at most 544 samples (a frame is the 368 of a video frame less
//   what the interface still holds, plus 160 extra, rounded down to 16 and
//   16 more: 544 when a late audio thread finds the interface drained);
// - if that frame was built before the start, the next frame built takes it
//   at its first driver tick, one every 8333 us: within 184 samples;
// - the output converter gives frames out in whole blocks of 147 once the
//   filter's reach of 12 past them has arrived: at most 158 held back;
// - an onset is found where the sound first passes the onset threshold,
//   within the 1 ms every onset is measured to (the tick grid's tolerance):
//   22.05 samples.
// The same holds for the stepped runs in the test's own process, within
// heard_sounds' 3 frames. (A run at a load of 60-70 measured 2.39.)
inline constexpr double unrecorded_frame_samples = 544;
inline constexpr double driver_tick_samples = 184;
inline constexpr double converter_held_samples = 147 + 12 - 1;
inline constexpr double onset_found_samples = heard_sounds::onset_ms * heard_sounds::game_rate / 1000.0;
inline constexpr double program_start_frames =
    (unrecorded_frame_samples + driver_tick_samples + converter_held_samples + onset_found_samples) /
    (heard_sounds::game_rate / heard_sounds::video_rate);

class HeardRun {
public:
    explicit HeardRun(const std::filesystem::path& home) : file_(home / "stage_audio.f32") {}

    const std::filesystem::path& file() const { return file_; }

    // The environment values of the stage program that record its sound.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"TALVEX_STAGE_AUDIO_FILE", file_.string()}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}};
    }

    // Checks the recording against the sound log in the program's `output`
    // and prints the figures, headed by `run`: at least one track started
    // and every note of it measured or thinned, at least one effect's onset
    // measured. Returns what was measured.
    heard_sounds::Heard check(const std::string& output, const std::string& run) const {
        const heard_sounds::SoundLog log = heard_sounds::sound_log(output);
        int tracks = 0, effects = 0;
        for (const heard_sounds::SoundStart& s : log.starts) {
            (s.music ? tracks : effects) += 1;
        }
        const bool failed_before = ::testing::Test::HasFailure();
        const heard_sounds::Heard heard = heard_sounds::expect_heard(file_.string(), log, program_start_frames);
        std::printf("[heard] %s: %d tracks and %d effects started; notes %d, effects %d (in tune %d, not measurable %d); "
                    "thinned: %zu chunks, notes %d, effects %d; worst %.3f cents, %.3f ms off the grid, %.2f video frames to an onset\n",
            run.c_str(), tracks, effects, heard.track_notes, heard.effects, heard.effects_in_tune, heard.effects_not_measurable,
            log.thinned.size(), heard.notes_thinned, heard.effects_thinned, heard.worst_cents, heard.worst_onset_ms,
            heard.latest_start_frames);
        EXPECT_GE(tracks, 1) << run << ": no track was started";
        EXPECT_GE(heard.track_notes, 1) << run << ": no note of a track was measured";
        EXPECT_GE(heard.effects, 1) << run << ": no effect's onset was measured";
        if (!failed_before && ::testing::Test::HasFailure()) {
            keep_evidence(output, run);
        }
        return heard;
    }

private:
    void keep_evidence(const std::string& output, const std::string& run) const {
        std::string name = run;
        std::replace(name.begin(), name.end(), ' ', '_');
        const std::filesystem::path log_path = vantil::test::outputPath(name + ".sound_log.txt");
        const std::filesystem::path kept = vantil::test::outputPath(name + ".stage_audio.f32");
        std::ofstream(log_path, std::ios::binary) << output;
        // A rename when the output folder is on the recording's file
        // system, a copy otherwise.
        std::error_code error;
        std::filesystem::rename(file_, kept, error);
        if (error) {
            error.clear();
            std::filesystem::copy_file(file_, kept, std::filesystem::copy_options::overwrite_existing, error);
        }
        std::printf("[heard] %s: the sound log is kept in %s, the recording in %s%s\n", run.c_str(), log_path.string().c_str(),
            kept.string().c_str(), error ? (" (not kept: " + error.message() + ")").c_str() : "");
    }

    std::filesystem::path file_;
};

} // namespace program_test
