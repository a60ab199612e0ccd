#pragma once
// A window on the X display with a swap chain on lavapipe (validation on),
// presenting frames the way the renderer's present pass does: the frame is
// cleared to the "game" colour, then the UI draws over it with the frame's
// command list and framebuffer. Without a display the tests skip.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include "gpu_test_support.h"
#include "window_support.h"

namespace talvexui::test {

using Rgb = std::array<int, 3>;

// The colour the present pass clears each frame to, standing for the game's
// picture.
inline constexpr vantil::RenderColor game_color {0.125f, 0.25f, 0.5f, 1.0f};
inline constexpr Rgb game_rgb {32, 64, 128};

inline ::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 3) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure() << "expected rgb(" << expected[0] << ", " << expected[1] << ", " << expected[2]
                                                 << "), got rgb(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline Rgb at(const vantil::test::Image& picture, std::uint32_t x, std::uint32_t y) {
    const auto rgb = picture.rgb(x, y);
    return {rgb[0], rgb[1], rgb[2]};
}

class WindowTest : public vantil::test::GpuTest {
protected:
    using DrawUi = std::function<void(vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer)>;

    void openWindow(std::uint32_t width, std::uint32_t height) {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        GpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        window = std::make_unique<vantil::test::TestWindow>(width, height, "talvexui");
        ASSERT_TRUE(window->isOpen());
        presenter = std::make_unique<vantil::test::WindowPresenter>(*device, *window);
        ASSERT_TRUE(presenter->isReady());
    }

    void closeWindow() {
        presenter.reset();
        window.reset();
        if (device != nullptr) {
            GpuTest::TearDown();
        }
    }

    // Derived fixtures open the window in their own SetUp.
    void SetUp() override {}
    void TearDown() override { closeWindow(); }

    // Frames of the present pass with the UI drawn by `draw`.
    void present(const DrawUi& draw, int frames = 3) {
        presenter->present(
            [&](vantil::RenderCommandList& list, vantil::RenderFramebuffer& framebuffer) {
                list.clearColor(0, game_color);
                if (draw) {
                    draw(&list, &framebuffer);
                }
            },
            frames);
    }

    void resize(std::uint32_t width, std::uint32_t height) {
        window->resize(width, height);
        ASSERT_TRUE(presenter->resize());
    }

    std::unique_ptr<vantil::test::TestWindow> window;
    std::unique_ptr<vantil::test::WindowPresenter> presenter;
};

} // namespace talvexui::test
