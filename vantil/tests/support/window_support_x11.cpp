// Test windows on X11: SDL windows whose pixels the X server keeps off the
// screen (Composite), grabbed with XGetImage; changes of their content are
// reported by the X server (Damage).
#include "window_support.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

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

// A damage object on the window, on a connection of its own (SDL reads the
// events of its connection), reporting every rectangle of every change of
// the window's content in the order the X server made them.
struct TestWindow::ContentWatch {
    Display* display = nullptr;
    Damage damage = 0;
    int eventBase = 0;
    // Changes that replaced the content from the window's origin in one
    // rectangle (a present's image put into the window).
    uint64_t replaced = 0;
    // The change being reported: its rectangles so far, and whether the
    // first one starts at the origin.
    int rectangles = 0;
    bool fromOrigin = false;

    explicit ContentWatch(Window window) {
        display = XOpenDisplay(nullptr);
        int errorBase = 0;
        if (display == nullptr || !XDamageQueryExtension(display, &eventBase, &errorBase)) {
            return;
        }
        damage = XDamageCreate(display, window, XDamageReportRawRectangles);
        XSync(display, False);
    }
    ~ContentWatch() {
        if (display != nullptr) {
            if (damage != 0) {
                XDamageDestroy(display, damage);
            }
            XCloseDisplay(display);
        }
    }

    // One report: a change comes as its rectangles, all but the last marked
    // `more`.
    void take(const XDamageNotifyEvent& report) {
        if (rectangles == 0) {
            fromOrigin = report.area.x == 0 && report.area.y == 0;
        }
        rectangles++;
        if (report.more) {
            return;
        }
        if (rectangles == 1 && fromOrigin) {
            replaced++;
        }
        rectangles = 0;
    }

    // Takes the reports the X server has sent, waiting for more until `done`
    // holds; false when it still does not at the deadline.
    bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
        while (true) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == eventBase + XDamageNotify) {
                    take(reinterpret_cast<const XDamageNotifyEvent&>(event));
                }
            }
            if (done()) {
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            // Waits for the X server to send something on the connection.
            pollfd connection {ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, int(std::min<long long>(left.count(), std::numeric_limits<int>::max())));
        }
    }
};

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
    // Test windows are X11 windows: without the hint SDL would try other
    // drivers when the X server refuses it, and report their errors instead.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL video on X display " << std::getenv("DISPLAY") << ": " << SDL_GetError();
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
        ADD_FAILURE() << "the test window is not an X11 window (video driver "
                      << (SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "none") << "): " << SDL_GetError();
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
    // The window exists on the server before the other connection names it.
    XSync(info.info.x11.display, False);
    watch = std::make_unique<ContentWatch>(info.info.x11.window);
    if (watch->damage == 0) {
        ADD_FAILURE() << "the X server reports no changes of window content (Damage)";
    }
    window = created;
    show();
}

void TestWindow::awaitMap() {
    if (watch == nullptr || watch->damage == 0) {
        return;
    }
    // The X server fills a window's content when it maps it, and reports
    // that as a change of the whole content a little later; presents made
    // before the map are not shown, so the count starts again after it.
    const uint64_t before = watch->replaced;
    if (!watch->waitUntil([&] { return watch->replaced > before; }, std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
        ADD_FAILURE() << "the X server did not report the window's content after mapping it";
    }
    watch->replaced = presentsMade;
}

TestWindow::~TestWindow() {
    watch.reset();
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
    if (window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0) {
        SDL_ShowWindow(window);
        XSync(static_cast<Display*>(native.display), False);
        awaitMap();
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

Image TestWindow::grabPresented(const Unreported&) const {
    if (window == nullptr) {
        ADD_FAILURE() << "grab of a window that is not open";
        return {};
    }
    if (watch != nullptr && watch->damage != 0) {
        const uint64_t wanted = presentsMade;
        if (!watch->waitUntil([&] { return watch->replaced >= wanted; }, std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
            ADD_FAILURE() << "the window showed " << watch->replaced << " of the " << wanted << " presents made into it after a minute";
        }
    }
    // The X server made the change it reported before it takes this request.
    return grab();
}

} // namespace vantil::test
