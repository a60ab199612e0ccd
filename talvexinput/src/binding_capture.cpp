// Binding capture: the record the controls page starts and the event handler
// finishes or cancels.

#include "device_state.h"
#include "input_store.h"
#include "talvexinput/events.h"
#include "talvexinput/profiles.h"

#include <mutex>
#include <shared_mutex>

namespace talvexinput {

namespace {

using detail::BindingCapture;
using detail::input_store;
using detail::InputStore;

// Copies the whole record under the lock, so its fields belong together, and lets the lock go
// before the caller acts on them.
BindingCapture read_capture() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    return store.capture;
}

} // namespace

void start_binding_capture(std::int32_t player, std::int32_t game_input, std::int32_t slot, std::int32_t device) {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    // Replaces the whole record, so a capture still running is dropped without a binding being
    // written.
    store.capture = BindingCapture {true, false, player, game_input, slot, device};
}

void cancel_binding_capture() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.capture = BindingCapture {};
    // Set after the reset, which would wipe it; it stays up until clear_binding_capture_just_ended
    // or the next start.
    store.capture.just_finished = true;
}

void finish_binding_capture(InputField field) {
    // Works on a copy because get_player_profile, set_binding and cancel_binding_capture each take
    // the store's lock, which must not be held here already.
    const BindingCapture capture = read_capture();
    // The page captures for the 24 game inputs only; anything else would
    // throw out of the event pump.
    if (capture.game_input >= 0 && capture.game_input < static_cast<std::int32_t>(game_input_count) && capture.slot >= 0) {
        // An invalid player or device kind gives -1, which set_binding ignores: the capture then
        // ends with nothing stored.
        const std::int32_t profile = get_player_profile(capture.player, static_cast<InputDevice>(capture.device));
        set_binding(profile, static_cast<GameInput>(capture.game_input), static_cast<std::size_t>(capture.slot), field);
    }
    // Runs even when nothing was stored, so a capture with bad indices cannot stay active.
    cancel_binding_capture();
}

bool is_binding_capture_active() {
    return read_capture().active;
}

// False unless the capture is for the controller kind. Single player takes input from whichever
// controller sent it; otherwise it must come from the capturing player's own.
bool capture_accepts_controller(std::int32_t instance_id) {
    SDL_GameController* controller = nullptr;
    {
        InputStore& store = input_store();
        const std::shared_lock lock(store.mutex);
        if (store.capture.device != static_cast<std::int32_t>(InputDevice::Controller)) {
            return false;
        }
        if (store.single_player) {
            return true;
        }
        const std::int32_t player = store.capture.player;
        if (player < 0 || static_cast<std::size_t>(player) >= max_players) {
            return false;
        }
        controller = store.active_players.records[static_cast<std::size_t>(player)].controller;
    }
    return controller != nullptr && detail::instance_id_of(controller) == instance_id;
}

std::int32_t get_binding_capture_device() {
    return read_capture().device;
}

std::int32_t get_binding_capture_game_input() {
    return read_capture().game_input;
}

bool did_binding_capture_just_end() {
    return read_capture().just_finished;
}

void clear_binding_capture_just_ended() {
    InputStore& store = input_store();
    const std::unique_lock lock(store.mutex);
    store.capture.just_finished = false;
}

bool is_input_claimed() {
    InputStore& store = input_store();
    const std::shared_lock lock(store.mutex);
    // With two players required and one assigned, input is claimed; once the second joins, only a
    // running capture claims it.
    const bool awaiting_players = store.assigning && store.assignment.count < store.required_players;
    return awaiting_players || store.capture.active;
}

} // namespace talvexinput
