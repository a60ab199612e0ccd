// Render-target sizes and the manager's bookkeeping (no GPU objects).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ostrel/render/gpu_render_targets.h"

namespace Ostrel {
namespace {

TEST(RenderTargetSizes, ScaledSizesStayWithinOneAnd16384WithTheirMisalignment) {
    const struct {
        std::uint32_t width, height;
        std::array<float, 2> scale;
        std::uint32_t scaledWidth, scaledHeight;
        // The distance from half the excess width up to the next multiple of the vertical scale.
        // The excess is measured against width × vertical scale: 320 × 4 = 1280, so a scaled width
        // of 1386 is 106 too wide.
        std::int32_t misalignX;
    } rows[] = {
        {320, 240, {1.0f, 1.0f}, 320, 240, 0},
        {320, 240, {0.001f, 0.001f}, 1, 1, 0},         // never below 1
        {320, 240, {100.0f, 100.0f}, 16384, 16384, 0}, // never above 16384
        {0, 0, {2.0f, 2.0f}, 1, 1, 0},                 // square: (2 - 0) mod 2
        // Wider than square by 106 pixels: half of it, 53, is 1 past a
        // multiple of the vertical grid of 4 → 3.
        {320, 240, {4.33f, 4.0f}, 1386, 960, 3},
        // Half of 16 is 2 past a multiple of 3 → 1.
        {320, 240, {3.05f, 3.0f}, 976, 720, 1},
        // Half of 12 is on the grid of 3: no misalignment.
        {320, 240, {3.0375f, 3.0f}, 972, 720, 0},
    };
    for (const auto& row : rows) {
        const GPURenderTarget::ScaledSize size = GPURenderTarget::computeScaledSize(row.width, row.height, row.scale);
        EXPECT_EQ(size.width, row.scaledWidth) << row.width << " at " << row.scale[0];
        EXPECT_EQ(size.height, row.scaledHeight) << row.height << " at " << row.scale[1];
        EXPECT_EQ(size.misalignX, row.misalignX) << row.width << " at " << row.scale[0] << " × " << row.scale[1];
    }
}

// 320 × 1.503 is 480.96, which ends at 482 and not 480, since the width is never rounded down to
// an even number. A scale of zero still gives two pixels, the smallest even width.
TEST(RenderTargetSizes, EvenWidthScaleRoundsTheScaledWidthUpToEven) {
    const struct {
        std::uint32_t width;
        float scale;
        std::uint32_t scaledWidth;
    } rows[] = {{320, 1.5f, 480}, {320, 1.503f, 482}, {3, 1.0f, 4}, {320, 0.0f, 2}};
    for (const auto& row : rows) {
        const std::array<float, 2> even = GPURenderTarget::evenWidthScale(row.width, {row.scale, 1.25f});
        EXPECT_FLOAT_EQ(even[0], float(row.scaledWidth) / float(row.width)) << row.width << " at " << row.scale;
        EXPECT_EQ(even[1], 1.25f);
        // The returned scale has to reproduce the even width when it is used: 4 / 3 is not exact
        // in a float, yet 3 pixels at that scale must come out as 4.
        EXPECT_EQ(GPURenderTarget::computeScaledSize(row.width, 1, even).width, row.scaledWidth);
    }
    // An empty image has no width to make even: the scale stays.
    EXPECT_EQ(GPURenderTarget::evenWidthScale(0, {1.5f, 1.25f}), (std::array<float, 2> {1.5f, 1.25f}));
}

TEST(RenderTargetManager, OverridesAnswerUnlessIgnoredAndTargetsKeepTheirCreationSettings) {
    GPURenderTargetManager manager;
    const RenderTargetKey key {0x100000, 320, 2, RenderTargetType::Color};
    const RenderTargetKey depthKey {0x200000, 320, 2, RenderTargetType::Depth};
    // The first request for a key creates its target, and later requests return the same pointer.
    GPURenderTarget* owned = manager.get(key);
    EXPECT_EQ(manager.get(key), owned);
    EXPECT_NE(manager.get(depthKey), owned);
    EXPECT_EQ(owned->address, 0x100000u);
    EXPECT_EQ(owned->multisampling.sampleCount, 1u);
    EXPECT_TRUE(owned->isEmpty());

    vantil::RenderMultisampling four;
    four.sampleCount = 4;
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    EXPECT_EQ(manager.get(key)->multisampling.sampleCount, 1u) << "an existing target keeps its settings";
    // A new address makes a new key, so this target is created under the changed settings.
    GPURenderTarget* later = manager.get({0x300000, 320, 2, RenderTargetType::Color});
    EXPECT_EQ(later->multisampling.sampleCount, 4u);
    EXPECT_TRUE(later->usesHDR);

    // This target lives on the stack and belongs to the test: the manager only refers to it, so
    // the override is removed before it goes out of scope.
    GPURenderTarget outside(0x100000, RenderTargetType::Color, {}, false);
    manager.setOverride(key, &outside);
    EXPECT_EQ(manager.get(key), &outside);
    // Passing true skips the override and reaches the manager's own target, which the override hid
    // but did not replace.
    EXPECT_EQ(manager.get(key, true), owned);
    manager.destroyAll();
    EXPECT_TRUE(manager.targets.empty());
    EXPECT_EQ(manager.get(key), &outside) << "overrides outlive destroyAll";
    manager.removeOverride(key);
    // With both the override and the old target gone, this creates a new one. It is not compared
    // with owned, because a new allocation may reuse that address.
    EXPECT_NE(manager.get(key), &outside);
}

} // namespace
} // namespace Ostrel
