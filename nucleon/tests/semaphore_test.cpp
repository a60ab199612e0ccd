// The spinning semaphore and its timed waits.
#include "nucleon/semaphore.h"
#include "nucleon/time_source.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace nucleon;
using namespace std::chrono_literals;

TEST(LightweightSemaphore, CountsReleasesAndTakesThemOneByOne) {
    LightweightSemaphore sem(0, 100);
    EXPECT_FALSE(sem.try_wait());
    sem.signal(3);
    EXPECT_EQ(sem.available_approx(), 3);
    sem.wait();
    EXPECT_TRUE(sem.try_wait());
    // A zero timeout still takes a count that is available. This is the third of the three
    // released, so the next attempt must fail.
    EXPECT_TRUE(sem.wait_for(0ns));
    EXPECT_FALSE(sem.try_wait());
}

TEST(LightweightSemaphore, ATimedOutWaiterLeavesTheCountIntact) {
    LightweightSemaphore sem(0, 10);
    EXPECT_FALSE(sem.wait_for(1ms));
    // The waiter withdrew its claim: one release is one count again.
    sem.signal();
    EXPECT_EQ(sem.available_approx(), 1);
    EXPECT_TRUE(sem.try_wait());
}

TEST(LightweightSemaphore, AReleaseWakesABlockedWaiter) {
    LightweightSemaphore sem(0, 0); // no spinning: the waiter blocks at once
    LightweightSemaphore done(0, 0);
    // Plain integers are enough here: the write comes before the signal and the read after the
    // wait, and the second semaphore orders the read before the final check.
    int seen = 0;
    int written = 0;
    std::thread waiter([&] {
        sem.wait();
        seen = written; // ordered after the release by the semaphore
        done.signal();
    });
    written = 42;
    sem.signal();
    done.wait();
    waiter.join();
    EXPECT_EQ(seen, 42);
}

TEST(ManualTimeSource, AWaitEndsOnAReleaseOrWhenTheTimeComes) {
    ManualTimeSource clock(100);
    LightweightSemaphore sem(0, 0);
    // Starts at -1, a value neither outcome of the wait stores.
    std::atomic<int> result {-1};
    std::thread waiter([&] { result = clock.wait_until(sem, 200) ? 1 : 0; });
    // Seeing the deadline here shows that the waiter has registered its wait before the release is
    // sent.
    EXPECT_EQ(clock.next_wait(), 200u);
    sem.signal();
    waiter.join();
    EXPECT_EQ(result, 1);

    // The result still holds 1 from the first wait, so the 0 expected below can only come from
    // this one timing out.
    std::thread timed_out([&] { result = clock.wait_until(sem, 300) ? 1 : 0; });
    EXPECT_EQ(clock.next_wait(), 300u);
    // 299 is one nanosecond short of the deadline; 300 reaches it.
    clock.advance_to(299);
    clock.advance_to(300);
    timed_out.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock.now_ns(), 300u);
}

} // namespace
