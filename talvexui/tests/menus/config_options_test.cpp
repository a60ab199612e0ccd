// The options page and its rows over a small configuration: the row kind per
// option type, values shown (temporary ones under confirmation), the Apply
// button following the dirty state, descriptions as markup or escaped text,
// the pending UI updates applied on the next frame (including one whose
// option has no row), hidden and disabled rows, and the percent slider.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_support.h"
#include "menus_fixture.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvexui/menus/config_options.h"

namespace talvexui::test {
namespace {

using talvex::config::Config;
using talvex::config::ConfigValue;

ConfigValue entry_value(std::uint32_t value) {
    return ConfigValue {value};
}

class ConfigOptionsTest : public ShownContextTest {
protected:
    void SetUp() override {
        ShownContextTest::SetUp();
        talvex::set_app_folder_path(app.path());
    }
    void TearDown() override {
        ShownContextTest::TearDown();
        talvex::test_hooks::reset_core_state();
    }

    // Four kinds, a hidden option that a choice reveals, an option without a
    // name and descriptions with markup characters.
    static void fill(Config& config) {
        config.add_enum_option("mode", "Mode", "Picks <b>one</b> & more.", {{0, "Off"}, {1, "On"}, {5, "Turbo"}}, 1);
        config.add_percent_option("volume", "Volume", "How loud.", 25.0);
        config.add_option(talvex::config::ConfigOption {
            "name", "Name", "Who.", false, talvex::config::ConfigOptionType::String, talvex::config::ConfigOptionString {"Ann"}});
        config.add_bool_option("flag", "Flag", "A switch.", false);
        config.add_number_option("extra", "", "Only for Turbo.", 0.0, 10.0, 0.5, 1, false, 2.5);
        config.add_option_hidden_dependency("extra", "mode", {entry_value(0), entry_value(1)});
        config.set_option_value("mode", entry_value(1)); // evaluates the dependency
    }

    ConfigPageOptionsMenu* make_page(Config& config, bool markup) {
        return context.create_element<ConfigPageOptionsMenu>(root, config, markup);
    }
    void ui_frame() {
        context.close();
        frame();
        context.open();
    }
    template <typename Row>
    static Row* row(ConfigPageOptionsMenu* page, std::size_t index) {
        return dynamic_cast<Row*>(page->get_option_rows().at(index));
    }

    talvex_test::TempFolder app;
};

TEST_F(ConfigOptionsTest, RowsShowTheStoredValuesAndStoreChangesAtOnce) {
    Config config("Plain", "plain", false);
    fill(config);
    ConfigPageOptionsMenu* page = make_page(config, true);
    ASSERT_EQ(page->get_option_rows().size(), 5u);
    std::vector<std::string_view> kinds;
    for (ConfigOptionElement* r : page->get_option_rows()) {
        kinds.push_back(r->get_type_name());
    }
    EXPECT_EQ(kinds,
        (std::vector<std::string_view> {
            "ConfigOptionEnum", "ConfigOptionNumber", "ConfigOptionString", "ConfigOptionBool", "ConfigOptionNumber"}));
    EXPECT_EQ(page->get_apply_button(), nullptr);
    EXPECT_EQ(page->footer->get_display(), Display::None);

    EXPECT_EQ(row<ConfigOptionEnum>(page, 0)->get_radio()->get_index(), 1u);
    EXPECT_EQ(row<ConfigOptionNumber>(page, 1)->get_slider()->get_value_double(), 25.0);
    EXPECT_EQ(row<ConfigOptionString>(page, 2)->get_text_input()->get_text(), "Ann");
    EXPECT_FALSE(row<ConfigOptionBool>(page, 3)->get_toggle()->is_checked());
    ui_frame();
    EXPECT_EQ(shown_text(row<ConfigOptionNumber>(page, 1)->get_slider()->get_value_label()), "25%");
    EXPECT_EQ(shown_text(row<ConfigOptionNumber>(page, 4)->get_slider()->get_value_label()), "2.5");

    // The hidden, unnamed row: not displayed, disabled, no top padding.
    ConfigOptionElement* extra = page->get_option_rows()[4];
    EXPECT_EQ(extra->get_display(), Display::None);
    EXPECT_FALSE(extra->is_enabled());
    EXPECT_FLOAT_EQ(local_float(extra, P::PaddingTop), 0.0f);
    EXPECT_FLOAT_EQ(local_float(page->get_option_rows()[1], P::PaddingTop), 12.0f);

    // Each widget's change lands in the configuration at once.
    row<ConfigOptionEnum>(page, 0)->get_radio()->set_index_internal(2, false, true);
    row<ConfigOptionNumber>(page, 1)->get_slider()->set_value_internal(40.0, false, true);
    row<ConfigOptionBool>(page, 3)->get_toggle()->set_checked_state(true, false, false, true);
    EXPECT_EQ(config.get_option_value("mode"), entry_value(5));
    EXPECT_EQ(config.get_option_value("volume"), ConfigValue {40.0});
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue {true});
    // Choosing Turbo revealed the extra row on the next frame.
    ui_frame();
    EXPECT_EQ(extra->get_display(), Display::Flex);
    EXPECT_TRUE(extra->is_enabled());
}

TEST_F(ConfigOptionsTest, ApplyFollowsTheDirtyStateAndRevertShowsStoredValues) {
    Config config("Confirmed", "confirmed", true);
    fill(config);
    ConfigPageOptionsMenu* page = make_page(config, true);
    Button* apply = page->get_apply_button();
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(page->footer->get_display(), Display::Flex);
    EXPECT_FALSE(apply->is_enabled());

    auto* mode = row<ConfigOptionEnum>(page, 0);
    mode->get_radio()->set_index_internal(0, false, true);
    EXPECT_TRUE(apply->is_enabled());
    EXPECT_EQ(config.get_option_value("mode"), entry_value(1));
    // Set back to the stored value: nothing left to apply.
    mode->get_radio()->set_index_internal(1, false, true);
    EXPECT_FALSE(apply->is_enabled());

    // Apply by button, then by the menu action.
    mode->get_radio()->set_index_internal(2, false, true);
    apply->handle_event(Event::click(0, 0));
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_EQ(config.get_option_value("mode"), entry_value(5));
    EXPECT_NE(talvex_test::read_text(app / "confirmed.json").find("\"Turbo\""), std::string::npos);
    row<ConfigOptionBool>(page, 3)->get_toggle()->set_checked_state(true, false, false, true);
    page->handle_event(Event::menu_action(MenuAction::Apply));
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue {true});
    ui_frame();
    EXPECT_FALSE(apply->is_enabled());

    // A reverted change: the row shows the temporary value until the next
    // frame applies the value updates.
    row<ConfigOptionNumber>(page, 1)->get_slider()->set_value_internal(80.0, false, true);
    row<ConfigOptionString>(page, 2)->get_text_input()->set_text("Bob");
    config.set_option_value("name", ConfigValue {std::string("Bob")});
    ui_frame();
    EXPECT_TRUE(apply->is_enabled());
    config.revert_temp_config();
    EXPECT_EQ(row<ConfigOptionNumber>(page, 1)->get_slider()->get_value_double(), 80.0);
    ui_frame();
    EXPECT_EQ(row<ConfigOptionNumber>(page, 1)->get_slider()->get_value_double(), 25.0);
    EXPECT_EQ(row<ConfigOptionString>(page, 2)->get_text_input()->get_text(), "Ann");
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_TRUE(config.pending_ui_updates.empty());
}

TEST_F(ConfigOptionsTest, DescriptionsAsMarkupOrEscaped) {
    struct Case {
        bool markup;
        std::string shown;
    };
    for (const Case& c : {Case {true, "Picks <b>one</b> &amp; more."}, Case {false, "Picks &lt;b&gt;one&lt;/b&gt; &amp; more."}}) {
        SCOPED_TRACE(c.markup);
        Config config("Texts", "texts", false);
        fill(config);
        ConfigPageOptionsMenu* page = make_page(config, c.markup);
        // Hover and controller focus both show the row's description.
        page->get_option_rows()[0]->handle_event(Event::hover(true));
        ui_frame();
        EXPECT_EQ(shown_text(page->get_description()), c.shown);
        page->handle_event(Event::hover(false));
        ui_frame();
        EXPECT_EQ(shown_text(page->get_description()), "");
        row<ConfigOptionNumber>(page, 1)->get_slider()->handle_event(Event::focus(true));
        page->get_option_rows()[1]->handle_event(Event::focus(true));
        ui_frame();
        EXPECT_EQ(shown_text(page->get_description()), "How loud.");
        // A new description of the shown option replaces the text next frame.
        config.set_option_description("volume", "Louder <i>now</i>.");
        ui_frame();
        EXPECT_EQ(shown_text(page->get_description()), c.markup ? "Louder <i>now</i>." : "Louder &lt;i&gt;now&lt;/i&gt;.");
        root->clear_children();
    }
}

TEST_F(ConfigOptionsTest, UpdatesReachTheirRowsAndAnUnknownOptionIsReported) {
    Config config("Updates", "updates", false);
    fill(config);
    ConfigPageOptionsMenu* page = make_page(config, true);
    auto* mode = row<ConfigOptionEnum>(page, 0);

    // An option added after the page was built has no row.
    config.add_bool_option("late", "Late", "", false);
    config.set_option_note("late", "x");
    config.set_option_note("mode", "Needs a restart");
    config.set_enum_option_value_disabled("mode", 2, true);
    config.set_option_disabled("name", true);
    testing::internal::CaptureStdout();
    ui_frame();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to update conf option: 'late'\n"), std::string::npos) << printed;
    EXPECT_TRUE(config.pending_ui_updates.empty());
    EXPECT_EQ(shown_text(mode->get_note_label()), "Needs a restart");
    EXPECT_TRUE(mode->get_radio()->get_options()[0]->is_enabled());
    EXPECT_TRUE(mode->get_radio()->get_options()[1]->is_enabled());
    EXPECT_FALSE(mode->get_radio()->get_options()[2]->is_enabled());
    EXPECT_FALSE(row<ConfigOptionString>(page, 2)->get_text_input()->is_enabled());

    // The whole option disabled: every choice, the row itself stays enabled.
    config.set_option_disabled("mode", true);
    ui_frame();
    for (RadioOption* option : mode->get_radio()->get_options()) {
        EXPECT_FALSE(option->is_enabled());
    }
    EXPECT_TRUE(mode->is_enabled());
}

TEST_F(ConfigOptionsTest, AValueMatchingNoEntryShowsNoChoice) {
    Config config("Odd", "odd", false);
    fill(config);
    config.set_option_value("mode", entry_value(3));
    ConfigPageOptionsMenu* page = make_page(config, true);
    auto* mode = row<ConfigOptionEnum>(page, 0);
    EXPECT_EQ(mode->get_radio()->get_index(), 3u);
    mode->get_radio()->set_index_internal(0, false, true);
    EXPECT_EQ(config.get_option_value("mode"), entry_value(0));
}

} // namespace
} // namespace talvexui::test
