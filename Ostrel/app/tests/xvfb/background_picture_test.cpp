// The 2-D scene (DL-D) on S2DEX and S2DEX2 in a real window on lavapipe: a
// copy background in 8-row strips, a scaled background magnified 2× and a
// sprite drawn from an object texture load show their texels for pixels as
// the CPU reference does, the rest of the screen keeping its fill; the
// framebuffer fast path on or off gives the same picture.
#include <gtest/gtest.h>

#include "frame_harness.h"
#include "gpu_test_support.h"
#include "two_d_scene.h"

namespace Ostrel {
namespace {

vantil::test::Image shownReference() {
    const test::ReferencePicture reference = test::twoDSceneReference();
    vantil::test::Image picture(reference.width, reference.height);
    for (std::uint32_t y = 0; y < reference.height; y++) {
        for (std::uint32_t x = 0; x < reference.width; x++) {
            const std::size_t i = (std::size_t {y} * reference.width + x) * 4;
            picture.set(x, y, {reference.rgba[i], reference.rgba[i + 1], reference.rgba[i + 2], 255});
        }
    }
    return picture;
}

TEST(BackgroundPictureTest, TheTwoDSceneShowsItsImagesWithTheFastPathOnAndOff) {
    if (!vantil::test::TestWindow::displayAvailable()) {
        GTEST_SKIP() << "no X display";
    }
    struct Case {
        const char* version;
        test::TwoDScene::Family family;
        const char* png;
    };
    const Case cases[] = {
        {"S2DEX 1.05", test::TwoDScene::Family::S2DEX, "two_d_scene_s2dex"},
        {"S2DEX2.fifo 2.05", test::TwoDScene::Family::S2DEX2, "two_d_scene_s2dex2"},
    };
    const vantil::test::Image expected = shownReference();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        test::FrameHarness harness(Application::defaultServices(), {}, c.version);
        ASSERT_TRUE(harness.ready());
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        test::TwoDScene::write(harness.memory, list, c.family);
        harness.showColorImage(test::TwoDScene::colorImage);
        // The option is read by every background command: no new set-up.
        for (const bool fastPath : {false, true}) {
            SCOPED_TRACE(fastPath ? "fast path on" : "fast path off");
            harness.app->enhancementConfig.framebufferFastPath = fastPath;
            for (int frame = 0; frame < 3; frame++) {
                harness.runFrame(list.start());
                harness.waitForPresents();
            }
            const std::string name = std::string(c.png) + (fastPath ? "_fast_path" : "");
            EXPECT_TRUE(vantil::test::imagesMatch(harness.grab(name), expected, name, {.tolerance = 0}));
        }
        harness.end();
    }
}

} // namespace
} // namespace Ostrel
