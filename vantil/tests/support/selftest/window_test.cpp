// The window helpers on the X display: a presenter draws into a real window,
// and grabs read what the X server holds for that window even while another
// window covers it.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

#include "gpu_test_support.h"
#include "window_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace vantil::test {
namespace {

// Where the window system reports no presents: accepts a grab equal to
// `expected`, presenting `draw` again while waiting.
TestWindow::Unreported showing(const Image& expected, WindowPresenter& presenter, const WindowPresenter::DrawFrame& draw) {
    return {[&expected](const Image& image) {
                return image.width == expected.width && image.height == expected.height && image.rgba == expected.rgba;
            },
        [&presenter, draw] { presenter.present(draw, 1); }};
}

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

        const WindowPresenter::DrawFrame redWithGreenCorner = [](RenderCommandList& list, RenderFramebuffer&) {
            list.clearColor(0, RenderColor {1.0f, 0.0f, 0.0f, 1.0f});
            const RenderRect corner {0, 0, 30, 20};
            list.clearColor(0, RenderColor {0.0f, 1.0f, 0.0f, 1.0f}, &corner, 1);
        };
        const WindowPresenter::DrawFrame allBlue = [](RenderCommandList& list, RenderFramebuffer&) {
            list.clearColor(0, RenderColor {0.0f, 0.0f, 1.0f, 1.0f});
        };
        belowPresenter.present(redWithGreenCorner);
        abovePresenter.present(allBlue);

        Image expected(120, 90, {255, 0, 0, 255});
        expected.fillRect(0, 0, 30, 20, {0, 255, 0, 255});
        const Image blue(120, 90, {0, 0, 255, 255});
        // Where a window keeps no content (Windows), the frame is presented
        // again until it shows.
        EXPECT_TRUE(imagesMatch(
            below.grabPresented("window_below", showing(expected, belowPresenter, redWithGreenCorner)), expected, "window_below"));
        EXPECT_TRUE(imagesMatch(above.grabPresented("window_above", showing(blue, abovePresenter, allBlue)), blue, "window_above"));

        // The presenter follows a resize of its window.
        below.resize(64, 48);
        EXPECT_EQ(below.width(), 64u);
        const WindowPresenter::DrawFrame allWhite = [](RenderCommandList& list, RenderFramebuffer&) {
            list.clearColor(0, RenderColor {1.0f, 1.0f, 1.0f, 1.0f});
        };
        belowPresenter.present(allWhite);
        EXPECT_EQ(belowPresenter.swapChain().getWidth(), 64u);
        const Image white(64, 48, {255, 255, 255, 255});
        EXPECT_TRUE(imagesMatch(below.grabPresented(showing(white, belowPresenter, allWhite)), white, "window_resized"));
    }
    expectNoValidationErrors();
}

// A frame reaches the window a while after its present returns (a driver
// may send it from a thread of its own): each grab shows the frame of the
// last present, though every frame differs and each is presented once.
TEST_F(WindowPresenterTest, EachGrabShowsTheFrameOfTheLastPresent) {
    {
        TestWindow window(96, 64, "one present a frame");
        ASSERT_TRUE(window.isOpen());
        WindowPresenter presenter(*device, window);
        ASSERT_TRUE(presenter.isReady());
        for (int frame = 0; frame < 24; frame++) {
            const uint8_t level = uint8_t(40 + 8 * frame);
            const Rgba color {level, 0, uint8_t(255 - level), 255};
            const WindowPresenter::DrawFrame draw = [&](RenderCommandList& list, RenderFramebuffer&) {
                list.clearColor(0, RenderColor {color[0] / 255.0f, 0.0f, color[2] / 255.0f, 1.0f});
            };
            presenter.present(draw, 1);
            const Image expected(96, 64, color);
            const Image shown = window.grabPresented(showing(expected, presenter, draw));
            EXPECT_TRUE(imagesMatch(shown, expected, "window_frame_" + std::to_string(frame))) << "frame " << frame;
        }
    }
    expectNoValidationErrors();
}

#ifdef _WIN32
// A grab reads the screen: a client area that reaches beyond it cannot be
// grabbed (under Wine it reads as black whole), and the grab says so instead
// of handing back a black picture.
TEST_F(WindowPresenterTest, AGrabOfAWindowReachingBeyondTheScreenFailsNamingIt) {
    TestWindow wide(uint32_t(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + 16, 90, "beyond");
    ASSERT_TRUE(wide.isOpen());
    Image picture;
    EXPECT_NONFATAL_FAILURE(picture = wide.grabPresented(), "reaches beyond the screen");
    EXPECT_TRUE(picture.empty());
}
#endif

} // namespace
} // namespace vantil::test
