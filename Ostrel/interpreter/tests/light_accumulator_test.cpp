/*
 * Builds packed light records and checks how they are read back by console offset and summed. The
 * light() helper puts the first byte of each word in its top bits, which is the order
 * RawRecord16's accessors expect. Directional records sharing a direction end up in one entry,
 * while ambient records go into a separate sum and count. Expectations within a test depend on the
 * calls before them.
 */
#include <gtest/gtest.h>

#include "ostrel/interpreter/light_accumulator.h"

namespace Ostrel {
namespace {

// A light record in RDRAM layout: colour bytes at console offsets 0..2, kc at
// 3, the copy at 4..6, the s8 direction at 8..10.
RawRecord16 light(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t kc, std::int8_t dx, std::int8_t dy, std::int8_t dz) {
    RawRecord16 record;
    record.words[0] = (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | kc;
    record.words[1] = record.words[0] & 0xFFFFFF00u;
    // Each signed component goes through uint8_t first so that it cannot sign-extend into its
    // neighbours: -127 becomes 0x81, not 0xFFFFFF81, which would overwrite the dx byte once
    // shifted.
    record.words[2] = (std::uint32_t(std::uint8_t(dx)) << 24) | (std::uint32_t(std::uint8_t(dy)) << 16) | (std::uint32_t(std::uint8_t(dz)) << 8);
    return record;
}

TEST(RawRecord16Test, FieldsByConsoleOffset) {
    RawRecord16 record;
    record.words = {0x11223344u, 0x55667788u, 0xFF80FE01u, 0xA0B0C0D0u};
    EXPECT_EQ(record.u8(0), 0x11);
    EXPECT_EQ(record.u8(3), 0x44);
    EXPECT_EQ(record.u8(14), 0xC0);
    EXPECT_EQ(record.s8(8), -1);
    EXPECT_EQ(record.s8(9), -128);
    EXPECT_EQ(record.u16(8), 0xFF80);
    // Bytes 10 and 11 are 0xFE and 0x01, and 0xFE01 - 0x10000 is -511.
    EXPECT_EQ(record.s16(10), -511);
    EXPECT_EQ(record.u16(14), 0xC0D0);
}

TEST(LightAccumulatorTest, SameDirectionsMerge) {
    LightAccumulator accumulator;
    accumulator.addDirectional(light(255, 0, 0, 0, 127, 0, 0), false);
    accumulator.addDirectional(light(0, 255, 0, 0, 127, 0, 0), false);
    accumulator.addDirectional(light(0, 0, 255, 0, 0, -127, 0), false);
    ASSERT_EQ(accumulator.directional.size(), 2u);
    const auto& merged = accumulator.directional[0];
    EXPECT_EQ(merged.direction, (float4{1.0f, 0.0f, 0.0f, 0.0f}));
    // Full red and full green each have squared intensity 1, so the merged weight is 1 + 1.
    EXPECT_FLOAT_EQ(merged.weight, 2.0f);
    EXPECT_EQ(merged.colorSum, (float4{1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(accumulator.directional[1].direction, (float4{0.0f, -1.0f, 0.0f, 0.0f}));

    // Colour weighted by its squared intensity; the direction is not normalised.
    accumulator.addDirectional(light(51, 0, 0, 0, 64, 64, 0), false);
    ASSERT_EQ(accumulator.directional.size(), 3u);
    const auto& dim = accumulator.directional[2];
    // 51 / 255 is 0.2, so the weight is 0.2 * 0.2 = 0.04 and the red sum is 0.2 * 0.04 = 0.008.
    EXPECT_FLOAT_EQ(dim.weight, 0.04f);
    EXPECT_FLOAT_EQ(dim.colorSum.x, 0.2f * 0.04f);
    EXPECT_FLOAT_EQ(dim.direction.x, 64.0f / 127.0f);
}

TEST(LightAccumulatorTest, PointLightsAndAmbient) {
    LightAccumulator accumulator;
    const RawRecord16 point = light(10, 20, 30, 8, 1, 2, 3);
    // With kc = 8, the flag decides: true leaves the record out, false takes the same record as
    // directional.
    accumulator.addDirectional(point, true);
    EXPECT_TRUE(accumulator.directional.empty());
    accumulator.addDirectional(point, false);
    EXPECT_EQ(accumulator.directional.size(), 1u);

    accumulator.addAmbient(light(255, 51, 0, 0, 0, 0, 0));
    accumulator.addAmbient(light(255, 0, 102, 0, 0, 0, 0));
    EXPECT_EQ(accumulator.ambientCount, 2u);
    EXPECT_FLOAT_EQ(accumulator.ambientSum.x, 2.0f);
    // Ambient colours are summed without an intensity weight: green is 51 / 255 + 0.
    EXPECT_FLOAT_EQ(accumulator.ambientSum.y, 0.2f);
    EXPECT_FLOAT_EQ(accumulator.ambientSum.z, 0.4f);

    accumulator.reset();
    EXPECT_TRUE(accumulator.directional.empty());
    EXPECT_EQ(accumulator.ambientCount, 0u);
    EXPECT_EQ(accumulator.ambientSum, float4{});
}

} // namespace
} // namespace Ostrel
