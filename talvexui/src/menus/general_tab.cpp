// The General tab: program-wide options and the accessors behind the input
// layer's and the UI's general-option hooks.

#include <stdexcept>

#include "menus_state_internal.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/ui_parts.h"

namespace talvexui::config {

namespace {

// Registers the general options and reads them back through typed accessors that the UI and input
// layers reach as hooks. create_general_tab sets the created flag, adds the options and connects
// the hooks last; the accessors go through general_config, which throws while the flag is unset.
// Rumble, gyro and mouse options exist only when the caller asks for them, so the rumble and mouse
// values each have a matching presence check.
const talvex::config::Config& general_config() {
    if (!talvexui::detail::menus_state().tabs.general_created.load()) {
        throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    }
    return get_config("general");
}

// The input layer's hooks run on game and VI threads that cannot take an
// exception: an option that does not exist, or a stored value of another
// kind, answers "absent".
bool input_has_rumble() noexcept {
    try {
        return has_rumble_strength_option();
    } catch (const std::exception&) {
        return false;
    }
}
// An exception leaving a noexcept function ends the program, so a failed read comes back as 0.0,
// the same as a strength set to zero.
double input_rumble() noexcept {
    try {
        return get_rumble_strength();
    } catch (const std::exception&) {
        return 0.0;
    }
}
// A call made before the tab exists throws in general_config and answers false here, just like a
// game without the option.
bool input_has_mouse() noexcept {
    try {
        return has_mouse_sensitivity_option();
    } catch (const std::exception&) {
        return false;
    }
}
double input_mouse() noexcept {
    try {
        return get_mouse_sensitivity();
    } catch (const std::exception&) {
        return 0.0;
    }
}
// This option has no presence check because create_general_tab adds it for every game.
double input_deadzone() noexcept {
    try {
        return get_joystick_deadzone();
    } catch (const std::exception&) {
        return 0.0;
    }
}

// Reads each record, changes a few members and writes it back, so hooks set elsewhere survive,
// such as the toggle_fullscreen hook that the graphics tab puts in the same input record.
void connect_general_hooks() {
    UiParts parts = get_ui_parts();
    parts.is_background_input_enabled = is_background_input_enabled;
    parts.get_debug_mode = get_debug_mode;
    set_ui_parts(parts);
    talvexinput::UiServices services = talvexinput::get_ui_services();
    // The input layer gets the noexcept wrappers, not the accessors themselves, which can throw.
    services.has_rumble_strength_option = input_has_rumble;
    services.get_rumble_strength = input_rumble;
    services.has_mouse_sensitivity_option = input_has_mouse;
    services.get_mouse_sensitivity = input_mouse;
    services.get_joystick_deadzone = input_deadzone;
    talvexinput::set_ui_services(services);
}

} // namespace

talvex::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    talvexui::detail::menus_state().tabs.general_created = true;
    // The tab's name is free to vary, but the id has to stay "general" because general_config
    // looks the tab up by it.
    talvex::config::Config& config = create_config_tab(name, "general", false);
    config.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    // An option left out here is not registered at all, which is what makes
    // has_rumble_strength_option answer false.
    if (options.has_rumble) {
        config.add_percent_option("rumble_strength", "Rumble Strength",
            "Controls the strength of rumble when using a controller that supports it. <b>Setting this to zero will disable "
            "rumble.</b>",
            25.0);
    }
    if (options.has_gyro) {
        config.add_percent_option("gyro_sensitivity", "Gyro Sensitivity",
            "Controls the sensitivity of gyro aiming when using items in first person for controllers that support "
            "it.<b>Setting this to zero will disable gyro.</b><br /><br /><b>Note: To recalibrate controller gyro, set the "
            "controller down on a still, flat surface for 5 seconds.</b>",
            25.0);
    }
    if (options.has_mouse) {
        // Starts at 0.0, which by the option's own text leaves mouse aiming off until the user
        // raises it.
        config.add_percent_option("mouse_sensitivity", "Mouse Sensitivity",
            "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting this to zero will "
            "disable mouse aiming.</b><br /><br /><b>Note: This option does not allow mouse buttons to activate items. "
            "Mouse aiming is intended to be used with inputs that are mapped to mouse movement, such as gyro on Steam "
            "Deck.</b>",
            0.0);
    }
    config.add_percent_option("joystick_deadzone", "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5.0);
    // The number 1, "On", is both the default and the value is_background_input_enabled compares
    // with.
    config.add_enum_option("background_input_mode", "Background Input Mode",
        "Allows the game to read controller input when out of focus.<br/><b>This setting does not affect keyboard "
        "input.</b>",
        {{0, "Off"}, {1, "On"}}, 1);
    // Connected last, so a hook that runs right away already finds the options.
    connect_general_hooks();
    return config;
}

bool has_rumble_strength_option() {
    return general_config().has_option("rumble_strength");
}

// Percent options are read as double; std::get throws std::bad_variant_access for another kind.
// Check has_rumble_strength_option first where the game may lack the option.
double get_rumble_strength() {
    return std::get<double>(general_config().get_option_value("rumble_strength"));
}

bool has_mouse_sensitivity_option() {
    return general_config().has_option("mouse_sensitivity");
}

double get_mouse_sensitivity() {
    return std::get<double>(general_config().get_option_value("mouse_sensitivity"));
}

double get_joystick_deadzone() {
    return std::get<double>(general_config().get_option_value("joystick_deadzone"));
}

bool is_background_input_enabled() {
    // An enum option holds its number as std::uint32_t, not its label, so the test is against 1.
    return std::get<std::uint32_t>(general_config().get_option_value("background_input_mode")) == 1;
}

bool get_debug_mode() {
    return std::get<bool>(general_config().get_option_value("debug_mode"));
}

} // namespace talvexui::config
