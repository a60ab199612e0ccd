#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "nucleon/time_source.h"
#include "ostrel/interpreter/precise_sleep.h"

namespace Ostrel {
namespace {

constexpr std::uint64_t us = 1000;

// A clock that runs only inside the code under test: every reading moves it
// on by `readStep`, and a sleep ends `sleepLength(request)` after it began
// (never before its deadline). It records the sleeps asked for.
class ScriptedClock final : public nucleon::TimeSource {
public:
    std::uint64_t now_ns() override {
        now += readStep;
        lastReading = now;
        return now;
    }
    void sleep_until_ns(std::uint64_t deadline) override {
        sleeps.push_back(deadline);
        const std::uint64_t begun = now;
        now = std::max(deadline, begun + sleepLength(sleeps.size()));
    }
    bool wait_until(nucleon::LightweightSemaphore&, std::uint64_t) override { return false; }

    std::uint64_t now = 1'000'000 * us;
    std::uint64_t readStep = 1 * us;
    std::uint64_t lastReading = 0;
    std::function<std::uint64_t(std::size_t)> sleepLength = [](std::size_t) { return 150 * us; };
    std::vector<std::uint64_t> sleeps;
};

// Each case on a thread of its own: the sleep estimate is kept per thread.
class PreciseSleepTest : public ::testing::Test {
protected:
    void SetUp() override { nucleon::test_hooks::set_time_source(&clock); }
    void TearDown() override { nucleon::test_hooks::set_time_source(nullptr); }

    void sleepOnNewThread(std::uint64_t deadline) {
        std::thread([deadline] { preciseSleepUntil(deadline); }).join();
    }

    ScriptedClock clock;
};

TEST_F(PreciseSleepTest, APastDeadlineReturnsAtOnce) {
    const std::uint64_t start = clock.now;
    sleepOnNewThread(start - 5 * us);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(clock.now, start + clock.readStep); // read once
}

TEST_F(PreciseSleepTest, AShortWaitOnlySpins) {
    const std::uint64_t deadline = clock.now + 50 * us;
    sleepOnNewThread(deadline);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_GE(clock.lastReading, deadline);
    EXPECT_LT(clock.lastReading, deadline + clock.readStep);
}

TEST_F(PreciseSleepTest, ALongWaitSleepsMostOfItAtOnce) {
    const std::uint64_t deadline = clock.now + 16'667 * us;
    sleepOnNewThread(deadline);
    ASSERT_GE(clock.sleeps.size(), 2u);
    EXPECT_EQ(clock.sleeps[0], deadline - 2000 * us);
    // Then short steps of 100 us from the last reading, and the spin.
    EXPECT_EQ(clock.sleeps[1], deadline - 2000 * us + clock.readStep + 100 * us);
    EXPECT_LE(clock.sleeps.size(), 1u + 2000 / 150 + 1);
    EXPECT_GE(clock.lastReading, deadline);
}

TEST_F(PreciseSleepTest, NeverReturnsEarly) {
    // Sleeps of irregular length, now and then a descheduled one.
    std::mt19937 rng(5);
    clock.sleepLength = [&rng](std::size_t n) {
        if (n % 37 == 0) {
            return 3000 * us;
        }
        return std::uniform_int_distribution<std::uint64_t>(100 * us, 400 * us)(rng);
    };
    std::thread([this] {
        for (int frame = 0; frame < 200; frame++) {
            const std::uint64_t deadline = clock.now + 16'667 * us;
            preciseSleepUntil(deadline);
            ASSERT_GE(clock.lastReading, deadline) << "frame " << frame;
        }
    }).join();
    EXPECT_GT(clock.sleeps.size(), 200u);
}

TEST_F(PreciseSleepTest, StopsSleepingInTimeWhenSleepsAreSteady) {
    // Every sleep takes 300 us: once the estimate has learnt that, the last
    // sleep ends before the deadline and the rest is spun.
    clock.sleepLength = [](std::size_t) { return 300 * us; };
    std::thread([this] {
        for (int frame = 0; frame < 20; frame++) {
            const std::uint64_t deadline = clock.now + 16'667 * us;
            preciseSleepUntil(deadline);
            ASSERT_GE(clock.lastReading, deadline);
            if (frame > 0) {
                EXPECT_LT(clock.lastReading, deadline + clock.readStep) << "frame " << frame;
            }
        }
    }).join();
    // Each sleep asks for 100 us from the last reading.
    ASSERT_FALSE(clock.sleeps.empty());
}

} // namespace
} // namespace Ostrel
