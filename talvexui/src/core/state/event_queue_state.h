#pragma once
// The queues' area of the UI process state (ui_state.cpp): SDL events on
// their way to the next UI frame, and the queued mod UI callbacks.

#include <SDL_events.h>
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>

#include "talvexui/ui_state.h"

namespace talvexui::detail {

struct EventQueueState {
    // Producer: the main thread (and the input layer). Consumer: the UI frame.
    moodycamel::ConcurrentQueue<SDL_Event> sdl_events {1024};
    // Producers: elements handling events. Nothing consumes them yet; only
    // the newest max_queued_ui_callbacks are kept.
    moodycamel::ConcurrentQueue<QueuedCallback> ui_callbacks {max_queued_ui_callbacks};
    // Set when the first callback was dropped (the warning is printed once).
    std::atomic<bool> ui_callbacks_dropped {false};
};

EventQueueState& event_queue_state();

} // namespace talvexui::detail
