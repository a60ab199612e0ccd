#pragma once
// The queues' area of the UI process state (ui_state.cpp): SDL events on
// their way to the next UI frame, and the queued mod UI callbacks.

#include <SDL_events.h>
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdint>

#include "talvexui/ui_state.h"

namespace talvexui::detail {

// A queued mod UI callback and its place in the order of queuing: the queue
// keeps order per producing thread only, the number across threads.
struct SequencedCallback {
    std::uint64_t sequence = 0;
    QueuedCallback entry;
};

// An SDL event on its way to the UI frame, and whether it is input that came
// while a native file dialog was open.
struct QueuedSdlEvent {
    SDL_Event event {};
    bool while_dialog_open = false;
};

struct EventQueueState {
    // Producer: the main thread (and the input layer). Consumer: the UI frame.
    moodycamel::ConcurrentQueue<QueuedSdlEvent> sdl_events {1024};
    // Producers: elements handling events. Consumer: the delivery to mod code
    // on a game thread (ui_api.h). Only the newest max_queued_ui_callbacks
    // are kept while nobody takes them out.
    moodycamel::ConcurrentQueue<SequencedCallback> ui_callbacks {max_queued_ui_callbacks};
    std::atomic<std::uint64_t> next_ui_callback {0};
    // Set when the first callback was dropped (the warning is printed once).
    std::atomic<bool> ui_callbacks_dropped {false};
};

EventQueueState& event_queue_state();

} // namespace talvexui::detail
