// cmd_resample: group counts, the lane arithmetic's saturation, the state
// record, split invariance with realign, and the interpolation itself.
#include "asp_test_support.h"

#include <numbers>

namespace asp_test {
namespace {

constexpr std::uint32_t input_address = 0x80100000u;
constexpr std::uint16_t resample_in = 0x040;  // room in front for history and realign bytes
constexpr std::uint16_t resample_out = 0x580; // in_buffer's 0x500 bytes end before it

class ResampleTest : public AspTest {
protected:
    // Loads `input` (from input_address + `first` samples) into in_buffer and
    // resamples `count` bytes into out_offset.
    std::int32_t resample(
        std::uint16_t pitch, std::uint8_t flags, std::uint16_t count, std::uint32_t first = 0, std::uint16_t load_bytes = 0x500) {
        new_list();
        list()
            .cmd_set_buffers(resample_in, 0, load_bytes)
            .cmd_load_buffer(physical(input_address + 2 * first))
            .cmd_set_buffers(resample_in, resample_out, count)
            .cmd_resample(flags, pitch, physical(state_address));
        return run();
    }
    std::vector<std::int16_t> output(std::size_t n) { return dmem_samples(buffer(resample_out), n); }
};

TEST_F(ResampleTest, ByteCountGivesWholeGroups) {
    const struct {
        std::uint16_t count;
        std::uint32_t samples_written;
    } cases[] = {{0, 8}, {1, 8}, {16, 8}, {17, 16}, {0x8000, 8}};
    std::vector<std::int16_t> input(512, 0x100);
    put_samples(input_address, input);
    for (const auto& c : cases) {
        new_list();
        list()
            .cmd_set_buffers(resample_in, 0, 0x400)
            .cmd_load_buffer(physical(input_address))
            .cmd_set_buffers(resample_in, resample_out, c.count)
            .cmd_resample(flag_init, 0x8000, physical(state_address));
        load();
        for (std::uint32_t i = 0; i < 64; i += 2) {
            set_dmem_u16(buffer(resample_out) + i, 0xEEEE);
        }
        ASSERT_EQ(execute(), rsp::exit_list_done);
        std::uint32_t written = 0;
        while (written < 32 && dmem_u16(buffer(resample_out) + 2 * written) != 0xEEEE) {
            ++written;
        }
        EXPECT_EQ(written, c.samples_written) << c.count;
    }
}

// Each rounded product of 0x4000 by 0x4000 is 0x2000, each pair 0x4000, and
// their sum saturates; zero taps give 0 whatever the input.
TEST_F(ResampleTest, LaneSumsSaturate) {
    for (std::uint32_t n = 0; n < 64; ++n) {
        for (std::uint32_t j = 0; j < 4; ++j) {
            data.set_u16(dmem_taps + 8 * n + 2 * j, n == 0 ? 0x4000 : 0);
        }
    }
    std::vector<std::int16_t> history_and_input(4 + 64, 0x4000);
    std::vector<std::int16_t> state(16, 0);
    for (int i = 0; i < 4; ++i) {
        state[i] = 0x4000;
    }
    put_samples(state_address, state);
    put_samples(input_address, history_and_input);
    // Pitch 0x8000 from fraction 0 stays on phase 0 (0x4000 taps); 0xA000
    // reaches other phases (zero taps) from the second output on.
    ASSERT_EQ(resample(0x8000, 0, 32), rsp::exit_list_done);
    EXPECT_EQ(output(16), std::vector<std::int16_t>(16, 0x7FFF));
    put_samples(state_address, state);
    ASSERT_EQ(resample(0xA000, 0, 32), rsp::exit_list_done);
    const std::vector<std::int16_t> out = output(16);
    for (std::size_t m = 0; m < out.size(); ++m) {
        const std::uint32_t fraction = (2u * 0xA000u * static_cast<std::uint32_t>(m)) & 0xFFFF;
        EXPECT_EQ(out[m], (fraction >> 10) == 0 ? 0x7FFF : 0) << m;
    }
}

// After a call the record holds the four input samples at the next output's
// integer position and its fraction; the realign fields describe where the
// next call's input starts within a 16-byte block.
TEST_F(ResampleTest, StateRecordHoldsTheNextPosition) {
    std::vector<std::int16_t> input(600);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::int16_t>(10 * i + 1);
    }
    put_samples(input_address, input);
    const std::uint16_t pitch = 0x9234;
    ASSERT_EQ(resample(pitch, flag_init, 160), rsp::exit_list_done);
    // 80 outputs: the next one is at 80 * 2 * pitch (16.16) from sample 0 of
    // history + input, where history is 4 zero samples.
    const std::uint32_t position = 80u * 2u * pitch;
    const std::uint32_t integer = position >> 16;
    const std::vector<std::int16_t> record = samples_at(state_address, 16);
    for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t index = integer + j; // into history (0-3) + input (4-)
        EXPECT_EQ(record[j], index < 4 ? 0 : input[index - 4]) << j;
    }
    EXPECT_EQ(static_cast<std::uint16_t>(record[4]), position & 0xFFFF);
    const std::uint32_t e = 2 * integer; // next input byte offset from in_buffer
    EXPECT_EQ(record[5], static_cast<std::int16_t>((16 - (e & 15)) & 15));
    for (std::uint32_t j = 0; j < 8; ++j) {
        EXPECT_EQ(record[8 + j], input[(e - (e & 15)) / 2 + j]) << "saved block " << j;
    }
}

// 2N bytes in one call equal two calls of N, the second given its input from
// where the first stopped, aligned down to 16 bytes and realigned.
TEST_F(ResampleTest, SplitInvarianceWithRealign) {
    std::vector<std::int16_t> input(1200);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::int16_t>(std::lround(9000.0 * std::sin(0.05 * double(i)) + 3000.0 * std::sin(0.71 * double(i))));
    }
    put_samples(input_address, input);
    for (const std::uint16_t pitch : {0x8000, 0x6123, 0xB9D7, 0xFFFF}) {
        ASSERT_EQ(resample(pitch, flag_init, 2 * 304), rsp::exit_list_done);
        const std::vector<std::int16_t> whole = output(304);
        const std::vector<std::int16_t> whole_state = samples_at(state_address, 16);

        ASSERT_EQ(resample(pitch, flag_init, 304), rsp::exit_list_done);
        std::vector<std::int16_t> joined = output(152);
        // The first call's next input is at byte e of its in_buffer; the
        // second loads from e rounded up to 16 bytes, and the record's
        // realign distance and saved block supply what lies in between.
        const std::uint32_t position = 152u * 2u * pitch;
        const std::uint32_t e = 2 * (position >> 16);
        const std::uint32_t realign = (16 - (e & 15)) & 15;
        const std::uint32_t next_sample = (e + realign) / 2;
        ASSERT_EQ(resample(pitch, flag_realign, 304, next_sample), rsp::exit_list_done);
        const std::vector<std::int16_t> second = output(152);
        joined.insert(joined.end(), second.begin(), second.end());
        EXPECT_EQ(joined, whole) << "pitch " << pitch;
        EXPECT_EQ(samples_at(state_address, 4), std::vector<std::int16_t>(whole_state.begin(), whole_state.begin() + 4)) << pitch;
        EXPECT_EQ(samples_at(state_address + 8, 1)[0], whole_state[4]) << pitch;
    }
}

// The delta table at pitch 0x8000 passes the input through (3 samples late
// behind the zero history); exact for |x| <= 16384 with a 0x7FFF tap.
TEST_F(ResampleTest, DeltaTableIsTheIdentityAtUnitPitch) {
    data = AudioMicrocodeData(Taps::delta);
    Random random(3);
    std::vector<std::int16_t> input(400);
    for (auto& s : input) {
        s = random.sample(16384);
    }
    put_samples(input_address, input);
    ASSERT_EQ(resample(0x8000, flag_init, 320), rsp::exit_list_done);
    const std::vector<std::int16_t> out = output(160);
    for (std::size_t m = 0; m < out.size(); ++m) {
        EXPECT_EQ(out[m], m < 3 ? 0 : input[m - 3]) << m;
    }
}

// A sine resampled by the windowed-sinc table matches the sine evaluated at
// the output positions.
TEST_F(ResampleTest, SineAtOtherRatesMatchesTheAnalyticSine) {
    const double frequency = 0.02; // cycles per input sample
    std::vector<std::int16_t> input(1000);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * frequency * double(i))));
    }
    put_samples(input_address, input);
    for (const double ratio : {0.75, 1.1}) {
        const auto pitch = static_cast<std::uint16_t>(std::lround(ratio * 32768.0));
        ASSERT_EQ(resample(pitch, flag_init, 800), rsp::exit_list_done);
        const std::vector<std::int16_t> out = output(400);
        // Output m interpolates at input index (m * 2 * pitch / 65536) - 3
        // (history first, then the point one sample into the four taps).
        std::vector<double> expected;
        std::vector<double> actual;
        for (std::size_t m = 8; m < out.size(); ++m) {
            const double index = double(m) * 2.0 * pitch / 65536.0 - 3.0;
            expected.push_back(12000.0 * std::sin(2.0 * std::numbers::pi * frequency * index));
            actual.push_back(out[m]);
        }
        EXPECT_GT(snr_db(expected, actual), 45.0) << ratio;
    }
}

} // namespace
} // namespace asp_test
