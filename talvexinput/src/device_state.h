#pragma once
// The device backend's own state: the controller table and the list of open
// controllers under the controller mutex, the rumble ramp, the right-stick
// block, the keyboard source, and the event pump's state.
//
// Locks: the controller mutex guards the table and the list, and SDL's
// controller calls are made with it held. The profile store's lock is a leaf
// and may be taken inside it, never the other way round; in practice the
// layer reads what it needs from the store first.

#include "input_store.h"
#include "talvexinput/devices.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace talvexinput::detail {

struct DeviceState {
    std::mutex controller_mutex;
    std::unordered_map<std::int32_t, ControllerState> controllers;
    std::vector<SDL_GameController*> open_controllers; // rebuilt at every refresh

    // Rumble: the game thread sets the requests, the VI Thread alone ramps
    // the strengths.
    std::array<std::atomic<bool>, max_players> rumble_on {};
    std::array<float, max_players> rumble_strength {};

    std::atomic<bool> right_stick_blocked {false};
    std::atomic<test_hooks::KeyboardStateSource> keyboard_source {nullptr};

    // The event pump's state, main thread only.
    bool quit_requested = false;
    bool mod_menu_refreshed = false;
    std::vector<std::filesystem::path> dropped_files;
};

// Created on first use, never destroyed: the VI Thread steps the rumble until
// the process ends.
DeviceState& device_state();

// Copies the keyboard state into the store's published snapshot (main
// thread, after each pump pass).
void publish_keyboard_state();

// What evaluating bindings for one player needs, read once from the store:
// the keyboard snapshot, the mode and the player's own controller.
struct PlayerInputView {
    bool single_player = false;
    SDL_GameController* controller = nullptr; // the player's, outside single-player mode
    KeySnapshot keys;
};
PlayerInputView view_player(std::int32_t player);
bool key_down(const PlayerInputView& view, std::int32_t scancode);
bool controller_button(const PlayerInputView& view, std::uint32_t button);
float controller_axis(const PlayerInputView& view, std::int32_t axis_id, bool for_bindings);
float analog_value(const PlayerInputView& view, std::span<const InputField> fields);
bool digital_value(const PlayerInputView& view, std::span<const InputField> fields);

// The joystick instance id of an open controller, -1 for null.
std::int32_t instance_id_of(SDL_GameController* controller);

} // namespace talvexinput::detail
