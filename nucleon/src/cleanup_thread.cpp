// The thread-cleanup thread: joins the host threads of ended game threads and
// deletes their contexts.
#include "nucleon/time_source.h"
#include "runtime_state_internal.h"
#include "talvex/run_state.h"
#include "threads_internal.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>

namespace nucleon {

namespace {

// How often the cleanup thread looks at the exit flag while nothing ends.
constexpr std::uint64_t exit_poll_interval_ns = 10'000'000;

// Process-lifetime (runtime_state_internal.h): game threads may still end
// while the process exits.
CleanupState& cleanup() {
    return runtime_state().cleanup;
}

// Joins an ended game thread's host thread and frees its context.
void clean_up(NucleonThreadContext* context) {
    context->host_thread.join();
    delete context;
    CleanupState& s = cleanup();
    std::lock_guard lock(s.live_mutex);
    --s.live;
    s.live_cv.notify_all();
}

} // namespace

void count_new_context() {
    CleanupState& s = cleanup();
    std::lock_guard lock(s.live_mutex);
    ++s.live;
}

void queue_for_cleanup(NucleonThreadContext* context) {
    CleanupState& s = cleanup();
    s.queue.enqueue(context);
    s.available.signal();
}

void run_cleanup_thread() {
    CleanupState& s = cleanup();
    for (;;) {
        if (talvex::exit_requested() || s.stop.load()) {
            return;
        }
        // A timed wait on the time source (the monotonic clock in the
        // program): a change of the wall clock must not keep the thread from
        // seeing the exit flag.
        TimeSource& clock = time_source();
        if (!clock.wait_until(s.available, clock.now_ns() + exit_poll_interval_ns)) {
            continue;
        }
        NucleonThreadContext* context = nullptr;
        while (!s.queue.try_dequeue(context)) {
        }
        if (context != nullptr) {
            clean_up(context);
        }
    }
}

void launch_cleanup_thread() {
    CleanupState& s = cleanup();
    if (s.thread.joinable()) {
        return;
    }
    s.stop.store(false);
    s.thread = std::thread(run_cleanup_thread);
}

void join_cleanup_thread() {
    CleanupState& s = cleanup();
    if (!s.thread.joinable()) {
        return;
    }
    s.stop.store(true);
    queue_for_cleanup(nullptr);
    s.thread.join();
    // A thread that left its loop before it took the wake-up above (it saw
    // the exit flag or the stop first) left it queued, and game threads may
    // have ended after it: take back every entry and its signal, cleaning up
    // each context as the thread would have, so that a later launch does not
    // start with a stale wake-up.
    NucleonThreadContext* context = nullptr;
    while (s.queue.try_dequeue(context)) {
        s.available.try_wait();
        if (context != nullptr) {
            clean_up(context);
        }
    }
}

namespace test_hooks {

std::size_t live_thread_contexts() {
    CleanupState& s = cleanup();
    std::lock_guard lock(s.live_mutex);
    return s.live;
}

void await_live_thread_contexts(std::size_t count) {
    // The bound only ends a hang: cleaning up takes milliseconds, but a
    // sanitizer run on a machine out of memory took over 30 s, so it is
    // far above that; the test runner's time-out stays the outer guard.
    constexpr auto hang_bound = std::chrono::seconds(300);
    CleanupState& s = cleanup();
    std::unique_lock lock(s.live_mutex);
    if (!s.live_cv.wait_for(lock, hang_bound, [&] { return s.live == count; })) {
        throw std::runtime_error(
            "thread contexts were not cleaned up within 300 s: " + std::to_string(s.live) + " live, " + std::to_string(count) + " awaited");
    }
}

} // namespace test_hooks

} // namespace nucleon
