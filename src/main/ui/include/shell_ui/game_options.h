#pragma once
// The game's own settings and look, registered by the program entry at
// start-up: the theme (colours, corner radii, typography presets), the four
// game options of the General tab with the flags the shell and the native
// hooks read, the names the controls page shows for the game inputs, the
// player count and the multiplayer keyboard profiles.
//
// The program entry calls each step in its place of the start-up order
// (register_theme before the code registration; the others around the
// creation of the settings tabs and the load of the settings files).
//
// Threads: main thread, before the renderer starts; the options' change
// callbacks then run on the thread that changes an option (the UI), and the
// flags they set are atomics.

#include <cstdint>

#include "talvex/config.h"

namespace shell_ui {

// Ids of General-tab options that other parts of the shell read.
inline constexpr const char* gyro_sensitivity_option = "gyro_sensitivity";
inline constexpr const char* mouse_sensitivity_option = "mouse_sensitivity";
inline constexpr const char* joystick_deadzone_option = "joystick_deadzone";
inline constexpr const char* background_input_mode_option = "background_input_mode";

// Sets 81 theme colours (entries 60-63 and 85-92 keep the UI's), the corner
// radii 12, 18 and 24 dp and the eight typography presets.
void register_theme();

// Registers the UI's fonts from the assets folder: "InterVariable.ttf" as the
// primary font (family "Inter") and Orbitron, the title's face, in its 900
// ("Orbitron.ttf") and 700 ("Orbitron-Bold.ttf") weights
// (scripts/setup-fonts.sh places them).
void register_fonts();

// Creates the application folder with its missing parents when it is known
// (a failure throws std::filesystem::filesystem_error).
void create_app_folder();

// Adds "analog_aim", "two_player_mode", "controllers" and "first_person" to
// the General tab's configuration, each with its change callback, and blocks
// the right stick for bindings while analog aiming is on. A callback given a
// value that is not an unsigned number throws std::bad_variant_access.
void add_general_options(talvex::config::Config& general);

// The controls page's names of game inputs 0-17.
void set_game_input_names();

// One or two players.
void set_player_count();

// Players 0 and 1: a multiplayer keyboard profile without a single binding
// receives every binding of the single-player keyboard profile; one with any
// binding is left as it is.
void fill_multiplayer_keyboard_profiles();

// The first-person mode of the "first_person" option (0 Off, 1 Classic,
// 2 Modern) and whether it is on.
std::uint32_t first_person_mode();
bool first_person_on();

} // namespace shell_ui
