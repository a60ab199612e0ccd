// The default binding tables: constant data, so they exist before any code
// runs (no static-initialisation order to respect) and never change.

#include "talvexinput/default_bindings.h"

#include "input_store.h"

#include <array>
#include <cstddef>

namespace talvexinput {

namespace {

struct DefaultList {
    std::array<InputField, 2> fields;
    std::size_t count;
};

constexpr DefaultList key(std::int32_t scancode) {
    return {{InputField {static_cast<std::uint32_t>(InputType::Keyboard), scancode}}, 1};
}
constexpr InputField button(std::int32_t id) {
    return {static_cast<std::uint32_t>(InputType::ControllerButton), id};
}
// Signed axis reference: +(axis + 1) positive direction, -(axis + 1) negative.
constexpr InputField axis(std::int32_t reference) {
    return {static_cast<std::uint32_t>(InputType::ControllerAxis), reference};
}
constexpr DefaultList one(InputField field) {
    return {{field}, 1};
}
constexpr DefaultList two(InputField first, InputField second) {
    return {{first, second}, 2};
}

// SDL scancodes, in game-input order.
constexpr std::array<DefaultList, game_input_count> keyboard_defaults = {
    key(26),  // Y_AXIS_POS: W
    key(22),  // Y_AXIS_NEG: S
    key(4),   // X_AXIS_NEG: A
    key(7),   // X_AXIS_POS: D
    key(44),  // A: Space
    key(225), // B: Left Shift
    key(20),  // Z: Q
    key(8),   // L: E
    key(21),  // R: R
    key(40),  // START: Return
    key(82),  // C_UP: Up arrow
    key(81),  // C_DOWN: Down arrow
    key(80),  // C_LEFT: Left arrow
    key(79),  // C_RIGHT: Right arrow
    key(12),  // DPAD_UP: I
    key(14),  // DPAD_DOWN: K
    key(13),  // DPAD_LEFT: J
    key(15),  // DPAD_RIGHT: L
    key(41),  // TOGGLE_MENU: Escape
    key(40),  // ACCEPT_MENU: Return
    key(106), // BACK_MENU: F15, the UI's key for Back
    key(9),   // APPLY_MENU: F
    key(107), // TAB_LEFT_MENU: F16, the UI's key for TabLeft
    key(108), // TAB_RIGHT_MENU: F17, the UI's key for TabRight
};

// SDL game-controller buttons and axes. The console's A and B sit on the
// SDL A and X buttons; the C buttons on the right stick, each with a face or
// shoulder button as the second binding; Z and R on the analog triggers.
constexpr std::array<DefaultList, game_input_count> controller_defaults = {
    one(axis(-2)),             // Y_AXIS_POS: left stick up
    one(axis(+2)),             // Y_AXIS_NEG: left stick down
    one(axis(-1)),             // X_AXIS_NEG: left stick left
    one(axis(+1)),             // X_AXIS_POS: left stick right
    one(button(0)),            // A: A
    one(button(2)),            // B: X
    one(axis(+5)),             // Z: left trigger
    one(button(9)),            // L: left shoulder
    one(axis(+6)),             // R: right trigger
    one(button(6)),            // START: Start
    two(axis(-4), button(8)),  // C_UP: right stick up, right stick press
    two(axis(+4), button(10)), // C_DOWN: right stick down, right shoulder
    two(axis(-3), button(3)),  // C_LEFT: right stick left, Y
    two(axis(+3), button(1)),  // C_RIGHT: right stick right, B
    one(button(11)),           // DPAD_UP
    one(button(12)),           // DPAD_DOWN
    one(button(13)),           // DPAD_LEFT
    one(button(14)),           // DPAD_RIGHT
    one(button(4)),            // TOGGLE_MENU: Back
    one(button(0)),            // ACCEPT_MENU: A
    one(button(2)),            // BACK_MENU: X
    two(button(3), button(6)), // APPLY_MENU: Y, Start
    one(button(9)),            // TAB_LEFT_MENU: left shoulder
    one(button(10)),           // TAB_RIGHT_MENU: right shoulder
};

} // namespace

std::span<const InputField> get_default_bindings(InputDevice device, GameInput input) {
    const auto index = static_cast<std::uint32_t>(input);
    if (index >= game_input_count) {
        return {};
    }
    const DefaultList* list = nullptr;
    switch (device) {
    case InputDevice::Keyboard:
        list = &keyboard_defaults[index];
        break;
    case InputDevice::Controller:
        list = &controller_defaults[index];
        break;
    default:
        return {};
    }
    return {list->fields.data(), list->count};
}

namespace detail {

std::array<InputField, 2> default_slots(InputDevice device, GameInput input) {
    std::array<InputField, 2> slots {};
    const std::span<const InputField> list = get_default_bindings(device, input);
    for (std::size_t slot = 0; slot < slots.size() && slot < list.size(); ++slot) {
        slots[slot] = list[slot];
    }
    return slots;
}

} // namespace detail

} // namespace talvexinput
