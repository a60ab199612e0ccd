// The frame debugger without its window: the camera taken from a projection
// and moved by the mouse (against matrices worked out by hand), the
// highlight pass with its colours and counters, the warnings' selection,
// the labels, the perspective group the camera overrides and the blender
// analysis; and what the State copies into a paused re-run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel/app/frame_debugger.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "recording_fixture.h"

namespace Ostrel {
namespace {

// Fills the matrix from the top row down. The index is not checked, so the list must hold no more
// than four rows.
float4x4 rows(std::initializer_list<float4> r) {
    float4x4 m;
    int i = 0;
    for (const float4& row : r) {
        m[i++] = row;
    }
    return m;
}

// Compares element by element with an absolute tolerance of 1e-5, for results that went through
// float arithmetic. Values that should be copied unchanged are compared with `EXPECT_EQ` instead.
void expectNear(const float4x4& actual, const float4x4& expected, const char* what) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(actual[r][c], expected[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
        }
    }
}

// A perspective projection whose near, far and field of view read back as
// given (row-vector convention, looking down -z).
float4x4 perspective(float n, float f, float fov) {
    // The cotangent of half the angle, in radians. It scales x and y alike, so the projection is
    // square.
    const float y = 1.0f / std::tan(fov / 2.0f);
    // With n = 1 and f = 10 the third row holds -11/9 and the fourth -20/9. The planes read back
    // as (-20/9) / (-11/9 - 1) = 1 and (-20/9) / (-11/9 + 1) = 10.
    return rows({{y, 0, 0, 0}, {0, y, 0, 0}, {0, 0, -(f + n) / (f - n), -1}, {0, 0, -2 * f * n / (f - n), 0}});
}

// A hand-built frame: pairs, projections with their transforms, calls.
struct Frame {
    // Empties the pair list as well, so that the first `pair()` gets index 0 and the count matches
    // the vector's size.
    Frame() {
        workload.reset();
        workload.fbPairs.clear();
        workload.fbPairCount = 0;
    }
    // Returns the new pair's index. Pairs made with the default addresses share their colour and
    // depth images, which the grouping test relies on.
    std::uint32_t pair(std::uint32_t color = 0x100000, std::uint32_t depth = 0x200000) {
        workload.fbPairs.emplace_back();
        FramebufferPair& p = workload.fbPairs.back();
        p.colorAddress = color;
        p.depthAddress = depth;
        return workload.fbPairCount++;
    }
    // The three arrays grow together, so one index finds the view, the projection and their
    // product. Vectors are rows here, which puts the view first in the product.
    std::uint32_t transform(const float4x4& view, const float4x4& projection) {
        DrawData& d = workload.drawData;
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(projection);
        d.viewProjTransforms.push_back(multiply(view, projection));
        return static_cast<std::uint32_t>(d.viewTransforms.size() - 1);
    }
    std::uint32_t projection(std::uint32_t p, Projection::Type type, std::uint32_t transformIndex = 0) {
        return workload.fbPairs[p].addProjection(transformIndex, type);
    }
    // The returned reference is good until the next call is added to the same projection, because
    // the resize may move the array. Set the call's fields before adding another.
    DrawCall& call(std::uint32_t p, std::uint32_t q) {
        Projection& projection = workload.fbPairs[p].projections[q];
        projection.drawCalls.resize(projection.drawCallCount + 1);
        workload.gameCallCount++;
        DrawCall& c = projection.drawCalls[projection.drawCallCount++];
        // A marker that no view produces, so a test can tell a colour that was written, even 0,
        // from one left alone.
        c.highlightColor = 0x12345678;
        return c;
    }
    DrawCall& at(std::uint32_t p, std::uint32_t q, std::uint32_t c) { return workload.fbPairs[p].projections[q].drawCalls[c]; }
    Workload workload;
};

TEST(DebuggerCameraTest, TakenFromAProjectionItKeepsItsMatricesAndPlanes) {
    Frame frame;
    // A quarter turn about Y followed by a move to (1, 2, 3).
    const float4x4 view = rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}});
    const float4x4 projection = perspective(2.0f, 100.0f, 1.0f);
    const std::uint32_t p = frame.pair();
    // Comes first so that the wanted projection has index 1 and transform 1. Code that always read
    // entry 0 would pick up the identity matrices and fail.
    frame.projection(p, Projection::Type::Orthographic, frame.transform(identity4x4(), identity4x4()));
    const std::uint32_t q = frame.projection(p, Projection::Type::Perspective, frame.transform(view, projection));

    DebuggerInspector debugger;
    setCameraFromProjection(debugger, frame.workload, p, q);
    const DebuggerCamera& camera = debugger.camera;
    EXPECT_TRUE(camera.enabled);
    EXPECT_EQ(camera.viewMatrix, view);
    EXPECT_EQ(camera.projMatrix, projection);
    // The inverse of a rotation followed by a translation.
    expectNear(camera.invViewMatrix, rows({{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -1, 1}}), "inverse view");
    EXPECT_NEAR(camera.nearPlane, 2.0f, 1e-4f);
    // The tolerance is wider than for the near plane. The matrix holds -102/98, about -1.04, and
    // the far plane depends on its small distance from -1, which magnifies rounding.
    EXPECT_NEAR(camera.farPlane, 100.0f, 1e-2f);
    EXPECT_NEAR(camera.fovRadians, 1.0f, 1e-5f);
    ASSERT_TRUE(debugger.cameraSource.has_value());
    EXPECT_EQ(debugger.cameraSource->pairIndex, p);
    EXPECT_EQ(debugger.cameraSource->projectionIndex, q);
}

TEST(DebuggerCameraTest, TurningItOnTakesTheLastPairsFirstPerspectiveOrKeepsTheMatrices) {
    Frame frame;
    const float4x4 first = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}});
    const float4x4 last = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}});
    const float4x4 later = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {9, 0, 0, 1}});
    const float4x4 projection = perspective(1.0f, 50.0f, 0.5f);
    frame.projection(frame.pair(), Projection::Type::Perspective, frame.transform(first, projection));
    // The pair that must be chosen. Its rectangle at index 0 has to be skipped, and of its two
    // perspectives the one at index 1 must win over the later one at index 2.
    const std::uint32_t p1 = frame.pair();
    frame.projection(p1, Projection::Type::Rectangle);
    frame.projection(p1, Projection::Type::Perspective, frame.transform(last, projection));
    frame.projection(p1, Projection::Type::Perspective, frame.transform(later, projection));
    // The frame's last pair has no perspective projection, so the search has to go on to the pair
    // before it. The x translations 5, 7 and 9 show which view was taken.
    frame.projection(frame.pair(), Projection::Type::Orthographic, frame.transform(later, projection));

    DebuggerInspector debugger;
    debugger.camera.enabled = true;
    enableCameraFromWorkload(debugger, frame.workload);
    EXPECT_EQ(debugger.camera.viewMatrix, last);
    EXPECT_EQ(debugger.cameraSource->pairIndex, p1);
    EXPECT_EQ(debugger.cameraSource->projectionIndex, 1u);

    // A frame without any perspective projection leaves the camera as it was.
    Frame flat;
    flat.projection(flat.pair(), Projection::Type::Orthographic, flat.transform(first, projection));
    // A copy, because the next call works on the same camera and the matrices are compared with
    // their earlier values.
    const DebuggerCamera before = debugger.camera;
    enableCameraFromWorkload(debugger, flat.workload);
    EXPECT_TRUE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix, before.viewMatrix);
    EXPECT_EQ(debugger.camera.invViewMatrix, before.invViewMatrix);
    EXPECT_EQ(debugger.camera.projMatrix, before.projMatrix);
}

// Mouse from (10, 10) to (30, 20) on a 100 × 100 display: d = (0.2, 0.1);
// planes 1 and 11: speed 2. The camera starts turned a quarter about Y and
// moved to (1, 2, 3).
TEST(DebuggerCameraTest, MouseMovesAgainstMatricesWorkedOutByHand) {
    const float4x4 view = rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}});
    // The turn is 0.1 × 5 = 0.5 about X and 0.2 × 5 = 1.0 about Y, so vertical mouse movement
    // tilts and horizontal movement swings the camera.
    const float c = std::cos(0.5f), s = std::sin(0.5f), C = std::cos(1.0f), S = std::sin(1.0f);
    const float4x4 invView = rows({{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -1, 1}});
    // Rx(0.5) × C × Ry(1.0) with C the inverse view's rotation.
    const float4x4 turnedCol = [&] {
        const float rx[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
        const float ry[3][3] = {{C, 0, S}, {0, 1, 0}, {-S, 0, C}};
        // Starts from the whole inverse view so that the fourth row, the camera's position, and
        // the fourth column are kept. The loops below replace the 3 × 3 rotation alone.
        float4x4 m = invView;
        float tmp[3][3] = {};
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                for (int j = 0; j < 3; j++)
                    tmp[r][k] += rx[r][j] * invView[j][k];
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) {
                // The element still holds the copied rotation and must be cleared before the
                // products are summed into it.
                m[r][k] = 0;
                for (int j = 0; j < 3; j++)
                    m[r][k] += tmp[r][j] * ry[j][k];
            }
        return m;
    }();
    struct Case {
        const char* name;
        // The three flags are the middle button, left Ctrl and left Alt, in that order.
        FreeCameraInput input;
        bool enabled;
        float4x4 expectedView;
    };
    // The slide moves by d times the speed with y flipped: (0.2 × 2, -0.1 × 2) = (0.4, -0.2), so
    // (1, 2, 3) becomes (1.4, 1.8, 3). With Ctrl both parts add up along z: (0.2 + 0.1) × 2 = 0.6,
    // so 3 becomes 3.6.
    const Case cases[] = {
        {"slide: T(0.4, -0.2, 0) after the view", {true, false, false}, true,
            rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1.4f, 1.8f, 3, 1}})},
        {"Ctrl: T(0, 0, 0.6) after the view", {true, true, false}, true,
            rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3.6f, 1}})},
        {"Ctrl wins over Alt", {true, true, true}, true, rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3.6f, 1}})},
        {"Alt: turned about the camera's position", {true, false, true}, true, invertMatrix(turnedCol)},
        {"no middle button", {false, true, false}, true, view},
        {"camera off", {true, false, false}, false, view},
    };
    for (const Case& test : cases) {
        // A new camera for each case, so that one movement does not add to the next.
        DebuggerCamera camera;
        camera.enabled = test.enabled;
        camera.viewMatrix = view;
        camera.invViewMatrix = invView;
        camera.nearPlane = 1.0f;
        camera.farPlane = 11.0f;
        std::array<std::int32_t, 4> last = {10, 10, 0, 0};
        moveFreeCamera(last, camera, {30, 20, 0, 0}, {100, 100, 0, 0}, test.input);
        // The stored mouse position follows even when the camera stays put. Otherwise pressing the
        // button later would make the camera jump by all the movement since.
        EXPECT_EQ(last, (std::array<std::int32_t, 4> {30, 20, 0, 0})) << test.name;
        expectNear(camera.viewMatrix, test.expectedView, test.name);
        // Whichever matrix a movement changes, the other has to be brought along, so that their
        // product stays the identity.
        expectNear(multiply(camera.viewMatrix, camera.invViewMatrix), identity4x4(), test.name);
        // Ctrl takes precedence, so the turn happens with Alt alone. The position is compared
        // exactly because a turn must not let it drift.
        if (test.input.leftAlt && !test.input.leftCtrl) {
            // The position (fourth row) of the camera-to-world transform stays.
            EXPECT_EQ(camera.invViewMatrix[3], invView[3]) << test.name;
            expectNear(camera.invViewMatrix, turnedCol, test.name);
        }
    }
}

TEST(DebuggerColorsTest, FixedAndGeneratedColoursPackAsGiven) {
    // (1, 0, 1, 0.5): 127.5 rounds down.
    EXPECT_EQ(DebuggerColors::hovered(), 0xFF00FF7Fu);
    EXPECT_EQ(DebuggerColors::groupZero(), 0x4040407Fu);
    EXPECT_EQ(DebuggerColors::withoutTiles(), 0x4040407Fu);
    EXPECT_EQ(DebuggerColors::allTilesNative(), 0x40BF407Fu);
    EXPECT_EQ(DebuggerColors::someTilesNative(), 0x4040BF7Fu);
    EXPECT_EQ(DebuggerColors::noTileNative(), 0xBF40407Fu);
    // Out-of-range input: -1 packs as 00 and 2 as FF, and NaN comes out as FF rather than 00.
    EXPECT_EQ(DebuggerColors::pack({0.5f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f}), 0x7FFF00FFu);
    // Generator 1664525 / 1013904223: seed 0 draws 0.433401 and 0.313129,
    // seed 3 0.731041 and 0.973620, seed 7 0.127895 and 0.854276.
    struct Case {
        std::uint32_t seed;
        std::uint32_t noGroup;
        std::uint32_t group;
    };
    // The same seed must give the same colour each time. In these values the colour without a
    // group has no red and the group colour has no blue, which keeps the two kinds apart on
    // screen.
    for (const Case& test : {Case {0, 0x0014937F, 0x7C1C007F}, Case {3, 0x003ECC7F, 0xFA2F007F}, Case {7, 0x0036587F, 0xE308007F}}) {
        EXPECT_EQ(DebuggerColors::noGroup(test.seed), test.noGroup) << test.seed;
        EXPECT_EQ(DebuggerColors::group(test.seed), test.group) << test.seed;
    }
}

// One frame for the highlight views: pair 0 holds a perspective projection
// with calls in groups -1, 0 and 7, and a rectangle projection with calls
// of no, all, some and no native tiles; pair 1 (synchronised) a call.
struct HighlightFrame : Frame {
    HighlightFrame() {
        DrawData& d = workload.drawData;
        // The first entry keeps its default id and stands for calls without a group. The other two
        // get the ids 0 and 7.
        d.transformGroups = {MatrixGroup {}, MatrixGroup {}, MatrixGroup {}};
        d.transformGroups[1].id = 0;
        d.transformGroups[2].id = 7;
        // Maps a world index to an entry of `transformGroups`: world 2 leads to entry 0, world 3
        // to entry 1 (id 0) and world 4 to entry 2 (id 7).
        d.worldGroupIndices = {0, 0, 0, 1, 2};
        d.rdpTiles.resize(5);
        // A non-zero value counts as native, so tiles 0, 1 and 2 are native and tile 3 is not.
        d.rdpTiles[0].nativeSampler = 1;
        d.rdpTiles[1].nativeSampler = 4;
        d.rdpTiles[2].nativeSampler = 2;
        d.rdpTiles[3].nativeSampler = 0;
        const std::uint32_t p0 = pair(0x100000, 0x200000);
        const std::uint32_t perspectiveIndex = projection(p0, Projection::Type::Perspective, transform(identity4x4(), identity4x4()));
        for (std::uint16_t world : {2, 3, 4}) {
            DrawCall& c = call(p0, perspectiveIndex);
            c.minWorldIndex = world;
            c.triangleCount = 2;
        }
        const std::uint32_t rectangles = projection(p0, Projection::Type::Rectangle);
        // Each entry is a first tile and a count. {0, 0} has no tiles, {0, 2} covers tiles 0 and
        // 1, both native, {2, 2} covers one native tile and one that is not, and {3, 1} covers
        // just the one that is not.
        const std::uint32_t tiles[][2] = {{0, 0}, {0, 2}, {2, 2}, {3, 1}};
        for (const auto& range : tiles) {
            DrawCall& c = call(p0, rectangles);
            c.tileIndex = range[0];
            c.tileCount = range[1];
            c.triangleCount = 2;
        }
        const std::uint32_t p1 = pair(0x300000, 0x400000);
        workload.fbPairs[p1].syncRequired = true;
        // Its world index is left at the default, which gives the colour of seed 0xFFFF in the
        // transform group view.
        call(p1, projection(p1, Projection::Type::Orthographic, 0)).triangleCount = 5;
    }
};

TEST(DebuggerHighlightTest, EachViewColoursEveryCallButTheHoveredOne) {
    struct Case {
        const char* name;
        bool groups;
        bool samplers;
        std::vector<std::uint32_t> perspective; // the three grouped calls
        std::vector<std::uint32_t> rectangles;  // the four tiled calls
        std::uint32_t orthographic;
    };
    const std::uint32_t grey = 0x4040407F;
    // A call without a group takes its world index as the seed, here 2, while a grouped one takes
    // the group's id, here 7. Rectangles have no transform group and are cleared to 0 in that
    // view. With both views on, the sampler colours win.
    const Case cases[] = {
        {"no view", false, false, {0, 0, 0}, {0, 0, 0, 0}, 0},
        {"transform groups", true, false, {DebuggerColors::noGroup(2), grey, DebuggerColors::group(7)}, {0, 0, 0, 0},
            DebuggerColors::noGroup(0xFFFF)},
        {"native samplers", false, true, {grey, grey, grey},
            {grey, DebuggerColors::allTilesNative(), DebuggerColors::someTilesNative(), DebuggerColors::noTileNative()}, grey},
        {"native samplers before groups", true, true, {grey, grey, grey}, {grey, 0x40BF407F, 0x4040BF7F, 0xBF40407F}, grey},
    };
    for (const Case& test : cases) {
        // Built again for each case, which brings back the marker colour. The case without a view
        // thereby proves that 0 is written.
        HighlightFrame frame;
        DebuggerInspector debugger;
        debugger.viewTransformGroups = test.groups;
        debugger.viewNativeSamplers = test.samplers;
        updateHighlights(debugger, frame.workload);
        for (std::uint32_t c = 0; c < 3; c++) {
            EXPECT_EQ(frame.at(0, 0, c).highlightColor, test.perspective[c]) << test.name << " call " << c;
        }
        for (std::uint32_t c = 0; c < 4; c++) {
            EXPECT_EQ(frame.at(0, 1, c).highlightColor, test.rectangles[c]) << test.name << " rectangle " << c;
        }
        EXPECT_EQ(frame.at(1, 0, 0).highlightColor, test.orthographic) << test.name;
    }
}

TEST(DebuggerHighlightTest, OnlyTheHoveredCallKeepsItsColourAndNoHoverRewritesTheFirstCall) {
    HighlightFrame frame;
    DebuggerInspector debugger;
    // The value for no hover must differ from {0, 0, 0}, which is a real call. If it did not, the
    // frame's first call would be skipped and keep an old colour.
    EXPECT_EQ(debugger.hoveredCall, noHoveredCall);
    updateHighlights(debugger, frame.workload);
    EXPECT_EQ(frame.at(0, 0, 0).highlightColor, 0u) << "the frame's first call is not taken for a hovered one";

    // The test sets this colour itself, since `updateHighlights` leaves the hovered call alone
    // instead of colouring it.
    frame.at(0, 1, 2).highlightColor = DebuggerColors::hovered();
    debugger.hoveredCall = {0, 1, 2};
    updateHighlights(debugger, frame.workload);
    EXPECT_EQ(frame.at(0, 1, 2).highlightColor, DebuggerColors::hovered());
    EXPECT_EQ(frame.at(0, 1, 1).highlightColor, 0u);
}

TEST(DebuggerHighlightTest, CountsAndTheViewedAddress) {
    HighlightFrame frame;
    DebuggerInspector debugger;
    debugger.viewFramebuffer = 1;
    DebuggerFrameStats stats = updateHighlights(debugger, frame.workload);
    EXPECT_EQ(stats.drawCalls, 8u);
    // Three grouped calls and four rectangles of 2 triangles, plus one call of 5, make 19.
    EXPECT_EQ(stats.triangles, 3u * 2 + 4u * 2 + 5u);
    EXPECT_EQ(stats.pairs, 2u);
    EXPECT_EQ(stats.rdramSyncs, 1u) << "the last pair, synchronised or not, counts once";
    EXPECT_EQ(debugger.viewAddress, 0x300000u);
    debugger.viewDepthBuffer = true;
    // Now both pairs count: pair 0 for its flag and pair 1 as the last.
    frame.workload.fbPairs[0].syncRequired = true;
    stats = updateHighlights(debugger, frame.workload);
    EXPECT_EQ(stats.rdramSyncs, 2u);
    // The same pair as before, but its depth address instead of its colour address.
    EXPECT_EQ(debugger.viewAddress, 0x400000u);

    Frame empty;
    // An arbitrary earlier value. Pair 1 is still selected but does not exist in the empty frame,
    // so the address has to survive.
    debugger.viewAddress = 0x1234;
    stats = updateHighlights(debugger, empty.workload);
    EXPECT_EQ(stats.drawCalls, 0u);
    EXPECT_EQ(stats.triangles, 0u);
    EXPECT_EQ(stats.pairs, 0u);
    EXPECT_EQ(stats.rdramSyncs, 0u);
    EXPECT_EQ(debugger.viewAddress, 0x1234u) << "no pair is viewed";
}

TEST(DebuggerWarningsTest, AWarningSelectsWhatItNames) {
    HighlightFrame frame;
    // Loads 4 and 5 belong to this call, so load 5 will be found here and load 9 nowhere.
    frame.at(0, 1, 1).loadIndex = 4;
    frame.at(0, 1, 1).loadCount = 2;
    auto warning = [](std::uint32_t kind, std::uint32_t index) {
        Warning w;
        w.kind = kind;
        w.index = index;
        return w;
    };
    // A draw call warning names its call through the three index fields below, not through
    // `index`.
    Warning call = warning(Warning::DrawCall, 0);
    call.pairIndex = 1;
    call.projectionIndex = 0;
    call.callIndex = 0;
    frame.workload.warnings = {call, warning(Warning::Tile, 2), warning(Warning::LoadOperation, 5), warning(Warning::LoadOperation, 9)};

    DebuggerInspector debugger;
    // Set to something other than -1, so that the check after the selection shows both being
    // reset.
    debugger.selectedLoadIndex = 3;
    debugger.selectedTileIndex = 3;
    selectWarning(debugger, frame.workload, 0);
    EXPECT_EQ(debugger.selectedCall, (CallIndices {1, 0, 0}));
    EXPECT_EQ(debugger.selectedLoadIndex, -1);
    EXPECT_EQ(debugger.selectedTileIndex, -1);
    EXPECT_TRUE(debugger.openSelection);

    // Tile 2 lies in the ranges of rectangles 2 ({2, 2}) only; tile ranges
    // of several calls: the last one wins.
    debugger.openSelection = false;
    selectWarning(debugger, frame.workload, 1);
    EXPECT_EQ(debugger.selectedCall, (CallIndices {0, 1, 2}));
    EXPECT_EQ(debugger.selectedTileIndex, 2);
    EXPECT_TRUE(debugger.openSelection);
    // Widens the last rectangle's range to tiles 1 to 3. Tile 2 is now in two ranges, and the
    // later call must be selected.
    frame.at(0, 1, 3).tileIndex = 1;
    frame.at(0, 1, 3).tileCount = 3;
    selectWarning(debugger, frame.workload, 1);
    EXPECT_EQ(debugger.selectedCall, (CallIndices {0, 1, 3}));

    // Selecting a load leaves the tile selection as it was, which is why tile 2 is still expected
    // at the end of the test.
    selectWarning(debugger, frame.workload, 2);
    EXPECT_EQ(debugger.selectedCall, (CallIndices {0, 1, 1}));
    EXPECT_EQ(debugger.selectedLoadIndex, 5);

    // A load index in no call's range changes nothing.
    debugger.openSelection = false;
    selectWarning(debugger, frame.workload, 3);
    EXPECT_EQ(debugger.selectedCall, (CallIndices {0, 1, 1}));
    EXPECT_EQ(debugger.selectedLoadIndex, 5);
    EXPECT_EQ(debugger.selectedTileIndex, 2);
    EXPECT_FALSE(debugger.openSelection);
}

TEST(DebuggerLabelsTest, PairsAndProjectionsByTypeName) {
    Frame frame;
    const std::uint32_t p = frame.pair();
    for (Projection::Type type : {Projection::Type::None, Projection::Type::Perspective, Projection::Type::Orthographic,
             Projection::Type::Rectangle, Projection::Type::Triangle}) {
        frame.projection(p, type);
    }
    // A value that matches none of the named types, to reach the "Unknown" fallback.
    frame.workload.fbPairs[p].projections[0].type = static_cast<Projection::Type>(9);
    EXPECT_EQ(framebufferPairLabel(12), "Framebuffers #12");
    // The number is the projection's index within its pair and does not count per type.
    const char* expected[] = {"Unknown #0", "Perspective #1", "Orthographic #2", "Rectangle #3", "Triangle #4"};
    for (std::uint32_t q = 0; q < 5; q++) {
        EXPECT_EQ(projectionLabel(frame.workload, p, q), expected[q]);
    }
}

TEST(DebuggerCameraTest, TheOverriddenGroupIsTheSceneGroupHoldingTheSourceProjection) {
    Frame frame;
    const float4x4 projection = perspective(1.0f, 10.0f, 1.0f);
    // Differs from the identity by a move of 5 along z, which is enough to put a projection in a
    // group of its own.
    const float4x4 moved = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}});
    const std::uint32_t same = frame.transform(identity4x4(), projection);
    const std::uint32_t p0 = frame.pair();
    frame.projection(p0, Projection::Type::Perspective, same);                                       // group 0
    frame.projection(p0, Projection::Type::Orthographic, same);                                      // not grouped here
    frame.projection(p0, Projection::Type::Perspective, frame.transform(moved, projection));         // group 1
    const std::uint32_t p1 = frame.pair();                                                           // same images
    // Has a new transform index but equal matrices, so joining group 0 shows that the contents are
    // compared and not the index.
    frame.projection(p1, Projection::Type::Perspective, frame.transform(identity4x4(), projection)); // joins group 0
    const std::uint32_t p2 = frame.pair(0x500000);                                                   // another colour image
    frame.projection(p2, Projection::Type::Perspective, same);                                       // group 2
    EXPECT_EQ(perspectiveGroupIndex(frame.workload, p0, 0), 0u);
    EXPECT_EQ(perspectiveGroupIndex(frame.workload, p0, 1), std::nullopt);
    // 1 and not 2, because the orthographic projection before it takes up no group number.
    EXPECT_EQ(perspectiveGroupIndex(frame.workload, p0, 2), 1u);
    EXPECT_EQ(perspectiveGroupIndex(frame.workload, p1, 0), 0u);
    EXPECT_EQ(perspectiveGroupIndex(frame.workload, p2, 0), 2u);
    // A pair index beyond the frame gives no group instead of reading past the pairs.
    EXPECT_EQ(perspectiveGroupIndex(frame.workload, 7, 0), std::nullopt);
}

TEST(DebuggerBlenderTest, CyclesSimplicityAndApproximations) {
    // Packs the four blender selectors of both cycles, with the second cycle's fields two bits
    // below the first's, and the force-blend flag at bit 14. Selectors are not masked, so each
    // must be 0 to 3. With p0 = 1 and a0 = 3, for example, bits 30, 27 and 26 are set.
    const auto modeL = [](std::uint32_t p0, std::uint32_t a0, std::uint32_t m0, std::uint32_t b0, std::uint32_t p1, std::uint32_t a1,
                           std::uint32_t m1, std::uint32_t b1, bool force) {
        return p0 << 30 | a0 << 26 | m0 << 22 | b0 << 18 | p1 << 28 | a1 << 24 | m1 << 20 | b1 << 16 | (force ? 1u << 14 : 0u);
    };
    // The cycle type sits in bits 20 and 21 of the high word.
    constexpr std::uint32_t one = 0x000000, two = 0x100000, copy = 0x200000, fill = 0x300000;
    struct Case {
        const char* name;
        std::uint32_t l;
        std::uint32_t h;
        std::int32_t used;
        std::int32_t computed;
        bool simple;
        std::int32_t approximation;
    };
    // Copy and fill use no blender cycle, whatever the low word says. Without force blend the last
    // cycle is not computed: 0 of 1, or 1 of 2. Two computed cycles are not simple here, and an
    // approximation number of 0 means none applies, as when the second cycle can overflow.
    const Case cases[] = {
        {"copy", modeL(1, 0, 1, 1, 1, 0, 1, 1, true), copy, 0, 0, true, 0},
        {"fill", modeL(1, 0, 1, 1, 1, 0, 1, 1, true), fill, 0, 0, true, 0},
        {"one cycle without force blend", modeL(1, 0, 2, 1, 0, 0, 0, 0, false), one, 1, 0, true, 0},
        {"one cycle, framebuffer colour that can overflow", modeL(1, 0, 2, 1, 0, 0, 0, 0, true), one, 1, 1, false, 0},
        {"one cycle, passthrough", modeL(1, 3, 2, 1, 0, 0, 0, 0, true), one, 1, 1, true, 0},
        {"two cycles, only the first computed", modeL(0, 0, 1, 0, 0, 0, 1, 0, false), two, 2, 1, true, 0},
        {"two cycles forced, both over the framebuffer", modeL(0, 0, 1, 0, 0, 0, 1, 0, true), two, 2, 2, false, 1},
        {"two cycles forced, the second approximation", modeL(2, 1, 1, 0, 0, 2, 1, 0, true), two, 2, 2, false, 2},
        {"two cycles forced, second overflows", modeL(0, 0, 0, 0, 1, 0, 2, 2, true), two, 2, 2, false, 0},
    };
    for (const Case& test : cases) {
        const BlenderAnalysis result = analyzeBlender(test.l, test.h);
        EXPECT_EQ(result.cyclesUsed, test.used) << test.name;
        EXPECT_EQ(result.cyclesComputed, test.computed) << test.name;
        EXPECT_EQ(result.simpleEmulation, test.simple) << test.name;
        EXPECT_EQ(result.approximation, test.approximation) << test.name;
        // Cycles that are not computed must keep their flags false. The loop covers both cycles
        // for copy and fill and none when two were computed.
        for (std::int32_t i = result.cyclesComputed; i < 2; i++) {
            const BlenderAnalysis::Cycle& cycle = result.cycles[static_cast<std::size_t>(i)];
            EXPECT_FALSE(cycle.passthrough || cycle.numeratorCanOverflow || cycle.usesFramebufferColor) << test.name << " cycle " << i;
        }
    }
}

// The paused State re-runs the frozen workload: in developer mode the
// inspector draws over that workload first, and the re-run carries the draw
// limit, the weight and, with the free camera on, the override of the group
// holding the camera's projection.
class DebuggerRerunTest : public test::RecordingTest {};

TEST_F(DebuggerRerunTest, APausedReRunCarriesTheDebuggersState) {
    addFrameDebuggerServices(state.ext.services);
    // Records a frame with one filled rectangle, ends it with the full sync and shows it, so that
    // there is a finished workload to freeze.
    colorImage(0x100000);
    rdp().setOtherMode(test::fillCycle, 0);
    rdp().fillRect(0, 0, 64, 64);
    state.fullSync();
    const VI vi = test::viShowing(0x100000);
    state.updateScreen(vi, false);

    // A reference to the slot itself. Later checks compare its address and read what the re-run
    // wrote into it.
    Workload& frozen = services.workloadQueue.slot(services.workloadQueue.currentSlot());
    // A perspective projection to take the camera from.
    frozen.drawData.viewTransforms.push_back(identity4x4());
    frozen.drawData.projTransforms.push_back(perspective(1.0f, 10.0f, 1.0f));
    // The index is taken from the view array but serves the projection array as well, so it relies
    // on both being equally long.
    const std::uint32_t q = frozen.fbPairs[0].addProjection(
        static_cast<std::uint32_t>(frozen.drawData.viewTransforms.size() - 1), Projection::Type::Perspective);

    services.userConfig.developerMode = true;
    std::vector<Workload*> inspected;
    // Stands in for the inspector window. It runs during the paused update, and what it sets here
    // must reach the frozen workload in the same update.
    state.ext.services.inspect = [&](State& s) {
        inspected.push_back(&s.debuggerWorkload());
        s.debuggerInspector.viewDrawCall = 0;
        s.debuggerInspector.viewFramebuffer = 0;
        s.debuggerInspector.interpolationWeight = 0.25f;
        setCameraFromProjection(s.debuggerInspector, s.debuggerWorkload(), 0, q);
        updateHighlights(s.debuggerInspector, s.debuggerWorkload());
    };
    // Pausing makes the next `updateScreen` run the frozen workload again instead of presenting a
    // new one.
    state.debuggerInspector.paused = true;
    state.updateScreen(vi, false);

    // One entry means the hook ran once, and its address shows that the inspector saw the frozen
    // workload, not the one being recorded.
    ASSERT_EQ(inspected, std::vector<Workload*> {&frozen});
    EXPECT_EQ(frozen.rerun, 1);
    // Pair 0 and call 0 come from `viewDrawCall` and `viewFramebuffer` as set in the hook.
    EXPECT_EQ(frozen.drawLimit.lastPair, 0);
    EXPECT_EQ(frozen.drawLimit.lastDrawCall, 0);
    EXPECT_EQ(frozen.rerunWeight, 0.25f);
    EXPECT_EQ(frozen.debuggerView.interpolationWeight, 0.25f);
    EXPECT_EQ(frozen.projectionOverride.enabled, 1);
    EXPECT_EQ(frozen.projectionOverride.groupIndex, 0u);
    EXPECT_EQ(frozen.projectionOverride.projection, perspective(1.0f, 10.0f, 1.0f));
    const PresentEntry& entry = services.presentQueue.entries[services.presentQueue.currentSlot()];
    EXPECT_TRUE(entry.overrideEnabled);
    EXPECT_EQ(entry.overrideAddress, 0x100000u) << "pair 0's colour image";

    // The camera off: no override in the next re-run.
    state.ext.services.inspect = [](State& s) { s.debuggerInspector.camera.enabled = false; };
    // Still paused, so the same workload is run again. The override from the previous run is still
    // stored in it and has to be switched off.
    state.updateScreen(vi, false);
    EXPECT_EQ(frozen.projectionOverride.enabled, 0);
    EXPECT_EQ(&state.debuggerWorkload(), &state.currentWorkload()) << "outside a re-run the inspector works on the frame being recorded";
}

} // namespace
} // namespace Ostrel
