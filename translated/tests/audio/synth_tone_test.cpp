// The synthesizer end to end: a scripted client (a fake handler at a
// registered address, called by the frame builder) starts, changes and
// stops voices; frames built by the translated synthesizer are rendered by
// the audio microcode through the runtime's task runner, and the output is
// analysed: pitch (Goertzel), pan, loop points, fades, a stolen voice and
// the effect's delay. The tone is also written as a WAV file beside the
// test program for people to hear.
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/synth_data.h"
#include "talvex/translated.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>

namespace audio_test {
namespace {

using harness::Args;
using namespace talvex;
using namespace korvalis::game::audio;
namespace em = korvalis::game::audio::envelope_mixer;

constexpr double rate = 22050.0;
constexpr std::int32_t frame_samples = 368;
constexpr std::int32_t tick_us = 8333; // the client is called every 184 samples

// Amplitude of the frequency in x[from, from + n) (Hann window, Goertzel).
double tone_level(const std::vector<std::int16_t>& x, std::size_t from, std::size_t n, double frequency) {
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        const double s = window * x[from + i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 4.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n); // a sine of amplitude A gives A
}

// The strongest frequency between `low` and `high`, to 0.5 Hz.
double peak_frequency(const std::vector<std::int16_t>& x, std::size_t from, std::size_t n, double low = 50.0, double high = 3000.0) {
    double best = 0, best_level = -1;
    for (double f = low; f < high; f += 0.5) {
        if (const double level = tone_level(x, from, n, f); level > best_level) {
            best = f;
            best_level = level;
        }
    }
    return best;
}

std::int32_t peak(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to) {
    std::int32_t p = 0;
    for (std::size_t i = from; i < to; ++i) {
        p = std::max(p, std::abs(static_cast<std::int32_t>(x[i])));
    }
    return p;
}

std::vector<std::int16_t> sine(std::size_t count, std::size_t period, double amplitude) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period)));
    }
    return s;
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& left, const std::vector<std::int16_t>& right) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    const auto u32 = [&](std::uint32_t v) {
        const std::uint8_t b[] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, file);
    };
    const auto u16 = [&](std::uint16_t v) {
        const std::uint8_t b[] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, file);
    };
    const std::uint32_t bytes = 4 * static_cast<std::uint32_t>(left.size());
    std::fwrite("RIFF", 1, 4, file);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(22050);
    u32(22050 * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(bytes);
    for (std::size_t i = 0; i < left.size(); ++i) {
        u16(static_cast<std::uint16_t>(left[i]));
        u16(static_cast<std::uint16_t>(right[i]));
    }
    std::fclose(file);
}

class SynthToneTest : public SynthTest {
protected:
    static constexpr std::uint32_t client = 0x80230200u;
    static constexpr std::uint32_t handler = 0x80238000u;
    static constexpr std::uint32_t voices = 0x80232000u;  // synth_voice records, 32 bytes apart
    static constexpr std::uint32_t configs = 0x80232400u; // voice_config records, 8 bytes apart

    using Step = std::function<void(std::uint8_t*, cpu_context*)>;

    // A synthesizer with `physical_voices` and effect `effect_type`, and the
    // client whose n-th call runs script[n].
    void make(std::uint32_t physical_voices, std::uint8_t effect_type) {
        driver = create(physical_voices, 64, 22050, effect_type);
        image.words(client, {0, 0, handler, 0, 0});
        fake(handler, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const int n = static_cast<int>(call_times.size());
            call_times.push_back(load_s32(rdram, driver + synth_driver::parameter_time));
            if (const auto step = script.find(n); step != script.end()) {
                step->second(rdram, ctx);
            }
            ret_s32(ctx, tick_us);
        });
        call(synth_add_client, Args().arg(driver).arg(client));
    }

    static std::uint32_t voice(std::uint32_t i) { return voices + 32 * i; }

    // voice_alloc and voice_start from inside the client.
    void start(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t i, std::uint32_t wave, float pitch, std::uint8_t pan, std::uint8_t mix,
        std::uint32_t fade_us, bool unity = false) {
        const std::uint32_t cfg = configs + 8 * i;
        store_u16(rdram, cfg + voice_config::priority, 5);
        store_u16(rdram, cfg + voice_config::effect_bus, 0);
        store_u8(rdram, cfg + voice_config::unity_pitch, unity ? 1 : 0);
        EXPECT_EQ(talvex::call(rdram, ctx, voice_alloc, driver, voice(i), cfg).v0_u32(), 1u);
        GuestStackFrame frame(rdram, ctx, 0, 4);
        frame.call(voice_start, driver, voice(i), wave, std::bit_cast<std::uint32_t>(pitch), 0x7FFFu, std::uint32_t {pan},
            std::uint32_t {mix}, fade_us);
    }

    // Builds and renders `frames` frames, appending the output.
    void run(int frames) {
        for (int f = 0; f < frames; ++f) {
            image.fill(output_buffer, 4 * frame_samples, 0x55);
            const std::uint32_t end =
                call(audio_frame_build, Args().arg(list_address).arg(count_word).arg(physical(output_buffer)).arg(frame_samples)).v0_u32();
            render(list_address, end - list_address);
            for (std::int32_t i = 0; i < frame_samples; ++i) {
                left.push_back(static_cast<std::int16_t>(image.read_half(output_buffer + 4 * static_cast<std::uint32_t>(i))));
                right.push_back(static_cast<std::int16_t>(image.read_half(output_buffer + 4 * static_cast<std::uint32_t>(i) + 2)));
            }
        }
    }

    std::uint32_t driver = 0;
    std::map<int, Step> script;
    std::vector<std::int32_t> call_times;
    std::vector<std::int16_t> left, right;
};

// A raw voice (441 Hz at pitch 1.5, dry, pan 20) and a looping ADPCM voice
// (344.5 Hz at pitch 1.0, effect mix 32, pan 100) through effect type 2.
TEST_F(SynthToneTest, TwoVoicesSoundAtTheirPitchAndPanThroughTheMicrocode) {
    make(4, 2);
    WaveTables waves(image);
    const std::uint32_t raw = waves.raw16(sine(500, 50, 12000), Loop {0, 500, -1});
    const std::uint32_t adpcm = waves.adpcm(sine(1024, 64, 9000), Loop {256, 1024, -1}).table;
    script[0] = [&](std::uint8_t* rdram, cpu_context* ctx) {
        start(rdram, ctx, 0, raw, 1.5f, 20, 0, 0);
        start(rdram, ctx, 1, adpcm, 1.0f, 100, 32, 0);
    };
    run(16);
    write_wav(std::string(TRANSLATED_TESTS_OUTPUT_DIR) + "/synth_tone.wav", left, right);

    const double raw_tone = 441.0 * 1.5;
    const double adpcm_tone = rate / 64.0;
    constexpr std::size_t from = 1536, n = 4096;
    const auto level = [&](const std::vector<std::int16_t>& x, double f) { return tone_level(x, from, n, f); };

    EXPECT_NEAR(peak_frequency(left, from, n, 500, 900), raw_tone, 1.0);
    EXPECT_NEAR(peak_frequency(right, from, n, 200, 500), adpcm_tone, 1.0);

    // Pan 20: left and right gains G[20] and G[107] (the raw voice is dry only).
    const double pan_ratio = double(audiotools::synth_pan_gain(20)) / audiotools::synth_pan_gain(107);
    EXPECT_NEAR(level(left, raw_tone) / level(right, raw_tone), pan_ratio, pan_ratio * 0.03);
    // Its level: 12000 x volume (32766) x G[20] x dry gain G[0], in 1.15 steps.
    EXPECT_NEAR(level(left, raw_tone), 12000.0 * audiotools::synth_pan_gain(20) / 32768.0, 12000.0 * 0.03);
    // The ADPCM voice leans right; its wet part comes back on both sides.
    EXPECT_GT(level(right, adpcm_tone), 1.5 * level(left, adpcm_tone));

    // Loop points (every 333.3 samples for the raw voice, 768 for the ADPCM
    // one) make no jump: no step between neighbours is steeper than the two
    // tones' sum allows.
    for (const auto* x : {&left, &right}) {
        double slope = 0;
        for (const double f : {raw_tone, adpcm_tone}) {
            slope += level(*x, f) * 2.0 * std::numbers::pi * f / rate;
        }
        std::int32_t steepest = 0;
        for (std::size_t i = 64; i + 1 < x->size(); ++i) {
            steepest = std::max(steepest, std::abs((*x)[i + 1] - (*x)[i]));
        }
        EXPECT_LE(steepest, 1.3 * slope + 400) << (x == &left ? "left" : "right");
        EXPECT_GT(steepest, 0.7 * slope);
    }
}

// A volume ramp to 0 over 208 samples, then the stop: silent within 512
// samples of the fade's start, and exactly silent after the stop.
TEST_F(SynthToneTest, AStopAfterAFadeIsSilentWithin512Samples) {
    make(2, 2);
    WaveTables waves(image);
    const std::uint32_t raw = waves.raw16(sine(500, 50, 12000), Loop {0, 500, -1});
    script[0] = [&](std::uint8_t* rdram, cpu_context* ctx) { start(rdram, ctx, 0, raw, 1.0f, 64, 0, 0); };
    script[6] = [&](std::uint8_t* rdram, cpu_context* ctx) { talvex::call(rdram, ctx, voice_set_volume, driver, voice(0), 0u, 10000u); };
    script[7] = [&](std::uint8_t* rdram, cpu_context* ctx) { talvex::call(rdram, ctx, voice_stop, driver, voice(0)); };
    run(10);
    ASSERT_GE(call_times.size(), 8u);
    const std::size_t fade = static_cast<std::size_t>(call_times[6]);
    const std::size_t stop = static_cast<std::size_t>(call_times[7]);
    ASSERT_LE(stop - fade, 512u);
    EXPECT_GT(peak(left, fade - 64, fade), 5000);
    EXPECT_GT(peak(left, fade, fade + 32), 8 * peak(left, stop - 32, stop)) << "faded";
    EXPECT_EQ(peak(left, stop, left.size()), 0) << "from " << stop;
    EXPECT_EQ(peak(right, stop, right.size()), 0);
}

// One physical voice: a second voice steals it; the first fades out over
// 448 samples while the second starts 512 samples after its call.
TEST_F(SynthToneTest, AStolenVoiceFadesOutAndTheNewOneStarts512SamplesLater) {
    make(1, 2);
    WaveTables waves(image);
    const std::uint32_t first = waves.raw16(sine(500, 50, 12000), Loop {0, 500, -1});
    const std::uint32_t second = waves.raw16(sine(512, 32, 12000), Loop {0, 512, -1});
    script[0] = [&](std::uint8_t* rdram, cpu_context* ctx) { start(rdram, ctx, 0, first, 1.0f, 64, 0, 0); };
    script[6] = [&](std::uint8_t* rdram, cpu_context* ctx) { start(rdram, ctx, 1, second, 1.0f, 64, 0, 0); };
    run(12);
    ASSERT_GE(call_times.size(), 7u);
    const std::size_t t = static_cast<std::size_t>(call_times[6]);
    EXPECT_GT(peak(left, t, t + 32), 5000);
    EXPECT_GT(peak(left, t, t + 32), 8 * peak(left, t + 400, t + 448)) << "fading over 448 samples";
    EXPECT_LT(peak(left, t + 448, t + 512), 64) << "silent until the new voice";
    EXPECT_GT(peak(left, t + 512, t + 544), 5000) << "the new voice from 512 samples on";
    EXPECT_NEAR(peak_frequency(left, t + 512, 2048), rate / 32.0, 1.0);
    EXPECT_LT(tone_level(left, t + 512, 2048, 441.0), 50.0) << "the old tone is gone";
}

// A ramp the microcode runs ends exactly at its target and stays there.
TEST_F(SynthToneTest, AFadeInEndsExactlyAtItsTarget) {
    make(1, 0);
    WaveTables waves(image);
    const std::uint32_t raw = waves.raw16(sine(500, 50, 12000), Loop {0, 500, -1});
    script[0] = [&](std::uint8_t* rdram, cpu_context* ctx) { start(rdram, ctx, 0, raw, 1.0f, 0, 0, 46440, true); }; // 1024 samples
    run(4);
    const std::uint32_t mixer = physical_voice_at(driver, 0) + physical_voice::envelope_mixer;
    EXPECT_EQ(image.read_s32(mixer + em::ramp_length), 1024);
    const std::int16_t target = static_cast<std::int16_t>(image.read_half(mixer + em::left_target));
    EXPECT_EQ(target, (32766 * 32767) >> 15);
    const std::uint32_t state = image.read_word(mixer + em::state);
    for (std::uint32_t lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(static_cast<std::int16_t>(image.read_half(state + 2 * lane)), target) << "left lane " << lane;
        EXPECT_EQ(image.read_half(state + 0x20 + 2 * lane), 0) << "right lane " << lane << ": pan 0";
    }
    EXPECT_LT(peak(left, 0, 64), 2000) << "from silence";
    const std::vector<std::int16_t> data = sine(500, 50, 12000);
    EXPECT_NEAR(peak(left, 1200, 1472), peak(data, 0, data.size()), 2) << "at full volume";
    EXPECT_EQ(peak(right, 0, right.size()), 0);
}

// An impulse sent only to the effect (effect mix 127) through a one-section
// effect (output tap 160, gain 0x7FFF) comes back 160 samples later, once.
TEST_F(SynthToneTest, AnImpulseThroughTheEffectReturnsAtTheOutputTap) {
    make(1, 7);
    WaveTables waves(image);
    std::vector<std::int16_t> impulse(32, 0);
    impulse[0] = 0x4000;
    const std::uint32_t wave = waves.raw16(impulse);
    script[0] = [&](std::uint8_t* rdram, cpu_context* ctx) { start(rdram, ctx, 0, wave, 1.0f, 64, 127, 0, true); };
    run(2);
    std::vector<std::size_t> sounding;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != 0 || right[i] != 0) {
            sounding.push_back(i);
        }
    }
    EXPECT_EQ(sounding, (std::vector<std::size_t> {160}));
    EXPECT_GT(left[160], 0x2000);
    EXPECT_EQ(left[160], right[160]);
}

} // namespace
} // namespace audio_test
