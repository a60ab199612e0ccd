// Triangles: culling, face indices, draw calls and projections, drawn
// areas, the vertex depth-test markers, and what is dropped for slots no
// load of the Workload filled.
#include <gtest/gtest.h>

#include <cmath>

#include "rsp_fixture.h"

namespace Ostrel::test {
namespace {

// Draws indexed triangles through the RSP and checks what lands in the Workload: face indices, the
// open draw call, the drawn areas and the projections of the framebuffer pair. The constructor
// prepares the screen and loads the front triangle into slots 0 to 2, so a test can draw at once
// or load more vertices from slot 3. Loading computes screen positions and drawing uses them, so a
// new matrix is followed by a new load. Triangles gather in state.drawCall until state.flush()
// commits them to the pair. Areas are in quarter pixels, rounded outwards.
class RSPTriangleTest : public RSPTest {
protected:
    // The order matters: a load transforms its vertices with the matrices and viewport current at
    // that moment.
    RSPTriangleTest() {
        screenSetup();
        loadFrontTriangle();
    }

    // Sees a call once state.flush() has committed it. The projection's drawCallCount says which
    // entries are valid; a failed EXPECT_LT does not stop the function, so at() still guards the
    // access.
    const DrawCall& committedCall(std::uint32_t projection, std::uint32_t index) {
        const Projection& p = pair().projections.at(projection);
        EXPECT_LT(index, p.drawCallCount);
        return p.drawCalls.at(index);
    }

    // The front triangle's pixels (160, 60)-(240, 120) in quarter pixels.
    const FixedRect frontArea {640, 240, 960, 480};
};

// The second triangle has the opposite winding but covers the same pixels, so without culling both
// are recorded as given and the area stays that of one. World index 1 is the first recorded
// transform, entry 0 being the default.
TEST_F(RSPTriangleTest, AFrontTriangleIsRecordedAndGrowsTheDrawnAreas) {
    rsp().drawIndexedTri(0, 1, 2);
    rsp().drawIndexedTri(2, 1, 0);
    EXPECT_EQ(data().faceIndices, (std::vector<std::uint32_t> {0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    EXPECT_EQ(state.drawCall.minWorldIndex, 1);
    EXPECT_EQ(state.drawCall.maxWorldIndex, 1);
    EXPECT_EQ(pair().drawColorArea, frontArea);
    EXPECT_TRUE(pair().drawDepthArea.isNull()); // no depth update
    EXPECT_EQ(pair().rect, FixedRect(0, 0, 8192, 8192));
    EXPECT_EQ(pair().colorAddress, colorImageAddress);
    EXPECT_EQ(pair().depthAddress, depthImageAddress);
    // A used slot matters to modifyVertex, which then changes a copy instead of the vertex the
    // triangle refers to.
    EXPECT_TRUE(rsp().slotUsed.test(1));
    state.flush();
    EXPECT_EQ(pair().projectionCount, 1u);
    EXPECT_EQ(pair().drawCallCount, 1u); // both share one call and one projection
    // The call holds the mask of both culling bits, not the current mode: neither face was culled
    // here.
    EXPECT_EQ(committedCall(0, 0).cullBothBits, cullFront | cullBack);
}

TEST_F(RSPTriangleTest, DepthUpdateGrowsTheDepthAreaToo) {
    // Replaces the single mode bit at position 5, which is the depth update bit.
    rsp().setOtherModeL(1, 5, OtherMode::Z_UPD);
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(pair().drawColorArea, frontArea);
    EXPECT_EQ(pair().drawDepthArea, frontArea);
}

TEST_F(RSPTriangleTest, CullingBothFacesRecordsNothing) {
    for (const bool withoutMicrocode : {false, true}) {
        SCOPED_TRACE(withoutMicrocode);
        // The second pass clears the mode the first one set and leaves both culling masks 0. Any
        // mode masked with 0 equals that mask, so "both bits set" holds trivially and the triangle
        // is still dropped.
        if (withoutMicrocode) {
            rsp().clearGeometryMode(0xFFFFFFFF);
            rsp().setGBI(GBI {}); // no culling bits until a microcode sets them
        } else {
            rsp().setGeometryMode(cullFront | cullBack);
        }
        rsp().drawIndexedTri(0, 1, 2);
        EXPECT_TRUE(data().faceIndices.empty());
        EXPECT_EQ(state.drawCall.triangleCount, 0u);
        EXPECT_TRUE(pair().drawColorArea.isNull());
        // A dropped triangle must not mark its slots as used.
        EXPECT_FALSE(rsp().slotUsed.test(0));
    }
}

TEST_F(RSPTriangleTest, CullingFrontFacesReversesTheWinding) {
    // Swapping the first and last index turns the winding round, so a back face is recorded
    // winding like a front one. The area still follows which side shows: the front face adds
    // nothing, the back face does.
    rsp().setGeometryMode(cullFront);
    rsp().drawIndexedTri(0, 1, 2); // a front face: recorded reversed, no area
    EXPECT_EQ(data().faceIndices, (std::vector<std::uint32_t> {2, 1, 0}));
    EXPECT_TRUE(pair().drawColorArea.isNull());
    rsp().drawIndexedTri(0, 2, 1); // a back face shows
    EXPECT_EQ(pair().drawColorArea, frontArea);
}

// Facing decides the areas, not the recording: the culled face keeps its three indices and its
// place in the triangle count.
TEST_F(RSPTriangleTest, ABackFaceIsCountedWithoutArea) {
    rsp().setGeometryMode(cullBack);
    rsp().drawIndexedTri(0, 2, 1);
    EXPECT_EQ(data().faceIndices.size(), 3u);
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
    EXPECT_TRUE(pair().drawColorArea.isNull());
    EXPECT_TRUE(pair().rect.isNull()); // nor the scissor union
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(pair().drawColorArea, frontArea);
}

TEST_F(RSPTriangleTest, ANullScissorGrowsNoArea) {
    // The upper-left corner (8, 8) lies beyond the lower-right (0, 0), which makes the rectangle
    // null.
    state.rdp->setScissor(0, 8, 8, 0, 0);
    ASSERT_TRUE(state.rdp->scissor().isNull());
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(data().faceIndices.size(), 3u);
    EXPECT_TRUE(pair().drawColorArea.isNull());
    EXPECT_TRUE(pair().rect.isNull());
}

TEST_F(RSPTriangleTest, VerticesAtWZeroAreRecordedWithoutArea) {
    projection(diagonal(1.0f / 128, 1.0f / 128, 1.0f / 128, 0)); // every clip w is 0
    // The constructor's load holds vertices 0 to 2, so this one appends 3 to 5. Vertex 3 lies on x
    // = 0 and divides 0 by 0; vertex 4 divides a non-zero x by 0.
    loadFrontTriangle();
    ASSERT_TRUE(std::isnan(data().posScreen[3].x)); // 0 / 0
    ASSERT_TRUE(std::isinf(data().posScreen[4].x));
    rsp().drawIndexedTri(0, 1, 2); // no culling: visible, but no point has a place
    EXPECT_TRUE(pair().drawColorArea.isNull());
    rsp().setGeometryMode(cullBack);
    rsp().drawIndexedTri(0, 1, 2); // a NaN counts as facing away
    EXPECT_TRUE(pair().drawColorArea.isNull());
    EXPECT_EQ(data().faceIndices.size(), 6u);
}

TEST_F(RSPTriangleTest, OutsideTheClipRatiosOnlyTheScissorUnionGrows) {
    state.rdp->setScissor(0, 0, 0, 4000, 4000);
    // A unit of x is 160 / 128 = 1.25 pixels, so x = 200 lands on 160 + 250 = 410, past the clip
    // rectangle's right edge at 320.
    loadVertices({{.x = 200, .y = 0}, {.x = 250, .y = 0}, {.x = 200, .y = 50}}, 3); // right of the viewport
    rsp().drawIndexedTri(3, 4, 5);
    EXPECT_TRUE(pair().drawColorArea.isNull());
    EXPECT_EQ(pair().rect, FixedRect(0, 0, 4000, 4000));

    // Doubling the 320-pixel viewport about its centre at 160 gives -160 to 480 across. The right
    // edge is then 480 × 4 = 1920, and the top 73.125 × 4 = 292.5 rounds down to 292.
    rsp().setClipRatios(2); // twice the viewport: the part inside shows
    loadVertices({{.x = 200, .y = 0}, {.x = 300, .y = 0}, {.x = 200, .y = 50}}, 3);
    rsp().drawIndexedTri(3, 4, 5);
    // Pixels 410 to 535 across, 73.125 to 120 down; the clip rectangle ends
    // at 480.
    EXPECT_EQ(pair().drawColorArea, FixedRect(1640, 292, 1920, 480));
}

TEST_F(RSPTriangleTest, AViewportChangeMovesTheClipRectangleOfLaterTriangles) {
    rsp().drawIndexedTri(0, 1, 2); // the whole screen clips
    // A 160 × 120 viewport in the middle: pixels 80 to 240 across, 60 to 180
    // down; vertex (x, y) lands on (160 + 0.625 x, 120 − 0.46875 y).
    memory.writeViewport(viewportAddress, {320, 240, 511}, {640, 480, 511});
    rsp().setViewport(viewportAddress);
    loadVertices({{.x = -200, .y = 0}, {.x = 0, .y = 0}, {.x = -200, .y = -100}}, 3);
    rsp().drawIndexedTri(3, 4, 5);
    // Pixels 35 to 160 across, clipped at 80; 120 to 166.875 down.
    EXPECT_EQ(pair().drawColorArea, FixedRect(320, 240, 960, 668));
}

TEST_F(RSPTriangleTest, ProjectionAndViewportChangesOpenProjectionsModelViewChangesDoNot) {
    rsp().drawIndexedTri(0, 1, 2);
    // A new model view matrix adds a world transform, while the view and projection entry stays
    // the same.
    modelView(diagonal(2, 2, 2, 1));
    loadFrontTriangle();
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(pair().projectionCount, 1u);
    EXPECT_EQ(data().viewTransforms.size(), 2u);
    EXPECT_EQ(state.drawCall.minWorldIndex, 1); // one call over both world transforms
    EXPECT_EQ(state.drawCall.maxWorldIndex, 2);

    projection(diagonal(1.0f / 64, 1.0f / 64, 1.0f / 64, 1));
    loadFrontTriangle();
    rsp().drawIndexedTri(0, 1, 2);
    // Setting the viewport opens a third projection although the matrix is unchanged.
    screenViewport();
    loadFrontTriangle();
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(pair().projectionCount, 3u);
    EXPECT_EQ(pair().projections[2].transformIndex, 3u);
    EXPECT_EQ(pair().projections[2].type, Projection::Type::Orthographic);
    const DrawData& d = data();
    // These arrays run in parallel, one element per view-projection entry: the default and the
    // three recorded.
    for (const std::size_t size : {d.viewTransforms.size(), d.projTransforms.size(), d.viewProjTransforms.size(), d.rspViewports.size(),
             d.viewportOrigins.size(), d.viewportClipRatios.size(), d.viewProjGroupIndices.size()}) {
        EXPECT_EQ(size, 4u);
    }
    EXPECT_EQ(d.viewProjTransforms[2], diagonal(1.0f / 64, 1.0f / 64, 1.0f / 64, 1));
    EXPECT_EQ(d.viewportClipRatios[3], (std::array<std::int16_t, 4> {1, 1, -1, -1}));
    EXPECT_EQ(workload().transformAddressMap.count(matrixAddress + 0x100), 3u);
    state.flush();
    // The first two triangles share a call; each new projection starts another.
    EXPECT_EQ(pair().drawCallCount, 3u);
}

TEST_F(RSPTriangleTest, PerspectiveProjectionsAreTypedSo) {
    float4x4 perspective = diagonal(1, 1, 1, 0);
    // Vertices are row vectors, so this element makes w = -z: w varies with depth. The load alone
    // opens the projection, without a triangle.
    perspective[2][3] = -1.0f;
    projection(perspective);
    loadFrontTriangle();
    EXPECT_EQ(pair().projections[pair().projectionCount - 1].type, Projection::Type::Perspective);
}

TEST_F(RSPTriangleTest, TextureStateChangesStartADrawCallAndTilesSeeTheCoordinates) {
    state.rdp->setCombine(std::uint64_t {1} << 37); // colour A of the second set: TEXEL0
    state.rdp->setTile(2, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // The scale applies during the load, so it is set first. 0xFFFF is just under 1: t = 64 is 2
    // texels before scaling and about 1.99997 after it, hence minT 1.
    rsp().setTexture(2, 0, 1, 0xFFFF, 0xFFFF);
    loadVertices({{.x = 0, .y = 0, .s = 32, .t = 64}, {.x = 64, .y = 0, .s = 320, .t = 64}, {.x = 0, .y = 64, .s = 32, .t = 640}});
    rsp().drawIndexedTri(0, 1, 2);
    EXPECT_EQ(state.drawCall.textureTile, 2);
    EXPECT_EQ(state.drawCall.textureLevels, 1);
    EXPECT_EQ(state.drawCall.textureOn, 1);
    ASSERT_EQ(state.drawCall.tileCount, 1u);
    const CallTile& tile = data().callTiles.at(state.drawCall.tileIndex);
    EXPECT_EQ(tile.minS, 0); // about 1 texel: truncated down, rounded up
    EXPECT_EQ(tile.maxS, 10);
    EXPECT_EQ(tile.minT, 1);
    EXPECT_EQ(tile.maxT, 20);
    // With no change marked, the next triangle can only join the open call.
    state.drawAttributes = 0;
    rsp().drawIndexedTri(0, 1, 2); // same texture state: same call
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
}

TEST_F(RSPTriangleTest, VertexDepthTestMarkersCarryModeAndVertex) {
    // Each marker is a call of its own with one degenerate triangle, the tested vertex three
    // times. Mode 1 starts the test and mode 2 ends it, giving four calls for two markers and two
    // triangles.
    rsp().vertexTestZ(1);
    rsp().drawIndexedTri(0, 1, 2);
    rsp().endVertexTestZ();
    rsp().drawIndexedTri(0, 1, 2);
    state.flush();
    ASSERT_EQ(pair().projections[0].drawCallCount, 4u);
    const std::uint8_t modes[4] = {1, 0, 2, 0};
    for (std::uint32_t i = 0; i < 4; i++) {
        const DrawCall& call = committedCall(0, i);
        EXPECT_EQ(call.testZMode, modes[i]) << i;
        EXPECT_EQ(call.triangleCount, 1u);
    }
    EXPECT_EQ(committedCall(0, 0).testZVertex, 1u);
    EXPECT_EQ(committedCall(0, 2).testZVertex, 1u);
    EXPECT_EQ(data().faceIndices, (std::vector<std::uint32_t> {1, 1, 1, 0, 1, 2, 1, 1, 1, 0, 1, 2}));
    EXPECT_EQ(workload().testZIndexCount, 3u); // the triangle between the markers
}

TEST_F(RSPTriangleTest, SlotsNoLoadOfThisWorkloadFilledAreNeverRead) {
    // Tries each way to read a slot: drawing, modifying, branching and testing depth. Slot 300 is
    // past the last slot, 255.
    const auto attempts = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::size_t modifies = data().modifyPosUints.size();
        state.drawAttributes = 0;
        rsp().drawIndexedTri(0, 1, 2);
        rsp().drawIndexedTri(300, 1, 2);
        rsp().modifyVertex(0, 0x18, 0x00100010);
        // A branch taken would move the cursor, so null proves that neither branch read the slot's
        // stale vertex.
        const DisplayList* cursor = nullptr;
        rsp().branchZ(0x40, 0, 0xFFFFFFFF, &cursor);
        rsp().branchW(0x40, 0, 0xFFFFFFFF, &cursor);
        rsp().branchZ(0x40, 300, 0xFFFFFFFF, &cursor);
        EXPECT_EQ(cursor, nullptr);
        rsp().vertexTestZ(0);
        EXPECT_EQ(state.drawAttributes, 0u);
        EXPECT_TRUE(data().faceIndices.empty());
        EXPECT_EQ(data().modifyPosUints.size(), modifies);
    };
    RSP& fresh = rsp();
    fresh.slotVertexIndex.fill(5000); // what an earlier task could leave
    workload().reset();
    attempts("never loaded in this Workload");
    loadFrontTriangle();
    rsp().setTexture(0, 0, 0, 0, 0);
    workload().reset();
    attempts("loaded for the previous Workload");
    // endVertexTestZ takes no slot and relies on the vertex index remembered here, which must also
    // exist in the current Workload.
    rsp().testZVertex = 40;
    rsp().endVertexTestZ(); // no such vertex in this Workload
    EXPECT_TRUE(data().faceIndices.empty());
}

} // namespace
} // namespace Ostrel::test
