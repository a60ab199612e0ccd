#pragma once
// What the stage program's run sounds like, for tests that listen to it.
//
// A real-time audio device drops what a stalled game could not deliver in
// time (it plays silence) and the output thins what piles up after a stall,
// so on a loaded machine a file written by one holds the run's sound with
// gaps and cuts that depend on the moment. The recording queue takes the
// output's converted frames in place of the device instead: every byte the
// output queues is written to a file in order, in the device's format
// (32-bit float stereo at 48000 Hz, left first), with nothing inserted or
// left out, so a sample's place in the file is its place in the game's
// audio. It reports the bytes not yet played as a device playing in real
// time would (draining at the device rate on the program's clock, waiting
// out a late game's stalls of up to half a second), so the game's audio
// pacing and the output's thinning still see a device.
// SDL's device is still opened by the program; it plays silence.
//
// The sound log: each music_start and play_sfx the game calls is printed on
// standard error as
//
//   [sound] music_start <track> <loop> frame <f> byte <b> until <u>
//   [sound] play_sfx <cue> frame <f> byte <b> until <u>
//
// once the call returned, with the game frames stepped and the bytes
// recorded (the file's length) when the game called it, and the bytes
// recorded when the call returned: the sound was started in the driver in
// between (music_start loads the track first); and each chunk the output thinned (it was asked
// with a backlog of a tenth of a second or more, counted at the game's rate)
// as
//
//   [sound] thinned <level> byte <b> size <bytes>
//
// Tests read the log back with heard_sounds.h.

#include "shell/audio_output.h"

#include "talvex/overlays.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

namespace stage_audio {

// The environment value naming the recording's file.
inline constexpr const char* file_variable = "TALVEX_STAGE_AUDIO_FILE";

// Thread safety: queue and queued_bytes are called from game threads, the
// sound log's reads from any; one mutex guards the file and the counts.
class RecordingQueue final : public shell::AudioDeviceQueue {
public:
    // Opens (truncates) `path`; ok() is false when it could not be.
    RecordingQueue(const std::filesystem::path& path, std::uint32_t device_rate);
    ~RecordingQueue() override;
    RecordingQueue(const RecordingQueue&) = delete;
    RecordingQueue& operator=(const RecordingQueue&) = delete;

    bool ok() const { return file_ != nullptr; }

    // Bytes queued that a device started with the first queued byte has not
    // taken yet. The device plays at its rate on the program's clock, taking
    // a buffer of 256 frames out of the queue as it starts playing it (as
    // the program's device does); when the game is late it waits up to half
    // a second for it
    // instead of playing silence: what arrives late (the frames of a stall,
    // built back to back once the game runs again) is played at once, as
    // the file holds it with no gap. A real device would have played the
    // stall as silence and then held the late frames as a backlog, which
    // the output thins; a game later than that still meets the backlog.
    std::uint32_t queued_bytes() override;
    // Writes the bytes at the end of the file (flushed at once: the program
    // may end without running the process's exit handlers).
    void queue(std::span<const std::uint8_t> bytes) override;

    // Bytes written so far.
    std::uint64_t recorded_bytes();

private:
    void play_until_now(); // mutex held

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    double bytes_per_ns_;
    std::uint64_t recorded_ = 0;
    double played_ = 0; // where the modelled device plays (past recorded_ while it waits)
    std::uint64_t last_ns_ = 0;
};

// Puts the sound log's wrappers in `code` at the addresses of
// game_frame_step (which counts the frames), music_start and play_sfx; each
// calls the entry it replaces, so wrappers put there before keep working.
// `recording` gives the byte counts; it must outlive the run.
void log_sound_starts(std::vector<func_entry>& code, RecordingQueue& recording);

// When the environment names a recording file: opens it, makes the
// program's audio output queue on it and logs the sound starts in `code`
// (before the code is registered). False without the value; a file that
// cannot be written ends the program with status 2, naming it.
bool install_from_environment(std::vector<func_entry>& code);

} // namespace stage_audio
