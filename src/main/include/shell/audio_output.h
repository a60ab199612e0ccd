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

#include "nucleon/base/callbacks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace shell {

// Rate of the device the program opens, and of the game until it says
// otherwise.
inline constexpr std::uint32_t default_audio_rate = 48000;
// Chunks of this many 16-bit values or more are dropped.
inline constexpr std::size_t max_chunk_values = 32768;

// Turns one chunk of the game's samples into float frames ready for the
// device. Between different rates the converter is a streaming resampler: a
// windowed-sinc filter of `resampler_taps` game frames, one coefficient row
// per output position within a block (147 game frames are 320 device frames
// from 22050 to 48000 Hz). Device frame m of the stream sits at game time
// m × game rate / device rate. The filter keeps its state between chunks: a
// history of frames already played and the frames not yet covered on both
// sides of the filter's reach are held back, so each game frame is filtered
// once, the output is one signal on one time grid and a join makes no step.
// Frames are given out in whole blocks once the filter's reach past them has
// arrived. At equal rates the frames pass straight through.
//
// Quality (22050 to 48000 Hz, sine inputs): flat within 0.01 dB up to
// 6 kHz and within 0.2 dB at 8 kHz; images and other residue at least 70 dB
// below the tone up to 10 kHz.
class ChunkConverter {
public:
    // Game frames the filter reads for one device frame.
    static constexpr std::uint32_t resampler_taps = 24;

    ChunkConverter();
    ~ChunkConverter();
    ChunkConverter(const ChunkConverter&) = delete;
    ChunkConverter& operator=(const ChunkConverter&) = delete;

    // Sets the converter from float stereo at `game_rate` to float stereo at
    // `device_rate`. Both must be non-zero: a zero rate prints "Error
    // creating audio converter: a rate of 0 Hz" and ends the program through
    // the fatal exit (it is reached from game threads, where no exception may
    // travel). Frames held back start anew (silence as history).
    void set_rates(std::uint32_t game_rate, std::uint32_t device_rate);

    // Game frames of history kept in front of each chunk for the filter (0 at
    // equal rates): a whole number of blocks covering the filter's reach.
    std::uint32_t history_frames() const { return history_frames_; }

    // Converts `count` values (whole stereo pairs only: a trailing odd value
    // is ignored), scaled by volume / 100, and thins the result by the backlog
    // that `queued_bytes` (bytes still queued on the device) amounts to at the
    // game rate: with L tenths of a second queued, only every 2^L-th frame is
    // kept. The bytes stay valid until the next call.
    std::span<const std::uint8_t> convert(const std::int16_t* samples, std::size_t count, float volume, std::uint32_t queued_bytes);

private:
    void resample(const float* input, std::size_t blocks, float* out) const;

    std::uint32_t game_rate_ = default_audio_rate;
    std::uint32_t device_rate_ = default_audio_rate;
    std::uint32_t block_in_ = 1, block_out_ = 1; // game frames and the device frames they make
    std::uint32_t history_frames_ = 0;
    std::uint32_t phases_ = 0;  // coefficient rows (block_out_, or fewer for very long blocks)
    std::vector<float> table_;  // per row: each tap's coefficient twice (left, right)
    std::vector<float> carry_;  // history, then the frames held back (stereo floats)
    std::vector<float> buffer_; // input: carry and the new chunk; grows, never shrinks
    std::vector<float> output_; // converted frames; grows, never shrinks
};

// What the output queues converted frames on in place of an SDL device: a
// test's own device, which plays them at a pace the test sets.
class AudioDeviceQueue {
public:
    virtual ~AudioDeviceQueue() = default;
    // Bytes queued and not yet played.
    virtual std::uint32_t queued_bytes() = 0;
    virtual void queue(std::span<const std::uint8_t> bytes) = 0;
};

namespace test_hooks {
// The program's audio output (audio_output()) queues on `queue` (null: on its
// device again) as on a device opened at `device_rate` Hz. Tests only, before
// the game queues its first chunk.
void use_device_queue(AudioDeviceQueue* queue, std::uint32_t device_rate);
} // namespace test_hooks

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
    friend void test_hooks::use_device_queue(AudioDeviceQueue* queue, std::uint32_t device_rate);

    std::uint32_t queued_bytes() const;

    AudioDeviceQueue* test_queue_ = nullptr;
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
