// Timed waits against a wall clock that jumps. Linux only: the test replaces
// the C library's clock_gettime in this program.
#include "nucleon/semaphore.h"
#include "nucleon/time_source.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace {
// While set, the wall clock of this process reads one hour early (see the
// clock_gettime below).
std::atomic<bool> g_wall_clock_behind {false};
} // namespace

// Every clock reading of this test program passes through here (the program's
// definition takes precedence over the C library's), so a test can make the
// wall clock jump without changing the system's time. The monotonic clock is
// never touched.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
    const long rc = syscall(SYS_clock_gettime, id, ts);
    if (rc == 0 && g_wall_clock_behind.load(std::memory_order_relaxed) && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        ts->tv_sec -= 3600;
    }
    return static_cast<int>(rc);
}

namespace {

using namespace nucleon;
using namespace std::chrono_literals;

// A timed wait must measure its limit on the monotonic clock: a wait whose
// deadline were taken from the wall clock would end at once here (its
// deadline an hour in the past), or last an hour longer if the wall clock
// moved the other way.
TEST(MonotonicTimedWaits, AreNotCutShortWhenTheWallClockJumps) {
    struct WallClockBehind {
        WallClockBehind() { g_wall_clock_behind = true; }
        ~WallClockBehind() { g_wall_clock_behind = false; }
    } behind;
    timespec real {};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &real);
    const auto seen = std::chrono::system_clock::now().time_since_epoch();
    ASSERT_LT(seen, std::chrono::seconds(real.tv_sec - 3000)) << "the wall clock could not be moved in this process";

    LightweightSemaphore sem(0, 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(sem.wait_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);

    TimeSource& host = host_time_source();
    const std::uint64_t start = host.now_ns();
    EXPECT_FALSE(host.wait_until(sem, start + 20'000'000));
    EXPECT_GE(host.now_ns() - start, 20'000'000u);
}

} // namespace
