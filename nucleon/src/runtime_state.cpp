// The owner of the OS layer's process-wide state, and its one test reset.
#include "nucleon/runtime_state.h"

#include "nucleon/base/errors.h"
#include "platform/platform.h"
#include "runtime_state_internal.h"

namespace nucleon {

TimeBase::TimeBase() : process_start_ns(platform::monotonic_ns()), start_ns(process_start_ns) {}

RuntimeState& runtime_state() {
    static RuntimeState* const state = new RuntimeState(); // never destroyed: used until exit
    return *state;
}

WorkAccount& work_account() {
    return runtime_state().work;
}

namespace {
// Creates the record during static initialisation at the latest, so that the
// start time is taken before the program's entry runs even when nothing has
// asked for the time by then.
[[maybe_unused]] RuntimeState& g_created_before_main = runtime_state();
} // namespace

namespace test_hooks {

void reset_runtime_state() {
    RuntimeState& s = runtime_state();

    s.callbacks = CallbackTables {};
    store_error_callbacks(ErrorCallbacks {});

    {
        std::lock_guard lock(s.events.mutex);
        s.events.registrations = EventRegistrationTable {};
        s.events.video = ViStates {};
        s.vi.current_framebuffer.store(0);
        s.vi.computed_registers = ViRegisters {};
        s.vi.ticks_done.store(0);
    }
    s.vi.frame_swap_hook.store(nullptr);
    s.queues.graphics.clear();
    s.queues.tasks.clear();

    s.renderer.setup_result.store(0);
    s.renderer.chosen_api.store(0);
    s.renderer.display_refresh_rate.store(initial_refresh_rate);
    s.renderer.resolution_scale.store(initial_resolution_scale);
    {
        std::lock_guard lock(s.renderer.presented_mutex);
        s.renderer.presented = ViRegisters {};
    }

    {
        std::lock_guard lock(s.graphics_config.mutex);
        s.graphics_config.current = renderer::GraphicsConfig {};
    }

    while (s.external.available.try_wait()) {
        s.external.take_counted();
    }
    s.external.held.clear();
    s.external.held_retry_ns = held_retry_first_ns;
    s.external.requeue_bits.store(0);

    while (s.timers.available.try_wait()) {
        s.timers.take_counted();
    }
    s.timers.wait_deadline_ns.store(forever_ns);

    s.threads.run_queue_head = 0;

    s.glue.audio_rate.store(default_audio_rate);
    s.glue.controller_count.store(0);
    s.glue.stepped_queue_dry_ns.store(0);

    s.work.posted.store(0);
    s.work.finished.store(0);
    s.work.game_waiting.store(false);

    s.time.source.store(nullptr, std::memory_order_release);
    s.time.start_ns.store(s.time.process_start_ns);
    s.time.stepped.store(false);
}

bool runtime_idle() {
    const WorkAccount& work = work_account();
    // Read in this order: a message that wakes the waiting game thread is
    // counted as posted before the wait ends and as finished only after the
    // thread has delivered it, so a wait seen here with the same number posted
    // before and after and as many finished is a wait that nothing has ended.
    const std::uint64_t posted = work.posted.load();
    const bool waiting = work.game_waiting.load();
    const std::uint64_t finished = work.finished.load();
    return waiting && finished == posted && work.posted.load() == posted;
}

bool await_runtime_idle(std::chrono::milliseconds limit) {
    WorkAccount& work = work_account();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    work.watchers.fetch_add(1);
    std::unique_lock lock(work.watch_mutex);
    const bool idle = work.watch_cv.wait_until(lock, deadline, [&] { return runtime_idle(); });
    lock.unlock();
    work.watchers.fetch_sub(1);
    return idle;
}

} // namespace test_hooks

} // namespace nucleon
