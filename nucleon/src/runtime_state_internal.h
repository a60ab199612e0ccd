#pragma once
// The OS layer's whole process-wide state, in one record.
//
// Owner: runtime_state() (runtime_state.cpp). The record is created once,
// during static initialisation (or earlier, by the first caller), and never
// destroyed: host threads (the event threads, the Timer Thread, the cleanup
// thread, game threads nobody joins) may use it until the process ends, so
// no static destructor may take it away under them.
//
// Construction order is the member order of RuntimeState below; no member's
// constructor reads another member. There is no destruction order: nothing
// is ever destroyed.
//
// Each area keeps the synchronisation it documents; the record adds no lock
// of its own. Lock order: the events mutex (EventState::mutex) and the
// graphics-configuration mutex (GraphicsConfigState::mutex) are never held
// together.
//
// Not in the record: the calling host thread's guest thread and game-thread
// mark (thread_local in threads.cpp: one value per host thread, not per
// process), and the error callback table, which lives in nucleon_base with
// the error reporting beneath the runtime core.
//
// Tests put every area back to its start values with
// test_hooks::reset_runtime_state() (nucleon/runtime_state.h).

#include "nucleon/base/callbacks.h"
#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/graphics_config.h"
#include "nucleon/runtime_callbacks.h"
#include "nucleon/semaphore.h"
#include "nucleon/tasks.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"
#include "nucleon/timers.h"
#include "nucleon/vi.h"

#include <concurrentqueue/concurrentqueue.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace nucleon {

// ---- Building blocks -----------------------------------------------------------

// Work handed from one of the OS layer's threads to another, counted so that a
// test moving the time by hand can tell when the runtime has nothing left to
// do before the time moves (test_hooks::runtime_idle). Each item posted to
// the external message queue, the task queue, the graphics queue or the timer
// queue counts as posted before its consumer can take it, and as finished once
// the consumer is done with it, including whatever it posted in turn.
struct WorkAccount {
    std::atomic<std::uint64_t> posted {0};
    std::atomic<std::uint64_t> finished {0};
    // True while a game thread waits for an external message (at most one
    // game thread runs at a time, so at most one waits there).
    std::atomic<bool> game_waiting {false};
    // Signalled at every finish and every start of a game thread's wait, for
    // test_hooks::await_runtime_idle, but only while someone waits there: the
    // counting costs the runtime an atomic operation and a load per item.
    std::atomic<int> watchers {0};
    std::mutex watch_mutex;
    std::condition_variable watch_cv;

    void note_posted() { posted.fetch_add(1); }
    void note_finished(std::uint64_t count = 1) {
        finished.fetch_add(count);
        note_change();
    }
    void note_game_waiting(bool waiting) {
        game_waiting.store(waiting);
        if (waiting) {
            note_change();
        }
    }
    // The change (a sequentially consistent store) comes before the look for
    // watchers, and a watcher counts itself before it looks at the state: one
    // of the two sees the other.
    void note_change() {
        if (watchers.load() != 0) {
            std::lock_guard lock(watch_mutex);
            watch_cv.notify_all();
        }
    }
};

// The account in the runtime state record below.
WorkAccount& work_account();

// A multi-producer queue with a counting semaphore: one count per element.
template <class T>
struct WorkQueue {
    moodycamel::ConcurrentQueue<T> queue {64};
    LightweightSemaphore available;
    // Items posted and items the consumer has handled, in the order posted:
    // under the stepped test clock a game thread waits for the item it
    // posted (await_handled) so that what the item posts is there before
    // the game goes on.
    std::atomic<std::uint64_t> posts {0};
    std::atomic<std::uint64_t> handled {0};
    std::mutex handled_mutex;
    std::condition_variable handled_cv;

    // The item's number, for await_handled.
    std::uint64_t post(const T& item) {
        work_account().note_posted();
        const std::uint64_t number = posts.fetch_add(1) + 1;
        queue.enqueue(item);
        available.signal();
        return number;
    }
    void note_handled() {
        handled.fetch_add(1);
        std::lock_guard lock(handled_mutex);
        handled_cv.notify_all();
    }
    void await_handled(std::uint64_t number) {
        std::unique_lock lock(handled_mutex);
        handled_cv.wait(lock, [&] { return handled.load() >= number; });
    }
    // After taking a count the element is there: its enqueue completed
    // before the count was added.
    T take_counted() {
        T item;
        while (!queue.try_dequeue(item)) {
        }
        return item;
    }
    void clear() {
        while (available.try_wait()) {
            take_counted();
        }
        posts.store(0);
        handled.store(0);
    }
};

// The console event registrations.
struct EventRegistrationTable {
    EventRegistration sp, si, ai, dp;
};

// Two video states: the setters write the next one, the VI Thread makes it
// current at its tick.
struct ViStates {
    std::array<ViState, 2> states {};
    unsigned current = 0;

    ViState& next() { return states[current ^ 1u]; }
    ViState& now() { return states[current]; }
};

// The program's time source: the host's monotonic clock.
class HostTimeSource final : public TimeSource {
public:
    std::uint64_t now_ns() override;
    void sleep_until_ns(std::uint64_t deadline_ns) override;
    bool wait_until(LightweightSemaphore& sem, std::uint64_t deadline_ns) override;
};

// Stops the Timer Thread; only stop_timer_thread queues it.
struct StopTimerThread {};
using QueuedTimerAction = std::variant<AddTimerAction, RemoveTimerAction, StopTimerThread>;

// ---- Areas -----------------------------------------------------------------------

// The time source and the time base (time_source.cpp, timers.cpp).
struct TimeBase {
    HostTimeSource host;
    // The installed time source; null means `host`. Only the test hook swaps it.
    std::atomic<TimeSource*> source {nullptr};
    // The host clock's reading when the record was created (before the
    // program's entry runs): the program's start time.
    const std::uint64_t process_start_ns;
    // The time base's start time, in nanoseconds of the time source. Only the
    // test hooks move it (set_time_source, reset_runtime_state).
    std::atomic<std::uint64_t> start_ns;
    // True while the stepped test clock (FrameStepClock) drives the runtime:
    // a game thread that starts a signal-processor task waits until the task
    // is done.
    std::atomic<bool> stepped {false};

    TimeBase();
};

// The shell's callback tables and the runtime's RSP operations. Written once
// at runtime start, before any OS-layer thread exists; read afterwards
// without locks.
struct CallbackTables {
    RspOperations rsp;            // events.cpp
    RendererCallbacks renderer;   // renderer_context.cpp
    AudioCallbacks audio;         // audio_glue.cpp
    InputCallbacks input;         // input_glue.cpp
    EventCallbacks events;        // events.cpp, vi.cpp, gfx_thread.cpp
    ThreadCallbacks threads;      // threads.cpp
};

// Everything the events mutex guards (events.cpp, vi.cpp): the registrations
// and the two video states. The mutex is held only while they are read or
// written and a message posted (posting never waits).
struct EventState {
    std::mutex mutex;
    EventRegistrationTable registrations;
    ViStates video;
};

// What the VI Thread computed (vi.cpp).
struct ViOutput {
    // Mirrors the current state's framebuffer for readers that take no lock.
    std::atomic<std::uint32_t> current_framebuffer {0};
    // The registers of the VI Thread's last tick; only the VI Thread touches
    // them (and the test reset while it is stopped).
    ViRegisters computed_registers {};
    // Ticks the VI Thread has finished (their messages posted, the VI
    // callback run).
    std::atomic<std::uint64_t> ticks_done {0};
    // Run by the game's buffer swap once it has named the next framebuffer;
    // installed by the UI's callback delivery.
    std::atomic<FrameSwapHook> frame_swap_hook {nullptr};
};

// The two work queues (events.cpp).
struct WorkQueues {
    // Producers: game threads (graphics tasks), the VI Thread, whoever stores
    // a graphics configuration. Consumer: the Gfx Thread.
    WorkQueue<GraphicsAction> graphics;
    // Producers: game threads (and the stop, which queues the null task).
    // Consumer: the SP Task Thread.
    WorkQueue<const OSTask*> tasks;
};

// The event threads' handles: joined once by stop_event_threads.
struct EventThreadHandles {
    std::thread gfx;
    std::thread sp;
    std::thread vi;
};

inline constexpr std::uint32_t initial_refresh_rate = 60;
inline constexpr float initial_resolution_scale = 1.0f;

// The renderer status and the presented registers (gfx_thread.cpp): written
// by the Gfx Thread, read by any thread.
struct RendererStatus {
    std::atomic<std::uint32_t> setup_result {0};
    std::atomic<std::uint32_t> chosen_api {0};
    std::atomic<std::uint32_t> display_refresh_rate {initial_refresh_rate};
    std::atomic<float> resolution_scale {initial_resolution_scale};
    // The registers of the last screen update, written right before
    // update_screen; the renderer may read them from another thread.
    std::mutex presented_mutex;
    ViRegisters presented;
};

// The current graphics configuration (renderer_context.cpp), guarded by the
// graphics-configuration mutex.
struct GraphicsConfigState {
    std::mutex mutex;
    renderer::GraphicsConfig current;
};

// The external message queue (external_messages.cpp).
struct ExternalMessages {
    // Many producers (every host thread that posts), one consumer at a time
    // (the running game thread). The semaphore's count is the number of
    // messages in the queue, so a consumer can take one without searching
    // and can wait for one.
    moodycamel::ConcurrentQueue<QueuedMessage> queue {1024};
    LightweightSemaphore available;
    moodycamel::ConsumerToken consumer {queue};

    // Messages that found their queue full and are held for a later
    // delivery, oldest first. Touched only by the running game thread.
    std::vector<QueuedMessage> held;
    // The idle loop's current back-off while only held messages wait.
    std::uint64_t held_retry_ns = held_retry_first_ns;

    // Bit i: a message of event kind i is held (1) or dropped (0) when its
    // queue is full.
    std::atomic<std::uint32_t> requeue_bits {0};

    ExternalMessages() { held.reserve(64); }

    // Takes one message whose count the caller already took.
    QueuedMessage take_counted() {
        QueuedMessage m {};
        while (!queue.try_dequeue(consumer, m)) {
            // The count was released after the enqueue completed: the message
            // is there, a scan may merely have missed it once.
        }
        return m;
    }
};

// The timer queue and the Timer Thread's handle (timers.cpp).
struct TimerState {
    // Game threads (and stop_timer_thread) produce, the Timer Thread consumes.
    moodycamel::ConcurrentQueue<QueuedTimerAction> queue {64};
    LightweightSemaphore available;

    std::mutex thread_mutex; // guards `thread` between launch and stop
    std::thread thread;
    // The deadline of the Timer Thread's current wait on the time source
    // (forever_ns while nothing is armed), stored before the wait begins:
    // once the clock is past it, the thread has expiries to look at. 0
    // while the thread starts; forever_ns while there is none.
    std::atomic<std::uint64_t> wait_deadline_ns {forever_ns};

    QueuedTimerAction take_counted() {
        QueuedTimerAction action;
        while (!queue.try_dequeue(action)) {
            // Counted after the enqueue completed: it is there.
        }
        return action;
    }
};

// The game threads' shared word (thread_lists.cpp).
struct GameThreadState {
    // Head word of the run queue. Only the running game thread touches it; a
    // hand-over orders its writes before the next runner's reads.
    std::uint32_t run_queue_head = 0;
};

// The thread-cleanup thread (cleanup_thread.cpp).
struct CleanupState {
    // Ending game threads produce, the cleanup thread consumes. A null entry
    // only wakes the cleanup thread so that it sees a stop request at once.
    moodycamel::ConcurrentQueue<NucleonThreadContext*> queue {64};
    LightweightSemaphore available;
    std::thread thread;
    std::atomic<bool> stop {false};

    // Contexts created and not yet deleted, for the test hooks.
    std::mutex live_mutex;
    std::condition_variable live_cv;
    std::size_t live = 0;
};

// The audio and controller glue (audio_glue.cpp, input_glue.cpp). Written by
// game threads (one at a time) and read by them; atomic only so that any
// thread reads a whole value.
struct GlueState {
    std::atomic<std::uint32_t> audio_rate {default_audio_rate};
    // 0 until the game's first controller initialisation, then 4.
    std::atomic<int> controller_count {0};
    // Under the stepped test clock: when the samples queued so far have all
    // played, in time-source nanoseconds (the device the game paces itself
    // by plays at the output rate by that clock).
    std::atomic<std::uint64_t> stepped_queue_dry_ns {0};
};

// ---- The record -----------------------------------------------------------------------

struct RuntimeState {
    TimeBase time;
    CallbackTables callbacks;
    EventState events;
    ViOutput vi;
    WorkQueues queues;
    EventThreadHandles event_threads;
    RendererStatus renderer;
    GraphicsConfigState graphics_config;
    ExternalMessages external;
    TimerState timers;
    GameThreadState threads;
    CleanupState cleanup;
    GlueState glue;
    WorkAccount work;
};

// The one record. Any thread, from static initialisation until the process
// ends.
RuntimeState& runtime_state();

} // namespace nucleon
