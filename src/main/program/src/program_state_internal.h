#pragma once
// The program's own process-wide state, in one record.
//
// Owner: program_state() (program_state.cpp). Created on first use and never
// destroyed.
//
// - executable_lock: the executable's mapping, taken by the start-up's
//   preload and released by the teardown (main thread only).
// - main_window_record: the record the renderer attaches its swap chain to;
//   filled when the main window opens (main thread) and lives as long as the
//   window.
// - input: the input callbacks' state, the input layer they ask (the real
//   one, or a test's) and what they saw of the players' devices; game
//   threads call the input callbacks one at a time, so no lock
//   (shell_callbacks.cpp).
//
// Tests put the input callbacks' state back with
// test_hooks::reset_program_state() (program/program_state.h). The
// executable lock and the window record are written only by the program's
// own start-up and teardown, which tests run in a process of their own.

#include "program/shell_callbacks.h"

#include "platform/platform.h"
#include "vantil/render_records.h"

#include <cstdint>
#include <memory>

namespace shell {

// What decides the players' profiles: the active table's size and, for
// players 0 and 1, the device kind and controller.
struct DeviceSnapshot {
    std::uint64_t player_count = 0;
    std::int32_t kinds[2] = {0, 0};
    const void* controllers[2] = {nullptr, nullptr};
    bool operator==(const DeviceSnapshot&) const = default;
};

struct DeviceChangeState {
    DeviceSnapshot last_seen;
    DeviceSnapshot applied;
    std::uint32_t stable_polls = 0;
    bool was_assigning = false;
};

struct InputCallbackState {
    InputLayer layer = default_input_layer();
    DeviceChangeState devices;
};

struct ProgramState {
    std::unique_ptr<platform::ExecutableLock> executable_lock;
    vantil::RenderWindow main_window_record;
    InputCallbackState input;
};

ProgramState& program_state();

} // namespace shell
