// A Direct3D 12 swap chain presenting into a real Win32 window (under Wine on
// the X display), checked on screen grabs at chosen pixels, resized, hidden
// and shown again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "d3d12_test_support.h"
#include "window_support.h"

namespace vantil::test::d3d12 {
namespace {

// The device fixture is enough here: the tests keep no queue or command list of their own, and all
// drawing goes through callbacks given to WindowPresenter.
class D3D12SwapChainTest : public D3D12Test {};

struct Pixel {
    uint32_t x, y;
    Rgba color;
};

// Gives a plain answer without recording a failure, so it can be polled on frames that are not
// there yet. Red, green and blue may each be off by 2 (253 passes for 255, 252 does not); alpha is
// not compared.
bool closeTo(const Image& image, const Pixel& pixel) {
    const Rgba actual = image.at(pixel.x, pixel.y);
    for (int c = 0; c < 3; c++) {
        if (std::abs(int(actual[c]) - int(pixel.color[c])) > 2) {
            return false;
        }
    }
    return true;
}

// The window's picture once it is `width` wide and shows `pixels` (Windows
// reports no presents, and the window keeps no content, so `draw` is
// presented again while waiting), or the last grab.
Image grabShowing(const TestWindow& window, WindowPresenter& presenter, const WindowPresenter::DrawFrame& draw, const std::string& name,
    uint32_t width, const std::vector<Pixel>& pixels) {
    return window.grabPresented(name,
        {[&](const Image& image) {
             // The width is tested first because && stops there: a grab still at the old 160x120
             // must not be read at a pixel such as (199, 149).
             return image.width == width &&
                 std::all_of(pixels.begin(), pixels.end(), [&](const Pixel& pixel) { return closeTo(image, pixel); });
         },
            [&] { presenter.present(draw, 1); }});
}

// Checks a final image with the same tolerance as closeTo, but names the pixel and channel that
// differ. The tests need it after grabShowing, which may hand back a last grab that never matched.
void expectPixel(const Image& image, uint32_t x, uint32_t y, Rgba color) {
    const Rgba actual = image.at(x, y);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(actual[c], color[c], 2) << "pixel " << x << "," << y << " channel " << c;
    }
}

// Goes through one chain's life in order: first frame, larger window, minimised, restored. The
// presenter is declared after the window, so it is destroyed while the window still exists.
TEST_F(D3D12SwapChainTest, PresentsIntoTheWindowAndFollowsItsSize) {
    ASSERT_TRUE(TestWindow::displayAvailable());
    TestWindow window(160, 120, "Direct3D 12 swap chain");
    ASSERT_TRUE(window.isOpen());
    WindowPresenter presenter(*device, window);
    ASSERT_TRUE(presenter.isReady());
    RenderSwapChain& chain = presenter.swapChain();
    EXPECT_EQ(chain.getWidth(), 160u);
    EXPECT_EQ(chain.getHeight(), 120u);
    EXPECT_EQ(chain.getTextureCount(), 2u);
    EXPECT_FALSE(chain.isEmpty());

    // The full clear comes first, or it would wipe out the corner. The rectangle's right and
    // bottom edges are exclusive: with 40 and 30, pixel (39, 29) is the last blue one and (40, 30)
    // is already red, which is why both are checked below.
    const WindowPresenter::DrawFrame redWithBlueCorner = [](RenderCommandList& list, RenderFramebuffer&) {
        list.clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
        const RenderRect corner {0, 0, 40, 30};
        list.clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f}, &corner, 1);
    };
    presenter.present(redWithBlueCorner);
    const Image first = grabShowing(window, presenter, redWithBlueCorner, "d3d12_swap_chain_first", 160,
        {{10, 10, {0, 0, 255, 255}}, {39, 29, {0, 0, 255, 255}}, {40, 30, {255, 0, 0, 255}}, {159, 119, {255, 0, 0, 255}}});
    // Fatal on purpose: with a narrower image, the pixel at x = 159 would lie outside it.
    ASSERT_EQ(first.width, 160u);
    expectPixel(first, 10, 10, {0, 0, 255, 255});
    expectPixel(first, 39, 29, {0, 0, 255, 255});
    expectPixel(first, 40, 30, {255, 0, 0, 255});
    expectPixel(first, 159, 119, {255, 0, 0, 255});

    window.resize(200, 150);
    // Resizing the window only makes the chain out of date. The single present(green) below has to
    // bring it to 200x150 before it calls the draw function, since that function already expects a
    // framebuffer 200 wide.
    EXPECT_TRUE(chain.needsResize());
    const WindowPresenter::DrawFrame green = [](RenderCommandList& list, RenderFramebuffer& framebuffer) {
        EXPECT_EQ(framebuffer.getWidth(), 200u);
        list.clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f});
    };
    presenter.present(green);
    EXPECT_EQ(chain.getWidth(), 200u);
    EXPECT_EQ(chain.getHeight(), 150u);
    const Image resized =
        grabShowing(window, presenter, green, "d3d12_swap_chain_resized", 200, {{0, 0, {0, 255, 0, 255}}, {199, 149, {0, 255, 0, 255}}});
    ASSERT_EQ(resized.width, 200u);
    expectPixel(resized, 0, 0, {0, 255, 0, 255});
    expectPixel(resized, 199, 149, {0, 255, 0, 255});

    // A minimised window has no client area: the swap chain keeps its
    // buffers and reports itself empty until the window is restored.
    const HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(window.renderWindow().window));
    ShowWindow(handle, SW_MINIMIZE);
    // A false result here means nothing was resized, not that the buffers are gone, so texture 0
    // must still exist and be valid.
    EXPECT_FALSE(chain.resize());
    EXPECT_TRUE(chain.isEmpty());
    EXPECT_NE(chain.getTexture(0), nullptr);
    EXPECT_TRUE(static_cast<D3D12Texture*>(chain.getTexture(0))->isValid());
    ShowWindow(handle, SW_RESTORE);
    EXPECT_TRUE(presenter.resize());
    EXPECT_FALSE(chain.isEmpty());
}

// Forces ResizeBuffers to fail, checks that every texture of the chain then reports itself
// invalid, and shows that the same chain recovers once the cause is removed.
TEST_F(D3D12SwapChainTest, FailedResizeLeavesNoBackBufferBehind) {
    ASSERT_TRUE(TestWindow::displayAvailable());
    TestWindow window(96, 64, "Direct3D 12 failed resize");
    ASSERT_TRUE(window.isOpen());
    WindowPresenter presenter(*device, window);
    ASSERT_TRUE(presenter.isReady());
    RenderSwapChain& chain = presenter.swapChain();
    // A back buffer still referenced elsewhere makes ResizeBuffers fail.
    ID3D12Resource* held = static_cast<D3D12Texture*>(chain.getTexture(0))->d3d;
    // This reference also keeps the raw pointer usable after the chain has dropped its own, so
    // each path below has to release it exactly once.
    held->AddRef();
    window.resize(128, 80);
    // The capture covers only the resize call, so the text searched below cannot come from the
    // window or device setup.
    testing::internal::CaptureStderr();
    const bool resized = chain.resize();
    const std::string messages = testing::internal::GetCapturedStderr();
    if (resized) {
        // Released before the skip, because GTEST_SKIP returns from the test at once and the
        // reference would leak.
        held->Release();
        GTEST_SKIP() << "this system resizes a swap chain whose back buffer is still referenced";
    }
    EXPECT_NE(messages.find("ResizeBuffers failed with error code 0x"), std::string::npos) << messages;
    for (uint32_t i = 0; i < chain.getTextureCount(); i++) {
        EXPECT_FALSE(chain.getTexture(i)->isValid()) << i;
    }
    // The last outside reference has to go before the second attempt, or ResizeBuffers would fail
    // for the same reason again.
    held->Release();
    EXPECT_TRUE(chain.resize());
    EXPECT_TRUE(chain.getTexture(0)->isValid());
}

} // namespace
} // namespace vantil::test::d3d12
