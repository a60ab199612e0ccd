#pragma once
// The whole UI in a real window driven through the real input layer, for the
// menus' window tests of the controls page: SDL's game controller and event
// subsystems, the input layer's devices and hooks, an application folder of
// the test's own, single-player mode and background input on. Keys, clicks
// and virtual pads' presses go in as SDL events that the input layer's pump
// (the main thread's part) hands over, with a frame after each.

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "menus/menus_fixture.h"
#include "menus/window/virtual_pad.h"
#include "nucleon/time_source.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/input_state.h"
#include "talvexinput/players.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"
#include "window/hooked_ui_fixture.h"

namespace talvexui::test {

// The reviewed golden of a picture. On Windows the icons are drawn by the UI
// engine's own SVG rasteriser, on Linux by librsvg, whose anti-aliased edges
// differ by up to about a tenth of full scale (the engine's rasteriser test
// bounds them); a picture with an icon's curved edges has a Windows golden
// of its own in golden/windows, reviewed against the Linux one.
inline std::string menus_golden_path(const std::string& name) {
#ifdef _WIN32
    const std::filesystem::path windows = std::filesystem::path(TALVEXUI_MENUS_GOLDEN) / "windows" / (name + ".png");
    if (std::filesystem::exists(windows)) {
        return windows.string();
    }
#endif
    return std::string(TALVEXUI_MENUS_GOLDEN) + "/" + name + ".png";
}

class InputWindowTest : public HookedUiTest {
protected:
    // Fresh menus, the window (or a skip without a display) and the UI on
    // the test clock, then the input layer as above.
    void start_with_input(std::uint32_t width, std::uint32_t height, std::function<void()> build_launcher) {
        talvexui::test_hooks::reset_menus_state();
        start(width, height, &clock, std::move(build_launcher));
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        sdl_started = true;
        talvexinput::test_hooks::reset_input_state();
        install_input_hooks();
        talvex::set_app_folder_path(app.path());
        talvexinput::set_single_player_mode(true);
        UiParts parts = get_ui_parts();
        parts.is_background_input_enabled = [] { return true; };
        set_ui_parts(parts);
    }
    void TearDown() override {
        pads.clear();
        if (sdl_started) {
            talvexinput::test_hooks::reset_input_state();
        }
        HookedUiTest::TearDown();
        if (sdl_started) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        }
        talvexui::test_hooks::reset_menus_state();
        talvex::test_hooks::reset_core_state();
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void pump() { talvexinput::poll_sdl_events(); }
    void key(SDL_Keycode keycode, SDL_Scancode scancode) {
        SDL_Event down = UiTest::key_down(keycode, scancode);
        push(down);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        push(up);
        pump();
        frames(1);
    }
    void click(Element* element, ContextId context = config::get_config_modal_context_id()) {
        context.open();
        element->handle_event(Event::click(0, 0));
        context.close();
    }
    void press(VirtualTestPad& pad, SDL_GameControllerButton button) {
        pad.set(button, true);
        pump();
        frames(1);
        pad.set(button, false);
        pump();
        frames(1);
    }
    // The pointer comes to rest at (640, 360), where the pictures have it:
    // what SDL has queued for the window goes to the UI first (on X11 the
    // pointer's crossing into a window opened under it), then a motion to
    // that point; the UI takes them at its next frame and turns to mouse
    // mode there, with the same element hovered on every system and display
    // (under Wine a window opened under a resting pointer gets no motion at
    // all; on X11 where it gets one depends on the display).
    void rest_pointer() {
        pump();
        push(UiTest::mouse_motion(640, 360));
        pump();
    }
    // The settings open on the Controls tab after two frames (the first
    // shows the tab, the second builds its page): the page, or null.
    ConfigPageControls* open_controls_page() {
        config::set_config_tab("controls");
        get_ui_parts().open_config_modal();
        frames(2);
        return get_current_controls_page();
    }
    // A pass of the pump that handles at least one event.
    void pump_once() {
        SDL_Event marker {};
        marker.type = SDL_USEREVENT;
        push(marker);
        pump();
    }

    std::vector<std::unique_ptr<VirtualTestPad>> pads;
    bool sdl_started = false;
    nucleon::ManualTimeSource clock;
    talvex_test::TempFolder app;
};

} // namespace talvexui::test
