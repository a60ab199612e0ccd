// The SDL event pump and handler: hot-plugging, keys, controller input,
// dropped files, quit requests, binding capture and player assignment, and
// what goes on to the UI.

#include "talvexinput/events.h"

#include "device_state.h"
#include "player_events.h"
#include "talvexinput/controller_identity.h"
#include "talvexinput/devices.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "ui_calls.h"

#include <talvex/run_state.h>

#include <SDL_events.h>
#include <SDL_joystick.h>
#include <SDL_mouse.h>
#include <SDL_stdinc.h>

#include <cstdio>
#include <string>

namespace talvexinput {

namespace {

using detail::device_state;
using detail::DeviceState;

constexpr std::int32_t scancode_escape = 41;
constexpr std::int32_t scancode_f11 = 68;
constexpr std::int32_t first_arrow_scancode = 79; // Right, Left, Down, Up
constexpr std::int32_t last_arrow_scancode = 82;
constexpr std::uint8_t first_dpad_button = 11; // Up, Down, Left, Right
constexpr std::uint8_t last_dpad_button = 14;

// The menu inputs for which a controller capture takes neither the D-pad nor
// any axis: the D-pad must stay free to move through the menus.
bool is_navigation_menu_input(std::int32_t input) {
    return input == static_cast<std::int32_t>(GameInput::TOGGLE_MENU) || input == static_cast<std::int32_t>(GameInput::ACCEPT_MENU) ||
        input == static_cast<std::int32_t>(GameInput::APPLY_MENU);
}

// The button is bound to TOGGLE_MENU in player 1's controller profile.
bool is_toggle_menu_button(std::uint8_t button) {
    const std::int32_t profile = get_player_profile(0, InputDevice::Controller);
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const InputField field = read_binding(profile, GameInput::TOGGLE_MENU, slot);
        if (field.input_type != static_cast<std::uint32_t>(InputType::None) && field.input_id == button) {
            return true;
        }
    }
    return false;
}

void handle_key_down(const SDL_Event& event) {
    // Held keys repeat only into a UI context that captures input.
    if (event.key.repeat != 0 && !is_ui_capturing_input()) {
        return;
    }
    const std::int32_t scancode = event.key.keysym.scancode;
    const bool alt_enter = is_alt_enter(scancode, event.key.keysym.mod);
    if (scancode == scancode_f11 || alt_enter) {
        detail::ui::toggle_fullscreen();
    }
    if (is_binding_capture_active()) {
        if (scancode == scancode_escape) {
            cancel_binding_capture();
        } else if (get_binding_capture_device() == static_cast<std::int32_t>(InputDevice::Keyboard)) {
            finish_binding_capture({static_cast<std::uint32_t>(InputType::Keyboard), scancode});
        }
        return;
    }
    if (!alt_enter) {
        forward_event_to_ui(event);
    }
}

void handle_controller_button_down(const SDL_Event& event) {
    if (!is_binding_capture_active() || !capture_accepts_controller(event.cbutton.which)) {
        forward_event_to_ui(event);
        return;
    }
    const std::uint8_t button = event.cbutton.button;
    if (is_toggle_menu_button(button)) {
        cancel_binding_capture();
    } else if (is_navigation_menu_input(get_binding_capture_game_input()) && button >= first_dpad_button && button <= last_dpad_button) {
        // Ignored: neither bound nor passed on.
    } else {
        finish_binding_capture({static_cast<std::uint32_t>(InputType::ControllerButton), button});
    }
}

void handle_controller_axis(const SDL_Event& event) {
    if (!is_binding_capture_active() || !capture_accepts_controller(event.caxis.which)) {
        forward_event_to_ui(event);
        return;
    }
    if (is_navigation_menu_input(get_binding_capture_game_input())) {
        return;
    }
    const float v = static_cast<float>(event.caxis.value) / 32768.0f;
    const std::int32_t axis_id = event.caxis.axis + 1;
    if (v <= 0.5f && v >= -0.5f) {
        return;
    }
    // The UI takes this as the stick being held, so that the push that made
    // the binding does not also move through the menu once the capture ends.
    SDL_Event held {};
    held.type = SDL_USEREVENT;
    held.user.code = event.caxis.axis;
    held.user.data1 = nullptr;
    held.user.data2 = nullptr;
    detail::ui::queue_event(held);
    finish_binding_capture({static_cast<std::uint32_t>(InputType::ControllerAxis), v > 0.5f ? axis_id : -axis_id});
}

void controller_added(std::int32_t device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    if (controller != nullptr) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        const std::int32_t instance_id = SDL_JoystickInstanceID(joystick);
        const char* path = SDL_JoystickPath(joystick);
        std::printf("  Instance ID: %d\n", instance_id);
        std::printf("  Path: %s\n", path != nullptr ? path : "");
        add_controller(instance_id, controller);
    }
    // A controller met for the first time gets its own profile; in
    // single-player mode, where every device feeds player 1 through the
    // single-player profiles, only once that mode is switched off.
    const ControllerIdentity identity = get_controller_identity(controller);
    if (find_controller_record(identity) >= 0) {
        return;
    }
    if (is_single_player_mode()) {
        detail::add_pending_identity(identity);
    } else {
        set_controller_profile(identity, get_or_create_controller_profile(identity));
    }
}

void controller_removed(std::int32_t instance_id) {
    std::printf("Controller removed: %d\n", instance_id);
    remove_controller(instance_id);
}

// The cursor hides and the mouse moves relatively while the mouse aims in a
// running game.
void update_mouse_aiming() {
    const std::optional<double> sensitivity = detail::ui::mouse_sensitivity();
    const bool aiming = sensitivity && *sensitivity != 0.0 && !is_ui_capturing_input() && talvex::is_game_started();
    SDL_ShowCursor(!aiming && detail::ui::is_mouse_active() ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(aiming ? SDL_TRUE : SDL_FALSE);
}

} // namespace

void poll_sdl_events() {
    DeviceState& state = device_state();
    SDL_Event event;
    while (!state.quit_requested && SDL_PollEvent(&event) != 0) {
        state.quit_requested = handle_sdl_event(event);
        update_mouse_aiming();
    }
    clear_binding_capture_just_ended();
    if (!state.mod_menu_refreshed && talvex::is_game_started()) {
        state.mod_menu_refreshed = true;
        detail::ui::refresh_mod_menu();
    }
    detail::publish_keyboard_state();
}

bool handle_sdl_event(const SDL_Event& event) {
    DeviceState& state = device_state();
    switch (event.type) {
    case SDL_QUIT:
        if (!talvex::is_game_started()) {
            talvex::quit_program();
            return true;
        }
        detail::ui::open_quit_game_prompt();
        detail::ui::activate_mouse_mode();
        break;
    case SDL_KEYDOWN:
        handle_key_down(event);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        handle_controller_button_down(event);
        break;
    case SDL_CONTROLLERAXISMOTION:
        handle_controller_axis(event);
        break;
    case SDL_CONTROLLERBUTTONUP:
        detail::ui::queue_event(event);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        controller_added(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        controller_removed(event.cdevice.which);
        break;
    case SDL_DROPBEGIN:
        state.dropped_files.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            const std::string name(event.drop.file);
            state.dropped_files.emplace_back(std::u8string(name.begin(), name.end()));
            SDL_free(event.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE:
        detail::ui::drop_files(state.dropped_files);
        break;
    default:
        forward_event_to_ui(event);
        break;
    }
    handle_player_assignment_event(event);
    return false;
}

void forward_event_to_ui(const SDL_Event& event) {
    if (!is_input_claimed() && !did_binding_capture_just_end()) {
        detail::ui::queue_event(event);
    }
}

void handle_player_assignment_event(const SDL_Event& event) {
    if (detail::take_refresh_pending()) {
        detail::ui::close_assign_players_modal();
        detail::ui::request_controls_page_update();
        return;
    }
    if (!is_assigning_players()) {
        return;
    }
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        detail::note_assignment_controller(find_controller(event.cbutton.which));
    } else if (event.type == SDL_KEYDOWN) {
        const std::int32_t scancode = event.key.keysym.scancode;
        if (scancode >= first_arrow_scancode && scancode <= last_arrow_scancode) {
            return;
        }
        if (scancode == scancode_escape) {
            detail::abandon_player_assignment();
        } else {
            detail::note_assignment_key();
        }
    }
}

} // namespace talvexinput
