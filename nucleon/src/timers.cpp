// The time base (the console's 46.875 MHz count) and the Timer Thread.
#include "nucleon/timers.h"

#include "nucleon/external_messages.h"
#include "nucleon/semaphore.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"
#include "runtime_state_internal.h"
#include "talvex/guest_memory.h"

#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace nucleon {

namespace {

std::uint64_t saturate(unsigned __int128 v) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return v > most ? most : static_cast<std::uint64_t>(v);
}

// ---- Timer queue ------------------------------------------------------------------

// Process-lifetime (runtime_state_internal.h): the Timer Thread may run until
// the process exits.
TimerState& timers() {
    return runtime_state().timers;
}

void post_action(const QueuedTimerAction& action) {
    TimerState& q = timers();
    work_account().note_posted();
    q.queue.enqueue(action);
    q.available.signal();
}

// Host 64-bit fields of a timer record: low word first.
std::uint64_t load_field64(std::uint8_t* rdram, std::uint32_t address) {
    return static_cast<std::uint64_t>(talvex::load_u32(rdram, address)) |
        (static_cast<std::uint64_t>(talvex::load_u32(rdram, address + 4)) << 32);
}

void store_field64(std::uint8_t* rdram, std::uint32_t address, std::uint64_t value) {
    talvex::store_u32(rdram, address, static_cast<std::uint32_t>(value));
    talvex::store_u32(rdram, address + 4, static_cast<std::uint32_t>(value >> 32));
}

// An armed timer as the Timer Thread keeps it: its deadline is copied from
// the record when the timer is added, so the set's order never depends on
// guest memory that the game might change meanwhile.
struct ActiveTimer {
    std::uint64_t deadline;
    std::uint32_t address;
    bool operator<(const ActiveTimer& other) const {
        return deadline != other.deadline ? deadline < other.deadline : address < other.address;
    }
};

// Applies one action to the active set. False for the stop request.
bool apply_action(std::uint8_t* rdram, std::set<ActiveTimer>& active, const QueuedTimerAction& action) {
    if (const auto* add = std::get_if<AddTimerAction>(&action)) {
        active.insert(ActiveTimer {load_field64(rdram, add->timer + guest_timer::deadline), add->timer});
        return true;
    }
    if (const auto* remove = std::get_if<RemoveTimerAction>(&action)) {
        active.erase(ActiveTimer {load_field64(rdram, remove->timer + guest_timer::deadline), remove->timer});
        return true;
    }
    return false;
}

} // namespace

std::uint64_t start_time() {
    return runtime_state().time.start_ns.load(std::memory_order_relaxed);
}

std::int64_t time_since_start() {
    return static_cast<std::int64_t>(time_source().now_ns() - start_time());
}

std::uint64_t count_now() {
    const std::int64_t ns = time_since_start();
    const std::uint64_t us = ns > 0 ? static_cast<std::uint64_t>(ns) / 1000 : 0;
    return saturate(static_cast<unsigned __int128>(us) * 46875 / 1000);
}

std::uint64_t os_time_now() {
    return count_now();
}

std::uint64_t counts_to_ns(std::uint64_t counts) {
    return saturate(static_cast<unsigned __int128>(counts) * 1000 / 46875 * 1000);
}

void sleep_until(std::uint64_t time_point_ns) {
    TimeSource& clock = time_source();
    if (clock.now_ns() < time_point_ns) {
        clock.sleep_until_ns(time_point_ns);
    }
}

// ---- Timers ----------------------------------------------------------------------

std::int32_t arm_timer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
    std::uint32_t queue, std::uint32_t message) {
    const std::uint64_t deadline = (countdown != 0 ? countdown : interval) + count_now();
    store_field64(rdram, timer + guest_timer::deadline, deadline);
    store_field64(rdram, timer + guest_timer::interval, interval);
    talvex::store_u32(rdram, timer + guest_timer::queue, queue);
    talvex::store_u32(rdram, timer + guest_timer::message, message);
    // Queued after the record is written: the Timer Thread reads the record
    // once it takes the action.
    post_action(AddTimerAction {timer});
    return 0;
}

void queue_timer_action(const TimerAction& action) {
    std::visit([](const auto& a) { post_action(a); }, action);
}

void run_timer_thread(std::uint8_t* rdram) {
    name_host_thread("Timer Thread");
    validate_thread_priority(3);
    TimerState& q = timers();
    std::set<ActiveTimer> active;
    // Actions applied but not yet counted as finished. They are counted once
    // the thread has posted every expiry due at the time it looked and is
    // about to wait: until then the runtime is not idle, so a test clock
    // never moves on between an arming and the expiry it makes due.
    std::uint64_t applied = 0;
    const auto apply = [&](const QueuedTimerAction& action) {
        ++applied;
        return apply_action(rdram, active, action);
    };
    const auto finish_applied = [&] {
        if (applied != 0) {
            work_account().note_finished(applied);
            applied = 0;
        }
    };
    // Before each wait on the time source: its deadline first, then the
    // actions counted.
    const auto before_wait = [&](std::uint64_t deadline_ns) {
        q.wait_deadline_ns.store(deadline_ns);
        finish_applied();
    };

    for (;;) {
        while (q.available.try_wait()) {
            if (!apply(q.take_counted())) {
                finish_applied();
                return;
            }
        }
        while (active.empty()) {
            before_wait(forever_ns);
            time_source().wait_until(q.available, forever_ns);
            if (!apply(q.take_counted())) {
                finish_applied();
                return;
            }
        }

        ActiveTimer timer = *active.begin();
        active.erase(active.begin());

        TimeSource& clock = time_source();
        const std::uint64_t now = clock.now_ns();
        const std::uint64_t deadline_ns = counts_to_ns(timer.deadline);
        const std::uint64_t start = start_time();
        const std::uint64_t due = deadline_ns > std::numeric_limits<std::uint64_t>::max() - start
            ? std::numeric_limits<std::uint64_t>::max()
            : deadline_ns + start;
        if (due >= now) {
            // Not yet due. Wait for an action at most the remaining whole
            // milliseconds (the fraction dropped; under a microsecond, not at
            // all), then look again: expiry comes within about a millisecond
            // of the deadline, possibly early.
            const std::uint64_t remaining = due - now;
            if (remaining >= 1000) {
                const std::uint64_t wait_ns = remaining / 1'000'000 * 1'000'000;
                bool got = false;
                if (wait_ns == 0) {
                    got = q.available.try_wait();
                } else {
                    before_wait(now + wait_ns);
                    got = clock.wait_until(q.available, now + wait_ns);
                }
                if (got) {
                    active.insert(timer);
                    if (!apply(q.take_counted())) {
                        finish_applied();
                        return;
                    }
                    continue;
                }
            }
        }

        // Expired.
        post_external_message(talvex::load_u32(rdram, timer.address + guest_timer::queue),
            talvex::load_u32(rdram, timer.address + guest_timer::message), false, talvex::ExternalEvent::Timer);
        const std::uint64_t interval = load_field64(rdram, timer.address + guest_timer::interval);
        if (interval == 0) {
            continue;
        }
        // A periodic timer runs on from the moment it fired, not from its
        // previous deadline.
        timer.deadline = interval + count_now();
        store_field64(rdram, timer.address + guest_timer::deadline, timer.deadline);
        active.insert(timer);
    }
}

void launch_timer_thread(std::uint8_t* rdram) {
    TimerState& q = timers();
    std::lock_guard lock(q.thread_mutex);
    if (q.thread.joinable()) {
        return;
    }
    q.wait_deadline_ns.store(0); // until its first wait
    q.thread = std::thread(run_timer_thread, rdram);
}

namespace test_hooks {
bool timers_settled_at(std::uint64_t t_ns) {
    return timers().wait_deadline_ns.load() > t_ns;
}
} // namespace test_hooks

void stop_timer_thread() {
    TimerState& q = timers();
    std::lock_guard lock(q.thread_mutex);
    if (!q.thread.joinable()) {
        return;
    }
    post_action(StopTimerThread {});
    q.thread.join();
    q.wait_deadline_ns.store(forever_ns);
}

} // namespace nucleon
