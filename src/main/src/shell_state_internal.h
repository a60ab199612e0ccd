#pragma once
// The shell's process-wide state, in one record.
//
// Owner: shell_state() (shell_state.cpp). Created on first use and never
// destroyed: game threads, the Gfx Thread and SDL's audio thread may use it
// until the process ends.
//
// - audio: the program's audio output (audio_output()); game threads queue
//   on it one at a time, its rate is set once from the Game Start Thread.
// - analog_aim: the "analog_aim" option's flag; any thread, relaxed.
// - window_size_query: how the base exports ask for the window's size; set
//   by the program before the runtime starts, read by game threads.
// - ui_factory: the UI's render-context factory; set before the runtime
//   starts, read by the Gfx Thread.
//
// Tests put the flag and the two hooks back with test_hooks::reset_shell_state()
// (shell/shell_state.h).

#include "shell/audio_output.h"
#include "shell/base_exports.h"
#include "shell/throttled_render_context.h"

#include <atomic>

namespace shell {

struct ShellState {
    AudioOutput audio;
    std::atomic<bool> analog_aim {true};
    std::atomic<WindowSizeQuery*> window_size_query {nullptr};
    std::atomic<UiRenderContextFactory*> ui_factory {nullptr};
};

ShellState& shell_state();

} // namespace shell
