/*
 * Moves a clock by hand and checks what ProfilingTimer writes to its history, in milliseconds.
 * Time between start and end adds to a running total, log stores that total, and logAndRestart
 * stores it and begins the next interval. The clock is installed before each test and taken out
 * after it, so no test leaves its clock behind.
 */
#include <gtest/gtest.h>

#include "nucleon/time_source.h"
#include "ostrel/interpreter/profiling_timer.h"

namespace Ostrel {
namespace {

constexpr std::uint64_t ms = 1'000'000;

// The timers read nucleon's time source; here it moves only by hand.
class ProfilingTimerTest : public ::testing::Test {
protected:
    void SetUp() override { nucleon::test_hooks::set_time_source(&clock); }
    void TearDown() override { nucleon::test_hooks::set_time_source(nullptr); }

    nucleon::ManualTimeSource clock{1000 * ms};
};

TEST_F(ProfilingTimerTest, LogAndRestartRecordsIntervals) {
    ProfilingTimer timer(120);
    timer.logAndRestart(); // a stopped timer starts and records about 0
    EXPECT_EQ(timer.historyData()[0], 0.0);
    clock.advance_by(16'700'000);
    timer.logAndRestart();
    EXPECT_DOUBLE_EQ(timer.historyData()[1], 16.7);
    clock.advance_by(33'333'999); // whole microseconds only
    timer.logAndRestart();
    // 33,333,999 ns is cut to 33,333 us, so the last 999 ns do not show up.
    EXPECT_DOUBLE_EQ(timer.historyData()[2], 33.333);
    EXPECT_EQ(timer.historyIndex(), 3u);

    // A measured part is added to the next interval.
    timer.end();
    timer.start();
    clock.advance_by(2 * ms);
    EXPECT_DOUBLE_EQ(timer.end(), 2.0);
    timer.start();
    clock.advance_by(1 * ms);
    timer.logAndRestart();
    // end() keeps its total, so this entry is the 2 ms before it plus the 1 ms after the second
    // start.
    EXPECT_DOUBLE_EQ(timer.historyData()[3], 3.0);
}

TEST_F(ProfilingTimerTest, EndAccumulatesUntilCleared) {
    ProfilingTimer timer(120);
    timer.start();
    clock.advance_by(2 * ms);
    EXPECT_DOUBLE_EQ(timer.end(), 2.0);
    clock.advance_by(50 * ms); // not measured
    timer.start();
    clock.advance_by(3 * ms);
    EXPECT_DOUBLE_EQ(timer.end(), 5.0);
    timer.log();
    EXPECT_DOUBLE_EQ(timer.historyData()[0], 5.0);
    timer.clear();
    timer.log();
    EXPECT_DOUBLE_EQ(timer.historyData()[1], 0.0);
}

TEST_F(ProfilingTimerTest, TheRingWraps) {
    ProfilingTimer timer(120);
    EXPECT_EQ(timer.historySize(), 120u);
    for (int i = 0; i < 121; i++) {
        // The 121st value, 120, lands on slot 0 again and leaves the index at 1; slot 1 still
        // holds its first value.
        timer.logValue(double(i));
    }
    EXPECT_EQ(timer.historyData()[0], 120.0);
    EXPECT_EQ(timer.historyData()[1], 1.0);
    EXPECT_EQ(timer.historyIndex(), 1u);
    // (120 + 1 + 2 + ... + 119) / 120
    EXPECT_DOUBLE_EQ(timer.average(), (120.0 + 119.0 * 120.0 / 2.0) / 120.0);

    // A history of size 0 must accept values without storing them, and its average is 0 rather
    // than a division by zero.
    ProfilingTimer empty(0);
    empty.logValue(1.0);
    EXPECT_EQ(empty.historyIndex(), 0u);
    EXPECT_EQ(empty.average(), 0.0);
}

} // namespace
} // namespace Ostrel
