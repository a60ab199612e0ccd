#include "harness/event_threads.h"

#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/threads.h"
#include "talvex/run_state.h"

namespace harness {

namespace {
constexpr std::uint64_t one_second_ns = 1'000'000'000;
int g_window_marker = 0;
} // namespace

void GameEventThreadsTest::start_event_threads() {
    nucleon::set_message_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    talvex::game_status().store(talvex::game_status_starting);
    started_ = true;
    nucleon::start_event_threads(rdram_, nucleon::WindowHandle {&g_window_marker, 1});
    deadline_ = clock.next_wait_of("VI Thread");
}

void GameEventThreadsTest::tick() {
    clock.advance_to(deadline_);
    deadline_ = clock.next_wait_of("VI Thread");
}

void GameEventThreadsTest::TearDown() {
    if (started_) {
        // The main thread's part of the shut-down; the clock moves on so that
        // the sleeping VI Thread sees the exit flag.
        talvex::quit_program();
        talvex::shutdown_semaphore().release();
        clock.advance_by(one_second_ns);
        nucleon::stop_event_threads();
        // The exit flag also ended the thread-cleanup thread: clear the flag
        // and start it again, so that the game threads' tear-down can join
        // them.
        nucleon::join_cleanup_thread();
        talvex::test_hooks::resume_after_quit();
        nucleon::launch_cleanup_thread();
    }
    GameThreadsTest::TearDown();
}

} // namespace harness
