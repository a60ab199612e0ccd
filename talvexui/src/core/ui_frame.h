#pragma once
// Internals shared by the UI frame and the application services.

#include <atomic>
#include <functional>

namespace uiengine {
class Document;
}

namespace talvexui::detail {

// The mouse-active flag as other threads read it (true until the first
// frame decides).
std::atomic<bool>& mouse_active_mirror();
// Forgets the frame hook's private state: background hint, held navigation
// key, last framebuffer size, UI thread.
void reset_frame_state();
// Carries out the image releases handed over by queue_image_release (UI
// thread, UI lock held).
void release_queued_images();
// Takes keyboard focus from the document's focused element.
void blur_deepest_focus(uiengine::Document* document);
// Whether the calling thread is the UI thread inside a UI frame.
bool in_ui_frame();
// Runs `answer` at the start of the next UI frame, before its events (UI
// thread, inside a frame).
void answer_at_next_frame(std::function<void()> answer);

} // namespace talvexui::detail
