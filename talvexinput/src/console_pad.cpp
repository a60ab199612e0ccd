// The console controller state of a player from its two profiles.

#include "talvexinput/console_pad.h"

#include "device_state.h"
#include "talvexinput/devices.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"

#include <algorithm>
#include <array>

namespace talvexinput {

namespace {

struct ButtonBit {
    GameInput input;
    std::uint16_t bit;
};

// The ten game inputs missing here are the four stick directions, which add_profile reads as
// analog values, and the six menu inputs, which have no console button.
constexpr std::array<ButtonBit, 14> button_bits = {{
    {GameInput::A, n64_button_a},
    {GameInput::B, n64_button_b},
    {GameInput::Z, n64_button_z},
    {GameInput::START, n64_button_start},
    {GameInput::DPAD_UP, n64_button_dpad_up},
    {GameInput::DPAD_DOWN, n64_button_dpad_down},
    {GameInput::DPAD_LEFT, n64_button_dpad_left},
    {GameInput::DPAD_RIGHT, n64_button_dpad_right},
    {GameInput::L, n64_button_l},
    {GameInput::R, n64_button_r},
    {GameInput::C_UP, n64_button_c_up},
    {GameInput::C_DOWN, n64_button_c_down},
    {GameInput::C_LEFT, n64_button_c_left},
    {GameInput::C_RIGHT, n64_button_c_right},
}};

// Covers both slots of the input. The span points into `mappings`, which must outlive it.
std::span<const InputField> bindings_of(const ProfileMappings& mappings, GameInput input) {
    return mappings[static_cast<std::size_t>(input)];
}

// Sets bits and never clears one, so several profiles can add to the same `buttons`.
void add_buttons(const detail::PlayerInputView& view, const ProfileMappings& mappings, std::uint16_t& buttons) {
    for (const ButtonBit& entry : button_bits) {
        if (detail::digital_value(view, bindings_of(mappings, entry.input))) {
            buttons = static_cast<std::uint16_t>(buttons | entry.bit);
        }
    }
}

// One profile's part: its buttons ORed into `buttons`, its stick (right and
// up positive) returned. Nothing for a negative index.
struct StickPart {
    bool present = false;
    float x = 0.0f;
    float y = 0.0f;
};
StickPart add_profile(const detail::PlayerInputView& view, std::int32_t profile, std::uint16_t& buttons) {
    if (profile < 0) {
        // `present` stays false, which tells a missing profile from a centred stick.
        return {};
    }
    // Each binding reads its own device, whatever the profile's kind.
    const ProfileMappings mappings = copy_profile_mappings(profile);
    add_buttons(view, mappings, buttons);
    const auto analog = [&](GameInput input) { return detail::analog_value(view, bindings_of(mappings, input)); };
    // Opposite directions cancel out: 0.75 right with 0.25 left gives x = 0.5.
    return {true, analog(GameInput::X_AXIS_POS) - analog(GameInput::X_AXIS_NEG), analog(GameInput::Y_AXIS_POS) - analog(GameInput::Y_AXIS_NEG)};
}

} // namespace

// Adds to what `buttons` already holds; the caller clears it first if it wants this profile alone.
void get_n64_buttons(std::int32_t player, std::int32_t profile, std::uint16_t& buttons) {
    if (profile < 0) {
        return;
    }
    add_buttons(detail::view_player(player), copy_profile_mappings(profile), buttons);
}

bool read_console_pad(std::int32_t player, std::uint16_t& buttons, float& x, float& y) {
    buttons = 0;
    x = 0.0f;
    y = 0.0f;
    // The outputs are zeroed before this check, so while the UI captures input the game reads a
    // neutral pad, still reported as a success.
    if (is_ui_capturing_input()) {
        return true;
    }

    const detail::PlayerInputView view = detail::view_player(player);
    // Single player uses the two fixed profiles and ignores the player table. Before the
    // configuration is loaded they are -1, and add_profile then adds nothing.
    const std::int32_t controller_profile =
        view.single_player ? get_sp_controller_profile_index() : get_player_profile(player, InputDevice::Controller);
    const std::int32_t keyboard_profile =
        view.single_player ? get_sp_keyboard_profile_index() : get_player_profile(player, InputDevice::Keyboard);

    // The deadzone is the controller part's only.
    if (const StickPart part = add_profile(view, controller_profile, buttons); part.present) {
        // Without a controller profile this is skipped, and x and y keep the 0 set above for the
        // keys to add to.
        apply_stick_deadzone(part.x, part.y, x, y);
    }
    const StickPart keys = add_profile(view, keyboard_profile, buttons);
    x += keys.x;
    y += keys.y;
    // Controller and keyboard can add up past full tilt: 0.6 + 1.0 = 1.6 is held at 1.0. Each axis
    // is limited separately, so a diagonal may reach (1, 1).
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    return true;
}

} // namespace talvexinput
