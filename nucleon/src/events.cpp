// Console event registrations, task routing, the two work queues, the SP Task
// Thread, and the start and stop of the event threads.
#include "nucleon/events.h"

#include "events_internal.h"
#include "nucleon/base/errors.h"
#include "nucleon/external_messages.h"
#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/semaphore.h"
#include "nucleon/threads.h"
#include "nucleon/time_source.h"
#include "nucleon/vi.h"
#include "runtime_state_internal.h"
#include "talvex/guest_memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

namespace nucleon {

namespace {

// Spin count of the ready semaphores: the threads report within moments.
constexpr int ready_spin_count = 10000;

WorkQueue<GraphicsAction>& graphics_queue() {
    return runtime_state().queues.graphics;
}

WorkQueue<const OSTask*>& task_queue() {
    return runtime_state().queues.tasks;
}

void join_if_running(std::thread& thread) {
    if (thread.joinable()) {
        thread.join();
    }
}

} // namespace

// ---- Registrations -------------------------------------------------------------------

std::mutex& events_mutex() {
    return runtime_state().events.mutex;
}

EventRegistrationTable& event_registration_table() {
    return runtime_state().events.registrations;
}

void register_event_message(std::uint32_t event, std::uint32_t queue, std::uint32_t message) {
    EventRegistration EventRegistrationTable::*slot = nullptr;
    switch (event) {
    case os_event_sp:
        slot = &EventRegistrationTable::sp;
        break;
    case os_event_si:
        slot = &EventRegistrationTable::si;
        break;
    case os_event_ai:
        slot = &EventRegistrationTable::ai;
        break;
    case os_event_dp:
        slot = &EventRegistrationTable::dp;
        break;
    default:
        return; // events the host never raises
    }
    std::lock_guard lock(events_mutex());
    event_registration_table().*slot = EventRegistration {queue, message};
}

void post_registered_event(EventRegistration EventRegistrationTable::*registration, talvex::ExternalEvent event) {
    std::lock_guard lock(events_mutex());
    const EventRegistration& r = event_registration_table().*registration;
    if (r.queue != 0) {
        post_external_message(r.queue, r.message, false, event);
    }
}

void store_event_callbacks(const EventCallbacks& callbacks) {
    runtime_state().callbacks.events = callbacks;
}

const EventCallbacks& event_callbacks() {
    return runtime_state().callbacks.events;
}

// ---- RSP operations and task routing ----------------------------------------------------

void store_rsp_callbacks(const RspOperations& operations) {
    runtime_state().callbacks.rsp = operations;
}

bool run_rsp_task(std::uint8_t* rdram, const OSTask* task) {
    const RspOperations& rsp = runtime_state().callbacks.rsp;
    return rsp.run_task != nullptr && rsp.run_task(rdram, task);
}

void prepare_rsp_tables() {
    const RspOperations& rsp = runtime_state().callbacks.rsp;
    if (rsp.init_tables != nullptr) {
        rsp.init_tables();
    }
}

void dispatch_sp_task(std::uint8_t* rdram, std::uint32_t task) {
    // The record is copied or read through a host pointer as a whole: one
    // that leaves usable guest memory would be read outside it.
    if (!talvex::guest_range_usable(task, guest_task::size)) {
        std::fprintf(stderr, "RSP task record 0x%08" PRIX32 " lies outside guest memory\n", task);
        NUCLEON_FATAL_EXIT(1);
    }
    if (talvex::load_u32(rdram, task + guest_task::type) == task_type_graphics) {
        // Copied now: the game may reuse the record once the RSP is done,
        // while the renderer still walks the display list.
        SpTaskAction action;
        std::memcpy(action.task.words.data(), talvex::host_ptr(rdram, task), guest_task::size);
        const std::uint64_t number = graphics_queue().post(action);
        if (runtime_state().time.stepped.load()) {
            graphics_queue().await_handled(number);
        }
        return;
    }
    const std::uint64_t number = task_queue().post(reinterpret_cast<const OSTask*>(talvex::host_ptr(rdram, task)));
    // Under the stepped test clock the task is done, and its done messages
    // posted, before the game goes on: the game thread then meets them at
    // its next send or receive whatever the host threads' speed, not at a
    // point that depends on when a host thread got to them.
    if (runtime_state().time.stepped.load()) {
        task_queue().await_handled(number);
    }
}

// ---- Queues ----------------------------------------------------------------------------------

void post_graphics_action(const GraphicsAction& action) {
    graphics_queue().post(action);
}

void post_update_config() {
    post_graphics_action(UpdateConfigAction {});
}

void note_graphics_action_handled() {
    graphics_queue().note_handled();
}

bool take_graphics_action_for(GraphicsAction& action, std::uint64_t timeout_ns) {
    WorkQueue<GraphicsAction>& q = graphics_queue();
    TimeSource& clock = time_source();
    if (!clock.wait_until(q.available, clock.now_ns() + timeout_ns)) {
        return false;
    }
    action = q.take_counted();
    return true;
}

void post_task(const OSTask* task) {
    task_queue().post(task);
}

const OSTask* take_task() {
    WorkQueue<const OSTask*>& q = task_queue();
    q.available.wait();
    return q.take_counted();
}

// ---- SP Task Thread ------------------------------------------------------------------------------

void task_thread_func(std::uint8_t* rdram, LightweightSemaphore& ready) {
    name_host_thread("SP Task Thread");
    validate_thread_priority(1);
    ready.signal();

    for (;;) {
        const OSTask* task = take_task();
        if (task == nullptr) {
            return;
        }
        if (!run_rsp_task(rdram, task)) {
            std::fprintf(stderr, "Failed to execute task type: %" PRIu32 "\n", load_task_word(task, guest_task::type));
            NUCLEON_FATAL_EXIT(1);
        }
        post_registered_event(&EventRegistrationTable::sp, talvex::ExternalEvent::Sp);
        task_queue().note_handled();
        work_account().note_finished();
    }
}

// ---- Start and stop ---------------------------------------------------------------------------------

void show_startup_error(const std::string& text) {
    show_error_message("An error has been encountered on startup: " + text);
}

std::string renderer_setup_error_text(std::uint32_t setup_result, const std::string& api_name) {
    const std::string advice = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (static_cast<RendererSetupError>(setup_result)) {
    case RendererSetupError::DynamicLibrariesFailed:
        return "Failed to load dynamic libraries. Make sure the DLLs are next to the talvex executable.";
    case RendererSetupError::ApiUnsupported:
        return api_name + " is not supported on this platform. Please select a different graphics API.";
    case RendererSetupError::ApiInitFailed:
        return "Unable to initialize " + api_name + "." + advice;
    case RendererSetupError::NoCompatibleDevice:
        return "Unable to find compatible graphics device." + advice;
    default:
        return {};
    }
}

void start_event_threads(std::uint8_t* rdram, WindowHandle window) {
    EventThreadHandles& threads = runtime_state().event_threads;
    LightweightSemaphore gfx_ready(0, ready_spin_count);
    LightweightSemaphore sp_ready(0, ready_spin_count);
    threads.gfx = std::thread(run_gfx_thread, rdram, std::ref(gfx_ready), window);
    threads.sp = std::thread(task_thread_func, rdram, std::ref(sp_ready));
    gfx_ready.wait();
    sp_ready.wait();

    const std::uint32_t setup_result = renderer_setup_result();
    if (setup_result == 0) {
        threads.vi = std::thread(run_vi_thread);
        return;
    }

    // Without a renderer there is nothing to show the game on: say why and
    // end the program here, in the one orderly way the runtime has for that.
    const std::string api_name = renderer::get_graphics_api_name(static_cast<GraphicsApi>(chosen_graphics_api()));
    show_startup_error(renderer_setup_error_text(setup_result, api_name));
    std::fprintf(stderr, "Failed to initialize the renderer\n");
    NUCLEON_FATAL_EXIT(1);
}

void stop_event_threads() {
    EventThreadHandles& threads = runtime_state().event_threads;
    join_if_running(threads.gfx);
    join_if_running(threads.vi);
    if (threads.sp.joinable()) {
        // Behind every task queued before it: those still run.
        post_task(nullptr);
        threads.sp.join();
    }
}

namespace test_hooks {

bool take_graphics_action(GraphicsAction& action) {
    WorkQueue<GraphicsAction>& q = graphics_queue();
    if (!q.available.try_wait()) {
        return false;
    }
    action = q.take_counted();
    q.note_handled();
    work_account().note_finished();
    return true;
}

EventRegistrations event_registrations() {
    std::lock_guard lock(events_mutex());
    const EventRegistrationTable& t = event_registration_table();
    return EventRegistrations {t.sp, t.si, t.ai, t.dp};
}

} // namespace test_hooks

} // namespace nucleon
