#pragma once
// The shared prompt's area of the UI process state (prompt.cpp): its context,
// the elements it changes and the pending actions.

#include <cstdint>
#include <functional>
#include <mutex>

#include "talvexui/button.h"
#include "talvexui/element.h"
#include "talvexui/ui_types.h"

namespace talvexui::detail {

// Built by init_prompt_context, forgotten at UI shut-down; under the mutex.
struct PromptState {
    std::mutex mutex;
    ContextId prompt_context;
    Label* header_label = nullptr;
    Label* content_label = nullptr;
    Element* button_row = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    // Counts the prompts opened: an action that opened another one changes
    // it.
    std::uint64_t serial = 0;
};

PromptState& prompt_state();

} // namespace talvexui::detail
