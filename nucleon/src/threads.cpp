// Game threads: creation, the thread body, hand-over, destruction, priorities
// and the idle loop.
#include "nucleon/base/errors.h"
#include "nucleon/external_messages.h"
#include "platform/platform.h"
#include "runtime_state_internal.h"
#include "talvex/arith.h"
#include "talvex/game_thread_entry.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/translated.h"
#include "threads_internal.h"

#include <atomic>
#include <string>
#include <system_error>
#include <stdexcept>

namespace nucleon {

namespace {

// The guest thread this host thread runs (0 for none), and whether it is a
// game thread (its sends and receives work on guest queues directly). One
// value per host thread, so outside the process-wide record.
thread_local std::uint32_t t_current_thread = 0;
thread_local bool t_game_thread = false;

[[noreturn]] void no_threads_left() {
    // On the console an empty run queue leaves nothing to execute. No
    // exception may cross translated code but thread termination, so the
    // program ends here with the reason.
    show_error_message("No threads left to run!");
    NUCLEON_FATAL_EXIT(1);
}

} // namespace

const OSThread* os_thread_record(std::uint8_t* rdram, std::uint32_t thread) {
    return reinterpret_cast<const OSThread*>(talvex::host_ptr(rdram, thread));
}

NucleonThreadContext* thread_context(std::uint8_t* rdram, std::uint32_t thread) {
    NucleonThreadContext* context;
    std::memcpy(&context, talvex::host_ptr(rdram, thread + guest_thread::context), sizeof context);
    return context;
}

// ---- Creation and the thread body ---------------------------------------------

void spawn_os_thread(std::uint8_t* rdram, std::uint32_t thread, std::int32_t id, std::uint32_t entry, std::uint32_t argument,
    std::uint32_t stack, std::int32_t priority) {
    set_record_next(rdram, thread, 0);
    set_record_queue(rdram, thread, 0);
    set_record_priority(rdram, thread, priority);
    talvex::store_u32(rdram, thread + guest_thread::id, static_cast<std::uint32_t>(id));
    set_record_flags(rdram, thread, 0);
    talvex::store_u32(rdram, thread + guest_thread::stack, stack - 16u);

    auto* context = new NucleonThreadContext();
    set_record_context(rdram, thread, context);
    try {
        context->host_thread = std::thread(os_thread_body, rdram, thread, entry, argument, context);
    } catch (const std::system_error& e) {
        // The host refused a thread; the game cannot go on without it, and no
        // exception may cross back into translated code.
        set_record_context(rdram, thread, nullptr);
        delete context;
        show_error_message(std::string("Failed to create a host thread for game thread ") + std::to_string(id) + ": " + e.what());
        NUCLEON_FATAL_EXIT(1);
    }
    count_new_context();
    context->initialized.wait();
}

void os_thread_body(std::uint8_t* rdram, std::uint32_t thread, std::uint32_t entry, std::uint32_t argument,
    NucleonThreadContext* context) {
    t_current_thread = thread;
    t_game_thread = true;
    name_host_thread(os_thread_display_name(rdram, thread));
    context->initialized.signal();

    context->running.wait();
    // A thread destroyed before it first ran finds its context gone and never
    // runs guest code.
    if (thread_context(rdram, thread) == context) {
        try {
            const std::uint32_t sp = talvex::load_u32(rdram, thread + guest_thread::stack);
            talvex::run_game_thread_entry(rdram, entry, talvex::sext32(sp), talvex::sext32(argument));
        } catch (const thread_terminated&) {
            // Destroyed (by itself or by another thread) while running.
        }
    }
    // Still ours: the entry returned or the thread destroyed itself. It hands
    // the processor on without waiting; a thread destroyed by another one
    // does not, the destroyer runs on.
    if (thread_context(rdram, thread) == context) {
        set_record_context(rdram, thread, nullptr);
        if (thread_queue_empty(rdram, run_queue_id)) {
            no_threads_left();
        }
        const std::uint32_t next = thread_queue_pop(rdram, run_queue_id);
        thread_context(rdram, next)->running.signal();
    }
    queue_for_cleanup(context);
}

void start_thread(std::uint8_t* rdram, std::uint32_t thread) {
    if (t_current_thread != 0) {
        enqueue_ready_thread(rdram, thread);
        preempt_if_outranked(rdram);
        return;
    }
    // A host thread without a guest thread: the game's boot starting its
    // first thread, which runs at once.
    set_record_flags(rdram, thread, 1);
    thread_context(rdram, thread)->running.signal();
}

// ---- Hand-over -------------------------------------------------------------------

void preempt_if_outranked(std::uint8_t* rdram) {
    const std::uint32_t self = t_current_thread;
    if (self == 0) {
        return; // a host thread without a guest thread has nothing to hand over
    }
    if (thread_queue_empty(rdram, run_queue_id)) {
        return;
    }
    if (record_priority(rdram, self) >= record_priority(rdram, thread_queue_peek(rdram, run_queue_id))) {
        return;
    }
    const std::uint32_t next = thread_queue_pop(rdram, run_queue_id);
    enqueue_ready_thread(rdram, self);
    yield_to_thread(rdram, next);
}

void yield_to_thread(std::uint8_t* rdram, std::uint32_t thread) {
    // Read the own context before releasing the other thread: once it runs it
    // may destroy this one.
    NucleonThreadContext* own = thread_context(rdram, t_current_thread);
    thread_context(rdram, thread)->running.signal();
    block_until_resumed(rdram, own);
}

void yield_to_next(std::uint8_t* rdram) {
    NucleonThreadContext* own = thread_context(rdram, t_current_thread);
    if (thread_queue_empty(rdram, run_queue_id)) {
        no_threads_left();
    }
    const std::uint32_t next = thread_queue_pop(rdram, run_queue_id);
    thread_context(rdram, next)->running.signal();
    block_until_resumed(rdram, own);
}

void block_until_resumed(std::uint8_t* rdram, NucleonThreadContext* context) {
    context->running.wait();
    if (thread_context(rdram, t_current_thread) != context) {
        throw thread_terminated();
    }
}

// ---- Destruction and priorities -------------------------------------------------

void destroy_thread(std::uint8_t* rdram, std::uint32_t thread) {
    if (thread == 0 || thread == t_current_thread) {
        throw thread_terminated();
    }
    if (record_flags(rdram, thread) != 0) {
        thread_queue_remove(rdram, record_queue(rdram, thread), thread);
    }
    NucleonThreadContext* context = thread_context(rdram, thread);
    if (context == nullptr) {
        return;
    }
    // The victim wakes, finds its context gone and unwinds without running
    // guest code; the caller goes on running.
    set_record_context(rdram, thread, nullptr);
    context->running.signal();
}

void change_thread_priority(std::uint8_t* rdram, std::uint32_t thread, std::int32_t priority) {
    if (thread == 0) {
        thread = t_current_thread;
    }
    if (record_priority(rdram, thread) == priority) {
        return;
    }
    set_record_priority(rdram, thread, priority);
    if (thread != t_current_thread && record_flags(rdram, thread) != 0) {
        // Keep the list it waits in sorted. A thread whose queue field is
        // stale (it was taken out of that list) is not put back into it.
        const std::uint32_t list = record_queue(rdram, thread);
        if (thread_queue_remove(rdram, list, thread)) {
            thread_queue_insert(rdram, list, thread);
        }
    }
    preempt_if_outranked(rdram);
}

std::int32_t get_thread_priority(std::uint8_t* rdram, std::uint32_t thread) {
    return record_priority(rdram, thread == 0 ? t_current_thread : thread);
}

// ---- Idle ----------------------------------------------------------------------------

void run_idle_loop(std::uint8_t* rdram) {
    for (;;) {
        await_external_message(rdram);
        preempt_if_outranked(rdram);
    }
}

void idle_step(std::uint8_t* rdram) {
    await_external_message(rdram);
    preempt_if_outranked(rdram);
}

// ---- Thread-local marks --------------------------------------------------------------

std::uint32_t current_os_thread() {
    return t_current_thread;
}

void mark_game_thread() {
    t_game_thread = true;
}

bool on_game_thread() {
    return t_game_thread;
}

// ---- Host-thread services ---------------------------------------------------------

void name_host_thread(std::string_view name) {
    platform::set_current_thread_name(name);
}

void validate_thread_priority(std::int32_t level) {
    if (level > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
}

std::string os_thread_display_name(std::uint8_t* rdram, std::uint32_t thread) {
    const ThreadCallbacks& callbacks = runtime_state().callbacks.threads;
    if (callbacks.get_game_thread_name != nullptr) {
        return callbacks.get_game_thread_name(os_thread_record(rdram, thread));
    }
    return "Game Thread " + std::to_string(os_thread_record(rdram, thread)->id());
}

void store_thread_callbacks(const ThreadCallbacks& callbacks) {
    runtime_state().callbacks.threads = callbacks;
}

} // namespace nucleon
