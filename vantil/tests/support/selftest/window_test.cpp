// The window helpers on the X display: a presenter draws into a real window,
// and grabs read what the X server holds for that window even while another
// window covers it.

#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "window_support.h"

namespace vantil::test {
namespace {

class WindowPresenterTest : public GpuTest {
protected:
    void SetUp() override {
        if (!TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        GpuTest::SetUp();
    }
};

TEST_F(WindowPresenterTest, GrabsShowTheWindowsOwnPixels) {
    {
        TestWindow below(120, 90, "below");
        TestWindow above(120, 90, "above"); // opened at the same place, on top
        ASSERT_TRUE(below.isOpen() && above.isOpen());
        WindowPresenter belowPresenter(*device, below);
        WindowPresenter abovePresenter(*device, above);
        ASSERT_TRUE(belowPresenter.isReady() && abovePresenter.isReady());

        belowPresenter.present([](RenderCommandList& list, RenderFramebuffer&) {
            list.clearColor(0, RenderColor{1.0f, 0.0f, 0.0f, 1.0f});
            const RenderRect corner{0, 0, 30, 20};
            list.clearColor(0, RenderColor{0.0f, 1.0f, 0.0f, 1.0f}, &corner, 1);
        });
        abovePresenter.present([](RenderCommandList& list, RenderFramebuffer&) { list.clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f}); });

        Image expected(120, 90, {255, 0, 0, 255});
        expected.fillRect(0, 0, 30, 20, {0, 255, 0, 255});
        EXPECT_TRUE(imagesMatch(below.grab("window_below"), expected, "window_below"));
        EXPECT_TRUE(imagesMatch(above.grab("window_above"), Image(120, 90, {0, 0, 255, 255}), "window_above"));

        // The presenter follows a resize of its window.
        below.resize(64, 48);
        EXPECT_EQ(below.width(), 64u);
        belowPresenter.present([](RenderCommandList& list, RenderFramebuffer&) { list.clearColor(0, RenderColor{1.0f, 1.0f, 1.0f, 1.0f}); });
        EXPECT_EQ(belowPresenter.swapChain().getWidth(), 64u);
        EXPECT_TRUE(imagesMatch(below.grab(), Image(64, 48, {255, 255, 255, 255}), "window_resized"));
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace vantil::test
