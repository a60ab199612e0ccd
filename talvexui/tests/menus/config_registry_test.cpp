// The settings registry and its modal: every misuse message, the tab order
// and the header buttons, the unapplied-changes prompt when the modal closes
// or another tab is chosen, the file written when a tab without confirmation
// is left, and the Quit button before and after a game start.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "talvex/run_state.h"
#include "talvexui/button.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/menus/tab_set.h"
#include "talvexui/prompt.h"
#include "talvexui/theme.h"

namespace talvexui::test {
namespace {

using talvex::config::ConfigValue;

// Runs the call and returns the text of the std::runtime_error it throws. A call that throws
// nothing gives the placeholder text instead, so a comparison with an expected message fails
// readably. Other exception types pass through to the test framework.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

// The base SetUp leaves the UI unstarted, so each test registers its tabs, calls finalize and then
// start, in that order. Only then is there a modal for the helpers below to work on.
class ConfigRegistryTest : public ConfigTest {
protected:
    // General (no confirmation), Graphics (confirmation) and a tab of its own.
    void register_tabs() {
        // The order here fixes the tab indices the tests compare against: general is 0, graphics 1
        // and controls 2.
        config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
        config::create_graphics_tab("Graphics");
        config::create_tab("Controls", "controls", [](ContextId, Element*) {}, {}, {});
    }

    // Sends the click straight to the element, so its position and what covers it play no part.
    // The modal's context has to be open while the event is handled and is closed again
    // afterwards.
    void click(Element* element) {
        const ContextId context = config::get_config_modal_context_id();
        context.open();
        element->handle_event(Event::click(0, 0));
        context.close();
    }
    // Index 0 is Quit and index 1 is the X that closes the modal. An index past the last button
    // throws from at(), and a child of another type gives null.
    IconButton* header_button(std::size_t index) {
        return dynamic_cast<IconButton*>(config::get_config_modal()->get_header()->right->get_children().at(index));
    }
    talvex::config::Config& graphics() { return config::get_config("graphics"); }
};

TEST_F(ConfigRegistryTest, EveryMisuseNamesTheMissingStep) {
    register_tabs();
    // A copy of the graphics tab's builder, taken now because the registry is emptied before it is
    // called at the end of this test.
    const auto captured = config::get_tab_entries()[1].create_contents;
    // These run after registration but before finalize, which is what makes init_modal complain
    // about unloaded configurations. Neither "sound" nor "mods" is among the registered tabs.
    const std::vector<std::pair<std::function<void()>, std::string>> before_start = {
        {[] { config::get_config("sound"); }, "Could not find config with ID 'sound'."},
        {[] { config::init_modal(); }, "Configurations have not been loaded. Call talvexui::config::finalize() first."},
        {[] { config::set_config_tab("mods"); }, "No tab with ID 'mods' has been added to the config modal."},
        {[] { config::open_config_modal(); }, "Config modal has not been initialized."},
        {[] { config::get_config_modal(); }, "Config modal has not been initialized."},
        {[] { config::get_config_modal_context_id(); }, "Config modal has not been initialized."},
    };
    for (const auto& [call, text] : before_start) {
        EXPECT_EQ(message_of(call), text);
    }

    config::finalize();
    // A second finalize loads nothing: a file changed meanwhile is not read.
    talvex_test::write_text(app / "general.json", R"({"joystick_deadzone": 40})");
    EXPECT_EQ(message_of([] { config::finalize(); }), "Configurations have already been loaded.");
    EXPECT_EQ(config::get_joystick_deadzone(), 5.0);

    start();
    EXPECT_EQ(message_of([] { config::init_modal(); }), "Config modal has already been initialized.");
    // After start an unknown tab id changes nothing.
    config::set_config_tab("graphics");
    // The same call threw before the start; now it is ignored and the tab stays at index 1,
    // graphics.
    config::set_config_tab("mods");
    EXPECT_EQ(config::get_config_modal()->get_current_tab(), 1);

    // A page whose configuration is gone.
    talvexui::test_hooks::reset_menus_state();
    // The builder looks its configuration up by ID when it is called, not when the tab is
    // registered, so it reports the missing one even with an empty context and no parent.
    EXPECT_EQ(message_of([&] { captured(ContextId {}, nullptr); }), "No config with ID 'graphics' has been added to the config modal.");
}

TEST_F(ConfigRegistryTest, ModalHoldsTheTabsInRegistrationOrderAndTwoHeaderButtons) {
    register_tabs();
    config::create_config_tab("Sound", "sound", false);
    config::create_tab("Mods", "mods", [](ContextId, Element*) {}, {}, {});
    config::finalize();
    start();

    TabbedModal* modal = config::get_config_modal();
    EXPECT_EQ(get_ui_parts().get_config_modal_context_id(), modal->get_context_id());
    EXPECT_FALSE(is_context_shown(modal->get_context_id()));
    std::vector<std::string> ids;
    for (const TabContext& tab : modal->get_tabs()) {
        ids.push_back(tab.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string> {"general", "graphics", "controls", "sound", "mods"}));
    EXPECT_EQ(modal->get_tab_set()->get_selected_index(), 0);
    ASSERT_EQ(modal->get_header()->right->get_children().size(), 2u);
    EXPECT_EQ(header_button(0)->get_svg()->get_rml_element()->attribute_or("src", ""), "icons/Quit.svg");
    EXPECT_EQ(header_button(1)->get_svg()->get_rml_element()->attribute_or("src", ""), "icons/X.svg");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(header_button(i)->get_style(), ButtonStyle::Basic);
        // 56 dp square with the border.
        EXPECT_FLOAT_EQ(local_float(header_button(i), P::Width) + 2.0f * theme_border_width, 56.0f);
    }

    // The UI parts select a tab and open the modal.
    get_ui_parts().set_config_tab("sound");
    get_ui_parts().open_config_modal();
    EXPECT_TRUE(is_context_shown(modal->get_context_id()));
    // The tab chosen while the modal was closed is still current once it opens: general 0,
    // graphics 1, controls 2, sound 3.
    EXPECT_EQ(modal->get_current_tab(), 3);
}

TEST_F(ConfigRegistryTest, UnappliedGraphicsChangesAskBeforeTheModalCloses) {
    register_tabs();
    config::finalize();
    start();
    config::set_config_tab("graphics");
    config::open_config_modal();
    frame();
    TabbedModal* modal = config::get_config_modal();

    struct Case {
        bool apply;
        // The stored res_option once the prompt is answered: discarding keeps the 2 it had before,
        // applying stores the 0 set below.
        std::uint32_t stored_afterwards;
    };
    // Discard has to come first. It leaves 2 stored, so setting 0 in the second round is a change
    // again; after an apply, 0 would already be stored and nothing would be dirty.
    for (const Case c : {Case {false, 2u}, Case {true, 0u}}) {
        SCOPED_TRACE(c.apply ? "Apply" : "Discard");
        // The first round ends with the modal closed, so the second has to open it again.
        config::open_config_modal();
        graphics().set_option_value("res_option", ConfigValue {std::uint32_t {0}});
        ASSERT_TRUE(graphics().is_dirty());
        click(header_button(1));
        // The close is held back until the prompt is answered, with the modal still open behind
        // it.
        EXPECT_TRUE(modal->get_is_open());
        EXPECT_TRUE(is_context_shown(get_prompt_context()));
        // Label texts reach the document during a frame, so they can't be read right after the
        // click.
        frame();
        EXPECT_EQ(shown_text(test_hooks::prompt_header_label()), "Graphics options have unapplied changes.");
        EXPECT_EQ(shown_text(test_hooks::prompt_content_label()), "Would you like to apply or discard the changes?");
        EXPECT_EQ(test_hooks::prompt_confirm_button()->get_style(), ButtonStyle::Success);
        EXPECT_EQ(test_hooks::prompt_cancel_button()->get_style(), ButtonStyle::Danger);
        const ContextId prompt = get_prompt_context();
        prompt.open();
        // Focus starts on the cancel button, which here means discard, so confirming without
        // looking doesn't apply anything.
        EXPECT_EQ(prompt.get_focused_element(), test_hooks::prompt_cancel_button());
        prompt.close();

        if (c.apply) {
            on_prompt_confirm();
        } else {
            on_prompt_cancel();
        }
        EXPECT_FALSE(modal->get_is_open());
        EXPECT_FALSE(graphics().is_dirty());
        // Stored and temporary values must agree after either answer; a difference would mean a
        // change is still pending.
        EXPECT_EQ(std::get<std::uint32_t>(graphics().get_option_value("res_option")), c.stored_afterwards);
        EXPECT_EQ(std::get<std::uint32_t>(graphics().get_temp_option_value("res_option")), c.stored_afterwards);
    }
    // The file holds the choice's name rather than its number: the applied 0 is written as
    // "Original".
    EXPECT_NE(file_text("graphics.json").find(R"("res_option": "Original")"), std::string::npos);
}

TEST_F(ConfigRegistryTest, ChoosingAnotherTabWithUnappliedChangesStaysOnGraphics) {
    register_tabs();
    config::finalize();
    start();
    config::set_config_tab("graphics");
    config::open_config_modal();
    frame();
    TabbedModal* modal = config::get_config_modal();
    graphics().set_option_value("msaa_option", ConfigValue {std::uint32_t {2}});

    // Unlike closing, a refused tab switch isn't resumed after the answer: confirming applies the
    // changes but the tab has to be chosen again.
    modal->set_selected_tab(std::string("general"));
    EXPECT_EQ(modal->get_current_tab(), 1);
    frame();
    EXPECT_EQ(shown_text(test_hooks::prompt_header_label()), "Graphics options have unapplied changes.");
    on_prompt_confirm();
    frame();
    // Checked after another frame, so a switch that was merely delayed would show up here.
    EXPECT_EQ(modal->get_current_tab(), 1);
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_FALSE(graphics().is_dirty());
    EXPECT_EQ(std::get<std::uint32_t>(graphics().get_option_value("msaa_option")), 2u);
    // Nothing unapplied any more: the switch goes through.
    modal->set_selected_tab(std::string("general"));
    EXPECT_EQ(modal->get_current_tab(), 0);
}

TEST_F(ConfigRegistryTest, LeavingGeneralWritesItsFileEvenUnchanged) {
    register_tabs();
    config::finalize();
    start();
    // With the file gone beforehand, its existence at the end can only come from closing the
    // modal. Removing a file that doesn't exist is no error.
    std::filesystem::remove(app / "general.json");
    config::open_config_modal();
    // General needs no confirmation, so the X closes the modal directly without a prompt.
    click(header_button(1));
    EXPECT_FALSE(config::get_config_modal()->get_is_open());
    EXPECT_TRUE(std::filesystem::exists(app / "general.json"));
}

TEST_F(ConfigRegistryTest, QuitExitsAtOnceBeforeAStartAndAsksAfterOne) {
    register_tabs();
    config::finalize();
    start();
    config::open_config_modal();

    // The asking case runs first, because it checks that no exit has been requested yet and the
    // second click requests one.
    talvex::game_status() = talvex::game_status_starting;
    click(header_button(0));
    EXPECT_FALSE(talvex::exit_requested());
    frame();
    EXPECT_EQ(shown_text(test_hooks::prompt_header_label()), "Are you sure you want to quit?");
    // Dismisses the prompt unanswered, so the next click starts without one.
    close_prompt();

    talvex::game_status() = talvex::game_status_launcher;
    click(header_button(0));
    EXPECT_TRUE(talvex::exit_requested());
}

} // namespace
} // namespace talvexui::test
