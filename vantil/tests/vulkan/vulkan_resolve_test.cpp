// Resolves of a 4-sample target, read back from the GPU: the samples of a
// pixel are averaged, a whole resolve covers the whole texture, and a
// region resolve takes its rectangle from the source and puts it at the
// destination offset, leaving the rest alone.

#include <gtest/gtest.h>

#include <cstring>

#include "vulkan_round_trip.h"

namespace vantil::test {
namespace {

constexpr uint32_t Size = 8;

// The resolved red channel of pixel (x, y) of the source drawn below: the
// triangle's edge runs from (8, 0) to (0, 8), so pixels with x + y < 7 are
// covered, x + y > 7 not, and x + y == 7 by two of the four samples.
enum class Coverage { FULL, HALF, NONE };

Coverage coverageAt(uint32_t x, uint32_t y) {
    return x + y < 7 ? Coverage::FULL : x + y == 7 ? Coverage::HALF : Coverage::NONE;
}

void expectRed(const std::vector<uint8_t>& texels, uint32_t x, uint32_t y, Coverage coverage) {
    const uint8_t red = texels[(size_t(y) * Size + x) * 4];
    switch (coverage) {
    case Coverage::FULL:
        EXPECT_EQ(red, 255) << "pixel (" << x << ", " << y << ")";
        break;
    case Coverage::HALF:
        EXPECT_TRUE(red >= 120 && red <= 136) << "pixel (" << x << ", " << y << "): " << int(red) << " is no average of two samples";
        break;
    case Coverage::NONE:
        EXPECT_EQ(red, 0) << "pixel (" << x << ", " << y << ")";
        break;
    }
}

TEST_F(RoundTripTest, ResolvesAverageTheSamples) {
    if (!hasAny(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), RenderSampleCounts::COUNT_4)) {
        GTEST_SKIP() << "no 4-sample colour targets";
    }
    makeSolidPipeline({.sampleCount = 4});
    const float triangle[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
    std::unique_ptr<RenderBuffer> vertices = uploadBuffer(triangle, sizeof(triangle), RenderBufferFlags::VERTEX);
    RenderTextureDesc desc;
    desc.width = Size;
    desc.height = Size;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    desc.flags = RenderTextureFlags::RENDER_TARGET;
    desc.multisampling.sampleCount = 4;
    std::unique_ptr<RenderTexture> samples = device->createTexture(desc);
    std::unique_ptr<RenderFramebuffer> samplesFramebuffer = makeFramebuffer(samples.get());
    std::unique_ptr<RenderTexture> whole = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    // The region goes into a target cleared green first.
    std::unique_ptr<RenderTexture> region = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderFramebuffer> regionFramebuffer = makeFramebuffer(region.get());

    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toTargets[] = {
            {samples.get(), RenderTextureLayout::COLOR_WRITE}, {region.get(), RenderTextureLayout::COLOR_WRITE}};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, toTargets, 2);
        commands.setFramebuffer(regionFramebuffer.get());
        commands.clearColor(0, RenderColor {0.0f, 1.0f, 0.0f, 1.0f});
        bindSolid(commands, samplesFramebuffer.get(), Size, Size, vertices.get(), RenderColor {1.0f, 1.0f, 1.0f, 1.0f});
        commands.clearColor(0, RenderColor {0.0f, 0.0f, 0.0f, 1.0f});
        commands.drawInstanced(3, 1, 0, 0);
        const RenderTextureBarrier toResolve[] = {{samples.get(), RenderTextureLayout::RESOLVE_SOURCE},
            {whole.get(), RenderTextureLayout::RESOLVE_DEST}, {region.get(), RenderTextureLayout::RESOLVE_DEST}};
        commands.barriers(RenderBarrierScope::COPY, nullptr, 0, toResolve, 3);
        commands.resolveTexture(whole.get(), samples.get());
        // The source's upper-right quarter into the lower-left one.
        const RenderRect upperRight {4, 0, 8, 4};
        commands.resolveTextureRegion(region.get(), 0, 4, samples.get(), &upperRight, RenderResolveMode::AVERAGE);
    });

    const std::vector<uint8_t> resolved = readTexture(whole.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 4);
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            expectRed(resolved, x, y, coverageAt(x, y));
        }
    }
    const std::vector<uint8_t> moved = readTexture(region.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 4);
    for (uint32_t y = 0; y < Size; y++) {
        for (uint32_t x = 0; x < Size; x++) {
            if (x < 4 && y >= 4) {
                expectRed(moved, x, y, coverageAt(x + 4, y - 4));
            } else {
                const uint8_t* p = moved.data() + (size_t(y) * Size + x) * 4;
                EXPECT_TRUE(p[0] == 0 && p[1] == 255) << "pixel (" << x << ", " << y << ") outside the region was written";
            }
        }
    }
}

} // namespace
} // namespace vantil::test
