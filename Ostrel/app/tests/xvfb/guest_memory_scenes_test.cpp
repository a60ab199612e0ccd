// Guest memory and the screen, whole frames in a window on lavapipe: an
// RGBA32 image the CPU wrote is shown through the RDRAM upload; with the
// framebuffer switch on, a drawn framebuffer's RDRAM bytes are shown instead
// of its target; CPU writes into a drawn framebuffer reach the next frame
// (a small block as changes drawn into the target, a quarter or more by
// discarding the GPU copy); render to RAM leaves the first picture in RDRAM
// in the console's byte order, plain or dithered, and DL-B's depths.
//
// Each scene runs a few frames; OSTREL_SCENE_FRAMES=100 repeats each scene's
// last frame that often (the long run under the sanitizers and validation).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/render/gpu_present_queue.h"

namespace Ostrel::guest_memory_scenes {
namespace {

using vantil::test::Image;
using vantil::test::Rgba;

constexpr std::uint32_t width = test::FrameHarness::width;
constexpr std::uint32_t height = test::FrameHarness::height;
constexpr std::uint32_t colorImage = test::FirstPicture::colorImage;

std::uint8_t widen5(std::uint32_t c) {
    return std::uint8_t((c << 3) | (c >> 2));
}

Rgba rgba16Color(std::uint16_t value) {
    return {widen5(value >> 11), widen5((value >> 6) & 31), widen5((value >> 1) & 31), 255};
}

// How often a scene's last frame is run again: OSTREL_SCENE_FRAMES, else 2.
int repeatedFrames() {
    const char* value = std::getenv("OSTREL_SCENE_FRAMES");
    const int frames = value != nullptr ? std::atoi(value) : 0;
    return frames > 0 ? frames : 2;
}

// Console-order 16-bit pixel of an RGBA16 image in guest memory.
std::uint16_t pixel16(const test::RDRAMFixture& memory, std::uint32_t address) {
    const std::uint32_t word = memory.readU32(address & ~3u);
    return std::uint16_t((address & 2) != 0 ? word : word >> 16);
}

// 8 × 8 blocks of random RGBA16 colours (coverage set) written into the
// image, and the picture they make.
Image writeBlocks(test::RDRAMFixture& memory, std::uint32_t address, unsigned seed) {
    std::mt19937 random(seed);
    std::uint16_t blocks[height / 8][width / 8];
    for (auto& row : blocks) {
        for (std::uint16_t& colour : row) {
            colour = std::uint16_t(random() | 1);
        }
    }
    Image picture(width, height);
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            memory.writeU16(address + (y * width + x) * 2, blocks[y / 8][x / 8]);
            picture.set(x, y, rgba16Color(blocks[y / 8][x / 8]));
        }
    }
    return picture;
}

// Updates the screen and waits until it was presented, `count` times.
void present(test::FrameHarness& harness, int count = 2) {
    for (int i = 0; i < count; i++) {
        harness.updateScreen();
        harness.waitForPresents();
    }
}

using GuestMemorySceneTest = test::ValidatedWindowTest;

TEST_F(GuestMemorySceneTest, AnRGBA32ImageTheCPUWroteIsShown) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    // 32-bit pixels: the VI's type 3, the origin one 1280-byte line on.
    harness.showColorImage(colorImage);
    harness.viRegisters[0] = 0x0003;
    harness.viRegisters[1] = colorImage + 4 * width;
    std::mt19937 random(7);
    std::uint32_t blocks[height / 8][width / 8];
    for (auto& row : blocks) {
        for (std::uint32_t& colour : row) {
            colour = random() | 0xFF;
        }
    }
    Image expected(width, height);
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            const std::uint32_t colour = blocks[y / 8][x / 8];
            harness.memory.writeU32(colorImage + (y * width + x) * 4, colour);
            expected.set(x, y, {std::uint8_t(colour >> 24), std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), 255});
        }
    }
    for (int frame = 0; frame < repeatedFrames(); frame++) {
        present(harness, 1);
    }
    EXPECT_TRUE(vantil::test::imagesMatch(harness.grab("guest_memory_upload_rgba32"), expected, "guest_memory_upload_rgba32"));
    expectNoValidationErrors();
}

TEST_F(GuestMemorySceneTest, WithTheFramebufferSwitchOnADrawnFramebuffersRAMIsShown) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    harness.showColorImage(colorImage);
    // RDRAM holds blocks; the first picture is drawn over them on the GPU
    // only (render to RAM is off).
    const Image blocks = writeBlocks(harness.memory, colorImage, 11);
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.runFrame(list.start());
    harness.waitForPresents();
    EXPECT_TRUE(test::showsFirstPicture(harness.grab("guest_memory_switch_off"), "guest_memory_switch_off"));

    harness.app->presentQueue->skipFramebuffers = true; // what the developer's F3 toggles
    for (int frame = 0; frame < repeatedFrames(); frame++) {
        present(harness, 1);
    }
    EXPECT_TRUE(vantil::test::imagesMatch(harness.grab("guest_memory_switch_on"), blocks, "guest_memory_switch_on"));
    expectNoValidationErrors();
}

// DL-G: a flat yellow right triangle drawn into the colour image without
// clearing it, so whatever RDRAM holds stays around it. Its corners: (left,
// 40), (left + 80, 40) and (left, 240), so the pair covers every row.
struct TriangleScene {
    static constexpr std::uint32_t scene = 0x1E0000;
    static constexpr std::int32_t top = 40, legX = 80, bottom = 240;

    // The list at `listAddress`, its vertices at scene + `verticesOffset`.
    static std::uint32_t write(test::RDRAMFixture& memory, std::uint32_t listAddress, std::int32_t left, std::uint32_t verticesOffset) {
        memory.writeViewport(scene, {512, 512, 511}, {640, 480, 511});
        float4x4 projection;
        projection[0][0] = projection[1][1] = projection[2][2] = 1.0f / 128.0f;
        projection[3][3] = 1.0f;
        memory.writeFixedMatrix(scene + 0x40, projection);
        float4x4 identity;
        identity[0][0] = identity[1][1] = identity[2][2] = identity[3][3] = 1.0f;
        memory.writeFixedMatrix(scene + 0x80, identity);
        const std::int32_t corners[3][2] = {{left, top}, {left + legX, top}, {left, bottom}};
        for (std::uint32_t i = 0; i < 3; i++) {
            test::RDRAMFixture::Vertex v;
            v.x = std::int16_t(corners[i][0] - 160);
            v.y = std::int16_t(120 - corners[i][1]);
            v.color = {255, 255, 0, 255};
            memory.writeVertex(scene + verticesOffset + 16 * i, v);
        }
        using namespace test::encode;
        test::DisplayListWriter list(memory, listAddress);
        list.add({segment(1, scene), setColorImage(0, 2, width, colorImage), setOtherModeH(20, 2, 0), setCombine(0xFFFFFF, 0xFFFE793C),
            viewport(test::segmented(1, 0)), matrix(test::segmented(1, 0x40), dlfields::mtx::G_MTX_PROJECTION | dlfields::mtx::G_MTX_LOAD),
            matrix(test::segmented(1, 0x80), dlfields::mtx::G_MTX_LOAD | dlfields::mtx::G_MTX_PUSH), setGeometryMode(dlfields::G_SHADE),
            vertex(test::segmented(1, verticesOffset), 3, 0), tri1(0, 1, 2), fullSync(), endList()});
        return list.start();
    }

    // The triangle painted into `picture`; `edges` marks the pixels within
    // a pixel of its edges (not compared).
    static void paint(std::int32_t left, Image& picture, Image& edges) {
        for (std::uint32_t y = 0; y < height; y++) {
            for (std::uint32_t x = 0; x < width; x++) {
                const float px = float(x) + 0.5f - float(left);
                const float py = float(y) + 0.5f - float(top);
                // Distances inside the three edges (the slanted one's normal
                // is (bottom - top, legX), normalised).
                const float slant = float(bottom - top) * (float(legX) - px) - float(legX) * py;
                const float length = std::sqrt(float(legX * legX + (bottom - top) * (bottom - top)));
                const float inside = std::min({px, py, slant / length});
                if (std::abs(inside) <= 1.0f && px >= -1.0f && py >= -1.0f && slant / length >= -1.0f) {
                    edges.set(x, y, {255, 0, 0, 255});
                } else if (inside > 0.0f) {
                    picture.set(x, y, {255, 255, 0, 255});
                }
            }
        }
    }
};

// The 320 × 240 RGBA16 image at `address` as the screen shows it.
Image decodeImage(const test::RDRAMFixture& memory, std::uint32_t address) {
    Image picture(width, height);
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            picture.set(x, y, rgba16Color(pixel16(memory, address + (y * width + x) * 2)));
        }
    }
    return picture;
}

// With render to RAM on, RDRAM holds each frame as drawn; what the CPU
// writes into it before the next frame is found by the RAM check.
TEST_F(GuestMemorySceneTest, CPUWritesIntoADrawnFramebufferReachTheNextFrame) {
    test::FrameHarness harness(services(), [](Application& app) { app.emulatorConfig.renderToRAM = true; });
    ASSERT_TRUE(harness.ready());
    harness.showColorImage(colorImage);
    Image expected = writeBlocks(harness.memory, colorImage, 5);
    const std::uint32_t firstList = TriangleScene::write(harness.memory, test::FrameHarness::listAddress, 40, 0x100);
    const std::uint32_t movedList = TriangleScene::write(harness.memory, test::FrameHarness::listAddress + 0x1000, 200, 0x140);
    harness.runFrame(firstList);
    harness.waitForPresents();
    Image edges(width, height, {0, 0, 0, 0});
    TriangleScene::paint(40, expected, edges);
    ASSERT_TRUE(
        vantil::test::imagesMatch(harness.grab("guest_memory_dl_g_first"), expected, "guest_memory_dl_g_first", {.ignore = &edges}));

    // A 20 × 20 block beside the triangle (below a quarter of the image):
    // drawn into the target as changes, the triangle drawn again.
    constexpr std::uint16_t blockColour = (31 << 6) | (31 << 1) | 1; // cyan
    for (std::uint32_t y = 60; y < 80; y++) {
        for (std::uint32_t x = 150; x < 170; x++) {
            harness.memory.writeU16(colorImage + (y * width + x) * 2, blockColour);
            expected.set(x, y, rgba16Color(blockColour));
        }
    }
    harness.runFrame(firstList);
    harness.waitForPresents();
    EXPECT_TRUE(
        vantil::test::imagesMatch(harness.grab("guest_memory_dl_g_block"), expected, "guest_memory_dl_g_block", {.ignore = &edges}));

    // The lower half rewritten (more than a quarter): the GPU copy is
    // discarded and the frame starts from RDRAM's image; the moved triangle
    // is drawn over it.
    std::mt19937 random(17);
    for (std::uint32_t y = height / 2; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            harness.memory.writeU16(colorImage + (y * width + x) * 2, std::uint16_t(random() | 1));
        }
    }
    expected = decodeImage(harness.memory, colorImage);
    edges = Image(width, height, {0, 0, 0, 0});
    TriangleScene::paint(200, expected, edges);
    harness.runFrame(movedList);
    harness.waitForPresents();
    EXPECT_TRUE(
        vantil::test::imagesMatch(harness.grab("guest_memory_dl_g_discard"), expected, "guest_memory_dl_g_discard", {.ignore = &edges}));
    // Further frames of the moved triangle change nothing.
    for (int frame = 0; frame < repeatedFrames(); frame++) {
        harness.runFrame(movedList);
        harness.waitForPresents();
    }
    EXPECT_TRUE(
        vantil::test::imagesMatch(harness.grab("guest_memory_dl_g_repeated"), expected, "guest_memory_dl_g_repeated", {.ignore = &edges}));
    expectNoValidationErrors();
}

// The RDP's magic-square dither value of a pixel.
int magicSquare(std::uint32_t x, std::uint32_t y) {
    static constexpr int values[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    return values[(y & 3) * 4 + (x & 3)];
}

// An 8-bit channel to 5 bits; with a dither value the channel goes up a step
// when its three low bits exceed it.
std::uint32_t to5(std::uint8_t c, int dither) {
    std::uint32_t value = c;
    if (dither >= 0 && int(value & 7) > dither) {
        value = std::min(value + 8, 255u);
    }
    return value >> 3;
}

TEST_F(GuestMemorySceneTest, RenderToRAMLeavesTheFirstPictureInRDRAM) {
    struct Case {
        const char* name;
        std::uint32_t ditherMode; // other-mode RGB dither: 0 magic square, 3 off
        bool dithered;
    };
    const Case cases[] = {{"dither off", 3, false}, {"magic-square dither", 0, true}};
    const test::ReferencePicture reference = test::firstPictureReference();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FrameHarness harness(services(), [](Application& app) { app.emulatorConfig.renderToRAM = true; });
        ASSERT_TRUE(harness.ready());
        harness.showColorImage(colorImage);
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        list.add(test::encode::setOtherModeH(6, 2, c.ditherMode << 6));
        test::FirstPicture::write(harness.memory, list);
        for (int frame = 0; frame < repeatedFrames(); frame++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
        // Read as game code reads it: big-endian 16-bit pixels.
        std::uint32_t exactChecked = 0;
        for (std::uint32_t y = 0; y < height; y++) {
            for (std::uint32_t x = 0; x < width; x++) {
                const std::size_t i = std::size_t(y) * width + x;
                const test::PixelCheck check = reference.checks[i];
                if (check == test::PixelCheck::Ignored) {
                    continue;
                }
                const int dither = c.dithered ? magicSquare(x, y) : -1;
                const std::uint8_t* rgba = &reference.rgba[i * 4];
                const std::uint16_t expected = std::uint16_t(
                    to5(rgba[0], dither) << 11 | to5(rgba[1], dither) << 6 | to5(rgba[2], dither) << 1 | (rgba[3] >= 4 ? 1 : 0));
                const std::uint16_t actual = pixel16(harness.memory, colorImage + std::uint32_t(i) * 2);
                if (check == test::PixelCheck::Exact) {
                    exactChecked++;
                    ASSERT_EQ(actual, expected) << "pixel " << x << ", " << y;
                } else {
                    for (std::uint32_t shift : {11u, 6u, 1u}) {
                        ASSERT_LE(std::abs(int((actual >> shift) & 31) - int((expected >> shift) & 31)), 1)
                            << "pixel " << x << ", " << y << " channel at bit " << shift;
                    }
                }
            }
        }
        EXPECT_GT(exactChecked, width * height / 2);
        expectNoValidationErrors();
    }
}

// An 18-bit depth of the 16-bit depth format (3-bit exponent, 11-bit
// mantissa, two dz bits), and the format's step at a depth: the depth's
// resolution in 18-bit units where the encoder places it.
std::uint32_t decodeDepth(std::uint16_t value) {
    const std::uint32_t e = (value >> 13) & 7;
    const std::uint32_t m = (value >> 2) & 0x7FF;
    return (m << std::max(6 - int(e), 0)) - (0x40000u >> e) + 0x40000u;
}

std::uint32_t depthStep(std::uint32_t z) {
    std::uint32_t e = 0;
    while (e < 7 && (z & (0x20000u >> e)) != 0) {
        e++;
    }
    return 1u << std::max(6 - int(e), 0);
}

// DL-B with render to RAM on: the depth image in RDRAM, read as game code
// reads it, holds the square's screen depth where the square is drawn and the
// clear's depth around it. The square lies 200 units away, facing the viewer,
// so its screen depth is one value: z / w = 198 / 200 through the viewport's
// scale and translation (511 / 1024 each).
TEST_F(GuestMemorySceneTest, RenderToRAMLeavesTheDrawnDepthsInRDRAM) {
    test::FrameHarness harness(services(), [](Application& app) { app.emulatorConfig.renderToRAM = true; });
    ASSERT_TRUE(harness.ready());
    harness.showColorImage(test::FrameSkeleton::colorImage);
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FrameSkeleton::write(harness.memory, list);
    for (int frame = 0; frame < repeatedFrames(); frame++) {
        harness.runFrame(list.start());
        harness.waitForPresents();
    }
    harness.grab("guest_memory_dl_b");

    const double squareDepth = 198.0 / 200.0 * (511.0 / 1024.0) + 511.0 / 1024.0;
    const auto expectedSquare = std::uint32_t(std::lround(squareDepth * 262143.0));
    constexpr std::uint32_t farthest = 0x3FFFF; // the clear, 0xFFFC
    // The square's corners at ±32 units: ±0.64 of the half screen about the
    // centre. Pixels within a pixel of its edges are not compared.
    constexpr double left = 160 - 0.64 * 160, right = 160 + 0.64 * 160, top = 120 - 0.64 * 120, bottom = 120 + 0.64 * 120;
    Image depthPicture(width, height);
    std::uint32_t squarePixels = 0, clearPixels = 0;
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            const std::uint32_t z = decodeDepth(pixel16(harness.memory, test::FrameSkeleton::depthImage + (y * width + x) * 2));
            // Far is white; the square's depth shows mid grey.
            const auto grey = std::uint8_t(std::clamp((double(z) / 262143.0 - 0.98) / 0.02, 0.0, 1.0) * 255.0);
            depthPicture.set(x, y, {grey, grey, grey, 255});
            const double cx = x + 0.5, cy = y + 0.5;
            const double inside = std::min({cx - left, right - cx, cy - top, bottom - cy});
            if (std::abs(inside) <= 1.0) {
                continue;
            }
            const std::uint32_t expected = inside > 0 ? expectedSquare : farthest;
            (inside > 0 ? squarePixels : clearPixels)++;
            ASSERT_LE(std::abs(int(z) - int(expected)), int(depthStep(expected)))
                << "pixel " << x << ", " << y << ": depth " << z << ", expected " << expected;
        }
    }
    vantil::test::writePng(vantil::test::outputPath("guest_memory_dl_b_depth.png"), depthPicture);
    EXPECT_GT(squarePixels, 200u * 150u);
    EXPECT_GT(clearPixels, 320u * 40u);
    expectNoValidationErrors();
}

// DL-C's last pairs: colour image A gets a fill and a 16 × 16 RGBA16 ramp
// in copy mode; the next pair, into image B, clears B and draws what it
// loads back from A, the region (32, 32)-(63, 39): as RGBA16 at B's (0, 0),
// and, loaded the same way, through a tile of 8-bit colour indices and a
// 256-entry palette at B's (0, 16), each byte of A's pixels an index. RGB
// dither is off, so the copies keep A's bytes.
struct TileCopyScene {
    static constexpr std::uint32_t imageA = 0x100000;
    static constexpr std::uint32_t imageB = 0x180000;
    static constexpr std::uint32_t textures = 0x1C0000;
    static constexpr std::uint32_t rampOffset = 0x0, paletteOffset = 0x800;
    static constexpr std::uint16_t fillA = (6 << 11) | (12 << 6) | (18 << 1) | 1;
    static constexpr std::uint16_t fillB = (2 << 11) | (2 << 6) | (2 << 1) | 1;
    static constexpr std::uint32_t rampLeft = 40, rampTop = 30;

    static std::uint16_t ramp(std::uint32_t s, std::uint32_t t) { return std::uint16_t((s << 11) | (t << 6) | (5 << 1) | 1); }
    static std::uint16_t palette(std::uint32_t i) {
        return std::uint16_t(((i & 31) << 11) | (((i >> 3) & 31) << 6) | (((255 - i) >> 3) << 1) | 1);
    }

    // A's pixel as drawn.
    static std::uint16_t pixelA(std::uint32_t x, std::uint32_t y) {
        const bool inRamp = x >= rampLeft && x < rampLeft + 16 && y >= rampTop && y < rampTop + 16;
        return inRamp ? ramp(x - rampLeft, y - rampTop) : fillA;
    }

    static std::uint32_t write(test::RDRAMFixture& memory, std::uint32_t listAddress) {
        for (std::uint32_t t = 0; t < 16; t++) {
            for (std::uint32_t s = 0; s < 16; s++) {
                memory.writeU16(textures + rampOffset + 2 * (t * 16 + s), ramp(s, t));
            }
        }
        for (std::uint32_t i = 0; i < 256; i++) {
            memory.writeU16(textures + paletteOffset + 2 * i, palette(i));
        }
        using namespace test::encode;
        constexpr std::uint32_t fillMode = 0x300000, copyMode = 0x200000;
        const auto fill = [](std::uint32_t image, std::uint16_t colour) {
            return std::vector<DisplayList> {setColorImage(0, 2, width, image), setOtherModeH(20, 2, fillMode),
                color(dlfields::G_SETFILLCOLOR, std::uint32_t {colour} << 16 | colour), fillRect(0, 0, (width - 1) << 2, (height - 1) << 2),
                sync(dlfields::G_RDPPIPESYNC)};
        };
        const auto loadTile = [](std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt) {
            return std::vector<DisplayList> {
                sync(dlfields::G_RDPLOADSYNC), tileCoordinates(dlfields::G_LOADTILE, 7, uls, ult, lrs, lrt), sync(dlfields::G_RDPPIPESYNC)};
        };
        test::DisplayListWriter list(memory, listAddress);
        list.add({setOtherModeH(6, 2, 3 << 6)}); // RGB dither off
        list.add(fill(imageA, fillA));
        // The ramp, 1:1 in copy mode (four pixels per step).
        list.add({setOtherModeH(20, 2, copyMode), setTextureImage(0, 2, 16, textures + rampOffset),
            setTile(TileSettings {.fmt = 0, .siz = 2, .line = 4, .tmem = 0, .tile = 7})});
        list.add(loadTile(0, 0, 15 << 2, 15 << 2));
        list.add({setTile(TileSettings {.fmt = 0, .siz = 2, .line = 4, .tmem = 0, .tile = 0}),
            tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, 15 << 2, 15 << 2)});
        list.add(texRect(rampLeft << 2, rampTop << 2, (rampLeft + 15) << 2, (rampTop + 15) << 2, 0, 0, 0, 4 << 10, 1 << 10));
        // A's region as 16-bit texels: the pair closes, the next draws a
        // tile copy into B.
        list.add({setTextureImage(0, 2, width, imageA), setTile(TileSettings {.fmt = 0, .siz = 2, .line = 8, .tmem = 0, .tile = 7})});
        list.add(loadTile(32 << 2, 32 << 2, 63 << 2, 39 << 2));
        list.add({setTile(TileSettings {.fmt = 0, .siz = 2, .line = 8, .tmem = 0, .tile = 0}),
            tileCoordinates(dlfields::G_SETTILESIZE, 0, 32 << 2, 32 << 2, 63 << 2, 39 << 2)});
        list.add(fill(imageB, fillB));
        list.add({setOtherModeH(20, 2, copyMode)});
        list.add(texRect(0, 0, 31 << 2, 7 << 2, 0, 32 << 5, 32 << 5, 4 << 10, 1 << 10));
        // The same rows loaded again as A's own 16-bit pixels, drawn through
        // a tile of 8-bit colour indices (64 a row) and the palette.
        list.add({sync(dlfields::G_RDPPIPESYNC), setTextureImage(0, 2, 1, textures + paletteOffset),
            setTile(TileSettings {.fmt = 0, .siz = 0, .line = 0, .tmem = 256, .tile = 7}), sync(dlfields::G_RDPLOADSYNC),
            tileCoordinates(dlfields::G_LOADTLUT, 7, 0, 0, 255 << 2, 0), sync(dlfields::G_RDPPIPESYNC)});
        list.add({setTextureImage(0, 2, width, imageA), setTile(TileSettings {.fmt = 0, .siz = 2, .line = 8, .tmem = 0, .tile = 7})});
        list.add(loadTile(32 << 2, 32 << 2, 63 << 2, 39 << 2));
        list.add({setTile(TileSettings {.fmt = 2, .siz = 1, .line = 8, .tmem = 0, .tile = 0}),
            tileCoordinates(dlfields::G_SETTILESIZE, 0, 64 << 2, 32 << 2, 127 << 2, 39 << 2), setOtherModeH(14, 2, 0x8000)});
        list.add(texRect(0, 16 << 2, 63 << 2, 23 << 2, 0, 64 << 5, 32 << 5, 4 << 10, 1 << 10));
        list.add({fullSync(), endList()});
        return list.start();
    }

    // B as the CPU reads the scene: A's pixels copied, and A's bytes as
    // palette indices.
    static Image expectedB() {
        Image picture(width, height, rgba16Color(fillB));
        for (std::uint32_t y = 0; y < 8; y++) {
            for (std::uint32_t x = 0; x < 32; x++) {
                picture.set(x, y, rgba16Color(pixelA(32 + x, 32 + y)));
            }
            for (std::uint32_t x = 0; x < 64; x++) {
                const std::uint16_t source = pixelA(32 + x / 2, 32 + y);
                const std::uint32_t index = (x % 2) == 0 ? source >> 8 : source & 0xFF;
                picture.set(x, 16 + y, rgba16Color(palette(index)));
            }
        }
        return picture;
    }
};

TEST_F(GuestMemorySceneTest, APairDrawsThePreviousPairsPixelsAndTheirBytesThroughAPalette) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    harness.showColorImage(TileCopyScene::imageB);
    const std::uint32_t list = TileCopyScene::write(harness.memory, test::FrameHarness::listAddress);
    const Image expected = TileCopyScene::expectedB();
    for (int frame = 0; frame < repeatedFrames(); frame++) {
        harness.runFrame(list);
        harness.waitForPresents();
    }
    EXPECT_TRUE(vantil::test::imagesMatch(harness.grab("guest_memory_tile_copies"), expected, "guest_memory_tile_copies"));
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel::guest_memory_scenes
