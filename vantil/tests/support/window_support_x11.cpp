// Test windows on X11: SDL windows whose pixels the X server keeps off the
// screen (Composite), grabbed with XGetImage.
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

void TestWindow::hide() {
    if (window != nullptr) {
        SDL_HideWindow(window);
    }
}

void TestWindow::show() {
    if (window != nullptr) {
        SDL_ShowWindow(window);
    }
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

} // namespace vantil::test
