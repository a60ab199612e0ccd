// The record of UI parts built elsewhere.

#include "talvexui/ui_parts.h"

#include <functional>
#include <mutex>

#include "state/hook_state.h"

namespace talvexui {

UiParts get_ui_parts() {
    detail::HookState& hooks = detail::hook_state();
    const std::lock_guard lock(hooks.parts_mutex);
    return hooks.parts;
}

void set_ui_parts(const UiParts& parts) {
    detail::HookState& hooks = detail::hook_state();
    const std::lock_guard lock(hooks.parts_mutex);
    hooks.parts = parts;
}

namespace detail {

bool file_dialog_open() {
    // The callback is copied out under the lock and called after the lock is released, so a
    // callback that reads or sets the parts itself does not lock parts_mutex a second time. With
    // no callback set, the answer is false.
    std::function<bool()> is_open;
    {
        HookState& hooks = hook_state();
        const std::lock_guard lock(hooks.parts_mutex);
        is_open = hooks.parts.is_file_dialog_open;
    }
    return is_open && is_open();
}

} // namespace detail

} // namespace talvexui
