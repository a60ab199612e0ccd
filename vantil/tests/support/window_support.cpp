#include "window_support.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdlib>

#include "gpu_test_support.h"

namespace vantil::test {

namespace {

// Value of one colour channel of an X pixel, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        shift++;
    }
    const unsigned long maximum = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / maximum);
}

} // namespace

// ---- TestWindow --------------------------------------------------------------------

bool TestWindow::displayAvailable() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

TestWindow::TestWindow(uint32_t width, uint32_t height, const std::string& title) {
    if (!displayAvailable()) {
        ADD_FAILURE() << "no X display for a test window (the test run starts Xvfb; tests skip without DISPLAY)";
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL video: " << SDL_GetError();
        return;
    }
    SDL_Window* created = SDL_CreateWindow(title.c_str(), 0, 0, int(width), int(height), SDL_WINDOW_HIDDEN);
    if (created == nullptr) {
        ADD_FAILURE() << "SDL window: " << SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(created, &info) || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "the test window is not an X11 window";
        SDL_DestroyWindow(created);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    native.display = info.info.x11.display;
    native.window = info.info.x11.window;
    // The server keeps the window's pixels off the screen, so other windows
    // on the display cannot spoil a grab.
    int eventBase = 0, errorBase = 0;
    if (XCompositeQueryExtension(info.info.x11.display, &eventBase, &errorBase)) {
        XCompositeRedirectWindow(info.info.x11.display, info.info.x11.window, CompositeRedirectAutomatic);
    }
    SDL_ShowWindow(created);
    window = created;
}

TestWindow::~TestWindow() {
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

uint32_t TestWindow::width() const {
    int w = 0, h = 0;
    if (window != nullptr) {
        SDL_GetWindowSize(window, &w, &h);
    }
    return uint32_t(w);
}

uint32_t TestWindow::height() const {
    int w = 0, h = 0;
    if (window != nullptr) {
        SDL_GetWindowSize(window, &w, &h);
    }
    return uint32_t(h);
}

void TestWindow::resize(uint32_t newWidth, uint32_t newHeight) {
    if (window != nullptr) {
        SDL_SetWindowSize(window, int(newWidth), int(newHeight));
        SDL_PumpEvents();
    }
}

Image TestWindow::grab() const {
    if (window == nullptr) {
        ADD_FAILURE() << "grab of a window that is not open";
        return {};
    }
    auto* display = static_cast<Display*>(native.display);
    const Window xwindow = Window(native.window);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, xwindow, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0) {
        ADD_FAILURE() << "the window has no size to grab";
        return {};
    }
    XImage* ximage = XGetImage(display, xwindow, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (ximage == nullptr) {
        ADD_FAILURE() << "XGetImage failed";
        return {};
    }
    Image image(uint32_t(attributes.width), uint32_t(attributes.height));
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            const unsigned long pixel = XGetPixel(ximage, int(x), int(y));
            image.set(x, y, {channel(pixel, ximage->red_mask), channel(pixel, ximage->green_mask), channel(pixel, ximage->blue_mask), 255});
        }
    }
    XDestroyImage(ximage);
    return image;
}

Image TestWindow::grab(const std::string& name) const {
    Image image = grab();
    if (!image.empty()) {
        writePng(outputPath(name + ".png"), image);
    }
    return image;
}

// ---- WindowPresenter ---------------------------------------------------------------

WindowPresenter::WindowPresenter(RenderDevice& device, TestWindow& window, RenderFormat format, uint32_t textureCount) : device(device) {
    if (!window.isOpen()) {
        ADD_FAILURE() << "a presenter needs an open window";
        return;
    }
    commandQueue = device.createCommandQueue(RenderCommandListType::DIRECT);
    list = commandQueue->createCommandList();
    fence = device.createCommandFence();
    acquired = device.createCommandSemaphore();
    RenderSwapChainDesc desc;
    desc.renderWindow = window.renderWindow();
    desc.format = format;
    desc.textureCount = textureCount;
    chain = commandQueue->createSwapChain(desc);
    if (!chain->isValid() || !chain->resize()) {
        ADD_FAILURE() << "the swap chain could not be set up on the window";
        return;
    }
    rebuildFramebuffers();
    ready = true;
}

WindowPresenter::~WindowPresenter() {
    waitIdle();
}

void WindowPresenter::waitIdle() {
    waitForDeviceIdle(device);
}

void WindowPresenter::rebuildFramebuffers() {
    waitIdle();
    framebuffers.clear();
    rendered.clear();
    for (uint32_t i = 0; i < chain->getTextureCount(); i++) {
        const RenderTexture* texture = chain->getTexture(i);
        RenderFramebufferDesc desc;
        desc.colorAttachments = &texture;
        desc.colorAttachmentsCount = 1;
        framebuffers.push_back(device.createFramebuffer(desc));
        rendered.push_back(device.createCommandSemaphore());
    }
}

bool WindowPresenter::resize() {
    if (chain == nullptr || !chain->resize()) {
        return false;
    }
    rebuildFramebuffers();
    return true;
}

void WindowPresenter::present(const DrawFrame& draw, int frames) {
    if (!ready) {
        ADD_FAILURE() << "present on a presenter that is not ready";
        return;
    }
    if (chain->needsResize() && !resize()) {
        ADD_FAILURE() << "the window has no area to present into";
        return;
    }
    for (int frame = 0; frame < frames; frame++) {
        chain->wait();
        uint32_t index = 0;
        if (!chain->acquireTexture(acquired.get(), &index) || index >= framebuffers.size()) {
            ADD_FAILURE() << "no swap-chain image could be acquired";
            return;
        }
        RenderTexture* texture = chain->getTexture(index);
        list->begin();
        const RenderTextureBarrier toTarget{texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        list->setFramebuffer(framebuffers[index].get());
        if (draw) {
            draw(*list, *framebuffers[index]);
        }
        const RenderTextureBarrier toPresent{texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {rendered[index].get()};
        commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        commandQueue->waitForCommandFence(fence.get());
        if (!chain->present(index, signals, 1)) {
            ADD_FAILURE() << "the frame could not be presented";
            return;
        }
    }
}

} // namespace vantil::test
