#pragma once
// The present harness: a real SDL window on the X display (Xvfb in the test
// run) with a Vulkan device on lavapipe (validation on), a swap chain, and per
// frame the renderer's present pass: begin the command list, set the acquired
// image's framebuffer, clear it to the "game" colour, hand (list,
// framebuffer) to the frame callback with the framebuffer still set, add the
// barrier for presenting, end, execute, wait, present. The window can be
// resized and grabbed from the X server into a PNG that the test also reads.
//
// Used by the UI tests that draw what a person would see. Without a display
// open() reports false and the test skips.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "vantil/render_interface.h"

namespace talvexui::test {

// A window grab: 8-bit RGBA, rows top first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    // Red, green, blue at a pixel.
    std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const;
};

class PresentHarness {
public:
    using FrameCallback = std::function<void(vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer)>;

    // The colour the present pass clears each frame to, standing for the
    // game's picture.
    static constexpr vantil::RenderColor game_color {0.125f, 0.25f, 0.5f, 1.0f};

    PresentHarness();
    ~PresentHarness();
    PresentHarness(const PresentHarness&) = delete;
    PresentHarness& operator=(const PresentHarness&) = delete;

    // Where windows open: right of the screen's origin, where other tests'
    // windows may be drawn at the same time.
    static constexpr int window_x = 256;
    static constexpr int window_y = 0;

    // Opens the window, the device and the swap chain. False when there is
    // no X display; other failures are test failures. A test that grabs the
    // window must not run beside another window test of its own kind (ctest
    // resource lock `x_screen`).
    bool open(int width, int height, const char* title);
    // Releases everything (also done by the destructor); fails the test on
    // validation errors.
    void close();

    // Presents `frames` frames, each drawn by `callback` over the clear.
    // Several frames make sure the last one has reached the window.
    void present(const FrameCallback& callback, int frames = 3);
    // Resizes the window and follows with the swap chain.
    void resize(int width, int height);
    // Grabs the window from the X server; writes <name>.png under the test
    // output folder and returns the pixels.
    Picture grab(const std::string& name);

    vantil::RenderInterface* renderInterface() const { return renderInterface_.get(); }
    vantil::RenderDevice* device() const { return device_.get(); }
    SDL_Window* window() const { return window_; }
    std::uint32_t width() const;
    std::uint32_t height() const;
    // Fails the test for each validation error reported so far.
    void expectNoValidationErrors();

private:
    void rebuildFramebuffers();

    vantil::test::ValidationRecorder validation_;
    SDL_Window* window_ = nullptr;
    vantil::RenderWindow renderWindow_;
    std::unique_ptr<vantil::RenderInterface> renderInterface_;
    std::unique_ptr<vantil::RenderDevice> device_;
    std::unique_ptr<vantil::RenderCommandQueue> queue_;
    std::unique_ptr<vantil::RenderCommandList> list_;
    std::unique_ptr<vantil::RenderCommandFence> fence_;
    std::unique_ptr<vantil::RenderCommandSemaphore> acquired_;
    std::unique_ptr<vantil::RenderSwapChain> swapChain_;
    std::vector<std::unique_ptr<vantil::RenderFramebuffer>> framebuffers_;
    // Signalled by each frame's list, waited on by its presentation: one per
    // swap-chain image, kept across resizes.
    std::vector<std::unique_ptr<vantil::RenderCommandSemaphore>> rendered_;
};

} // namespace talvexui::test
