#include "talvex/core_state.h"
#include "talvex/run_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace talvex;

class RunStateTest : public ::testing::Test {
protected:
    void SetUp() override { talvex::test_hooks::reset_core_state(); }
    void TearDown() override { talvex::test_hooks::reset_core_state(); }
};

TEST_F(RunStateTest, QuitFromTheLauncherBecomesQuitEarly) {
    set_selected_game("korvalis64.us", "");
    EXPECT_FALSE(is_game_started());
    quit_program();
    EXPECT_TRUE(exit_requested());
    EXPECT_EQ(game_status().load(), game_status_quit_early);
    EXPECT_TRUE(is_game_started());
    EXPECT_THROW(get_selected_game_id(), std::bad_optional_access);
}

TEST_F(RunStateTest, QuitWhileAGameRunsKeepsItRunning) {
    game_status().store(game_status_starting);
    quit_program();
    EXPECT_TRUE(exit_requested());
    EXPECT_EQ(game_status().load(), game_status_starting);
}

TEST_F(RunStateTest, QuitWakesAWaiterOnTheStatus) {
    std::thread waiter([] { wait_for_game_status_change(game_status_launcher); });
    quit_program();
    waiter.join();
    EXPECT_EQ(game_status().load(), game_status_quit_early);
}

// Runs `a` and `b` on two threads that hand something back and forth
// `rounds` times. A hand-over whose wake-up is lost stalls both; after a
// minute without an end the test fails and `unstick` lets both threads end.
void run_hand_overs(int rounds, const std::function<void()>& a, const std::function<void()>& b, const std::function<void()>& unstick) {
    std::mutex m;
    std::condition_variable finished;
    int ended = 0;
    std::atomic<int> progress {0};
    const auto run = [&](const std::function<void()>& side) {
        for (int i = 0; i < rounds; ++i) {
            side();
            progress.store(i + 1);
        }
        std::lock_guard lock(m);
        ++ended;
        finished.notify_all();
    };
    std::thread ta(run, std::cref(a));
    std::thread tb(run, std::cref(b));
    {
        std::unique_lock lock(m);
        if (!finished.wait_for(lock, std::chrono::minutes(1), [&] { return ended == 2; })) {
            ADD_FAILURE() << "a hand-over was never woken; stalled after " << progress.load() << " of " << rounds << " rounds";
            lock.unlock();
            unstick();
        }
    }
    ta.join();
    tb.join();
}

TEST_F(RunStateTest, EveryStatusChangeWakesItsWaiter) {
    // The status goes launcher -> starting on one thread and back on the
    // other; each side waits for the other's change. Once unstuck the status
    // is quit_early, which neither side changes.
    const auto flip = [](std::int32_t from, std::int32_t to) {
        for (;;) {
            std::int32_t expected = from;
            if (game_status().compare_exchange_strong(expected, to)) {
                notify_game_status_changed();
                return;
            }
            if (expected == game_status_quit_early) {
                return;
            }
            wait_for_game_status_change(expected);
        }
    };
    run_hand_overs(
        5000, [&] { flip(game_status_launcher, game_status_starting); }, [&] { flip(game_status_starting, game_status_launcher); },
        [] {
            game_status().store(game_status_quit_early);
            notify_game_status_changed();
        });
}

TEST_F(RunStateTest, EveryReleaseWakesABlockedAcquire) {
    // No polling: every acquire that finds no count blocks at once.
    SpinSemaphore ping(0);
    SpinSemaphore pong(0);
    run_hand_overs(
        5000,
        [&] {
            ping.release();
            pong.acquire();
        },
        [&] {
            ping.acquire();
            pong.release();
        },
        [&] {
            ping.release(5000);
            pong.release(5000);
        });
}

TEST_F(RunStateTest, SelectedGameAndMode) {
    EXPECT_THROW(get_selected_game_id(), std::bad_optional_access);
    set_selected_game("korvalis64.us", "hard");
    EXPECT_EQ(get_selected_game_id(), "korvalis64.us");
    EXPECT_EQ(get_game_mode_id(), "hard");
}

TEST_F(RunStateTest, ShutdownSemaphoreHandsOverOneRelease) {
    std::thread gfx([] { shutdown_semaphore().acquire(); });
    shutdown_semaphore().release();
    gfx.join();
    EXPECT_FALSE(shutdown_semaphore().try_acquire());
}

} // namespace
