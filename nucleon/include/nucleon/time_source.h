#pragma once
// Where the OS layer reads the time and waits for it: the host's monotonic
// clock in the program, a hand-driven clock in tests.
//
// Every time-dependent wait of the OS layer (the Timer Thread's wait for its
// next deadline, the VI Thread's pacing sleeps, the idle loop's back-off while
// a message is held for a full queue) goes through the current time source, so
// a test can move time forward by hand and watch each wait begin, with no real
// waiting.

#include "nucleon/semaphore.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace nucleon {

// A deadline that never comes: wait_until with it waits without a limit.
inline constexpr std::uint64_t forever_ns = std::numeric_limits<std::uint64_t>::max();

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Monotonic time in nanoseconds from an arbitrary origin. Any thread.
    virtual std::uint64_t now_ns() = 0;
    // Returns once now_ns() has reached `deadline_ns` (at once if it has).
    virtual void sleep_until_ns(std::uint64_t deadline_ns) = 0;
    // Takes one count of `sem`, waiting until now_ns() reaches `deadline_ns`
    // at the latest (forever_ns: no limit). False when the time ran out.
    virtual bool wait_until(LightweightSemaphore& sem, std::uint64_t deadline_ns) = 0;
};

// The time source in use: the host's monotonic clock unless a test installed
// another. Any thread.
TimeSource& time_source();

// The host's monotonic clock (the program's time source).
TimeSource& host_time_source();

// A clock that moves only when a test moves it. Waits and sleeps block until
// the test advances the time to their deadline (or, for waits, until the
// semaphore is released); each wait or sleep that begins is reported, in
// order, through next_wait(), which is how a test knows that a thread has
// reached its next timed wait.
class ManualTimeSource final : public TimeSource {
public:
    // Without `report_waits` the waits are not kept for next_wait(): for a
    // clock that runs a whole program, whose waits nobody takes.
    explicit ManualTimeSource(std::uint64_t start_ns = 0, bool report_waits = true) : now_(start_ns), report_waits_(report_waits) {}

    std::uint64_t now_ns() override { return now_.load(std::memory_order_acquire); }
    void sleep_until_ns(std::uint64_t deadline_ns) override;
    bool wait_until(LightweightSemaphore& sem, std::uint64_t deadline_ns) override;

    // Moves the time forward (never backward) and wakes every wait and sleep
    // whose deadline has come.
    void advance_to(std::uint64_t t_ns);
    void advance_by(std::uint64_t d_ns) { advance_to(now_ns() + d_ns); }

    // Blocks until the next wait or sleep (in the order they began) has begun
    // and returns its deadline (forever_ns for a wait without a limit).
    std::uint64_t next_wait();
    // The same for the next wait or sleep begun by the thread named
    // `thread_name` (platform::current_thread_name()); the waits of other
    // threads are passed over and stay for their own calls. For tests in which several
    // threads wait on the clock, such as the VI Thread beside the Gfx
    // Thread's polling wait.
    std::uint64_t next_wait_of(const std::string& thread_name);
    // Number of begun waits and sleeps that next_wait() has not returned yet,
    // of every thread or of the one named.
    std::size_t pending_waits();
    std::size_t pending_waits_of(const std::string& thread_name);

private:
    struct BegunWait {
        std::uint64_t deadline_ns;
        std::string thread_name;
    };
    void begin(std::uint64_t deadline_ns, LightweightSemaphore* sem);
    void end(LightweightSemaphore* sem);
    std::uint64_t take_next_wait(const std::string* thread_name);

    std::atomic<std::uint64_t> now_;
    const bool report_waits_;
    std::mutex mutex_;
    std::condition_variable begun_cv_;   // a wait began
    std::condition_variable sleepers_cv_; // the time moved (for sleep_until_ns)
    std::deque<BegunWait> begun_;          // waits not yet reported
    std::vector<LightweightSemaphore*> waiting_on_;
};

// The clock of tests that run the whole runtime in the process (the game
// booted by start_runtime with its game threads, the VI, Timer, Gfx and SP
// Task Threads): time stands still while anything is at work and moves on
// one video frame at a time, only once everything the previous tick started
// is done. So every tick finds the game at the same point of its work on any
// machine at any load: a game frame that takes long sees no extra retraces,
// audio frames or timer expiries, and one host thread running late changes
// nothing the game sees.
//
// Installed, it is the time source; a game thread that starts a
// signal-processor task waits until the task is done (its done messages
// posted); the audio interface's remaining length comes from this clock.
//
//   nucleon::FrameStepClock clock;
//   clock.install();                // before start_runtime
//   std::thread driver([&] { while (clock.step()) {} clock.run_out(); });
//   talvex::start_runtime(config);  // the test quits after N game frames
//   clock.stop_running_out();
//   driver.join();
class FrameStepClock {
public:
    FrameStepClock();
    ~FrameStepClock();
    FrameStepClock(const FrameStepClock&) = delete;
    FrameStepClock& operator=(const FrameStepClock&) = delete;

    // Makes it the time source (the start time its reading now) and switches
    // the runtime to the stepped behaviour above.
    void install();
    // The host clock again, and the runtime's own behaviour.
    void uninstall();

    // Waits until the runtime has settled (below), then moves the time to
    // just before the VI Thread's next tick (under this clock the first one
    // comes one video frame after the start) and lets it settle, so that the
    // timer expiries due come before the tick's retrace, then to the tick,
    // and returns once it has settled again:
    // the VI Thread has finished the tick, the Timer Thread has posted every
    // expiry due by then, and the runtime is idle (every message and action
    // taken and handled, a game thread waiting in the idle loop for the
    // next). False, at once, when the program's exit was requested.
    bool step();
    // After the exit request: moves the time on one video frame per
    // millisecond of real time, so that the threads' timed waits end and they
    // see the request, until stop_running_out().
    void run_out();
    void stop_running_out();

    // Ticks the VI Thread has finished.
    std::uint64_t ticks() const;
    std::uint64_t now_ns() { return clock_.now_ns(); }

private:
    bool await_settled(std::uint64_t at);

    ManualTimeSource clock_;
    bool installed_ = false;
    std::atomic<bool> running_out_ {true};
};

namespace test_hooks {
// Installs a time source (null: the host clock again) and restarts the time
// base's start time at its current reading. Tests only: the program's start
// time never changes.
void set_time_source(TimeSource* source);
} // namespace test_hooks

} // namespace nucleon
