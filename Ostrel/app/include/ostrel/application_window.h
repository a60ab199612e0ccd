#pragma once
// The renderer application's window (interim: the application's side only,
// until the window wrapper of its own work replaces this file): adopts the
// host's SDL window or opens an own one, keeps the display's refresh rate,
// switches full screen and routes SDL events to its listener in developer
// mode through an event filter.
//

#include <cstdint>
#include <string>

#include <SDL.h>

#include "vantil/render_records.h"

namespace Ostrel {

class ApplicationWindow final {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool wantsWindowMessages() = 0;
        virtual bool handleSdlEvent(SDL_Event* event) = 0;
        virtual bool handleWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = 0;
    };

    ApplicationWindow() = default;
    // Removes the event filter, restoring the previous one.
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    void setup(const vantil::RenderWindow& windowHandle, Listener* listener, std::uint32_t threadId);
    bool setup(const std::string& title, Listener* listener);
    void setFullScreen(bool on);
    void detectRefreshRate();
    std::uint32_t getRefreshRate() const { return refreshRate; }
    bool detectWindowMoved();
    void installEventFilter();
    vantil::RenderWindow windowHandle;
    SDL_Window* sdlWindow = nullptr;
    Listener* listener = nullptr;
    std::uint32_t refreshRate = 0;
    bool fullScreen = false;
    bool eventFilterInstalled = false;
    std::int32_t lastX = 0x7FFFFFFF;
    std::int32_t lastY = 0x7FFFFFFF;

private:
    static int filterEvent(void* userdata, SDL_Event* event);
    SDL_EventFilter previousFilter = nullptr;
    void* previousFilterUserdata = nullptr;
    bool ownWindow = false;
};

// Loads the shader-compiler libraries; none are needed here.
bool loadDynamicLibraries();

} // namespace Ostrel
