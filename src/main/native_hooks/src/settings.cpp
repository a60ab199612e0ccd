/*
 * Keeps the hooks' settings in one process-wide record and works out from them how much wider than
 * 4:3 the picture is. The widening is computed afresh on each call from the graphics configuration
 * and the registered size source, so a resized window or a changed option takes effect at the next
 * call without any notification.
 */
#include "native_hooks/settings.h"
#include "hook_state.h"

#include "nucleon/graphics_config.h"

#include <algorithm>
#include <new>

namespace native_hooks {

HookState& hook_state() {
    // Never destroyed: game threads may still call a hook while the process ends.
    static HookState* state = new HookState();
    return *state;
}

void set_window_size_source(WindowSizeSource source) {
    hook_state().window_size.store(source);
}

void set_first_person_mode(std::uint32_t mode) {
    hook_state().first_person_mode.store(mode);
}
std::uint32_t first_person_mode() {
    return hook_state().first_person_mode.load();
}
void set_simultaneous_two_player(bool on) {
    hook_state().simultaneous_option.store(on);
}
bool simultaneous_two_player() {
    return hook_state().simultaneous_option.load();
}

float aspect_factor() {
    // "Expand": the picture widens with the window.
    using nucleon::renderer::AspectRatioOption;
    if (AspectRatioOption {nucleon::renderer::get_graphics_config().ar_option} != AspectRatioOption::Expand) {
        return 1.0f;
    }
    int width = 0;
    int height = 0;
    // The pointer is loaded once, so the null test and the call use the same source even if
    // another thread replaces it in between. Without a source the height stays 0 and the result is
    // 1.
    if (const WindowSizeSource source = hook_state().window_size.load(); source != nullptr) {
        source(&width, &height);
    }
    if (height <= 0) {
        return 1.0f;
    }
    return std::max((static_cast<float>(width) / static_cast<float>(height)) / 1.3333334f, 1.0f);
}

namespace test_hooks {
// Repeats the initial values of HookState; a field added there needs its line here, or one test's
// state reaches the next.
void reset_native_hooks() {
    HookState& s = hook_state();
    s.layer_divisor = 1.0f;
    s.hud_shift_enabled = false;
    s.glyph_run_active = false;
    s.last_x = 0;
    s.last_y = 0;
    s.current_shift = 0.0f;
    s.recorded_death = -1;
    s.simultaneous = false;
    s.saved_current_player = 0;
    s.chosen_player = 0;
    s.target_override_active = false;
    s.saved_aim_word[0] = s.saved_aim_word[1] = 0xFFFFFFFFu;
    s.saved_aim_angle[0] = s.saved_aim_angle[1] = 0;
    s.hidden_instance = -1;
    s.analog_aim_active.store(false);
    s.aim_value.store(0.0f);
    s.window_size.store(nullptr);
    s.first_person_mode.store(first_person_classic);
    s.simultaneous_option.store(false);
}
} // namespace test_hooks

} // namespace native_hooks
