#include "talvex/run_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using namespace talvex;

class RunStateTest : public ::testing::Test {
protected:
    void SetUp() override { test_hooks::reset_run_state(); }
    void TearDown() override { test_hooks::reset_run_state(); }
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
    std::thread waiter([] { game_status().wait(game_status_launcher); });
    quit_program();
    waiter.join();
    EXPECT_EQ(game_status().load(), game_status_quit_early);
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
