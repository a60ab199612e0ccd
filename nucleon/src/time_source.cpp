#include "nucleon/time_source.h"

#include "nucleon/runtime_state.h"
#include "nucleon/timers.h"
#include "nucleon/vi.h"
#include "platform/platform.h"
#include "runtime_state_internal.h"
#include "talvex/run_state.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace nucleon {

// ---- HostTimeSource --------------------------------------------------------

std::uint64_t HostTimeSource::now_ns() {
    return platform::monotonic_ns();
}

void HostTimeSource::sleep_until_ns(std::uint64_t deadline_ns) {
    platform::sleep_until_ns(deadline_ns);
}

bool HostTimeSource::wait_until(LightweightSemaphore& sem, std::uint64_t deadline_ns) {
    if (deadline_ns == forever_ns) {
        sem.wait();
        return true;
    }
    const std::uint64_t now = platform::monotonic_ns();
    if (deadline_ns <= now) {
        return sem.try_wait();
    }
    // Bounded so that the steady_clock time point cannot overflow; a wait of a
    // century is a wait without a limit in practice.
    constexpr std::uint64_t longest_ns = 1ull << 62;
    const std::uint64_t timeout = std::min(deadline_ns - now, longest_ns);
    return sem.wait_for(std::chrono::nanoseconds(static_cast<std::int64_t>(timeout)));
}

// ---- The current time source ------------------------------------------------

TimeSource& host_time_source() {
    return runtime_state().time.host;
}

TimeSource& time_source() {
    TimeBase& time = runtime_state().time;
    TimeSource* source = time.source.load(std::memory_order_acquire);
    return source != nullptr ? *source : time.host;
}

// ---- ManualTimeSource --------------------------------------------------------

void ManualTimeSource::begin(std::uint64_t deadline_ns, LightweightSemaphore* sem) {
    std::string name = report_waits_ ? platform::current_thread_name() : std::string();
    std::lock_guard lock(mutex_);
    if (report_waits_) {
        begun_.push_back(BegunWait {deadline_ns, std::move(name)});
    }
    if (sem != nullptr) {
        waiting_on_.push_back(sem);
    }
    begun_cv_.notify_all();
}

void ManualTimeSource::end(LightweightSemaphore* sem) {
    std::lock_guard lock(mutex_);
    auto it = std::find(waiting_on_.begin(), waiting_on_.end(), sem);
    if (it != waiting_on_.end()) {
        waiting_on_.erase(it);
    }
}

void ManualTimeSource::sleep_until_ns(std::uint64_t deadline_ns) {
    begin(deadline_ns, nullptr);
    std::unique_lock lock(mutex_);
    sleepers_cv_.wait(lock, [&] { return now_ns() >= deadline_ns; });
}

bool ManualTimeSource::wait_until(LightweightSemaphore& sem, std::uint64_t deadline_ns) {
    begin(deadline_ns, &sem);
    // advance_to() stores the new time before it wakes the waiters, and the
    // waiter checks the time under the semaphore's lock: no advance is missed.
    const bool got = sem.wait_unless([&] { return now_ns() >= deadline_ns; });
    end(&sem);
    return got;
}

void ManualTimeSource::advance_to(std::uint64_t t_ns) {
    std::lock_guard lock(mutex_);
    if (t_ns <= now_.load(std::memory_order_relaxed)) {
        return;
    }
    now_.store(t_ns, std::memory_order_release);
    for (LightweightSemaphore* sem : waiting_on_) {
        sem->wake_waiters();
    }
    sleepers_cv_.notify_all();
}

std::uint64_t ManualTimeSource::take_next_wait(const std::string* thread_name) {
    std::unique_lock lock(mutex_);
    // The first wait of the thread named (of any thread without a name). The
    // waits of other threads stay for their own calls: which thread began
    // first is up to the scheduler.
    auto next = begun_.end();
    const auto found = [&] {
        next = std::find_if(begun_.begin(), begun_.end(),
                            [&](const BegunWait& w) { return thread_name == nullptr || w.thread_name == *thread_name; });
        return next != begun_.end();
    };
    // A bound in real time so that a test whose thread never waits again fails
    // with a message instead of hanging until the test runner kills it.
    if (!begun_cv_.wait_for(lock, std::chrono::seconds(30), found)) {
        throw std::runtime_error("ManualTimeSource: no wait began within 30 s");
    }
    const std::uint64_t deadline = next->deadline_ns;
    begun_.erase(next);
    return deadline;
}

std::uint64_t ManualTimeSource::next_wait() {
    return take_next_wait(nullptr);
}

std::uint64_t ManualTimeSource::next_wait_of(const std::string& thread_name) {
    return take_next_wait(&thread_name);
}

std::size_t ManualTimeSource::pending_waits() {
    std::lock_guard lock(mutex_);
    return begun_.size();
}

std::size_t ManualTimeSource::pending_waits_of(const std::string& thread_name) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(begun_.begin(), begun_.end(), [&](const BegunWait& w) { return w.thread_name == thread_name; }));
}

// ---- FrameStepClock ----------------------------------------------------------

namespace {

// How long one look waits in real time before it checks the exit request
// again: a poll interval, no limit (a step waits as long as the work takes).
constexpr auto look_interval = std::chrono::milliseconds(20);
constexpr auto short_pause = std::chrono::microseconds(50);
constexpr std::uint64_t ns_per_video_frame = 16'666'667;

} // namespace

// The clock starts one second after zero: nothing in the runtime treats
// time 0 specially, but a start above it keeps "before the start" apart.
FrameStepClock::FrameStepClock() : clock_(1'000'000'000, false) {
}

FrameStepClock::~FrameStepClock() {
    uninstall();
}

void FrameStepClock::install() {
    test_hooks::set_time_source(&clock_);
    runtime_state().glue.stepped_queue_dry_ns.store(0);
    runtime_state().time.stepped.store(true);
    installed_ = true;
}

void FrameStepClock::uninstall() {
    if (!installed_) {
        return;
    }
    runtime_state().time.stepped.store(false);
    test_hooks::set_time_source(nullptr);
    installed_ = false;
}

std::uint64_t FrameStepClock::ticks() const {
    return test_hooks::vi_ticks_done();
}

bool FrameStepClock::await_settled(std::uint64_t at) {
    // Expiries due by now, on the Timer Thread.
    while (!test_hooks::timers_settled_at(at)) {
        if (talvex::exit_requested()) {
            return false;
        }
        std::this_thread::sleep_for(short_pause);
    }
    // Everything posted is delivered and handled, and the game waits again.
    while (!test_hooks::await_runtime_idle(std::chrono::duration_cast<std::chrono::milliseconds>(look_interval))) {
        if (talvex::exit_requested()) {
            return false;
        }
    }
    return !talvex::exit_requested();
}

bool FrameStepClock::step() {
    // The first step finds the game booting: the time moves once it waits.
    if (!await_settled(clock_.now_ns())) {
        return false;
    }
    const std::uint64_t done = test_hooks::vi_ticks_done();
    const std::uint64_t at = test_hooks::vi_tick_time_ns(done + 1);
    // First to just before the tick: the Timer Thread posts every expiry due
    // by then (it fires up to a millisecond early; deadlines are whole
    // microseconds, so none is left for the tick itself) and the game takes
    // them. Then the tick: its retrace never races an expiry.
    clock_.advance_to(at - 1);
    if (!await_settled(at - 1)) {
        return false;
    }
    clock_.advance_to(at);
    // The tick runs on the VI Thread.
    while (test_hooks::vi_ticks_done() == done) {
        if (talvex::exit_requested()) {
            return false;
        }
        std::this_thread::sleep_for(short_pause);
    }
    return await_settled(at);
}

void FrameStepClock::run_out() {
    while (running_out_.load()) {
        clock_.advance_by(ns_per_video_frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void FrameStepClock::stop_running_out() {
    running_out_.store(false);
}

namespace test_hooks {
void set_time_source(TimeSource* source) {
    TimeBase& time = runtime_state().time;
    time.source.store(source, std::memory_order_release);
    time.start_ns.store(time_source().now_ns());
}
} // namespace test_hooks

} // namespace nucleon
