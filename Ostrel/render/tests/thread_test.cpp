// The renderer's thread utilities: names kept whole beside what the
// operating system keeps, and sleeps on the program's clock.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "nucleon/time_source.h"
#include "ostrel/render/render_workers.h"
#include "platform/platform.h"
#include "platform_testing.h"

namespace Ostrel {
namespace {

TEST(RendererThread, ALongNameIsKeptWholeWhileTheSystemGetsWhatItKeeps) {
    const std::string name = "Ostrel Workload Graphics Thread"; // longer than 15 bytes
    std::string kept;
    std::string seen;
    std::thread thread([&] {
        Thread::setCurrentName(name);
        kept = platform::current_thread_name();
        seen = platform_testing::os_thread_name();
    });
    thread.join();
    EXPECT_EQ(kept, name);
    EXPECT_EQ(seen, platform_testing::os_kept_thread_name(name));
}

TEST(RendererThread, SleepWaitsOnTheProgramClock) {
    nucleon::ManualTimeSource clock(5'000'000);
    nucleon::test_hooks::set_time_source(&clock);
    std::atomic<bool> woke {false};
    std::thread sleeper([&] {
        Thread::sleepMilliseconds(3);
        woke = true;
    });
    EXPECT_EQ(clock.next_wait(), 8'000'000u);
    EXPECT_FALSE(woke);
    clock.advance_to(8'000'000);
    sleeper.join();
    EXPECT_TRUE(woke);
    nucleon::test_hooks::set_time_source(nullptr);
}

} // namespace
} // namespace Ostrel
