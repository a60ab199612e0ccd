// A 2-D scene on S2DEX: a copy background drawn in 8-row strips shows its
// image texel for pixel in a real window on lavapipe, the rest of the screen
// keeping its fill; the framebuffer fast path on or off gives the same
// picture.
#include <gtest/gtest.h>

#include "display_list.h"
#include "frame_harness.h"
#include "gpu_test_support.h"

namespace Ostrel {
namespace {

constexpr std::uint32_t colorImage = 0x100000;
constexpr std::uint32_t backgroundRecord = 0x130000;
constexpr std::uint32_t backgroundImage = 0x140000;
constexpr std::uint32_t imageWidth = 64;
constexpr std::uint32_t imageHeight = 32;
constexpr std::uint32_t frameLeft = 32;
constexpr std::uint32_t frameTop = 40;
constexpr std::uint16_t fill = (3 << 11) | (9 << 6) | (17 << 1) | 1;

std::uint16_t backgroundTexel(std::uint32_t s, std::uint32_t t) {
    return static_cast<std::uint16_t>(((s / 2) << 11) | ((31 - t) << 6) | (((s + 5 * t) % 32) << 1) | 1);
}

std::uint8_t widenFive(std::uint32_t c) {
    return static_cast<std::uint8_t>((c << 3) | (c >> 2));
}

vantil::test::Rgba shown16(std::uint16_t c) {
    return {widenFive(c >> 11), widenFive((c >> 6) & 31), widenFive((c >> 1) & 31), 255};
}

void writeScene(test::RDRAMFixture& memory, test::DisplayListWriter& list) {
    for (std::uint32_t t = 0; t < imageHeight; t++) {
        for (std::uint32_t s = 0; s < imageWidth; s++) {
            memory.writeU16(backgroundImage + 2 * (t * imageWidth + s), backgroundTexel(s, t));
        }
    }
    test::encode::writeBackground(memory, backgroundRecord,
        {.imageW = imageWidth * 4,
            .frameX = frameLeft * 4,
            .frameW = imageWidth * 4,
            .imageH = imageHeight * 4,
            .frameY = frameTop * 4,
            .frameH = imageHeight * 4,
            .imageAddress = backgroundImage,
            .scaleH = 8 * 4});
    using namespace test::encode;
    constexpr std::uint32_t fillCycle = 0x300000, copyCycle = 0x200000;
    list.add({setColorImage(0, 2, 320, colorImage), setOtherMode(fillCycle, 0),
        color(Rdp::G_SETFILLCOLOR, std::uint32_t {fill} << 16 | fill), fillRect(0, 0, 319 << 2, 239 << 2), sync(Rdp::G_RDPPIPESYNC),
        setOtherMode(copyCycle, 0), background(S2dex::G_BG_COPY, backgroundRecord), fullSync(), test::command(S2dex::G_ENDDL, 0, 0)});
}

vantil::test::Image reference() {
    vantil::test::Image picture(320, 240, shown16(fill));
    for (std::uint32_t t = 0; t < imageHeight; t++) {
        for (std::uint32_t s = 0; s < imageWidth; s++) {
            picture.set(frameLeft + s, frameTop + t, shown16(backgroundTexel(s, t)));
        }
    }
    return picture;
}

TEST(BackgroundPictureTest, ACopyBackgroundShowsItsImageWithTheFastPathOnAndOff) {
    if (!vantil::test::TestWindow::displayAvailable()) {
        GTEST_SKIP() << "no X display";
    }
    for (const bool fastPath : {false, true}) {
        SCOPED_TRACE(fastPath ? "fast path on" : "fast path off");
        test::FrameHarness harness(
            Application::defaultServices(), [fastPath](Application& app) { app.enhancementConfig.framebufferFastPath = fastPath; },
            "S2DEX 1.05");
        ASSERT_TRUE(harness.ready());
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        writeScene(harness.memory, list);
        harness.showColorImage(colorImage);
        for (int frame = 0; frame < 3; frame++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
        const std::string name = fastPath ? "copy_background_fast_path" : "copy_background";
        EXPECT_TRUE(vantil::test::imagesMatch(harness.grab(name), reference(), name, {.tolerance = 0}));
        harness.end();
    }
}

} // namespace
} // namespace Ostrel
