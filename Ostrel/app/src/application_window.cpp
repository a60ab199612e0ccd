/*
 * Wraps either a window handed over by a host or an SDL window created here, and passes its input
 * to a listener. Both setup overloads store the handle and listener, then call routeInput, which
 * looks for an SDL window and otherwise hooks the thread's messages. With an SDL window, events
 * arrive through a filter that installEventFilter adds in a separate step after setup. The
 * full-screen, refresh-rate and movement methods all depend on sdlWindow. The functions at the end
 * load a list of dynamic libraries from the program's own folder.
 */
#include "ostrel/app/application_window.h"

// Before SDL_syswm.h, whose Xlib macros (None, Bool, Status, ...) would break
// the record's headers.
#include "app_state_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

#include "platform/platform.h"

namespace Ostrel {

namespace {

constexpr std::int32_t ownWidth = 1280;
constexpr std::int32_t ownHeight = 720;
// The SDL id under which routeInput looks for a window that this class did not create.
constexpr std::uint32_t hostWindowId = 1;

} // namespace

// Returns nullopt only when SDL's query fails. A subsystem matching neither branch still yields a
// value, with its fields as RenderWindow constructs them.
std::optional<vantil::RenderWindow> nativeWindowOf(SDL_Window* window) {
    // Asked with the SDL version this program is built against.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        return std::nullopt;
    }
    vantil::RenderWindow native;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        native.display = info.info.x11.display;
        native.window = static_cast<std::uint64_t>(info.info.x11.window);
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    if (info.subsystem == SDL_SYSWM_WINDOWS) {
        native.window = reinterpret_cast<std::uint64_t>(info.info.win.window);
    }
#endif
    return native;
}

// Splits the leftover space evenly: a 1920x1080 screen gives left 320, top 180, right 1600, bottom
// 900. On a screen smaller than the window the margins turn negative, so a width of 1024 gives
// left -128.
ApplicationWindow::Rect centredClientArea(std::int32_t screenWidth, std::int32_t screenHeight) {
    const std::int32_t left = (screenWidth - ownWidth) / 2;
    const std::int32_t top = (screenHeight - ownHeight) / 2;
    return {left, top, left + ownWidth, top + ownHeight};
}

// Doubles an interlaced rate first, then lifts a rate ending in 9 to the next ten: 59 becomes 60
// and 119 becomes 120, while interlaced 29 becomes 58 and stays there. Zero passes through as
// zero.
std::uint32_t normalizedRefreshRate(std::uint32_t rate, bool interlaced) {
    if (interlaced) {
        rate *= 2;
    }
    if (rate % 10 == 9) {
        rate += 1;
    }
    return rate;
}

ApplicationWindow::~ApplicationWindow() {
    windowHook.reset();
    if (eventFilterInstalled) {
        SDL_EventFilter current = nullptr;
        void* currentUserdata = nullptr;
        // Only while ours is the one SDL calls: a filter installed over it
        // has taken it as its own previous one and stays in charge.
        if (SDL_GetEventFilter(&current, &currentUserdata) == SDL_TRUE && current == &ApplicationWindow::eventFilter &&
            currentUserdata == this) {
            SDL_SetEventFilter(previousFilter, previousFilterUserdata);
        }
        eventFilterInstalled = false;
    }
}

// Does nothing when sdlWindow is already set, as it is after the overload that creates a window.
// The id lookup runs only if SDL video is up; if it finds no window, the message hook is the
// fallback.
void ApplicationWindow::routeInput(std::uint32_t threadId) {
    if (listener == nullptr || !listener->wantsWindowMessages() || sdlWindow != nullptr) {
        return;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = SDL_GetWindowFromID(hostWindowId);
    }
    if (sdlWindow == nullptr) {
        // The hook captures the listener itself rather than this object, so the listener has to
        // outlive windowHook.
        Listener* target = listener;
        windowHook = platform::MessageHook::install(threadId, [target](std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
            return target->handleWindowMessage(message, wParam, lParam);
        });
    }
}

void ApplicationWindow::setup(const vantil::RenderWindow& handle, Listener* windowListener, std::uint32_t threadId) {
    windowHandle = handle;
    listener = windowListener;
    routeInput(threadId);
}

bool ApplicationWindow::setup(const std::string& title, Listener* windowListener) {
    // Comes before the window is created, so that its size and position are worked out under this
    // awareness mode.
    platform::set_per_monitor_dpi_awareness();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_InitSubSystem failed: %s\n", SDL_GetError());
        return false;
    }
    // Preset to the window's own size: if the bounds query fails, both margins come out as zero
    // and setup carries on.
    SDL_Rect screen {0, 0, ownWidth, ownHeight};
    if (SDL_GetDisplayBounds(0, &screen) != 0) {
        std::fprintf(stderr, "SDL_GetDisplayBounds failed: %s\n", SDL_GetError());
    }
    // The area is relative to the display's corner, hence screen.x and screen.y are added when the
    // window is created.
    const Rect area = centredClientArea(screen.w, screen.h);
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), screen.x + area.left, screen.y + area.top, ownWidth, ownHeight, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    // Must be set before routeInput, which would otherwise search by id and might install a
    // message hook.
    sdlWindow = window;
    const std::optional<vantil::RenderWindow> native = nativeWindowOf(window);
    if (!native.has_value()) {
        std::fprintf(stderr, "SDL_GetWindowWMInfo failed: %s\n", SDL_GetError());
    }
    windowHandle = native.value_or(vantil::RenderWindow {});
    listener = windowListener;
    routeInput(platform::current_thread_id());
    return true;
}

// The listener sees each event first, and returning 0 drops it from SDL's queue. Events it
// declines go to the filter that was there before; without one, 1 keeps the event.
int ApplicationWindow::eventFilter(void* userdata, SDL_Event* event) {
    auto* self = static_cast<ApplicationWindow*>(userdata);
    if (self->listener != nullptr && self->listener->handleSdlEvent(event)) {
        return 0;
    }
    if (self->previousFilter != nullptr) {
        return self->previousFilter(self->previousFilterUserdata, event);
    }
    return 1;
}

// The eventFilterInstalled check matters: a second pass would save this filter as its own
// predecessor, and eventFilter would then call itself without end.
void ApplicationWindow::installEventFilter() {
    if (listener == nullptr || !listener->wantsWindowMessages() || eventFilterInstalled || sdlWindow == nullptr) {
        return;
    }
    if (SDL_GetEventFilter(&previousFilter, &previousFilterUserdata) != SDL_TRUE) {
        previousFilter = nullptr;
        previousFilterUserdata = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::eventFilter, this);
    eventFilterInstalled = true;
}

void ApplicationWindow::setFullScreen(bool on) {
    if (on == fullScreen || sdlWindow == nullptr) {
        return;
    }
    if (on) {
        // Read before the restore below, which clears the maximized flag.
        lastMaximized = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MAXIMIZED) != 0;
        if (lastMaximized) {
            // The old place and size are those of the normal window.
            SDL_RestoreWindow(sdlWindow);
        }
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(sdlWindow, &x, &y);
        SDL_GetWindowSize(sdlWindow, &w, &h);
        // Stored as edges, so leaving full screen subtracts to regain the size: x 100 and width
        // 1280 give right 1380, and 1380 - 100 is 1280 again.
        lastWindowRect = {x, y, x + w, y + h};
        if (SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::fprintf(stderr, "SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
            return;
        }
    } else {
        if (SDL_SetWindowFullscreen(sdlWindow, 0) != 0) {
            std::fprintf(stderr, "SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
            return;
        }
        if (lastMaximized) {
            SDL_MaximizeWindow(sdlWindow);
        } else {
            SDL_SetWindowSize(sdlWindow, lastWindowRect.right - lastWindowRect.left, lastWindowRect.bottom - lastWindowRect.top);
            SDL_SetWindowPosition(sdlWindow, lastWindowRect.left, lastWindowRect.top);
            SDL_RestoreWindow(sdlWindow);
        }
    }
    // Reached only after a successful switch, so a failed one can be requested again.
    fullScreen = on;
}

// Each failure returns early and leaves refreshRate as it was; a display that reports no rate sets
// it to 0.
void ApplicationWindow::detectRefreshRate() {
    if (sdlWindow == nullptr) {
        return; // a host window SDL does not know: the rate stays unknown
    }
    const int display = SDL_GetWindowDisplayIndex(sdlWindow);
    if (display < 0) {
        std::fprintf(stderr, "SDL_GetWindowDisplayIndex failed: %s\n", SDL_GetError());
        return;
    }
    SDL_DisplayMode mode {};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fprintf(stderr, "SDL_GetCurrentDisplayMode failed: %s\n", SDL_GetError());
        return;
    }
    // SDL does not report interlaced modes.
    refreshRate = normalizedRefreshRate(static_cast<std::uint32_t>(mode.refresh_rate > 0 ? mode.refresh_rate : 0), false);
}

// Compares with the position stored by the previous call and updates it, so one move is reported
// once. Without an SDL window the position reads as 0, 0.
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

// ---- Dynamic libraries -------------------------------------------------------

const std::vector<DynamicLibraryEntry>& dynamicLibraryList() {
    static const std::vector<DynamicLibraryEntry> list;
    return list;
}

bool loadDynamicLibraries() {
    const std::filesystem::path executable = platform::executable_path();
    if (executable.empty()) {
        std::fprintf(stderr, "The program's own path could not be found.\n");
        return false;
    }
    return loadDynamicLibraries(dynamicLibraryList(), executable.parent_path());
}

// Opens entries in list order. A missing optional library is skipped silently, while a missing
// required one stops the loop; those opened before it stay loaded. An empty list succeeds.
bool loadDynamicLibraries(const std::vector<DynamicLibraryEntry>& list, const std::filesystem::path& folder) {
    // Kept in the application's record, never destroyed: loaded for the life
    // of the process.
    std::vector<std::unique_ptr<platform::DynamicLibrary>>& loaded = detail::appState().loadedLibraries;
    for (const DynamicLibraryEntry& entry : list) {
        const std::filesystem::path path = folder / entry.fileName;
        std::string error;
        std::unique_ptr<platform::DynamicLibrary> library = platform::DynamicLibrary::open(path, &error);
        if (library == nullptr) {
            if (entry.required) {
                std::fprintf(stderr, "Loading the library %s failed: %s\n", path.string().c_str(), error.c_str());
                return false;
            }
            continue;
        }
        loaded.push_back(std::move(library));
    }
    return true;
}

} // namespace Ostrel
