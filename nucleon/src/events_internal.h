#pragma once
// Between the parts of the event layer: the events mutex and the
// registrations it guards, the stored event callbacks and the two work
// queues. All of it lives in the runtime state record.

#include "nucleon/base/callbacks.h"
#include "nucleon/events.h"
#include "nucleon/tasks.h"
#include "runtime_state_internal.h"
#include "talvex/startup.h"

#include <cstdint>
#include <mutex>

namespace nucleon {

// Guards the registrations below and the video state (vi.cpp).
std::mutex& events_mutex();

// The registrations; read and written under events_mutex().
EventRegistrationTable& event_registration_table();

// Posts the registered message of `registration` (a member of the table) as
// an external message of kind `event`, when a queue is registered. Takes the
// events mutex.
void post_registered_event(EventRegistration EventRegistrationTable::*registration, talvex::ExternalEvent event);

// The stored event callbacks (written once before the event threads exist).
const EventCallbacks& event_callbacks();

// Takes the next graphics action, waiting at most `timeout` on the host's
// monotonic clock. False when none came.
bool take_graphics_action_for(GraphicsAction& action, std::uint64_t timeout_ns);
// The Gfx Thread has handled the action it took last.
void note_graphics_action_handled();
// Takes the next task pointer, waiting as long as it takes (null stops).
const OSTask* take_task();
// Appends a task pointer (null stops the SP Task Thread).
void post_task(const OSTask* task);

} // namespace nucleon
