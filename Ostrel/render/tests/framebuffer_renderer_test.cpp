// The framebuffer renderer's instruction maths and recording without a GPU:
// aspect fix, projection scales and snapping, rectangle scaling, the fill
// clears, the depth-state machine and the draw limits, on Workloads built by
// hand and a command list that records the calls it gets.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fake_services.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/color_conversions.h"
#include "ostrel/render/gpu_framebuffer_renderer.h"
#include "ostrel/render/gpu_render_targets.h"
#include "recording_command_list.h"

namespace Ostrel {
namespace {

constexpr std::uint32_t fillMode = 0x300000;
constexpr std::uint32_t decalDepth = 0xC00 | 0x10; // depth compare in decal mode
constexpr std::uint32_t depthUpdate = 0x20;

FixedRect pixels(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

class FakeFramebuffer final : public vantil::RenderFramebuffer {
public:
    std::uint32_t getWidth() const override { return 320; }
    std::uint32_t getHeight() const override { return 240; }
    bool isValid() const override { return true; }
};

class FramebufferRendererTest : public ::testing::Test {
protected:
    FramebufferRendererTest() : renderer(nullptr, nullptr) {
        workload.resetDrawData();
        colorTarget.width = depthTarget.width = 320;
        colorTarget.height = depthTarget.height = 240;
    }

    // A 320 × 240 pair of a colour image of pixel size `siz`.
    FramebufferPair& addPair(std::uint8_t siz = 2, FixedRect rect = pixels(0, 0, 320, 240)) {
        const std::uint32_t p = workload.addFramebufferPair(0x100000, 0, siz, 320, 0x200000);
        FramebufferPair& pair = workload.fbPairs[p];
        pair.rect = rect;
        return pair;
    }

    // A viewport centred at (cx, cy) with half sizes (sx, sy); returns its
    // transform index.
    std::uint32_t addViewport(float sx, float sy, float cx, float cy, std::uint16_t origin = 0x800) {
        DrawData& data = workload.drawData;
        data.rspViewports.push_back(RSPViewport {float3 {sx, sy, 1.0f}, float3 {cx, cy, 0.0f}});
        data.viewportClipRatios.push_back({1, 1, -1, -1});
        data.viewportOrigins.push_back(origin);
        return static_cast<std::uint32_t>(data.rspViewports.size() - 1);
    }

    static DrawCall draw(FixedRect scissor, std::uint32_t omL = 0) {
        DrawCall call;
        call.scissor = scissor;
        call.rect = scissor;
        call.triangleCount = 2;
        call.otherModeL = omL;
        call.renderParams.omL = omL;
        return call;
    }

    FramebufferRenderer::PairParams params(std::uint32_t pairIndex = 0) {
        FramebufferRenderer::PairParams p;
        p.workload = &workload;
        p.pairIndex = pairIndex;
        p.nativeWidth = 320;
        p.targetWidth = 320;
        p.targetHeight = 240;
        p.sourceAspect = 4.0f / 3.0f;
        p.targetAspect = 4.0f / 3.0f;
        p.cacheEntry = &entry;
        return p;
    }

    // Records pair 0 into the recording list.
    void record() { renderer.recordFramebufferPair(&worker, 0); }

    Workload workload;
    GPUFramebufferRenderer renderer;
    GPURenderTarget colorTarget {0x100000, RenderTargetType::Color, {}, false};
    GPURenderTarget depthTarget {0x200000, RenderTargetType::Depth, {}, false};
    FramebufferCacheEntry entry {{}, &colorTarget, &depthTarget, std::make_unique<FakeFramebuffer>(), std::make_unique<FakeFramebuffer>()};
    test::RecordingCommandList commands;
    test::CallLog log;
    test::FakeRenderWorker worker {log, nullptr, &commands};
};

TEST_F(FramebufferRendererTest, AspectFixAppliesWithinTenPercentOfTheSourceAspect) {
    struct Case {
        std::int32_t width, height;
        float expected;
    };
    // Source 1.0, target 2.0: the fix is 0.5 when the pair is square enough.
    for (const Case& c : {Case {100, 100, 0.5f}, Case {105, 100, 0.5f}, Case {91, 100, 0.5f}, Case {110, 100, 1.0f}, Case {90, 100, 1.0f},
             Case {100, 0, 1.0f}}) {
        EXPECT_EQ(pairAspectFix(pixels(0, 0, c.width, c.height), 1.0f, 2.0f), c.expected) << c.width << "x" << c.height;
    }
    EXPECT_EQ(pairAspectFix(FixedRect(), 1.0f, 2.0f), 1.0f);
}

// A 3-D projection covering the pair's full width on a stretched target
// (1.5 × horizontally): wider than tall it fills the target, taller than
// wide it keeps the unstretched width.
TEST_F(FramebufferRendererTest, FullWidthProjectionsStretchOnlyWhenWide) {
    struct Case {
        std::int32_t height;
        float hs;
    };
    for (const Case& c : {Case {240, 1.0f}, Case {480, 320.0f / 480.0f}}) {
        workload.reset();
        workload.resetDrawData();
        FramebufferPair& pair = addPair(2, pixels(0, 0, 320, c.height));
        const std::uint32_t vp = addViewport(160, float(c.height) / 2, 160, float(c.height) / 2);
        pair.addProjection(vp, Projection::Type::Perspective);
        pair.addDrawCall(draw(pixels(0, 0, 320, c.height)));
        FramebufferRenderer::PairParams p = params();
        p.resolutionScale = {1.5f, 1.0f, 1.0f, 1.0f};
        p.targetWidth = 480;
        p.targetHeight = std::uint32_t(c.height);
        renderer.resetWorkload(nullptr, false, 1.0f, {});
        renderer.addFramebufferPair(p);
        ASSERT_EQ(renderer.instructions.size(), 1u);
        const Instruction& instruction = renderer.instructions[0];
        EXPECT_EQ(instruction.type, InstructionType::DrawIndexed);
        EXPECT_FLOAT_EQ(instruction.screenScale.x, c.hs) << "height " << c.height;
        EXPECT_EQ(instruction.screenScale.y, 1.0f);
    }
}

// Projection edges at an odd scaled position: snapped to the vertical scale
// with an origin, kept without.
TEST_F(FramebufferRendererTest, ProjectionEdgesSnapOnlyWithAnOrigin) {
    FramebufferRenderer::PairParams p = params();
    p.resolutionScale = {1.5f, 2.0f, 1.0f, 1.0f};
    p.targetWidth = 480;
    p.targetHeight = 480;
    const FixedRect pairRect = pixels(0, 0, 320, 240);
    const PairQuantities pair = pairQuantities(p, pairRect);
    const RSPViewport viewport {float3 {156.5f, 120.0f, 1.0f}, float3 {163.5f, 120.0f, 0.0f}}; // x from 7 to 320
    const std::array<std::int16_t, 4> ratios {1, 1, -1, -1};
    const ProjectionQuantities none = projectionQuantities(p, pair, pairRect, pairRect, true, viewport, ratios, 0x800);
    const ProjectionQuantities centred = projectionQuantities(p, pair, pairRect, pairRect, true, viewport, ratios, 512);
    EXPECT_EQ(none.clampBox, (IntRect {11, 0, 480, 480})); // 7 × 1.5 = 10.5 rounds to 11
    EXPECT_EQ(centred.clampBox, (IntRect {10, 0, 480, 480}));
    EXPECT_TRUE(none.clamped);
    // Not full width: the unstretched width, offset 0 for the centre anchor.
    EXPECT_FLOAT_EQ(none.hs, 640.0f / 480.0f);
    EXPECT_FLOAT_EQ(centred.offsetX, 0.0f);
    // Other projection types take neither.
    const ProjectionQuantities rectangle = projectionQuantities(p, pair, pairRect, pairRect, false, viewport, ratios, 0x800);
    EXPECT_FALSE(rectangle.clamped);
    EXPECT_EQ(rectangle.hs, 1.0f);
}

TEST_F(FramebufferRendererTest, ScaleRectangleTable) {
    struct Case {
        const char* name;
        FixedRect rect;
        float k, g;
        std::int32_t d;
        std::uint16_t left, right;
        IntRect expected;
    };
    const float4 scale {2.0f, 2.0f, 1.0f, 1.0f};
    const FixedRect r = pixels(10, 20, 100, 200);
    const Case cases[] = {
        {"null", FixedRect(), 1.0f, 0.0f, 0, 0x800, 0x800, {0, 0, 0, 0}},
        {"scaled", r, 1.0f, 0.0f, 0, 0x800, 0x800, {20, 40, 200, 400}},
        {"squeezed around the centre", r, 0.75f, 0.0f, 0, 0x800, 0x800, {95, 40, 230, 400}},
        {"left anchored and snapped", r, 0.75f, 1.0f, 3, 0, 0x800, {11, 40, 230, 400}},
        {"right anchored and snapped", r, 0.75f, 1.0f, 3, 0x800, 1024, {95, 40, 307, 400}},
        {"quarter pixels round out", FixedRect(41, 81, 399, 799), 1.0f, 0.0f, 0, 0x800, 0x800, {22, 42, 200, 400}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaleRectangle(c.rect, scale, 320, c.k, c.g, c.d, c.left, c.right), c.expected) << c.name;
    }
}

TEST_F(FramebufferRendererTest, MaxDrawsZeroRecordsNothing) {
    FramebufferPair& pair = addPair();
    pair.addProjection(0, Projection::Type::Rectangle);
    pair.addDrawCall(draw(pixels(0, 0, 320, 240)));
    FramebufferRenderer::PairParams p = params();
    p.maxDraws = 0;
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(p);
    EXPECT_TRUE(renderer.instructions.empty());
    EXPECT_TRUE(renderer.renderIndices.empty());
    EXPECT_TRUE(renderer.pairs[0].instructionLists.empty());
    EXPECT_TRUE(renderer.pairs[0].groups.empty());
    p.maxDraws = 1;
    pair.addDrawCall(draw(pixels(0, 0, 320, 240)));
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(p);
    EXPECT_EQ(renderer.instructions.size(), 1u);
}

// Fill rectangles become clears: whole-target ones without a rectangle; the
// value by the colour image's size, or depth without a colour target.
TEST_F(FramebufferRendererTest, FillRectanglesClear) {
    struct Case {
        const char* name;
        std::uint8_t siz;
        bool color;
        FixedRect rect;
        std::uint32_t fill;
        const char* line;
        float4 value;
    };
    const FixedRect whole = pixels(0, 0, 320, 240);
    const Case cases[] = {
        {"8-bit image, whole target", 1, true, whole, 0xF801F801, "clearColor 0", rgba5551ToFloat4Coverage(0xF801, false)},
        {"16-bit image, part", 2, true, pixels(10, 10, 20, 20), 0x07C007C0, "clearColor 1", rgba5551ToFloat4Coverage(0x07C0, false)},
        {"32-bit image", 3, true, whole, 0x11223344, "clearColor 0", rgba32ToFloat4(0x11223344)},
        {"depth without colour", 2, false, whole, 0xFFFCFFFC, "clearDepth 0", {depth16ToFloat(0xFFFC), 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workload.reset();
        workload.resetDrawData();
        commands.calls.clear();
        FramebufferPair& pair = addPair(c.siz);
        pair.addProjection(0, Projection::Type::Rectangle);
        DrawCall call = draw(c.rect);
        call.otherModeH = fillMode;
        call.fillColor = c.fill;
        pair.addDrawCall(call);
        entry.colorTarget = c.color ? &colorTarget : nullptr;
        renderer.resetWorkload(nullptr, false, 1.0f, {});
        renderer.addFramebufferPair(params());
        ASSERT_EQ(renderer.instructions.size(), 1u);
        EXPECT_EQ(renderer.instructions[0].type, InstructionType::Clear);
        const float4 v = renderer.instructions[0].clearValue;
        EXPECT_FLOAT_EQ(v.x, c.value.x);
        EXPECT_FLOAT_EQ(v.y, c.value.y);
        EXPECT_FLOAT_EQ(v.z, c.value.z);
        EXPECT_FLOAT_EQ(v.w, c.value.w);
        record();
        EXPECT_EQ(commands.matching("clear"), std::vector<std::string> {c.line});
    }
    EXPECT_FLOAT_EQ(depth16ToFloat(0), 0.0f);
    EXPECT_FLOAT_EQ(depth16ToFloat(0xFFFF), 1.0f);
    EXPECT_FLOAT_EQ(rgba5551ToFloat4Coverage(0xFFFF, true).w, 7.0f / 65535.0f);
}

// Decal draws need the depth image read-only: two in a row switch once; a
// draw that neither is decal nor updates depth stays read-only; a
// depth-updating draw switches back.
TEST_F(FramebufferRendererTest, DecalDrawsSwitchDepthToReadOnlyOnce) {
    FramebufferPair& pair = addPair();
    pair.addProjection(0, Projection::Type::Rectangle);
    for (const std::uint32_t omL : {decalDepth, decalDepth, 0u, depthUpdate | 0x10u}) {
        pair.addDrawCall(draw(pixels(0, 0, 320, 240), omL));
    }
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(params());
    ASSERT_EQ(renderer.pairs[0].groups.size(), 1u);
    record();
    // The pass's framebuffer, the read-only one, the writable one again.
    EXPECT_EQ(commands.matching("setFramebuffer").size(), 3u);

    // Without the two last draws the pass ends read-only.
    commands.calls.clear();
    workload.fbPairs[0].projections[0].drawCallCount = 3;
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(params());
    record();
    EXPECT_EQ(commands.matching("setFramebuffer").size(), 2u);
}

// A pass with only a depth target still gets the raster layout and its sets
// (the dummy colour texture stands in), so its draws have what they read.
TEST_F(FramebufferRendererTest, ADepthOnlyPassGetsTheLayout) {
    FramebufferPair& pair = addPair();
    pair.addProjection(0, Projection::Type::Rectangle);
    pair.addDrawCall(draw(pixels(0, 0, 320, 240), depthUpdate));
    entry.colorTarget = nullptr;
    const int layout = 0;
    renderer.pipelineLayout = reinterpret_cast<const vantil::RenderPipelineLayout*>(&layout);
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(params());
    record();
    EXPECT_EQ(commands.matching("setGraphicsPipelineLayout").size(), 1u);
}

// A draw whose scissor is empty once clamped to its projection keeps its
// instruction and draw record but draws nothing.
TEST_F(FramebufferRendererTest, AnEmptyClampedScissorKeepsItsInstruction) {
    FramebufferPair& pair = addPair();
    const std::uint32_t vp = addViewport(50, 120, 50, 120); // x from 0 to 100
    pair.addProjection(vp, Projection::Type::Perspective);
    pair.addDrawCall(draw(pixels(200, 0, 300, 240)));
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(params());
    ASSERT_EQ(renderer.instructions.size(), 1u);
    ASSERT_EQ(renderer.renderIndices.size(), 1u);
    EXPECT_EQ(renderer.instructions[0].type, InstructionType::DrawIndexed);
    EXPECT_TRUE(renderer.instructions[0].scissor.isEmpty());
    EXPECT_EQ(renderer.pairs[0].instructionLists.size(), 1u);
    record();
    EXPECT_TRUE(commands.matching("setScissors").empty());
    EXPECT_TRUE(commands.matching("draw").empty());
}

// A depth-test group: the marker opens it, the draws inside take their
// indices from the second index list, the closing call ends it.
TEST_F(FramebufferRendererTest, VertexTestZGroupsCountTheirIndices) {
    FramebufferPair& pair = addPair();
    const std::uint32_t vp = addViewport(160, 120, 160, 120);
    pair.addProjection(vp, Projection::Type::Perspective);
    DrawCall marker = draw(pixels(0, 0, 320, 240));
    marker.testZMode = 1;
    marker.testZVertex = 5;
    marker.faceIndicesStart = 30;
    pair.addDrawCall(marker);
    DrawCall inside = draw(pixels(0, 0, 320, 240));
    inside.triangleCount = 4;
    inside.faceIndicesStart = 33;
    pair.addDrawCall(inside);
    DrawCall closing = draw(pixels(0, 0, 320, 240));
    closing.testZMode = 2;
    pair.addDrawCall(closing);
    DrawCall after = draw(pixels(0, 0, 320, 240));
    after.faceIndicesStart = 45;
    pair.addDrawCall(after);
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(params());
    ASSERT_EQ(renderer.instructions.size(), 4u);
    const Instruction& group = renderer.instructions[0];
    EXPECT_EQ(group.type, InstructionType::VertexTestZ);
    EXPECT_EQ(group.testZ.vertexIndex, 5u);
    EXPECT_EQ(group.testZ.srcIndexStart, 33u);
    EXPECT_EQ(group.testZ.dstIndexStart, 0u);
    EXPECT_EQ(group.testZ.indexCount, 12u);
    EXPECT_EQ(renderer.instructions[1].flags & Instruction::secondIndexView, Instruction::secondIndexView);
    EXPECT_EQ(renderer.instructions[1].start, 0u);
    EXPECT_EQ(renderer.instructions[2].type, InstructionType::None);
    EXPECT_EQ(renderer.instructions[3].flags & Instruction::secondIndexView, 0);
    EXPECT_EQ(renderer.instructions[3].start, 45u);
}

// Screen scale and offset to push constants: pixel positions map onto the
// normalised range with y down; the unit quad only turns y.
TEST_F(FramebufferRendererTest, RasterConstantsFoldInPixelsAndYDown) {
    Instruction indexed;
    indexed.type = InstructionType::DrawIndexed;
    indexed.screenScale = {1.0f, 1.0f};
    const float2 pixelToNDC {2.0f / 320.0f, 2.0f / 240.0f};
    const RasterParams a = rasterConstants(indexed, 7, pixelToNDC);
    EXPECT_EQ(a.renderIndex, 7u);
    // x = 0 → -1, x = 320 → 1; y = 0 → -1 (top), y = 240 → 1.
    EXPECT_FLOAT_EQ(0.0f * a.screenScale.x + a.screenOffset.x, -1.0f);
    EXPECT_FLOAT_EQ(320.0f * a.screenScale.x + a.screenOffset.x, 1.0f);
    EXPECT_FLOAT_EQ(0.0f * a.screenScale.y + a.screenOffset.y, -1.0f);
    EXPECT_FLOAT_EQ(240.0f * a.screenScale.y + a.screenOffset.y, 1.0f);
    Instruction rectangle;
    rectangle.type = InstructionType::DrawRectangle;
    rectangle.screenScale = {0.5f, 0.25f};
    rectangle.screenOffset = {0.1f, 0.2f};
    const RasterParams b = rasterConstants(rectangle, 0, pixelToNDC);
    EXPECT_FLOAT_EQ(b.screenScale.y, -0.25f);
    EXPECT_FLOAT_EQ(b.screenOffset.y, -0.2f);
    EXPECT_FLOAT_EQ(b.screenScale.x, 0.5f);
}

// ---- Texture slots ---------------------------------------------------------------------

TEST_F(FramebufferRendererTest, TextureSetCapacityGrowsByHalfAndStopsAtTheLimit) {
    EXPECT_EQ(GPUFramebufferRenderer::grownTextureCapacity(0), 1u);
    EXPECT_EQ(GPUFramebufferRenderer::grownTextureCapacity(9), 15u);
    EXPECT_EQ(GPUFramebufferRenderer::grownTextureCapacity(20000), GPUFramebufferRenderer::maxTextureSlots);
}

// Only slots whose version changed are rewritten; switching replacements
// rewrites all; a tile copy's slot is looked at again in the next workload.
TEST_F(FramebufferRendererTest, SlotsAreRewrittenOnlyWhenTheyChange) {
    static const int textures[4] = {};
    const auto fake = [](int i) { return reinterpret_cast<const vantil::RenderTexture*>(&textures[i]); };
    GPUFramebufferRenderer::TextureSlotMirror& mirror = renderer.mirror;
    mirror.slotCount = 4;
    mirror.versions = {1, 1, 1, 0};
    mirror.cached = {{fake(0)}, {fake(1)}, {fake(2)}, {}};
    mirror.replacements.assign(4, {});
    mirror.changeCounter = 1;
    EXPECT_EQ(renderer.slotsToBind(false), (std::vector<std::uint32_t> {0, 1, 2}));
    EXPECT_TRUE(renderer.slotsToBind(false).empty()) << "nothing changed";
    mirror.versions[1] = 2;
    mirror.changeCounter = 2;
    EXPECT_EQ(renderer.slotsToBind(false), std::vector<std::uint32_t> {1});
    mirror.replacementsEnabled = !mirror.replacementsEnabled;
    EXPECT_EQ(renderer.slotsToBind(false), (std::vector<std::uint32_t> {0, 1, 2}));
    EXPECT_EQ(renderer.slotsToBind(true), (std::vector<std::uint32_t> {0, 1, 2})) << "a new set";

    // A tile copy in the free slot 3, then the texture map puts a texture
    // there without a new change counter.
    renderer.tileCopyBindings = {{fake(3), 3, nullptr}};
    EXPECT_EQ(renderer.slotsToBind(false), std::vector<std::uint32_t> {3});
    renderer.tileCopyBindings.clear();
    mirror.cached[3] = {fake(3)};
    mirror.versions[3] = 1;
    EXPECT_EQ(renderer.slotsToBind(false), std::vector<std::uint32_t> {3});
    EXPECT_TRUE(renderer.slotsToBind(false).empty());
}

// Without descriptor indexing, draws fill 32-entry windows in recording
// order; a draw whose textures do not fit opens the next window, and its
// references get window-local indices.
TEST_F(FramebufferRendererTest, TexturesFillWindowsInDrawOrder) {
    FramebufferPair& pair = addPair();
    pair.addProjection(0, Projection::Type::Rectangle);
    std::vector<CallTile>& callTiles = workload.drawData.callTiles;
    // 33 draws with one texture each, the last sharing the first's texture.
    for (std::uint32_t i = 0; i < 33; i++) {
        DrawCall call = draw(pixels(0, 0, 320, 240));
        call.tileIndex = i;
        call.tileCount = 1;
        pair.addDrawCall(call);
        callTiles.emplace_back();
    }
    std::vector<GPUTile> gpuTiles(33);
    renderer.resetWorkload(nullptr, false, 1.0f, {});
    renderer.addFramebufferPair(params());
    renderer.tileSlots.resize(33);
    for (std::uint32_t i = 0; i < 33; i++) {
        renderer.tileSlots[i] = 100 + i;
    }
    renderer.assignTextureWindows(workload, gpuTiles.data(), 0, 33);
    EXPECT_EQ(renderer.windowCount, 2u);
    EXPECT_EQ(renderer.windows[0].slots.size(), 32u);
    EXPECT_EQ(renderer.windows[1].slots, std::vector<std::uint32_t> {132});
    EXPECT_EQ(gpuTiles[31].textureIndex, 31u);
    EXPECT_EQ(gpuTiles[32].textureIndex, 0u);
    EXPECT_EQ(renderer.tileWindows[31], 0u);
    EXPECT_EQ(renderer.tileWindows[32], 1u);
}

} // namespace
} // namespace Ostrel
