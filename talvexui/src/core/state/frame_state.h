#pragma once
// The UI frame's area of the UI process state (ui_frame.cpp): what the frame
// hook remembers between frames, and the mouse-active flag as other threads
// read it.

#include <SDL_keycode.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace talvexui::detail {

// The frame hook's own memory; the UI thread alone uses it.
struct FrameMemory {
    bool background_hint_applied = false;
    bool background_hint_value = false;
    SDL_Keycode held_key = 0;
    std::int64_t next_repeat_ns = 0;
    int last_width = 0;
    int last_height = 0;
    std::thread::id ui_thread;
    // Set while the frame hook runs its events, updates and drawing.
    bool in_frame = false;
    // Answers of system dialogs closed during a frame, for the next one.
    std::vector<std::function<void()>> dialog_answers;
};

struct FrameState {
    FrameMemory memory;
    // Mirrors the UI state's mouse-active flag for readers on other threads
    // (true until the first frame decides).
    std::atomic<bool> mouse_active {true};
};

FrameState& frame_state();

} // namespace talvexui::detail
