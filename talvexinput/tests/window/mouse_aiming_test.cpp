// The cursor and relative mouse mode follow mouse aiming: the
// "mouse_sensitivity" option, UI capture and a running game.

#include "device_fixture.h"

namespace {

using input_test::DeviceTest;
using input_test::fake_ui;

// Needs a real video subsystem and a visible window, so its tests are skipped on machines without
// a display.
class MouseAimingTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            GTEST_SKIP() << "no display: " << SDL_GetError();
        }
        // Set only after the subsystem started. GTEST_SKIP and a failed ASSERT both return from
        // SetUp early, and TearDown still runs, so it relies on this flag and the window pointer
        // to undo just what was done.
        video_ = true;
        window_ = SDL_CreateWindow("mouse aiming", 300, 0, 64, 64, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    // Releases in reverse order of SetUp: the window before the video subsystem, the base fixture
    // last.
    void TearDown() override {
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        if (video_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        DeviceTest::TearDown();
    }

    // One event through the pump; the cursor and mode are set after it.
    static void one_event() {
        push(plain(SDL_USEREVENT + 1));
        talvexinput::poll_sdl_events();
    }
    // SDL_QUERY reports the current state without changing it.
    static bool cursor_shown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

    SDL_Window* window_ = nullptr;
    bool video_ = false;
};

TEST_F(MouseAimingTest, CursorAndRelativeModeFollowAiming) {
    // Aiming needs a non-zero sensitivity, no UI capture and a started game; the four rows after
    // the first each take one of these away. The cursor shows when the mouse is active and not
    // aiming, so the last row hides it without aiming.
    const struct {
        const char* what;
        std::optional<double> sensitivity;
        bool capturing;
        bool game_started;
        bool mouse_active;
        bool aiming;
        bool cursor;
    } cases[] = {
        {"aiming in a running game", 1.0, false, true, true, true, false},
        {"no option", std::nullopt, false, true, true, false, true},
        {"sensitivity 0", 0.0, false, true, true, false, true},
        {"the UI captures input", 1.0, true, true, true, false, true},
        {"before the game", 1.0, false, false, true, false, true},
        {"mouse inactive in the UI", std::nullopt, false, true, false, false, false},
    };
    // The rows share SDL's state: the first turns relative mode on, so the second also proves that
    // it is turned off again.
    for (const auto& c : cases) {
        fake_ui().mouse_sensitivity = c.sensitivity;
        fake_ui().capturing_input = c.capturing;
        fake_ui().mouse_active = c.mouse_active;
        talvex::game_status().store(c.game_started ? talvex::game_status_starting : talvex::game_status_launcher);
        one_event();
        EXPECT_EQ(SDL_GetRelativeMouseMode() == SDL_TRUE, c.aiming) << c.what;
        EXPECT_EQ(cursor_shown(), c.cursor) << c.what;
    }

    // Without an event nothing is set.
    fake_ui().mouse_sensitivity = 1.0;
    // The settings now meet every condition for aiming, while the last row left relative mode off.
    // It must stay off, since this poll has no event to handle.
    fake_ui().capturing_input = false;
    talvex::game_status().store(talvex::game_status_starting);
    talvexinput::poll_sdl_events();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
}

} // namespace
