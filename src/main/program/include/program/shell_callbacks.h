#pragma once
// The callback tables the shell puts into the runtime start record: the RSP
// microcode getter, the window callbacks (SDL video and the main window, the
// event pump), the input callbacks (the console ports read from the input
// layer's players and profiles), rumble, the error box and the labels of the
// game threads' host threads.
//
// Threads: the window callbacks run on the main thread; the input callbacks
// on whichever game thread makes a controller call (one at a time, so their
// state needs no lock); the RSP getter on the SP Task Thread; the thread
// label on the thread being named.

#include "nucleon/base/callbacks.h"
#include "talvex/startup.h"
#include "talvex/version.h"

#include <cstdint>
#include <string>

namespace shell {

// ---- The start record ---------------------------------------------------------------
// The record the shell starts the runtime with: argc and argv unchanged,
// version 1.0.0, no window yet (the runtime opens it through the window
// callbacks), every callback table below, the audio callbacks, the renderer
// callback and the requeue flags 1, 1, 1, 0, 0, 0, 1 (timer, SP, SI, AI, VI,
// PI, DP).
talvex::StartupConfig make_startup_config(int argc, char** argv, const talvex::Version& version);

// ---- RSP ----------------------------------------------------------------------------------
// Audio tasks (type 2) run the translated audio microcode; any other type
// prints "Unknown task: <type>" to standard error and gets none.
nucleon::RspMicrocode* get_rsp_microcode(const nucleon::OSTask* task);
nucleon::RspCallbacks rsp_callbacks();

// ---- Threads -------------------------------------------------------------------------
// "[Game] " and a label chosen from the guest thread's id and priority.
std::string game_thread_label(std::int32_t id, std::int32_t priority);
std::string game_thread_name(const nucleon::OSThread* thread);
nucleon::ThreadCallbacks thread_callbacks();

// ---- Window (src/window_callbacks.cpp) ----------------------------------------------
// SDL's hints, then its video, joystick, haptic and game-controller
// subsystems; a failure ends the process (status 1). Returns null.
void* init_video();
// The 1600 x 900 resizable window "Korvalis 64: Talvexed", centred, kept as
// the UI's main window. Returns the window record the renderer attaches to
// (static storage) and the calling thread's id; a failure ends the process
// (status 1).
nucleon::WindowHandle open_main_window(void* gfx_data);
// The main loop's event pump.
void update_window(void* gfx_data);
nucleon::GfxCallbacks gfx_callbacks();

// The main window's size in pixels (0 x 0 before it opened).
void main_window_size(std::int32_t* width, std::int32_t* height);

// ---- Input ------------------------------------------------------------------------------
// What the input callbacks ask of the input layer, the UI and the native
// hooks. Defaults are the real functions; tests replace members.
struct InputLayer {
    bool (*is_single_player_mode)();
    bool (*is_player_index_valid)(std::uint32_t player, bool assignment);
    bool (*read_console_pad)(std::int32_t player, std::uint16_t& buttons, float& x, float& y);
    void (*get_right_stick)(std::int32_t player, float& x, float& y);
    bool (*is_context_capturing_input)();
    // The first-person view with "Modern" controls is shown (the native
    // hooks' flag for the drawn frame).
    bool (*modern_first_person_active)();
    // Hands the first-person aim value to the native hooks.
    void (*set_first_person_aim)(float value);
    bool (*analog_aim_enabled)();
    void (*set_rumble_active)(std::int32_t index, bool on);
    void (*refresh_input_state)();
    std::uint64_t (*get_active_player_count)();
    std::int32_t (*get_player_device_kind)(std::uint32_t player, bool assignment);
    // The first field of the player's device: its controller handle.
    const void* (*get_player_controller)(std::int32_t player);
    bool (*is_assigning_players)();
    std::int32_t (*get_sp_controller_profile_index)();
    std::int32_t (*get_sp_keyboard_profile_index)();
    // kind 0: the controller profile, 1: the keyboard profile; -1 = none.
    void (*set_player_profile)(std::int32_t player, std::int32_t profile, std::int32_t kind);
};
InputLayer default_input_layer();

inline constexpr float first_person_aim_deadzone = 0.05f;

void poll_input();
bool read_controller(int port, std::uint16_t* buttons, float* x, float* y);
void set_rumble(int port, bool on);
// A controller with an accessory on every port.
nucleon::ControllerDeviceInfo connected_device_info(int port);
nucleon::InputCallbacks input_callbacks();

namespace test_hooks {
// Replaces the input layer the callbacks use and forgets the device-change
// state (reset_program_state(), program/program_state.h, puts the real layer
// back). Tests only.
void set_input_layer(const InputLayer& layer);
} // namespace test_hooks

} // namespace shell
