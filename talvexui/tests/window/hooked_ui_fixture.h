#pragma once
// The whole UI in a real window, run through the renderer's three hook
// slots: fresh process state, the fixture fonts with Inter as the primary
// font, the fake parts with a launcher page the test builds, the window as
// the main window and the hooks installed. The test starts the UI with the
// init hook and draws frames through the frame hook.
//
// The UI sees only the input the test gives it. The X display is shared with
// the test programs running beside this one, and its pointer rests wherever
// it is: whether the window is under it, and when the X server reports that
// (the pointer entering, or leaving when another program's window opens over
// this one), depends on timing. So the events SDL makes for this window from
// the display's pointer, keyboard and focus are dropped before the input
// layer's pump reads them; the test's own events (pushed or queued, with no
// window) pass.

#include <SDL.h>

#include <functional>

#include "core/ui_fixture.h"
#include "ostrel/settings/renderer_hooks.h"
#include "window_fixture.h"

namespace talvexui::test {

class HookedUiTest : public WindowTest {
protected:
    // Opens the window (or skips without a display) and prepares the UI;
    // `build_launcher` runs when the launcher context is made.
    void start(std::uint32_t width, std::uint32_t height, nucleon::TimeSource* clock, std::function<void()> build_launcher) {
        openWindow(width, height);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        begin_ui_test(clock);
        register_primary_font("InterVariable.ttf", "Inter Variable");
        std::filesystem::remove(assets.root / "assets" / "InterVariable.ttf");
        assets.place("InterVariable.ttf", "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf");
        install_fake_parts();
        fake_parts().build_launcher = std::move(build_launcher);
        set_main_window(window->sdlWindow());
        if (window->sdlWindow() != nullptr) {
            display_window_id = SDL_GetWindowID(window->sdlWindow());
            SDL_SetEventFilter(&drop_display_input, &display_window_id);
        }
        install_renderer_hooks();
    }

    void TearDown() override {
        if (display_window_id != 0) {
            SDL_SetEventFilter(nullptr, nullptr);
            display_window_id = 0;
        }
        if (ui_state() != nullptr) {
            shutdown_hook();
        }
        end_ui_test();
        WindowTest::TearDown();
    }

    // `count` frames, each drawn by the frame hook and presented.
    void frames(int count) {
        present(
            [this](vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer) {
                Ostrel::getFrameHook()(list, framebuffer);
                ++frames_drawn;
            },
            count);
    }

    AssetsFolder assets;
    // Frames the frame hook has finished so far.
    int frames_drawn = 0;

private:
    // SDL's event filter: 0 drops an event the display made for the window
    // whose id `window_id` points to.
    static int SDLCALL drop_display_input(void* window_id, SDL_Event* event) {
        const Uint32 id = *static_cast<const Uint32*>(window_id);
        switch (event->type) {
        case SDL_MOUSEMOTION:
            return event->motion.windowID == id ? 0 : 1;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event->button.windowID == id ? 0 : 1;
        case SDL_MOUSEWHEEL:
            return event->wheel.windowID == id ? 0 : 1;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event->key.windowID == id ? 0 : 1;
        case SDL_TEXTINPUT:
            return event->text.windowID == id ? 0 : 1;
        case SDL_WINDOWEVENT:
            switch (event->window.event) {
            case SDL_WINDOWEVENT_ENTER:
            case SDL_WINDOWEVENT_LEAVE:
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
            case SDL_WINDOWEVENT_TAKE_FOCUS:
                return event->window.windowID == id ? 0 : 1;
            default:
                return 1;
            }
        default:
            return 1;
        }
    }

    Uint32 display_window_id = 0;
};

} // namespace talvexui::test
