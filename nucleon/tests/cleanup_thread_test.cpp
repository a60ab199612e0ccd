// The thread-cleanup thread's wait for work goes through the time source.
#include "nucleon/runtime_state.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"

#include "talvex/core_state.h"
#include "talvex/run_state.h"
#include "test_time.h"

#include <gtest/gtest.h>

namespace {

using namespace nucleon;

using nucleon::harness::ms;

class CleanupThread : public ::testing::Test {
protected:
    void SetUp() override {
        talvex::test_hooks::reset_core_state();
        nucleon::test_hooks::reset_runtime_state();
        nucleon::test_hooks::set_time_source(&clock_);
    }
    void TearDown() override {
        join_cleanup_thread();
        nucleon::test_hooks::reset_runtime_state();
        talvex::test_hooks::reset_core_state();
    }
    ManualTimeSource clock_ {7'000 * ms};
};

TEST_F(CleanupThread, PollsTheExitFlagEveryTenMillisecondsOfTheTimeSource) {
    launch_cleanup_thread();
    const std::uint64_t first = clock_.next_wait();
    EXPECT_EQ(first, 7'010 * ms);
    clock_.advance_to(first);
    EXPECT_EQ(clock_.next_wait(), 7'020 * ms);
    // The exit flag is seen after the next time-out, and the thread ends.
    talvex::quit_program();
    clock_.advance_by(10 * ms);
    join_cleanup_thread();
    EXPECT_EQ(clock_.pending_waits(), 0u);
}

// A join that comes after the thread has left its loop leaves nothing
// behind: the next launch's first wait runs its whole time instead of being
// woken at once by the earlier join's wake-up. (With the exit flag set
// before the launch, the thread leaves without ever waiting, so the join's
// wake-up is never taken.)
TEST_F(CleanupThread, AJoinAfterTheThreadLeftItsLoopLeavesNoWakeUpForTheNextLaunch) {
    talvex::quit_program();
    launch_cleanup_thread();
    join_cleanup_thread();

    talvex::test_hooks::resume_after_quit();
    launch_cleanup_thread();
    EXPECT_EQ(clock_.next_wait(), 7'010 * ms);
    clock_.advance_by(10 * ms);
    EXPECT_EQ(clock_.next_wait(), 7'020 * ms);
}

} // namespace
