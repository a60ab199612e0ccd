// Audio output through a queueing SDL device.
#include "shell/audio_output.h"

#include "nucleon/errors.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

namespace shell {

namespace {

constexpr std::size_t frame_bytes = 2 * sizeof(float);
// Game frames the converter's filter reaches on each side of a frame (SDL's
// resampler spans a few zero crossings of its sinc; this is ample).
constexpr std::uint32_t filter_reach = 16;

// SDL takes rates as int; larger values cannot be asked for.
bool rate_fits(std::uint32_t rate) {
    return rate != 0 && rate <= static_cast<std::uint32_t>(INT_MAX);
}

} // namespace

// ---- ChunkConverter -----------------------------------------------------------

ChunkConverter::ChunkConverter() : cvt_(std::make_unique<SDL_AudioCVT>()) {
    set_rates(default_audio_rate, default_audio_rate);
}

ChunkConverter::~ChunkConverter() = default;

void ChunkConverter::set_rates(std::uint32_t game_rate, std::uint32_t device_rate) {
    if (SDL_BuildAudioCVT(cvt_.get(), AUDIO_F32SYS, 2, static_cast<int>(game_rate), AUDIO_F32SYS, 2,
                          static_cast<int>(device_rate)) < 0) {
        // Reached from game threads through the audio interface: no exception
        // may cross back into translated code, so the failure ends the program
        // with its reason.
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        nucleon::show_error_message("Error creating SDL audio converter");
        NUCLEON_FATAL_EXIT(1);
    }
    game_rate_ = game_rate;
    device_rate_ = device_rate;
    const std::uint32_t common = std::gcd(game_rate, device_rate);
    block_in_ = game_rate / common;
    block_out_ = device_rate / common;
    history_frames_ = game_rate == device_rate ? 0 : (filter_reach + block_in_ - 1) / block_in_ * block_in_;
    carry_.assign(2 * static_cast<std::size_t>(history_frames_), 0.0f);
}

std::span<const std::uint8_t> ChunkConverter::convert(const std::int16_t* samples, std::size_t count, float volume,
                                                       std::uint32_t queued_bytes) {
    // A trailing odd value would be half a stereo frame: it is not converted.
    const std::size_t values = count & ~static_cast<std::size_t>(1);
    const float factor = volume / 100.0f * (1.0f / 65536.0f);
    const std::size_t carried = carry_.size();
    const std::size_t input_floats = carried + values;
    const std::size_t needed = input_floats * static_cast<std::size_t>(std::max(cvt_->len_mult, 1)) + 2 * block_out_;
    if (buffer_.size() < needed) {
        buffer_.resize(needed, 0.0f);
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
        carry_.assign(buffer + 2 * emitted, buffer + input_floats);
        if (blocks == 0) {
            return {};
        }
        cvt_->buf = reinterpret_cast<Uint8*>(buffer);
        cvt_->len = static_cast<int>(input_floats * sizeof(float));
        if (SDL_ConvertAudio(cvt_.get()) < 0) {
            std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
            nucleon::show_error_message("Error using SDL audio converter");
            NUCLEON_FATAL_EXIT(1);
        }
        const std::size_t first = static_cast<std::size_t>(history_frames_ / block_in_) * block_out_;
        const std::size_t count_out = blocks * block_out_;
        const std::size_t converted = static_cast<std::size_t>(std::max(cvt_->len_cvt, 0)) / frame_bytes;
        if (converted < first + count_out) {
            return {};
        }
        data += first * frame_bytes;
        length = count_out * frame_bytes;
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
    const std::uint32_t queued = device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0;
    const std::span<const std::uint8_t> bytes = converter_.convert(samples, count, volume_(), queued);
    if (device_ != 0 && !bytes.empty()) {
        SDL_QueueAudio(device_, bytes.data(), static_cast<Uint32>(bytes.size()));
    }
}

std::uint32_t AudioOutput::queued_frames() const {
    const std::uint32_t queued = device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0;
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
    static auto* output = new AudioOutput();
    return *output;
}

bool open_audio_device(std::uint32_t rate) {
    return audio_output().open(rate);
}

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
