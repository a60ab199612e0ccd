// cmd_pole_filter: the gain-scaled row, saturation carried between blocks,
// split invariance and agreement with a double-precision IIR.
#include "asp_test_support.h"

#include "audiotools/adpcm_encoder.h"

#include <numbers>

namespace asp_test {
namespace {

constexpr std::uint32_t coefficients_address = 0x80110000u;

class PoleFilterTest : public AspTest {
protected:
    // Loads the rows (A then B, 8 halfwords each) and filters `count` bytes
    // of `input` (poked into in_buffer after the task is loaded).
    std::int32_t filter(std::span<const std::int16_t> rows, std::span<const std::int16_t> input, std::int16_t gain, std::uint16_t count,
        std::uint8_t flags) {
        new_list();
        put_samples(coefficients_address, rows);
        list().cmd_load_codebook(32, physical(coefficients_address));
        list().cmd_set_buffers(in_offset, out_offset, count).cmd_pole_filter(flags, gain, physical(state_address));
        load();
        set_dmem_samples(buffer(in_offset), input);
        return execute();
    }
    std::vector<std::int16_t> output(std::size_t n) { return dmem_samples(buffer(out_offset), n); }
};

// With zero rows y = sat16((g*x*4) >> 16): 0x4000 passes the input through.
TEST_F(PoleFilterTest, ZeroRowsScaleByTheGain) {
    const std::vector<std::int16_t> rows(16, 0);
    const std::vector<std::int16_t> input = {0, 1, -1, 1000, -1000, 32767, -32768, 12345};
    const struct {
        std::int16_t gain;
        std::vector<std::int16_t> expected;
    } cases[] = {
        {0x4000, {0, 1, -1, 1000, -1000, 32767, -32768, 12345}},
        {0x2000, {0, 0, -1, 500, -500, 16383, -16384, 6172}},
        {-0x4000, {0, -1, 1, -1000, 1000, -32767, 32767, -12345}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(filter(rows, input, c.gain, 16, flag_init), rsp::exit_list_done);
        EXPECT_EQ(output(8), c.expected) << c.gain;
    }
}

// Byte count 1 filters one block; 0 touches neither the output nor the record.
TEST_F(PoleFilterTest, ByteCounts) {
    const std::vector<std::int16_t> rows(16, 0);
    const std::vector<std::int16_t> input(16, 100);
    for (const std::uint16_t count : {0, 1}) {
        const std::vector<std::int16_t> record = {1, 2, 3, 4};
        put_samples(state_address, record);
        new_list();
        put_samples(coefficients_address, rows);
        list()
            .cmd_load_codebook(32, physical(coefficients_address))
            .cmd_set_buffers(in_offset, out_offset, count)
            .cmd_pole_filter(flag_init, 0x4000, physical(state_address));
        load();
        set_dmem_samples(buffer(in_offset), input);
        for (std::uint32_t i = 0; i < 32; i += 2) {
            set_dmem_u16(buffer(out_offset) + i, 0xEEEE);
        }
        ASSERT_EQ(execute(), rsp::exit_list_done);
        const std::vector<std::int16_t> out = output(16);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(out[i], count == 1 && i < 8 ? 100 : static_cast<std::int16_t>(0xEEEE)) << count << " " << i;
        }
        EXPECT_EQ(samples_at(state_address, 4), count == 0 ? record : std::vector<std::int16_t>(4, 100)) << count;
    }
}

// An output past the 16-bit range saturates, and the next block continues
// from the saturated values.
TEST_F(PoleFilterTest, SaturationCarriesIntoTheNextBlock) {
    std::vector<std::int16_t> rows(16, 0);
    rows[0] = -0x4000; // A[0]: minus the output two back
    for (int i = 0; i < 8; ++i) {
        rows[8 + i] = 0x4000; // B: plus the output one back
    }
    // Gain 0.5: u = 0x8000, B' = B / 2; block 1 climbs by 15000 per sample.
    ASSERT_EQ(filter(rows, std::vector<std::int16_t>(16, 30000), 0x2000, 32, flag_init), rsp::exit_list_done);
    const std::vector<std::int16_t> out = output(16);
    EXPECT_EQ(out[0], 15000);
    EXPECT_EQ(out[1], 30000);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[7], 32767);
    // -y2 + y1 + x/2 with the saturated 32767, 32767 (unsaturated 105000 and
    // 120000 would give 30000).
    EXPECT_EQ(out[8], 15000);
}

// The command writes the scaled row over B: a second call without a reload
// scales it again.
TEST_F(PoleFilterTest, RowBIsScaledAgainWithoutAReload) {
    std::vector<std::int16_t> rows(16, 0);
    for (int i = 0; i < 8; ++i) {
        rows[8 + i] = static_cast<std::int16_t>(0x4000 - 0x100 * i);
    }
    put_samples(coefficients_address, rows);
    for (const int calls : {1, 2}) {
        new_list();
        list().cmd_load_codebook(32, physical(coefficients_address)).cmd_set_buffers(in_offset, out_offset, 16);
        for (int i = 0; i < calls; ++i) {
            list().cmd_pole_filter(flag_init, 0x2000, physical(state_address));
        }
        ASSERT_EQ(run(), rsp::exit_list_done);
        for (std::uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(dmem_s16(0x4D0 + 2 * i), rows[8 + i] / (calls == 1 ? 2 : 4)) << calls << " calls, " << i;
        }
    }
}

// A two-pole low-pass as rows: B[i] = h[i+1], A[i] = c2 * h[i] (0x4000 = 1.0),
// h the recursion's impulse response.
std::vector<std::int16_t> low_pass_rows(double c1, double c2) {
    std::int16_t a[8];
    std::int16_t b[8];
    AdpcmEncoder::rows({c1, c2}, 0x4000, a, b);
    std::vector<std::int16_t> rows(a, a + 8);
    rows.insert(rows.end(), b, b + 8);
    return rows;
}

std::vector<std::int16_t> test_signal(std::size_t n) {
    std::vector<std::int16_t> x(n);
    Random random(5);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<std::int16_t>(std::lround(6000.0 * std::sin(0.03 * double(i)) + random.sample(2000)));
    }
    return x;
}

TEST_F(PoleFilterTest, SplitInvariance) {
    const std::vector<std::int16_t> rows = low_pass_rows(1.5, -0.6);
    const std::vector<std::int16_t> x = test_signal(256);
    ASSERT_EQ(filter(rows, x, 0x0F00, 512, flag_init), rsp::exit_list_done);
    const std::vector<std::int16_t> whole = output(256);
    const std::vector<std::int16_t> whole_state = samples_at(state_address, 4);

    ASSERT_EQ(filter(rows, std::span(x).first(128), 0x0F00, 256, flag_init), rsp::exit_list_done);
    std::vector<std::int16_t> joined = output(128);
    ASSERT_EQ(filter(rows, std::span(x).subspan(128), 0x0F00, 256, 0), rsp::exit_list_done);
    const std::vector<std::int16_t> second = output(128);
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(samples_at(state_address, 4), whole_state);
}

// The fixed-point filter against y[n] = g*x[n] + c1*y[n-1] + c2*y[n-2] in
// doubles.
TEST_F(PoleFilterTest, MatchesADoublePrecisionIir) {
    const double c1 = 1.5;
    const double c2 = -0.6;
    const std::int16_t gain = 0x0F00;
    const std::vector<std::int16_t> x = test_signal(480);
    ASSERT_EQ(filter(low_pass_rows(c1, c2), x, gain, 960, flag_init), rsp::exit_list_done);
    const std::vector<std::int16_t> out = output(480);
    std::vector<double> expected(x.size());
    double y1 = 0.0;
    double y2 = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        expected[n] = gain / 16384.0 * x[n] + c1 * y1 + c2 * y2;
        y2 = y1;
        y1 = expected[n];
    }
    std::vector<double> actual(out.begin(), out.end());
    EXPECT_GT(snr_db(expected, actual), 60.0);
}

} // namespace
} // namespace asp_test
