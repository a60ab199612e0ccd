#pragma once
// The 24 game inputs a player can bind: the four stick directions, the
// fourteen buttons of the console controller and six actions of the settings
// menus. Every profile stores two bindings per game input in this order, and
// the enumerator names are the member names of a profile's "mappings" in
// "controls.json", so neither may change.
//
// The enumerator names are constant data; the shell sets the display names
// and descriptions of inputs 0-17 while it registers the game, before the
// controls page is built.
// Any thread may call.

#include <cstdint>
#include <string>

namespace talvexinput {

enum class GameInput : std::uint32_t {
    Y_AXIS_POS = 0,
    Y_AXIS_NEG = 1,
    X_AXIS_NEG = 2,
    X_AXIS_POS = 3,
    A = 4,
    B = 5,
    Z = 6,
    L = 7,
    R = 8,
    START = 9,
    C_UP = 10,
    C_DOWN = 11,
    C_LEFT = 12,
    C_RIGHT = 13,
    DPAD_UP = 14,
    DPAD_DOWN = 15,
    DPAD_LEFT = 16,
    DPAD_RIGHT = 17,
    TOGGLE_MENU = 18,
    ACCEPT_MENU = 19,
    BACK_MENU = 20,
    APPLY_MENU = 21,
    TAB_LEFT_MENU = 22,
    TAB_RIGHT_MENU = 23,
    // The number of game inputs; also "no game input" where one is optional
    // (a binding capture that is not running).
    COUNT = 24,
};

inline constexpr std::uint32_t game_input_count = static_cast<std::uint32_t>(GameInput::COUNT);

// For each of these, an input of 24 or more throws
// std::out_of_range("invalid array<T, N> subscript").
// The enumerator name of a game input ("C_UP"): its key in the file.
std::string get_game_input_enum_name(std::uint32_t input);
// The name the controls page shows: built in ("C Up", "Accept (Menu)")
// until the shell sets the game's own.
std::string get_game_input_name(std::uint32_t input);
void set_game_input_name(std::uint32_t input, const std::string& name);
// The text shown with the input's row: empty for 0-17 until the shell sets
// it, built in for the six menu inputs.
std::string get_game_input_description(std::uint32_t input);
void set_game_input_description(std::uint32_t input, const std::string& description);

// True for the six menu inputs (18-23).
bool is_menu_input(std::uint32_t input);
// False for TOGGLE_MENU and ACCEPT_MENU, which must keep a binding for the
// menus to stay reachable; true for every other value.
bool can_clear_game_input(std::int32_t input);

} // namespace talvexinput
