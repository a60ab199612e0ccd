#pragma once
// The hooks' area of the UI process state (ui_parts.cpp, ui_context.cpp):
// what the parts built above the UI core and the tests plug into it.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "talvexui/ui_parts.h"

namespace talvexui::detail {

struct HookState {
    // The installed UI parts (copied out and in under the mutex).
    std::mutex parts_mutex;
    UiParts parts;
    // Tests only: takes the place of the error box's message box and answers
    // whether it was shown (null: the system's message box).
    bool (*error_box_handler)(const char* title, const char* message) = nullptr;
    // Error boxes the system could not show, {title, message}, waiting for
    // the next UI frame to show them as prompts.
    std::mutex error_prompts_mutex;
    std::vector<std::pair<std::string, std::string>> pending_error_prompts;
};

HookState& hook_state();

// The parts' answer whether a native file dialog is open (false without one).
bool file_dialog_open();

} // namespace talvexui::detail
