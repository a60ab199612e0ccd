#include "talvexinput/game_input.h"

#include "input_store.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace talvexinput {

namespace {

constexpr std::array<std::string_view, game_input_count> enum_names = {
    "Y_AXIS_POS",
    "Y_AXIS_NEG",
    "X_AXIS_NEG",
    "X_AXIS_POS",
    "A",
    "B",
    "Z",
    "L",
    "R",
    "START",
    "C_UP",
    "C_DOWN",
    "C_LEFT",
    "C_RIGHT",
    "DPAD_UP",
    "DPAD_DOWN",
    "DPAD_LEFT",
    "DPAD_RIGHT",
    "TOGGLE_MENU",
    "ACCEPT_MENU",
    "BACK_MENU",
    "APPLY_MENU",
    "TAB_LEFT_MENU",
    "TAB_RIGHT_MENU",
};

} // namespace

namespace detail {

std::size_t game_input_index(std::uint32_t input) {
    if (input >= game_input_count) {
        // The text callers have always seen for an input past the table.
        throw std::out_of_range("invalid array<T, N> subscript");
    }
    return input;
}

std::size_t game_input_index(GameInput input) {
    return game_input_index(static_cast<std::uint32_t>(input));
}

} // namespace detail

std::string get_game_input_enum_name(std::uint32_t input) {
    return std::string(enum_names[detail::game_input_index(input)]);
}

} // namespace talvexinput
