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
//
// No test reset: only the program's own start-up and teardown write it.

#include "platform/platform.h"
#include "vantil/render_records.h"

#include <memory>

namespace shell {

struct ProgramState {
    std::unique_ptr<platform::ExecutableLock> executable_lock;
    vantil::RenderWindow main_window_record;
};

ProgramState& program_state();

} // namespace shell
