// Modals on the running UI and the real input layer: the prompt row for each
// input source (none, keyboard, controller, a multiplayer keyboard player),
// the bindings it leaves out, re-registered actions, the per-frame re-check,
// and tabbed modals whose tabs may refuse to be left.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus_fixture.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/button.h"
#include "talvexui/menus/modal.h"
#include "talvexui/menus/tab_set.h"

namespace talvexui::test {
namespace {

using talvexinput::GameInput;
using talvexinput::InputField;

// Expected key names come from the input layer's own text for the field, so the rows below can be
// compared without spelling out glyphs. The leading 1 is the same value the keyboard bindings pass
// to set_binding().
std::string key_text(int scancode) {
    return InputField {1, scancode}.to_string();
}
// The leading 3 marks a controller button in an InputField. It is a different numbering from
// get_prompt_device_kind(), where a controller is 0.
std::string button_text(int button) {
    return InputField {3, button}.to_string();
}

// Shared helpers for reading the prompt row, sending menu actions and building tabbed modals whose
// callbacks record what happened in the fields at the end.
class ModalTest : public UiTest {
protected:
    // The base fixture comes up first, then the input mode is set. PromptSourceFollowsTheInputMode
    // ends with single-player mode off, so each test sets it again here.
    void SetUp() override {
        UiTest::SetUp();
        talvexinput::set_single_player_mode(true);
    }

    // The prompt row as the user reads it: one line per prompt, its labels'
    // texts joined by spaces.
    static std::vector<std::string> prompt_lines(const Modal* modal) {
        std::vector<std::string> lines;
        // A modal without a prompt row gives the same empty result as one whose row has no
        // prompts. Tests that care about the difference check get_prompt_row() themselves.
        if (modal->get_prompt_row() == nullptr) {
            return lines;
        }
        for (const Element* prompt : modal->get_prompt_row()->get_children()) {
            std::string line;
            for (const Element* label : prompt->get_children()) {
                // The space goes in only once the line has text, so the labels "Close:" and a
                // key's glyph become "Close: " followed by the glyph, with no space in front.
                line += (line.empty() ? "" : " ") + shown_text(label);
            }
            lines.push_back(line);
        }
        return lines;
    }
    // The context has to be open while its focused element is read. The helper opens and closes it
    // itself, so callers close their own open() before calling.
    static Element* focused(ContextId context) {
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    // Hands the action straight to the modal inside its context, without going through the input
    // queue. The effect can be checked at once, with no frame() in between, and no key or button
    // press is involved that could switch the prompt source.
    void menu_action(Modal* modal, MenuAction action) {
        const ContextId context = modal->get_context_id();
        context.open();
        modal->handle_event(Event::menu_action(action));
        context.close();
    }

    // A tabbed modal with named tabs; each tab's body holds one button (its
    // name) and the tab may refuse while its flag is set. Every question and
    // every close is logged as "<tab> can_close <context>" / "<tab> closed
    // <context>".
    TabbedModal* tabbed(int count) {
        TabbedModal* modal = create_tabbed_modal(ModalType::Fullscreen);
        // Sized before any tab is added, because the callbacks index it by tab number. They read
        // it when they are asked, so a test can flip a flag long after the modal was built.
        refuse.assign(static_cast<std::size_t>(count), false);
        for (int i = 0; i < count; ++i) {
            const std::string name = "Tab" + std::to_string(i);
            // The callbacks outlive this loop pass, so they copy name and i and reach the logs
            // through the fixture.
            modal->add_tab(
                name, "id" + std::to_string(i),
                [this, name](ContextId context, Element* body) {
                    built.push_back(name);
                    body_buttons.push_back(context.create_element<Button>(body, name, ButtonStyle::Tertiary, 48));
                },
                [this, i, name](TabCloseContext why) {
                    // The question is logged before the answer is given, so a refusal shows up as
                    // a "can_close" entry with no "closed" after it. The number is 0 when the tab
                    // is left for another or the modal is opened again, and 1 when the modal
                    // closes.
                    log.push_back(name + " can_close " + std::to_string(static_cast<int>(why)));
                    return !refuse[static_cast<std::size_t>(i)];
                },
                [this, name](TabCloseContext why) { log.push_back(name + " closed " + std::to_string(static_cast<int>(why))); });
        }
        return modal;
    }

    // Indexed by tab: true makes that tab's can_close callback answer no.
    std::vector<bool> refuse;
    std::vector<std::string> log;
    // Names in the order the bodies were filled, one entry per fill, so its size also shows
    // whether a body was rebuilt.
    std::vector<std::string> built;
    // Ordered by fill, not by tab: after Tab0 and then Tab2 are shown, Tab2's button is at index
    // 1. The body holds only the current tab's button, so older entries are no longer in it.
    std::vector<Button*> body_buttons;
};

TEST_F(ModalTest, CreatedHiddenInAContextOfItsOwn) {
    Modal* modal = create_modal(ModalType::Fullscreen);
    const ContextId context = modal->get_context_id();
    EXPECT_FALSE(context.is_null());
    EXPECT_FALSE(is_context_shown(context));
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_EQ(modal->get_modal_type(), ModalType::Fullscreen);
    // Pins the numeric value of the enumerator as well as its name.
    EXPECT_EQ(static_cast<int>(ModalType::Fullscreen), 0);
    EXPECT_EQ(modal->get_type_name(), "Modal");
    EXPECT_EQ(modal->get_parent(), context.get_root_element());
    // The overlay first; the prompt row lies in it, outside the box.
    ASSERT_FALSE(modal->get_children().empty());
    EXPECT_EQ(modal->get_children().front(), modal->get_overlay());
    EXPECT_EQ(modal->get_overlay()->get_type_name(), "ModalOverlay");
    ASSERT_NE(modal->get_prompt_row(), nullptr);
    EXPECT_EQ(modal->get_prompt_row()->get_parent(), modal->get_overlay());
    EXPECT_EQ(modal->get_header()->get_parent(), modal->get_modal_box());
    EXPECT_EQ(modal->get_body()->get_parent(), modal->get_modal_box());
    EXPECT_EQ(local_float(modal->get_header(), P::BorderBottomWidth), theme_border_width);
    // local() gives null for a property the element does not set itself, which is how the tests
    // tell "no border" from a border of some width.
    EXPECT_EQ(local(modal->get_header(), P::BorderTopWidth), nullptr);

    TabbedModal* tabbed_modal = create_tabbed_modal(ModalType::Fullscreen);
    EXPECT_NE(tabbed_modal->get_context_id(), context);
    EXPECT_EQ(tabbed_modal->get_type_name(), "TabbedModal");
    // The tab set does not exist until tabs are added, and -1 stands for no current tab.
    EXPECT_EQ(tabbed_modal->get_tab_set(), nullptr);
    EXPECT_EQ(tabbed_modal->get_current_tab(), -1);
}

TEST_F(ModalTest, HeaderAndFooterForms) {
    const ContextId context = create_context();
    context.open();
    // The same element type serves as both bars; the flag passed at creation picks the form.
    for (const bool is_header : {true, false}) {
        auto* bar = context.create_element<ConfigHeaderFooter>(context.get_root_element(), is_header);
        EXPECT_EQ(bar->get_type_name(), "ConfigHeaderFooter");
        // A border on the side that faces the body; the footer also rounds
        // the bottom corners.
        const P border = is_header ? P::BorderBottomWidth : P::BorderTopWidth;
        const P no_border = is_header ? P::BorderTopWidth : P::BorderBottomWidth;
        EXPECT_FLOAT_EQ(local_float(bar, border), theme_border_width) << is_header;
        EXPECT_EQ(local(bar, no_border), nullptr) << is_header;
        // One check covers both forms: the radius must be set for the footer and absent for the
        // header.
        EXPECT_EQ(local(bar, P::BorderBottomLeftRadius) != nullptr, !is_header);
        ASSERT_NE(bar->left, nullptr);
        ASSERT_NE(bar->right, nullptr);
        EXPECT_EQ(bar->left->get_parent(), bar);
        EXPECT_TRUE(bar->is_nav_container());
        EXPECT_TRUE(bar->left->is_nav_container());
        EXPECT_EQ(bar->right->get_navigation_type(), NavigationType::Horizontal);
    }
    context.close();
}

// One modal stays open through all the cases, so each change of mode or device has to be picked up
// while it is showing, not by opening it again.
TEST_F(ModalTest, PromptSourceFollowsTheInputMode) {
    const int keyboard_sp = talvexinput::get_sp_keyboard_profile_index();
    const int controller_sp = talvexinput::get_sp_controller_profile_index();
    Modal* modal = create_modal(ModalType::Fullscreen);
    modal->open();
    struct Case {
        const char* what;
        bool single_player;
        bool controller_input;
        bool keyboard_player;
        // Kind is 0 for a controller, 1 for a keyboard and 2 for no device. Profile is -1 when
        // there is none, and -2 is a marker for the multiplayer keyboard profile, whose index is
        // known only once the player has been assigned inside the loop.
        int kind;
        int profile;
    };
    int mp_keyboard = -1;
    // The order matters: the case without devices must run before the last one, which assigns a
    // player and leaves that player in place.
    for (const Case& c : {Case {"single player, keyboard", true, false, false, 1, keyboard_sp},
             Case {"single player, controller", true, true, false, 0, controller_sp},
             Case {"players without a device", false, false, false, 2, -1}, Case {"player 1 on the keyboard", false, false, true, 1, -2}}) {
        talvexinput::set_single_player_mode(c.single_player);
        if (c.keyboard_player) {
            // The keyboard can join only between the start and the confirmation of an assignment.
            // Player 1 is index 0 in the profile lookup that follows.
            talvexinput::start_player_assignment();
            talvexinput::add_keyboard_to_assignment();
            talvexinput::confirm_player_assignment();
            mp_keyboard = talvexinput::find_mp_keyboard_profile(0);
            ASSERT_GE(mp_keyboard, 0);
        }
        // In single-player mode the last device used decides the source. The third case also gets
        // a key press and still expects kind 2, since with multiple players the source depends on
        // the assigned player instead.
        queue(c.controller_input ? button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B) : key_down(SDLK_a, SDL_SCANCODE_A));
        frame();
        EXPECT_EQ(modal->get_prompt_device_kind(), c.kind) << c.what;
        EXPECT_EQ(modal->get_prompt_profile(), c.profile == -2 ? mp_keyboard : c.profile) << c.what;
        if (c.kind == 2) {
            EXPECT_TRUE(modal->get_prompt_row()->get_children().empty()) << c.what;
        }
    }
    // The multiplayer keyboard profile starts without bindings: nothing to
    // name.
    EXPECT_TRUE(prompt_lines(modal).empty());
}

TEST_F(ModalTest, KeyboardRowNamesTheBoundKeysOnly) {
    const int keyboard = talvexinput::get_sp_keyboard_profile_index();
    // TabLeft on F16 (the UI's own key) and Q: only Q is named.
    talvexinput::set_binding(keyboard, GameInput::TAB_LEFT_MENU, 0, {1, SDL_SCANCODE_F16});
    // Both slots of the action are filled, so the row has to skip the first binding and go on to
    // the second rather than drop the prompt.
    talvexinput::set_binding(keyboard, GameInput::TAB_LEFT_MENU, 1, {1, SDL_SCANCODE_Q});
    TabbedModal* modal = tabbed(2);
    modal->open();
    frame();
    EXPECT_EQ(modal->get_prompt_device_kind(), 1);
    // Back (F15) and TabRight (F17) have nothing to show; Accept has no
    // action.
    EXPECT_EQ(prompt_lines(modal),
        (std::vector<std::string> {"Close: " + key_text(SDL_SCANCODE_ESCAPE), "Previous Tab: " + key_text(SDL_SCANCODE_Q)}));
    ASSERT_EQ(modal->get_prompt_row()->get_children().size(), 2u);
    // Each prompt holds the action's label first and the key's glyph second; only the glyph uses
    // the prompt font.
    const Element* glyph = modal->get_prompt_row()->get_children()[0]->get_children()[1];
    EXPECT_EQ(std::get<std::string>(local(glyph, P::FontFamily)->value), "promptfont");
    EXPECT_EQ(local(glyph, P::FontWeight)->as_int(), 400);
    EXPECT_EQ(local_color(modal->get_prompt_row()->get_children()[0], P::Color), theme(ThemeColor::TextA80));
}

TEST_F(ModalTest, NextFrameAfterControllerInputNamesTheButtons) {
    TabbedModal* modal = tabbed(2);
    modal->open();
    frame();
    const std::vector<std::string> keyboard_row = prompt_lines(modal);
    // The tabbed modal has tab actions too, but without the extra Q binding their keyboard keys
    // are not named, which leaves Close alone.
    EXPECT_EQ(keyboard_row, (std::vector<std::string> {"Close: " + key_text(SDL_SCANCODE_ESCAPE)}));

    // A controller button that no menu action uses: only the input source
    // changes.
    queue(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B));
    frame();
    EXPECT_EQ(modal->get_prompt_device_kind(), 0);
    // The controller names all four actions. "Back" here is the menu action on the X button, while
    // the controller's own BACK button is the one that closes.
    EXPECT_EQ(prompt_lines(modal),
        (std::vector<std::string> {"Back: " + button_text(SDL_CONTROLLER_BUTTON_X), "Close: " + button_text(SDL_CONTROLLER_BUTTON_BACK),
            "Previous Tab: " + button_text(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
            "Next Tab: " + button_text(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)}));

    // Back to the keyboard.
    queue(key_down(SDLK_a, SDL_SCANCODE_A));
    frame();
    EXPECT_EQ(prompt_lines(modal), keyboard_row);
}

TEST_F(ModalTest, ARegisteredActionIsReplaced) {
    Modal* modal = create_modal(ModalType::Fullscreen);
    std::vector<std::string> ran;
    // Registering the same action twice must leave a single entry, with both the label and the
    // callback taken from the second call.
    modal->set_menu_action(
        MenuAction::Accept, [&ran] { ran.push_back("first"); }, "First");
    modal->set_menu_action(
        MenuAction::Accept, [&ran] { ran.push_back("second"); }, "Second");
    // An empty label keeps the action out of the row.
    modal->set_menu_action(
        MenuAction::Apply, [&ran] { ran.push_back("apply"); }, "");
    modal->open();
    frame();
    EXPECT_EQ(prompt_lines(modal),
        (std::vector<std::string> {"Second: " + key_text(SDL_SCANCODE_RETURN), "Close: " + key_text(SDL_SCANCODE_ESCAPE)}));
    menu_action(modal, MenuAction::Accept);
    menu_action(modal, MenuAction::Apply);
    menu_action(modal, MenuAction::TabLeft); // not registered: nothing
    // Apply ran although the row does not list it: an empty label hides the prompt but keeps the
    // action working.
    EXPECT_EQ(ran, (std::vector<std::string> {"second", "apply"}));
}

TEST_F(ModalTest, ToggleClosesAndCallsTheCloseCallback) {
    Modal* modal = create_modal(ModalType::Fullscreen);
    int closes = 0;
    modal->set_close_callback([&closes] { ++closes; });
    modal->open();
    EXPECT_TRUE(is_context_shown(modal->get_context_id()));
    EXPECT_TRUE(modal->get_is_open());
    // No Toggle action is registered by the test; closing on it is built into the modal.
    menu_action(modal, MenuAction::Toggle);
    EXPECT_FALSE(is_context_shown(modal->get_context_id()));
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_EQ(closes, 1);
    // Closing a closed modal hides nothing and still calls back.
    EXPECT_TRUE(modal->close());
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(ModalTest, BodyFollowsTheCurrentTab) {
    TabbedModal* modal = tabbed(3);
    ASSERT_NE(modal->get_tab_set(), nullptr);
    EXPECT_EQ(modal->get_tab_set()->get_tabs().size(), 3u);
    EXPECT_EQ(local_float(modal->get_header(), P::PaddingLeft), 0.0f);
    modal->open();
    // The first tab becomes current during open(), but its body is filled only by the next frame.
    EXPECT_EQ(modal->get_current_tab(), 0);
    frame();
    EXPECT_EQ(built, (std::vector<std::string> {"Tab0"}));
    ASSERT_EQ(modal->get_body()->get_children().size(), 1u);
    EXPECT_EQ(modal->get_body()->get_children()[0], body_buttons[0]);
    EXPECT_EQ(focused(modal->get_context_id()), modal->get_tab_set()->get_tabs()[0]);

    modal->set_selected_tab(std::string("id2"));
    frame();
    EXPECT_EQ(built, (std::vector<std::string> {"Tab0", "Tab2"}));
    ASSERT_EQ(modal->get_body()->get_children().size(), 1u);
    EXPECT_EQ(modal->get_body()->get_children()[0], body_buttons[1]);
    // The rendered tab is the one whose body is built; it catches up with the current tab during
    // the frame.
    EXPECT_EQ(modal->get_rendered_tab(), 2);
    // Unknown ids and out-of-range indices change nothing.
    modal->set_selected_tab(std::string("nope"));
    modal->set_selected_tab(-1);
    modal->set_selected_tab(3);
    frame();
    EXPECT_EQ(modal->get_current_tab(), 2);
    EXPECT_EQ(built.size(), 2u);
    // One pair only, from the move to Tab2. The first open() asked no tab, and the three ignored
    // selections did not ask Tab2 either.
    EXPECT_EQ(log, (std::vector<std::string> {"Tab0 can_close 0", "Tab0 closed 0"}));
}

TEST_F(ModalTest, ARefusingTabKeepsTheModalOpen) {
    TabbedModal* modal = tabbed(2);
    modal->open();
    // Set after open(), so that only the close attempts meet the refusal.
    refuse[0] = true;
    EXPECT_FALSE(modal->close());
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_TRUE(is_context_shown(modal->get_context_id()));
    // The Toggle action asks the same.
    menu_action(modal, MenuAction::Toggle);
    EXPECT_TRUE(modal->get_is_open());
    // Two attempts, two questions and no "closed" entry: a refused close must not run the tab's
    // closed callback.
    EXPECT_EQ(log, (std::vector<std::string> {"Tab0 can_close 1", "Tab0 can_close 1"}));

    refuse[0] = false;
    EXPECT_TRUE(modal->close());
    EXPECT_FALSE(is_context_shown(modal->get_context_id()));
    EXPECT_EQ(log.back(), "Tab0 closed 1");
}

TEST_F(ModalTest, EachOpenRechecksTheCurrentTabAndShowsTheContextOnce) {
    TabbedModal* modal = tabbed(3);
    modal->set_selected_tab(1);
    ASSERT_EQ(modal->get_current_tab(), 1);
    // Drops whatever the selection before opening logged, so that only the two open() calls are
    // counted.
    log.clear();
    modal->open();
    modal->open();
    EXPECT_TRUE(error_boxes().empty());
    // Each open() selects the current tab afresh, which asks and closes it with context 0 before
    // it is current again. The second call finds the modal already shown and must not raise an
    // error box.
    EXPECT_EQ(log, (std::vector<std::string> {"Tab1 can_close 0", "Tab1 closed 0", "Tab1 can_close 0", "Tab1 closed 0"}));
    EXPECT_EQ(modal->get_current_tab(), 1);

    // A refusal at open keeps the tab.
    refuse[1] = true;
    modal->open();
    EXPECT_EQ(modal->get_current_tab(), 1);
    EXPECT_EQ(modal->get_tab_set()->get_selected_index(), 1);
}

TEST_F(ModalTest, TabActionsWrapAndRespectRefusals) {
    TabbedModal* modal = tabbed(3);
    TabSet* tabs = modal->get_tab_set();
    modal->open();
    modal->set_selected_tab(2);
    frame();
    ASSERT_EQ(modal->get_current_tab(), 2);

    // TabRight on the last tab: the first tab, focused.
    menu_action(modal, MenuAction::TabRight);
    // With three tabs, moving right from index 2 wraps to 0. The selection in the tab set and the
    // focus have to move together with the current tab.
    EXPECT_EQ(modal->get_current_tab(), 0);
    EXPECT_EQ(tabs->get_selected_index(), 0);
    EXPECT_EQ(focused(modal->get_context_id()), tabs->get_tabs()[0]);
    // TabLeft from the first: the last.
    menu_action(modal, MenuAction::TabLeft);
    EXPECT_EQ(modal->get_current_tab(), 2);
    EXPECT_EQ(focused(modal->get_context_id()), tabs->get_tabs()[2]);
    // Lets the body settle on the last tab before its button is used. Tab2 is the only body filled
    // in this test, so the last entry in body_buttons is its button.
    frame();

    // The current tab refuses: TabLeft moves neither the tab nor the focus.
    ContextId context = modal->get_context_id();
    context.open();
    // Focus starts inside the body, so that a refused move which still shifted the focus to a tab
    // would be noticed.
    ASSERT_TRUE(body_buttons.back()->focus());
    context.close();
    refuse[2] = true;
    menu_action(modal, MenuAction::TabLeft);
    EXPECT_EQ(modal->get_current_tab(), 2);
    EXPECT_EQ(tabs->get_selected_index(), 2);
    EXPECT_EQ(focused(context), body_buttons.back());
    // A click on another tab is refused the same way.
    context.open();
    // The click goes directly to the tab element, so its position does not matter, and the context
    // must be open for it as for any other event.
    tabs->get_tabs()[1]->handle_event(Event::click(0, 0));
    context.close();
    EXPECT_EQ(tabs->get_selected_index(), 2);

    // Back focuses the selected tab.
    menu_action(modal, MenuAction::Back);
    // Tab2 is still set to refuse, but Back only moves the focus from the body to the selected tab
    // and does not leave it.
    EXPECT_EQ(focused(context), tabs->get_tabs()[2]);
}

TEST_F(ModalTest, TabsWithoutCallbacksAlwaysLetGo) {
    TabbedModal* modal = create_tabbed_modal(ModalType::Fullscreen);
    int fills = 0;
    for (const char* name : {"A", "B"}) {
        // The name doubles as the id. Null can_close and closed callbacks are allowed and count as
        // consent.
        modal->add_tab(
            name, name, [&fills](ContextId, Element*) { ++fills; }, nullptr, nullptr);
    }
    modal->open();
    menu_action(modal, MenuAction::TabRight);
    EXPECT_EQ(modal->get_current_tab(), 1);
    menu_action(modal, MenuAction::TabRight);
    EXPECT_EQ(modal->get_current_tab(), 0);
    frame();
    // The tab went from A to B and back to A before any frame ran, so the body is filled once, for
    // the tab that is current when the frame comes, and not once per change.
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(modal->close());
    EXPECT_FALSE(modal->get_is_open());
}

} // namespace
} // namespace talvexui::test
