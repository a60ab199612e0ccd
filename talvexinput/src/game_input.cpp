/*
 * Holds the fixed table of game inputs and turns bindings into the text shown for them. An input
 * number is the index into that table and into the store's name and description arrays, and
 * game_input_index checks it before any of them is read or written. Enum names come straight from
 * the constant table, while display names and descriptions live in the input store and can be
 * replaced at run time under its lock. InputField::to_string works without the store: it picks a
 * glyph by input type and encodes it as UTF-8.
 */
#include "talvexinput/game_input.h"

#include "input_store.h"
#include "talvexinput/input_field.h"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string_view>

namespace talvexinput {

namespace {

// The views point at string literals, so they stay valid for the whole run.
struct GameInputNames {
    std::string_view enum_name;
    std::string_view display_name;
};

// The rows must stay in the order of GameInput, since they are looked up by its numeric value. A
// missing row would still compile and leave empty names at the end. The numbers used in
// builtin_game_input_descriptions depend on this order too: row 18 is TOGGLE_MENU.
constexpr std::array<GameInputNames, game_input_count> names = {{
    {"Y_AXIS_POS", "Up"},
    {"Y_AXIS_NEG", "Down"},
    {"X_AXIS_NEG", "Left"},
    {"X_AXIS_POS", "Right"},
    {"A", "A"},
    {"B", "B"},
    {"Z", "Z"},
    {"L", "L"},
    {"R", "R"},
    {"START", "Start"},
    {"C_UP", "C Up"},
    {"C_DOWN", "C Down"},
    {"C_LEFT", "C Left"},
    {"C_RIGHT", "C Right"},
    {"DPAD_UP", "D-Pad Up"},
    {"DPAD_DOWN", "D-Pad Down"},
    {"DPAD_LEFT", "D-Pad Left"},
    {"DPAD_RIGHT", "D-Pad Right"},
    {"TOGGLE_MENU", "Toggle Menu"},
    {"ACCEPT_MENU", "Accept (Menu)"},
    {"BACK_MENU", "Back (Menu)"},
    {"APPLY_MENU", "Apply (Menu)"},
    {"TAB_LEFT_MENU", "Tab Left (Menu)"},
    {"TAB_RIGHT_MENU", "Tab Right (Menu)"},
}};

// Everything from here to the end of the table counts as a menu input, so a game input added after
// TOGGLE_MENU would be taken for one.
constexpr std::uint32_t first_menu_input = static_cast<std::uint32_t>(GameInput::TOGGLE_MENU);

// ---- Binding glyphs ----------------------------------------------------------
// Code points of the prompt font, which draws keys and controller buttons as
// icons.

std::string utf8(char32_t c) {
    // Encodes up to three bytes, which covers code points to U+FFFF; the glyphs in the tables
    // below all lie under that. U+21A7, for example, becomes E2 86 A7. A code point beyond it
    // would need a fourth branch.
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The shared fallback for keys, buttons, axes and input types that have no glyph. A field of type
// None gives an empty string instead.
const std::string unknown_text = "UNKNOWN";

// SDL game-controller buttons 0-20.
constexpr std::array<char32_t, 21> button_glyphs = {
    U'\u21A7', // A
    U'\u21A6', // B
    U'\u21A4', // X
    U'\u21A5', // Y
    U'\u21FA', // BACK
    U'\u21F9', // GUIDE
    U'\u21FB', // START
    U'\u21BA', // LEFTSTICK
    U'\u21BB', // RIGHTSTICK
    U'\u2198', // LEFTSHOULDER
    U'\u2199', // RIGHTSHOULDER
    U'\u219F', // DPAD_UP
    U'\u21A1', // DPAD_DOWN
    U'\u219E', // DPAD_LEFT
    U'\u21A0', // DPAD_RIGHT
    U'\u21E5', // MISC1
    U'\u2276', // PADDLE1
    U'\u2277', // PADDLE2
    U'\u2278', // PADDLE3
    U'\u2279', // PADDLE4
    U'\u21E7', // TOUCHPAD
};

// SDL game-controller axes 0-5: {positive direction, negative direction}.
constexpr std::array<std::array<char32_t, 2>, 6> axis_glyphs = {{
    {U'\u21C0', U'\u21BC'}, // LEFTX
    {U'\u21C2', U'\u21BE'}, // LEFTY
    {U'\u21C1', U'\u21BD'}, // RIGHTX
    {U'\u21C3', U'\u21BF'}, // RIGHTY
    {U'\u2196', U'\u21DC'}, // TRIGGERLEFT
    {U'\u2197', U'\u21DD'}, // TRIGGERRIGHT
}};

// SDL scancode -> text, for the keys the prompt font draws.
std::string key_text(std::int32_t scancode) {
    // Scancodes number the letters in alphabetical order, as do the full-width letters of Unicode,
    // so an offset is enough: 4 gives U+FF21 and 29 gives U+FF3A.
    if (scancode >= 4 && scancode <= 29) { // A-Z
        return utf8(U'\uFF21' + static_cast<char32_t>(scancode - 4));
    }
    // The digit keys run from 1 to 9 with 0 after them at 39, while Unicode puts 0 before 1. That
    // is why 0 has its own case in the switch.
    if (scancode >= 30 && scancode <= 38) { // 1-9
        return utf8(U'\uFF11' + static_cast<char32_t>(scancode - 30));
    }
    if (scancode >= 58 && scancode <= 69) { // F1-F12
        return utf8(U'\u2460' + static_cast<char32_t>(scancode - 58));
    }
    if (scancode >= 104 && scancode <= 115) { // F13-F24
        // These keys are spelled out in plain characters: 104 gives F13 and 115 gives F24.
        return "F" + std::to_string(scancode - 104 + 13);
    }
    switch (scancode) {
    case 39: return utf8(U'\uFF10');  // 0
    case 40: return utf8(U'\u242E');  // Return
    case 41: return utf8(U'\u242F');  // Escape
    case 42: return utf8(U'\u242D');  // Backspace
    case 43: return utf8(U'\u242B');  // Tab
    case 44: return utf8(U'\u243A');  // Space
    case 57: return utf8(U'\u242C');  // Caps Lock
    case 70: return utf8(U'\u2430');  // Print Screen
    case 71: return utf8(U'\u2431');  // Scroll Lock
    case 72: return utf8(U'\u2432');  // Pause
    case 73: return utf8(U'\u2434');  // Insert
    case 74: return utf8(U'\u2435');  // Home
    case 75: return utf8(U'\u2436');  // Page Up
    case 76: return utf8(U'\u2437');  // Delete
    case 77: return utf8(U'\u2438');  // End
    case 78: return utf8(U'\u2439');  // Page Down
    case 79: return utf8(U'\u23F5');  // Right
    case 80: return utf8(U'\u23F4');  // Left
    case 81: return utf8(U'\u23F7');  // Down
    case 82: return utf8(U'\u23F6');  // Up
    case 83: return utf8(U'\u2433');  // Num Lock
    // Both Shift keys share one glyph, so a letter in front tells them apart.
    case 225: return "L" + utf8(U'\u2429'); // Left Shift
    case 229: return "R" + utf8(U'\u2429'); // Right Shift
    default: return unknown_text;
    }
}

} // namespace

namespace detail {

// The range check for the functions here that index by input number, needed because operator[] on
// std::array does not check. It throws on a number past the table, so callers that pass one must
// be ready for the exception.
std::size_t game_input_index(std::uint32_t input) {
    if (input >= game_input_count) {
        // The text callers have always seen for an input past the table.
        throw std::out_of_range("invalid array<T, N> subscript");
    }
    return input;
}

// An enum value can hold a number outside the named ones, so this form goes through the same
// check.
std::size_t game_input_index(GameInput input) {
    return game_input_index(static_cast<std::uint32_t>(input));
}

// Entries 0 to 17, the inputs that are not for menus, keep empty descriptions. The indices follow
// the rows of the names table and have to move with them.
std::array<std::string, game_input_count> builtin_game_input_descriptions() {
    std::array<std::string, game_input_count> descriptions {};
    descriptions[18] = "Open or close this configuration menu from in game.";
    descriptions[19] = "In the talvex interface, performs the action for the currently highlighted item. Like pressing a button, or "
                       "toggling a switch.";
    descriptions[20] = "In the talvex interface, returns to the header or backs out to a previous menu.";
    descriptions[21] = "In the talvex interface, if changes are made to a configuration that requires applying your settings, this will "
                       "apply the current changes.";
    descriptions[22] = "In the talvex interface, switches the active tab to the one on the left of the current tab.";
    descriptions[23] = "In the talvex interface, switches the active tab to the one on the right of the current tab.";
    return descriptions;
}

// Builds separate strings, so changing the result leaves the constant table as it is.
std::array<std::string, game_input_count> builtin_game_input_names() {
    std::array<std::string, game_input_count> display_names {};
    for (std::size_t i = 0; i < game_input_count; ++i) {
        display_names[i] = std::string(names[i].display_name);
    }
    return display_names;
}

} // namespace detail

// Takes no lock because the table is constant. A new display name set at run time does not affect
// this one.
std::string get_game_input_enum_name(std::uint32_t input) {
    return std::string(names[detail::game_input_index(input)].enum_name);
}

// The index is checked before the lock is taken, and the string is copied while the lock is held,
// so the caller's copy is unaffected by a later set_game_input_name.
std::string get_game_input_name(std::uint32_t input) {
    const std::size_t index = detail::game_input_index(input);
    detail::InputStore& store = detail::input_store();
    const std::shared_lock lock(store.mutex);
    return store.display_names[index];
}

// Replaces the display name only. Any text is accepted, including an empty one, and an input past
// the table throws before the store is touched.
void set_game_input_name(std::uint32_t input, const std::string& name) {
    const std::size_t index = detail::game_input_index(input);
    detail::InputStore& store = detail::input_store();
    const std::unique_lock lock(store.mutex);
    store.display_names[index] = name;
}

std::string get_game_input_description(std::uint32_t input) {
    const std::size_t index = detail::game_input_index(input);
    detail::InputStore& store = detail::input_store();
    const std::shared_lock lock(store.mutex);
    return store.descriptions[index];
}

// Takes the lock exclusively, since assigning a string while get_game_input_description copies it
// would be a data race.
void set_game_input_description(std::uint32_t input, const std::string& description) {
    const std::size_t index = detail::game_input_index(input);
    detail::InputStore& store = detail::input_store();
    const std::unique_lock lock(store.mutex);
    store.descriptions[index] = description;
}

// A number past the table gives false here rather than an exception, unlike in the name and
// description functions.
bool is_menu_input(std::uint32_t input) {
    return input >= first_menu_input && input < game_input_count;
}

// Refuses just these two inputs. There is no range check: -1 or a number past the table also gives
// true, so the caller has to validate the input itself.
bool can_clear_game_input(std::int32_t input) {
    return input != static_cast<std::int32_t>(GameInput::TOGGLE_MENU) && input != static_cast<std::int32_t>(GameInput::ACCEPT_MENU);
}

std::string InputField::to_string() const {
    switch (static_cast<InputType>(input_type)) {
    case InputType::None:
        return {};
    case InputType::Keyboard:
        return key_text(input_id);
    case InputType::ControllerButton:
        // The sign is tested first, because a negative id cast to an unsigned size would no longer
        // look negative.
        if (input_id < 0 || static_cast<std::size_t>(input_id) >= button_glyphs.size()) {
            return unknown_text;
        }
        return utf8(button_glyphs[static_cast<std::size_t>(input_id)]);
    case InputType::ControllerAxis: {
        // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        const std::int64_t magnitude = input_id < 0 ? -static_cast<std::int64_t>(input_id) : input_id;
        if (magnitude < 1 || magnitude > static_cast<std::int64_t>(axis_glyphs.size())) {
            return unknown_text;
        }
        // Id -4 has magnitude 4 and so picks row 3, RIGHTY, with its second glyph for the negative
        // direction. Id 0 cannot get this far, as its magnitude is below 1.
        return utf8(axis_glyphs[static_cast<std::size_t>(magnitude - 1)][input_id > 0 ? 0 : 1]);
    }
    default:
        return unknown_text;
    }
}

} // namespace talvexinput
