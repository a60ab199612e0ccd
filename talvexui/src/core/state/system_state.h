#pragma once
// The UI system's area of the UI process state (ui_state.cpp): the UI lock,
// the installed UI state, and the two test seams of its start-up.

#include <memory>
#include <mutex>
#include <vector>

#include "talvexui/ui_state.h"

namespace talvexui::detail {

struct SystemState {
    // Recursive: the UI frame, the shown-context operations and an open
    // context take it again on one thread.
    std::recursive_mutex ui_lock;
    // Installed by the init hook, taken by the shut-down hook; swapped under
    // ui_lock.
    std::unique_ptr<UIState> installed;
    // Tests only: the engine render interface the next UIState installs
    // instead of building one (null: build one).
    uiengine::RenderInterface* engine_render_override = nullptr;
    // The font files the last UIState loaded, in order (read by tests).
    std::vector<test_hooks::FontLoad> font_loads;
};

SystemState& system_state();

} // namespace talvexui::detail
