// Integer trigonometry of game angles (4096 per turn).
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/routines.h"

#include <climits>
#include <cmath>
#include <numbers>

namespace {

using harness::Args;
namespace data = harness::game_data;

class TrigTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // The sine, arctangent and half-wave routines read these tables from the image, and
        // expected values come from the matching entry functions, so both sides use the same data.
        data::write_sdk_sine_table(image);
        data::write_atan_table(image);
        data::write_halfwave_table(image);
    }
    // Always passes two integers; for routines that take one, the second is a zero they have no
    // use for. The result is read as signed.
    std::int32_t int_call(translated_func* f, std::int32_t a, std::int32_t b = 0) {
        return call(f, Args().arg(a).arg(b)).v0();
    }
};

// Truncating division by 8, computed independently.
std::int32_t div8(std::int32_t v) {
    // A double holds any 32-bit integer exactly, so only trunc rounds, and it rounds toward zero:
    // -9 gives -1, where an arithmetic shift by 3 would give -2.
    return static_cast<std::int32_t>(std::trunc(v / 8.0));
}

TEST_F(TrigTest, FixedSineIsSymmetricAndPeriodic) {
    // The quarter-wave table ends at index 1023, so the peak at angle 1024 has to use this last
    // entry.
    const std::int32_t last = data::sdk_sine_entry(1023);
    EXPECT_EQ(int_call(fixed_sin, 0), 0);
    EXPECT_EQ(int_call(fixed_sin, 2048), -int_call(fixed_sin, 0));
    EXPECT_EQ(int_call(fixed_sin, 1024), div8(last));
    EXPECT_EQ(int_call(fixed_sin, -1024), -div8(last)) << "-4095, not -4096";
    for (std::int32_t a : {1, 100, 1000, 3000, 4095}) {
        EXPECT_EQ(int_call(fixed_sin, a + 4096), int_call(fixed_sin, a)) << a;
    }
    // The division rounds toward zero, so equal table values of opposite
    // signs give results of opposite signs (an arithmetic shift alone would
    // give -4096 at -1024).
    for (std::int32_t a = -4096; a < 4096; a += 29) {
        // table_sin counts 65536 units per turn, 16 times finer than game angles, hence the shift
        // by 4. Casting to unsigned first makes negative angles wrap: -1024 becomes 0xFFFFC000.
        const std::int32_t s = call(table_sin, Args().arg(static_cast<std::uint32_t>(a) << 4)).v0();
        EXPECT_EQ(int_call(fixed_sin, a), div8(s)) << a;
        // The quarter-wave lookup puts each angle within one table step of
        // the true sine.
        EXPECT_NEAR(int_call(fixed_sin, a), 4096.0 * std::sin(2.0 * std::numbers::pi * a / 4096.0), 8.0) << a;
    }
    // Cosine is sine a quarter turn, 1024 units, ahead. The range exceeds a full turn in both
    // directions, so wrapping is covered too.
    for (std::int32_t a = -5000; a < 5000; a += 37) {
        EXPECT_EQ(int_call(fixed_cos, a), int_call(fixed_sin, a + 1024)) << a;
    }
}

TEST_F(TrigTest, HalfWaveSine) {
    const struct {
        std::int32_t angle;
        // One entry covers 8 angle units, so half a turn spans 256 steps. The second half reads
        // the table backwards and negates: 2056 / 8 = 257, and 512 - 257 = 255, giving minus entry
        // 255. Angles past 4096 wrap.
        std::int32_t value;
    } cases[] = {
        {0, 0},
        {8, data::halfwave_entry(1)},
        {1024, data::halfwave_entry(128)},
        {2048, data::halfwave_entry(256)},
        {2056, -data::halfwave_entry(255)},
        {3072, -data::halfwave_entry(128)},
        {4096 + 8, data::halfwave_entry(1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int_call(halfwave_sin, c.angle), c.value) << c.angle;
        EXPECT_EQ(int_call(fixed_sin_halfwave, c.angle), div8(c.value)) << c.angle;
    }
}

TEST_F(TrigTest, IntegerSquareRoot) {
    const struct {
        // The root is rounded down, and negative inputs give 0. From 0x40000000, the square of
        // 0x8000, the result stays at 0x8000, even for INT_MAX.
        std::int32_t x, root;
    } cases[] = {{0, 0}, {1, 1}, {15, 3}, {16, 4}, {17, 4}, {1000000, 1000}, {0x3FFFFFFF, 32767},
        {0x40000000, 0x8000}, {INT_MAX, 0x8000}, {-5, 0}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(int_call(int_sqrt, c.x), c.root) << c.x;
    }
    for (std::int32_t x = 0; x < 70000; x += 7) {
        const auto r = int_call(int_sqrt, x);
        EXPECT_TRUE(r * r <= x && (r + 1) * (r + 1) > x) << x;
    }
}

TEST_F(TrigTest, AtanTableSearch) {
    EXPECT_EQ(int_call(atan_table_search, data::atan_entry(1) - 1), 0);
    EXPECT_EQ(int_call(atan_table_search, data::atan_entry(63) + 1), 64);
    EXPECT_EQ(int_call(atan_table_search, data::atan_entry(32)), 32) << "found at the first probe";
    for (std::int32_t x = data::atan_entry(1); x <= data::atan_entry(63); x += 97) {
        const std::int32_t i = int_call(atan_table_search, x);
        // Asserted, not just expected, because i and i + 1 index the table on the next check. Both
        // bounds there are inclusive, since a value equal to an entry borders two intervals.
        ASSERT_GE(i, 1);
        ASSERT_LE(i, 62);
        EXPECT_TRUE(data::atan_entry(i) <= x && x <= data::atan_entry(i + 1)) << x << " -> " << i;
    }
}

TEST_F(TrigTest, CoarseAndFixedArctangent) {
    // Equal components have a ratio of 1, which is looked up as 32767; a vanishing ratio is looked
    // up as 0. Expected angles are built from these results, so they follow the table's own
    // rounding.
    const std::int32_t diag = int_call(atan_table_search, 32767);
    const std::int32_t tiny = int_call(atan_table_search, 0);
    const struct {
        // Coarse angles have 512 units per turn, start at the positive y axis and grow toward
        // positive x: (7, 0) is 128 and (0, -7) is 256. Other quadrants mirror the first-quadrant
        // angle about 256 or 512. The origin gives 0.
        std::int32_t x, y, coarse;
    } cases[] = {
        {0, 0, 0}, {0, 7, 0}, {0, -7, 256}, {7, 0, 128}, {-7, 0, 384},
        {3, 3, 128 - diag},
        {-3, 3, 512 - (128 - diag)},
        {3, -3, 256 - (128 - diag)},
        {-3, -3, 256 + (128 - diag)},
        {-1, 100000, 512 - tiny}, // one full turn, not 0
        // Components whose ratio leaves 32 bits wrap as on the console; the
        // divisions stay defined.
        {INT_MIN, INT_MIN, 256 + 128 - int_call(atan_table_search, 1)},
        {INT_MIN, 1, 512 - int_call(atan_table_search, INT_MIN)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int_call(coarse_atan2, c.x, c.y), c.coarse) << c.x << "," << c.y;
        EXPECT_EQ(int_call(fixed_atan2, c.x, c.y), c.coarse * 8) << c.x << "," << c.y;
    }
    // Against the real angle, within the table's coarse step.
    for (double deg = 1.0; deg < 360.0; deg += 13.0) {
        const double rad = deg * std::numbers::pi / 180.0;
        // Sine goes to x and cosine to y because angle zero lies along y. The tolerance of 17 is
        // two coarse steps of 8 units plus one for rounding.
        const auto x = static_cast<std::int32_t>(std::lround(10000 * std::sin(rad)));
        const auto y = static_cast<std::int32_t>(std::lround(10000 * std::cos(rad)));
        EXPECT_NEAR(int_call(fixed_atan2, x, y), deg / 360.0 * 4096.0, 2 * 8.0 + 1) << deg;
    }
}

} // namespace
