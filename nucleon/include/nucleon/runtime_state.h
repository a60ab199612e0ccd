#pragma once
// The OS layer keeps all of its process-wide state in one record that it
// creates before the program's entry runs and never destroys: the time
// source and time base, the stored callback tables, the event registrations
// and video state, the work and external message queues, the renderer status,
// the graphics configuration, the timer queue, the run queue, the cleanup
// thread, the audio and controller glue and the count of work handed between
// its threads (for runtime_idle below). Only the OS layer reaches into
// it; tests put it back with the one reset below.

#include <chrono>

namespace nucleon::test_hooks {

// Puts every area of the OS layer's state back to its start values, in this
// order: the callback tables (the error table of the error reporting too) are
// forgotten first, so that nothing below calls into the shell; the event
// registrations, the video states and the VI Thread's results (under the
// events mutex); the graphics and task queues; the renderer status and
// presented registers; the graphics configuration (under its own mutex, after
// the events mutex was released); the external queue, held messages and
// requeue flags; the timer queue; the run queue; the audio rate and controller
// count; the counts of work posted and finished and the game's wait mark;
// last the time source goes back to the host clock, with the program's own
// start time.
//
// Left alone: the cleanup thread and its count of live thread contexts (they
// follow the real contexts; the thread is joined with join_cleanup_thread),
// the handles of the event threads and the Timer Thread (stopped with
// stop_event_threads and stop_timer_thread), and the calling thread's
// game-thread mark.
//
// Tests only, while no OS-layer thread and no game thread runs.
void reset_runtime_state();

// True when the runtime has nothing to do until the time moves: a game thread
// waits for an external message and none is pending, and every message, RSP
// task, graphics action and timer action posted so far has been handled
// (messages its handling posted included). The threads that wake on the time
// source (the VI Thread, the Timer Thread's deadlines) are not looked at: a
// test that moves the time by hand follows them through its ManualTimeSource.
// Any thread.
bool runtime_idle();

// Waits until runtime_idle() holds; false when it does not within `limit`.
// Any thread but a game thread.
bool await_runtime_idle(std::chrono::milliseconds limit);

} // namespace nucleon::test_hooks
