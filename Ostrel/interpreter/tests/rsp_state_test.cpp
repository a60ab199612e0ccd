// The RSP's state: segments, matrix stacks and the projection split, matrix
// inserts, viewports, lights and lookAts, pops, bases, branches and matrix
// groups.
#include <gtest/gtest.h>

#include <cmath>

#include "ostrel/interpreter/matrix.h"
#include "rsp_fixture.h"

namespace Ostrel::test {
namespace {

using RSPStateTest = RSPTest;

// Bits 24-27 pick the segment and the low 24 bits are added to its base, so 0x06000013 becomes
// 0x200000 + 0x13. The masked form also clears the low three bits, which gives 0x200010.
TEST_F(RSPStateTest, SegmentsTranslateAndOnlyExtendedAddressingKeepsDirectAddresses) {
    rsp().setSegment(0, 0x100000);
    rsp().setSegment(6, 0x200000);
    // An index that wrapped round to 0 would replace segment 0's base, and the unmasked 0x80400004
    // below would then give 0x700004 instead of 0x500004.
    rsp().setSegment(16, 0x300000); // no such segment
    EXPECT_EQ(rsp().fromSegmented(0x06000013), 0x200013u);
    EXPECT_EQ(rsp().fromSegmentedMasked(0x06000013), 0x200010u);
    // Bit 31 alone is not a direct address: segment 0 + offset, 16 MiB mask.
    EXPECT_EQ(rsp().fromSegmentedMasked(0x80F00004), 0x000000u);
    EXPECT_EQ(rsp().fromSegmented(0x80400004), 0x500004u);

    state.setExtendedRDRAM(true);
    EXPECT_EQ(rsp().fromSegmented(0x80400004), 0x80400004u);
    EXPECT_EQ(rsp().fromSegmentedMasked(0x81400004), 0x01400004u); // 31 bits, unaligned kept
    // Without bit 31 the address still goes through its segment and is aligned to 8 bytes, even
    // under extended addressing.
    EXPECT_EQ(rsp().fromSegmentedMasked(0x06000013), 0x200010u);
}

// The stack starts at depth 1, so the loop's 31 pushes fill all 32 levels. A push on a full stack
// adds no level, but its matrix is still applied to the top one.
TEST_F(RSPStateTest, ModelViewPushAtDepth32ReplacesOrMultipliesTheTop) {
    for (int i = 1; i < RSP::modelViewStackSize; i++) {
        matrix(diagonal(1, 1, 1, 1), matrixLoad | matrixPush);
    }
    ASSERT_EQ(rsp().modelViewDepth, 32);
    matrix(diagonal(2, 2, 2, 1), matrixLoad | matrixPush);
    EXPECT_EQ(rsp().modelViewDepth, 32);
    EXPECT_EQ(rsp().modelViews[31].matrix, diagonal(2, 2, 2, 1));
    // Without the load bit the new matrix multiplies the top: 3 × 2 gives 6 on the first three
    // diagonal elements. Level 30 must still hold the identity, which shows that neither push
    // reached the level below.
    matrix(diagonal(3, 3, 3, 1), matrixPush);
    EXPECT_EQ(rsp().modelViews[31].matrix, diagonal(6, 6, 6, 1));
    EXPECT_EQ(rsp().modelViews[30].matrix, diagonal(1, 1, 1, 1));
    EXPECT_EQ(rsp().modelViews[31].physicalAddress, matrixAddress);
}

TEST_F(RSPStateTest, ProjectionLoadsAreSplitOnlyWithAViewComponent) {
    // Element (3, 3) decides the case: 0 is a plain perspective and 1 an orthographic matrix, both
    // kept whole as the projection with an identity view. The remaining value, 0.5, stands for a
    // projection with a view multiplied in, which is split in two.
    for (const float m33 : {0.0f, 1.0f, 0.5f}) {
        SCOPED_TRACE(m33);
        float4x4 m = diagonal(1, 1, 1, m33);
        m[0][2] = 0.5f;
        m[0][3] = -0.5f;
        m[2][3] = -1.0f;
        rsp().reset();
        // Cleared after the reset, so that the 1 expected below can only come from the projection
        // load.
        rsp().mvpDirty = 0;
        projection(m);
        const RSP::ProjectionLevel& level = rsp().projections[0];
        EXPECT_EQ(level.viewProj, m);
        if (m33 == 0.5f) {
            float4x4 view;
            float4x4 split;
            decomposeProjection(m, view, split);
            EXPECT_NE(view, identity4x4());
            EXPECT_EQ(level.view, view);
            EXPECT_EQ(level.projection, split);
        } else {
            EXPECT_EQ(level.view, identity4x4());
            EXPECT_EQ(level.projection, m);
        }
        EXPECT_EQ(rsp().projectionChanged, 1);
        EXPECT_EQ(rsp().mvpDirty, 1);
    }
}

// An affine matrix is multiplied into the view and leaves the projection alone, while a
// perspective one goes into the projection. Either way viewProj takes the new matrix on its left,
// so its expected value lists the factors from the newest to the oldest.
TEST_F(RSPStateTest, ProjectionMultipliesGoToTheViewOnlyWhenAffine) {
    projection(diagonal(2, 2, 2, 1)); // orthographic: view identity
    matrix(makeTranslation(float3 {1, 0, 0}), matrixProjection);
    EXPECT_EQ(rsp().projections[0].view, makeTranslation(float3 {1, 0, 0}));
    EXPECT_EQ(rsp().projections[0].projection, diagonal(2, 2, 2, 1));
    matrix(diagonal(1, 1, 1, 1), matrixProjection); // the identity is not taken as a view
    float4x4 perspective = diagonal(1, 1, 1, 0);
    perspective[2][3] = -1.0f;
    matrix(perspective, matrixProjection);
    EXPECT_EQ(rsp().projections[0].projection, multiply(perspective, diagonal(2, 2, 2, 1)));
    EXPECT_EQ(rsp().projections[0].viewProj, multiply(perspective, multiply(makeTranslation(float3 {1, 0, 0}), diagonal(2, 2, 2, 1))));
}

TEST_F(RSPStateTest, InsertMatrixWritesTheAddressedHalves) {
    struct Case {
        std::uint16_t offset;
        const char* target; // "mvp", "viewProj", "modelView" or nothing
        bool fractions;
    };
    // Offsets are 16-bit and wrap around the modelview-projection matrix at 0: viewProj lies 64
    // bytes before it (0xFFC0) and the modelview 128 bytes before (0xFF80). A fixed-point matrix
    // takes 64 bytes, 32 of integer parts and then 32 of fractions, so 0xFFA0 is the modelview's
    // fraction half and 0x0040 is past the end.
    for (const Case c : {Case {0xFFC0, "viewProj", false}, Case {0x0000, "mvp", false}, Case {0xFF80, "modelView", false},
             Case {0xFFA0, "modelView", true}, Case {0x0040, "", false}}) {
        SCOPED_TRACE(c.offset);
        rsp().reset();
        // The flags are cleared after the reset so that the checks at the end of the loop see only
        // what the insert sets.
        rsp().projectionChanged = rsp().mvpForced = 0;
        rsp().insertMatrix(c.offset, 0x00028000);
        const std::string target = c.target;
        const float4x4& mvp = rsp().modelViewProj;
        const float4x4& viewProj = rsp().projections[0].viewProj;
        const float4x4& modelView = rsp().modelViews[0].matrix;
        const float4x4& written = target == "mvp" ? mvp : target == "viewProj" ? viewProj : modelView;
        // The reset leaves these matrices all zero, so an ignored offset must leave them so. It
        // also means that a written element shows the inserted half alone.
        if (target.empty()) {
            EXPECT_EQ(mvp, float4x4 {});
            EXPECT_EQ(viewProj, float4x4 {});
            EXPECT_EQ(modelView, float4x4 {});
            continue;
        }
        // Row 0: the high half into column 0, the low half into column 1.
        EXPECT_EQ(written[0][0], c.fractions ? 2.0f / 65536 : 2.0f);
        // The same 16 bits read differently in each half: 0x8000 is signed as an integer part,
        // -32768, but unsigned as a fraction, 32768 / 65536 = 0.5.
        EXPECT_EQ(written[0][1], c.fractions ? 0.5f : -32768.0f);
        EXPECT_EQ(written[0][2], 0.0f);
        EXPECT_EQ(rsp().mvpForced, target == "mvp" ? 1 : 0);
        EXPECT_EQ(rsp().projectionChanged, target == "viewProj" ? 1 : 0);
    }
}

TEST_F(RSPStateTest, InsertMatrixKeepsTheOtherPartOfAnElement) {
    modelView(diagonal(1.5f, 1, 1, 1));
    // The integer part changes from 1 to 2 and the fraction 0.5 stays, giving 2.5. The next insert
    // replaces only the fraction with 0x4000 / 65536 = 0.25, giving 2.25.
    rsp().insertMatrix(0xFF80, 0x00020000); // integer parts of (0, 0) and (0, 1)
    EXPECT_EQ(rsp().modelViews[0].matrix[0][0], 2.5f);
    rsp().insertMatrix(0xFFA0, 0x40000000); // fractions
    EXPECT_EQ(rsp().modelViews[0].matrix[0][0], 2.25f);
}

// The bottom level can't be popped, even when a call asks for several levels at once. Such a pop
// must not raise a change flag either, so the flags and attributes are cleared first and their
// sums must stay 0.
TEST_F(RSPStateTest, PopsAtDepthOneChangeAndMarkNothing) {
    state.drawAttributes = 0;
    rsp().mvpDirty = rsp().projectionChanged = rsp().viewportChanged = 0;
    rsp().popMatrix(3);
    rsp().popProjectionMatrix();
    rsp().popViewport();
    rsp().popGeometryMode();
    rsp().popOtherMode();
    rsp().popMatrixGroup(2, false);
    rsp().popMatrixGroup(2, true);
    EXPECT_EQ(state.drawAttributes, 0u);
    EXPECT_EQ(rsp().mvpDirty + rsp().projectionChanged + rsp().viewportChanged, 0);
    EXPECT_EQ(rsp().modelViewGroups.changed + rsp().projectionGroups.changed, 0);

    rsp().pushGeometryMode();
    rsp().setGeometryMode(0x4);
    // Setting the mode may mark the attribute too, so the marks are cleared again to leave only
    // the pop's own.
    state.drawAttributes = 0;
    rsp().popGeometryMode();
    EXPECT_EQ(rsp().geometryMode(), 0x800000u);
    EXPECT_EQ(state.drawAttributes, drawAttributeBit(DrawAttribute::GeometryMode));
}

TEST_F(RSPStateTest, OtherModesReachTheRDPAndComeBackOnPop) {
    rsp().setOtherMode(0x00100000, 0x20);
    rsp().pushOtherMode();
    // The arguments are a width, a shift and the bits already in place: a width of 2 at shift 4
    // covers 0x30, so 0x20 becomes 0x10.
    rsp().setOtherModeL(2, 4, 0x10);        // bits 4-5 replaced
    // A width of 32 is the edge case, because shifting a 32-bit value by 32 to build the mask is
    // undefined in C++.
    rsp().setOtherModeH(32, 0, 0x00300000); // the whole word
    EXPECT_EQ(rsp().otherMode().low, 0x10u);
    EXPECT_EQ(state.rdp->otherModeH, 0x00300000u);
    EXPECT_EQ(state.rdp->otherModeL, 0x10u);
    rsp().popOtherMode();
    EXPECT_EQ(state.rdp->otherModeH, 0x00100000u);
    EXPECT_EQ(state.rdp->otherModeL, 0x20u);
}

TEST_F(RSPStateTest, ViewportsTakeTheirOriginOnlyBelow2048) {
    // X and y are stored in quarter pixels and z in 1024ths, so 640 reads as 160, 644 as 161 and
    // 256 as 0.25.
    memory.writeViewport(viewportAddress, {640, 480, 512}, {644, 480, 256});
    rsp().setColorImage(0, 2, 320, colorImageAddress);
    rsp().setViewport(viewportAddress); // default origin 0x800: as read
    EXPECT_EQ(rsp().viewports[0].scale, (float3 {160, 120, 0.5f}));
    EXPECT_EQ(rsp().viewports[0].translate, (float3 {161, 120, 0.25f}));
    EXPECT_EQ(rsp().viewportOrigins[0], 0x800);
    EXPECT_EQ(rsp().viewportChanged, 1);

    rsp().setViewportAlign(0x100, 8, -4); // a whole colour-image width to the right
    rsp().setViewport(viewportAddress);
    // The origin is scaled by the image width: 0x100 adds 320 quarter pixels, or 80 pixels. With
    // the offset of 8 the sum is 972 / 4 = 243, and y is (480 - 4) / 4 = 119.
    EXPECT_EQ(rsp().viewports[0].translate, (float3 {(644 + 320 + 8) / 4.0f, 119, 0.25f}));
    EXPECT_EQ(rsp().viewportOrigins[0], 0x100);

    rsp().pushViewport();
    // Origin 0x800 with no offsets would leave x at 161, so the 243 after the pop must come from
    // the saved level.
    rsp().setViewportAligned(viewportAddress, 0x800, 0, 0);
    rsp().popViewport();
    EXPECT_EQ(rsp().viewports[0].translate.x, 243.0f);
}

// Each index here is one past the end of its table: eight lights, four clip ratios and two vertex
// overrides. An ignored call must change neither the table nor its change flag.
TEST_F(RSPStateTest, TableIndicesBeyondTheirTablesAreIgnored) {
    memory.writeDirectionalLight(lightAddress, {255, 0, 0}, {0, 127, 0});
    rsp().lightsChanged = 0;
    rsp().viewportChanged = 0;
    rsp().setLight(8, lightAddress);
    rsp().setLightColor(8, 0xFFFFFFFF);
    rsp().setClipRatio(4, 7);
    rsp().setVertexOverride(true, 2, 0x1000, 0x2000);
    EXPECT_EQ(rsp().lightsChanged, 0);
    EXPECT_EQ(rsp().numLights, 0u);
    EXPECT_EQ(rsp().viewportChanged, 0);
    EXPECT_EQ(rsp().clipRatios, (std::array<std::int16_t, 4> {1, 1, -1, -1}));
    EXPECT_EQ(rsp().vertexOverrides[0].enabled + rsp().vertexOverrides[1].enabled, 0);

    rsp().setLight(7, lightAddress);
    // The last valid index is accepted, and a new clip ratio is reported through the viewport's
    // change flag.
    rsp().setClipRatio(3, 7);
    EXPECT_EQ(rsp().lights[7].u8(0), 255);
    EXPECT_EQ(rsp().clipRatios[3], 7);
    EXPECT_EQ(rsp().viewportChanged, 1);
}

TEST_F(RSPStateTest, LightCountsAboveSevenAreClamped) {
    rsp().setLightCount(12);
    EXPECT_EQ(rsp().numLights, 7u);
    rsp().setLightCount(3);
    EXPECT_EQ(rsp().numLights, 3u);
}

// Dividing the zero vector by its length would give NaN, which never compares equal, so the first
// check would fail without a guard. The other vector has length 5, hence 0.6 and -0.8.
TEST_F(RSPStateTest, LookAtDirectionsAreNormalisedAndAZeroOneStaysZero) {
    memory.writeLookAt(lightAddress, {0, 0, 0});
    memory.writeLookAt(lightAddress + 16, {3, 0, -4});
    rsp().setLookAt(0, lightAddress);
    rsp().setLookAt(1, lightAddress + 16);
    EXPECT_EQ(rsp().lookAtX, (float3 {0, 0, 0}));
    EXPECT_FLOAT_EQ(rsp().lookAtY.x, 0.6f);
    EXPECT_FLOAT_EQ(rsp().lookAtY.z, -0.8f);
    EXPECT_EQ(rsp().lookAtChanged, 1);
}

TEST_F(RSPStateTest, NoNChangesCommitThePendingCall) {
    screenSetup();
    loadFrontTriangle();
    rsp().drawIndexedTri(0, 1, 2);
    rsp().setNoN(false); // already off: nothing
    EXPECT_EQ(pair().drawCallCount, 0u);
    // A pending call takes its state when it is committed, so the setter must commit it before
    // storing the new value. The recorded call therefore still has noN 0 while the RSP already
    // holds 1.
    rsp().setNoN(true);
    EXPECT_EQ(pair().drawCallCount, 1u);
    EXPECT_EQ(pair().projections[0].drawCalls[0].noN, 0);
    EXPECT_EQ(rsp().noN, 1);
}

TEST_F(RSPStateTest, BranchesCompareTheSlotsVertexAndLandBeforeTheTarget) {
    screenSetup();
    rsp().setSegment(3, 0x60000);
    loadVertices({{.x = 0, .y = 0, .z = 64}}); // screen z 0.5 × 511/1024 + 511/1024; clip w 1
    // Z 64 is scaled by 1/128 to 0.5, and the viewport turns that into 766.5 in units of 1/1024.
    // Rounding up and down gives 767 and 766, the nearest whole values on either side.
    const float depth = (0.5f * 511.0f / 1024.0f + 511.0f / 1024.0f) * 1024.0f;
    // Segment 3 plus 0x40 is the target, and the cursor is left one command before it so that
    // stepping to the next command reaches it.
    const auto* target = reinterpret_cast<const DisplayList*>(memory.data() + 0x60040) - 1;
    struct Case {
        bool w;
        std::uint32_t value;
        bool branches;
    };
    const auto above = static_cast<std::uint32_t>(std::ceil(depth)) << 16;
    const auto below = static_cast<std::uint32_t>(std::floor(depth)) << 16;
    // A branch is taken when the vertex's value is less than the one given. The comparison is
    // strict for w: a clip w of 1 branches on 2 but not on 1.
    for (const Case c : {Case {false, above, true}, Case {false, below, false}, Case {true, 2, true}, Case {true, 1, false}}) {
        const DisplayList* cursor = nullptr;
        if (c.w) {
            rsp().branchW(0x03000040, 0, c.value, &cursor);
        } else {
            rsp().branchZ(0x03000040, 0, c.value, &cursor);
        }
        EXPECT_EQ(cursor, c.branches ? target : nullptr) << c.w << " " << c.value;
    }

    const DisplayList* cursor = nullptr;
    services.enhancementConfig.forceBranch = true;
    // A value of 0 would not branch by comparison, as the depth is 766.5, so only the forcing can
    // move the cursor.
    rsp().branchZ(0x03000040, 0, 0, &cursor);
    EXPECT_EQ(cursor, target);
    services.enhancementConfig.forceBranch = false;
    // Both the configuration switch and the cursor are put back, so the second check depends on
    // the RSP's own flag alone.
    cursor = nullptr;
    rsp().setForceBranch(true);
    rsp().branchW(0x03000040, 400, 0, &cursor); // forced: no vertex is read
    EXPECT_EQ(cursor, target);
}

// The basis multiplies the modelview on the right and its inverse multiplies the view on the left.
// The two cancel in the product, so the translations by -10 and +10 leave the final transform as
// it was.
TEST_F(RSPStateTest, BasesMoveTheSplitWithoutChangingClipPositions) {
    screenSetup();
    const float4x4 basis = makeTranslation(float3 {0, 0, -10});
    memory.writeFloatMatrix(0x5000, basis);
    rsp().setViewBasis(0x5000);
    EXPECT_EQ(rsp().viewBasisInverse, makeTranslation(float3 {0, 0, 10}));
    EXPECT_EQ(rsp().combinedBasis, basis);
    loadFrontTriangle();
    EXPECT_EQ(data().worldTransforms.back(), basis);                             // modelview × basis
    EXPECT_EQ(data().viewTransforms.back(), makeTranslation(float3 {0, 0, 10})); // basis⁻¹ × view
    EXPECT_EQ(multiply(data().worldTransforms.back(), data().viewProjTransforms.back()), diagonal(1.0f / 128, 1.0f / 128, 1.0f / 128, 1));
}

TEST_F(RSPStateTest, MatrixGroupsAreRecordedAndEditedByMatrixAddress) {
    screenSetup();
    MatrixGroup editable;
    editable.id = 7;
    // Only a group recorded with this bit accepts later edits by address.
    editable.EDIT = 1;
    rsp().setMatrixGroup(editable, true, false, false);
    EXPECT_EQ(rsp().modelViewGroups.depth, 2);
    modelView(diagonal(2, 2, 2, 1));
    // Loading vertices records the current matrices and their groups in the draw data, which gives
    // the edits below an entry to change. Index 0 holds the default group and index 1 the pushed
    // one.
    loadFrontTriangle();
    ASSERT_EQ(data().transformGroups.size(), 2u);
    EXPECT_EQ(data().transformGroups[1], editable);
    EXPECT_EQ(data().worldGroupIndices.back(), 1u);

    MatrixGroup edit;
    // In an edit the id is the address of the matrix whose group is to change, not a new id, so
    // the recorded group keeps its 7.
    edit.id = matrixAddress; // the modelview's address
    edit.POS = 0;
    edit.TC = 3;
    rsp().setMatrixGroup(edit, false, false, true);
    EXPECT_EQ(data().transformGroups[1].id, 7u);
    EXPECT_EQ(data().transformGroups[1].POS, 0);
    EXPECT_EQ(data().transformGroups[1].TC, 3);
    edit.id = matrixAddress + 0x100; // the projection's: its default group is not editable
    rsp().setMatrixGroup(edit, false, true, true);
    EXPECT_EQ(data().transformGroups[0], MatrixGroup {});

    rsp().popMatrixGroup(1, false);
    EXPECT_EQ(rsp().modelViewGroups.depth, 1);
    EXPECT_EQ(rsp().modelViewGroups.changed, 1);
}

// A reset keeps the render mode, NoN and the constants set with the GBI, but clears the matrices
// and the extended state.
TEST_F(RSPStateTest, ResetsKeepWhatTheTaskDoesNotSet) {
    rsp().setObjRenderMode(5);
    rsp().setForceBranch(true);
    rsp().setNoN(true);
    modelView(diagonal(2, 2, 2, 1));
    rsp().reset();
    EXPECT_EQ(rsp().objRenderMode, 5u);
    EXPECT_EQ(rsp().noN, 1);
    EXPECT_EQ(rsp().cullBothBits, cullFront | cullBack);
    EXPECT_EQ(rsp().forceBranch, 0); // extended state
    EXPECT_EQ(rsp().modelViews[0].matrix, float4x4 {});
    EXPECT_EQ(rsp().otherMode().high, 0x80CFFu);
    EXPECT_EQ(rsp().geometryMode(), 0x800000u);
    EXPECT_EQ(rsp().projectionSlot, -1);
    // Both flags must be set after a reset, so their sum is 2.
    EXPECT_EQ(rsp().fogChanged + rsp().lookAtChanged, 2);
}

} // namespace
} // namespace Ostrel::test
