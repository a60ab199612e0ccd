#pragma once
// The console's time base and its timers.
//
// The console's processor counts at 46.875 MHz and the OS builds its time and
// its timers on that count. Here the count is derived from the current time
// source (the host's monotonic clock in the program, see time_source.h),
// measured from the start time taken before the program's entry runs.
//
// Timers run on one host thread, the "Timer Thread": a game thread arms a
// timer by writing its guest record and queueing an action; the Timer Thread
// keeps the armed timers ordered by deadline and posts each timer's message
// into its queue, through the external message queue, when it expires.

#include <cstdint>
#include <variant>

namespace nucleon {

// Counts per second of the console's count register.
inline constexpr std::uint64_t counts_per_second = 46875000;

// Guest timer record: the first eight bytes belong to the game. The two 64-bit
// fields are host 64-bit values: low word at the lower address, high word at
// the next one (unlike the guest's own 64-bit layout).
namespace guest_timer {
inline constexpr std::uint32_t interval = 0x08; // counts between firings; 0 = one-shot
inline constexpr std::uint32_t deadline = 0x10; // count at which the timer expires
inline constexpr std::uint32_t queue = 0x18;    // message queue (console address)
inline constexpr std::uint32_t message = 0x1C;
} // namespace guest_timer

// ---- Time base (any thread) ------------------------------------------------

// Nanoseconds since the start time.
std::int64_t time_since_start();
// The count: microseconds since the start time times 46.875, in 64-bit
// integers with each division truncating.
std::uint64_t count_now();
// The count as the console's 64-bit time.
std::uint64_t os_time_now();
// The start time, in nanoseconds of the time source.
std::uint64_t start_time();
// Nanoseconds of `counts` the way the Timer Thread converts a deadline:
// counts x 1000 / 46875 x 1000, each division truncating (saturates instead
// of overflowing).
std::uint64_t counts_to_ns(std::uint64_t counts);
// Sleeps until the time source reaches `time_point_ns` (a time point in the
// time source's nanoseconds, such as start_time() + an offset); returns at
// once when it has passed.
void sleep_until(std::uint64_t time_point_ns);

// ---- Timers ------------------------------------------------------------------

// Arms the timer record at console address `timer`: it expires `countdown`
// counts from now (or `interval` counts when countdown is 0) and then every
// `interval` counts (never again when interval is 0), each time posting
// `message` to `queue`. Writes the record, then queues the timer for the Timer
// Thread. Returns 0. Called on game threads.
std::int32_t arm_timer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
    std::uint32_t queue, std::uint32_t message);

// What the Timer Thread is asked to do with the timer record at a console
// address: start watching it (its record already armed), or stop watching it.
struct AddTimerAction {
    std::uint32_t timer;
};
struct RemoveTimerAction {
    std::uint32_t timer;
};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction>;
// Appends an action to the timer queue. Any thread.
void queue_timer_action(const TimerAction& action);

// Starts the Timer Thread on `rdram`. Once; called by the OS layer's
// preparation. Timers armed before it starts wait in the timer queue.
void launch_timer_thread(std::uint8_t* rdram);
// Stops the Timer Thread and waits for it to end; the timers it was watching
// are forgotten (their records stay). Does nothing when it is not running.
void stop_timer_thread();
// The Timer Thread's body; returns only when asked to stop.
void run_timer_thread(std::uint8_t* rdram);

namespace test_hooks {
// True when the Timer Thread has nothing due at time `t_ns` left to post:
// it waits on the time source for a deadline past `t_ns`, or for an action
// with nothing armed, or it does not run.
bool timers_settled_at(std::uint64_t t_ns);
} // namespace test_hooks

} // namespace nucleon
