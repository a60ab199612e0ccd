// The device backend: controller table, keyboard snapshot, device queries,
// binding evaluation, deadzone and rumble.

#include "talvexinput/devices.h"

#include "device_state.h"
#include "input_state_internal.h"
#include "ui_calls.h"

#include <SDL_joystick.h>
#include <SDL_keyboard.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <shared_mutex>

namespace talvexinput {

namespace {

using detail::device_state;
using detail::DeviceState;
using detail::input_store;
using detail::InputStore;
using detail::PlayerInputView;

// Button ids above this are refused before they reach SDL.
constexpr std::uint32_t max_button = 20; // SDL_CONTROLLER_BUTTON_TOUCHPAD
// Axis ids are SDL axis numbers plus one, so that the sign is free to carry the direction and 0
// names no axis. SDL's right stick X, axis 2, is therefore id 3 to one side and -3 to the other.
constexpr std::int32_t max_axis_id = 6;  // TRIGGERRIGHT + 1
constexpr std::int32_t right_x_id = 3;
constexpr std::int32_t right_y_id = 4;
constexpr std::int32_t scancode_return = 40;
constexpr std::uint16_t alt_modifiers = 0x0300; // KMOD_LALT | KMOD_RALT

using detail::valid_player;

// How far one controller's axis is pushed in the id's direction, 0.0-1.0.
// Under the controller mutex.
float axis_of(SDL_GameController* controller, std::int32_t axis_id) {
    // Ids 4 and -4 both read SDL axis 3; the sign only picks which half of the travel counts.
    const std::int32_t axis = std::abs(axis_id) - 1;
    float v = static_cast<float>(SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis))) * (1.0f / 32768.0f);
    if (axis_id < 0) {
        v = -v;
    }
    // A push the other way comes out negative and is cut to 0. A raw reading of -16384 gives 0.5
    // for id -4 and 0 for id 4, so at most one of the two opposite ids is above zero for a
    // reading.
    return std::clamp(v, 0.0f, 1.0f);
}

// The rumble ramp's smoothstep.
float ramp_of(float s) {
    // Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with flat ends, so the first step of 0.17 comes out as
    // only about 0.077.
    return (3.0f - 2.0f * s) * s * s;
}

} // namespace

namespace detail {

DeviceState& device_state() {
    return input_state().devices;
}

std::int32_t instance_id_of(SDL_GameController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

// First half of a two-step handover: the snapshot goes to published_keys here, and queries see it
// only after refresh_input_state copies it to keys. It is built before the store's lock is taken,
// so the lock covers just the final copy.
void publish_keyboard_state() {
    test_hooks::KeyboardState state;
    // An installed source replaces SDL completely, modifiers included.
    if (const auto source = device_state().keyboard_source.load(std::memory_order_acquire)) {
        state = source();
    } else {
        int length = 0;
        state.keys = SDL_GetKeyboardState(&length);
        state.length = length;
        state.modifiers = static_cast<std::uint16_t>(SDL_GetModState());
    }
    KeySnapshot snapshot;
    snapshot.present = state.keys != nullptr;
    // The negative check has to come before the cast, which would turn -1 into a huge length. The
    // upper bound keeps the copy inside the snapshot's own array.
    snapshot.length = snapshot.present ? std::min<std::size_t>(static_cast<std::size_t>(std::max(state.length, 0)), key_state_size) : 0;
    if (snapshot.length > 0) {
        // SDL hands out a pointer to its live key array, which changes as events are pumped, so
        // the keys are copied rather than the pointer kept.
        std::memcpy(snapshot.keys.data(), state.keys, snapshot.length);
    }
    snapshot.modifiers = state.modifiers;

    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.published_keys = snapshot;
}

// An invalid player gets no controller, but the mode and the keys are still filled in, so keyboard
// bindings evaluate the same for any player number. The store's lock is released on return, before
// the query functions take the controller mutex.
PlayerInputView view_player(std::int32_t player) {
    PlayerInputView view;
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    view.single_player = store.single_player;
    if (valid_player(player)) {
        view.controller = store.active_players.records[static_cast<std::size_t>(player)].controller;
    }
    view.keys = store.keys;
    return view;
}

bool key_down(const PlayerInputView& view, std::int32_t scancode) {
    const KeySnapshot& keys = view.keys;
    // Only the first length entries were copied from the keyboard state, so a scancode at or past
    // that counts as not pressed.
    if (!keys.present || scancode < 0 || static_cast<std::size_t>(scancode) >= keys.length) {
        return false;
    }
    // Alt+Return toggles full screen; it never presses a bound Return.
    return keys.keys[static_cast<std::size_t>(scancode)] != 0 && !is_alt_enter(scancode, keys.modifiers);
}

bool controller_button(const PlayerInputView& view, std::uint32_t button) {
    // Also catches negative binding ids: the callers below cast them to unsigned, which makes them
    // far larger than 20.
    if (button > max_button) {
        return false;
    }
    const auto sdl_button = static_cast<SDL_GameControllerButton>(button);
    DeviceState& state = device_state();
    const std::lock_guard lock(state.controller_mutex);
    // In single-player mode a button counts as pressed when any open controller holds it, and the
    // player's own controller is not looked at.
    if (view.single_player) {
        return std::any_of(state.open_controllers.begin(), state.open_controllers.end(),
            [&](SDL_GameController* controller) { return SDL_GameControllerGetButton(controller, sdl_button) != 0; });
    }
    return view.controller != nullptr && SDL_GameControllerGetButton(view.controller, sdl_button) != 0;
}

float controller_axis(const PlayerInputView& view, std::int32_t axis_id, bool for_bindings) {
    const std::int32_t magnitude = std::abs(axis_id);
    if (magnitude < 1 || magnitude > max_axis_id) {
        return 0.0f;
    }
    // While analog aiming is on the right stick aims; it is not read through
    // bindings.
    if (for_bindings && (magnitude == right_x_id || magnitude == right_y_id) &&
        device_state().right_stick_blocked.load(std::memory_order_acquire)) {
        return 0.0f;
    }
    DeviceState& state = device_state();
    const std::lock_guard lock(state.controller_mutex);
    // Across several controllers the strongest push wins and they are not added up: 0.3 on one and
    // 0.8 on another give 0.8.
    float value = 0.0f;
    if (view.single_player) {
        for (SDL_GameController* controller : state.open_controllers) {
            value = std::max(value, axis_of(controller, axis_id));
        }
    } else if (view.controller != nullptr) {
        value = axis_of(view.controller, axis_id);
    }
    return std::min(value, 1.0f);
}

float analog_value(const PlayerInputView& view, std::span<const InputField> fields) {
    float sum = 0.0f;
    for (const InputField& field : fields) {
        switch (static_cast<InputType>(field.input_type)) {
        case InputType::Keyboard:
            sum += key_down(view, field.input_id) ? 1.0f : 0.0f;
            break;
        case InputType::ControllerButton:
            sum += controller_button(view, static_cast<std::uint32_t>(field.input_id)) ? 1.0f : 0.0f;
            break;
        case InputType::ControllerAxis:
            sum += controller_axis(view, field.input_id, true);
            break;
        default:
            break;
        }
    }
    return std::clamp(sum, 0.0f, 1.0f);
}

// Stops at the first field that is pressed. Fields are judged one by one, unlike in analog_value:
// two axes at 0.3 each sum to 0.6 there but are not a press here.
bool digital_value(const PlayerInputView& view, std::span<const InputField> fields) {
    for (const InputField& field : fields) {
        switch (static_cast<InputType>(field.input_type)) {
        case InputType::Keyboard:
            if (key_down(view, field.input_id)) {
                return true;
            }
            break;
        case InputType::ControllerButton:
            if (controller_button(view, static_cast<std::uint32_t>(field.input_id))) {
                return true;
            }
            break;
        case InputType::ControllerAxis:
            // The threshold is inclusive: a raw reading of 16384 is exactly 0.5 and counts as
            // pressed, 16383 does not.
            if (controller_axis(view, field.input_id, true) >= 0.5f) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace detail

// Moves the published keys and the controller table into the form the queries read, so the key
// state stays the same between two calls. A newly added controller joins the single-player queries
// only from the next call on. The store's lock is dropped at the end of the inner block, before
// the controller mutex is taken.
void refresh_input_state() {
    {
        InputStore& store = input_store();
        const std::unique_lock lock(store.mutex);
        store.keys = store.published_keys;
    }
    DeviceState& state = device_state();
    const std::lock_guard lock(state.controller_mutex);
    state.open_controllers.clear();
    for (const auto& [id, record] : state.controllers) {
        // The table can hold records without a controller, since the lookup in update_rumble
        // creates a record for an id it does not find.
        if (record.controller != nullptr) {
            state.open_controllers.push_back(record.controller);
        }
    }
}

void add_controller(std::int32_t instance_id, SDL_GameController* controller) {
    DeviceState& state = device_state();
    const std::lock_guard lock(state.controller_mutex);
    // Only the pointer is set. A record already there under this id keeps its other fields, such
    // as the rumble_unsupported mark.
    state.controllers[instance_id].controller = controller;
}

// Drops the whole record, including its rumble_unsupported mark. An id that is not in the table is
// ignored.
void remove_controller(std::int32_t instance_id) {
    DeviceState& state = device_state();
    const std::lock_guard lock(state.controller_mutex);
    state.controllers.erase(instance_id);
}

SDL_GameController* find_controller(std::int32_t instance_id) {
    DeviceState& state = device_state();
    const std::lock_guard lock(state.controller_mutex);
    // Uses find because indexing the map would insert an empty record for an unknown id.
    const auto found = state.controllers.find(instance_id);
    return found == state.controllers.end() ? nullptr : found->second.controller;
}

bool get_controller_button(std::int32_t player, std::uint32_t button) {
    return detail::controller_button(detail::view_player(player), button);
}

float get_controller_axis(std::int32_t player, std::int32_t axis_id, bool for_bindings) {
    return detail::controller_axis(detail::view_player(player), axis_id, for_bindings);
}

// All fields are evaluated against one view, so the keys, the mode and the player's controller
// cannot change partway through the list.
float get_bindings_analog_value(std::int32_t player, std::span<const InputField> fields) {
    return detail::analog_value(detail::view_player(player), fields);
}

bool get_bindings_digital_value(std::int32_t player, std::span<const InputField> fields) {
    return detail::digital_value(detail::view_player(player), fields);
}

// Each axis is treated on its own. The range left outside the deadzone is stretched back to full
// scale, so the output starts from 0 at the edge instead of jumping: with a deadzone of 10
// percent, 0.1 gives 0, 0.55 gives 0.5 and 1 stays 1.
void apply_stick_deadzone(float x, float y, float& out_x, float& out_y) {
    const float d = static_cast<float>(detail::ui::joystick_deadzone() / 100.0);
    const auto apply = [d](float v) {
        // A deadzone of the whole range (or more) leaves nothing to rescale:
        // dividing by 1 - d would hand the runtime infinities and NaN.
        if (d >= 1.0f || std::fabs(v) < d) {
            return 0.0f;
        }
        return v > 0.0f ? (v - d) / (1.0f - d) : (v + d) / (1.0f - d);
    };
    out_x = apply(x);
    out_y = apply(y);
}

void get_right_stick(std::int32_t player, float& x, float& y) {
    const PlayerInputView view = detail::view_player(player);
    // Each direction is read as 0 to 1, and the difference restores a signed value. Passing false
    // skips the right-stick block, which applies to bindings only. In single-player mode opposite
    // pushes on two controllers offset each other: 0.8 against 0.3 leaves 0.5.
    const float raw_x = detail::controller_axis(view, +right_x_id, false) - detail::controller_axis(view, -right_x_id, false);
    const float raw_y = detail::controller_axis(view, +right_y_id, false) - detail::controller_axis(view, -right_y_id, false);
    apply_stick_deadzone(raw_x, raw_y, x, y);
}

void set_right_stick_blocked(bool blocked) {
    device_state().right_stick_blocked.exchange(blocked, std::memory_order_acq_rel);
}

// Only records the request; the motor changes when update_rumble next runs. An invalid player is
// ignored.
void set_rumble(std::int32_t player, bool on) {
    if (valid_player(player)) {
        device_state().rumble_on[static_cast<std::size_t>(player)].store(on, std::memory_order_release);
    }
}

// Advances the ramp by one step per call, so the speed of the ramp depends on how often it is
// called. Without a strength setting it returns early, leaving the strengths as they are and
// sending nothing to the controllers.
void update_rumble() {
    const std::optional<double> percent = detail::ui::rumble_strength();
    if (!percent) {
        return;
    }
    // Who rumbles: every open controller in single-player mode, else each
    // active player's controller.
    bool single_player = false;
    std::uint64_t players = 0;
    std::array<SDL_GameController*, max_players> player_controllers {};
    {
        InputStore& store = input_store();
        const std::shared_lock lock(store.mutex);
        single_player = store.single_player;
        // In single-player mode only slot 0 is stepped, and its request drives every open
        // controller. Otherwise the count is capped at the size of the arrays indexed below.
        players = single_player ? 1 : std::min<std::uint64_t>(store.active_players.count, max_players);
        for (std::uint64_t i = 0; i < players; ++i) {
            player_controllers[i] = store.active_players.records[i].controller;
        }
    }

    DeviceState& state = device_state();
    for (std::uint64_t i = 0; i < players; ++i) {
        float& strength = state.rumble_strength[i];
        if (state.rumble_on[i].load(std::memory_order_acquire)) {
            // Rising from 0 takes six calls: 0.17, 0.34, 0.51, 0.68, 0.85, then 1.02 capped to 1.
            strength = std::min(strength + 0.17f, 1.0f);
        } else {
            // Falling from 1 gives 0.91, then about 0.827. The subtraction brings the strength all
            // the way to 0, which the multiplication alone would only approach.
            strength = std::max(strength * 0.92f - 0.01f, 0.0f);
        }
        const double level = *percent * 65535.0 / 100.0;
        // With a setting of 50 percent the level is 32767.5, and a strength of 0.5 gives 16383.75,
        // sent as 16383. The clamp keeps the value within 16 bits before the cast.
        const double value = std::clamp(level * static_cast<double>(ramp_of(strength)), 0.0, 65535.0);
        const auto intensity = static_cast<std::uint16_t>(value);

        const std::lock_guard lock(state.controller_mutex);
        const auto rumble = [&](SDL_GameController* controller) {
            ControllerState& record = state.controllers[detail::instance_id_of(controller)];
            if (record.rumble_unsupported) {
                return;
            }
            // The long duration keeps the motor at this value until the next
            // frame's request; 0 stops it.
            if (SDL_JoystickRumble(SDL_GameControllerGetJoystick(controller), 0, intensity, 1000000) != 0) {
                // After one failed call the controller is skipped until its record is removed from
                // the table.
                record.rumble_unsupported = true;
            }
        };
        if (single_player) {
            for (SDL_GameController* controller : state.open_controllers) {
                rumble(controller);
            }
        } else if (player_controllers[i] != nullptr) {
            rumble(player_controllers[i]);
        }
    }
}

// Either Alt key will do, and other modifiers held with it make no difference. The key-down
// handler and key_down share this test, so the press that toggles full screen is the same one
// bindings ignore.
bool is_alt_enter(std::int32_t scancode, std::uint16_t modifiers) {
    return scancode == scancode_return && (modifiers & alt_modifiers) != 0;
}

bool is_ui_capturing_input() {
    return detail::ui::is_context_capturing_input();
}

namespace test_hooks {

// A null source puts publish_keyboard_state back on SDL's keyboard.
void set_keyboard_state_source(KeyboardStateSource source) {
    device_state().keyboard_source.store(source, std::memory_order_release);
}

// The value is the linear ramp position, before the smoothstep and the strength setting are
// applied.
float get_rumble_strength(std::int32_t player) {
    return valid_player(player) ? device_state().rumble_strength[static_cast<std::size_t>(player)] : 0.0f;
}


} // namespace test_hooks

} // namespace talvexinput
