// A whole synthetic frame in the game's shape, walked under the injected
// F3DEX 1.23 digests: the Workload it records.
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace Ostrel::test {
namespace {

// Writes a small scene and a display list into memory, runs the list once, and compares the
// recorded Workload and the final interpreter state with values worked out by hand. The list
// clears depth, clears colour, sets up the scene, calls a mesh sub-list and finishes with a full
// sync, which publishes the Workload. All of it happens in the fixture's constructor, so the tests
// only read results, and a change to the scene's numbers must be carried into their expectations.
constexpr std::uint32_t sceneBase = 0x100000; // segment 1
// Both bits of the cycle type at bit 20, which selects fill mode.
constexpr std::uint32_t frameFillMode = 0x300000;
constexpr std::uint32_t zCompareUpdate = OtherMode::Z_CMP | OtherMode::Z_UPD;

// GoogleTest constructs a new fixture for each test, so the frame is run afresh every time and the
// counters in the checks start from zero.
class FrameTest : public InterpreterTest {
protected:
    FrameTest() {
        memory.writeViewport(sceneBase + viewportOffset, {640, 480, 511}, {640, 480, 511});
        // Scales the square's corner at 32 units to 32 / 128 = 0.25 of the half screen, which the
        // viewport turns into 40 pixels in x and 30 in y.
        memory.writeFixedMatrix(sceneBase + projectionOffset, diagonal(1.0f / 128, 1.0f / 128, 1.0f / 128, 1.0f));
        memory.writeFixedMatrix(sceneBase + modelViewOffset, diagonal(1, 1, 1, 1));
        // The corners go round the square in order, so the triangles 0, 1, 2 and 0, 2, 3 share the
        // diagonal and cover it once.
        const RDRAMFixture::Vertex square[] = {{.x = -32, .y = -32, .color = {255, 0, 0, 255}},
            {.x = 32, .y = -32, .color = {0, 255, 0, 255}}, {.x = 32, .y = 32, .color = {0, 0, 255, 255}},
            {.x = -32, .y = 32, .color = {255, 255, 255, 255}}};
        for (std::uint32_t i = 0; i < 4; i++) {
            memory.writeVertex(sceneBase + verticesOffset + 16 * i, square[i]);
        }

        DisplayListWriter frame(memory, listAddress);
        // The label is made first because the call to the mesh is written before the mesh itself
        // has an address; bind fixes it later.
        const auto mesh = frame.label();
        frame.setSegmentBase(1, sceneBase);
        frame.add({encode::segment(1, sceneBase),
            // Depth clear: the depth image drawn as a colour image in fill mode.
            encode::setColorImage(0, 2, 320, depthImageAddress), encode::setOtherModeH(20, 2, frameFillMode),
            encode::color(dlfields::G_SETFILLCOLOR, 0xFFFCFFFC), encode::fillRect(0, 0, 319 << 2, 239 << 2),
            encode::sync(dlfields::G_RDPPIPESYNC),
            // Colour clear.
            encode::setColorImage(0, 2, 320, colorImageAddress), encode::setDepthImage(depthImageAddress),
            encode::color(dlfields::G_SETFILLCOLOR, 0x00010001), encode::fillRect(0, 0, 319 << 2, 239 << 2),
            encode::sync(dlfields::G_RDPPIPESYNC),
            // The scene.
            encode::setOtherModeH(20, 2, 0), encode::setOtherModeL(4, 2, zCompareUpdate), encode::setCombine(0xFFFE04, 0xFFFFF9FC),
            encode::viewport(segmented(1, viewportOffset)), encode::matrix(segmented(1, projectionOffset), matrixProjection | matrixLoad)});
        // The end command closes the main list before the mesh's commands begin. Without it the
        // interpreter would run on into them a second time.
        frame.callList(mesh).add({encode::fullSync(), encode::endList()});
        frame.bind(mesh);
        // Pushes a matrix that the popMatrix at the mesh's end takes off again, so the stack
        // leaves the call as it entered it.
        frame.add({encode::matrix(segmented(1, modelViewOffset), matrixLoad | matrixPush),
            encode::setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH | dlfields::G_ZBUFFER),
            encode::vertex(segmented(1, verticesOffset), 4, 0), encode::tri2(0, 1, 2, 0, 2, 3), encode::popMatrix(), encode::endList()});
        startTask();
        run(frame);
    }
};

TEST_F(FrameTest, RecordsTheDepthClearThenTheColourPairWithItsRectangleAndMesh) {
    // The full sync published the frame's Workload.
    const Workload& w = services.workloadQueue.slot(state.workloadSlot);
    EXPECT_EQ(w.workloadId, 1u);
    // Changing the colour image starts a new pair: the first clears the depth image as if it were
    // colour, the second holds the real scene.
    ASSERT_EQ(w.fbPairCount, 2u);
    EXPECT_EQ(w.fbPairs[0].colorAddress, depthImageAddress);
    EXPECT_EQ(w.fbPairs[1].colorAddress, colorImageAddress);
    EXPECT_EQ(w.fbPairs[1].depthAddress, depthImageAddress);
    EXPECT_EQ(w.fbPairs[1].colorWidth, 320);

    const FramebufferPair& scene = w.fbPairs[1];
    ASSERT_EQ(scene.projectionCount, 2u);
    EXPECT_EQ(scene.projections[0].type, Projection::Type::Rectangle);
    EXPECT_EQ(scene.projections[1].type, Projection::Type::Orthographic);
    // One call for the fill rectangle and one for the mesh; its two triangles share their state
    // and are merged.
    EXPECT_EQ(scene.drawCallCount, 2u);
    EXPECT_EQ(scene.projections[1].drawCalls.at(0).triangleCount, 2u);
    // The mesh: 64 × 64 units around the centre, 1.25 × 0.9375 pixels each.
    EXPECT_EQ(scene.drawColorArea, FixedRect(0, 0, 320 * 4 - 1, 240 * 4 - 1)); // the fill rectangle's
    // The square spans 160 ± 40 pixels in x and 120 ± 30 in y, given in quarter pixels. The fill
    // rectangle covers the screen but does not widen the depth area.
    EXPECT_EQ(scene.drawDepthArea, FixedRect(120 * 4, 90 * 4, 200 * 4, 150 * 4));

    EXPECT_EQ(w.drawData.faceIndices, (std::vector<std::uint32_t> {0, 1, 2, 0, 2, 3}));
    // Positions are recorded as loaded, in model units, before any matrix is applied.
    EXPECT_EQ(w.drawData.pos, (std::vector<float> {-32, -32, 0, 32, -32, 0, 32, 32, 0, -32, 32, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(w.drawData.normColor.begin(), w.drawData.normColor.begin() + 8),
        (std::vector<std::uint8_t> {255, 0, 0, 255, 0, 255, 0, 255}));
    // A rectangle is stored as six vertices of four floats, hence 24 values each.
    EXPECT_EQ(w.drawData.triPos.size(), 2u * 24) << "two fill rectangles";
}

TEST_F(FrameTest, TheFullSyncRaisesTheDPInterruptAndTheStacksUnwind) {
    EXPECT_EQ(miInterrupt, State::dpInterrupt);
    EXPECT_TRUE(state.returnStack.empty());
    // The base entry remains: the mesh's push went to 2 and its pop back to 1.
    EXPECT_EQ(state.rsp->modelViewDepth, 1);
    EXPECT_EQ(state.rsp->segments[1], sceneBase);
    EXPECT_EQ(state.displayListCounter, 1u);
}

} // namespace
} // namespace Ostrel::test
