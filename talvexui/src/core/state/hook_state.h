#pragma once
// The hooks' area of the UI process state (ui_parts.cpp, ui_context.cpp):
// what the parts built above the UI core and the tests plug into it.

#include <mutex>

#include "talvexui/ui_parts.h"

namespace talvexui::detail {

struct HookState {
    // The installed UI parts (copied out and in under the mutex).
    std::mutex parts_mutex;
    UiParts parts;
    // Tests only: takes the place of the error box's message box (null: the
    // message box is shown).
    void (*error_box_handler)(const char* title, const char* message) = nullptr;
};

HookState& hook_state();

} // namespace talvexui::detail
