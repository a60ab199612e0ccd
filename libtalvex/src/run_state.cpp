/*
 * Gives access to the run part of the shared core state. The exit flag and the game status are
 * atomics and are read without a lock, while the selection is read and written under
 * selected_game_mutex(). Code that changes the status through game_status() must call
 * notify_game_status_changed() afterwards, because the store alone wakes no thread in
 * wait_for_game_status_change().
 */
#include "talvex/run_state.h"

#include "core_state_internal.h"

namespace talvex {

namespace {
RunState& run() {
    return core_state().run;
}
} // namespace

void quit_program() {
    run().exit_flag.exchange(true);
    std::int32_t expected = game_status_launcher;
    // Succeeds only from the launcher status; a game already started keeps its status.
    run().game_status.compare_exchange_strong(expected, game_status_quit_early);
    notify_game_status_changed();
    std::lock_guard lock(selected_game_mutex());
    run().selected.game_id.reset();
}

bool is_game_started() {
    return run().game_status.load() != game_status_launcher;
}

// Throws std::bad_optional_access when no game is selected, as after quit_program();
// find_selected_game_id() returns an empty optional instead.
std::string get_selected_game_id() {
    std::lock_guard lock(selected_game_mutex());
    return run().selected.game_id.value();
}

std::optional<std::string> find_selected_game_id() {
    std::lock_guard lock(selected_game_mutex());
    return run().selected.game_id;
}

void set_selected_game(const std::string& game_id, const std::string& game_mode_id) {
    std::lock_guard lock(selected_game_mutex());
    run().selected.game_id = game_id;
    run().selected.game_mode_id = game_mode_id;
}

std::string get_game_mode_id() {
    std::lock_guard lock(selected_game_mutex());
    return run().selected.game_mode_id;
}

bool exit_requested() {
    return run().exit_flag.load();
}

std::atomic<std::int32_t>& game_status() {
    return run().game_status;
}

void notify_game_status_changed() {
    StatusWaiters& w = run().status_waiters;
    // Without this lock the wakeup could fall between a waiter's check of the status and its
    // sleep, and be lost.
    std::lock_guard lock(w.mutex);
    w.changed.notify_all();
}

void wait_for_game_status_change(std::int32_t current) {
    StatusWaiters& w = run().status_waiters;
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return run().game_status.load() != current; });
}

std::mutex& selected_game_mutex() {
    return run().selected_game_mutex;
}

std::mutex& mod_system_mutex() {
    return run().mod_system_mutex;
}

const Version& project_version() {
    return run().version;
}

void set_project_version(const Version& version) {
    run().version = version;
}

SpinSemaphore& shutdown_semaphore() {
    return run().shutdown;
}

namespace test_hooks {
void resume_after_quit() {
    run().exit_flag.store(false);
    run().game_status.store(game_status_launcher);
    std::lock_guard lock(selected_game_mutex());
    run().selected = SelectedGame {};
    // Takes every leftover permit, so that the next run starts with none.
    while (shutdown_semaphore().try_acquire()) {
    }
}
} // namespace test_hooks

} // namespace talvex
