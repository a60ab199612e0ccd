// The General and Graphics tabs: their options and defaults as the files
// hold them, the accessors and the hooks before and after creation, the
// downsampling notes, "ds_option" as a number, the manual frame-rate slider,
// the MSAA restrictions, the full-screen toggle beside a pending change, the
// refresh-rate description and the record handed to the runtime.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <SDL_hints.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "nucleon/graphics_config.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/renderer_context.h"

namespace talvexui::test {
namespace {

using talvex::config::Config;
using talvex::config::ConfigValue;
using talvex::config::OptionChangeContext;

// Runs the call and hands back the message of a std::runtime_error. A call that returns normally
// yields "(no exception)", so the comparison in the caller fails with a readable text. An
// exception of another type is not caught here and leaves the helper.
std::string runtime_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

// Fixes the type to std::uint32_t, which is what the tests read back for options with named
// choices and for "ds_option". Sliders are set with a double and switches with a bool.
ConfigValue u32(std::uint32_t value) {
    return ConfigValue {value};
}

class ConfigTabsTest : public ConfigTest {
protected:
    // With these flags the tab has a rumble option, no mouse sensitivity option and a hidden debug
    // switch. The game's own option is added before the test calls finalize(), so it becomes the
    // last row and gets its place in "general.json".
    Config& make_general() {
        Config& general = config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
        general.add_bool_option("invert_aim", "Invert Aim", "The game's own option.", false);
        return general;
    }
    // Comparing parsed JSON leaves key order and white space out of the tests. A file that is
    // absent or malformed makes parse() throw, which fails the test.
    nlohmann::json file_json(const std::string& name) const { return nlohmann::json::parse(file_text(name)); }
    // The rows of the options page as the user sees them: "name" for a shown
    // row, "(name)" for a hidden one.
    static std::vector<std::string> visible_names(const Config& config) {
        std::vector<std::string> names;
        // Options are addressed by their position in the schema, and the same index serves
        // get_option() and is_option_hidden(). The result therefore also pins the order of the
        // rows.
        for (std::size_t i = 0; i < config.get_config_schema().options.size(); ++i) {
            const std::string& name = config.get_option(i).name;
            // An option with an empty name comes out as "()" while hidden, which is how the manual
            // frame-rate slider appears in the list of graphics rows.
            names.push_back(config.is_option_hidden(i) ? "(" + name + ")" : name);
        }
        return names;
    }
    // Turns an id into the index that the note, hidden and disabled queries take. at() throws
    // std::out_of_range for an unknown id, so a misspelt id cannot pass as option 0.
    static std::size_t index_of(const Config& config, const std::string& id) { return config.get_config_schema().options_by_id.at(id); }
};

TEST_F(ConfigTabsTest, GeneralDefaultsAccessorsAndHooks) {
    const std::string not_created = "General config has not been created yet. Call create_general_tab() first.";
    const std::vector<std::function<void()>> accessors = {
        [] { config::has_rumble_strength_option(); },
        [] { config::get_rumble_strength(); },
        [] { config::has_mouse_sensitivity_option(); },
        [] { config::get_mouse_sensitivity(); },
        [] { config::get_joystick_deadzone(); },
        [] { config::is_background_input_enabled(); },
        [] { config::get_debug_mode(); },
    };
    // This has to run before make_general(): once the tab exists the accessors answer from it and
    // the message can no longer be provoked.
    for (const auto& accessor : accessors) {
        EXPECT_EQ(runtime_error_of(accessor), not_created);
    }

    Config& general = make_general();
    config::finalize();
    // The hidden debug row keeps its place at the top of the schema and is still written to the
    // file; hiding affects the display alone.
    EXPECT_EQ(visible_names(general),
        (std::vector<std::string> {"(Debug Mode)", "Rumble Strength", "Joystick Deadzone", "Background Input Mode", "Invert Aim"}));
    // No value was set or saved by the test, so finalize() itself has put the defaults into the
    // file. A choice is stored by its name ("On") and not by its index, and the JSON library
    // treats 25 and 25.0 as equal.
    EXPECT_EQ(file_json("general.json"), nlohmann::json::parse(R"({"debug_mode": false, "rumble_strength": 25,
        "joystick_deadzone": 5, "background_input_mode": "On", "invert_aim": false})"));
    EXPECT_TRUE(config::has_rumble_strength_option());
    EXPECT_EQ(config::get_rumble_strength(), 25.0);
    EXPECT_FALSE(config::has_mouse_sensitivity_option());
    // The tab exists now, so the failure differs from the one above: asking for an option that was
    // not added ends in std::bad_variant_access. Direct callers should ask
    // has_mouse_sensitivity_option() first.
    EXPECT_THROW(config::get_mouse_sensitivity(), std::bad_variant_access);
    EXPECT_EQ(config::get_joystick_deadzone(), 5.0);
    EXPECT_FALSE(config::get_debug_mode());

    // The input layer's hooks answer "absent" for the missing option instead
    // of throwing on its threads.
    const talvexinput::UiServices services = talvexinput::get_ui_services();
    // The hook is called a few lines below, so a null one has to end the test here.
    ASSERT_NE(services.get_mouse_sensitivity, nullptr);
    EXPECT_FALSE(services.has_mouse_sensitivity_option());
    EXPECT_EQ(services.get_mouse_sensitivity(), 0.0);
    EXPECT_TRUE(services.has_rumble_strength_option());
    // The hooks read the current value, so a change is seen without saving the tab or running a
    // frame.
    general.set_option_value("rumble_strength", ConfigValue {60.0});
    general.set_option_value("joystick_deadzone", ConfigValue {12.0});
    EXPECT_EQ(services.get_rumble_strength(), 60.0);
    EXPECT_EQ(services.get_joystick_deadzone(), 12.0);

    // Background input follows at once; the UI switches SDL's hint on its
    // next frame.
    start();
    // The hint is set during a frame, so one must run before SDL can be asked for it.
    frame();
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
    EXPECT_TRUE(get_ui_parts().is_background_input_enabled());
    // Choice 0 turns background input off. The accessor reports this right after the set, while
    // SDL's hint is checked after the next frame().
    general.set_option_value("background_input_mode", u32(0));
    EXPECT_FALSE(config::is_background_input_enabled());
    frame();
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    general.set_option_value("debug_mode", ConfigValue {true});
    EXPECT_TRUE(get_ui_parts().get_debug_mode());
}

TEST_F(ConfigTabsTest, GraphicsOperationsNeedTheTab) {
    const std::string not_created = "Graphics config has not been created yet. Call create_graphics_tab() first.";
    const std::vector<std::function<void()>> operations = {
        [] { config::apply_graphics_config(); },
        [] { config::toggle_fullscreen(); },
        [] { config::set_msaa_support(true); },
        [] { config::update_refresh_rate_descriptions(144); },
        [] { config::update_downsampling_note(0, OptionChangeContext::Permanent); },
        [] { config::get_graphics_option_value("res_option", OptionChangeContext::Permanent); },
    };
    // No tab is created in this test, so each operation has to stop with the message that names
    // the missing step, whatever arguments it was given.
    for (const auto& operation : operations) {
        EXPECT_EQ(runtime_error_of(operation), not_created);
    }
    // Building the description text works from the rate passed in and needs no tab, unlike
    // update_refresh_rate_descriptions(), which has options to change.
    EXPECT_NE(config::build_refresh_rate_description(60).find("60hz"), std::string::npos);
}

TEST_F(ConfigTabsTest, GraphicsDefaultsAndTheRecordHandedToTheRuntime) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    // "()" is "rr_manual_value": it has no name and is hidden because the frame rate stands at
    // "Display" and not at "Manual".
    EXPECT_EQ(visible_names(graphics),
        (std::vector<std::string> {"(Dev Mode)", "Resolution", "Downsampling Quality", "Aspect Ratio", "Window Mode", "Framerate", "()",
            "MS Anti-Aliasing", "HUD Placement", "(Graphics API)", "(High Precision Framebuffer)"}));
    // The default resolution is "Auto", where downsampling is not offered, so the row starts out
    // disabled though still visible.
    EXPECT_TRUE(graphics.is_option_disabled(index_of(graphics, "ds_option")));
    // "ds_option" is the one choice stored as a number; the others are stored by name. The hidden
    // options and the hidden slider are in the file too.
    EXPECT_EQ(file_json("graphics.json"), nlohmann::json::parse(R"({"developer_mode": false, "res_option": "Auto",
        "ds_option": 0, "ar_option": "Expand", "wm_option": "Windowed", "rr_option": "Display", "rr_manual_value": 60,
        "msaa_option": "MSAA2X", "hr_option": "Clamp16x9", "api_option": "Auto", "hpfb_option": "Off"})"));

    // The record holds indices where the file holds names: "Auto" resolution is 2, "Expand" is 1,
    // "Display" is 1, "MSAA2X" is 1 and "Off" for the framebuffer is 2. Fields not assigned here,
    // such as wm_option and api_option, are compared with the record's own initial values, so a
    // change to those also shows up in this test.
    nucleon::renderer::GraphicsConfig expected;
    expected.res_option = 2;
    expected.ar_option = 1;
    expected.rr_option = 1;
    expected.rr_manual_value = 60;
    expected.msaa_option = 1;
    expected.hr_option = 1;
    expected.hpfb_option = 2;
    EXPECT_EQ(nucleon::renderer::get_graphics_config(), expected);
}

TEST_F(ConfigTabsTest, AFileIsReadBackIntoTheRecordInFieldOrder) {
    // The file has to be in place before the tab is created and finalized, since that is when it
    // is read. The lower-case "original2x" is accepted and becomes choice 1.
    talvex_test::write_text(app / "graphics.json", R"({"developer_mode": true, "res_option": "original2x", "ds_option": 2.7,
        "ar_option": "Original", "wm_option": "Fullscreen", "rr_option": "Manual", "rr_manual_value": 75.9,
        "msaa_option": "None", "hr_option": "Expand", "api_option": "Vulkan", "hpfb_option": "On"})");
    config::create_graphics_tab("Graphics");
    config::finalize();
    nucleon::renderer::GraphicsConfig expected;
    expected.developer_mode = true;
    expected.res_option = 1;
    expected.wm_option = 1;
    expected.hr_option = 2;
    expected.api_option = 2;
    expected.ar_option = 0;
    expected.msaa_option = 0;
    expected.rr_option = 2;
    expected.hpfb_option = 1;
    // The fraction is cut off and not rounded: 75.9 becomes 75 here, and 2.7 becomes 2 for
    // ds_option below. Rounding would give 76 and 3.
    expected.rr_manual_value = 75;
    expected.ds_option = 2;
    EXPECT_EQ(nucleon::renderer::get_graphics_config(), expected);
    // The note is already worked out after loading, without any change by the user: 240 lines
    // times 2 for the resolution gives 480, times 2 for downsampling gives 960.
    EXPECT_EQ(config::get_config("graphics").get_option_note(index_of(config::get_config("graphics"), "ds_option")),
        "Rendered in 960p and scaled to 480p");
}

TEST_F(ConfigTabsTest, DownsamplingIsANumberInTheFile) {
    struct Case {
        std::string stored;
        std::uint32_t read;
        bool warned;
    };
    // Numbers are cut to a whole number and true counts as 1. Whatever does not fit std::uint32_t
    // falls back to 0 with a warning: a negative number, a string, 1e300, and 4294967296, which is
    // one more than the largest value 4294967295. The range has to be checked before converting,
    // because an out-of-range double to integer conversion is undefined in C++.
    const std::vector<Case> cases = {
        {"4", 4, false},
        {"2.7", 2, false},
        {"true", 1, false},
        {"1e300", 0, true},
        {"-1", 0, true},
        {"4294967296", 0, true},
        {"\"4x\"", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case needs a tab that has not been loaded yet, so the state left by the previous
        // round is dropped before the new file is written and the tab created again.
        talvexui::test_hooks::reset_menus_state();
        talvex_test::write_text(app / "graphics.json", R"({"ds_option": )" + c.stored + "}");
        config::create_graphics_tab("Graphics");
        // The capture spans finalize() alone, so the text holds just what reading the file
        // reports. The other options are absent from this file, and the cases without a warning
        // show that absent keys are not reported.
        testing::internal::CaptureStderr();
        config::finalize();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::get<std::uint32_t>(config::get_config("graphics").get_option_value("ds_option")), c.read);
        if (c.warned) {
            EXPECT_NE(errors.find("graphics.json"), std::string::npos) << errors;
            EXPECT_NE(errors.find("\"ds_option\""), std::string::npos) << errors;
            // One newline means one message: the same bad value must not be reported twice.
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        } else {
            EXPECT_EQ(errors, "");
        }
    }
    Config& graphics = config::get_config("graphics");
    // The tab left by the last case stands at "Auto" resolution, where downsampling is disabled,
    // so the resolution is moved to choice 0 before "ds_option" is set. save_config() then writes
    // the pending values out.
    graphics.set_option_value("res_option", u32(0));
    graphics.set_option_value("ds_option", u32(4));
    graphics.save_config();
    EXPECT_EQ(file_json("graphics.json")["ds_option"], nlohmann::json(4));
}

TEST_F(ConfigTabsTest, DownsamplingNoteFollowsPendingChoices) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    const std::size_t ds = index_of(graphics, "ds_option");
    // Leaving "Auto" enables the row at once, with the resolution still pending. The note stays
    // empty because the downsampling factor is 0.
    graphics.set_option_value("res_option", u32(0));
    EXPECT_FALSE(graphics.is_option_disabled(ds));
    EXPECT_EQ(graphics.get_option_note(ds), "");
    struct Step {
        const char* option;
        std::uint32_t value;
        const char* note;
    };
    // The steps build on one another, so their order matters. At resolution 0 the base is 240
    // lines: factor 4 gives 960 and factor 2 gives 480. Resolution 1 doubles the base to 480, so
    // factor 2 gives 960 and factor 4 gives 1920, which the note words as "4K". Going back to
    // resolution 2 brings a note even though the factor is 0.
    for (const Step& step : {
             Step {"ds_option", 4, "Rendered in 960p and scaled to 240p"},
             Step {"ds_option", 2, "Rendered in 480p and scaled to 240p"},
             Step {"res_option", 1, "Rendered in 960p and scaled to 480p"},
             Step {"ds_option", 4, "Rendered in 4K and scaled to 480p"},
             Step {"ds_option", 0, ""},
             Step {"res_option", 2, "Downsampling is not available at auto resolution"},
         }) {
        graphics.set_option_value(step.option, u32(step.value));
        EXPECT_EQ(graphics.get_option_note(ds), step.note) << step.option << " " << step.value;
    }
    EXPECT_TRUE(graphics.is_option_disabled(ds));
    // Only pending values: nothing reached the runtime.
    EXPECT_EQ(nucleon::renderer::get_graphics_config().ds_option, 0);
}

TEST_F(ConfigTabsTest, ManualFramerateShowsItsUnnamedSlider) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    const std::size_t manual = index_of(graphics, "rr_manual_value");
    // std::get throws if the option is of another kind, so this line also checks that the manual
    // rate is a number option.
    const auto& number = std::get<talvex::config::ConfigOptionNumber>(graphics.get_option(manual).variant);
    EXPECT_EQ(graphics.get_option(manual).name, "");
    EXPECT_EQ(number.min, 20.0);
    EXPECT_EQ(number.max, 240.0);
    EXPECT_EQ(number.step, 1.0);
    EXPECT_FALSE(number.percent);
    EXPECT_TRUE(graphics.is_option_hidden(manual));
    // Choice 2 is "Manual" and choice 1 is "Display". The slider appears and vanishes with the
    // pending choice; nothing is saved in between.
    graphics.set_option_value("rr_option", u32(2));
    EXPECT_FALSE(graphics.is_option_hidden(manual));
    graphics.set_option_value("rr_option", u32(1));
    EXPECT_TRUE(graphics.is_option_hidden(manual));
}

TEST_F(ConfigTabsTest, MsaaChoicesFollowTheDevice) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    const std::size_t msaa = index_of(graphics, "msaa_option");
    struct Case {
        bool sample_positions;
        std::int32_t level;
        bool whole_disabled;
        bool two_x_disabled;
        bool four_x_disabled;
    };
    // Level 3 leaves every choice open, level 1 takes away 4x, and level 0 leaves just choice 0.
    // Without sample positions the whole option is disabled even at level 3, and the last two
    // flags of that case are not looked at.
    for (const Case c : {Case {true, 3, false, false, false}, Case {true, 1, false, false, true}, Case {true, 0, false, true, true},
             Case {false, 3, true, false, false}}) {
        SCOPED_TRACE(std::to_string(c.sample_positions) + " level " + std::to_string(c.level));
        // The level goes in before the support call, so that the call works from the level of this
        // case and not from that of the previous one.
        renderer::test_hooks::set_max_msaa_level(c.level);
        // The render context reaches the tab through its services.
        renderer::renderer_context_services().set_msaa_support(c.sample_positions);
        EXPECT_EQ(graphics.is_option_disabled(msaa), c.whole_disabled);
        if (c.sample_positions) {
            EXPECT_FALSE(graphics.is_enum_option_value_disabled(msaa, 0));
            EXPECT_EQ(graphics.is_enum_option_value_disabled(msaa, 1), c.two_x_disabled);
            EXPECT_EQ(graphics.is_enum_option_value_disabled(msaa, 2), c.four_x_disabled);
        } else {
            EXPECT_EQ(graphics.get_option_note(msaa), "Not available (missing sample positions support)");
        }
    }
}

TEST_F(ConfigTabsTest, FullScreenKeyAppliesOnlyTheWindowMode) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    const std::string file_before = file_text("graphics.json");
    // This choice stays pending on purpose: it is what the toggle must neither apply, drop nor
    // save.
    graphics.set_option_value("res_option", u32(1));
    // F11 through the input layer's hook.
    talvexinput::get_ui_services().toggle_fullscreen();
    // get_option_value() gives the applied value and get_temp_option_value() the pending one. The
    // window mode is applied, while the resolution is still 2 underneath and 1 in the pending
    // copy, so the tab stays dirty.
    EXPECT_EQ(std::get<std::uint32_t>(graphics.get_option_value("wm_option")), 1u);
    EXPECT_EQ(std::get<std::uint32_t>(graphics.get_option_value("res_option")), 2u);
    EXPECT_EQ(std::get<std::uint32_t>(graphics.get_temp_option_value("res_option")), 1u);
    EXPECT_TRUE(graphics.is_dirty());
    EXPECT_EQ(nucleon::renderer::get_graphics_config().wm_option, 1);
    EXPECT_EQ(nucleon::renderer::get_graphics_config().res_option, 2);
    // The toggle reaches the runtime's record but not the file, which still has the bytes it had
    // after finalize().
    EXPECT_EQ(file_text("graphics.json"), file_before);
    config::toggle_fullscreen();
    EXPECT_EQ(nucleon::renderer::get_graphics_config().wm_option, 0);
}

TEST_F(ConfigTabsTest, RefreshRateNamesTheDisplay) {
    Config& graphics = config::create_graphics_tab("Graphics");
    config::finalize();
    const std::string ending = "Detected display refresh rate: 60hz</talvex-color>";
    // Before any display has been reported, the description already names 60hz.
    EXPECT_TRUE(graphics.get_option_description(index_of(graphics, "rr_option")).ends_with(ending));
    // Empties the queue of updates gathered so far, so that the count further down covers the
    // refresh-rate change alone.
    graphics.take_pending_ui_updates();
    renderer::renderer_context_services().update_refresh_rate_descriptions(144);
    // The drop-down and the manual slider carry the same text, so both have to follow the display.
    for (const char* id : {"rr_option", "rr_manual_value"}) {
        const std::string text = graphics.get_option_description(index_of(graphics, id));
        EXPECT_TRUE(text.ends_with("Detected display refresh rate: 144hz</talvex-color>")) << text;
        EXPECT_TRUE(text.starts_with("Sets the game's output framerate. This option does not affect gameplay.<br /><br />"));
    }
    const auto updates = graphics.take_pending_ui_updates();
    // One update for each of the two options. The size is asserted because the next line reads the
    // first entry.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].updates, (std::vector {talvex::config::ConfigOptionUpdateType::Description}));
}

} // namespace
} // namespace talvexui::test
