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
//   const vantil::test::Image picture = window.grabPresented("red");  // also red.png for reviewers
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

    // Counts presents made into the window: the grabs wait until the window
    // system has shown that many. WindowPresenter counts its own; a harness
    // whose renderer presents counts the renderer's swap chain's
    // (SwapChainPresents).
    void countPresents(uint64_t presents) { presentsMade += presents; }
    uint64_t presentsCounted() const { return presentsMade; }

    // Where the window system reports no presents (Windows, below), how a
    // grab tells the frame it waits for: `accept` takes the expected
    // picture and `presentAgain` (when given) presents it once more before
    // each new grab. Not used on X11.
    struct Unreported {
        std::function<bool(const Image&)> accept;
        std::function<void()> presentAgain;
    };

    // The window's picture once every present counted so far has reached the
    // window: the present a grab follows tells its frame, not what the frame
    // shows. A presented frame reaches the window a while after the present
    // call returns (the Vulkan driver may hand it to the X server from a
    // thread of its own, after the call), so a single grab after the
    // presents can show an earlier frame. On X11 the X server reports every
    // change of the window's content (Damage); a present's image is put into
    // the window from its origin in one piece, which neither the window's
    // map (awaited when it is shown, and not counted) nor a resize (which
    // reports only the new strips) does, so the reports of such puts count
    // the presents shown. Also written as <name>.png in the test output
    // folder. Fails the test when the presents have not all been shown after
    // a minute, a bound only for a present that never comes (the slowest
    // arrival seen was 20 s, under Wine at a load of 22 on 8 cores).
    // Windows reports no change to the window's owner, and a window keeps no
    // content: under Wine the Vulkan driver draws through an X connection of
    // its own, and a frame that reaches the X server before the window was
    // shown or resized there is lost for good. There the screen is grabbed
    // again every 10 ms until `unreported.accept` takes the picture (until it
    // is not all black without one), presenting again in between.
    Image grabPresented(const std::string& name, const Unreported& unreported = {}) const;
    Image grabPresented(const Unreported& unreported = {}) const;

private:
    // How the window system reports changes of the window's content.
    struct ContentWatch;

    // What the window system holds for the window now, with alpha 255; empty
    // on failure (which fails the test).
    Image grab() const;
    // Waits for the window's map to be reported, so that it is not counted
    // as a present.
    void awaitMap();
    // Grabs until `accept` takes the picture, presenting again in between
    // with `presentAgain` (when given); the last grab at `giveUp`.
    Image grabUntil(const std::function<bool(const Image&)>& accept, const std::function<void()>& presentAgain,
        std::chrono::steady_clock::time_point giveUp) const;

    SDL_Window* window = nullptr;
    RenderWindow native;
    std::unique_ptr<ContentWatch> watch;
    uint64_t presentsMade = 0;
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
    // Presents `frames` frames, each drawn by `draw`, and counts them into
    // the window. Several frames are for Windows, where a frame that reaches
    // a window before it was shown there is lost.
    void present(const DrawFrame& draw, int frames = 3);
    // Follows a window resize; false when the window has no area (hidden).
    bool resize();

    RenderSwapChain& swapChain() { return *chain; }
    RenderCommandQueue& queue() { return *commandQueue; }

private:
    void rebuildFramebuffers();
    void waitIdle();

    RenderDevice& device;
    TestWindow& window;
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

// The presents a swap chain has handed to the window system so far, as its
// backend counts them (the Vulkan backend does; 0 for another).
uint64_t presentsQueued(const RenderSwapChain& chain);

// Grabs of a TestWindow that a swap chain of someone else's (a renderer's)
// presents into: each grab first counts into the window the presents the
// chain has queued since the last grab.
class SwapChainPresents {
public:
    explicit SwapChainPresents(TestWindow& window) : window(window) {}
    // TestWindow::grabPresented() after counting `chain`'s new presents (none
    // without a chain). A chain other than the last one counted starts from
    // its first present.
    Image grab(const RenderSwapChain* chain, const TestWindow::Unreported& unreported = {});
    // grab(), also written as <name>.png in the test output folder.
    Image grab(const RenderSwapChain* chain, const std::string& name, const TestWindow::Unreported& unreported = {});

private:
    TestWindow& window;
    const RenderSwapChain* counting = nullptr;
    uint64_t counted = 0;
};

#ifdef _WIN32
// The client area of any top-level window (its HWND, also another
// process's) as the screen shows it; a failure fails the test and gives an
// empty image.
Image grabWindowFromScreen(std::uintptr_t window);
#endif

} // namespace vantil::test
