#pragma once
// A real window on the X display (Xvfb in the test run; on Windows a Win32
// window, under Wine on the same display) for tests of what a person would
// see, a swap chain presenting into it, and grabs of what is shown.
//
//   if (!vantil::test::TestWindow::displayAvailable()) GTEST_SKIP();
//   vantil::test::TestWindow window(320, 240);
//   vantil::test::WindowPresenter presenter(*device, window);
//   presenter.present([&](vantil::RenderCommandList& list, vantil::RenderFramebuffer&) {
//       list.clearColor(0, vantil::RenderColor{1, 0, 0, 1});
//   });
//   const vantil::test::Image picture = window.grab("red");  // also red.png for reviewers
//
// The window's content is kept off the screen by the X server (Composite
// redirection), so a grab shows this window's own pixels even when windows
// of tests running at the same time cover it. Only the abstract render
// interface shows here; SDL stays inside (the window is an SDL window so that
// code which adopts the host's SDL window can be handed it). One
// implementation per window system: window_support_x11.cpp,
// window_support_win32.cpp (no SDL for Windows here: a plain Win32 window,
// grabbed from the screen).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_support.h"
#include "vantil/render_interface.h"

struct SDL_Window;

namespace vantil::test {

class TestWindow {
public:
    // Whether an X display is set (DISPLAY; always on Windows); tests skip
    // without one.
    static bool displayAvailable();

    // Opens a shown window of that client size; a failure fails the test and
    // leaves isOpen() false. Windows may be opened from any one thread at a
    // time.
    TestWindow(uint32_t width, uint32_t height, const std::string& title = "test window");
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool isOpen() const { return native.window != 0; }
    // The SDL window; null on Windows, where the window is not SDL's.
    SDL_Window* sdlWindow() const { return window; }
    // The native window for RenderSwapChainDesc.
    RenderWindow renderWindow() const { return native; }
    // The window's current client size.
    uint32_t width() const;
    uint32_t height() const;
    // Resizes the window (a swap chain follows at its next resize()).
    void resize(uint32_t width, uint32_t height);
    // Hides and shows the window again (a hidden window has no area).
    void hide();
    void show();

    // What the X server holds for the window, with alpha 255; empty on
    // failure (which fails the test).
    Image grab() const;
    // grab(), also written as <name>.png in the test output folder.
    Image grab(const std::string& name) const;
    // The window's picture once `accept` takes it. A presented frame reaches
    // the window a little after the present call returns (the Vulkan driver
    // hands it to the X server from a thread of its own), so on X11 the
    // window is grabbed again each time the X server reports a change of its
    // content (the Damage extension); the X server keeps the window's content
    // off the screen, so what was presented stays.
    // Windows reports no change to the window's owner, and a window keeps no
    // content: under Wine the Vulkan driver draws through an X connection of
    // its own, and a frame that reaches the X server before the window was
    // shown or resized there is lost for good. There the screen is grabbed
    // again every 10 ms, and `presentAgain` (when given) presents the frame
    // once more before each new grab.
    // The last grab when none was accepted by `timeout`, a bound only for a
    // picture that never comes: an accepted picture returns at once, and a
    // minute is far above the slowest arrival seen (20 s, under Wine at a
    // load of 22 on 8 cores).
    Image grabWhen(const std::function<bool(const Image&)>& accept, const std::function<void()>& presentAgain = nullptr,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(60000)) const;
    // grabWhen(), also written as <name>.png in the test output folder.
    Image grabWhen(const std::string& name, const std::function<bool(const Image&)>& accept,
        const std::function<void()>& presentAgain = nullptr, std::chrono::milliseconds timeout = std::chrono::milliseconds(60000)) const;

private:
    // How the window system reports changes of the window's content.
    struct ContentWatch;

    SDL_Window* window = nullptr;
    RenderWindow native;
    std::unique_ptr<ContentWatch> watch;
};

// A swap chain on a TestWindow with a direct queue, and the frame loop of a
// present step: acquire an image, make it a colour target, set its
// framebuffer, let the caller draw, make it presentable, submit, wait,
// present. Frames are submitted and waited for one at a time.
class WindowPresenter {
public:
    using DrawFrame = std::function<void(RenderCommandList& list, RenderFramebuffer& framebuffer)>;

    // Creates the swap chain and sizes it to the window; a failure fails the
    // test and leaves isReady() false. The device and the window must
    // outlive the presenter.
    WindowPresenter(
        RenderDevice& device, TestWindow& window, RenderFormat format = RenderFormat::B8G8R8A8_UNORM, uint32_t textureCount = 2);
    // Waits for the GPU before releasing the swap chain.
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    bool isReady() const { return ready; }
    // Presents `frames` frames, each drawn by `draw`. Several frames make sure
    // the last one has reached the window before a grab: a later frame can
    // only acquire an image once the earlier ones were shown.
    void present(const DrawFrame& draw, int frames = 3);
    // Follows a window resize; false when the window has no area (hidden).
    bool resize();

    RenderSwapChain& swapChain() { return *chain; }
    RenderCommandQueue& queue() { return *commandQueue; }

private:
    void rebuildFramebuffers();
    void waitIdle();

    RenderDevice& device;
    std::unique_ptr<RenderCommandQueue> commandQueue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderSwapChain> chain;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    // Signalled by each frame's commands, waited on by its presentation: one
    // per swap-chain image.
    std::vector<std::unique_ptr<RenderCommandSemaphore>> rendered;
    bool ready = false;
};

#ifdef _WIN32
// The client area of any top-level window (its HWND, also another
// process's) as the screen shows it; a failure fails the test and gives an
// empty image.
Image grabWindowFromScreen(std::uintptr_t window);
#endif

} // namespace vantil::test
