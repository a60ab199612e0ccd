#pragma once
// The General and Graphics tabs of the settings dialog: their configurations
// ("general", stored as changed; "graphics", changes kept temporary until
// applied), the accessors the input layer and the UI read the general options
// through, and what the graphics tab hands to the renderer.
//
// Both tabs are created at start-up on the main thread (General first). Each
// connects its hooks when it is created: the general options to the UI parts
// (background input, debug mode) and to the input layer (rumble, mouse,
// deadzone; those hooks never throw and answer "absent" where an option is
// missing); the graphics tab's full-screen toggle to the input layer and its
// MSAA and refresh-rate texts to the render context.
//
// Threads: the accessors and the graphics operations may be called from any
// thread; the configurations lock themselves.

#include <cstdint>
#include <string>

#include "talvex/config.h"

namespace talvexui::config {

// ---- General ---------------------------------------------------------------------------

struct GeneralTabOptions {
    bool has_rumble = false;
    bool has_gyro = false;
    bool has_mouse = false;
};

// Creates the "general" configuration (no confirmation) with its options;
// the caller appends its own options to the returned configuration.
talvex::config::Config& create_general_tab(const GeneralTabOptions& options, const std::string& name);

// The stored values of the general options, read at every call. Before
// create_general_tab each throws std::runtime_error "General config has not
// been created yet. Call create_general_tab() first."; an option that was not
// added throws std::bad_variant_access.
bool has_rumble_strength_option();
double get_rumble_strength();
bool has_mouse_sensitivity_option();
double get_mouse_sensitivity();
double get_joystick_deadzone();
bool is_background_input_enabled();
bool get_debug_mode();

// ---- Graphics ----------------------------------------------------------------------------

// Creates the "graphics" configuration (confirmation required) with its
// options, dependencies and callbacks; loading and saving it hand the stored
// values to the renderer (apply_graphics_config).
talvex::config::Config& create_graphics_tab(const std::string& name);

// Every operation below except build_refresh_rate_description throws
// std::runtime_error "Graphics config has not been created yet. Call
// create_graphics_tab() first." before create_graphics_tab.

// Stores the stored values as the runtime's graphics configuration, which
// passes them on to the renderer.
void apply_graphics_config();
// Flips "wm_option" between Windowed and Fullscreen, commits only that
// option and applies it; the file is written at the next save.
void toggle_fullscreen();
// Restricts "msaa_option" to what the device can do: without programmable
// sample positions the whole option is disabled with a note; otherwise the
// entries above the renderer's highest multisample level are disabled.
void set_msaa_support(bool sample_positions_supported);
// Sets the frame-rate description naming the display's refresh rate on
// "rr_option" and "rr_manual_value".
void update_refresh_rate_descriptions(std::uint32_t refresh_rate);
std::string build_refresh_rate_description(std::uint32_t refresh_rate);
// Sets the note of "ds_option" for the resolution and the downsampling value
// of the same context.
void update_downsampling_note(std::uint32_t resolution, talvex::config::OptionChangeContext context);
// The temporary value with the Temporary context, else the stored value.
talvex::config::ConfigValue get_graphics_option_value(const std::string& id, talvex::config::OptionChangeContext context);

// "ds_option" as the file holds it: a JSON number (or boolean) truncated
// toward zero. Throws the JSON library's type error for any other value and
// std::out_of_range for a number outside the unsigned 32-bit range (NaN and
// infinities included); the configuration's loader then keeps the default
// and names the file and the key. A missing member reads as the default.
talvex::config::ConfigValue read_downsampling_json(const nlohmann::json& member);

} // namespace talvexui::config
