#pragma once
// The game options' flags that the shell's own callbacks read: analog aiming
// (the read-controller callback aims with the right stick while it is on).
// The options' change callbacks (shell_ui/game_options.h) set it; the other
// game options live with the native hooks that read them
// (native_hooks/settings.h). Atomic: any thread may read or set it. Tests put
// it back with test_hooks::reset_shell_state (shell/shell_state.h).

namespace shell {

// On until the "analog_aim" option says otherwise.
bool analog_aim_enabled();
void set_analog_aim_enabled(bool enabled);

} // namespace shell
