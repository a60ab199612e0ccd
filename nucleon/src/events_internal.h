#pragma once
// Between the parts of the event layer: the events mutex and the
// registrations it guards, the stored callback tables, the two work queues and
// the renderer status.

#include "nucleon/callbacks.h"
#include "nucleon/events.h"
#include "nucleon/tasks.h"
#include "talvex/startup.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace nucleon {

// Guards the registrations below and the video state (vi.cpp).
std::mutex& events_mutex();

// The registrations; read and written under events_mutex().
struct EventRegistrationTable {
    EventRegistration sp, si, ai, dp;
};
EventRegistrationTable& event_registration_table();

// Posts the registered message of `registration` (a member of the table) as
// an external message of kind `event`, when a queue is registered. Takes the
// events mutex.
void post_registered_event(EventRegistration EventRegistrationTable::*registration, talvex::ExternalEvent event);

// The stored event callbacks (written once before the event threads exist).
const EventCallbacks& event_callbacks();

// Takes the next graphics action, waiting at most `timeout` on the host's
// monotonic clock. False when none came.
bool take_graphics_action_for(GraphicsAction& action, std::chrono::nanoseconds timeout);
// Takes the next task pointer, waiting as long as it takes (null stops).
const OSTask* take_task();
// Appends a task pointer (null stops the SP Task Thread).
void post_task(const OSTask* task);

// Empties both queues and forgets the stored RSP operations. Tests only.
void reset_task_queues();
// Renderer status back to its start values, presented registers to 0.
void reset_renderer_status();
// Video state and computed registers back to their start values.
void reset_vi_state();
// Forgets the renderer callbacks.
void reset_renderer_callbacks();

} // namespace nucleon
