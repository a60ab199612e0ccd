// One triangle through the whole renderer, read back from the colour
// image's render target and compared with the picture the console draws
// (computed here on the CPU; the pixels within one pixel of an edge are not
// compared, PNGs kept for reviewers):
// - a triangle with a vertex nearer than the near plane, under a microcode
//   that clips there (F3DEX 1.23), through the uber pipelines ("Ubershaders
//   Only") and through its specialised pipeline: both draw only the part
//   beyond the plane;
// - a textured triangle whose texel edges lie between pixel corners and
//   centres: each pixel shows the texel under its top-left corner, where the
//   RDP samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "dlfields/dlfields.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/gpu_workload_recorder.h"
#include "ostrel/render/queue_shared_state.h"

namespace Ostrel {
namespace triangle_pictures {

using vantil::test::Image;
using vantil::test::Rgba;

constexpr std::uint32_t colorImage = 0x100000;
constexpr std::uint32_t textures = 0x1C0000; // segment 2
constexpr std::uint32_t scene = 0x1E0000;    // segment 1
constexpr std::uint32_t viewportOffset = 0x0, projectionOffset = 0x40, modelViewOffset = 0x80, verticesOffset = 0x100;
constexpr std::uint32_t width = 320, height = 240;
constexpr std::uint16_t fillColor = (2 << 11) | (4 << 6) | (8 << 1) | 1;
// Combine words: the shade; texel 0 × shade.
constexpr std::uint32_t shadeHigh = 0xFFFFFF, shadeLow = 0xFFFE793C;
constexpr std::uint32_t modulateHigh = 0x121824, modulateLow = 0xFF33FFFF;

std::uint8_t widen5(std::uint32_t v) {
    return std::uint8_t((v << 3) | (v >> 2));
}
Rgba rgba16(std::uint16_t v) {
    return {widen5(v >> 11), widen5((v >> 6) & 31), widen5((v >> 1) & 31), 255};
}

// The 16 × 16 RGBA16 texture: every texel its own colour.
std::uint16_t texel(std::uint32_t s, std::uint32_t t) {
    return std::uint16_t(((s * 2) << 11) | ((31 - t * 2) << 6) | (((s * 5 + t * 3) % 32) << 1) | 1);
}

struct Point {
    float x, y;
};

// Whether the pixel centre p lies inside the convex polygon, and its
// distance from the polygon's nearest edge.
bool inside(const std::vector<Point>& polygon, Point p) {
    bool negative = false, positive = false;
    for (std::size_t i = 0; i < polygon.size(); i++) {
        const Point a = polygon[i];
        const Point b = polygon[(i + 1) % polygon.size()];
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        negative |= cross < 0.0f;
        positive |= cross > 0.0f;
    }
    return !(negative && positive);
}
float edgeDistance(const std::vector<Point>& polygon, Point p) {
    float nearest = INFINITY;
    for (std::size_t i = 0; i < polygon.size(); i++) {
        const Point a = polygon[i];
        const Point b = polygon[(i + 1) % polygon.size()];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        nearest = std::min(nearest, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return nearest;
}

// A picture of the fill colour with `polygon` (screen pixels) painted by
// `paint`, and the mask of the pixels within one pixel of its edges.
template <class Paint>
std::pair<Image, Image> expectedPicture(const std::vector<Point>& polygon, Paint paint) {
    Image picture(width, height, rgba16(fillColor));
    Image edges(width, height, {0, 0, 0, 0});
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            const Point centre {float(x) + 0.5f, float(y) + 0.5f};
            if (inside(polygon, centre)) {
                picture.set(x, y, paint(x, y));
            }
            if (edgeDistance(polygon, centre) < 1.0f) {
                edges.set(x, y, {0, 0, 255, 255});
            }
        }
    }
    return {picture, edges};
}

// The list's start: segments, the fill of the colour image, one cycle,
// the viewport (the whole image), the projection and an identity model view.
void beginList(test::RDRAMFixture& memory, test::DisplayListWriter& list, const float4x4& projection) {
    memory.writeViewport(scene + viewportOffset, {640, 480, 511}, {640, 480, 511});
    memory.writeFixedMatrix(scene + projectionOffset, projection);
    float4x4 identity;
    identity[0][0] = identity[1][1] = identity[2][2] = identity[3][3] = 1.0f;
    memory.writeFixedMatrix(scene + modelViewOffset, identity);
    using namespace test::encode;
    namespace mode = Ostrel::OtherMode;
    list.add({segment(1, scene), segment(2, textures), setColorImage(0, 2, width, colorImage),
        setOtherModeH(mode::G_MDSFT_CYCLETYPE, 2, mode::G_CYC_FILL),
        color(dlfields::G_SETFILLCOLOR, std::uint32_t {fillColor} << 16 | fillColor), fillRect(0, 0, (width - 1) << 2, (height - 1) << 2),
        sync(dlfields::G_RDPPIPESYNC), setOtherModeH(mode::G_MDSFT_CYCLETYPE, 2, mode::G_CYC_1CYCLE),
        viewport(test::segmented(1, viewportOffset)),
        matrix(test::segmented(1, projectionOffset), dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
        matrix(test::segmented(1, modelViewOffset), dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH),
        setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH)});
}

// The triangle of vertices 0-2 and the list's end.
void endList(test::DisplayListWriter& list, const std::array<test::RDRAMFixture::Vertex, 3>& vertices, test::RDRAMFixture& memory) {
    for (std::uint32_t i = 0; i < 3; i++) {
        memory.writeVertex(scene + verticesOffset + 16 * i, vertices[i]);
    }
    using namespace test::encode;
    list.add({vertex(test::segmented(1, verticesOffset), 3, 0), tri1(0, 1, 2), fullSync(), test::encode::endList()});
}

class TrianglePicturesTest : public test::ValidatedWindowTest {
protected:
    // A few frames of the list, then the colour image's target read back.
    static Image draw(test::FrameHarness& harness, std::uint32_t listStart, const std::string& name) {
        for (int frame = 0; frame < 2; frame++) {
            harness.runFrame(listStart);
            harness.waitForPresents();
        }
        GPURenderTarget* target =
            harness.app->sharedQueueResources->renderTargetManager.get({colorImage, width, 2, RenderTargetType::Color});
        return harness.readTarget(target, name);
    }
    static GPUWorkloadRecorder* recorder(test::FrameHarness& harness) {
        return dynamic_cast<GPUWorkloadRecorder*>(harness.app->workloadRecorder.get());
    }
};

// Eye space (x, y, z) → screen pixels under the perspective below and the
// full-image viewport: x_clip = 2x, y_clip = 2y, z_clip = −z − 32, w = −z,
// so the near plane lies at z = −16.
Point project(float x, float y, float z) {
    return {160.0f + 160.0f * (2.0f * x / -z), 120.0f - 120.0f * (2.0f * y / -z)};
}

TEST_F(TrianglePicturesTest, ATriangleNearerThanTheNearPlaneIsClippedByBothPipelines) {
    test::FrameHarness harness(services(), {}, "F3DEX 1.23");
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    float4x4 perspective;
    perspective[0][0] = 2.0f;
    perspective[1][1] = 2.0f;
    perspective[2][2] = -1.0f;
    perspective[2][3] = -1.0f;
    perspective[3][2] = -32.0f;
    beginList(harness.memory, list, perspective);
    list.add(test::encode::setCombine(shadeHigh, shadeLow));
    // Two vertices 64 units away, the third 8 units away: half as far as the
    // near plane.
    const std::array<float, 3> eye[3] = {{-16, -8, -64}, {16, -8, -64}, {0, 1, -8}};
    std::array<test::RDRAMFixture::Vertex, 3> vertices;
    for (std::uint32_t i = 0; i < 3; i++) {
        vertices[i] = {
            .x = std::int16_t(eye[i][0]), .y = std::int16_t(eye[i][1]), .z = std::int16_t(eye[i][2]), .color = {255, 255, 255, 255}};
    }
    endList(list, vertices, harness.memory);
    harness.showColorImage(colorImage);

    // What lies beyond the plane: the far edge and the two points where the
    // sides cross z = −16.
    const auto crossing = [&](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        const float t = (-16.0f - a[2]) / (b[2] - a[2]);
        return project(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), -16.0f);
    };
    const std::vector<Point> clipped = {project(eye[0][0], eye[0][1], eye[0][2]), project(eye[1][0], eye[1][1], eye[1][2]),
        crossing(eye[1], eye[2]), crossing(eye[0], eye[2])};
    const auto [expected, edges] = expectedPicture(clipped, [](std::uint32_t, std::uint32_t) { return Rgba {255, 255, 255, 255}; });
    vantil::test::writePng(vantil::test::outputPath("near_plane_expected.png"), expected);

    GPUWorkloadRecorder* workloadRecorder = recorder(harness);
    ASSERT_NE(workloadRecorder, nullptr);
    workloadRecorder->ubershadersOnly = true;
    const Image uber = draw(harness, list.start(), "near_plane_uber");
    EXPECT_TRUE(vantil::test::imagesMatch(uber, expected, "near_plane_uber", {.ignore = &edges}));

    workloadRecorder->ubershadersOnly = false;
    ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(*harness.app->rasterShaderCache, std::chrono::seconds(120)));
    ASSERT_GT(harness.app->rasterShaderCache->shaderCount(), 0u);
    const Image specialised = draw(harness, list.start(), "near_plane_specialised");
    EXPECT_TRUE(vantil::test::imagesMatch(specialised, expected, "near_plane_specialised", {.ignore = &edges}));
    EXPECT_TRUE(vantil::test::imagesMatch(specialised, uber, "near_plane_both"));
    expectNoValidationErrors();
}

// The RDP samples a pixel's texel at its top-left corner (a texture
// rectangle's first pixel shows the texel at its s, t). Corners of pixels
// at s = k + 0.25 and t = k + 0.75: the corner reads texel k on both axes,
// the pixel's centre would read texel k + 1 in t, a point half a pixel
// before the corner texel k − 1 in s.
TEST_F(TrianglePicturesTest, ATexturedTriangleShowsTheTexelUnderEachPixelsCorner) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    // One unit a pixel: the viewport's half sizes.
    float4x4 orthographic;
    orthographic[0][0] = 1.0f / 160.0f;
    orthographic[1][1] = 1.0f / 120.0f;
    orthographic[2][2] = 1.0f / 128.0f;
    orthographic[3][3] = 1.0f;
    beginList(harness.memory, list, orthographic);
    for (std::uint32_t t = 0; t < 16; t++) {
        for (std::uint32_t s = 0; s < 16; s++) {
            harness.memory.writeU16(textures + 2 * (t * 16 + s), texel(s, t));
        }
    }
    using namespace test::encode;
    namespace mode = Ostrel::OtherMode;
    // The 16 × 16 texture on tile 0, wrapping every 16 texels both ways,
    // point sampled.
    list.add({setTextureImage(0, 2, 1, test::segmented(2, 0)), setTile(test::encode::TileSettings {.fmt = 0, .siz = 2, .tile = 7}),
        sync(dlfields::G_RDPLOADSYNC), tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 255, 512), sync(dlfields::G_RDPPIPESYNC),
        setTile(test::encode::TileSettings {.fmt = 0, .siz = 2, .line = 4, .tile = 0, .maskt = 4, .masks = 4}),
        tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, 15 << 2, 15 << 2), texture(0xFFFF, 0xFFFF, 0, 0, 1),
        setOtherModeH(mode::G_MDSFT_TEXTFILT, 2, mode::G_TF_POINT), setCombine(modulateHigh, modulateLow)});
    // Corners at whole pixels: (100, 60), (164, 60), (100, 124); s and t in
    // S10.5 at the corners, a quarter and three quarters of a texel on.
    const auto corner = [](std::int16_t x, std::int16_t y) {
        return test::RDRAMFixture::Vertex {.x = std::int16_t(x - 160),
            .y = std::int16_t(120 - y),
            .s = std::int16_t((x - 100) * 32 + 8),
            .t = std::int16_t((y - 60) * 32 + 24),
            .color = {255, 255, 255, 255}};
    };
    endList(list, {corner(100, 60), corner(164, 60), corner(100, 124)}, harness.memory);
    harness.showColorImage(colorImage);

    const auto [expected, edges] = expectedPicture(
        {{100, 60}, {164, 60}, {100, 124}}, [](std::uint32_t x, std::uint32_t y) { return rgba16(texel((x - 100) % 16, (y - 60) % 16)); });
    const Image drawn = draw(harness, list.start(), "texel_corners");
    EXPECT_TRUE(vantil::test::imagesMatch(drawn, expected, "texel_corners", {.ignore = &edges}));
    expectNoValidationErrors();
}

} // namespace triangle_pictures
} // namespace Ostrel
