#pragma once
// Whether the sound of a run over a stage image was heard as the game started
// it: a gapless recording of the program's audio output (float stereo at
// 48000 Hz, left first: the stage program's recording queue) beside the
// sound log of that run, which names each track and effect the game started
// with the bytes recorded when the game made the call and when the call
// returned (the sound was started in the driver in between).
//
// The stage images' sound data (harness/sound_data.h) makes every sound
// measurable: a track is four notes of a raw sine, hard left; an effect one
// note of an ADPCM sine, hard right; the sound driver starts each note on
// its tick grid of 184 game samples at 22050 Hz.
//
// Tolerances, as the audio milestone holds the lock-step device to:
// - pitch: every held note within 1 cent, no underrun, no period off by
//   1 % (a thinned join) and no click;
// - time: every note of a track on the tick grid from the track's first note
//   within 1 ms, and every effect's onset on the same grid from the first
//   sound measured within 1 ms;
// - start: each sound's first onset within 3 video frames (2400 device
//   frames) after the recording's length when its start's call returned,
//   and never before the length when the call was made (the caller may
//   state another bound: see expect_heard).
//
// Effects overlap in a game (a shot while the last still sounds). An effect
// started while others sound is measured on what remains once the others are
// taken out: each sounding effect's tone is fitted (amplitude and phase at
// its known pitch) over the 2048 frames before the start and subtracted.
// That needs each of them settled before that window (past its attack) and
// still held after the start's bound (its note's length in the recording is
// shorter by the frames thinned chunks dropped from it); an effect whose start finds
// something else (a tone starting, ending or not fitted to within half the
// onset threshold) is counted as not measurable, and so is one whose window
// still rings with a sound that began at another effect's onset (a release
// outlasting its note). Effects started after it
// do not hide its onset: a sound lies in the recording only from the place
// its start was logged at, so the first onset found before the next start's
// place is this effect's; one found at or after that place is counted as not
// measurable (a burst of one effect a frame, as held fire plays it, is
// measured at its first start when that start finds silence). Its pitch is
// measured only while it sounds alone. An effect whose note would run past
// the recording's end (the program quit while it sounded) is counted as not
// measurable.
//
// A chunk the output thinned (the log names it, with its level and the
// frames it kept) dropped frames: every later place is corrected by them
// (within 2^level - 1 frames a chunk), and a note, or an effect's onset, it
// falls in is counted as thinned and not measured.
//
//   const heard_sounds::SoundLog log = heard_sounds::sound_log(output);
//   const heard_sounds::Heard heard = heard_sounds::expect_heard(file, log);
//   EXPECT_GE(heard.effects, 3);

#include "audio_measure.h"

#include "harness/sound_data.h"
#include "translated/game/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace heard_sounds {

inline constexpr double game_rate = 22050.0;
inline constexpr double video_rate = 60.0;
inline constexpr double device_per_game = audio_measure::device_rate / game_rate;
inline constexpr std::uint32_t tick_samples = 184;
inline constexpr double device_frame_bytes = 8.0;
inline constexpr float onset_threshold = 0.01f;
inline constexpr double pitch_cents = 1.0;
inline constexpr double onset_ms = 1.0;
inline constexpr double start_frames = 3.0;

// The driver tick, from a sound's first, at which its stream reaches time t
// (two stream ticks a driver tick).
inline std::uint32_t tick_of(std::uint32_t t) {
    return t == 0 ? 0 : (t + 1) / 2 - 1;
}
// Stream times of a track's note k's start and end.
inline std::uint32_t note_start(std::size_t k) {
    return static_cast<std::uint32_t>(k) * (harness::sound_data::note_ticks + harness::sound_data::gap_ticks);
}
inline std::uint32_t note_end(std::size_t k) {
    return note_start(k) + harness::sound_data::note_ticks;
}
// Device frames from a sound's first note to the driver tick of stream time t.
inline double device_frames_to(std::uint32_t t) {
    return tick_of(t) * tick_samples * device_per_game;
}

// One line of the sound log.
struct SoundStart {
    bool music = false;      // music_start, else play_sfx
    std::uint32_t id = 0;    // the track's index (from 1) or the effect's cue
    std::uint64_t frame = 0; // game frames stepped before
    std::uint64_t byte = 0;  // bytes recorded when the game called it
    std::uint64_t until = 0; // bytes recorded when the call returned (the sound
                             // was started in between); `byte` when not logged
};

// A chunk the output thinned: where it lies in the recording and how long
// (bytes), and its level (it kept every 2^level-th frame).
struct Span {
    std::uint64_t byte = 0, size = 0;
    unsigned level = 0;
};

struct SoundLog {
    std::vector<SoundStart> starts; // in order
    std::vector<Span> thinned;      // chunks the output thinned, in order
};

// The sound log's lines in `output` ("[sound] ...").
inline SoundLog sound_log(const std::string& output) {
    SoundLog log;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        SoundStart s;
        unsigned id = 0, loop = 0;
        unsigned long long frame = 0, byte = 0, size = 0, until = 0;
        if (std::sscanf(line.c_str(), "[sound] thinned %u byte %llu size %llu", &id, &byte, &size) == 3) {
            log.thinned.push_back({byte, size, id});
            continue;
        }
        int fields =
            std::sscanf(line.c_str(), "[sound] music_start %u %u frame %llu byte %llu until %llu", &id, &loop, &frame, &byte, &until);
        if (fields >= 4) {
            s.music = true;
            fields -= 1;
        } else if ((fields = std::sscanf(line.c_str(), "[sound] play_sfx %u frame %llu byte %llu until %llu", &id, &frame, &byte, &until)) <
            3) {
            continue;
        }
        s.id = id;
        s.frame = frame;
        s.byte = byte;
        s.until = fields == 4 ? until : byte;
        log.starts.push_back(s);
    }
    return log;
}

// What was measured, for the run's report.
struct Heard {
    int track_notes = 0;     // notes of tracks measured (onset and pitch)
    int effects = 0;         // effects whose onset was measured
    int effects_in_tune = 0; // of those, measured in tune (sounding alone)
    int effects_not_measurable = 0;
    int notes_thinned = 0;          // track notes not measured: a thinned chunk falls in them
    int effects_thinned = 0;        // effects' onsets not measured: a thinned chunk falls in them
    double worst_cents = 0;         // the largest pitch error
    double worst_onset_ms = 0;      // the largest distance from the tick grid
    double latest_start_frames = 0; // the longest time from a start to its onset
};

namespace detail {

inline double pitch_of_effect(std::uint32_t cue) {
    return harness::sound_data::pitch(1, harness::sound_data::effect_key(cue));
}
inline double effect_frames() {
    return device_frames_to(harness::sound_data::effect_ticks);
}

// Solves the normal equations a x = b (n unknowns, a row-major) by
// elimination with partial pivoting; false when singular.
inline bool solve(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) {
                pivot = r;
            }
        }
        if (std::abs(a[pivot * n + c]) < 1e-12) {
            return false;
        }
        for (std::size_t k = 0; k < n; ++k) {
            std::swap(a[c * n + k], a[pivot * n + k]);
        }
        std::swap(b[c], b[pivot]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r != c) {
                const double f = a[r * n + c] / a[c * n + c];
                for (std::size_t k = c; k < n; ++k) {
                    a[r * n + k] -= f * a[c * n + k];
                }
                b[r] -= f * b[c];
            }
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        b[c] /= a[c * n + c];
    }
    return true;
}

// x[from, to) less the tones at `pitches` fitted over x[fit_from, fit_to)
// (the sides' frames, indexed from `from`); empty when the fit fails.
inline std::vector<float> without_tones(const std::vector<float>& x, std::size_t fit_from, std::size_t fit_to, std::size_t from,
    std::size_t to, const std::vector<double>& pitches) {
    const std::size_t n = 2 * pitches.size();
    const auto basis = [&](std::size_t i, std::size_t k) {
        const double angle = 2.0 * std::numbers::pi * pitches[k / 2] * static_cast<double>(i) / audio_measure::device_rate;
        return k % 2 == 0 ? std::cos(angle) : std::sin(angle);
    };
    std::vector<double> a(n * n, 0.0), b(n, 0.0);
    for (std::size_t i = fit_from; i < fit_to; ++i) {
        for (std::size_t r = 0; r < n; ++r) {
            const double br = basis(i, r);
            b[r] += br * x[i];
            for (std::size_t c = 0; c < n; ++c) {
                a[r * n + c] += br * basis(i, c);
            }
        }
    }
    if (n != 0 && !solve(a, b, n)) {
        return {};
    }
    std::vector<float> rest(to - from);
    for (std::size_t i = from; i < to; ++i) {
        double v = x[i];
        for (std::size_t k = 0; k < n; ++k) {
            v -= b[k] * basis(i, k);
        }
        rest[i - from] = static_cast<float>(v);
    }
    return rest;
}

} // namespace detail

// Checks the recording at `path` against the run's sound log: every track
// started, every effect started (see the file comment for what is measured
// and the tolerances). The recording is also written as a WAV file beside
// it. Returns what was measured.
//
// `bound_frames` is the start bound in video frames, counted from where the
// recording stood when the start's call returned. An audio frame the game
// built waits for the next retrace to be handed to the output, the next
// frame takes the start at its first driver tick, and the output's converter
// holds back up to 158 game frames (the derivation, with the largest frame
// a late audio thread builds, is in
// src/main/program/tests/window/heard_run.h).
inline Heard expect_heard(const std::string& path, const SoundLog& log, double bound_frames = start_frames) {
    const std::vector<SoundStart>& starts = log.starts;
    using namespace audio_measure;
    namespace sd = harness::sound_data;
    Heard heard;
    std::vector<float> left, right, interleaved;
    if (!read_stereo_floats(path, left, right, interleaved)) {
        ADD_FAILURE() << "the recording " << path << " cannot be read";
        return heard;
    }
    write_float_wav(path + ".wav", interleaved);
    const double ms = device_rate / 1000.0;
    const double start_bound = bound_frames * device_rate / video_rate;
    const auto frame_of = [](const SoundStart& s) { return static_cast<std::size_t>(static_cast<double>(s.byte) / device_frame_bytes); };
    // Where the recording stood when the start's call returned: the bound
    // counts from there (the sound was started before).
    const auto until_of = [](const SoundStart& s) { return static_cast<std::size_t>(static_cast<double>(s.until) / device_frame_bytes); };
    // Whether a chunk the output thinned meets device frames [from, to).
    const auto thinned = [&](double from, double to) {
        return std::any_of(log.thinned.begin(), log.thinned.end(), [&](const Span& t) {
            const double begins = static_cast<double>(t.byte) / device_frame_bytes;
            const double ends = static_cast<double>(t.byte + t.size) / device_frame_bytes;
            return begins < to && ends > from;
        });
    };
    // The frames thinned chunks starting in [from, to) dropped.
    const auto dropped = [&](double from, double to) {
        double frames = 0;
        for (const Span& t : log.thinned) {
            const double begins = static_cast<double>(t.byte) / device_frame_bytes;
            if (begins >= from && begins < to) {
                frames += static_cast<double>(t.size) / device_frame_bytes * (std::exp2(t.level) - 1.0);
            }
        }
        return frames;
    };
    // Where in the recording the sound heard at `origin` reaches `frames` later.
    const auto place = [&](double origin, double frames) { return origin + frames - dropped(origin, origin + frames); };
    double grid_origin = -1; // the first onset measured: later ones are on its tick grid
    const auto on_grid = [&](double at, const std::string& what) {
        if (grid_origin < 0) {
            grid_origin = at;
            return;
        }
        const double in_game = (at - grid_origin + dropped(grid_origin, at)) / device_per_game;
        const double off = (in_game - tick_samples * std::round(in_game / tick_samples)) / game_rate * 1000.0;
        EXPECT_NEAR(off, 0.0, onset_ms) << what << ": ms off the tick grid";
        heard.worst_onset_ms = std::max(heard.worst_onset_ms, std::abs(off));
    };
    const auto started_within = [&](std::size_t from, std::size_t found, const std::string& what) {
        const double frames = std::max(0.0, (static_cast<double>(found) - static_cast<double>(from)) * video_rate / device_rate);
        EXPECT_LE(frames, bound_frames) << what << ": video frames from its start to its onset";
        heard.latest_start_frames = std::max(heard.latest_start_frames, frames);
    };
    const auto note_cents = [&](double error) { heard.worst_cents = std::max(heard.worst_cents, std::abs(error)); };
    // Whether what sounds on the right side in [from, to) is the tail of a
    // sound that began at an effect's onset (another start than start
    // `self`, heard within the start bound): an effect's release outlasts
    // its note by a little, so when the game's frames lie far apart (a
    // loaded machine: about one effect a note's length) it can still ring
    // in the next start's window. The sounding stretch is followed back in
    // 10 ms steps (a full period of every effect's tone) to where it passed
    // half the onset threshold.
    const auto rings_from_a_start = [&](std::size_t from, std::size_t to, std::size_t self) {
        const float floor = onset_threshold / 2;
        std::size_t last = to;
        while (last > from && std::abs(right[last - 1]) < floor) {
            --last;
        }
        const auto step = static_cast<std::size_t>(10 * ms);
        std::size_t began = last;
        while (began >= step && peak(right, began - step, began) >= floor) {
            began -= step;
        }
        began = onset(right, began, floor);
        for (std::size_t o = 0; o < starts.size(); ++o) {
            const SoundStart& other = starts[o];
            const double heard_by = static_cast<double>(std::max(frame_of(other), until_of(other))) + start_bound;
            if (o != self && !other.music && frame_of(other) <= began && static_cast<double>(began) <= heard_by) {
                return true;
            }
        }
        return false;
    };

    for (std::size_t n = 0; n < starts.size(); ++n) {
        const SoundStart& s = starts[n];
        const std::size_t at = frame_of(s);
        const std::size_t until = std::max(at, until_of(s));
        const std::string what = std::string(s.music ? "track " : "effect ") + std::to_string(s.id) + " started at game frame " +
            std::to_string(s.frame) + " (recording frame " + std::to_string(at) + ")";
        if (at > left.size()) {
            ADD_FAILURE() << what << ": past the recording's end (" << left.size() << " frames)";
            continue;
        }
        if (s.music) {
            // A track starts once the one before it stopped: only a start
            // into silence is bound to the start bound.
            const bool quiet = peak(left, at > 2048 ? at - 2048 : 0, at) < onset_threshold;
            std::size_t from = at;
            while (!quiet && from < left.size() && peak(left, from, from + static_cast<std::size_t>(10 * ms)) >= onset_threshold) {
                from += static_cast<std::size_t>(ms);
            }
            const std::size_t origin = onset(left, from, onset_threshold);
            if (origin >= left.size()) {
                ADD_FAILURE() << what << ": never heard";
                continue;
            }
            if (quiet) {
                started_within(until, origin, what);
            }
            on_grid(static_cast<double>(origin), what);
            const std::uint32_t id = korvalis::game::audio::first_music_id + s.id - 1;
            for (std::size_t k = 0; k < sd::melody.size(); ++k) {
                const int key = sd::track_key(id, k);
                const std::string note = what + ", note " + std::to_string(k) + " (key " + std::to_string(key) + ")";
                const double expected = place(static_cast<double>(origin), device_frames_to(note_start(k)));
                const double ends = place(static_cast<double>(origin), device_frames_to(note_end(k)));
                if (thinned(expected - 5 * ms, ends)) {
                    ++heard.notes_thinned;
                    continue;
                }
                const std::size_t found = onset(left, static_cast<std::size_t>(expected - 5 * ms), onset_threshold);
                EXPECT_NEAR(static_cast<double>(found), expected, onset_ms * ms) << note << ": its onset";
                heard.worst_onset_ms = std::max(heard.worst_onset_ms, std::abs(static_cast<double>(found) - expected) / ms);
                note_cents(expect_clean_note(
                    left, static_cast<std::size_t>(expected + 20 * ms), static_cast<std::size_t>(ends - 10 * ms), sd::pitch(0, key), note));
                ++heard.track_notes;
            }
            continue;
        }

        // An effect whose note would run past the recording's end (the
        // program quit while it sounded) cannot be measured whole.
        if (static_cast<double>(until) + start_bound + detail::effect_frames() > static_cast<double>(right.size())) {
            ++heard.effects_not_measurable;
            continue;
        }

        // The effects sounding around this start, by their own starts: each
        // sounds from at most the start bound after its start for its note's
        // length, which thinned chunks in it shorten in the recording.
        const double window = 2048;
        const double settle = 25 * ms;
        std::vector<double> pitches;
        bool measurable = true;
        bool alone = true;        // nothing else sounds while its note is held
        bool others_near = false; // another effect sounds in the window or after the start
        // The first effect started later than this one, within its search:
        // its sound lies in the recording only from its own place on, so an
        // onset found before that place is this effect's.
        double later = std::numeric_limits<double>::infinity();
        for (std::size_t o = 0; o < starts.size(); ++o) {
            const SoundStart& other = starts[o];
            if (o == n || other.music) {
                continue;
            }
            const double begins = static_cast<double>(frame_of(other));
            const double heard_by = static_cast<double>(std::max(frame_of(other), until_of(other))) + start_bound; // its latest onset
            const double ends = heard_by + detail::effect_frames() + 10 * ms;
            const double here = static_cast<double>(at);
            const double latest = static_cast<double>(until) + start_bound; // this effect's latest onset
            if (ends < here - window || begins > latest + detail::effect_frames()) {
                continue; // over before the window, or after this note
            }
            alone = false;
            others_near = others_near || begins <= latest;
            if (begins > here) {
                later = std::min(later, begins);
                continue; // starts after this effect: its note is not alone
            }
            if (heard_by + settle <= here - window && place(begins, detail::effect_frames()) - 10 * ms > latest) {
                pitches.push_back(detail::pitch_of_effect(other.id)); // held across the window and the start
            } else if (begins != here) {
                measurable = false; // starting or ending across the window
            }
        }
        const std::size_t fit_from = at > static_cast<std::size_t>(window) ? at - static_cast<std::size_t>(window) : 0;
        const std::size_t search_to = std::min(right.size(), until + static_cast<std::size_t>(start_bound + 10 * ms));
        std::vector<float> rest;
        if (measurable && search_to > at) {
            rest = detail::without_tones(right, fit_from, at, fit_from, search_to, pitches);
            measurable = !rest.empty() && peak(rest, 0, at - fit_from) < onset_threshold / 2;
        }
        if (!measurable && !others_near && !rest.empty() && !rings_from_a_start(fit_from, at, n)) {
            ADD_FAILURE() << what << ": the right side sounds before the effect was started, with no other effect near";
            continue;
        }
        if (!measurable) {
            ++heard.effects_not_measurable;
            continue;
        }
        const std::size_t found = fit_from + onset(rest, at - fit_from, onset_threshold);
        if (static_cast<double>(found) >= later) {
            ++heard.effects_not_measurable; // the onset may be the later effect's
            continue;
        }
        if (found >= search_to) {
            ADD_FAILURE() << what << ": not heard within " << bound_frames << " video frames";
            continue;
        }
        if (thinned(static_cast<double>(fit_from), static_cast<double>(found) + 10 * ms)) {
            ++heard.effects_thinned;
            continue;
        }
        started_within(until, found, what);
        on_grid(static_cast<double>(found), what);
        ++heard.effects;
        if (alone && !thinned(static_cast<double>(found), static_cast<double>(found) + detail::effect_frames())) {
            note_cents(expect_clean_note(right, found + static_cast<std::size_t>(20 * ms),
                found + static_cast<std::size_t>(detail::effect_frames() - 10 * ms), detail::pitch_of_effect(s.id), what));
            ++heard.effects_in_tune;
        }
    }
    return heard;
}

} // namespace heard_sounds
