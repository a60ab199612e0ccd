// cmd_adpcm: frame decoding, state records, and the encoder round trip.
#include "asp_test_support.h"

#include "audiotools/adpcm_encoder.h"

#include <numbers>

namespace asp_test {
namespace {

constexpr std::uint32_t frames_address = 0x80100000u;
constexpr std::uint32_t codebook_address = 0x80110000u;
// Decoded samples land at out_offset + 32.

class AdpcmTest : public AspTest {
protected:
    // One frame: scale, predictor index, 16 codes.
    static std::vector<std::uint8_t> frame(int scale, int predictor, const std::vector<int>& codes) {
        std::vector<std::uint8_t> f(9, 0);
        f[0] = static_cast<std::uint8_t>((scale << 4) | predictor);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            f[1 + i / 2] |= static_cast<std::uint8_t>((codes[i] & 15) << (i % 2 == 0 ? 4 : 0));
        }
        return f;
    }

    // Loads frames and codebook, decodes `count` bytes into out_offset.
    std::int32_t decode(
        std::span<const std::uint8_t> frames, std::span<const std::int16_t> codebook, std::uint16_t count, std::uint8_t flags) {
        new_list();
        put_bytes(frames_address, frames);
        put_samples(codebook_address, codebook);
        list()
            .cmd_load_codebook(static_cast<std::uint16_t>(2 * codebook.size()), physical(codebook_address))
            .cmd_set_buffers(in_offset, 0, static_cast<std::uint16_t>(frames.size()))
            .cmd_load_buffer(physical(frames_address))
            .cmd_set_buffers(in_offset, out_offset, count)
            .cmd_adpcm(flags, physical(state_address));
        return run();
    }
    std::vector<std::int16_t> decoded(std::size_t count) { return dmem_samples(buffer(out_offset) + 32, count); }
};

// With zero history and a zero codebook a code c at scale s gives c*2^s
// (K = 2048, J = 32); scales 12-15 all act as 12.
TEST_F(AdpcmTest, ResidualScales) {
    const std::vector<std::int16_t> zero_codebook(16, 0);
    const std::vector<int> codes = {0, 1, -1, 7, -8, 3, -5, 2, 1, 1, 1, 1, -8, -8, 7, 7};
    for (int scale = 0; scale < 16; ++scale) {
        ASSERT_EQ(decode(frame(scale, 0, codes), zero_codebook, 32, flag_init), rsp::exit_list_done);
        const std::vector<std::int16_t> out = decoded(16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(out[i], codes[i] * (1 << (scale < 12 ? scale : 12))) << "scale " << scale << " code " << i;
        }
    }
}

// Outputs saturate; the next group starts from the saturated values, while
// the outputs inside a group depend only on p2, p1 and the residuals.
TEST_F(AdpcmTest, SaturationCarriesIntoTheNextGroup) {
    // History p2 = 0, p1 = 20000 (the record's last halfword).
    std::vector<std::int16_t> state(16, 0);
    state[15] = 20000;
    put_samples(state_address, state);
    // Row A weighs p2, row B p1 (2048 = 1.0).
    std::vector<std::int16_t> codebook(16, 0);
    codebook[0] = -2048;    // A[0]
    codebook[8 + 0] = 4096; // B[0]: out[0] = 2*p1 - p2
    codebook[8 + 6] = 4096; // B[6]: out[6] = 2*p1
    codebook[8 + 7] = 1024; // B[7]: out[7] = p1/2
    ASSERT_EQ(decode(frame(0, 0, std::vector<int>(16, 0)), codebook, 32, 0), rsp::exit_list_done);
    const std::vector<std::int16_t> out = decoded(16);
    EXPECT_EQ(out[0], 32767) << "2 * 20000 saturates";
    EXPECT_EQ(out[6], 32767);
    EXPECT_EQ(out[7], 10000);
    // Group 2: 2 * 10000 - 32767 (the saturated 40000 would give -20000).
    EXPECT_EQ(out[8], -12767);
    EXPECT_EQ(out[14], 20000);
    EXPECT_EQ(out[15], 5000);
}

// The record is read from S (or loop_address with `loop`), always saved to
// S; with byte count 0 it is copied back unchanged, zero with `init`.
TEST_F(AdpcmTest, StateRecordSources) {
    constexpr std::uint32_t loop_state = 0x80150000u;
    std::vector<std::int16_t> from_s(16), from_loop(16);
    for (int i = 0; i < 16; ++i) {
        from_s[i] = static_cast<std::int16_t>(100 + i);
        from_loop[i] = static_cast<std::int16_t>(-300 - i);
    }
    const struct {
        std::uint8_t flags;
        std::uint16_t count;
        const std::vector<std::int16_t>* expected; // the record afterwards; null: zeros
    } cases[] = {
        {0, 0, &from_s},
        {flag_loop, 0, &from_loop},
        {flag_init, 0, nullptr},
        {flag_init | flag_loop, 0, nullptr},
    };
    for (const auto& c : cases) {
        put_samples(state_address, from_s);
        put_samples(loop_state, from_loop);
        new_list();
        list()
            .cmd_set_loop(physical(loop_state))
            .cmd_set_buffers(in_offset, out_offset, c.count)
            .cmd_adpcm(c.flags, physical(state_address));
        ASSERT_EQ(run(), rsp::exit_list_done);
        const std::vector<std::int16_t> zeros(16, 0);
        EXPECT_EQ(samples_at(state_address, 16), c.expected ? *c.expected : zeros) << int(c.flags);
        EXPECT_EQ(samples_at(loop_state, 16), from_loop) << "never written";
    }

    // Byte counts 1 to 32 decode one frame: the record gets its 16 samples.
    const std::vector<int> codes = {1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7, -8, 0};
    for (const std::uint16_t count : {1, 32}) {
        ASSERT_EQ(decode(frame(2, 0, codes), std::vector<std::int16_t>(16, 0), count, flag_init), rsp::exit_list_done);
        const std::vector<std::int16_t> record = samples_at(state_address, 16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(record[i], codes[i] * 4) << count;
        }
        EXPECT_EQ(dmem_u16(buffer(out_offset) + 64), 0u) << "no second frame";
    }
}

// Predictor indices 8-15 read past the codebook area into the sample area.
TEST_F(AdpcmTest, PredictorIndexBeyondTheCodebook) {
    // Index 8's rows sit at 0x5C0 (buffer offset 0): B[0] = 2048 copies p1.
    const std::vector<int> codes(16, 0);
    put_bytes(frames_address, frame(0, 8, codes));
    std::vector<std::int16_t> state(16, 0);
    state[15] = 1234;
    put_samples(state_address, state);
    list()
        .cmd_set_buffers(0x100, 0, 9)
        .cmd_load_buffer(physical(frames_address))
        .cmd_set_buffers(0x100, out_offset, 32)
        .cmd_adpcm(0, physical(state_address));
    load();
    for (std::uint32_t i = 0; i < 32; i += 2) {
        set_dmem_u16(buffer(i), 0);
    }
    set_dmem_u16(buffer(16), 2048);
    ASSERT_EQ(execute(), rsp::exit_list_done);
    EXPECT_EQ(dmem_s16(buffer(out_offset) + 32), 1234);
}

std::vector<std::int16_t> sine(std::size_t n, double frequency, double amplitude, double phase = 0.0) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) + phase)));
    }
    return s;
}

// The decoder reproduces the encoder's own decoding bit for bit, and a sine
// comes back close to itself.
TEST_F(AdpcmTest, EncoderRoundTrip) {
    const std::vector<std::int16_t> signal = sine(320, 440.0 / 22050.0, 12000.0, 0.3);
    const AdpcmEncoding enc = AdpcmEncoder().encode(signal);
    ASSERT_EQ(enc.frames.size(), 20u * 9u);
    ASSERT_EQ(decode(enc.frames, enc.codebook, 640, flag_init), rsp::exit_list_done);
    const std::vector<std::int16_t> out = decoded(320);
    EXPECT_EQ(out, enc.reconstruction);

    std::vector<double> expected(signal.begin(), signal.end());
    std::vector<double> actual(out.begin(), out.end());
    EXPECT_GT(snr_db(expected, actual), 30.0);

    // Noise exercises every scale and both predictors against the decoder.
    Random random(7);
    std::vector<std::int16_t> noise(320);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<std::int16_t>(signal[i] / 2 + random.sample(4000 + 100 * static_cast<std::int32_t>(i)));
    }
    const AdpcmEncoding noisy = AdpcmEncoder().encode(noise);
    ASSERT_EQ(decode(noisy.frames, noisy.codebook, 640, flag_init), rsp::exit_list_done);
    EXPECT_EQ(decoded(320), noisy.reconstruction);
}

// Decoding 2N bytes at once equals two calls of N with the history carried
// in the state record.
TEST_F(AdpcmTest, SplitInvariance) {
    const AdpcmEncoding enc = AdpcmEncoder().encode(sine(256, 0.013, 9000.0));
    put_bytes(frames_address, enc.frames);
    put_samples(codebook_address, enc.codebook);
    const auto load_frames = [&](std::uint32_t first_frame, std::uint32_t frames) {
        list()
            .cmd_set_buffers(in_offset, 0, static_cast<std::uint16_t>(9 * frames + 8))
            .cmd_load_buffer(physical(frames_address + 9 * first_frame));
    };

    list().cmd_load_codebook(static_cast<std::uint16_t>(2 * enc.codebook.size()), physical(codebook_address));
    load_frames(0, 16);
    list().cmd_set_buffers(in_offset, out_offset, 512).cmd_adpcm(flag_init, physical(state_address));
    ASSERT_EQ(run(), rsp::exit_list_done);
    const std::vector<std::int16_t> whole = decoded(256);
    const std::vector<std::int16_t> whole_state = samples_at(state_address, 16);

    std::vector<std::int16_t> halves;
    for (std::uint32_t half = 0; half < 2; ++half) {
        new_list();
        list().cmd_load_codebook(static_cast<std::uint16_t>(2 * enc.codebook.size()), physical(codebook_address));
        // The frame data DMA starts 8-aligned; the frames sit that far into in_buffer.
        const std::uint32_t src = frames_address + 9 * 8 * half;
        const std::uint32_t skew = src & 7;
        list()
            .cmd_set_buffers(in_offset, 0, 9 * 8 + 8)
            .cmd_load_buffer(physical(src))
            .cmd_set_buffers(static_cast<std::uint16_t>(in_offset + skew), out_offset, 256)
            .cmd_adpcm(half == 0 ? flag_init : 0, physical(state_address));
        ASSERT_EQ(run(), rsp::exit_list_done);
        const std::vector<std::int16_t> part = decoded(128);
        halves.insert(halves.end(), part.begin(), part.end());
    }
    EXPECT_EQ(halves, whole);
    EXPECT_EQ(samples_at(state_address, 16), whole_state);
    EXPECT_EQ(whole, enc.reconstruction);
}

} // namespace
} // namespace asp_test
