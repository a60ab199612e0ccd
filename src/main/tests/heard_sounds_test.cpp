// The check of a run's recording (heard_sounds.h) on made-up recordings: a
// track's four notes and two effects as pure tones where the sound data puts
// them pass; each fault the check is there for fails it with its reason.
#include "heard_sounds.h"

#include "file_test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace sd = harness::sound_data;
using heard_sounds::device_frames_to;

constexpr std::uint32_t made_track = 2;
constexpr std::uint32_t made_cues[] = {5, 8, 3};
// Their onsets, in driver ticks after the track's first note: the second
// starts while the first sounds, the third alone.
constexpr int made_cue_ticks[] = {40, 70, 200};
constexpr double tick_frames = heard_sounds::tick_samples * heard_sounds::device_per_game;
// The silent place before the third effect where a case thins a chunk, and
// the frames dropped there (not a whole number of ticks: uncorrected, the
// third effect would be 2 ms off the grid).
constexpr std::size_t gap = 80000;
constexpr std::size_t dropped_frames = 300;

// What a case changes in the made-up run.
struct Fault {
    const char* name;
    double cents = 0;              // the track's note 2 detuned
    double note_shift_ms = 0;      // the track's note 1 moved
    double effect_late_frames = 0; // the second effect's onset after its start, in video frames
    bool thinned_gap = false;      // the output thinned a chunk in the silence before the third effect: 300 frames dropped
    bool thinned_note = false;     // it thinned a chunk inside the track's note 2
    double track_late_frames = 0;  // the track heard this many device frames later
    double track_returned = 0;     // music_start returned this many device frames after the call (logged as "until")
    const char* failure = nullptr; // the check's failure names this; none without
};

struct Made {
    std::vector<float> left, right;
    std::string log;
};

void tone(std::vector<float>& side, double from, double to, double hz) {
    for (auto i = static_cast<std::size_t>(std::ceil(from)); i < static_cast<std::size_t>(to) && i < side.size(); ++i) {
        side[i] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * (static_cast<double>(i) - from) / 48000.0));
    }
}

// A note's release from `from` on: from the note's level down by e every
// 1000 frames, for 6000 frames.
void release(std::vector<float>& side, double from) {
    for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(from) + 6000 && i < side.size(); ++i) {
        side[i] *= static_cast<float>(std::exp(-(static_cast<double>(i) - from) / 1000.0));
    }
}

// Writes the two sides as the recording queue does: interleaved floats.
void write_recording(const std::string& path, const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < right.size(); ++i) {
        interleaved.push_back(i < left.size() ? left[i] : 0.0f);
        interleaved.push_back(right[i]);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
}

// The check run on a recording and its log with the failures it reports
// kept instead of failing the test: what it counted and what it said, a
// line a failure.
struct Checked {
    heard_sounds::Heard heard;
    int failures = 0;
    std::string said;
};
Checked check_quietly(const std::string& path, const std::string& log) {
    ::testing::TestPartResultArray failures;
    Checked c;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        c.heard = heard_sounds::expect_heard(path, heard_sounds::sound_log(log));
    }
    c.failures = failures.size();
    for (int i = 0; i < failures.size(); ++i) {
        c.said += std::string(failures.GetTestPartResult(i).message()) + "\n";
    }
    return c;
}

// The track started at recording frame 4000 and heard 1200 frames (a video
// frame and a half) later; the effects after it on the grid, each heard a
// video frame after its start.
Made make_run(const Fault& f) {
    Made m;
    const std::size_t length = 140000;
    m.left.assign(length, 0.0f);
    m.right.assign(length, 0.0f);
    const double track_start = 4000, origin = track_start + 1200 + f.track_late_frames;
    m.log = "[sound] music_start " + std::to_string(made_track) + " 0 frame 10 byte " + std::to_string(4000 * 8);
    if (f.track_returned > 0) {
        m.log += " until " + std::to_string(static_cast<std::uint64_t>(track_start + f.track_returned) * 8);
    }
    m.log += "\n";
    const std::uint32_t id = korvalis::game::audio::first_music_id + made_track - 1;
    for (std::size_t k = 0; k < sd::melody.size(); ++k) {
        const double shift = k == 1 ? f.note_shift_ms * 48.0 : 0.0;
        const double cents = k == 2 ? f.cents : 0.0;
        tone(m.left, origin + device_frames_to(heard_sounds::note_start(k)) + shift,
            origin + device_frames_to(heard_sounds::note_end(k)) + shift, sd::pitch(0, sd::track_key(id, k)) * std::exp2(cents / 1200.0));
    }
    for (std::size_t n = 0; n < std::size(made_cues); ++n) {
        const double heard = origin + tick_frames * made_cue_ticks[n];
        const double late = n == 1 ? f.effect_late_frames * 800.0 : 0.0;
        auto started = static_cast<std::uint64_t>(heard - 800.0 - late);
        tone(m.right, heard, heard + device_frames_to(sd::effect_ticks), sd::pitch(1, sd::effect_key(made_cues[n])));
        m.log += "[sound] play_sfx " + std::to_string(made_cues[n]) + " frame " + std::to_string(20 + 10 * n) + " byte " +
            std::to_string(started * 8) + "\n";
        if (n == 2 && f.thinned_gap) {
            started -= dropped_frames;
        }
    }
    if (f.thinned_gap) {
        // 600 frames kept as 300 (level 1): the second 300 are gone.
        m.left.erase(m.left.begin() + gap + dropped_frames, m.left.begin() + gap + 2 * dropped_frames);
        m.right.erase(m.right.begin() + gap + dropped_frames, m.right.begin() + gap + 2 * dropped_frames);
        m.log += "[sound] thinned 1 byte " + std::to_string(gap * 8) + " size " + std::to_string(dropped_frames * 8) + "\n";
    }
    if (f.thinned_note) {
        const double at = origin + device_frames_to(heard_sounds::note_start(2)) + 2000;
        m.log += "[sound] thinned 1 byte " + std::to_string(static_cast<std::uint64_t>(at) * 8) + " size 64\n";
    }
    return m;
}

class HeardSoundsTest : public ::testing::TestWithParam<Fault> {
protected:
    talvex_test::TempFolder folder_;
};

TEST_P(HeardSoundsTest, AMadeUpRunPassesOrFailsWithItsFault) {
    const Fault& f = GetParam();
    const Made m = make_run(f);
    const std::string path = (folder_.path() / "run.f32").string();
    write_recording(path, m.left, m.right);
    const auto [heard, failures, said] = check_quietly(path, m.log);
    if (f.failure == nullptr) {
        EXPECT_EQ(failures, 0) << said;
        EXPECT_EQ(heard.track_notes, f.thinned_note ? 3 : 4);
        EXPECT_EQ(heard.notes_thinned, f.thinned_note ? 1 : 0);
        EXPECT_EQ(heard.effects, 3);
        EXPECT_EQ(heard.effects_thinned, 0);
        EXPECT_EQ(heard.effects_in_tune, 1) << "the third, alone";
        EXPECT_EQ(heard.effects_not_measurable, 0);
    } else {
        EXPECT_NE(said.find(f.failure), std::string::npos) << "expected a failure naming \"" << f.failure << "\", got:\n" << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HeardSoundsTest,
    ::testing::Values(Fault {.name = "clean"}, Fault {.name = "thinned_gap", .thinned_gap = true},
        Fault {.name = "thinned_note", .thinned_note = true}, Fault {.name = "detuned", .cents = 3.0, .failure = "note 2 (key"},
        Fault {.name = "off_the_grid", .note_shift_ms = 2.0, .failure = "its onset"},
        Fault {.name = "late", .effect_late_frames = 4.0, .failure = "not heard within 3 video frames"},
        // The bound counts from the call's return: a track whose loading
        // took three video frames is on time when heard 1.5 after it.
        Fault {.name = "track_loaded_long", .track_late_frames = 2400, .track_returned = 2400},
        Fault {.name = "track_late", .track_late_frames = 2400, .failure = "video frames from its start to its onset"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A burst of one effect, started on three frames in a row (as held fire
// plays it), each heard half a video frame after its start: the first start
// finds silence and its onset lies before the second's place, so it is
// measured; the later ones are not measurable. When the first is silent,
// the second's onset is not taken for it.
struct Burst {
    const char* name;
    bool first_heard;
    int measured, not_measurable;
};
class HeardBurstTest : public ::testing::TestWithParam<Burst> {
protected:
    talvex_test::TempFolder folder_;
};

TEST_P(HeardBurstTest, OnlyAnOnsetBeforeTheNextStartCountsForABurstsFirstStart) {
    const Burst& b = GetParam();
    constexpr std::uint32_t cue = 6;
    std::vector<float> right(60000, 0.0f);
    std::string log;
    for (int n = 0; n < 3; ++n) {
        const double started = 10000.0 + 800.0 * n;
        if (n > 0 || b.first_heard) {
            tone(right, started + 400.0, started + 400.0 + device_frames_to(sd::effect_ticks), sd::pitch(1, sd::effect_key(cue)));
        }
        log += "[sound] play_sfx " + std::to_string(cue) + " frame " + std::to_string(100 + n) + " byte " +
            std::to_string(static_cast<std::uint64_t>(started) * 8) + "\n";
    }
    const std::string path = (folder_.path() / "burst.f32").string();
    write_recording(path, {}, right);
    const heard_sounds::Heard heard = heard_sounds::expect_heard(path, heard_sounds::sound_log(log));
    EXPECT_EQ(heard.effects, b.measured);
    EXPECT_EQ(heard.effects_not_measurable, b.not_measurable);
    EXPECT_EQ(heard.effects_in_tune, 0) << "no start of a burst sounds alone";
}

INSTANTIATE_TEST_SUITE_P(Bursts, HeardBurstTest, ::testing::Values(Burst {"heard", true, 1, 2}, Burst {"first_silent", false, 0, 3}),
    [](const ::testing::TestParamInfo<Burst>& info) { return std::string(info.param.name); });

// An effect heard late within its bound whose release rings on past its
// note's length into the window before the next start, the starts lying a
// note's length apart (a loaded machine's frames): the ringing is the first
// effect's, and the second is not measurable. The same sound with no start
// logged for it is sound before the second's start, a fault.
struct Ringing {
    const char* name;
    bool first_logged;
    int failures, measured, not_measurable;
};
class HeardRingingTest : public ::testing::TestWithParam<Ringing> {
protected:
    talvex_test::TempFolder folder_;
};

TEST_P(HeardRingingTest, ARingingReleaseIsTheEarlierEffectsSound) {
    const Ringing& r = GetParam();
    constexpr std::uint32_t cue = 6;
    const double hz = sd::pitch(1, sd::effect_key(cue));
    const double first = 10000, heard = first + 2300, released = heard + device_frames_to(sd::effect_ticks) + tick_frames;
    const double second = 39000;
    std::vector<float> right(80000, 0.0f);
    tone(right, heard, released + 6000, hz);
    release(right, released);
    tone(right, second + 800, second + 800 + device_frames_to(sd::effect_ticks), hz);
    std::string log;
    for (const auto& [frame, at] : {std::pair {100, first}, std::pair {101, second}}) {
        if (frame == 101 || r.first_logged) {
            log += "[sound] play_sfx " + std::to_string(cue) + " frame " + std::to_string(frame) + " byte " +
                std::to_string(static_cast<std::uint64_t>(at) * 8) + "\n";
        }
    }
    const std::string path = (folder_.path() / "ringing.f32").string();
    write_recording(path, {}, right);
    const auto [counted, failures, said] = check_quietly(path, log);
    EXPECT_EQ(failures, r.failures) << said;
    if (r.failures > 0) {
        EXPECT_NE(said.find("the right side sounds before the effect was started"), std::string::npos) << said;
    }
    EXPECT_EQ(counted.effects, r.measured);
    EXPECT_EQ(counted.effects_not_measurable, r.not_measurable);
}

INSTANTIATE_TEST_SUITE_P(Releases, HeardRingingTest,
    ::testing::Values(Ringing {"after_its_start", true, 0, 1, 1}, Ringing {"with_no_start", false, 1, 0, 0}),
    [](const ::testing::TestParamInfo<Ringing>& info) { return std::string(info.param.name); });

// An effect whose note a thinned chunk shortened in the recording: the
// output dropped 4000 of its frames, so it ends 400 frames after the next
// effect's start, before that one is heard, though its full length would
// hold it past the next start's bound. Its release there is not the next
// effect's onset: the next effect is not measurable.
TEST(HeardSoundsThinnedTest, AnEffectAThinnedChunkShortenedEndsBeforeTheNextIsHeard) {
    const talvex_test::TempFolder folder;
    constexpr std::uint32_t cue = 6;
    const double hz = sd::pitch(1, sd::effect_key(cue));
    constexpr double first = 10000, heard = first + 800, dropped = 4000, chunk = 16000;
    const double ends = heard + device_frames_to(sd::effect_ticks) - dropped;
    // The next effect heard on the first's tick grid (the dropped frames
    // counted), 800 frames after its start.
    const double next_heard = heard + 60 * tick_frames - dropped, next = std::floor(next_heard - 800);
    std::vector<float> right(70000, 0.0f);
    tone(right, heard, ends + 6000, hz);
    release(right, ends);
    std::vector<float> next_note(right.size(), 0.0f);
    tone(next_note, next_heard, next_heard + device_frames_to(sd::effect_ticks), hz);
    for (std::size_t i = 0; i < right.size(); ++i) {
        right[i] += next_note[i];
    }
    std::string log;
    for (const auto& [frame, at] : {std::pair {100, first}, std::pair {101, next}}) {
        log += "[sound] play_sfx " + std::to_string(cue) + " frame " + std::to_string(frame) + " byte " +
            std::to_string(static_cast<std::uint64_t>(at) * 8) + "\n";
    }
    // 8000 frames kept as 4000 (level 1).
    log += "[sound] thinned 1 byte " + std::to_string(static_cast<std::uint64_t>(chunk) * 8) + " size " +
        std::to_string(static_cast<std::uint64_t>(dropped) * 8) + "\n";
    const std::string path = (folder.path() / "shortened.f32").string();
    write_recording(path, {}, right);
    const auto [counted, failures, said] = check_quietly(path, log);
    EXPECT_EQ(failures, 0) << said;
    EXPECT_EQ(counted.effects, 1);
    EXPECT_EQ(counted.effects_not_measurable, 1);
}

// An effect started so near the recording's end that its note runs past it
// (the program quit while it sounded) is counted as not measurable, not as a
// fault of the run.
TEST(HeardSoundsEndTest, AnEffectCutByTheRecordingsEndIsNotMeasurable) {
    const talvex_test::TempFolder folder;
    constexpr std::uint32_t cue = 6;
    const double started = 10000.0;
    std::vector<float> right(static_cast<std::size_t>(started) + 2000, 0.0f);
    tone(right, started + 400.0, started + 400.0 + device_frames_to(sd::effect_ticks), sd::pitch(1, sd::effect_key(cue)));
    const std::string path = (folder.path() / "cut.f32").string();
    write_recording(path, {}, right);
    const std::string log =
        "[sound] play_sfx " + std::to_string(cue) + " frame 100 byte " + std::to_string(static_cast<std::uint64_t>(started) * 8) + "\n";
    const auto [heard, failures, said] = check_quietly(path, log);
    EXPECT_EQ(failures, 0) << said;
    EXPECT_EQ(heard.effects, 0);
    EXPECT_EQ(heard.effects_not_measurable, 1);
}

} // namespace
