// The UI frame with queued SDL events and a hand-driven clock: the switch
// between mouse mode and keyboard/controller mode, Escape and F8, the left
// stick and the controller buttons as navigation keys with their repeat,
// binding capture, the launcher, and the pixel ratio.

#include <gtest/gtest.h>

#include <vector>

#include "recording_element.h"
#include "talvexinput/events.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

constexpr std::uint32_t keys_bits = event_bit(EventType::Navigate) | event_bit(EventType::MenuAction) | event_bit(EventType::Click);
constexpr std::uint64_t ms = 1'000'000;

class FrameTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        page = create_context();
        page.open();
        target = page.create_element<RecordingElement>(page.get_root_element(), keys_bits);
        target->enable_focus();
        page.set_autofocus_element(target);
        page.close();
        show_context(page);
        frame();
        target->events.clear(); // its first Update
        render.geometry = 0;
    }

    MenuAction last_menu_action() const {
        for (auto it = target->events.rbegin(); it != target->events.rend(); ++it) {
            if (it->type == EventType::MenuAction) {
                return std::get<EventMenuAction>(it->variant).action;
            }
        }
        return MenuAction::None;
    }

    UIState& state() { return *ui_state(); }
    std::size_t navigations(NavDirection direction) const {
        std::size_t n = 0;
        for (const Event& e : target->events) {
            n += e.type == EventType::Navigate && std::get<EventNavigate>(e.variant).direction == direction;
        }
        return n;
    }
    void keyboard_mode() {
        queue(key_down(SDLK_a, SDL_SCANCODE_A));
        frame();
        ASSERT_FALSE(state().mouse_active);
    }

    ContextId page;
    RecordingElement* target = nullptr;
};

TEST_F(FrameTest, MouseMovesOfAHundredPixelsSwitchToMouseMode) {
    EXPECT_TRUE(is_mouse_active()); // until the first frame with input
    keyboard_mode();
    EXPECT_FALSE(is_mouse_active());
    EXPECT_TRUE(state().input_mode_known);
    // Keyboard input focuses the context's autofocus element.
    EXPECT_EQ(engine()->focus_element(), target->get_rml_element());

    queue(mouse_motion(99, 0));
    frame();
    EXPECT_FALSE(state().mouse_active);
    queue(mouse_motion(100, 0));
    frame();
    EXPECT_TRUE(state().mouse_active);
    EXPECT_TRUE(is_mouse_active());
    EXPECT_EQ(state().last_mouse_x, 100);
    // Mouse mode takes the focus away.
    EXPECT_NE(engine()->focus_element(), target->get_rml_element());
}

TEST_F(FrameTest, ControllerModeIgnoresMovementButNotButtons) {
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_X));
    frame();
    EXPECT_TRUE(is_cont_active());
    EXPECT_FALSE(state().mouse_active);
    queue(mouse_motion(500, 500));
    frame();
    EXPECT_FALSE(state().mouse_active);
    EXPECT_TRUE(is_cont_active());
    queue(mouse_button(SDL_MOUSEBUTTONDOWN, 500, 500));
    frame();
    EXPECT_TRUE(state().mouse_active);
    EXPECT_FALSE(is_cont_active());
}

TEST_F(FrameTest, EscapeSetsNoFlagsAndOpensTheConfigModalInAGame) {
    queue(mouse_motion(300, 300));
    frame();
    ASSERT_TRUE(state().mouse_active);
    queue(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_TRUE(state().mouse_active);
    EXPECT_EQ(fake_parts().config_opens, 0);
    // Nothing is focused in mouse mode; the page's menu hears Toggle all the
    // same.
    EXPECT_EQ(target->count(EventType::MenuAction), 1u);
    EXPECT_EQ(last_menu_action(), MenuAction::Toggle);

    talvex::game_status().store(talvex::game_status_starting);
    queue(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_EQ(fake_parts().config_opens, 1);
    EXPECT_TRUE(is_context_shown(fake_parts().config_modal));
    // While it is open, Escape is the modal's own business.
    queue(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_EQ(fake_parts().config_opens, 1);
}

// A native file dialog is modal: input queued while one is open is dropped
// when the frame takes it, after the dialog; the releases among it still end
// the holds of a button and of the stick, which would repeat otherwise.
TEST_F(FrameTest, InputQueuedWhileAFileDialogIsOpenIsDroppedButItsReleasesEndHolds) {
    bool dialog_open = false;
    UiParts parts = get_ui_parts();
    parts.is_file_dialog_open = [&dialog_open] { return dialog_open; };
    set_ui_parts(parts);
    keyboard_mode();
    target->events.clear();
    struct Hold {
        const char* what;
        SDL_Event press;
        SDL_Event release;
    };
    const std::vector<Hold> holds {
        {"D-pad", button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
            button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_DOWN)},
        {"stick", axis(SDL_CONTROLLER_AXIS_LEFTY, 30000), axis(SDL_CONTROLLER_AXIS_LEFTY, 1000)},
    };
    std::size_t downs = 0;
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.what);
        queue(hold.press);
        frame();
        EXPECT_EQ(navigations(NavDirection::Down), ++downs);
        // The press opened a dialog (as Accept opens the ROM dialog); the
        // release, a key, a click and another press come while it is open.
        dialog_open = true;
        queue(hold.release);
        queue(key_down(SDLK_UP, SDL_SCANCODE_UP));
        queue(key_down(SDLK_RETURN, SDL_SCANCODE_RETURN));
        queue(mouse_motion(600, 600));
        queue(mouse_button(SDL_MOUSEBUTTONDOWN, 600, 600));
        queue(mouse_button(SDL_MOUSEBUTTONUP, 600, 600));
        queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
        dialog_open = false;
        frame();
        clock.advance_by(1000 * ms);
        frame();
        EXPECT_EQ(navigations(NavDirection::Down), downs) << "the held key repeats after the dialog";
        EXPECT_EQ(navigations(NavDirection::Up), 0u);
        EXPECT_EQ(navigations(NavDirection::Left), 0u);
        EXPECT_EQ(target->count(EventType::MenuAction), 0u);
        EXPECT_EQ(target->count(EventType::Click), 0u);
        EXPECT_FALSE(state().mouse_active);
        EXPECT_FALSE(state().stick_y_held);
    }
    // Input once the dialog has closed is taken.
    queue(key_down(SDLK_UP, SDL_SCANCODE_UP));
    frame();
    EXPECT_EQ(navigations(NavDirection::Up), 1u);
}

TEST_F(FrameTest, F8TogglesTheDebuggerOnlyInDebugMode) {
    queue(mouse_motion(300, 300));
    frame();
    queue(key_down(SDLK_F8, SDL_SCANCODE_F8));
    frame();
    EXPECT_FALSE(engine()->debugger_visible());
    EXPECT_FALSE(state().mouse_active); // keyboard input either way
    fake_parts().debug_mode = true;
    queue(key_down(SDLK_F8, SDL_SCANCODE_F8));
    frame();
    EXPECT_TRUE(engine()->debugger_visible());
}

TEST_F(FrameTest, StickPressesOncePastHalfAndRepeats) {
    keyboard_mode();
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 16384)); // exactly 0.5
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 0u);
    EXPECT_FALSE(state().stick_y_held);

    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 16385));
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 1u);
    EXPECT_TRUE(state().stick_y_held);
    EXPECT_TRUE(is_cont_active());
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 30000)); // still held: no new press
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 1u);

    clock.advance_by(499 * ms);
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 1u);
    clock.advance_by(1 * ms);
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 2u);
    clock.advance_by(49 * ms);
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 2u);
    clock.advance_by(1 * ms);
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 3u);

    // Back under 0.15: released, no more repeats.
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 4000));
    frame();
    EXPECT_FALSE(state().stick_y_held);
    clock.advance_by(1000 * ms);
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 3u);

    // Left on the X axis.
    queue(axis(SDL_CONTROLLER_AXIS_LEFTX, -20000));
    frame();
    EXPECT_EQ(navigations(NavDirection::Left), 1u);
}

TEST_F(FrameTest, AStickDeflectionConsumedByACaptureDoesNotNavigate) {
    keyboard_mode();
    SDL_Event consumed {};
    consumed.type = SDL_USEREVENT;
    consumed.user.code = 1;
    queue(consumed);
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 30000));
    frame();
    EXPECT_EQ(navigations(NavDirection::Down), 0u);
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 0));
    frame();
    EXPECT_FALSE(state().stick_y_held);
    EXPECT_EQ(navigations(NavDirection::Down), 0u);
}

TEST_F(FrameTest, ControllerButtonsStandForKeys) {
    keyboard_mode();
    ASSERT_GE(talvexinput::get_player_profile(0, talvexinput::InputDevice::Controller), 0);
    // A is bound to Accept (Menu) in the default profile: Return.
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A));
    frame();
    ASSERT_EQ(target->count(EventType::MenuAction), 1u);
    EXPECT_EQ(last_menu_action(), MenuAction::Accept);
    queue(button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A));
    frame();
    clock.advance_by(600 * ms);
    frame();
    EXPECT_EQ(target->count(EventType::MenuAction), 1u); // released: no repeat

    // The D-pad, bound to no menu action: the arrow keys.
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    frame();
    EXPECT_EQ(navigations(NavDirection::Right), 1u);
    // Another button stands for no key, but is controller input.
    queue(mouse_motion(900, 900));
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_LEFTSTICK));
    frame();
    EXPECT_TRUE(is_cont_active());
    EXPECT_FALSE(state().mouse_active);
}

TEST_F(FrameTest, CaptureDrainsEverythingButTheMenuShortcut) {
    queue(mouse_motion(300, 300));
    frame();
    talvexinput::start_binding_capture(0, 4, 0, 1);
    ASSERT_TRUE(talvexinput::is_input_claimed());
    talvex::game_status().store(talvex::game_status_starting);
    queue(key_down(SDLK_a, SDL_SCANCODE_A));
    queue(axis(SDL_CONTROLLER_AXIS_LEFTY, 30000));
    queue(key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    frame();
    EXPECT_TRUE(state().mouse_active);
    EXPECT_FALSE(state().stick_y_held);
    EXPECT_TRUE(target->events.empty());
    EXPECT_EQ(fake_parts().config_opens, 1);
    SDL_Event left;
    EXPECT_FALSE(try_dequeue_event(left));
    talvexinput::cancel_binding_capture();
}

TEST_F(FrameTest, TheLauncherComesBackUntilAGameStarts) {
    hide_context(page);
    frame();
    EXPECT_TRUE(is_context_shown(fake_parts().launcher));
    EXPECT_EQ(fake_parts().launcher_updates, 1);
    hide_all_contexts();
    talvex::game_status().store(talvex::game_status_starting);
    render.geometry = 0;
    frame();
    EXPECT_TRUE(ui_state()->shown_contexts.empty());
    EXPECT_EQ(fake_parts().launcher_updates, 1);
    EXPECT_EQ(render.geometry, 0);
}

TEST_F(FrameTest, PixelRatioFollowsTheFramebufferHeight) {
    frame(1920, 1080);
    EXPECT_FLOAT_EQ(engine()->density_independent_pixel_ratio(), 1.0f);
    EXPECT_EQ(engine()->dimensions(), (uiengine::Vector2i {1920, 1080}));
    frame(3840, 2160);
    EXPECT_FLOAT_EQ(engine()->density_independent_pixel_ratio(), 2.0f);
    EXPECT_EQ(engine()->dimensions(), (uiengine::Vector2i {3840, 2160}));
}

TEST_F(FrameTest, ClickReachesTheElementAndMarksTheWindowMouseActive) {
    page.open();
    Element* window = page.create_element<Element>(page.get_root_element());
    window->set_attribute("id", "window");
    target->set_parent(window);
    target->set_width(200.0f, Unit::Px);
    target->set_height(100.0f, Unit::Px);
    page.close();
    frame();
    queue(mouse_motion(50, 50));
    queue(mouse_button(SDL_MOUSEBUTTONDOWN, 50, 50));
    queue(mouse_button(SDL_MOUSEBUTTONUP, 50, 50));
    frame();
    EXPECT_EQ(target->count(EventType::Click), 1u);
    EXPECT_TRUE(window->get_rml_element()->has_attribute("mouse-active"));
    keyboard_mode();
    EXPECT_FALSE(window->get_rml_element()->has_attribute("mouse-active"));
}

TEST_F(FrameTest, MouseModeFromTheMainThreadKeepsTheFocus) {
    // The window's close button: the cursor shows, and the quit prompt
    // opened just before keeps "Cancel" focused.
    keyboard_mode();
    ASSERT_EQ(engine()->focus_element(), target->get_rml_element());
    activate_mouse_mode();
    EXPECT_TRUE(is_mouse_active());
    EXPECT_EQ(engine()->focus_element(), target->get_rml_element());
}

TEST_F(FrameTest, ThePointerComingInIsNoMoveOfTheMouse) {
    // A window opened under a resting pointer: SDL reports the crossing and
    // where the pointer is. The keyboard keeps its focus; a move of a
    // hundred pixels from there is the mouse's.
    keyboard_mode();
    SDL_Event entered {};
    entered.type = SDL_WINDOWEVENT;
    entered.window.event = SDL_WINDOWEVENT_ENTER;
    queue(entered);
    queue(mouse_motion(800, 450));
    frame();
    EXPECT_FALSE(state().mouse_active);
    EXPECT_EQ(engine()->focus_element(), target->get_rml_element());
    queue(mouse_motion(800, 549));
    frame();
    EXPECT_FALSE(state().mouse_active);
    queue(mouse_motion(800, 550));
    frame();
    EXPECT_TRUE(state().mouse_active);
    EXPECT_NE(engine()->focus_element(), target->get_rml_element());
}

TEST_F(FrameTest, AKeyAfterTheMouseFocusesTheContextsAutofocusElement) {
    // A context shown in mouse mode (nothing focused) whose autofocus
    // element comes after another focusable element in tab order, as the
    // quit prompt's "Cancel" after "Quit": a key goes to it, not to the
    // first.
    queue(mouse_motion(300, 300));
    frame();
    ASSERT_TRUE(state().mouse_active);
    const ContextId prompt = create_context();
    prompt.open();
    RecordingElement* first = prompt.create_element<RecordingElement>(prompt.get_root_element(), keys_bits);
    first->enable_focus();
    RecordingElement* second = prompt.create_element<RecordingElement>(prompt.get_root_element(), keys_bits);
    second->enable_focus();
    prompt.set_autofocus_element(second);
    prompt.close();
    show_context(prompt);
    frame();
    ASSERT_EQ(engine()->focus_element()->owner_document(), prompt.get_document());
    ASSERT_NE(engine()->focus_element(), second->get_rml_element());
    queue(key_down(SDLK_a, SDL_SCANCODE_A));
    frame();
    EXPECT_EQ(engine()->focus_element(), second->get_rml_element());
}

} // namespace
} // namespace talvexui::test
