#include "talvex/run_state.h"

#include <condition_variable>

namespace talvex {

namespace {
// Constant-initialised atomics and function-local statics: all usable before
// the program's entry runs and until the process ends.
std::atomic<bool> g_exit_flag {false};
std::atomic<std::int32_t> g_game_status {game_status_launcher};

struct SelectedGame {
    std::optional<std::string> game_id;
    std::string game_mode_id;
};
SelectedGame& selected() {
    static SelectedGame* s = new SelectedGame(); // never destroyed: used until exit
    return *s;
}
Version& version_storage() {
    static Version* v = new Version();
    return *v;
}

// Where waiters on the game status sleep. A waiter checks the status under
// the mutex and a notifier takes the mutex after changing it, so a change
// lands either before the check or after the waiter sleeps.
struct StatusWaiters {
    std::mutex mutex;
    std::condition_variable changed;
};
StatusWaiters& status_waiters() {
    static StatusWaiters* w = new StatusWaiters(); // never destroyed: used until exit
    return *w;
}
} // namespace

void quit_program() {
    g_exit_flag.exchange(true);
    std::int32_t expected = game_status_launcher;
    g_game_status.compare_exchange_strong(expected, game_status_quit_early);
    notify_game_status_changed();
    std::lock_guard lock(selected_game_mutex());
    selected().game_id.reset();
}

bool is_game_started() {
    return g_game_status.load() != game_status_launcher;
}

std::string get_selected_game_id() {
    std::lock_guard lock(selected_game_mutex());
    return selected().game_id.value();
}

std::optional<std::string> find_selected_game_id() {
    std::lock_guard lock(selected_game_mutex());
    return selected().game_id;
}

void set_selected_game(const std::string& game_id, const std::string& game_mode_id) {
    std::lock_guard lock(selected_game_mutex());
    selected().game_id = game_id;
    selected().game_mode_id = game_mode_id;
}

std::string get_game_mode_id() {
    std::lock_guard lock(selected_game_mutex());
    return selected().game_mode_id;
}

bool exit_requested() {
    return g_exit_flag.load();
}

std::atomic<std::int32_t>& game_status() {
    return g_game_status;
}

void notify_game_status_changed() {
    StatusWaiters& w = status_waiters();
    std::lock_guard lock(w.mutex);
    w.changed.notify_all();
}

void wait_for_game_status_change(std::int32_t current) {
    StatusWaiters& w = status_waiters();
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return g_game_status.load() != current; });
}

std::mutex& selected_game_mutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

std::mutex& mod_system_mutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

const Version& project_version() {
    return version_storage();
}

void set_project_version(const Version& version) {
    version_storage() = version;
}

SpinSemaphore& shutdown_semaphore() {
    static SpinSemaphore* s = new SpinSemaphore(10000);
    return *s;
}

namespace test_hooks {
void reset_run_state() {
    g_exit_flag.store(false);
    g_game_status.store(game_status_launcher);
    std::lock_guard lock(selected_game_mutex());
    selected() = SelectedGame {};
    while (shutdown_semaphore().try_acquire()) {
    }
}
} // namespace test_hooks

} // namespace talvex
