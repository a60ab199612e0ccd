// The shell's RSP, thread, input and error callbacks and the start record.
#include "program/shell_callbacks.h"
#include "program/program_state.h"

#include "program_state_internal.h"

#include "native_hooks/hooks.h"
#include "native_hooks/settings.h"
#include "nucleon/tasks.h"
#include "nucleon/threads.h"
#include "rsp/aspmain.h"
#include "shell/audio_output.h"
#include "shell/game_option_flags.h"
#include "shell/throttled_render_context.h"
#include "talvexinput/console_pad.h"
#include "talvexinput/devices.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/ui_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell {

// ---- The start record ----------------------------------------------------------------

talvex::StartupConfig make_startup_config(int argc, char** argv, const talvex::Version& version) {
    talvex::StartupConfig config;
    config.argc = argc;
    // Only the pointer is taken, so the argument strings must outlive every use of the record.
    config.argv = argv;
    config.version_major = version.major;
    config.version_minor = version.minor;
    config.version_patch = version.patch;
    config.version_suffix = version.suffix;
    config.window_handle = nullptr;
    config.window_thread_id = 0xFFFFFFFFu;
    config.rsp_callbacks = rsp_callbacks();
    config.renderer_callbacks = renderer_callbacks();
    config.audio_callbacks = audio_callbacks();
    config.input_callbacks = input_callbacks();
    config.gfx_callbacks = gfx_callbacks();
    config.event_callbacks.vi_callback = talvexinput::update_rumble;
    config.event_callbacks.gfx_init_callback = nullptr;
    config.error_callbacks.show_error = [](const std::string& text) { talvexui::show_error_box(text.c_str()); };
    config.thread_callbacks = thread_callbacks();
    config.message_requeue = {1, 1, 1, 0, 0, 0, 1};
    return config;
}

// ---- RSP -----------------------------------------------------------------------------------

nucleon::RspMicrocode* get_rsp_microcode(const nucleon::OSTask* task) {
    constexpr std::uint32_t audio_task = 2;
    // The task is read without a null check, so the caller must pass a real one.
    const std::uint32_t type = task->type();
    if (type == audio_task) {
        return rsp::aspMain;
    }
    std::fprintf(stderr, "Unknown task: %u\n", type);
    return nullptr;
}

nucleon::RspCallbacks rsp_callbacks() {
    return nucleon::RspCallbacks {get_rsp_microcode};
}

// ---- Threads ---------------------------------------------------------------------------

std::string game_thread_label(std::int32_t id, std::int32_t priority) {
    std::string label;
    switch (id) {
    case 0:
        // Two threads share id 0 and only the priority tells them apart: 150 gives "[Game] PIMGR",
        // any other value "[Game] VIMGR".
        label = priority == 150 ? "PIMGR" : "VIMGR";
        break;
    case 1:
        label = "BOOT";
        break;
    case 3:
        label = "MAIN";
        break;
    case 8:
        label = "CONTROLLER";
        break;
    case 17:
    case 18:
    case 19:
        // The id stays in the label to keep the three apart: 18 gives "[Game] SCHED_18".
        label = "SCHED_" + std::to_string(id);
        break;
    case 110:
        label = "AUDIO";
        break;
    default:
        label = std::to_string(id);
        break;
    }
    return "[Game] " + label;
}

std::string game_thread_name(const nucleon::OSThread* thread) {
    return game_thread_label(thread->id(), thread->priority());
}

nucleon::ThreadCallbacks thread_callbacks() {
    return nucleon::ThreadCallbacks {game_thread_name};
}

// ---- Input -------------------------------------------------------------------------------

namespace {

// A snapshot no poll produces.
DeviceSnapshot invalid_snapshot() {
    DeviceSnapshot s;
    // Stored as the applied snapshot, these values make the next comparison fail, so the profiles
    // are assigned again even if the devices are the same as before.
    s.player_count = ~std::uint64_t {0};
    s.kinds[0] = s.kinds[1] = -1;
    s.controllers[0] = s.controllers[1] = reinterpret_cast<const void*>(~std::uintptr_t {0});
    return s;
}

// Game threads call the input callbacks one at a time: no lock.
InputCallbackState& input_state() {
    return program_state().input;
}

// These numbers are compared with the kinds the input layer returns and, for profiles, cast to its
// InputDevice, so they must keep the values used there.
constexpr std::int32_t device_controller = 0;
constexpr std::int32_t device_keyboard = 1;
constexpr std::int32_t profile_kind_controller = 0;
constexpr std::int32_t profile_kind_keyboard = 1;

// Both players are read whatever the active count is, so a change to either one or to the count
// alone makes the snapshot differ.
DeviceSnapshot take_snapshot(const InputLayer& in) {
    DeviceSnapshot s;
    s.player_count = in.get_active_player_count();
    for (std::int32_t p = 0; p < 2; ++p) {
        s.kinds[p] = in.get_player_device_kind(static_cast<std::uint32_t>(p), false);
        s.controllers[p] = in.get_player_controller(p);
    }
    return s;
}

// Sets the profile for the kind of device a player is not using and leaves the one in use alone.
// With two controllers, player 0 gets keyboard profile k and player 1 gets -1. With player 0 on
// the keyboard and player 1 on a controller, player 0 gets controller profile c and player 1 still
// gets -1.
void assign_profiles(const InputLayer& in) {
    const std::int32_t c = in.get_sp_controller_profile_index();
    const std::int32_t k = in.get_sp_keyboard_profile_index();
    const std::int32_t kind0 = in.get_player_device_kind(0, false);
    const std::int32_t kind1 = in.get_player_device_kind(1, false);
    const bool keyboard_player = kind0 == device_keyboard || kind1 == device_keyboard;
    for (std::int32_t player = 0; player < 2; ++player) {
        const std::int32_t kind = player == 0 ? kind0 : kind1;
        // Only player 0 gets the keyboard profile, and only while no player
        // plays on the keyboard itself.
        const std::int32_t keyboard_profile = player == 0 && !keyboard_player ? k : -1;
        if (kind == device_controller) {
            in.set_player_profile(player, keyboard_profile, profile_kind_keyboard);
        } else if (kind == device_keyboard) {
            in.set_player_profile(player, c, profile_kind_controller);
        } else {
            // Neither kind is in use, so both profiles are set.
            in.set_player_profile(player, c, profile_kind_controller);
            in.set_player_profile(player, keyboard_profile, profile_kind_keyboard);
        }
    }
}

// Waits for the devices to settle before touching profiles, so that a brief change does not
// reassign them. Runs once per poll, and the order of the checks matters: the end of an assignment
// has to be noticed before the single-player return.
void handle_device_changes(const InputLayer& in, DeviceChangeState& st) {
    const DeviceSnapshot now = take_snapshot(in);
    if (in.is_assigning_players()) {
        st.was_assigning = true;
        return;
    }
    if (st.was_assigning) {
        st.was_assigning = false;
        // The assignment may have changed profiles without changing devices, so the applied
        // snapshot is made unequal to force a new pass. This poll counts as the first sighting.
        st.applied = invalid_snapshot();
        st.last_seen = now;
        st.stable_polls = 0;
        return;
    }
    if (in.is_single_player_mode()) {
        return;
    }
    if (now != st.last_seen) {
        st.last_seen = now;
        st.stable_polls = 0;
        return;
    }
    // Devices that changed and came back before being applied end here, with nothing reassigned.
    if (now == st.applied) {
        return;
    }
    // Applied on the third poll that sees the same devices.
    if (st.stable_polls++ > 0) {
        st.applied = now;
        assign_profiles(in);
    }
}

float clamp_unit(float v) {
    return std::clamp(v, -1.0f, 1.0f);
}

// The player's right stick, or rest while a UI context captures input.
void right_stick(const InputLayer& in, std::int32_t player, float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
    if (!in.is_context_capturing_input()) {
        in.get_right_stick(player, x, y);
    }
}

} // namespace

InputLayer default_input_layer() {
    // The callbacks call these members without a null check, so a member added to InputLayer must
    // be set here as well.
    InputLayer in {};
    in.is_single_player_mode = talvexinput::is_single_player_mode;
    in.is_player_index_valid = talvexinput::is_player_index_valid;
    in.read_console_pad = talvexinput::read_console_pad;
    in.get_right_stick = talvexinput::get_right_stick;
    in.is_context_capturing_input = talvexui::is_context_capturing_input;
    in.modern_first_person_active = [] { return analog_aim_active(); };
    in.set_first_person_aim = [](float value) { analog_aim_set_value(value); };
    in.analog_aim_enabled = analog_aim_enabled;
    in.set_rumble_active = talvexinput::set_rumble;
    in.refresh_input_state = talvexinput::refresh_input_state;
    in.get_active_player_count = talvexinput::get_active_player_count;
    in.get_player_device_kind = talvexinput::get_player_device_kind;
    in.get_player_controller = [](std::int32_t player) -> const void* { return talvexinput::get_player_device(player, false).controller; };
    in.is_assigning_players = talvexinput::is_assigning_players;
    in.get_sp_controller_profile_index = talvexinput::get_sp_controller_profile_index;
    in.get_sp_keyboard_profile_index = talvexinput::get_sp_keyboard_profile_index;
    in.set_player_profile = [](std::int32_t player, std::int32_t profile, std::int32_t kind) {
        talvexinput::set_player_profile(player, profile, static_cast<talvexinput::InputDevice>(kind));
    };
    return in;
}

void poll_input() {
    InputCallbackState& st = input_state();
    // Comes before the refresh, so that newly assigned profiles are already in place when the
    // input state is refreshed.
    handle_device_changes(st.layer, st.devices);
    st.layer.refresh_input_state();
}

bool read_controller(int port, std::uint16_t* buttons, float* x, float* y) {
    const InputLayer& in = input_state().layer;
    std::int32_t player = 0;
    if (!in.is_single_player_mode()) {
        // Ports come in pairs per player: 0 and 1 give player 0, 2 and 3 give player 1. An invalid
        // player falls back to player 0, which single-player mode uses for every port.
        player = port >> 1;
        if (!in.is_player_index_valid(static_cast<std::uint32_t>(player), false)) {
            player = 0;
        }
    }
    if ((port == 0 || port == 1) && in.modern_first_person_active()) {
        // The second port of the pair reports a connected controller at rest, because the aim goes
        // to the native hooks when port 0 is read.
        if (port == 1) {
            *buttons = 0;
            *x = 0.0f;
            *y = 0.0f;
            return true;
        }
        // The pad is read first because both the aim fallback and the fire test below need its
        // buttons.
        const bool present = in.read_console_pad(player, *buttons, *x, *y);
        float aim = 0.0f;
        float unused = 0.0f;
        right_stick(in, player, aim, unused);
        if (std::fabs(aim) < first_person_aim_deadzone) {
            // A stick inside the dead zone is replaced by the C buttons: 0.03 with C-right held
            // gives 1, C-left gives -1, both or neither give 0. At 0.5 the stick wins and the C
            // buttons have no say.
            aim = static_cast<float>((*buttons & talvexinput::n64_button_c_right) != 0 ? 1 : 0) -
                static_cast<float>((*buttons & talvexinput::n64_button_c_left) != 0 ? 1 : 0);
        }
        in.set_first_person_aim(clamp_unit(aim));
        // The C buttons steer the aim here; A or B fires ahead (C-up).
        const bool fire = (*buttons & (talvexinput::n64_button_a | talvexinput::n64_button_b)) != 0;
        *buttons = static_cast<std::uint16_t>(*buttons & ~talvexinput::n64_buttons_c);
        // Added after the mask, which would otherwise clear it again; the fire test had to read
        // the buttons before it.
        if (fire) {
            *buttons = static_cast<std::uint16_t>(*buttons | talvexinput::n64_button_c_up);
        }
        return present;
    }
    // An odd port carries the player's right stick as its main stick, with y negated and no
    // buttons: (0.5, 0.2) is reported as (0.5, -0.2).
    if ((port & 1) != 0 && in.analog_aim_enabled()) {
        float sx = 0.0f;
        float sy = 0.0f;
        right_stick(in, player, sx, sy);
        *buttons = 0;
        *x = sx;
        *y = -sy;
        return true;
    }
    return in.read_console_pad(player, *buttons, *x, *y);
}

void set_rumble(int port, bool on) {
    // An odd port belongs to the same player as the even one before it, so its requests are
    // dropped rather than overriding that player's rumble.
    if ((port & 1) != 0) {
        return;
    }
    const InputLayer& in = input_state().layer;
    // Single-player mode passes the port through as the index; otherwise it is halved to the
    // player, so port 2 becomes index 1.
    in.set_rumble_active(in.is_single_player_mode() ? port : port / 2, on);
}

nucleon::ControllerDeviceInfo connected_device_info(int /*port*/) {
    return nucleon::ControllerDeviceInfo {1, 1};
}

nucleon::InputCallbacks input_callbacks() {
    // The initialisers are positional, so their order must follow the fields of InputCallbacks.
    return nucleon::InputCallbacks {poll_input, read_controller, set_rumble, connected_device_info};
}

namespace test_hooks {
void set_input_layer(const InputLayer& layer) {
    InputCallbackState& st = input_state();
    st.layer = layer;
    // Snapshots taken through the old layer would otherwise be compared with the new layer's
    // devices and could pass as already applied.
    st.devices = DeviceChangeState {};
}

void reset_program_state() {
    set_input_layer(default_input_layer());
    // The executable lock and the window record stay: only the program's
    // start-up and teardown write them (program_state_internal.h).
}
} // namespace test_hooks

} // namespace shell
