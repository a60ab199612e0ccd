// The extended commands' scene (DL-E) in a 16:9 window with Aspect Ratio
// "Expand" on lavapipe: the full-width clear covers the widened screen and
// the fill rectangle anchored to the right origin touches the window's
// right edge, as the CPU reference has them.
#include <gtest/gtest.h>

#include "extended_scene.h"
#include "frame_harness.h"
#include "gpu_test_support.h"

namespace Ostrel {
namespace {

// 426 × 240: 16:9 to the pixel row, the 4:3 picture one pixel per pixel.
constexpr std::uint32_t wideWidth = 426;

TEST(ExtendedPictureTest, ARightAnchoredRectangleTouchesTheRightEdgeOfAWideWindow) {
    if (!vantil::test::TestWindow::displayAvailable()) {
        GTEST_SKIP() << "no X display";
    }
    test::FrameHarness harness(
        Application::defaultServices(),
        [](Application& app) {
            app.userConfig.aspectRatio = UserConfiguration::AspectRatio::Expand;
            app.userConfig.extAspectRatio = UserConfiguration::AspectRatio::Expand;
        },
        "F3DEX 1.23", wideWidth);
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::ExtendedScene::write(harness.memory, list);
    harness.showColorImage(test::ExtendedScene::colorImage);
    for (int frame = 0; frame < 3; frame++) {
        harness.runFrame(list.start());
        harness.waitForPresents();
    }
    const test::ReferencePicture reference = test::extendedSceneReference(wideWidth);
    vantil::test::Image expected(reference.width, reference.height);
    for (std::uint32_t y = 0; y < reference.height; y++) {
        for (std::uint32_t x = 0; x < reference.width; x++) {
            const std::size_t i = (std::size_t {y} * reference.width + x) * 4;
            expected.set(x, y, {reference.rgba[i], reference.rgba[i + 1], reference.rgba[i + 2], 255});
        }
    }
    const vantil::test::Image shown = harness.grab("extended_scene_expand");
    ASSERT_EQ(shown.width, wideWidth);
    EXPECT_TRUE(vantil::test::imagesMatch(shown, expected, "extended_scene_expand", {.tolerance = 0}));
    harness.end();
}

} // namespace
} // namespace Ostrel
