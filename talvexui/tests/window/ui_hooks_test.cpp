// The UI run by the renderer's three hook slots in a real window: the init
// hook starts the UI on the device, the fake launcher shows a page, a click
// queued as the main thread would reaches an element and puts the page's
// "window" element into mouse mode, the frames are grabbed and checked at
// chosen pixels, and the shut-down hook stops the UI with the validation
// layer silent.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/recording_element.h"
#include "hooked_ui_fixture.h"

namespace talvexui::test {
namespace {

constexpr Rgb hooked_panel_rgb {224, 32, 32};

class UiHooksTest : public HookedUiTest {
protected:
    void SetUp() override {
        start(480, 320, nullptr, [this] { build_page(); });
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        assets.place("talvex.rcss", std::filesystem::path(TALVEXUI_SOURCE_ASSETS) / "talvex.rcss");
        set_typography_preset(Typography {7}, 24.0f, 0.0f, 400, 0);
#ifdef _WIN32
        // The test window is a native one here: SDL's view of it is the main
        // window the UI reads its size from, as the program's own window is.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        video_started = true;
        main_window = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->renderWindow().window)));
        ASSERT_NE(main_window, nullptr) << SDL_GetError();
        set_main_window(main_window);
#endif
    }

#ifdef _WIN32
    // SDL lets go of the window before the test window goes.
    void TearDown() override {
        if (main_window != nullptr) {
            if (ui_state() != nullptr) {
                shutdown_hook();
            }
            set_main_window(nullptr);
            SDL_DestroyWindow(main_window);
        }
        if (video_started) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        HookedUiTest::TearDown();
    }
    SDL_Window* main_window = nullptr;
    bool video_started = false;
#endif

    // The launcher's page: a "window" element over the whole document, a
    // red panel that takes clicks, and a label.
    void build_page() {
        ContextId launcher = fake_parts().launcher;
        launcher.open();
        Element* page = launcher.create_element<Element>(launcher.get_root_element());
        page->set_attribute("id", "window");
        page->set_width(100.0f, Unit::Percent);
        page->set_height(100.0f, Unit::Percent);
        panel = launcher.create_element<RecordingElement>(page, event_bit(EventType::Click));
        panel->set_position(Position::Absolute);
        panel->set_left(40.0f, Unit::Px);
        panel->set_top(40.0f, Unit::Px);
        panel->set_width(200.0f, Unit::Px);
        panel->set_height(100.0f, Unit::Px);
        panel->set_background_color(Color {224, 32, 32, 255});
        panel->set_border_radius(12.0f, Unit::Px);
        Label* label = launcher.create_element<Label>(page, LabelStyle::Small);
        label->set_text_unsafe("<b>Start</b> Game"); // bold from "talvex.rcss"
        label->set_position(Position::Absolute);
        label->set_left(260.0f, Unit::Px);
        label->set_top(40.0f, Unit::Px);
        label->set_width(210.0f, Unit::Px);
        label->set_color(Color {255, 255, 255, 255});
        launcher.close();
    }

    void frames(int count = 3) { HookedUiTest::frames(count); }

    RecordingElement* panel = nullptr;
};

TEST_F(UiHooksTest, StartDriveDrawAndStop) {
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    EXPECT_EQ(ui_state()->main_context->dimensions(), (uiengine::Vector2i {480, 320}));
    ASSERT_NE(panel, nullptr);

    frames();
    EXPECT_TRUE(is_context_shown(fake_parts().launcher));
    const vantil::test::Image shown = window->grabPresented("ui_hooks_launcher");
    ASSERT_EQ(shown.width, 480u);
    EXPECT_TRUE(near(at(shown, 140, 90), hooked_panel_rgb));
    EXPECT_TRUE(near(at(shown, 41, 41), game_rgb)); // the rounded corner
    EXPECT_TRUE(near(at(shown, 400, 300), game_rgb));
    // The label's text, 24 dp on a frame 320 pixels high (a dp is 320 / 1080
    // pixels).
    int ink = 0;
    for (std::uint32_t y = 40; y < 80; ++y) {
        for (std::uint32_t x = 260; x < 470; ++x) {
            ink += !near(at(shown, x, y), game_rgb, 24);
        }
    }
    EXPECT_GT(ink, 50);

    // A click as the main thread hands it over.
    queue_event(UiTest::mouse_motion(140, 90));
    queue_event(UiTest::mouse_button(SDL_MOUSEBUTTONDOWN, 140, 90));
    queue_event(UiTest::mouse_button(SDL_MOUSEBUTTONUP, 140, 90));
    frames(1);
    EXPECT_EQ(panel->count(EventType::Click), 1u);
    uiengine::Element* page = fake_parts().launcher.get_document()->element_by_id("window");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->has_attribute("mouse-active"));
    EXPECT_TRUE(is_mouse_active());

    Ostrel::getShutdownHook()();
    EXPECT_EQ(ui_state(), nullptr);
    EXPECT_FALSE(is_context_capturing_input());
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

} // namespace
} // namespace talvexui::test
