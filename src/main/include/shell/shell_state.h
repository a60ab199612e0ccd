#pragma once
// The shell keeps its process-wide state in one record, created on first use
// and never destroyed: the audio output, the analog-aim flag, the window-size
// query of the base exports and the UI's render-context factory. Tests put it
// back with the one reset below.

namespace shell::test_hooks {

// Analog aiming on again, the window-size query and the UI render-context
// factory forgotten. The audio output is left as it is: its device stays open
// (test_hooks::use_device_queue, shell/audio_output.h, redirects it). Tests
// only, while neither game threads nor the Gfx Thread run.
void reset_shell_state();

} // namespace shell::test_hooks
