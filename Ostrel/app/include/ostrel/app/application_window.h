#pragma once
// The renderer application's view of the window it draws into.
//
// It adopts the window the host made (the runtime's SDL window, whose native
// handle the UI renderer context passes in) or opens one of its own, keeps
// the refresh rate of the window's display, switches between windowed and
// full-screen presentation (desktop resolution, no mode change; leaving
// restores the maximised state or the old place and size) and notices when
// the window moves. In developer mode it routes the window's input to its
// listener before anyone else sees it: through an SDL event filter when it
// knows the SDL window, otherwise through a message hook on the window's
// thread (only Windows has one; platform/).
//
// Threads: set-up, full screen and the filter's installation on the main
// thread; the filter runs where SDL queues events (the main thread); the
// refresh rate and the moved test on the present thread (no lock, as the
// present thread is their only user after set-up).
//
// Unlike the window it adopts, the wrapper cleans up after itself: the
// destructor removes its event filter and puts back the one it replaced.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/render/present_window.h"
#include "vantil/render_records.h"

struct SDL_Window;
union SDL_Event;

namespace platform {
class MessageHook;
}

namespace Ostrel {

class ApplicationWindow final : public PresentWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Whether input should be routed to the listener at all (the
        // application answers with its developer mode).
        virtual bool wantsWindowMessages() = 0;
        // True consumes the event: SDL drops it.
        virtual bool handleSdlEvent(SDL_Event* event) = 0;
        // True consumes the message; a consumed close request does not quit.
        virtual bool handleWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) = 0;
    };

    struct Rect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    ApplicationWindow() = default;
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    // Removes the message hook and the event filter (the filter that was
    // installed before comes back).
    ~ApplicationWindow() override;

    // Adopts the host's window. With a listener that wants window messages:
    // the SDL window with id 1 when SDL's video is running, else a message
    // hook on the thread `threadId`.
    void setup(const vantil::RenderWindow& windowHandle, Listener* listener, std::uint32_t threadId);
    // Opens a resizable window of its own, a 1280 x 720 client area centred
    // on the primary display, then routes input as above. False (with the
    // reason on standard error) when SDL cannot open it.
    bool setup(const std::string& title, Listener* listener);

    void setFullScreen(bool on);
    void detectRefreshRate() override;
    std::uint32_t getRefreshRate() const override { return refreshRate; }
    bool detectWindowMoved() override;
    // Installs the SDL event filter once, when wanted and an SDL window is
    // known (the application calls it every video frame).
    void installEventFilter();

    vantil::RenderWindow windowHandle;
    Listener* listener = nullptr;
    std::uint32_t refreshRate = 0;
    bool fullScreen = false;
    bool lastMaximized = false;
    std::int32_t lastX = 0x7FFFFFFF;
    std::int32_t lastY = 0x7FFFFFFF;
    SDL_Window* sdlWindow = nullptr;
    int (*previousFilter)(void* userdata, SDL_Event* event) = nullptr;
    void* previousFilterUserdata = nullptr;
    bool eventFilterInstalled = false;
    std::unique_ptr<platform::MessageHook> windowHook;
    Rect lastWindowRect;

private:
    static int eventFilter(void* userdata, SDL_Event* event);
    void routeInput(std::uint32_t threadId);
};

// The client area of the own window: 1280 x 720 centred on a screen of that
// size (divisions round toward zero).
ApplicationWindow::Rect centredClientArea(std::int32_t screenWidth, std::int32_t screenHeight);

// The native handle of an SDL window, the record a swap chain is made for:
// X11's display and window, or the Win32 window; empty under any other
// window system. Nothing when SDL cannot tell (SDL_GetError says why).
std::optional<vantil::RenderWindow> nativeWindowOf(SDL_Window* window);
// A display's rate as the renderer uses it: doubled for an interlaced mode,
// and 59, 119, 239 ... (the 1000/1001 rates) rounded up to 60, 120, 240 ...
std::uint32_t normalizedRefreshRate(std::uint32_t rate, bool interlaced);

// Libraries loaded from the executable's folder before any device is made.
struct DynamicLibraryEntry {
    std::string fileName;
    bool required = true;
};
// The program's list: empty here (the shader compiler is linked in).
const std::vector<DynamicLibraryEntry>& dynamicLibraryList();
// Loads the program's list from the executable's folder; false, with the
// reason on standard error, when that folder cannot be found or a required
// library does not load (the rest of the list is then not tried).
bool loadDynamicLibraries();
// The same for any list and folder. Loaded libraries stay loaded for the
// life of the process.
bool loadDynamicLibraries(const std::vector<DynamicLibraryEntry>& list, const std::filesystem::path& folder);

} // namespace Ostrel
