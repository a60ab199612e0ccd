#pragma once
// The whole UI in a real window, run through the renderer's three hook
// slots: fresh process state, the fixture fonts with Inter as the primary
// font, the fake parts with a launcher page the test builds, the window as
// the main window and the hooks installed. The test starts the UI with the
// init hook and draws frames through the frame hook.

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
        install_renderer_hooks();
    }

    void TearDown() override {
        if (ui_state() != nullptr) {
            shutdown_hook();
        }
        end_ui_test();
        WindowTest::TearDown();
    }

    void frames(int count) {
        present([](vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer) { Ostrel::getFrameHook()(list, framebuffer); },
            count);
    }

    AssetsFolder assets;
};

} // namespace talvexui::test
