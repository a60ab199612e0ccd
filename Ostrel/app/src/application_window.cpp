#include "ostrel/application_window.h"

#include <SDL_syswm.h>

namespace Ostrel {

ApplicationWindow::~ApplicationWindow() {
    if (eventFilterInstalled) {
        SDL_SetEventFilter(previousFilter, previousFilterUserdata);
    }
    if (ownWindow && sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

namespace {

vantil::RenderWindow nativeWindowOf(SDL_Window* window) {
    vantil::RenderWindow native;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        native.display = info.info.x11.display;
        native.window = info.info.x11.window;
    }
    return native;
}

} // namespace

void ApplicationWindow::setup(const vantil::RenderWindow& handle, Listener* newListener, std::uint32_t) {
    windowHandle = handle;
    listener = newListener;
    if (listener != nullptr && listener->wantsWindowMessages() && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = SDL_GetWindowFromID(1);
    }
}

bool ApplicationWindow::setup(const std::string& title, Listener* newListener) {
    listener = newListener;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    sdlWindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, SDL_WINDOW_RESIZABLE);
    ownWindow = sdlWindow != nullptr;
    if (!ownWindow) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    windowHandle = nativeWindowOf(sdlWindow);
    return true;
}

void ApplicationWindow::setFullScreen(bool on) {
    if (on == fullScreen || sdlWindow == nullptr) {
        return;
    }
    SDL_SetWindowFullscreen(sdlWindow, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullScreen = on;
}

void ApplicationWindow::detectRefreshRate() {
    if (sdlWindow == nullptr) {
        return;
    }
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(sdlWindow, &mode) != 0 || mode.refresh_rate <= 0) {
        return;
    }
    std::uint32_t rate = static_cast<std::uint32_t>(mode.refresh_rate);
    if (rate % 10 == 9) {
        rate++;
    }
    refreshRate = rate;
}

bool ApplicationWindow::detectWindowMoved() {
    int x = 0, y = 0;
    if (sdlWindow != nullptr) {
        SDL_GetWindowPosition(sdlWindow, &x, &y);
    }
    if (x == lastX && y == lastY) {
        return false;
    }
    lastX = x;
    lastY = y;
    return true;
}

void ApplicationWindow::installEventFilter() {
    if (eventFilterInstalled || sdlWindow == nullptr || listener == nullptr || !listener->wantsWindowMessages()) {
        return;
    }
    if (!SDL_GetEventFilter(&previousFilter, &previousFilterUserdata)) {
        previousFilter = nullptr;
        previousFilterUserdata = nullptr;
    }
    SDL_SetEventFilter(filterEvent, this);
    eventFilterInstalled = true;
}

int ApplicationWindow::filterEvent(void* userdata, SDL_Event* event) {
    auto* window = static_cast<ApplicationWindow*>(userdata);
    if (window->listener->handleSdlEvent(event)) {
        return 0;
    }
    return window->previousFilter != nullptr ? window->previousFilter(window->previousFilterUserdata, event) : 1;
}

bool loadDynamicLibraries() {
    return true;
}

} // namespace Ostrel
