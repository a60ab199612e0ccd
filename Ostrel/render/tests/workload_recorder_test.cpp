/*
 * Checks the scale arithmetic with plain values, creating no device or recorder: a table drives
 * pairScale across its height and scale thresholds, and a second test gives scaledArea a null and
 * an ordinary rectangle.
 */
#include <gtest/gtest.h>

#include "ostrel/render/gpu_workload_recorder.h"

namespace Ostrel {
namespace {

// A pair reaching 1.5 times the VI height (360 rows without one) at a
// vertical scale of 2 or more is drawn at half the scale and downsample
// multiplier, neither below 1.
TEST(PairScaleTest, TallPairsAreDrawnAtHalfTheScale) {
    struct Case {
        const char* name;
        std::uint32_t rows, viHeight;
        std::array<float, 2> scale;
        std::uint32_t multiplier;
        std::array<float, 2> expectedScale;
        std::uint32_t expectedMultiplier;
    };
    // The multiplier halves as an integer, so 3 gives 1, and 1 stays 1 rather than reaching 0. The
    // last row shows the floor applied per axis: 1.5 halves to 0.75 and is raised to 1, while 2
    // halves to 1.
    const Case cases[] = {
        {"1.5 x the VI height", 360, 240, {2.0f, 2.0f}, 2, {1.0f, 1.0f}, 1},
        {"just below", 359, 240, {2.0f, 2.0f}, 2, {2.0f, 2.0f}, 2},
        {"no VI height: 360 rows", 360, 0, {3.0f, 3.0f}, 3, {1.5f, 1.5f}, 1},
        {"no VI height: 240 rows", 240, 0, {3.0f, 3.0f}, 3, {3.0f, 3.0f}, 3},
        {"odd VI height", 721, 480, {4.0f, 4.0f}, 1, {2.0f, 2.0f}, 1},
        {"vertical scale below 2", 480, 240, {1.5f, 1.5f}, 1, {1.5f, 1.5f}, 1},
        {"wide stretch keeps 1 at least", 480, 240, {2.0f * 0.75f, 2.0f}, 4, {1.0f, 1.0f}, 2},
    };
    for (const Case& c : cases) {
        // pairScale changes both arguments in place, so the const row is copied first.
        std::array<float, 2> scale = c.scale;
        std::uint32_t multiplier = c.multiplier;
        pairScale(c.rows, c.viHeight, scale, multiplier);
        // Exact comparison holds because these floats and their halves are exact in binary.
        EXPECT_EQ(scale, c.expectedScale) << c.name;
        EXPECT_EQ(multiplier, c.expectedMultiplier) << c.name;
    }
}

TEST(PairScaleTest, ScaledAreaKeepsNullAndScalesQuarterPixels) {
    EXPECT_TRUE(scaledArea(FixedRect(), {2.0f, 2.0f}).isNull());
    // Unequal factors expose swapped axes: 4 x 1.5 gives 6, where the vertical factor would give
    // 8.
    const FixedRect scaled = scaledArea(FixedRect(4, 8, 1280, 960), {1.5f, 2.0f});
    EXPECT_EQ(scaled.ulx, 6);
    EXPECT_EQ(scaled.uly, 16);
    EXPECT_EQ(scaled.lrx, 1920);
    EXPECT_EQ(scaled.lry, 1920);
}

} // namespace
} // namespace Ostrel
