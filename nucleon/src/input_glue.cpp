// Controllers and rumble: the game's controller calls answered from the
// shell's input callbacks.
#include "nucleon/runtime_callbacks.h"

#include "runtime_state_internal.h"
#include "talvex/arith.h"
#include "talvex/guest_memory.h"

#include <cmath>

namespace nucleon {

namespace {
// Device kinds and accessories as the device-info callback reports them.
constexpr std::uint32_t device_kind_none = 0;
// The device-info callback may report other kinds than these two. init_controllers still counts
// such a device as connected, but init_rumble accepts only this one.
constexpr std::uint32_t device_kind_controller = 1;
constexpr std::uint32_t accessory_none = 0;
constexpr std::uint32_t accessory_rumble = 1;

constexpr std::uint16_t controller_type_standard = 5;
} // namespace

// Replaces the whole set at once. Single callbacks may be null, so each user below tests the
// pointer before it calls.
void store_input_callbacks(const InputCallbacks& callbacks) {
    runtime_state().callbacks.input = callbacks;
}

// Relaxed order is enough because the number stands alone and publishes no other data.
int controller_count() {
    return runtime_state().glue.controller_count.load(std::memory_order_relaxed);
}

// Fills one guest status record per port and sets bit `port` of `bit_pattern` for each device
// found: devices on ports 0 and 1 give 3. The message queue is not used, as the answer is complete
// on return.
void init_controllers(std::uint8_t* rdram, std::uint32_t /*queue*/, std::uint8_t* bit_pattern, std::uint32_t status_array) {
    RuntimeState& s = runtime_state();
    const InputCallbacks& input = s.callbacks.input;
    // This is the number of ports, not of connected devices. read_controllers goes by it, so an
    // empty port is still asked on every read and can report its own error.
    s.glue.controller_count.store(controller_ports, std::memory_order_relaxed);
    *bit_pattern = 0;
    for (int port = 0; port < controller_ports; ++port) {
        const std::uint32_t record = status_array + guest_controller_status::size * static_cast<std::uint32_t>(port);
        // Without the callback every port reports no response and the bit pattern stays 0.
        if (input.get_connected_device_info == nullptr) {
            talvex::store_u8(rdram, record + guest_controller_status::error, controller_error_no_response);
            continue;
        }
        const ControllerDeviceInfo info = input.get_connected_device_info(port);
        if (info.device_kind == device_kind_none) {
            // Type and status keep what the game left there.
            talvex::store_u8(rdram, record + guest_controller_status::error, controller_error_no_response);
            continue;
        }
        // A device of another kind gets type 0 but still has its error cleared and its bit set
        // below.
        talvex::store_u16(rdram, record + guest_controller_status::type,
            info.device_kind == device_kind_controller ? controller_type_standard : 0);
        // Tells only that some accessory is present; init_rumble is what tells a rumble accessory
        // from the others.
        talvex::store_u8(rdram, record + guest_controller_status::status, info.accessory != accessory_none ? 1 : 0);
        talvex::store_u8(rdram, record + guest_controller_status::error, 0);
        *bit_pattern = static_cast<std::uint8_t>(*bit_pattern | (1u << port));
    }
}

// Polls the shell before the message is posted, so that a thread woken by it reads fresh input
// through read_controllers. Always reports success, even when no poll callback is stored.
std::int32_t start_controller_read(std::uint8_t* /*rdram*/, std::uint32_t /*queue*/) {
    const InputCallbacks& input = runtime_state().callbacks.input;
    if (input.poll_input != nullptr) {
        input.poll_input();
    }
    // The data is ready at once: the game's controller thread wakes on the
    // message and reads it.
    post_si_message();
    return 0;
}

// Asks the shell for each port. On failure only `error` is written, so buttons and stick keep what
// the caller had in the pad; check `error` before using them.
void read_controllers(std::array<ControllerPad, controller_ports>& pads) {
    const InputCallbacks& input = runtime_state().callbacks.input;
    const int count = controller_count();
    for (int port = 0; port < count && port < controller_ports; ++port) {
        ControllerPad& pad = pads[static_cast<std::size_t>(port)];
        // Start from neutral values, so an output the callback leaves alone reads as no input.
        std::uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (input.get_input != nullptr && input.get_input(port, &buttons, &x, &y)) {
            const StickPosition stick = map_stick(x, y);
            pad.buttons = buttons;
            pad.stick_x = stick.x;
            pad.stick_y = stick.y;
            pad.error = 0;
        } else {
            pad.error = controller_error_no_response;
        }
    }
}

// Turns a stick position into console units, keeping its angle. Full right (1, 0) comes to about
// 82 on x; (1, 1) has its magnitude clamped to 1 and gives 69 on both axes.
StickPosition map_stick(float x, float y) {
    // The console stick's range is an octagon: it reaches 82 along the axes
    // and only 69 on both axes at the diagonals. Find the octagon's radius at
    // the stick's angle (the distance to its edge along that direction) and
    // scale the clamped magnitude to it.
    const float magnitude = std::fmin(1.0f, std::sqrt(x * x + y * y));
    const float angle = std::atan2(y, x);
    // atan2 can be negative and fmod keeps the sign, so a full turn is added first. The remainder
    // is the angle within its quarter turn: -30 degrees becomes 330, then 60.
    const float d = std::fmod(angle + 6.2831855f, 1.5707964f);
    // Mirrors the upper half of the quarter onto the lower, since the octagon is symmetric about
    // its diagonals: 60 degrees becomes 30. One edge formula then serves all eight sides.
    const float r = d > 0.7853982f ? 1.5707964f - d : d;
    // Law of sines for the distance to the edge: about 82 at r = 0 and about 98.4 at 45 degrees,
    // where each axis gets 98.4 * 0.707, or 69 after truncation.
    const float scale = 80.7239f / std::sin(3.1415927f - r - 1.3941457f) * magnitude;
    return StickPosition {
        static_cast<std::int8_t>(talvex::trunc_f32_s32(std::cos(angle) * scale)),
        static_cast<std::int8_t>(talvex::trunc_f32_s32(std::sin(angle) * scale)),
    };
}

// ---- Rumble ----------------------------------------------------------------------

std::int32_t init_rumble(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t handle, std::uint32_t channel) {
    // The handle is filled in before any check, with status 0, so after a failed start set_rumble
    // refuses it instead of acting on old contents.
    talvex::store_u32(rdram, handle + guest_rumble_handle::queue, queue);
    talvex::store_u32(rdram, handle + guest_rumble_handle::channel, channel);
    talvex::store_u8(rdram, handle + guest_rumble_handle::active_bank, 0xFF);
    talvex::store_u32(rdram, handle + guest_rumble_handle::status, 0);
    const InputCallbacks& input = runtime_state().callbacks.input;
    if (input.get_connected_device_info == nullptr) {
        return rumble_no_controller;
    }
    const ControllerDeviceInfo info = input.get_connected_device_info(static_cast<int>(channel));
    if (info.device_kind != device_kind_controller) {
        return rumble_no_controller;
    }
    if (info.accessory == accessory_none) {
        return rumble_no_accessory;
    }
    if (info.accessory != accessory_rumble) {
        return rumble_wrong_accessory;
    }
    // Set only once every check has passed; this bit is what set_rumble looks for.
    talvex::store_u32(rdram, handle + guest_rumble_handle::status, rumble_initialized);
    return rumble_ok;
}

namespace {
// Shared by start and stop. The port comes from the handle, where init_rumble stored it as the
// channel.
std::int32_t set_rumble(std::uint8_t* rdram, std::uint32_t handle, bool on) {
    if ((talvex::load_u32(rdram, handle + guest_rumble_handle::status) & rumble_initialized) == 0) {
        return rumble_not_initialized;
    }
    const InputCallbacks& input = runtime_state().callbacks.input;
    // A shell without rumble support is no error for the game: the call still returns rumble_ok.
    if (input.set_rumble != nullptr) {
        input.set_rumble(static_cast<int>(talvex::load_u32(rdram, handle + guest_rumble_handle::channel)), on);
    }
    return rumble_ok;
}
} // namespace

std::int32_t start_rumble(std::uint8_t* rdram, std::uint32_t handle) {
    return set_rumble(rdram, handle, true);
}

std::int32_t stop_rumble(std::uint8_t* rdram, std::uint32_t handle) {
    return set_rumble(rdram, handle, false);
}

} // namespace nucleon
