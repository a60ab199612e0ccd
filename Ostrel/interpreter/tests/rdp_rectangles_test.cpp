// Fill and texture rectangles and raw RDP triangles as draw calls.
#include <gtest/gtest.h>

#include <array>

#include "recording_fixture.h"

namespace Ostrel {
namespace {

using test::copyCycle;
using test::fillCycle;
using test::oneCycle;
using test::twoCycle;

// Records rectangles into a workload and reads back both the pending draw call in `state` and the
// stored vertex data. Rectangle and scissor coordinates are in quarter pixels, so pixel values
// appear times 4.
class RectangleTest : public test::RecordingTest {
protected:
    // The image is 320 pixels wide, a width that the alignment test's expected edge depends on.
    void SetUp() override { colorImage(0x100000, 320); }

    // The texture coordinates of the last rectangle: six (s, t) pairs.
    std::array<float, 12> lastTexcoords() {
        // Each vertex adds two floats, so the last 12 belong to the two triangles of the newest
        // rectangle. Call this only after a rectangle has been recorded.
        const std::vector<float>& tc = workload().drawData.triTc;
        EXPECT_GE(tc.size(), 12u);
        std::array<float, 12> result {};
        std::copy(tc.end() - 12, tc.end(), result.begin());
        return result;
    }

    // A one-cycle texture rectangle with 1:1 steps unless given.
    void texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, bool flip = false, std::int16_t s = 0,
        std::int16_t t = 0, std::int16_t dsdx = 1024, std::int16_t dtdy = 1024) {
        // s and t are in 1/32 texel, so 3 * 32 starts at texel 3, and a step of 1024 is one texel
        // per pixel.
        rdp().texRect(ulx, uly, lrx, lry, 0, s, t, dsdx, dtdy, flip);
    }
};

TEST_F(RectangleTest, AFillRectangleInFillModeCoversWholePixels) {
    rdp().setOtherMode(fillCycle, 0);
    rdp().setFillColor(0xFFFEFFFE);
    rdp().fillRect(0, 0, 319 * 4, 239 * 4);
    const DrawCall& pending = state.drawCall;
    // Fill mode includes the pixel at the lower right corner, so 319 * 4 = 1276 grows by 3 to
    // 1279, and 956 to 959. Rounded out to pixels that is 320 by 240.
    EXPECT_EQ(pending.rect, FixedRect(0, 0, 1279, 959));
    EXPECT_EQ(pending.rect.width(true, true), 320);
    EXPECT_EQ(pending.rect.height(true, true), 240);
    EXPECT_EQ(pending.triangleCount, 2u);
    EXPECT_EQ(pending.fillColor, 0xFFFEFFFEu);
    EXPECT_EQ(pending.minWorldIndex, 0);
    EXPECT_EQ(pair(0).drawColorArea, FixedRect(0, 0, 1279, 959));
    EXPECT_TRUE(pair(0).drawDepthArea.isNull()); // no depth update

    // The constant quad, black.
    const DrawData& data = workload().drawData;
    // Two triangles of three vertices with four floats each. The quad spans clip space from corner
    // to corner whatever the rectangle is; position and size are in the draw call's rect.
    ASSERT_EQ(data.triPos.size(), 24u);
    EXPECT_EQ(std::vector<float>(data.triPos.begin(), data.triPos.begin() + 4), (std::vector<float> {-1.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(std::vector<float>(data.triPos.begin() + 12, data.triPos.begin() + 16), (std::vector<float> {1.0f, -1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(data.triCol, std::vector<float>(24, 0.0f));
}

TEST_F(RectangleTest, FillRectanglesBackwardsAreDropped) {
    rdp().fillRect(40, 0, 0, 40);
    rdp().fillRect(0, 40, 40, 0);
    rdp().setOtherMode(oneCycle, 0);
    rdp().fillRect(0, 0, 0, 40); // empty in one-cycle mode (no pixel added)
    // Dropped rectangles do not even open a framebuffer pair.
    EXPECT_EQ(workload().fbPairCount, 0u);
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
}

TEST_F(RectangleTest, CopyModeStepsOneTexelPerPixelAtFourTimesTheStep) {
    rdp().setOtherMode(copyCycle, 0);
    // Copy mode divides the s step by four, 4096 to 1024, and like fill mode includes the last
    // pixel: 60 + 3 = 63 and 28 + 3 = 31. Eight rows at one texel each give t1 = 8.
    texRect(0, 0, 15 * 4, 7 * 4, false, 3 * 32, 0, 4096, 1024);
    EXPECT_EQ(state.drawCall.dsdx, 1024);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 63, 31));
    const auto tc = lastTexcoords();
    EXPECT_EQ(tc[0], 3.0f);      // s0
    EXPECT_EQ(tc[2], 3.0f + 16); // s1: sixteen pixels, sixteen texels
    EXPECT_EQ(tc[5], 8.0f);      // t1
    EXPECT_EQ(state.drawCall.textureOn, 1);
    EXPECT_EQ(state.drawCall.textureLevels, 1);
}

TEST_F(RectangleTest, AQuarterPixelDownStartsTOneStepLater) {
    rdp().setOtherMode(oneCycle, 0);
    texRect(0, 0, 64, 64);
    const float t0 = lastTexcoords()[1];
    texRect(0, 1, 64, 64);
    // Moving the top edge by only a quarter pixel shifts t by a whole step, not by a quarter of
    // one.
    EXPECT_EQ(lastTexcoords()[1], t0 + 1.0f);
    texRect(0, 1, 64, 64, false, 0, 0, 1024, 2048);
    // 2048 is two texels per pixel, so one step later means t = 2.
    EXPECT_EQ(lastTexcoords()[1], 2.0f);
}

TEST_F(RectangleTest, AFlippedRectangleSwapsTheAxes) {
    rdp().setOtherMode(oneCycle, 0);
    texRect(0, 0, 16 * 4, 32 * 4, true);
    // The rectangle is 16 pixels wide and 32 high. Flipped, s runs down the height to 32 and t
    // across the width to 16, so the second vertex, the upper right one, differs from the first in
    // t instead of s.
    const auto tc = lastTexcoords();
    // Vertices: (s0, t0), (s0, t1), (s1, t0), (s1, t1), (s0, t1), (s1, t0).
    EXPECT_EQ(tc, (std::array<float, 12> {0, 0, 0, 16, 32, 0, 32, 16, 0, 16, 32, 0}));
    texRect(0, 0, 16 * 4, 32 * 4, false);
    EXPECT_EQ(lastTexcoords(), (std::array<float, 12> {0, 0, 16, 0, 0, 32, 16, 32, 16, 0, 0, 32}));
}

TEST_F(RectangleTest, LowerRightEdgesNearTheScissorSnapOntoIt) {
    rdp().setOtherMode(oneCycle, 0);
    // 1280 by 960 quarter pixels is 320 by 240 pixels, and the right edge at 1280 is the snap
    // target in the cases below.
    rdp().setScissor(0, 0, 0, 1280, 960);
    const struct {
        bool enabled;
        std::int32_t lr;
        std::int32_t expected;
    } cases[] = {
        {true, 1279, 1280}, // a quarter pixel short
        {true, 1284, 1280}, // a pixel over
        {true, 1275, 1275}, // five quarter pixels short: left alone
        {false, 1279, 1279},
    };
    for (const auto& c : cases) {
        // The setting is consulted for each rectangle, so changing it between calls is enough.
        services.enhancementConfig.fixRectLR = c.enabled;
        texRect(0, 0, c.lr, 400);
        EXPECT_EQ(state.drawCall.rect.lrx, c.expected) << c.lr;
        EXPECT_EQ(state.drawCall.rect.lry, 400); // far from the scissor's 960
    }
}

TEST_F(RectangleTest, AlignmentOriginsMoveEdgesByTheImageWidth) {
    rdp().setOtherMode(oneCycle, 0);
    AlignRecord align;
    align.rightOrigin = 1024;
    align.offsetUly = 4;
    rdp().setRectAlign(align);
    texRect(0, 0, 64, 64);
    // A right origin of 1024 moves the right edge by the full image width, 320 * 4 = 1280, giving
    // 1344. The left origin was not set and stays at 2048, which leaves its edge alone; the top
    // edge moves by the offset of 4.
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 4, 64 + 1280, 64));
    EXPECT_EQ(state.drawCall.rectRightOrigin, 1024);
    EXPECT_EQ(state.drawCall.rectLeftOrigin, 2048);

    align.rightOrigin = 2048;
    rdp().fillRectAligned(0, 0, 64, 64, align);
    // The record passed to fillRectAligned decides here: with a right origin of 2048 the right
    // edge stays at 64, while the offset of 4 still applies.
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 4, 64, 64));
    EXPECT_EQ(state.drawCall.rectRightOrigin, 2048);
}

TEST_F(RectangleTest, EveryRectangleIsADrawCallButTriangleBatchesShareOne) {
    rdp().setOtherMode(oneCycle, 0);
    rdp().fillRect(0, 0, 40, 40);
    rdp().fillRect(0, 0, 40, 40);
    triangles(1);
    triangles(2);
    // The newest call stays pending in state.drawCall until it is flushed, so without this the
    // triangle batch would be absent from the pair.
    state.flush();
    // Rectangles and triangles go to separate projections: two rectangle calls in the first, and
    // one call with 1 + 2 triangles in the second.
    ASSERT_EQ(pair(0).projectionCount, 2u);
    EXPECT_EQ(pair(0).projections[0].drawCallCount, 2u);
    EXPECT_EQ(pair(0).projections[1].drawCallCount, 1u);
    EXPECT_EQ(call(0, 1, 0).triangleCount, 3u);
    // Two rectangles of 6 vertices and three triangles of 3 make 21 vertices, with 4 position, 2
    // texture and 4 colour floats each.
    EXPECT_EQ(workload().drawData.triPos.size(), (12u + 9u) * 4);
    EXPECT_EQ(workload().drawData.triTc.size(), (12u + 9u) * 2);
    EXPECT_EQ(workload().drawData.triCol.size(), (12u + 9u) * 4);
}

TEST_F(RectangleTest, RawTrianglesGrowTheDrawnAreaWithinTheScissor) {
    rdp().setOtherMode(oneCycle, OtherMode::Z_UPD);
    rdp().setScissor(0, 0, 0, 40, 40);
    triangles(1, 1.5f, 2.25f, 20.5f, 60.0f);
    // In quarter pixels the left and top are 1.5 * 4 = 6 and 2.25 * 4 = 9. The right edge would be
    // 84 and the bottom 240, and both are cut to the scissor's 40.
    EXPECT_EQ(pair(0).drawColorArea, FixedRect(6, 9, 40, 40)); // (1.5, 2.25)-(21, 60) pixels, clipped
    // The depth area grows along with the colour area because Z_UPD is set; the fill rectangle
    // above, drawn without it, leaves the depth area null.
    EXPECT_EQ(pair(0).drawDepthArea, FixedRect(6, 9, 40, 40));
    EXPECT_EQ(pair(0).rect, FixedRect(0, 0, 40, 40));
    EXPECT_EQ(state.drawCall.textureLevels, 1); // level 0 + 1
}

// A textured rectangle (one tile) half outside the scissor.
TEST_F(RectangleTest, APartlyScissoredRectangleBoundsItsTilesToTheVisiblePart) {
    rdp().setOtherMode(oneCycle, 0);
    // The combiner has to read a texture, otherwise the call would have no tile whose range could
    // be checked.
    rdp().setCombine(std::uint64_t {1u << 5} << 32); // the one-cycle set reads TEXEL0
    rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 5, 5, 0, 0);
    rdp().setScissor(0, 0, 0, 160 * 4, 240 * 4);
    // Spans pixels 120 to 200 while the scissor ends at 160, with s starting at 320 / 32 = 10.
    texRect(120 * 4, 0, 200 * 4, 8 * 4, false, 10 * 32, 0);
    ASSERT_EQ(state.drawCall.tileCount, 1u);
    const CallTile& tile = workload().drawData.callTiles[state.drawCall.tileIndex];
    EXPECT_EQ(tile.minS, 10);
    EXPECT_EQ(tile.maxS, 10 + 40); // 40 of the 80 pixels are visible
    EXPECT_EQ(tile.minT, 0);
    EXPECT_EQ(tile.maxT, 8);

    // Wholly inside (tiles set up afresh): the whole rectangle. Raw vertices
    // widen the same tiles.
    state.markAttributeChanged(DrawAttribute::Texture);
    // A step of 2048 covers two texels per pixel, so 16 pixels reach s = 32.
    texRect(0, 0, 16 * 4, 8 * 4, false, 0, 0, 2048);
    // Held by reference on purpose: extendTileCoordinates changes this same entry in place, and a
    // copy would still show the old range.
    const CallTile& whole = workload().drawData.callTiles[state.drawCall.tileIndex];
    EXPECT_EQ(whole.minS, 0);
    EXPECT_EQ(whole.maxS, 32);
    rdp().extendTileCoordinates(-2.5f, 100.25f);
    EXPECT_EQ(whole.minS, -2);
    EXPECT_EQ(whole.maxT, 101);
}

TEST(SingleRectBlendCheckTest, OnlyMemoryReadingBlendersFail) {
    // Builds a pair holding one projection with `calls` identical draw calls, without going
    // through the recorder. The projection must be added before the calls, since they are stored
    // under it.
    const auto pairWith = [](Projection::Type type, std::uint32_t otherModeH, std::uint32_t otherModeL, std::uint32_t calls) {
        FramebufferPair pair;
        pair.reset();
        pair.addProjection(0, type);
        DrawCall call;
        call.otherModeH = otherModeH;
        call.otherModeL = otherModeL;
        for (std::uint32_t i = 0; i < calls; i++) {
            pair.addDrawCall(call);
        }
        return pair;
    };
    const std::uint32_t forceBlend = OtherMode::FORCE_BL;
    // The two masks share no bits, so this value matches only the first pattern and twoCycleBlend
    // only the second, letting the cases test each on its own.
    const std::uint32_t memoryBlend = 0x0C840000;   // (m & 0x0CCC0000) == 0x0C840000
    const std::uint32_t twoCycleBlend = 0x03210000; // (m & 0x03330000) == 0x03210000
    // The rows follow from the number of blender cycles: the cycle type gives one or two, and one
    // is lost without force blend. The memory pattern fails the check from one cycle up, the
    // two-cycle pattern only with two. One cycle without force blend leaves 0 and passes; two
    // without it leave 1, so memoryBlend fails and twoCycleBlend passes.
    const struct {
        Projection::Type type;
        std::uint32_t otherModeH, otherModeL, calls;
        bool passes;
    } cases[] = {
        {Projection::Type::Rectangle, oneCycle, forceBlend | memoryBlend, 1, false},
        {Projection::Type::Rectangle, oneCycle, memoryBlend, 1, true}, // one cycle without force blend: no blender cycle
        {Projection::Type::Rectangle, twoCycle, memoryBlend, 1, false},
        {Projection::Type::Rectangle, fillCycle, forceBlend | memoryBlend, 1, true},   // fill has no blender
        {Projection::Type::Rectangle, oneCycle, forceBlend | twoCycleBlend, 1, true},  // one cycle left: not the two-cycle pattern
        {Projection::Type::Rectangle, twoCycle, forceBlend | twoCycleBlend, 1, false}, // two cycles
        {Projection::Type::Rectangle, twoCycle, twoCycleBlend, 1, true},               // two cycles less one: one
        {Projection::Type::Rectangle, twoCycle, forceBlend, 1, true},
        {Projection::Type::Triangle, twoCycle, memoryBlend, 1, true},  // not a rectangle
        {Projection::Type::Rectangle, twoCycle, memoryBlend, 2, true}, // not a single call
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pairWith(c.type, c.otherModeH, c.otherModeL, c.calls).singleRectBlendCheck(), c.passes)
            << std::hex << c.otherModeH << " " << c.otherModeL << " calls " << c.calls;
    }
    FramebufferPair empty;
    // A pair with no projections has no single rectangle to object to, so it passes.
    EXPECT_TRUE(empty.singleRectBlendCheck());
}

// What the renderer draws before the game runs: a colour image, fill mode
// and one fill rectangle over the screen.
TEST_F(RectangleTest, ThePlaceholderFrameRecordsOneCompletePair) {
    // Replaces the image bound in SetUp. Nothing was drawn to that one, so it leaves no pair and
    // this image's pair is number 0.
    colorImage(0x3DA800, 320);
    rdp().setOtherMode(fillCycle, 0);
    rdp().setFillColor(0x00010001);
    rdp().fillRect(0, 0, 319 * 4, 239 * 4);
    // Flush the draw call before the pair: the call must be stored in the pair by the time the
    // pair is closed.
    state.flush();
    state.flushFramebufferPair(FlushReason::FullSync);

    ASSERT_EQ(workload().fbPairCount, 1u);
    EXPECT_EQ(workload().fbPairsFlushed, 1u);
    const FramebufferPair& frame = pair(0);
    EXPECT_EQ(frame.colorAddress, 0x3DA800u);
    ASSERT_EQ(frame.projectionCount, 1u);
    EXPECT_EQ(frame.projections[0].type, Projection::Type::Rectangle);
    EXPECT_EQ(frame.projections[0].transformIndex, 0u);
    EXPECT_EQ(frame.drawCallCount, 1u);
    EXPECT_TRUE(frame.fillOnly);
    EXPECT_EQ(frame.flushReason, FlushReason::FullSync);
    EXPECT_EQ(frame.projections[0].drawCalls[0].fillColor, 0x00010001u);
    // A fill samples no texture, so the call refers to no tiles.
    EXPECT_EQ(frame.projections[0].drawCalls[0].tileCount, 0u);
    EXPECT_EQ(frame.ditherCounts[0], 1u);
    const Framebuffer* framebuffer = state.framebufferManager.find(0x3DA800);
    ASSERT_NE(framebuffer, nullptr);
    // The height comes from what was drawn: the bottom edge of 959 quarter pixels rounds up to 240
    // rows. At two bytes per pixel, 320 * 2 * 240 is 153,600 bytes.
    EXPECT_EQ(framebuffer->height, 240u);
    EXPECT_EQ(framebuffer->ramSize, 320u * 2 * 240);
}

} // namespace
} // namespace Ostrel
