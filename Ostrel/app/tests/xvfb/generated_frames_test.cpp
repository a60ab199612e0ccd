// Frames generated between two game frames, on lavapipe in a window: the
// game at 30 frames per second (two screen updates per game frame) shown at
// 60. Each game frame yields two frames: the first, drawn into the
// framebuffer's own target, at weight 0.5 between the previous and the
// current game frame; the second, into the first interpolation target, at
// weight 1. Both are read back from their targets once the renderer is idle
// and compared with CPU references (PNGs kept for reviewers). The widened
// window's case compares what the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "nucleon/time_source.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/matrix_group.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/queue_shared_state.h"
#include "rsp_vertex_reference.h"

namespace Ostrel {
namespace {

// A convex polygon in screen pixels (y down), in one colour.
struct Polygon {
    std::vector<std::array<float, 2>> corners;
    vantil::test::Rgba color;
};

// A 320 × 240 picture of polygons over the fill colour's clear (pixel
// centres inside a polygon take its colour), and a mask of the pixels within
// one pixel of a polygon's edge (not compared: rasterisers may place them
// differently).
struct PolygonPicture {
    vantil::test::Image picture;
    vantil::test::Image edges;
};
PolygonPicture paintPolygons(const std::vector<Polygon>& polygons) {
    PolygonPicture r {vantil::test::Image(320, 240), vantil::test::Image(320, 240, {0, 0, 0, 0})};
    constexpr std::uint16_t fill = test::FirstPicture::fillColor;
    const auto widen = [](std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
    const vantil::test::Rgba background {widen(fill >> 11), widen((fill >> 6) & 31), widen((fill >> 1) & 31), 255};
    for (std::uint32_t py = 0; py < 240; py++) {
        for (std::uint32_t px = 0; px < 320; px++) {
            const float cx = static_cast<float>(px) + 0.5f;
            const float cy = static_cast<float>(py) + 0.5f;
            vantil::test::Rgba color = background;
            float nearest = 1e9f;
            for (const Polygon& polygon : polygons) {
                const std::size_t n = polygon.corners.size();
                std::size_t positive = 0;
                std::size_t negative = 0;
                for (std::size_t e = 0; e < n; e++) {
                    const auto& a = polygon.corners[e];
                    const auto& b = polygon.corners[(e + 1) % n];
                    const float dx = b[0] - a[0];
                    const float dy = b[1] - a[1];
                    const float side = (cx - a[0]) * dy - (cy - a[1]) * dx;
                    (side >= 0.0f ? positive : negative)++;
                    // Distance to the edge's segment.
                    const float along = std::clamp(((cx - a[0]) * dx + (cy - a[1]) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
                    nearest = std::min(nearest, std::hypot(cx - a[0] - along * dx, cy - a[1] - along * dy));
                }
                if (positive == n || negative == n) {
                    color = polygon.color;
                }
            }
            r.picture.set(px, py, color);
            if (nearest < 1.0f) {
                r.edges.set(px, py, {255, 255, 255, 255});
            }
        }
    }
    return r;
}

// A perspective projection: w = −z; x and y scaled by `xScale` and 4.
float4x4 perspective(float xScale) {
    float4x4 m;
    m[0][0] = xScale;
    m[1][1] = 4.0f;
    m[2][2] = -1.0f;
    m[2][3] = -1.0f;
    m[3][2] = -2.0f;
    return m;
}

// The list's extended commands ride on F3DEX's RDP half 2.
constexpr std::uint8_t extendedOpcode = F3dex::G_RDPHALF_2;

// Extended commands enabled, then `group` set on the top of the modelview
// (or projection) group stack, as the matrix-group command encodes it.
std::vector<DisplayList> setMatrixGroup(const MatrixGroup& group, bool projection) {
    std::uint32_t fields = projection ? 2u : 0u;
    const auto put = [&fields](std::uint32_t value, unsigned shift) { fields |= std::uint32_t {value} << shift; };
    put(group.key, 2);
    put(group.POS, 3);
    put(group.ROT, 5);
    put(group.SCA, 7);
    put(group.SKEW, 9);
    put(group.PERSP, 11);
    put(group.VERT, 13);
    put(group.TILE, 15);
    put(group.ORDER, 17);
    put(group.EDIT, 19);
    put(group.ASPECT, 20);
    put(group.TC, 22);
    put(group.LOOKAT, 24);
    std::vector<DisplayList> commands {test::encode::ext::enable(F3dex::G_SPNOOP, extendedOpcode)};
    for (const DisplayList& c : test::encode::ext::matrixGroup(extendedOpcode, group.id, fields)) {
        commands.push_back(c);
    }
    return commands;
}

// A flat yellow triangle in perspective, 200 units away, whose modelview
// translation along x the test sets before each game frame. The projection
// gives w = 200 and the viewport 160 pixels per unit of x / w (120 of y), so
// one model unit is 3.2 pixels across and 2.4 down the screen.
struct MovingTriangle {
    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t scene = 0x1E0000;
    static constexpr std::uint32_t viewportOffset = 0x0, projectionOffset = 0x40, modelViewOffset = 0x80, verticesOffset = 0x100;
    static constexpr std::uint16_t fillColor = test::FirstPicture::fillColor;
    static constexpr std::array<std::array<float, 2>, 3> corners = {{{-15.0f, -15.0f}, {15.0f, -15.0f}, {0.0f, 15.0f}}};
    static constexpr std::array<std::uint8_t, 3> yellow = {255, 255, 0};

    // `xScale` 4 draws model units 3.2 pixels wide (2.4 tall); 3 draws them
    // square on the 4:3 screen. `groups` (matrix-group commands) come before
    // the matrices are loaded.
    static void write(
        test::RDRAMFixture& memory, test::DisplayListWriter& list, float xScale = 4.0f, const std::vector<DisplayList>& groups = {}) {
        memory.writeViewport(scene + viewportOffset, {640, 480, 511}, {640, 480, 511});
        memory.writeFixedMatrix(scene + projectionOffset, perspective(xScale));
        moveTo(memory, 0.0f);
        for (std::uint32_t i = 0; i < corners.size(); i++) {
            test::RDRAMFixture::Vertex v;
            v.x = static_cast<std::int16_t>(corners[i][0]);
            v.y = static_cast<std::int16_t>(corners[i][1]);
            v.color = {yellow[0], yellow[1], yellow[2], 255};
            memory.writeVertex(scene + verticesOffset + 16 * i, v);
        }
        using namespace test::encode;
        const std::uint32_t fill = std::uint32_t {fillColor} << 16 | fillColor;
        list.add({segment(1, scene), setColorImage(0, 2, 320, colorImage), setScissor(0, 0, 0, 320 << 2, 240 << 2),
            setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, fill), fillRect(0, 0, 319 << 2, 239 << 2),
            sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0), setCombine(0xFFFFFF, 0xFFFE793C),
            viewport(test::segmented(1, viewportOffset))});
        list.add(groups);
        list.add({matrix(test::segmented(1, projectionOffset), dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
            matrix(test::segmented(1, modelViewOffset), dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH),
            setGeometryMode(dlfields::G_SHADE), vertex(test::segmented(1, verticesOffset), 3, 0), tri1(0, 1, 2), popMatrix(), fullSync(),
            endList()});
    }

    // The modelview: x translated by `x`, 200 units away.
    static void moveTo(test::RDRAMFixture& memory, float x) {
        float4x4 modelView;
        modelView[0][0] = modelView[1][1] = modelView[2][2] = modelView[3][3] = 1.0f;
        modelView[3][0] = x;
        modelView[3][2] = -200.0f;
        memory.writeFixedMatrix(scene + modelViewOffset, modelView);
    }

    // The picture with the triangle translated by `x`.
    static PolygonPicture reference(float x) {
        Polygon triangle {.corners = {}, .color = {yellow[0], yellow[1], yellow[2], 255}};
        for (const auto& corner : corners) {
            triangle.corners.push_back({160.0f + 3.2f * (corner[0] + x), 120.0f - 2.4f * corner[1]});
        }
        return paintPolygons({triangle});
    }
};

// The renderer reads time on a clock that stands still: a generated frame
// is never skipped for lack of time (how long lavapipe takes under the
// sanitizers does not decide what is made) and presents are not paced.
class GeneratedFramesTest : public test::ValidatedWindowTest {
protected:
    void SetUp() override {
        test::ValidatedWindowTest::SetUp();
        nucleon::test_hooks::set_time_source(&clock);
    }
    void TearDown() override { nucleon::test_hooks::set_time_source(nullptr); }

    // Presentation at 60 frames per second.
    static void presentAt60(Application& app) {
        app.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        app.userConfig.refreshRateTarget = 60;
    }

    // One game frame of a game at 30 frames per second: the list, then a
    // second screen update with the VI as it was. It is shown before the
    // next game frame comes, so the workload thread never has to wait for
    // the present thread (which would make it drop a generated frame to
    // catch up).
    static void playGameFrame(test::FrameHarness& harness, std::uint32_t listStart) {
        harness.runFrame(listStart);
        harness.app->updateScreen();
        harness.waitForPresents();
    }

    // The last game frame's two frames, read back: the one at weight 0.5
    // from the framebuffer's own target, the one at weight 1 from the first
    // interpolation target (<name>_half.png, <name>_one.png).
    struct MadeFrames {
        vantil::test::Image half;
        vantil::test::Image one;
    };
    static MadeFrames readMadeFrames(test::FrameHarness& harness, std::uint32_t colorImage, const std::string& name) {
        QueueSharedState& shared = *harness.app->sharedQueueResources;
        GPURenderTarget* own = shared.renderTargetManager.get({colorImage, 320, 2, RenderTargetType::Color});
        GPURenderTarget* generated = nullptr;
        {
            std::scoped_lock targets(shared.targetMutex);
            if (!shared.interpolationTargets.empty()) {
                generated = shared.interpolationTargets[0].get();
            }
        }
        EXPECT_NE(generated, nullptr) << "no frame was generated";
        return {harness.readTarget(own, name + "_half"), harness.readTarget(generated, name + "_one")};
    }

    nucleon::ManualTimeSource clock;
};

// The triangle's run: 6 units further each game frame, eight game frames.
struct TriangleRun {
    static constexpr float step = 6.0f;
    static constexpr int frames = 8;
    static float position(int frame) { return -24.0f + step * static_cast<float>(frame); }
    static constexpr float last() { return -24.0f + step * (frames - 1); }
};

// From the third game frame on (a steady movement), the frame generated at
// weight 0.5 shows the triangle half-way between the last two game frames'
// positions; the frame at weight 1 shows it where the game put it. In
// matrix group 0 (never interpolated) neither frame moves it: both show it
// where the game put it.
TEST_F(GeneratedFramesTest, TheFrameBetweenTwoGameFramesShowsTheTriangleHalfWay) {
    MatrixGroup neverInterpolated;
    neverInterpolated.id = 0;
    const struct {
        const char* name;
        std::vector<DisplayList> groups;
        float halfWay;
    } cases[] = {
        {"generated_triangle", {}, TriangleRun::last() - TriangleRun::step / 2.0f},
        {"generated_triangle_group0", setMatrixGroup(neverInterpolated, false), TriangleRun::last()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FrameHarness harness(services(), presentAt60);
        ASSERT_TRUE(harness.ready());
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        MovingTriangle::write(harness.memory, list, 4.0f, c.groups);
        harness.showColorImage(MovingTriangle::colorImage);
        for (int frame = 0; frame < TriangleRun::frames; frame++) {
            MovingTriangle::moveTo(harness.memory, TriangleRun::position(frame));
            playGameFrame(harness, list.start());
        }
        const std::string name = c.name;
        const MadeFrames made = readMadeFrames(harness, MovingTriangle::colorImage, name);
        const PolygonPicture half = MovingTriangle::reference(c.halfWay);
        EXPECT_TRUE(vantil::test::imagesMatch(made.half, half.picture, name + "_half", {.tolerance = 0, .ignore = &half.edges}));
        const PolygonPicture one = MovingTriangle::reference(TriangleRun::last());
        EXPECT_TRUE(vantil::test::imagesMatch(made.one, one.picture, name + "_one", {.tolerance = 0, .ignore = &one.edges}));
        harness.end();
        expectNoValidationErrors();
    }
}

// A 32 × 16 pixel quad under an orthographic projection (one model unit a
// pixel), textured 1:1 from a 16 × 16 RGBA16 texture of vertical stripes
// that wraps every 16 texels; the tile's left edge scrolls `uls` texels
// (up to 256).
struct ScrollingTile {
    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t scene = 0x1E0000;
    static constexpr std::uint32_t textures = 0x1C0000;
    static constexpr std::uint32_t viewportOffset = 0x0, projectionOffset = 0x40, modelViewOffset = 0x80, verticesOffset = 0x100;
    static constexpr std::int32_t left = 144, top = 104, width = 32, height = 16;

    // Column s of the texture: 5-bit channels 2s, 31 − 2s, s (coverage set).
    static std::uint16_t texel(std::uint32_t s) { return static_cast<std::uint16_t>((2 * s) << 11 | (31 - 2 * s) << 6 | s << 1 | 1); }

    static void writeScene(test::RDRAMFixture& memory) {
        memory.writeViewport(scene + viewportOffset, {512, 512, 511}, {640, 480, 511});
        float4x4 projection;
        projection[0][0] = projection[1][1] = projection[2][2] = 1.0f / 128.0f;
        projection[3][3] = 1.0f;
        memory.writeFixedMatrix(scene + projectionOffset, projection);
        float4x4 identity;
        identity[0][0] = identity[1][1] = identity[2][2] = identity[3][3] = 1.0f;
        memory.writeFixedMatrix(scene + modelViewOffset, identity);
        const auto x = [](std::int32_t px) { return static_cast<std::int16_t>(px - 160); };
        const auto y = [](std::int32_t py) { return static_cast<std::int16_t>(120 - py); };
        const std::array<std::uint8_t, 4> white = {255, 255, 255, 255};
        const test::RDRAMFixture::Vertex quad[] = {{.x = x(left), .y = y(top + height), .s = 0, .t = height << 5, .color = white},
            {.x = x(left + width), .y = y(top + height), .s = width << 5, .t = height << 5, .color = white},
            {.x = x(left + width), .y = y(top), .s = width << 5, .t = 0, .color = white},
            {.x = x(left), .y = y(top), .s = 0, .t = 0, .color = white}};
        for (std::uint32_t i = 0; i < 4; i++) {
            memory.writeVertex(scene + verticesOffset + 16 * i, quad[i]);
        }
        for (std::uint32_t t = 0; t < 16; t++) {
            for (std::uint32_t s = 0; s < 16; s++) {
                memory.writeU16(textures + 2 * (t * 16 + s), texel(s));
            }
        }
    }

    // The list with the tile scrolled by `uls` texels.
    static void writeList(test::DisplayListWriter& list, std::uint32_t uls) {
        using namespace test::encode;
        using test::segmented;
        const std::uint32_t fill = std::uint32_t {MovingTriangle::fillColor} << 16 | MovingTriangle::fillColor;
        list.add({segment(1, scene), segment(2, textures), setColorImage(0, 2, 320, colorImage), setScissor(0, 0, 0, 320 << 2, 240 << 2),
            setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, fill), fillRect(0, 0, 319 << 2, 239 << 2),
            sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0), viewport(segmented(1, viewportOffset)),
            matrix(segmented(1, projectionOffset), dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
            matrix(segmented(1, modelViewOffset), dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH),
            setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH), setTextureImage(0, 2, 1, segmented(2, 0)),
            setTile(TileSettings {.fmt = 0, .siz = 2, .line = 0, .tmem = 0, .tile = 7}), sync(dlfields::G_RDPLOADSYNC),
            tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 255, 512), sync(dlfields::G_RDPPIPESYNC),
            setTile(TileSettings {.fmt = 0, .siz = 2, .line = 4, .tmem = 0, .tile = 0, .maskt = 4, .masks = 4}),
            tileCoordinates(dlfields::G_SETTILESIZE, 0, uls << 2, 0, (uls + 15) << 2, 15 << 2), texture(0xFFFF, 0xFFFF, 0, 0, 1),
            setOtherModeH(12, 2, 0), setCombine(0x121824, 0xFF33FFFF), vertex(segmented(1, verticesOffset), 4, 0), tri2(0, 1, 2, 0, 2, 3),
            popMatrix(), fullSync(), endList()});
    }

    // Pixel (x, y) of the quad shows texture column (x − left − uls) mod 16:
    // the tile's coordinates are subtracted from the texture coordinates.
    static ::testing::AssertionResult showsScroll(const vantil::test::Image& image, std::uint32_t uls) {
        const auto widen = [](std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
        for (std::int32_t py = top + 1; py < top + height - 1; py++) {
            for (std::int32_t px = left + 1; px < left + width - 1; px++) {
                const std::uint32_t column = (static_cast<std::uint32_t>(px - left) + 16 * 16 - uls) % 16;
                const std::uint16_t v = texel(column);
                const std::array<std::uint8_t, 3> expected = {widen(v >> 11), widen((v >> 6) & 31), widen((v >> 1) & 31)};
                const std::array<std::uint8_t, 3> shown = image.rgb(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
                if (shown != expected) {
                    return ::testing::AssertionFailure()
                        << "pixel (" << px << ", " << py << ") shows " << int(shown[0]) << "," << int(shown[1]) << "," << int(shown[2])
                        << " instead of texture column " << column;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// A tile scrolling 4 texels each game frame: the frame at weight 0.5 samples
// it 2 texels along from the previous game frame, the frame at weight 1
// where the game put it.
TEST_F(GeneratedFramesTest, AScrollingTileMovesHalfAStepInTheFrameBetween) {
    test::FrameHarness harness(services(), presentAt60);
    ASSERT_TRUE(harness.ready());
    ScrollingTile::writeScene(harness.memory);
    harness.showColorImage(ScrollingTile::colorImage);
    constexpr int frames = 6;
    constexpr std::uint32_t step = 4;
    for (int frame = 0; frame < frames; frame++) {
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        ScrollingTile::writeList(list, step * static_cast<std::uint32_t>(frame));
        playGameFrame(harness, list.start());
    }
    const MadeFrames made = readMadeFrames(harness, ScrollingTile::colorImage, "generated_tile");
    const std::uint32_t last = step * (frames - 1);
    EXPECT_TRUE(ScrollingTile::showsScroll(made.half, last - step / 2));
    EXPECT_TRUE(ScrollingTile::showsScroll(made.one, last));
    harness.end();
    expectNoValidationErrors();
}

// A lit cube 40 units across, 200 units away in the triangle's perspective,
// turning about its own vertical axis and tilted toward the viewer (its
// modelview: the turn, then the tilt, then the distance). Each face has its
// own four vertices with the face's normal, so under one directional light
// and the ambient light it is lit evenly; back faces are culled, and of a
// convex cube the front faces never overlap (no depth buffer).
struct TurningCube {
    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t scene = 0x1E0000;
    static constexpr std::uint32_t viewportOffset = 0x0, projectionOffset = 0x40, modelViewOffset = 0x80, lightsOffset = 0xC0,
                                   verticesOffset = 0x100;
    static constexpr float half = 20.0f;
    static constexpr float tiltDegrees = 30.0f;
    static constexpr std::array<std::uint8_t, 3> lightColor = {230, 190, 120};
    static constexpr std::array<std::int8_t, 3> lightDirection = {50, 70, 90};
    static constexpr std::array<std::uint8_t, 3> ambientColor = {25, 35, 60};

    // Face f's normal (as signed bytes) and two edge directions u, v with
    // u × v along it, so corners −u−v, u−v, u+v, −u+v turn counter-clockwise
    // seen from outside.
    struct Face {
        std::array<std::int8_t, 3> normal;
        std::array<float, 3> u;
        std::array<float, 3> v;
    };
    static constexpr std::array<Face, 6> faces = {{
        {{127, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-127, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 127, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -127, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 127}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -127}, {0, 1, 0}, {1, 0, 0}},
    }};
    // Corner k (0..3) of face f, in model units.
    static std::array<float, 3> corner(const Face& f, std::uint32_t k) {
        const float a = (k == 1 || k == 2) ? 1.0f : -1.0f;
        const float b = k >= 2 ? 1.0f : -1.0f;
        std::array<float, 3> p {};
        for (int i = 0; i < 3; i++) {
            p[i] = half * (static_cast<float>(f.normal[i]) / 127.0f + a * f.u[i] + b * f.v[i]);
        }
        return p;
    }

    // The modelview at a turn of `degrees` (row vectors).
    static float4x4 modelView(float degrees) {
        const float turn = degrees * 3.14159265f / 180.0f;
        const float tilt = tiltDegrees * 3.14159265f / 180.0f;
        float4x4 y;
        y[0] = {std::cos(turn), 0.0f, -std::sin(turn), 0.0f};
        y[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        y[2] = {std::sin(turn), 0.0f, std::cos(turn), 0.0f};
        y[3] = {0.0f, 0.0f, 0.0f, 1.0f};
        float4x4 x;
        x[0] = {1.0f, 0.0f, 0.0f, 0.0f};
        x[1] = {0.0f, std::cos(tilt), std::sin(tilt), 0.0f};
        x[2] = {0.0f, -std::sin(tilt), std::cos(tilt), 0.0f};
        x[3] = {0.0f, 0.0f, -200.0f, 1.0f};
        return multiply(y, x);
    }

    static void write(test::RDRAMFixture& memory, test::DisplayListWriter& list) {
        memory.writeViewport(scene + viewportOffset, {640, 480, 511}, {640, 480, 511});
        memory.writeFixedMatrix(scene + projectionOffset, perspective(4.0f));
        turnTo(memory, 0.0f);
        memory.writeDirectionalLight(scene + lightsOffset, lightColor, lightDirection);
        memory.writeDirectionalLight(scene + lightsOffset + 0x20, ambientColor, {0, 0, 0});
        for (std::uint32_t f = 0; f < faces.size(); f++) {
            for (std::uint32_t k = 0; k < 4; k++) {
                const std::array<float, 3> p = corner(faces[f], k);
                const auto n = faces[f].normal;
                memory.writeVertex(scene + verticesOffset + 16 * (4 * f + k),
                    {.x = static_cast<std::int16_t>(p[0]),
                        .y = static_cast<std::int16_t>(p[1]),
                        .z = static_cast<std::int16_t>(p[2]),
                        .color = {static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]), static_cast<std::uint8_t>(n[2]), 255}});
            }
        }
        using namespace test::encode;
        using test::segmented;
        const std::uint32_t fill = std::uint32_t {MovingTriangle::fillColor} << 16 | MovingTriangle::fillColor;
        list.add({segment(1, scene), setColorImage(0, 2, 320, colorImage), setScissor(0, 0, 0, 320 << 2, 240 << 2),
            setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, fill), fillRect(0, 0, 319 << 2, 239 << 2),
            sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0), setCombine(0xFFFFFF, 0xFFFE793C),
            viewport(segmented(1, viewportOffset)),
            matrix(segmented(1, projectionOffset), dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
            matrix(segmented(1, modelViewOffset), dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH),
            light(0, segmented(1, lightsOffset)), light(1, segmented(1, lightsOffset + 0x20)),
            moveWord(dlfields::moveword::G_MW_NUMLIGHT, 0, 0x80000000u + 2 * 32),
            setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH | dlfields::G_LIGHTING | dlfields::G_CULL_BACK),
            vertex(segmented(1, verticesOffset), 24, 0)});
        for (std::uint32_t f = 0; f < faces.size(); f++) {
            const std::uint32_t a = 4 * f;
            list.add(tri2(a, a + 1, a + 2, a, a + 2, a + 3));
        }
        list.add({popMatrix(), fullSync(), endList()});
    }

    static void turnTo(test::RDRAMFixture& memory, float degrees) { memory.writeFixedMatrix(scene + modelViewOffset, modelView(degrees)); }

    // The picture at a turn of `degrees`: each vertex through the CPU
    // reference of the vertex pass (position, lighting), the faces whose
    // corners turn clockwise on the screen (y down) painted in their first
    // vertex's colour.
    static PolygonPicture reference(float degrees) {
        DrawData data;
        const auto count = static_cast<std::uint32_t>(4 * faces.size());
        for (const Face& f : faces) {
            for (std::uint32_t k = 0; k < 4; k++) {
                const std::array<float, 3> p = corner(f, k);
                data.pos.insert(data.pos.end(), p.begin(), p.end());
                data.normColor.insert(data.normColor.end(),
                    {static_cast<std::uint8_t>(f.normal[0]), static_cast<std::uint8_t>(f.normal[1]), static_cast<std::uint8_t>(f.normal[2]),
                        255});
            }
        }
        data.vel.assign(3 * std::size_t {count}, 0.0f);
        data.tc.assign(2 * std::size_t {count}, 0.0f);
        data.tcVel.assign(2 * std::size_t {count}, 0.0f);
        data.viewProjIndices.assign(count, 0);
        data.worldIndices.assign(count, 0);
        data.fogIndices.assign(count, 0);
        data.lightIndices.assign(count, 0);
        data.lightCounts.assign(count, 2);
        data.lookAtIndices.assign(count, 0);
        data.worldTransforms = {modelView(degrees)};
        data.viewProjTransforms = {perspective(4.0f)};
        data.rspViewports = {RSPViewport {{160.0f, 120.0f, 511.0f / 4.0f}, {160.0f, 120.0f, 511.0f / 4.0f}}};
        const auto toFloat = [](std::array<std::uint8_t, 3> c) { return float3 {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f}; };
        RSPLight directional;
        directional.posDir = {
            static_cast<float>(lightDirection[0]), static_cast<float>(lightDirection[1]), static_cast<float>(lightDirection[2])};
        directional.col = toFloat(lightColor);
        RSPLight ambient;
        ambient.col = toFloat(ambientColor);
        data.rspLights = {directional, ambient};

        std::vector<Polygon> front;
        for (std::uint32_t f = 0; f < faces.size(); f++) {
            Polygon polygon;
            float twiceArea = 0.0f;
            for (std::uint32_t k = 0; k < 4; k++) {
                const reference::RSPVertexOutput out = reference::processVertex(data, 4 * f + k, 1.0f);
                polygon.corners.push_back({out.position.x, out.position.y});
                if (k == 0) {
                    const auto byte = [](float c) { return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
                    polygon.color = {byte(out.color.x), byte(out.color.y), byte(out.color.z), 255};
                }
            }
            for (std::uint32_t k = 0; k < 4; k++) {
                const auto& a = polygon.corners[k];
                const auto& b = polygon.corners[(k + 1) % 4];
                twiceArea += a[0] * b[1] - b[0] * a[1];
            }
            if (twiceArea < 0.0f) {
                front.push_back(polygon);
            }
        }
        return paintPolygons(front);
    }
};

// A cube turning 10 degrees each game frame: the frame at weight 0.5 shows it
// turned half-way between the last two game frames, each face lit as the
// CPU vertex reference lights it at that turn (within 2 per channel); the
// frame at weight 1 shows the last turn.
TEST_F(GeneratedFramesTest, ATurningCubeIsLitAtTheHalfWayTurnInTheFrameBetween) {
    test::FrameHarness harness(services(), presentAt60);
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    TurningCube::write(harness.memory, list);
    harness.showColorImage(TurningCube::colorImage);
    constexpr int frames = 6;
    constexpr float step = 10.0f;
    const auto turn = [](int frame) { return -75.0f + step * static_cast<float>(frame); };
    for (int frame = 0; frame < frames; frame++) {
        TurningCube::turnTo(harness.memory, turn(frame));
        playGameFrame(harness, list.start());
    }
    const MadeFrames made = readMadeFrames(harness, TurningCube::colorImage, "generated_cube");
    const PolygonPicture half = TurningCube::reference(turn(frames - 1) - step / 2.0f);
    EXPECT_TRUE(vantil::test::imagesMatch(made.half, half.picture, "generated_cube_half", {.tolerance = 2, .ignore = &half.edges}));
    const PolygonPicture one = TurningCube::reference(turn(frames - 1));
    EXPECT_TRUE(vantil::test::imagesMatch(made.one, one.picture, "generated_cube_one", {.tolerance = 2, .ignore = &one.edges}));
    harness.end();
    expectNoValidationErrors();
}

// The bounding box of the triangle's yellow pixels.
struct Extent {
    std::uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
};
Extent yellowExtent(const vantil::test::Image& image) {
    Extent e;
    for (std::uint32_t y = 0; y < image.height; y++) {
        for (std::uint32_t x = 0; x < image.width; x++) {
            const std::array<std::uint8_t, 3> c = image.rgb(x, y);
            if (c[0] > 200 && c[1] > 200 && c[2] < 60) {
                e = {std::min(e.left, x), std::max(e.right, x), std::min(e.top, y), std::max(e.bottom, y)};
            }
        }
    }
    return e;
}

// In a 16:9 window with Aspect Ratio "Expand" the picture is widened by a
// third; a 3-D shape drawn with the game's 4:3 projection keeps its
// proportions (its projection corrected), so the triangle, as wide as it is
// tall on a 4:3 screen, stays so. In a projection matrix group whose aspect
// byte is 1 (never corrected) it is widened with the picture.
TEST_F(GeneratedFramesTest, AWidenedPictureKeepsThreeDimensionalShapes) {
    constexpr std::uint32_t wideWidth = 426;
    MatrixGroup neverCorrected;
    neverCorrected.ASPECT = 1;
    const struct {
        const char* name;
        std::vector<DisplayList> groups;
        int width;
    } cases[] = {
        {"widened_triangle", {}, 72},
        // 72 pixels of 320 stretched over 426.
        {"widened_triangle_aspect1", setMatrixGroup(neverCorrected, true), 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FrameHarness harness(
            services(),
            [](Application& app) {
                app.userConfig.aspectRatio = UserConfiguration::AspectRatio::Expand;
                app.userConfig.extAspectRatio = UserConfiguration::AspectRatio::Expand;
            },
            "F3DEX 1.23", wideWidth);
        ASSERT_TRUE(harness.ready());
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        MovingTriangle::write(harness.memory, list, 3.0f, c.groups);
        harness.showColorImage(MovingTriangle::colorImage);
        // The first frames go by before the swap chain's size is known.
        for (int frame = 0; frame < 3; frame++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
        const vantil::test::Image shown = harness.grab(c.name);
        ASSERT_EQ(shown.width, wideWidth);
        const Extent e = yellowExtent(shown);
        ASSERT_LT(e.left, e.right) << "no triangle shown";
        // 30 units across and up: 72 pixels up (edge pixels may differ by one).
        EXPECT_NEAR(static_cast<int>(e.right - e.left + 1), c.width, 1);
        EXPECT_NEAR(static_cast<int>(e.bottom - e.top + 1), 72, 1);
        // Centred in the widened picture.
        EXPECT_NEAR(static_cast<double>(e.left + e.right + 1) / 2.0, wideWidth / 2.0, 1.0);
        harness.end();
        expectNoValidationErrors();
    }
}

} // namespace
} // namespace Ostrel
