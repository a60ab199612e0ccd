#pragma once
// What a run of the stage program sounded like. The stage program records
// its audio output, gapless, into the file TALVEX_STAGE_AUDIO_FILE names and
// logs each track and effect the game starts on its standard error
// (stage/stage_audio.h); its SDL device opens on the disk driver, whose own
// output (silence) goes to /dev/null: a run of many minutes would otherwise
// leave hundreds of megabytes of it in the home. After the run, the recording is checked against the
// log with heard_sounds.h: every track's notes in tune (1 cent) and on its
// tick grid (1 ms), every sound's onset within 4 video frames of the frame
// it was started at (a program on a loaded machine can have its audio thread
// a retrace behind the game's: one frame more than a run in the test's own
// process), on the same grid; an effect started while others sound that
// cannot be told apart from them is counted as not measurable.
//
//   const program_test::HeardRun heard(home.path());
//   auto program = start(STAGE_EXECUTABLE, heard.environment());
//   ... the run, until the program ended ...
//   heard.check(program->output(), "the first start");

#include "heard_sounds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace program_test {

// Video frames from a sound's start to its onset in a program's run.
inline constexpr double program_start_frames = 4.0;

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
        const heard_sounds::Heard heard = heard_sounds::expect_heard(file_.string(), log, program_start_frames);
        std::printf("[heard] %s: %d tracks and %d effects started; notes %d, effects %d (in tune %d, not measurable %d); "
                    "thinned: %zu chunks, notes %d, effects %d; worst %.3f cents, %.3f ms off the grid, %.2f video frames to an onset\n",
            run.c_str(), tracks, effects, heard.track_notes, heard.effects, heard.effects_in_tune, heard.effects_not_measurable,
            log.thinned.size(), heard.notes_thinned, heard.effects_thinned, heard.worst_cents, heard.worst_onset_ms,
            heard.latest_start_frames);
        EXPECT_GE(tracks, 1) << run << ": no track was started";
        EXPECT_GE(heard.track_notes, 1) << run << ": no note of a track was measured";
        EXPECT_GE(heard.effects, 1) << run << ": no effect's onset was measured";
        return heard;
    }

private:
    std::filesystem::path file_;
};

} // namespace program_test
