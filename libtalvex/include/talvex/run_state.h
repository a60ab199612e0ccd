#pragma once
// The process-wide run state that ties the launcher, the Game Start Thread,
// the main loop and the shut-down together. It exists from static
// initialisation to process exit and is never destroyed earlier.
//
// Thread safety: the exit flag and the game status are atomics, usable from
// any thread without a lock. The selected game and mode are guarded by
// selected_game_mutex(). Lock order: selected_game_mutex() before
// mod_system_mutex(), never the other way round.

#include "talvex/version.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace talvex {

// Game status values.
enum GameStatus : std::int32_t {
    game_status_launcher = 0,    // no game started
    game_status_starting = 1,    // game start requested (or running)
    game_status_quit_early = 2,  // quit before any game started
};

// Sets the exit flag; changes the game status 0 -> 2 (1 stays 1) and wakes its
// waiters; clears the selected game id. Any thread.
void quit_program();
// True when the game status is not 0.
bool is_game_started();
// The selected game id. Throws std::bad_optional_access when none is
// selected: asking without one is a program error.
std::string get_selected_game_id();
// The selected game id, or nothing when none is selected (before a start, or
// after quit_program cleared it). For code that may run while the program
// quits.
std::optional<std::string> find_selected_game_id();
// Selects a game and mode (empty = the base game).
void set_selected_game(const std::string& game_id, const std::string& game_mode_id);
// The selected game mode id (empty = the base game).
std::string get_game_mode_id();

// True once the program is ending.
bool exit_requested();
// The game status atomic: load, exchange and compare-exchange; whoever
// changes it calls notify_game_status_changed() afterwards. Waiters use
// wait_for_game_status_change(), not the atomic's own wait(): the MinGW
// standard library (no futex) checks the value and goes to sleep without the
// lock its notify_all() would need, so a change that falls between the two
// is never seen and the waiter sleeps for good.
std::atomic<std::int32_t>& game_status();
// Wakes every thread in wait_for_game_status_change(). Call after changing
// the status.
void notify_game_status_changed();
// Blocks until the game status differs from `current`; returns at once when
// it already does.
void wait_for_game_status_change(std::int32_t current);

std::mutex& selected_game_mutex();
std::mutex& mod_system_mutex();

// The program version, set once by the runtime start.
const Version& project_version();
void set_project_version(const Version& version);

// A counting semaphore whose waiter polls a number of times before blocking.
// The main loop releases the shut-down semaphore once at shut-down; the Gfx
// Thread waits for it.
//
// A blocked waiter sleeps on a mutex and condition variable and takes the
// count under that mutex, which release() also holds: a release is never
// missed. (std::counting_semaphore of the MinGW standard library misses them:
// its release notifies without the lock its waiters check under.)
class SpinSemaphore {
public:
    explicit SpinSemaphore(int spin_count) : spin_count_(spin_count) {}
    SpinSemaphore(const SpinSemaphore&) = delete;
    SpinSemaphore& operator=(const SpinSemaphore&) = delete;

    void release(std::ptrdiff_t n = 1) {
        std::lock_guard lock(mutex_);
        count_.fetch_add(n, std::memory_order_release);
        if (n == 1) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }
    void acquire() {
        for (int i = 0; i < spin_count_; ++i) {
            if (try_acquire()) {
                return;
            }
        }
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return try_acquire(); });
    }
    bool try_acquire() {
        std::ptrdiff_t old = count_.load(std::memory_order_relaxed);
        while (old > 0) {
            if (count_.compare_exchange_weak(old, old - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

private:
    std::atomic<std::ptrdiff_t> count_ {0};
    std::mutex mutex_;
    std::condition_variable wake_;
    int spin_count_;
};
SpinSemaphore& shutdown_semaphore();

namespace test_hooks {
// Takes back a quit: clears the exit flag, puts the game status back to the
// launcher, forgets the selected game and drains the shut-down semaphore,
// leaving every other area of the core as it is. For a test that runs a
// second part after a quit (a session whose writer has ended, a thread
// started again); fixtures put the whole core back with reset_core_state
// (talvex/core_state.h). Tests only, while no thread waits on the status.
void resume_after_quit();
} // namespace test_hooks

} // namespace talvex
