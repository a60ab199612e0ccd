// Indexed draws and the depth bias, read back from the GPU: each picture is
// only right when the command list passes the index format, every draw
// parameter and the bias values on as given.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vulkan_round_trip.h"

namespace vantil::test {
namespace {

constexpr RenderColor blue {0.0f, 0.0f, 1.0f, 1.0f};

bool isBlue(const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = texels.data() + (size_t(y) * width + x) * 4;
    return p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255;
}

TEST_F(RoundTripTest, SixteenBitIndicesAreReadAsHalfwords) {
    constexpr uint32_t Size = 32;
    makeSolidPipeline({});
    // The corners: top left, top right, bottom left, bottom right.
    const float corners[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    std::unique_ptr<RenderBuffer> vertices = uploadBuffer(corners, sizeof(corners), RenderBufferFlags::VERTEX);
    // From byte 4 on, as halfwords: the upper-left triangle (1, 0, 2). Read
    // as words they would be (1, 2, 3), the lower-right one; the two
    // halfwords before the view's offset make a triangle of no area.
    const uint16_t indices[] = {3, 3, 1, 0, 2, 0, 3, 0};
    std::unique_ptr<RenderBuffer> indexBuffer = uploadBuffer(indices, sizeof(indices), RenderBufferFlags::INDEX);

    std::unique_ptr<RenderTexture> target = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(target.get());
    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toTarget {target.get(), RenderTextureLayout::COLOR_WRITE};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        bindSolid(commands, framebuffer.get(), Size, Size, vertices.get(), blue);
        commands.clearColor(0, RenderColor {0.0f, 0.0f, 0.0f, 1.0f});
        const RenderIndexBufferView view {{indexBuffer.get(), 4}, sizeof(indices) - 4, RenderFormat::R16_UINT};
        commands.setIndexBuffer(&view);
        commands.drawIndexedInstanced(3, 1, 0, 0, 0);
    });
    const std::vector<uint8_t> texels = readTexture(target.get(), RenderFormat::R8G8B8A8_UNORM, Size, Size, 4);
    EXPECT_TRUE(isBlue(texels, Size, 4, 4));
    EXPECT_TRUE(isBlue(texels, Size, 24, 4));
    EXPECT_TRUE(isBlue(texels, Size, 4, 24));
    EXPECT_FALSE(isBlue(texels, Size, 27, 27));
    EXPECT_FALSE(isBlue(texels, Size, 16, 30));
}

// Four columns of 8 pixels: instance k of the quad fills column k. Only the
// draw's own first index, vertex offset, instance count and first instance
// put it in columns 1 and 2 and nowhere else.
TEST_F(RoundTripTest, IndexedInstancedDrawsUseEveryParameter) {
    constexpr uint32_t Width = 32;
    constexpr uint32_t Height = 8;
    makeSolidPipeline({});
    // Four vertices at one point (a quad made of them has no area), then
    // the quad of column 0.
    const float positions[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, -0.5f, -1, 0, -1, 1, 0, -0.5f, 1, 0};
    std::unique_ptr<RenderBuffer> vertices = uploadBuffer(positions, sizeof(positions), RenderBufferFlags::VERTEX);
    // Six indices that reach only the vertices at one point, then the quad's.
    const uint32_t indices[] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 3, 2};
    std::unique_ptr<RenderBuffer> indexBuffer = uploadBuffer(indices, sizeof(indices), RenderBufferFlags::INDEX);

    std::unique_ptr<RenderTexture> target = makeTexture(Width, Height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(target.get());
    run([&](RenderCommandList& commands) {
        const RenderTextureBarrier toTarget {target.get(), RenderTextureLayout::COLOR_WRITE};
        commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        bindSolid(commands, framebuffer.get(), Width, Height, vertices.get(), blue);
        commands.clearColor(0, RenderColor {0.0f, 0.0f, 0.0f, 1.0f});
        const RenderIndexBufferView view {{indexBuffer.get(), 0}, sizeof(indices), RenderFormat::R32_UINT};
        commands.setIndexBuffer(&view);
        commands.drawIndexedInstanced(6, 2, 6, 4, 1);
    });
    const std::vector<uint8_t> texels = readTexture(target.get(), RenderFormat::R8G8B8A8_UNORM, Width, Height, 4);
    for (uint32_t column = 0; column < 4; column++) {
        const bool drawn = column == 1 || column == 2;
        // One pixel in each of the quad's two triangles.
        EXPECT_EQ(isBlue(texels, Width, 8 * column + 1, 1), drawn) << "column " << column;
        EXPECT_EQ(isBlue(texels, Width, 8 * column + 6, 6), drawn) << "column " << column;
    }
}

// The bias set on the list: a constant part, a part that follows the depth
// slope, and a clamp on their sum; each changes the depth written.
TEST_F(RoundTripTest, DepthBiasSetOnTheListMovesDepth) {
    constexpr uint32_t Size = 16;
    makeSolidPipeline({.depth = RenderFormat::D32_FLOAT, .dynamicDepthBias = true});
    // A quad over the whole target whose depth runs from 0.25 at the left
    // edge to 0.75 at the right: 1/32 per pixel.
    const float quad[] = {-1, -1, 0.25f, 1, -1, 0.75f, -1, 1, 0.25f, 1, -1, 0.75f, 1, 1, 0.75f, -1, 1, 0.25f};
    std::unique_ptr<RenderBuffer> vertices = uploadBuffer(quad, sizeof(quad), RenderBufferFlags::VERTEX);

    struct Case {
        float constant; // in units of 2^-24 at these depths
        float clamp;
        float slope;
        float expectedBias;
    };
    const Case cases[] = {
        {1 << 20, 0.0f, 0.0f, 1.0f / 16},             // constant alone
        {0.0f, 0.0f, 2.0f, 2.0f / 32},                // slope alone
        {1 << 20, 0.0f, 1.0f, 1.0f / 16 + 1.0f / 32}, // both
        {1 << 20, 5.0f / 64, 1.0f, 5.0f / 64},        // both, clamped
    };
    for (const Case& c : cases) {
        std::unique_ptr<RenderTexture> color = makeTexture(Size, Size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
        std::unique_ptr<RenderTexture> depth = makeTexture(Size, Size, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
        std::unique_ptr<RenderFramebuffer> framebuffer = makeFramebuffer(color.get(), depth.get());
        run([&](RenderCommandList& commands) {
            const RenderTextureBarrier toTargets[] = {
                {color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
            commands.barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, toTargets, 2);
            bindSolid(commands, framebuffer.get(), Size, Size, vertices.get(), blue);
            commands.clearDepth(true, false, 1.0f, 0);
            commands.setDepthBias(c.constant, c.clamp, c.slope);
            commands.drawInstanced(6, 1, 0, 0);
        });
        const std::vector<uint8_t> texels = readTexture(depth.get(), RenderFormat::D32_FLOAT, Size, Size, 4);
        for (uint32_t x : {2u, 9u, 14u}) {
            float written;
            memcpy(&written, texels.data() + (size_t(8) * Size + x) * 4, 4);
            const float unbiased = 0.25f + (float(x) + 0.5f) / 32.0f;
            EXPECT_NEAR(written - unbiased, c.expectedBias, 1e-5f)
                << "constant " << c.constant << " clamp " << c.clamp << " slope " << c.slope << " at x " << x;
        }
    }
}

} // namespace
} // namespace vantil::test
