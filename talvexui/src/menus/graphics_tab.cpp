// The Graphics tab: the renderer's user settings, the record handed to the
// runtime's graphics configuration, the downsampling note, the MSAA
// restrictions and the refresh-rate description.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "menus_state_internal.h"
#include "nucleon/graphics_config.h"
#include "talvex/arith.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/renderer_context.h"

namespace talvexui::config {

using talvex::config::Config;
using talvex::config::ConfigValue;
using talvex::config::OptionChangeContext;

namespace {

using nucleon::renderer::AspectRatioOption;
using nucleon::renderer::DownsamplingOption;
using nucleon::renderer::GraphicsApiOption;
using nucleon::renderer::HighPrecisionFramebufferOption;
using nucleon::renderer::HudPlacementOption;
using nucleon::renderer::MsaaOption;
using nucleon::renderer::OptionChoice;
using nucleon::renderer::RefreshRateOption;
using nucleon::renderer::ResolutionOption;
using nucleon::renderer::WindowModeOption;

// An option's value as the settings store it.
template <typename Option>
std::uint32_t stored(Option value) {
    // Enum options are read back with std::get<std::uint32_t>, which needs exactly that type, so
    // the option's number is converted before it is stored or compared.
    return static_cast<std::uint32_t>(nucleon::renderer::option_number(value));
}

// Wraps the number for calls that take a ConfigValue, such as setting the window mode or listing
// the values a dependency reacts to.
template <typename Option>
ConfigValue stored_value(Option value) {
    return ConfigValue {stored(value)};
}

// The page's choices of an option, from its name table.
template <typename Option, std::size_t N>
std::vector<talvex::config::EnumOption> choices(const OptionChoice<Option> (&table)[N]) {
    std::vector<talvex::config::EnumOption> options;
    // N is deduced from the table's array type, so a choice added to a table shows up on the page
    // with no separate count to update. Choices keep the table's order.
    options.reserve(N);
    for (const OptionChoice<Option>& choice : table) {
        options.emplace_back(stored(choice.value), choice.key, choice.label);
    }
    return options;
}

// Throws until create_graphics_tab has set the flag. The result can be changed because callers
// also set notes, descriptions and disabled states through it.
Config& graphics_config() {
    if (!talvexui::detail::menus_state().tabs.graphics_created.load()) {
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
    return get_config("graphics");
}

// The input layer calls this on the main thread's event handling, which
// cannot take an exception.
void input_toggle_fullscreen() noexcept {
    // An exception leaving this noexcept function would end the program. A failure, such as a key
    // press before the tab exists, is printed instead.
    try {
        toggle_fullscreen();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[ERROR] Could not switch full screen: %s\n", e.what());
    }
}

// The input services are fetched, changed and written back, which keeps the hooks the general tab
// set in them. The renderer's services come as a reference and are changed in place, so they need
// no call to store them.
void connect_graphics_hooks() {
    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.toggle_fullscreen = input_toggle_fullscreen;
    talvexinput::set_ui_services(services);
    renderer::RendererContextServices& context_services = renderer::renderer_context_services();
    context_services.set_msaa_support = set_msaa_support;
    context_services.update_refresh_rate_descriptions = update_refresh_rate_descriptions;
}

// Saves the option as a bare number, a form that read_downsampling_json accepts. A value of
// another kind makes std::get throw.
nlohmann::json write_downsampling_json(const ConfigValue& value) {
    return std::get<std::uint32_t>(value);
}

} // namespace

// Turns a saved value into a number from 0 to 4294967295 or throws. For example, null gives the
// number of Off, true gives 1, 2 stays 2 and 2.9 is cut to 2, while -1 and 4294967296 throw
// std::out_of_range.
ConfigValue read_downsampling_json(const nlohmann::json& member) {
    if (member.is_null()) {
        return stored_value(DownsamplingOption::Off); // a file from before the option: its default, quietly
    }
    // The JSON library does not treat a boolean as a number, so without this branch true would
    // reach get<double>() below and throw a type error.
    if (member.is_boolean()) {
        return ConfigValue {std::uint32_t {member.get<bool>() ? 1u : 0u}};
    }
    std::int64_t whole = 0;
    // Has to come before the signed test, because is_number_integer() is also true for unsigned
    // values.
    if (member.is_number_unsigned()) {
        const std::uint64_t value = member.get<std::uint64_t>();
        // Too large a value becomes -1, which the range check below rejects, so 4294967296 fails
        // there like a negative number does.
        whole = value > std::numeric_limits<std::uint32_t>::max() ? -1 : static_cast<std::int64_t>(value);
    } else if (member.is_number_integer()) {
        whole = member.get<std::int64_t>();
    } else {
        // Anything else that is not a number throws the library's type error.
        const double value = member.get<double>();
        // Outside the 64-bit range, and NaN, give the most negative value.
        whole = talvex::trunc_f64_s64(value);
    }
    // One check serves all three number branches. It compares in 64 bits, where both limits fit,
    // so the cast that follows cannot change the value.
    if (whole < 0 || whole > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        throw std::out_of_range("not a whole number from 0 to 4294967295");
    }
    return ConfigValue {static_cast<std::uint32_t>(whole)};
}

// Temporary reads the value still being edited, and other contexts read the one held by the config
// proper. Callers pass on the context of the change so that related options are read from the same
// side.
ConfigValue get_graphics_option_value(const std::string& id, OptionChangeContext context) {
    const Config& config = graphics_config();
    return context == OptionChangeContext::Temporary ? config.get_temp_option_value(id) : config.get_option_value(id);
}

// The caller supplies the resolution, and the downsampling is read here in the same context, so
// the note does not pair an edited value with a saved one. Both options' change callbacks end up
// here, since the text depends on both.
void update_downsampling_note(std::uint32_t resolution, OptionChangeContext context) {
    Config& config = graphics_config();
    const std::uint32_t downsampling = std::get<std::uint32_t>(get_graphics_option_value("ds_option", context));
    const bool x4 = downsampling == stored(DownsamplingOption::X4);
    const bool x2 = downsampling == stored(DownsamplingOption::X2);
    std::string note;
    if (resolution == stored(ResolutionOption::Original)) {
        // Downsampling multiplies the output height: 240 times 4 is 960, and 240 times 2 is 480.
        note = x4 ? "Rendered in 960p and scaled to 240p" : x2 ? "Rendered in 480p and scaled to 240p" : "";
    } else if (resolution == stored(ResolutionOption::Original2x)) {
        note = x4 ? "Rendered in 4K and scaled to 480p" : x2 ? "Rendered in 960p and scaled to 480p" : "";
    } else {
        // Reached for each resolution other than the two fixed ones, whatever the downsampling is
        // set to.
        note = "Downsampling is not available at auto resolution";
    }
    config.set_option_note("ds_option", note);
}

// The rate goes into the text as a whole number, so 144 ends as "144hz". Tab creation and the
// later update share this function, which keeps their wording the same.
std::string build_refresh_rate_description(std::uint32_t refresh_rate) {
    return "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have issues "
           "with <talvex-color primary>Display</talvex-color> mode while using an external frame limiter, use "
           "<talvex-color primary>Manual</talvex-color> mode instead and configure it to that same frame limit.<br /><br "
           "/><talvex-color primary>Detected display refresh rate: " +
        std::to_string(refresh_rate) + "hz</talvex-color>";
}

void update_refresh_rate_descriptions(std::uint32_t refresh_rate) {
    Config& config = graphics_config();
    const std::string description = build_refresh_rate_description(refresh_rate);
    // Both options carry the same text, so both are replaced; changing one alone would leave the
    // other showing the old rate.
    config.set_option_description("rr_option", description);
    config.set_option_description("rr_manual_value", description);
}

// Copies the option values into one record for the runtime. It reads with get_option_value and not
// the temporary variant, so edits that are still pending do not take effect. It runs after
// loading, after saving and from toggle_fullscreen.
void apply_graphics_config() {
    const Config& config = graphics_config();
    // The config holds std::uint32_t while the record takes std::int32_t, so the value is first
    // fetched as its stored type and then converted.
    const auto u32_option = [&](const char* id) { return static_cast<std::int32_t>(std::get<std::uint32_t>(config.get_option_value(id))); };
    nucleon::renderer::GraphicsConfig record;
    record.developer_mode = std::get<bool>(config.get_option_value("developer_mode"));
    record.res_option = u32_option("res_option");
    record.wm_option = u32_option("wm_option");
    record.hr_option = u32_option("hr_option");
    record.api_option = u32_option("api_option");
    record.ar_option = u32_option("ar_option");
    record.msaa_option = u32_option("msaa_option");
    record.rr_option = u32_option("rr_option");
    record.hpfb_option = u32_option("hpfb_option");
    // The number option is held as a double and the record wants a whole number, so 60.0 becomes
    // 60.
    record.rr_manual_value = talvex::trunc_f64_s32(std::get<double>(config.get_option_value("rr_manual_value")));
    record.ds_option = u32_option("ds_option");
    // Stored only once all fields are filled; if a read above throws, the runtime keeps its
    // earlier configuration.
    nucleon::renderer::store_graphics_config(record);
}

// Flips the window mode and applies it at once, without waiting for the settings to be saved.
// Throws before the tab is created, which input_toggle_fullscreen catches.
void toggle_fullscreen() {
    Config& config = graphics_config();
    // Starts from the temporary value, so a choice pending in the menu is the one that gets
    // flipped: with Windowed saved and Fullscreen pending, the result is Windowed.
    const std::uint32_t mode = std::get<std::uint32_t>(config.get_temp_option_value("wm_option"));
    config.set_option_value(
        "wm_option", stored_value(mode == stored(WindowModeOption::Windowed) ? WindowModeOption::Fullscreen : WindowModeOption::Windowed));
    // Commits this option alone, leaving other pending edits as they are. It has to precede
    // apply_graphics_config, which does not read temporary values.
    config.commit_temp_option_value_by_id("wm_option");
    apply_graphics_config();
}

// The renderer calls this through its services, so the MSAA choices follow the device's abilities
// and not just the defaults set at creation.
void set_msaa_support(bool sample_positions_supported) {
    Config& config = graphics_config();
    if (!sample_positions_supported) {
        config.set_option_note("msaa_option", "Not available (missing sample positions support)");
        config.set_option_disabled("msaa_option", true);
        // Without sample positions the whole option is disabled, so the single levels need no
        // update.
        return;
    }
    const std::int32_t level = renderer::get_max_msaa_level();
    // A level of 0 disables both 2X and 4X, 1 leaves 2X available, and 2 or more leaves both.
    config.set_enum_option_value_disabled("msaa_option", stored(MsaaOption::MSAA2X), level <= 0);
    config.set_enum_option_value_disabled("msaa_option", stored(MsaaOption::MSAA4X), level <= 1);
    // Makes the option usable again in case an earlier call disabled it as a whole.
    config.set_option_disabled("msaa_option", false);
}

Config& create_graphics_tab(const std::string& name) {
    // Set before the callbacks are registered, because they go through graphics_config, which
    // throws while the flag is unset.
    talvexui::detail::menus_state().tabs.graphics_created = true;
    Config& config = create_config_tab(name, "graphics", true);
    // Loading and saving both hand over the complete record, so no option needs its own code to
    // reach the runtime.
    config.loaded_callback = apply_graphics_config;
    config.saved_callback = apply_graphics_config;

    config.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);
    config.add_enum_option("res_option", "Resolution",
        "Sets the output resolution of the game. <talvex-color primary>Original</talvex-color> matches the game's "
        "original 240p resolution. <talvex-color primary>Original 2x</talvex-color> will render at 480p. <talvex-color "
        "primary>Auto</talvex-color> will scale based on the game window's resolution.",
        choices(nucleon::renderer::resolution_choices), stored(ResolutionOption::Auto));
    // Passes on the new resolution it is given and leaves the downsampling to be read by the note
    // function.
    config.set_option_change_callback("res_option", [](const ConfigValue& value, const ConfigValue&, OptionChangeContext context) {
        update_downsampling_note(std::get<std::uint32_t>(value), context);
    });
    config.add_enum_option("ds_option", "Downsampling Quality",
        "Renders at a higher resolution and scales it down to the output resolution for increased quality. Only "
        "available in <talvex-color primary>Original</talvex-color> and <talvex-color primary>Original 2x</talvex-color> "
        "resolution.<br /><br />Note: <talvex-color primary>4x</talvex-color> downsampling quality at <talvex-color "
        "primary>Original 2x</talvex-color> resolution may cause performance issues on low end devices, as it will cause "
        "the game to render <talvex-color warning>at almost 4k internal resolution</talvex-color>.",
        choices(nucleon::renderer::downsampling_choices), stored(DownsamplingOption::Off));
    // The counterpart of the resolution callback: the note needs the resolution too, so it is read
    // in the context of this change.
    config.set_option_change_callback("ds_option", [](const ConfigValue&, const ConfigValue&, OptionChangeContext context) {
        update_downsampling_note(std::get<std::uint32_t>(get_graphics_option_value("res_option", context)), context);
    });
    // Disables downsampling while the resolution is Auto, in step with the note that calls it
    // unavailable there.
    config.add_option_disable_dependency("ds_option", "res_option", {stored_value(ResolutionOption::Auto)});
    // The reader and writer are looked up by option id, so both keys have to match the id given to
    // add_enum_option. Changing the saved form in one means changing the other, and older forms
    // still need to be read.
    config.json_readers["ds_option"] = read_downsampling_json;
    config.json_writers["ds_option"] = write_downsampling_json;
    config.add_enum_option("ar_option", "Aspect Ratio",
        "Sets the horizontal aspect ratio. <talvex-color primary>Original</talvex-color> uses the game's original 4:3 "
        "aspect ratio. <talvex-color primary>Expand</talvex-color> will adjust to match the game window's aspect ratio.",
        choices(nucleon::renderer::aspect_ratio_choices), stored(AspectRatioOption::Expand));
    config.add_enum_option("wm_option", "Window Mode",
        "Sets whether the game should display <talvex-color primary>Windowed</talvex-color> or <talvex-color "
        "primary>Fullscreen</talvex-color>. You can also use <talvex-color primary>F11</talvex-color> or <talvex-color "
        "primary>Alt + Enter</talvex-color> to toggle this option.",
        choices(nucleon::renderer::window_mode_choices), stored(WindowModeOption::Windowed));
    // Both framerate options show 60 until update_refresh_rate_descriptions supplies the detected
    // rate.
    const std::string refresh_rate_description = build_refresh_rate_description(60);
    config.add_enum_option("rr_option", "Framerate", refresh_rate_description, choices(nucleon::renderer::refresh_rate_choices),
        stored(RefreshRateOption::Display));
    config.add_number_option("rr_manual_value", "", refresh_rate_description, 20.0, 240.0, 1.0, 0, false, 60.0);
    // The manual rate is hidden for Original and Display, where it has no use, and appears once
    // Manual is chosen.
    config.add_option_hidden_dependency(
        "rr_manual_value", "rr_option", {stored_value(RefreshRateOption::Original), stored_value(RefreshRateOption::Display)});
    // Every level is registered here; set_msaa_support later disables the ones the device cannot
    // offer, so the default of 2X may end up unavailable.
    config.add_enum_option("msaa_option", "MS Anti-Aliasing",
        "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the final image at the "
        "expense of rendering performance.<br /><br /><talvex-color primary>Note: This option won't be available if your "
        "GPU does not support programmable MSAA sample positions, as it is currently required to avoid rendering "
        "glitches.</talvex-color>",
        choices(nucleon::renderer::msaa_choices), stored(MsaaOption::MSAA2X));
    config.add_enum_option("hr_option", "HUD Placement",
        "Adjusts the placement of HUD elements to fit the selected aspect ratio. <talvex-color primary>Expand</talvex-color> "
        "will use the aspect ratio of the game's output window.",
        choices(nucleon::renderer::hud_placement_choices), stored(HudPlacementOption::Clamp16x9));
    config.add_enum_option("api_option", "Graphics API", "Selects the graphics API to use.",
        choices(nucleon::renderer::graphics_api_choices), stored(GraphicsApiOption::Auto), true);
    config.add_enum_option("hpfb_option", "High Precision Framebuffer", "Sets whether to use a high precision framebuffer.",
        choices(nucleon::renderer::high_precision_framebuffer_choices), stored(HighPrecisionFramebufferOption::Off), true);
    // Comes last so that the renderer and input hooks find all the options they change already
    // registered.
    connect_graphics_hooks();
    return config;
}

} // namespace talvexui::config
