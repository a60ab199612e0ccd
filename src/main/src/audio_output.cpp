// Audio output through a queueing SDL device.
#include "shell/audio_output.h"

#include "nucleon/base/errors.h"
#include "shell_state_internal.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

namespace shell {

namespace {

constexpr std::size_t frame_bytes = 2 * sizeof(float);
// Game frames the converter's filter may reach on each side of a frame: the
// history kept in front and the frames held back cover this much.
constexpr std::uint32_t filter_reach = 16;
constexpr std::uint32_t resampler_half = ChunkConverter::resampler_taps / 2;
static_assert(resampler_half <= filter_reach);
// Coefficient rows at most; longer blocks (rates with a small common divisor)
// round each output position to the nearest of this many steps per frame.
constexpr std::uint32_t max_resampler_phases = 4096;
// The filter: a sinc cut off at this fraction of the lower rate's Nyquist
// frequency, under a Kaiser window of this shape. Measured from 22050 Hz:
// -0.1 dB at 0.73 of the game's Nyquist frequency, -10 dB at 0.91, and the
// images of tones up to 0.91 at least 70 dB down.
constexpr double resampler_cutoff = 0.87;
constexpr double resampler_kaiser_beta = 7.0;

// SDL takes rates as int; larger values cannot be asked for.
bool rate_fits(std::uint32_t rate) {
    return rate != 0 && rate <= static_cast<std::uint32_t>(INT_MAX);
}

// One coefficient row: the filter's response, for a device frame `frac` game
// frames past the row's centre frame, at the taps' game frames; the row sums
// to 1, so a constant passes unchanged. Each value is written twice (left and
// right), matching the interleaved frames it multiplies.
void resampler_row(double frac, double cutoff, float* row) {
    constexpr double pi = 3.14159265358979323846;
    double h[ChunkConverter::resampler_taps];
    double sum = 0.0;
    const double window_scale = 1.0 / std::cyl_bessel_i(0.0, resampler_kaiser_beta);
    for (std::uint32_t k = 0; k < ChunkConverter::resampler_taps; ++k) {
        const double t = static_cast<double>(k) - static_cast<double>(resampler_half - 1) - frac;
        const double x = t / resampler_half;
        const double window =
            std::abs(x) < 1.0 ? std::cyl_bessel_i(0.0, resampler_kaiser_beta * std::sqrt(1.0 - x * x)) * window_scale : 0.0;
        const double a = pi * cutoff * t;
        h[k] = (a == 0.0 ? 1.0 : std::sin(a) / a) * window;
        sum += h[k];
    }
    for (std::uint32_t k = 0; k < ChunkConverter::resampler_taps; ++k) {
        row[2 * k] = row[2 * k + 1] = static_cast<float>(h[k] / sum);
    }
}

} // namespace

// ---- ChunkConverter -----------------------------------------------------------

ChunkConverter::ChunkConverter() {
    set_rates(default_audio_rate, default_audio_rate);
}

ChunkConverter::~ChunkConverter() = default;

void ChunkConverter::set_rates(std::uint32_t game_rate, std::uint32_t device_rate) {
    if (game_rate == 0 || device_rate == 0) {
        // Reached from game threads through the audio interface: no exception
        // may cross back into translated code, so the failure ends the program
        // with its reason.
        std::printf("Error creating audio converter: a rate of 0 Hz\n");
        nucleon::show_error_message("Error creating audio converter");
        NUCLEON_FATAL_EXIT(1);
    }
    game_rate_ = game_rate;
    device_rate_ = device_rate;
    const std::uint32_t common = std::gcd(game_rate, device_rate);
    block_in_ = game_rate / common;
    block_out_ = device_rate / common;
    history_frames_ = game_rate == device_rate ? 0 : (filter_reach + block_in_ - 1) / block_in_ * block_in_;
    carry_.assign(2 * static_cast<std::size_t>(history_frames_), 0.0f);
    table_.clear();
    phases_ = 0;
    if (game_rate == device_rate) {
        return;
    }
    // Going down in rate, the cut-off follows the device's Nyquist frequency.
    const double cutoff = resampler_cutoff * std::min(1.0, static_cast<double>(device_rate) / static_cast<double>(game_rate));
    phases_ = std::min(block_out_, max_resampler_phases);
    // One row more than the phases: a position rounded up to the next frame.
    constexpr std::size_t row_floats = 2 * resampler_taps;
    table_.resize((static_cast<std::size_t>(phases_) + 1) * row_floats);
    for (std::uint32_t r = 0; r <= phases_; ++r) {
        resampler_row(static_cast<double>(r) / phases_, cutoff, table_.data() + r * row_floats);
    }
}

void ChunkConverter::resample(const float* input, std::size_t blocks, float* out) const {
    using float4 = float __attribute__((vector_size(16)));
    constexpr std::size_t row_floats = 2 * resampler_taps;
    constexpr std::size_t vectors = row_floats / 4;
    static_assert(vectors % 2 == 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        // Device frame j of the block sits j × block_in / block_out game
        // frames after the block's first frame.
        const float* first = input + 2 * (history_frames_ + b * block_in_ - (resampler_half - 1));
        std::size_t frame = 0;
        std::uint32_t phase = 0; // (j × block_in) mod block_out, kept without dividing
        for (std::uint32_t j = 0; j < block_out_; ++j) {
            const std::size_t row = phases_ == block_out_
                ? phase
                : static_cast<std::size_t>(
                      (2 * static_cast<std::uint64_t>(phase) * phases_ + block_out_) / (2 * static_cast<std::uint64_t>(block_out_)));
            const float* coefficients = table_.data() + row * row_floats;
            const float* frames = first + 2 * frame;
            float4 even = {0, 0, 0, 0}, odd = {0, 0, 0, 0};
            for (std::size_t v = 0; v < vectors; v += 2) {
                float4 c0, c1, x0, x1;
                std::memcpy(&c0, coefficients + 4 * v, sizeof c0);
                std::memcpy(&c1, coefficients + 4 * v + 4, sizeof c1);
                std::memcpy(&x0, frames + 4 * v, sizeof x0);
                std::memcpy(&x1, frames + 4 * v + 4, sizeof x1);
                even += c0 * x0;
                odd += c1 * x1;
            }
            const float4 sum = even + odd;
            out[2 * j] = sum[0] + sum[2];
            out[2 * j + 1] = sum[1] + sum[3];
            phase += block_in_;
            while (phase >= block_out_) {
                phase -= block_out_;
                ++frame;
            }
        }
        out += 2 * static_cast<std::size_t>(block_out_);
    }
}

std::span<const std::uint8_t> ChunkConverter::convert(const std::int16_t* samples, std::size_t count, float volume,
                                                       std::uint32_t queued_bytes) {
    // A trailing odd value would be half a stereo frame: it is not converted.
    const std::size_t values = count & ~static_cast<std::size_t>(1);
    const float factor = volume / 100.0f * (1.0f / 65536.0f);
    const std::size_t carried = carry_.size();
    const std::size_t input_floats = carried + values;
    if (buffer_.size() < input_floats) {
        buffer_.resize(input_floats, 0.0f);
    }
    float* buffer = buffer_.data();
    std::copy(carry_.begin(), carry_.end(), buffer);
    for (std::size_t i = 0; i < values; i += 2) {
        buffer[carried + i] = static_cast<float>(samples[i + 1]) * factor;
        buffer[carried + i + 1] = static_cast<float>(samples[i]) * factor;
    }

    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(buffer);
    std::size_t length = values * sizeof(float);
    if (game_rate_ != device_rate_) {
        // Whole blocks after the history, short of the filter's reach before
        // the end, are given out; from the last history's worth of them on,
        // everything is kept for the next chunk.
        const std::size_t frames = input_floats / 2;
        const std::size_t usable = frames > history_frames_ + filter_reach ? frames - history_frames_ - filter_reach : 0;
        const std::size_t blocks = usable / block_in_;
        const std::size_t emitted = blocks * block_in_;
        if (blocks > 0) {
            const std::size_t out_floats = 2 * blocks * block_out_;
            if (output_.size() < out_floats) {
                output_.resize(out_floats, 0.0f);
            }
            resample(buffer, blocks, output_.data());
        }
        carry_.assign(buffer + 2 * emitted, buffer + input_floats);
        if (blocks == 0) {
            return {};
        }
        data = reinterpret_cast<std::uint8_t*>(output_.data());
        length = blocks * block_out_ * frame_bytes;
    }

    // Backlog in tenths of a second, counted at the game rate.
    const std::uint64_t level = (static_cast<std::uint64_t>(queued_bytes / frame_bytes) * 1000000 / game_rate_) / 100000;
    if (level > 0) {
        // Keep every 2^level-th whole frame. At 3.2 s of backlog or more
        // nothing is kept.
        const std::size_t kept = level < 32 ? (length >> level) / frame_bytes : 0;
        float* frames = reinterpret_cast<float*>(data);
        for (std::size_t i = 0; i < kept; ++i) {
            const std::size_t from = i << level;
            frames[2 * i] = frames[2 * from];
            frames[2 * i + 1] = frames[2 * from + 1];
        }
        length = kept * frame_bytes;
    }
    return {data, length};
}

// ---- AudioOutput --------------------------------------------------------------

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
}

bool AudioOutput::open(std::uint32_t rate) {
    const std::string message = "No audio device could be found. Please make sure an audio device is available.\nError opening audio device: ";
    if (!rate_fits(rate)) {
        nucleon::show_error_message(message + "the sample rate " + std::to_string(rate) + " Hz is not valid");
        return false;
    }
    SDL_AudioSpec desired {};
    desired.freq = static_cast<int>(rate);
    desired.format = AUDIO_F32SYS;
    desired.channels = 2;
    desired.samples = 256;
    desired.callback = nullptr;
    SDL_AudioSpec obtained {};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (device == 0) {
        nucleon::show_error_message(message + SDL_GetError());
        return false;
    }
    device_ = device;
    SDL_PauseAudioDevice(device_, 0);
    device_rate_ = rate;
    converter_.set_rates(game_rate_, device_rate_);
    return true;
}

void AudioOutput::queue_samples(const std::int16_t* samples, std::size_t count) {
    if (count > max_chunk_values) {
        const std::int32_t before = drop_count_;
        if (drop_count_ < INT32_MAX) {
            ++drop_count_;
        }
        if (before < 20) {
            std::fprintf(stderr, "[korvalis] dropped audio chunk: %zu samples\n", count);
        }
        return;
    }
    const std::span<const std::uint8_t> bytes = converter_.convert(samples, count, volume_(), queued_bytes());
    if (bytes.empty()) {
        return;
    }
    if (test_queue_ != nullptr) {
        test_queue_->queue(bytes);
    } else if (device_ != 0) {
        SDL_QueueAudio(device_, bytes.data(), static_cast<Uint32>(bytes.size()));
    }
}

std::uint32_t AudioOutput::queued_bytes() const {
    if (test_queue_ != nullptr) {
        return test_queue_->queued_bytes();
    }
    return device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0;
}

std::uint32_t AudioOutput::queued_frames() const {
    const std::uint32_t queued = queued_bytes();
    const std::uint64_t at_game_rate = static_cast<std::uint64_t>(queued) * game_rate_ * 2 / device_rate_ / 2;
    const std::uint64_t one_video_frame = game_rate_ / 60;
    if (static_cast<float>(at_game_rate) > static_cast<float>(8 * one_video_frame)) {
        const float beyond = static_cast<float>(at_game_rate) - static_cast<float>(8 * one_video_frame);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(beyond) >> 3);
    }
    return 0;
}

void AudioOutput::set_sample_rate(std::uint32_t rate) {
    if (!rate_fits(rate)) {
        std::fprintf(stderr, "[WARN] Ignoring audio sample rate %u Hz; keeping %u Hz\n", rate, game_rate_);
        return;
    }
    converter_.set_rates(rate, device_rate_);
    game_rate_ = rate;
}

// ---- The program's audio output -------------------------------------------------

AudioOutput& audio_output() {
    return shell_state().audio;
}

bool open_audio_device(std::uint32_t rate) {
    return audio_output().open(rate);
}

namespace test_hooks {
void use_device_queue(AudioDeviceQueue* queue, std::uint32_t device_rate) {
    AudioOutput& output = audio_output();
    output.test_queue_ = queue;
    output.device_rate_ = device_rate;
    output.converter_.set_rates(output.game_rate_, output.device_rate_);
}
} // namespace test_hooks

namespace {
void queue_samples_callback(std::int16_t* samples, std::size_t count) {
    audio_output().queue_samples(samples, count);
}
std::size_t frames_remaining_callback() {
    return audio_output().queued_frames();
}
void set_frequency_callback(std::uint32_t rate) {
    audio_output().set_sample_rate(rate);
}
} // namespace

nucleon::AudioCallbacks audio_callbacks() {
    nucleon::AudioCallbacks callbacks;
    callbacks.queue_samples = queue_samples_callback;
    callbacks.get_frames_remaining = frames_remaining_callback;
    callbacks.set_frequency = set_frequency_callback;
    return callbacks;
}

} // namespace shell
