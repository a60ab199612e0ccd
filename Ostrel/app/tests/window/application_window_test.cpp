// The application window on the X display (Xvfb in the test run): adopting
// the host's SDL window, the developer-mode event filter, full screen, the
// moved test, the refresh rate and the own window.
//
// The program's first SDL window stands for the host's (id 1); it is made
// before any test and kept.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "ostrel/app/application_window.h"
#include "platform/platform.h"

namespace Ostrel {
namespace {

// Checks the window wrapper against one real SDL window that the tests share. A global environment
// creates that window before the first test, and the fixture skips its tests when there is none.
// Key events are pushed into SDL's queue, pass through the wrapper's filter to a listener and, if
// unclaimed, to the filter installed earlier; what is left in the queue shows what was consumed.
// Because the window and SDL's event filter outlive a single test, each test has to start from a
// known state and leave one behind.
SDL_Window* hostWindow = nullptr;

class HostWindow : public ::testing::Environment {
public:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') {
            // Leaving hostWindow null is the signal for the fixture to skip, so a machine without
            // a display reports skips and not failures.
            return;
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        hostWindow = SDL_CreateWindow("host", 40, 30, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(hostWindow, nullptr) << SDL_GetError();
        // keyDown() addresses its events to window id 1, so this has to be the first window SDL
        // creates in the process.
        ASSERT_EQ(SDL_GetWindowID(hostWindow), 1u);
    }
    void TearDown() override {
        if (hostWindow != nullptr) {
            SDL_DestroyWindow(hostWindow);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const host = ::testing::AddGlobalTestEnvironment(new HostWindow);

// Stands for the application: in developer mode it claims F1 to F4.
class KeyListener : public ApplicationWindow::Listener {
public:
    explicit KeyListener(bool developerMode) : developerMode(developerMode) {}
    bool wantsWindowMessages() override { return developerMode; }
    bool handleSdlEvent(SDL_Event* event) override {
        if (event->type == SDL_KEYDOWN) {
            offered++; // the window's own events come through too
        }
        // True claims the event. The range test relies on the key codes of F1 to F4 being
        // consecutive; F5 is the first one let through.
        return event->type == SDL_KEYDOWN && event->key.keysym.sym >= SDLK_F1 && event->key.keysym.sym <= SDLK_F4;
    }
    bool handleWindowMessage(std::uint32_t, std::uint64_t, std::int64_t) override { return false; }

    bool developerMode;
    int offered = 0; // key-down events
};

// The filter installed before the window's: counts what reaches it.
int countingFilter(void* userdata, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN) {
        (*static_cast<int*>(userdata))++;
    }
    // SDL drops an event when its filter returns 0, so returning 1 counts the event without
    // changing what reaches the queue.
    return 1;
}

SDL_Event keyDown(SDL_Keycode key) {
    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = 1;
    event.key.keysym.sym = key;
    return event;
}

// The key-down events left in SDL's queue.
std::vector<SDL_Keycode> queuedKeys() {
    std::vector<SDL_Keycode> keys;
    SDL_Event event;
    // Polling removes events of every type, not just the keys that are collected, so a call whose
    // result is ignored serves to empty the queue.
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_KEYDOWN) {
            keys.push_back(event.key.keysym.sym);
        }
    }
    return keys;
}

class ApplicationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (hostWindow == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        // The filter goes first and the queue is emptied after it, so a test counts only the keys
        // it pushes itself.
        SDL_SetEventFilter(nullptr, nullptr);
        queuedKeys();
    }
    // Runs after the test's locals are gone. A wrapper's destructor may have put back
    // countingFilter, whose userdata points at one of those locals, so the filter must not stay
    // installed.
    void TearDown() override { SDL_SetEventFilter(nullptr, nullptr); }

    // A made-up handle: the tests check that it is carried through and still expect setup to find
    // hostWindow in developer mode.
    static vantil::RenderWindow hostHandle() { return vantil::RenderWindow {nullptr, 0x1234}; }
};

TEST_F(ApplicationWindowTest, WithoutDeveloperModeNothingIsLookedUpOrFiltered) {
    KeyListener listener(false);
    ApplicationWindow window;
    window.setup(hostHandle(), &listener, platform::current_thread_id());
    window.installEventFilter();
    EXPECT_EQ(window.windowHandle.window, 0x1234u);
    EXPECT_EQ(window.sdlWindow, nullptr);
    EXPECT_EQ(window.windowHook, nullptr);
    EXPECT_FALSE(window.eventFilterInstalled);
    SDL_EventFilter filter = nullptr;
    void* userdata = nullptr;
    EXPECT_EQ(SDL_GetEventFilter(&filter, &userdata), SDL_FALSE);
}

TEST_F(ApplicationWindowTest, InDeveloperModeTheFilterTakesF1ToF4AndPassesTheRest) {
    int reachedPrevious = 0;
    SDL_SetEventFilter(countingFilter, &reachedPrevious);
    KeyListener listener(true);
    ApplicationWindow window;
    window.setup(hostHandle(), &listener, platform::current_thread_id());
    EXPECT_EQ(window.sdlWindow, hostWindow);
    EXPECT_EQ(window.windowHook, nullptr); // SDL's window is known: no hook
    EXPECT_FALSE(window.eventFilterInstalled); // only at the first screen update
    window.installEventFilter();
    // Were the second call to install again, it would save the wrapper's own filter as the
    // previous one, and the check below would fail.
    window.installEventFilter(); // once
    EXPECT_EQ(window.previousFilter, &countingFilter);

    const SDL_Keycode keys[] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5, SDLK_a, SDLK_ESCAPE};
    for (const SDL_Keycode key : keys) {
        SDL_Event event = keyDown(key);
        // SDL runs the filter inside this call, so a claimed key never enters the queue.
        SDL_PushEvent(&event);
    }
    EXPECT_EQ(queuedKeys(), (std::vector<SDL_Keycode> {SDLK_F5, SDLK_a, SDLK_ESCAPE}));
    // All seven keys are offered to the listener; it claims four, and the other three go on to the
    // previous filter and the queue.
    EXPECT_EQ(listener.offered, 7);
    EXPECT_EQ(reachedPrevious, 3);
}

// Mended: the filter points at the wrapper, so the wrapper takes it away.
TEST_F(ApplicationWindowTest, DestroyingTheWrapperPutsBackThePreviousFilter) {
    struct Case {
        const char* name;
        bool withPrevious;
    };
    for (const Case c : {Case {"a previous filter", true}, Case {"none before", false}}) {
        SCOPED_TRACE(c.name);
        int reachedPrevious = 0;
        SDL_SetEventFilter(c.withPrevious ? countingFilter : nullptr, c.withPrevious ? &reachedPrevious : nullptr);
        KeyListener listener(true);
        {
            // The inner scope destroys the wrapper while the listener and the counter are still
            // alive, so the checks after it see what the destructor left.
            ApplicationWindow window;
            window.setup(hostHandle(), &listener, platform::current_thread_id());
            window.installEventFilter();
            ASSERT_TRUE(window.eventFilterInstalled);
        }
        SDL_EventFilter filter = nullptr;
        void* userdata = nullptr;
        const SDL_bool any = SDL_GetEventFilter(&filter, &userdata);
        EXPECT_EQ(any == SDL_TRUE, c.withPrevious);
        EXPECT_EQ(filter, c.withPrevious ? &countingFilter : nullptr);
        SDL_Event event = keyDown(SDLK_F1); // the wrapper is gone: nobody consumes it
        SDL_PushEvent(&event);
        EXPECT_EQ(queuedKeys(), (std::vector<SDL_Keycode> {SDLK_F1}));
        EXPECT_EQ(listener.offered, 0);
        // reachedPrevious ends with this pass of the loop, so the filter that points at it has to
        // go first.
        SDL_SetEventFilter(nullptr, nullptr);
    }
}

TEST_F(ApplicationWindowTest, FullScreenRoundTripsRestoreTheWindow) {
    struct Case {
        const char* name;
        bool maximised;
    };
    for (const Case c : {Case {"normal", false}, Case {"maximised", true}}) {
        SCOPED_TRACE(c.name);
        // Undoes the state an earlier case or test left, so that the size and position below apply
        // to a normal window.
        SDL_RestoreWindow(hostWindow);
        SDL_SetWindowSize(hostWindow, 400, 300);
        SDL_SetWindowPosition(hostWindow, 100, 60);
        if (c.maximised) {
            SDL_MaximizeWindow(hostWindow);
        }
        SDL_PumpEvents();
        const bool maximisedBefore = (SDL_GetWindowFlags(hostWindow) & SDL_WINDOW_MAXIMIZED) != 0;
        // Stops the test if the window did not reach the state the case is about, since the later
        // checks would then prove nothing.
        ASSERT_EQ(maximisedBefore, c.maximised);

        KeyListener listener(true);
        ApplicationWindow window;
        window.setup(hostHandle(), &listener, platform::current_thread_id());
        window.setFullScreen(false); // already windowed: nothing
        EXPECT_FALSE(window.fullScreen);

        window.setFullScreen(true);
        SDL_PumpEvents();
        EXPECT_TRUE(window.fullScreen);
        // This SDL constant has more than one bit, one of them shared with plain full screen, so
        // the masked flags are compared with the whole value and not just with zero.
        EXPECT_EQ(SDL_GetWindowFlags(hostWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
        EXPECT_EQ(window.lastMaximized, c.maximised);
        // The rectangle holds edges, not a size: 100 + 400 = 500 and 60 + 300 = 360. The maximised
        // case expects the same numbers, that is the normal window's place and not the maximised
        // area.
        EXPECT_EQ(window.lastWindowRect, (ApplicationWindow::Rect {100, 60, 500, 360}));
        window.setFullScreen(true); // already full screen: nothing
        // A repeated call must not replace the saved rectangle with the full-screen area, or the
        // way back would be lost.
        EXPECT_EQ(window.lastWindowRect, (ApplicationWindow::Rect {100, 60, 500, 360}));

        window.setFullScreen(false);
        SDL_PumpEvents();
        EXPECT_FALSE(window.fullScreen);
        EXPECT_EQ(SDL_GetWindowFlags(hostWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
        EXPECT_EQ((SDL_GetWindowFlags(hostWindow) & SDL_WINDOW_MAXIMIZED) != 0, c.maximised);
        // A maximised window's place is up to the window manager, so exact numbers are compared
        // for the normal case only.
        if (!c.maximised) {
            int x = 0, y = 0, w = 0, h = 0;
            SDL_GetWindowPosition(hostWindow, &x, &y);
            SDL_GetWindowSize(hostWindow, &w, &h);
            EXPECT_EQ((std::vector<int> {x, y, w, h}), (std::vector<int> {100, 60, 400, 300}));
        }
    }
    SDL_RestoreWindow(hostWindow);
}

TEST_F(ApplicationWindowTest, AMoveIsNoticedOnce) {
    KeyListener listener(true);
    ApplicationWindow window;
    window.setup(hostHandle(), &listener, platform::current_thread_id());
    SDL_SetWindowPosition(hostWindow, 50, 50);
    SDL_PumpEvents();
    EXPECT_TRUE(window.detectWindowMoved()); // the first call always
    EXPECT_FALSE(window.detectWindowMoved());
    // Only x changes, from 50 to 70: a move along one axis has to be enough.
    SDL_SetWindowPosition(hostWindow, 70, 50);
    SDL_PumpEvents();
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
}

TEST_F(ApplicationWindowTest, TheRefreshRateIsTheDisplayModes) {
    KeyListener listener(true);
    ApplicationWindow window;
    window.setup(hostHandle(), &listener, platform::current_thread_id());
    SDL_DisplayMode mode {};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(hostWindow), &mode), 0);
    window.detectRefreshRate();
    // The expected value goes through the same normalising function, so the test holds for
    // whatever rate the display reports, including SDL's 0 for an unknown one.
    EXPECT_EQ(window.getRefreshRate(), normalizedRefreshRate(std::uint32_t(mode.refresh_rate), false));
}

TEST_F(ApplicationWindowTest, AnOwnWindowIsCentredAndResizable) {
    KeyListener listener(true);
    ApplicationWindow window;
    ASSERT_TRUE(window.setup("own window", &listener));
    ASSERT_NE(window.sdlWindow, nullptr);
    EXPECT_NE(window.windowHandle.window, 0u);
#ifndef _WIN32
    EXPECT_NE(window.windowHandle.display, nullptr); // X11 names a display too; a Windows window is its handle alone
#endif
    EXPECT_NE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_RESIZABLE, 0u);
    SDL_Rect screen {};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    const ApplicationWindow::Rect area = centredClientArea(screen.w, screen.h);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window.sdlWindow, &x, &y);
    SDL_GetWindowSize(window.sdlWindow, &w, &h);
    // The computed area is relative to the display, so the display's own origin is added before
    // comparing with SDL's desktop coordinates.
    EXPECT_EQ((std::vector<int> {x, y, w, h}), (std::vector<int> {screen.x + area.left, screen.y + area.top, 1280, 720}));
    // Its own SDL window is known: the filter goes on it, no hook.
    EXPECT_EQ(window.windowHook, nullptr);
    SDL_DestroyWindow(window.sdlWindow); // the wrapper leaves its window alone
}

TEST_F(ApplicationWindowTest, AWindowSdlCannotDescribeHasNoNativeHandle) {
    // Failure shows as an empty optional, which a caller can tell apart from a handle filled with
    // zeros.
    EXPECT_FALSE(nativeWindowOf(nullptr).has_value());
}

} // namespace
} // namespace Ostrel
