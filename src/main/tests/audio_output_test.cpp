#include "shell/audio_output.h"

#include "platform_testing.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using shell::AudioOutput;
using shell::ChunkConverter;

constexpr std::size_t frame_bytes = 8;

// `frames` stereo frames in the game's layout: the left sample at the odd
// index. Frame i has left = 2 * i + 1 and right = -(2 * i + 1), times `scale`.
std::vector<std::int16_t> game_frames(std::size_t frames, std::int16_t scale = 1) {
    std::vector<std::int16_t> values(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>((2 * i + 1) * static_cast<std::size_t>(scale));
        values[2 * i + 1] = v;
        values[2 * i] = static_cast<std::int16_t>(-v);
    }
    return values;
}

std::vector<float> as_floats(std::span<const std::uint8_t> bytes) {
    std::vector<float> out(bytes.size() / sizeof(float));
    if (out.empty()) {
        return out;
    }
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(ChunkConverterTest, ScalesAndSwapsToLeftRight) {
    ChunkConverter converter; // equal rates: every frame comes out at once
    const std::int16_t values[] = {1000, 32767, -32768, 0};
    const auto out = as_floats(converter.convert(values, 4, 100.0f, 0));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[0], 32767.0f / 65536.0f); // left
    EXPECT_FLOAT_EQ(out[1], 1000.0f / 65536.0f);  // right
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], -0.5f);
    // Half the volume halves the samples.
    const auto half = as_floats(converter.convert(values, 4, 50.0f, 0));
    EXPECT_FLOAT_EQ(half[0], 32767.0f / 131072.0f);
}

TEST(ChunkConverterTest, VolumeZeroGivesSilenceOfTheSameLength) {
    ChunkConverter converter;
    const auto values = game_frames(300, 100);
    const auto out = as_floats(converter.convert(values.data(), values.size(), 0.0f, 0));
    ASSERT_EQ(out.size(), 600u);
    for (float f : out) {
        EXPECT_EQ(f, 0.0f);
    }
}

TEST(ChunkConverterTest, OddCountConvertsWholeFramesOnly) {
    ChunkConverter converter;
    // Exactly five values in their own allocation: reading a sixth is caught
    // by the address checker.
    auto values = std::make_unique<std::int16_t[]>(5);
    for (int i = 0; i < 5; ++i) {
        values[i] = static_cast<std::int16_t>(100 * (i + 1));
    }
    const auto out = as_floats(converter.convert(values.get(), 5, 100.0f, 0));
    ASSERT_EQ(out.size(), 4u); // two whole frames
    EXPECT_FLOAT_EQ(out[0], 200.0f / 65536.0f);
    EXPECT_FLOAT_EQ(out[1], 100.0f / 65536.0f);
    EXPECT_FLOAT_EQ(out[2], 400.0f / 65536.0f);
    EXPECT_FLOAT_EQ(out[3], 300.0f / 65536.0f);
    // A single value is no frame at all.
    EXPECT_TRUE(converter.convert(values.get(), 1, 100.0f, 0).empty());
}

TEST(ChunkConverterTest, BacklogThinsToEveryPowerOfTwoFrame) {
    // At 48000 Hz one tenth of a second is 4800 frames.
    struct Case {
        std::uint32_t queued_frames;
        std::size_t stride; // 0: nothing kept
    };
    const Case cases[] = {
        {4799, 1}, {4800, 2}, {9599, 2}, {9600, 4}, {14400, 8}, {32 * 4800, 0},
    };
    for (const Case& c : cases) {
        ChunkConverter converter;
        const auto values = game_frames(64);
        const auto out = as_floats(converter.convert(values.data(), values.size(), 100.0f, c.queued_frames * frame_bytes));
        if (c.stride == 0) {
            EXPECT_TRUE(out.empty()) << c.queued_frames;
            continue;
        }
        ASSERT_EQ(out.size(), 2 * (64 / c.stride)) << c.queued_frames;
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            const float left = static_cast<float>(2 * (i * c.stride) + 1) / 65536.0f;
            EXPECT_FLOAT_EQ(out[2 * i], left) << c.queued_frames << " frame " << i;
            EXPECT_FLOAT_EQ(out[2 * i + 1], -left) << c.queued_frames << " frame " << i;
        }
    }
}

TEST(ChunkConverterTest, BacklogIsCountedAtTheGameRate) {
    ChunkConverter converter;
    converter.set_rates(24000, 48000);
    const auto values = game_frames(1000);
    converter.convert(values.data(), values.size(), 100.0f, 0); // past the frames the stream holds back at first
    const std::size_t unthinned = converter.convert(values.data(), values.size(), 100.0f, 0).size();
    // 2400 frames are a tenth of a second at 24000 Hz (though only half of
    // one at the device rate).
    const std::size_t thinned = converter.convert(values.data(), values.size(), 100.0f, 2400 * frame_bytes).size();
    EXPECT_EQ(thinned, (unthinned >> 1) / frame_bytes * frame_bytes);
    EXPECT_EQ(converter.convert(values.data(), values.size(), 100.0f, 2399 * frame_bytes).size(), unthinned);
}

TEST(ChunkConverterTest, GameRateOf22050GivesBlocksOf320Frames) {
    ChunkConverter converter;
    converter.set_rates(22050, 48000);
    EXPECT_EQ(converter.history_frames(), 147u);
    // 147 game frames make 320 device frames; what is not a whole block yet
    // (and the filter's reach) waits for the next chunk.
    const auto values = game_frames(2205);
    std::size_t total = 0;
    for (int chunk = 0; chunk < 10; ++chunk) {
        const std::size_t frames = converter.convert(values.data(), values.size(), 100.0f, 0).size() / frame_bytes;
        EXPECT_EQ(frames % 320, 0u) << chunk;
        total += frames;
    }
    EXPECT_EQ(total, 48000u - 320u) << "all but the block held back";
}

// A sine cut into chunks of the game's frame comes out as one signal: no
// step between neighbours, at a join or elsewhere, is steeper than the tone.
TEST(ChunkConverterTest, ChunkJoinsMakeNoStep) {
    ChunkConverter converter;
    converter.set_rates(22050, 48000);
    constexpr double frequency = 700.0, amplitude = 8000.0;
    std::vector<float> left;
    for (std::size_t chunk = 0; chunk < 20; ++chunk) {
        std::vector<std::int16_t> values(2 * 368);
        for (std::size_t i = 0; i < 368; ++i) {
            const double t = static_cast<double>(chunk * 368 + i) / 22050.0;
            values[2 * i + 1] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t)));
        }
        const auto out = as_floats(converter.convert(values.data(), values.size(), 100.0f, 0));
        for (std::size_t i = 0; i < out.size(); i += 2) {
            left.push_back(out[i]);
        }
    }
    const double limit = 1.05 * amplitude / 65536.0 * 2.0 * std::numbers::pi * frequency / 48000.0;
    ASSERT_GT(left.size(), 15000u);
    for (std::size_t i = 400; i + 1 < left.size(); ++i) {
        ASSERT_LE(std::abs(left[i + 1] - left[i]), limit) << "at " << i;
    }
}

// Sines converted in the game's chunks to 48000 Hz: each comes out at its
// own frequency, on the stream's time grid (device frame m at game time m ×
// game rate / 48000, no delay), with the pass-band's gain, and with
// everything else (images mirrored about the game's Nyquist frequency, the
// filter's leftovers) far below it. The former one-shot converter measured,
// in the same way from 22050 Hz, a gain within 0.013 dB up to 6 kHz and
// -0.51 dB at 8 kHz, and a residue of -59 dB at 4 kHz and -10 dB at 10 kHz.
// A game rate sharing only 1 with the device's (22051) makes blocks of 48000
// device frames, whose positions are rounded to 1/4096 of a game frame.
TEST(ChunkConverterTest, PassesTheBandAndStopsItsImages) {
    struct Case {
        std::uint32_t game_rate;
        double frequency;
        double min_gain_db, max_gain_db; // the fitted tone against the input
        double max_residue_db;           // what the tone does not explain, against the input
    };
    const Case cases[] = {
        {22050, 100.0, -0.01, 0.01, -70.0},
        {22050, 1000.0, -0.01, 0.01, -70.0},
        {22050, 4000.0, -0.01, 0.01, -70.0},
        {22050, 6000.0, -0.01, 0.01, -70.0},
        {22050, 8000.0, -0.2, 0.01, -70.0},
        {22050, 10000.0, -40.0, 0.0, -70.0},
        {22051, 1000.0, -0.01, 0.01, -70.0},
        {22051, 4000.0, -0.01, 0.01, -70.0},
    };
    constexpr double amplitude = 16000.0;
    constexpr std::size_t chunk_frames = 368;
    for (const Case& c : cases) {
        ChunkConverter converter;
        converter.set_rates(c.game_rate, 48000);
        // At 22051 Hz the first block of 48000 device frames needs a second
        // of history, the next ones a second each.
        const std::size_t chunks = c.game_rate == 22050 ? 40 : 130;
        std::vector<double> left, right;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            std::vector<std::int16_t> values(2 * chunk_frames);
            for (std::size_t i = 0; i < chunk_frames; ++i) {
                const double t = static_cast<double>(chunk * chunk_frames + i) / c.game_rate;
                const double v = amplitude * std::sin(2.0 * std::numbers::pi * c.frequency * t);
                values[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
                values[2 * i] = static_cast<std::int16_t>(std::lround(-v));
            }
            const auto out = as_floats(converter.convert(values.data(), values.size(), 100.0f, 0));
            for (std::size_t i = 0; i < out.size(); i += 2) {
                left.push_back(out[i]);
                right.push_back(out[i + 1]);
            }
        }
        ASSERT_GT(left.size(), 30000u) << c.game_rate << " Hz, " << c.frequency;
        // Least-squares fit of a sin b cos at the tone over the steady middle
        // (the first frames follow the silence before the stream).
        const std::size_t from = 1000, to = left.size() - 100;
        const double w = 2.0 * std::numbers::pi * c.frequency / 48000.0;
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (std::size_t k = from; k < to; ++k) {
            const double s = std::sin(w * static_cast<double>(k)), co = std::cos(w * static_cast<double>(k));
            ss += s * s;
            sc += s * co;
            cc += co * co;
            ys += left[k] * s;
            yc += left[k] * co;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        double residue = 0, mirror = 0;
        for (std::size_t k = from; k < to; ++k) {
            const double fitted = a * std::sin(w * static_cast<double>(k)) + b * std::cos(w * static_cast<double>(k));
            residue += (left[k] - fitted) * (left[k] - fitted);
            mirror = std::max(mirror, std::abs(left[k] + right[k]));
        }
        const double full = amplitude / 65536.0;
        const double gain_db = 20.0 * std::log10(std::hypot(a, b) / full);
        const double residue_db = 20.0 * std::log10(std::sqrt(residue / static_cast<double>(to - from)) / (full / std::numbers::sqrt2));
        EXPECT_GE(gain_db, c.min_gain_db) << c.game_rate << " Hz, " << c.frequency << " Hz";
        EXPECT_LE(gain_db, c.max_gain_db) << c.game_rate << " Hz, " << c.frequency << " Hz";
        EXPECT_LE(residue_db, c.max_residue_db) << c.game_rate << " Hz, " << c.frequency << " Hz";
        EXPECT_LT(std::abs(std::atan2(b, a)), 0.01) << c.game_rate << " Hz, " << c.frequency << " Hz: the tone is shifted in time";
        EXPECT_LT(mirror, 1e-6) << c.game_rate << " Hz, " << c.frequency << " Hz: the right channel is not the left's negative";
    }
}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_testing::set_environment("SDL_AUDIODRIVER", "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override {
        output_.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Opens the device and holds it paused, so that nothing queued is played
    // while the test looks at the queue.
    AudioOutput& open_held() {
        output_ = std::make_unique<AudioOutput>();
        EXPECT_TRUE(output_->open(48000));
        SDL_PauseAudioDevice(output_->device(), 1);
        return *output_;
    }
    std::uint32_t queued_bytes() const { return SDL_GetQueuedAudioSize(output_->device()); }

    std::unique_ptr<AudioOutput> output_;
};

TEST_F(AudioOutputTest, OpensAFloatStereoDevice) {
    AudioOutput& output = open_held();
    EXPECT_NE(output.device(), 0u);
    EXPECT_EQ(output.device_rate(), 48000u);
    EXPECT_EQ(output.game_rate(), 48000u);
    EXPECT_EQ(output.queued_frames(), 0u);
}

TEST_F(AudioOutputTest, QueuedLengthsAndFramesBeyondOneVideoFrame) {
    AudioOutput& output = open_held();
    const auto chunk = game_frames(480);
    output.queue_samples(chunk.data(), chunk.size());
    EXPECT_EQ(queued_bytes(), 480 * frame_bytes);
    EXPECT_EQ(output.queued_frames(), 0u); // less than one video frame (800)
    const auto big = game_frames(1120);
    output.queue_samples(big.data(), big.size());
    EXPECT_EQ(queued_bytes(), 1600 * frame_bytes);
    EXPECT_EQ(output.queued_frames(), 800u);
}

TEST_F(AudioOutputTest, QueuedFramesAreCountedAtTheGameRate) {
    AudioOutput& output = open_held();
    output.set_sample_rate(24000);
    SDL_QueueAudio(output.device(), std::vector<std::uint8_t>(4800 * frame_bytes).data(), 4800 * frame_bytes);
    // 4800 device frames are 2400 game frames; one video frame is 400.
    EXPECT_EQ(output.queued_frames(), 2000u);
}

TEST_F(AudioOutputTest, BacklogThinsTheNextChunk) {
    AudioOutput& output = open_held();
    const auto backlog = game_frames(4800); // a tenth of a second
    output.queue_samples(backlog.data(), backlog.size());
    ASSERT_EQ(queued_bytes(), 4800 * frame_bytes);
    const auto chunk = game_frames(1000);
    output.queue_samples(chunk.data(), chunk.size());
    EXPECT_EQ(queued_bytes(), (4800 + 500) * frame_bytes);
}

TEST_F(AudioOutputTest, VolumeSourceIsReadForEveryChunk) {
    AudioOutput& output = open_held();
    float volume = 0.0f;
    int reads = 0;
    output.set_volume_source([&] {
        ++reads;
        return volume;
    });
    const auto chunk = game_frames(100, 50);
    output.queue_samples(chunk.data(), chunk.size());
    volume = 100.0f;
    output.queue_samples(chunk.data(), chunk.size());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(queued_bytes(), 200 * frame_bytes);
}

TEST_F(AudioOutputTest, OversizedChunksAreDroppedWithAtMostTwentyMessages) {
    AudioOutput& output = open_held();
    const auto largest = game_frames(16384); // 32768 values
    output.queue_samples(largest.data(), largest.size());
    EXPECT_EQ(queued_bytes(), 16384 * frame_bytes);
    const std::vector<std::int16_t> too_big(32769);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 25; ++i) {
        output.queue_samples(too_big.data(), too_big.size());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queued_bytes(), 16384 * frame_bytes);
    EXPECT_EQ(output.dropped_chunks(), 25);
    std::size_t lines = 0;
    for (std::size_t at = err.find("[korvalis] dropped audio chunk: 32769 samples\n"); at != std::string::npos;
         at = err.find("[korvalis] dropped audio chunk", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 20u);
}

TEST_F(AudioOutputTest, RateZeroIsRefused) {
    AudioOutput& output = open_held();
    output.set_sample_rate(22050);
    ::testing::internal::CaptureStderr();
    output.set_sample_rate(0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN] Ignoring audio sample rate 0 Hz"), std::string::npos) << err;
    EXPECT_EQ(output.game_rate(), 22050u);
    // Chunks still convert at the kept rate.
    const auto chunk = game_frames(441);
    output.queue_samples(chunk.data(), chunk.size());
    EXPECT_GT(queued_bytes(), 0u);

    AudioOutput unopened;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(unopened.open(0));
    const std::string open_err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(open_err.find("No audio device could be found."), std::string::npos) << open_err;
    EXPECT_EQ(unopened.device(), 0u);
}

TEST_F(AudioOutputTest, NoDeviceShowsTheMessageAndFails) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO); // no audio subsystem: no device can open
    AudioOutput output;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(output.open(48000));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No audio device could be found. Please make sure an audio device is available.\nError opening audio device: "),
              std::string::npos)
        << err;
    EXPECT_EQ(output.device(), 0u);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
}

TEST_F(AudioOutputTest, CallbacksReachTheProgramsOutput) {
    const nucleon::AudioCallbacks callbacks = shell::audio_callbacks();
    ASSERT_NE(callbacks.queue_samples, nullptr);
    ASSERT_NE(callbacks.get_frames_remaining, nullptr);
    ASSERT_NE(callbacks.set_frequency, nullptr);
    callbacks.set_frequency(22050);
    EXPECT_EQ(shell::audio_output().game_rate(), 22050u);
    EXPECT_EQ(callbacks.get_frames_remaining(), 0u);
    callbacks.set_frequency(48000);
}

} // namespace
