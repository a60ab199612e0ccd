// The time base and the Timer Thread, on a hand-driven clock: each test moves
// the time to the deadline the Timer Thread waits for and collects the
// messages it posted.
#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_state.h"
#include "nucleon/time_source.h"
#include "nucleon/timers.h"
#include "talvex/guest_memory.h"
#include "test_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace nucleon;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using nucleon::harness::ms;
// That is 46.875 counts per microsecond, so most conversions have a fraction to drop.
constexpr std::uint64_t counts_per_ms = 46875;
constexpr std::uint32_t queue = 0x80100000u;
constexpr std::uint32_t timer_out = 0x80100800u;

// The Timer Thread is a real host thread that sleeps on clock_. next_wait() is the meeting point:
// once it returns, the thread has finished its round and sleeps again, so a test calls it before
// fired() to be sure that the messages have been posted.
class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        nucleon::test_hooks::reset_runtime_state();
        nucleon::test_hooks::set_time_source(&clock_);
        set_message_requeue_flags({1, 1, 1, 0, 0, 0, 1});
        talvex::store_u32(rdram_, queue + guest_message_queue::capacity, 32);
        // The message array starts right behind the queue record. Its 32 places are far more than
        // a test leaves undelivered.
        talvex::store_u32(rdram_, queue + guest_message_queue::messages, queue + 0x20);
        start_ = clock_.now_ns();
    }
    void TearDown() override {
        // The thread uses clock_ and the guest memory, so it must be gone before the state is
        // reset and the members are destroyed. This also runs after tests that never launched it.
        stop_timer_thread();
        nucleon::test_hooks::reset_runtime_state();
    }

    // Delivers what the Timer Thread posted into `queue` and takes it out.
    std::vector<std::uint32_t> fired() {
        deliver_external_messages(rdram_);
        std::vector<std::uint32_t> got;
        while (remove_from_queue(rdram_, queue, timer_out, false)) {
            got.push_back(talvex::load_u32(rdram_, timer_out));
        }
        return got;
    }
    // The deadline of the Timer Thread's next wait, relative to the start.
    std::uint64_t next_wait() {
        const std::uint64_t deadline = clock_.next_wait();
        // forever_ns is a marker, not a time: subtracting start_ would make it unrecognisable.
        return deadline == forever_ns ? forever_ns : deadline - start_;
    }
    // Takes a time since the start, not a step: two calls with 2 ms move the clock only once.
    void advance_to(std::uint64_t since_start) { clock_.advance_to(start_ + since_start); }
    // Countdown and interval are in counts, while the waits that the tests compare are in
    // nanoseconds.
    void arm(std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval, std::uint32_t message) {
        EXPECT_EQ(arm_timer(rdram_, timer, countdown, interval, queue, message), 0);
    }

    // Starts well away from 0, so mixing up absolute times and times since the start shows up in
    // the results.
    ManualTimeSource clock_ {7'000 * ms};
    std::uint64_t start_ = 0;
    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

// The time is cut to whole microseconds first and the product is cut again: 999 ns is 0 us and
// gives 0, 1 us gives 46.875 and so 46, and 500 us give 23437.5 and so 23437.
TEST_F(Timers, TheCountIsMicrosecondsTimes46875Thousandths) {
    const struct {
        std::uint64_t since_start_ns;
        std::uint64_t count;
    } cases[] = {
        {0, 0},
        {999, 0},
        {1'000, 46},
        {1 * ms, 46875},
        {1 * ms + 999, 46875}, // same microsecond, same count
        {1'000 * ms, 46'875'000},
        {1'000 * ms + 500'000, 46'875'000 + 23'437},
    };
    for (const auto& c : cases) {
        advance_to(c.since_start_ns);
        EXPECT_EQ(count_now(), c.count) << c.since_start_ns;
        EXPECT_EQ(os_time_now(), c.count);
        // Unlike the count, this keeps the full nanoseconds: 999 stays 999.
        EXPECT_EQ(time_since_start(), static_cast<std::int64_t>(c.since_start_ns));
    }
    EXPECT_EQ(start_time(), start_);
}

// 46 counts are 0.98 us and become 0, 47 are just over 1 us and become 1,000 ns, and 70,312 are
// 1499.99 us and become 1,499,000 ns.
TEST_F(Timers, CountsConvertToNanosecondsInWholeMicroseconds) {
    EXPECT_EQ(counts_to_ns(0), 0u);
    EXPECT_EQ(counts_to_ns(46), 0u);
    EXPECT_EQ(counts_to_ns(47), 1'000u);
    EXPECT_EQ(counts_to_ns(counts_per_ms), 1 * ms);
    EXPECT_EQ(counts_to_ns(70'312), 1'499'000u);
    EXPECT_EQ(counts_to_ns(~0ull), ~0ull); // saturates instead of wrapping
}

TEST_F(Timers, ArmingWritesTheRecordAsHost64BitValues) {
    constexpr std::uint32_t t = 0x80600000u;
    advance_to(1 * ms);
    // A countdown of 0 with an interval makes the first deadline now + interval: 46875 + 2^32 + 7,
    // which is 46882 in the low word at offset 0 and 1 in the high word at offset 4. No Timer
    // Thread runs here, so arm_timer itself fills in the record.
    arm(t, 0, (1ull << 32) + 7, 0x55);
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::interval), 7u);
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::interval + 4), 1u);
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::deadline), 7u + counts_per_ms);
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::deadline + 4), 1u);
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::queue), queue);
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::message), 0x55u);
}

TEST_F(Timers, OneShotAndPeriodicTimersFireByDeadlineThenAddress) {
    constexpr std::uint32_t immediate = 0x80600000u;
    constexpr std::uint32_t low = 0x80600040u;
    constexpr std::uint32_t high = 0x80600080u;
    constexpr std::uint32_t periodic = 0x80600100u;
    arm(immediate, 0, 0, 1);
    // With a countdown of 0 the interval counts instead, so this first fires at 1 ms. `immediate`
    // has neither and fires as soon as the thread runs.
    arm(periodic, 0, counts_per_ms, 2);
    arm(high, 2 * counts_per_ms, 0, 4); // armed before `low`, fires after it
    arm(low, 2 * counts_per_ms, 0, 3);
    launch_timer_thread(rdram_);

    EXPECT_EQ(next_wait(), 1 * ms);
    EXPECT_THAT(fired(), ElementsAre(1u));
    advance_to(1 * ms);
    // The periodic timer fired and runs on to 2 ms, behind the two one-shots
    // of the same deadline (higher address).
    EXPECT_EQ(next_wait(), 2 * ms);
    EXPECT_THAT(fired(), ElementsAre(2u));
    advance_to(2 * ms);
    EXPECT_EQ(next_wait(), 3 * ms);
    // Three timers are due at 2 ms, and their addresses decide: 0x80600040, 0x80600080, then
    // 0x80600100.
    EXPECT_THAT(fired(), ElementsAre(3u, 4u, 2u));
    advance_to(3 * ms);
    EXPECT_EQ(next_wait(), 4 * ms);
    EXPECT_THAT(fired(), ElementsAre(2u));
}

TEST_F(Timers, AnImmediateOneShotFiresOnceOnly) {
    launch_timer_thread(rdram_);
    // Makes sure that the thread already sleeps, so that arming has to wake it.
    EXPECT_EQ(next_wait(), forever_ns); // nothing armed
    arm(0x80600000u, 0, 0, 9);
    EXPECT_EQ(next_wait(), forever_ns); // fired, nothing left
    EXPECT_THAT(fired(), ElementsAre(9u));
    advance_to(1'000 * ms);
    EXPECT_THAT(fired(), IsEmpty());
    EXPECT_EQ(clock_.pending_waits(), 0u);
}

TEST_F(Timers, ArmingDuringAWaitRestartsItFromTheEarliestDeadline) {
    launch_timer_thread(rdram_);
    EXPECT_EQ(next_wait(), forever_ns);
    arm(0x80600000u, 5 * counts_per_ms, 0, 1);
    EXPECT_EQ(next_wait(), 5 * ms);
    arm(0x80600040u, 2 * counts_per_ms, 0, 2);
    EXPECT_EQ(next_wait(), 2 * ms);
    advance_to(2 * ms);
    // The first timer kept its own deadline while the shorter one went ahead of it.
    EXPECT_EQ(next_wait(), 5 * ms);
    EXPECT_THAT(fired(), ElementsAre(2u));
    advance_to(5 * ms);
    EXPECT_EQ(next_wait(), forever_ns);
    EXPECT_THAT(fired(), ElementsAre(1u));
}

TEST_F(Timers, APeriodicTimerRunsOnFromWhenItFired) {
    constexpr std::uint32_t t = 0x80600000u;
    launch_timer_thread(rdram_);
    EXPECT_EQ(next_wait(), forever_ns);
    arm(t, 0, counts_per_ms, 1); // first expiry one interval after arming
    EXPECT_EQ(next_wait(), 1 * ms);
    advance_to(2 * ms);                 // late: it fires at 2 ms ...
    EXPECT_EQ(next_wait(), 3 * ms);     // ... and next one interval after that
    // One message, not two: the expiry missed at 1 ms is not made up for.
    EXPECT_THAT(fired(), ElementsAre(1u));
    EXPECT_EQ(talvex::load_u32(rdram_, t + guest_timer::deadline), 3 * counts_per_ms);
}

TEST_F(Timers, WaitsAreWholeMillisecondsAndTheRemainderIsNotWaitedFor) {
    launch_timer_thread(rdram_);
    EXPECT_EQ(next_wait(), forever_ns);
    // 46875 * 5 / 2 is cut to 117187 counts, or 2499 us, of which 2 ms are whole. At 2 ms some 499
    // us remain, which is 0 whole milliseconds.
    arm(0x80600000u, counts_per_ms * 5 / 2, 0, 1); // due at 2.5 ms
    EXPECT_EQ(next_wait(), 2 * ms);
    advance_to(2 * ms);
    // Half a millisecond left: less than a whole one, so it fires now.
    EXPECT_EQ(next_wait(), forever_ns);
    EXPECT_THAT(fired(), ElementsAre(1u));
}

TEST_F(Timers, ARemoveActionForgetsAnArmedTimer) {
    constexpr std::uint32_t t = 0x80600000u;
    launch_timer_thread(rdram_);
    EXPECT_EQ(next_wait(), forever_ns);
    arm(t, 3 * counts_per_ms, 0, 1);
    EXPECT_EQ(next_wait(), 3 * ms);
    // The action names the timer by its guest address and wakes the waiting thread, which then
    // finds nothing armed.
    queue_timer_action(RemoveTimerAction {t});
    EXPECT_EQ(next_wait(), forever_ns);
    // Well past the old 3 ms deadline, so a timer that was still armed would have fired.
    advance_to(10 * ms);
    EXPECT_THAT(fired(), IsEmpty());
}

TEST_F(Timers, SleepUntilWaitsForTheClock) {
    sleep_until(start_); // already there: returns at once, no wait begins
    EXPECT_EQ(clock_.pending_waits(), 0u);
    std::thread sleeper([&] { sleep_until(start_ + 5 * ms); });
    // Returns once the sleeper has begun its wait, so the clock cannot move before that. No Timer
    // Thread is running, so this wait can only be the sleeper's.
    EXPECT_EQ(next_wait(), 5 * ms);
    advance_to(5 * ms);
    sleeper.join();
}

} // namespace
