#pragma once
// The host audio path: the game's 16-bit stereo chunks, scaled by the main
// volume, converted to 32-bit float stereo at the device rate and queued on an
// SDL audio device opened in queueing mode, whose own thread plays them. When
// too much audio is queued, chunks are thinned out.
//
// The game's buffers keep the left sample of each stereo frame at the odd
// index (the console's word-swapped layout); the device gets left, right. Full
// scale maps to +-0.5.
//
// Thread safety: none. The runtime calls the audio callbacks from game
// threads, which run one at a time, and sets the rate once from the Game Start
// Thread before any game thread runs.

#include "nucleon/callbacks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct SDL_AudioCVT;

namespace shell {

// Rate of the device the program opens, and of the game until it says
// otherwise.
inline constexpr std::uint32_t default_audio_rate = 48000;
// Chunks of this many 16-bit values or more are dropped.
inline constexpr std::size_t max_chunk_values = 32768;

// Turns one chunk of the game's samples into float frames ready for the
// device. SDL's converter resamples each buffer on its own, with silence
// beyond both ends and its output grid starting at the buffer's start; so the
// chunks are not converted one by one. Each conversion runs over a history of
// frames already played, the frames held back from before and the new chunk,
// and only the frames whose filter reach lies inside the buffer are given
// out, in whole blocks of game frames that map onto whole device frames (147
// game frames are 320 device frames from 22050 to 48000 Hz). The rest is held
// back for the next chunk, so the output is one signal on one time grid and a
// join makes no step. At equal rates the frames pass straight through.
class ChunkConverter {
public:
    ChunkConverter();
    ~ChunkConverter();
    ChunkConverter(const ChunkConverter&) = delete;
    ChunkConverter& operator=(const ChunkConverter&) = delete;

    // Builds the converter from float stereo at `game_rate` to float stereo at
    // `device_rate`. Both must be non-zero. On failure prints "Error creating
    // SDL audio converter: <SDL's error>", shows "Error creating SDL audio
    // converter" and ends the program through the fatal exit: it is reached
    // from game threads, where no exception may travel. Frames held back
    // start anew (silence as history).
    void set_rates(std::uint32_t game_rate, std::uint32_t device_rate);

    // Game frames of history converted again in front of each chunk (0 at
    // equal rates): a whole number of blocks covering the filter's reach.
    std::uint32_t history_frames() const { return history_frames_; }

    // Converts `count` values (whole stereo pairs only: a trailing odd value
    // is ignored), scaled by volume / 100, and thins the result by the backlog
    // that `queued_bytes` (bytes still queued on the device) amounts to at the
    // game rate: with L tenths of a second queued, only every 2^L-th frame is
    // kept. When SDL cannot convert, prints "Error using SDL audio converter:
    // <SDL's error>" and ends the program through the fatal exit. The bytes stay valid until the
    // next call.
    std::span<const std::uint8_t> convert(const std::int16_t* samples, std::size_t count, float volume, std::uint32_t queued_bytes);

private:
    std::unique_ptr<SDL_AudioCVT> cvt_;
    std::uint32_t game_rate_ = default_audio_rate;
    std::uint32_t device_rate_ = default_audio_rate;
    std::uint32_t block_in_ = 1, block_out_ = 1; // game frames and the device frames they make
    std::uint32_t history_frames_ = 0;
    std::vector<float> carry_;  // history, then the frames held back (stereo floats)
    std::vector<float> buffer_; // grows with zero fill, never shrinks
};

// The audio device and the three audio callbacks' work.
class AudioOutput {
public:
    // The main volume, 0 to 100, read on every chunk.
    using VolumeSource = std::function<float()>;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device: `rate` Hz, 32-bit float, stereo, 256
    // frames per device buffer, queueing mode, no format changes allowed; then
    // starts it playing. SDL's audio subsystem must be initialised. On failure
    // shows "No audio device could be found. ..." with SDL's error and returns
    // false. A rate of 0 is refused the same way.
    bool open(std::uint32_t rate);

    // Queues one chunk of `count` 16-bit values from the game's buffer (see the
    // file comment). Chunks of 32769 values or more are dropped; the first 20
    // drops print "[korvalis] dropped audio chunk: <count> samples".
    void queue_samples(const std::int16_t* samples, std::size_t count);

    // Frames, at the game rate, still queued beyond one video frame's worth.
    std::uint32_t queued_frames() const;

    // Sets the game's sample rate and rebuilds the converter. A rate of 0 is
    // refused with a warning and the current rate stays.
    void set_sample_rate(std::uint32_t rate);

    void set_volume_source(VolumeSource source) { volume_ = std::move(source); }

    std::uint32_t device() const { return device_; }
    std::uint32_t game_rate() const { return game_rate_; }
    std::uint32_t device_rate() const { return device_rate_; }
    std::uint32_t history_frames() const { return converter_.history_frames(); }
    std::int32_t dropped_chunks() const { return drop_count_; }

private:
    std::uint32_t device_ = 0;
    std::uint32_t game_rate_ = default_audio_rate;
    std::uint32_t device_rate_ = default_audio_rate;
    ChunkConverter converter_;
    VolumeSource volume_ = [] { return 100.0f; };
    std::int32_t drop_count_ = 0;
};

// ---- The program's audio output ---------------------------------------------

// The process-wide audio output. Created on first use and never destroyed:
// SDL's device thread may run until the process ends.
AudioOutput& audio_output();

// Opens the program's device (called once by the program entry with 48000).
bool open_audio_device(std::uint32_t rate);

// The audio callbacks of the runtime start record, all on audio_output().
nucleon::AudioCallbacks audio_callbacks();

} // namespace shell
