// The game's task scheduler: owns the video-interface events, runs audio and
// graphics tasks on the signal processor one at a time (an audio task
// pre-empts a running graphics task), holds a graphics task back while its
// framebuffer is on screen, swaps framebuffers after a task, unblanks the
// screen after the first one and forwards retrace and pre-NMI notices to its
// clients. Three threads: retrace, audio tasks, graphics tasks. Also the
// console SDK's task and video-state routines of the same image block.
#include "os_calls.h"

#include "translated/game/frame.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "nucleon/events.h"
#include "nucleon/vi.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::scheduler;
namespace by_address = korvalis::by_address;
namespace os = korvalis::os;
namespace sc_record = scheduler_record;

namespace {

// ---- Task timing -----------------------------------------------------------------

// The console clock in microseconds: count × 1,000,000 ÷ rate. The product
// is taken in 128 bits, so it does not wrap after 2^64 / 10^6 counts (about
// four and a half days); a clock rate of 0 gives 0 instead of a trap.
std::uint64_t now_us(std::uint8_t* rdram, cpu_context* ctx) {
    const CallResult time = call(rdram, ctx, by_address::guest_get_time);
    const std::uint64_t count = (static_cast<std::uint64_t>(time.v0_u32()) << 32) | time.v1_u32();
    const std::uint64_t rate = load_u64(rdram, frame::console_clock_rate);
    if (rate == 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(count) * 1'000'000u / rate);
}

// The current timing record; before the first retrace opened one, the first
// of the ring.
std::uint32_t timing_record_now(std::uint8_t* rdram) {
    std::uint32_t record = load_u32(rdram, timing_current_word);
    if (record == 0) {
        record = timing_records;
        store_u32(rdram, timing_current_word, record);
    }
    return record;
}

// Stores the time since the record's start in slot `count` of the table at
// `table`, when the count field is below `max`; with `count_it`, counts it.
void stamp(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record, std::uint32_t count_field, std::uint32_t max, std::uint32_t table,
    bool count_it) {
    const std::uint32_t count = load_u32(rdram, record + count_field);
    if (count >= max) {
        return;
    }
    store_u64(rdram, record + table + 8 * count, now_us(rdram, ctx) - load_u64(rdram, record + timing_record::start));
    if (count_it) {
        store_u32(rdram, record + count_field, count + 1);
    }
}

void stamp_gfx(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t table, bool count_it) {
    stamp(rdram, ctx, timing_record_now(rdram), timing_record::gfx_count, timing_record::gfx_max, table, count_it);
}

void stamp_audio(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t table, bool count_it) {
    stamp(rdram, ctx, timing_record_now(rdram), timing_record::audio_count, timing_record::audio_max, table, count_it);
}

// Opens the next timing record of the ring at a retrace.
void open_timing_record(std::uint8_t* rdram, cpu_context* ctx) {
    store_u32(rdram, timing_open_word, 1);
    const std::uint32_t index = load_u32(rdram, timing_index_word);
    store_u32(rdram, timing_previous_word, timing_records + timing_record::size * index);
    const std::uint32_t next = (index + 1) & (timing_ring_size - 1);
    store_u32(rdram, timing_index_word, next);
    const std::uint32_t record = timing_records + timing_record::size * next;
    store_u32(rdram, timing_current_word, record);
    store_u32(rdram, record + timing_record::gfx_count, 0);
    store_u32(rdram, record + timing_record::audio_count, 0);
    store_u64(rdram, record + timing_record::start, now_us(rdram, ctx));
}

// ---- Tasks -----------------------------------------------------------------------

// Loads and starts a task record's console task on the signal processor.
void start_task(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t task) {
    call(rdram, ctx, by_address::guest_sp_task_load, task + task_record::console_task);
    call(rdram, ctx, by_address::guest_sp_task_start, task + task_record::console_task);
}

// Runs a task to its signal-processor done message; meanwhile the task stands
// in the scheduler record's field `running`.
void run_task(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t sc, std::uint32_t running, std::uint32_t task) {
    store_u32(rdram, sc + running, task);
    start_task(rdram, ctx, task);
    os::receive(rdram, ctx, sc + sc_record::sp_queue, 0, os::block);
    store_u32(rdram, sc + running, 0);
}

void reply(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t task) {
    os::send(rdram, ctx, load_u32(rdram, task + task_record::reply_queue), load_u32(rdram, task + task_record::reply_message), os::block);
}

void make_message_queue(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t sc, std::uint32_t queue, std::uint32_t messages) {
    os::create_queue(rdram, ctx, sc + queue, sc + messages, sc_record::queue_capacity);
}

} // namespace

// scheduler_create(sc, video mode, retrace count): the record, its queues,
// the video mode (blank until the first graphics task is done), the event
// registrations and the three threads.
TALVEX_ROUTINE(scheduler_create) {
    const std::uint32_t sc = a0(ctx);
    const std::uint32_t mode = a1(ctx) & 0xFF;
    const std::uint32_t count = a2(ctx) & 0xFF;
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, sc + sc_record::gfx_task, 0);
    store_u32(rdram, sc + sc_record::audio_task, 0);
    store_u32(rdram, sc + sc_record::waiting_gfx_task, 0);
    store_u32(rdram, sc + sc_record::clients, 0);
    store_u32(rdram, sc + sc_record::unblank_pending, count);
    store_u16(rdram, sc + sc_record::retrace_value, static_cast<std::uint16_t>(client_retrace));
    store_u16(rdram, sc + sc_record::pre_nmi_value, static_cast<std::uint16_t>(client_pre_nmi));

    make_message_queue(rdram, ctx, sc, sc_record::video_queue, sc_record::video_messages);
    make_message_queue(rdram, ctx, sc, sc_record::sp_queue, sc_record::sp_messages);
    make_message_queue(rdram, ctx, sc, sc_record::dp_queue, sc_record::dp_messages);
    make_message_queue(rdram, ctx, sc, sc_record::gfx_queue, sc_record::gfx_messages);
    make_message_queue(rdram, ctx, sc, sc_record::audio_queue, sc_record::audio_messages);
    make_message_queue(rdram, ctx, sc, sc_record::wait_queue, sc_record::wait_messages);

    call(rdram, ctx, by_address::guest_create_vi_manager, vi_manager_priority);
    call(rdram, ctx, by_address::guest_vi_set_mode, vi_mode_table + vi_mode_size * mode);
    call(rdram, ctx, by_address::guest_vi_black, 1u);

    call(rdram, ctx, by_address::guest_vi_set_event, sc + sc_record::video_queue, event_retrace, count);
    call(rdram, ctx, by_address::guest_set_event_message, nucleon::os_event_sp, sc + sc_record::sp_queue, event_sp_done);
    call(rdram, ctx, by_address::guest_set_event_message, nucleon::os_event_dp, sc + sc_record::dp_queue, event_dp_done);
    call(rdram, ctx, by_address::guest_set_event_message, os_event_pre_nmi, sc + sc_record::video_queue, event_pre_nmi);

    os::start_thread(rdram, ctx, sc + sc_record::retrace_thread, retrace_thread_id, korvalis::address_of::scheduler_retrace_thread, sc,
        retrace_stack_top, retrace_thread_priority);
    os::start_thread(rdram, ctx, sc + sc_record::audio_thread, audio_thread_id, korvalis::address_of::scheduler_audio_thread, sc,
        audio_stack_top, audio_thread_priority);
    os::start_thread(rdram, ctx, sc + sc_record::gfx_thread, gfx_thread_id, korvalis::address_of::scheduler_gfx_thread, sc, gfx_stack_top,
        gfx_thread_priority);
}

// scheduler_audio_queue(sc) / scheduler_gfx_queue(sc): where tasks are sent.
TALVEX_ROUTINE(scheduler_audio_queue) {
    (void)rdram;
    ret_u32(ctx, a0(ctx) + sc_record::audio_queue);
}

TALVEX_ROUTINE(scheduler_gfx_queue) {
    (void)rdram;
    ret_u32(ctx, a0(ctx) + sc_record::gfx_queue);
}

// scheduler_add_client(sc, client, queue): the client goes first in the list.
TALVEX_ROUTINE(scheduler_add_client) {
    const std::uint32_t sc = a0(ctx);
    const std::uint32_t client = a1(ctx);
    const std::uint32_t queue = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t mask = call(rdram, ctx, by_address::guest_set_interrupt_mask, 1u).v0_u32();
    store_u32(rdram, client + client_record::queue, queue);
    store_u32(rdram, client + client_record::next, load_u32(rdram, sc + sc_record::clients));
    store_u32(rdram, sc + sc_record::clients, client);
    call(rdram, ctx, by_address::guest_set_interrupt_mask, mask);
}

// scheduler_remove_client(sc, client): unlinks the client.
TALVEX_ROUTINE(scheduler_remove_client) {
    const std::uint32_t sc = a0(ctx);
    const std::uint32_t client = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t mask = call(rdram, ctx, by_address::guest_set_interrupt_mask, 1u).v0_u32();
    std::uint32_t link = sc + sc_record::clients;
    for (std::uint32_t c = load_u32(rdram, link); c != 0; link = c + client_record::next, c = load_u32(rdram, link)) {
        if (c == client) {
            store_u32(rdram, link, load_u32(rdram, client + client_record::next));
            break;
        }
    }
    call(rdram, ctx, by_address::guest_set_interrupt_mask, mask);
}

// scheduler_broadcast(sc, message): to every client's queue in list order,
// without waiting; a full queue misses it.
TALVEX_ROUTINE(scheduler_broadcast) {
    const std::uint32_t sc = a0(ctx);
    const std::uint32_t message = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t c = load_u32(rdram, sc + sc_record::clients); c != 0; c = load_u32(rdram, c + client_record::next)) {
        os::send(rdram, ctx, load_u32(rdram, c + client_record::queue), message, os::no_block);
    }
}

// scheduler_retrace_thread(sc): for ever, counts each video event; a retrace
// goes to the clients and, when none is open, opens the next timing record;
// a pre-NMI goes to the clients.
TALVEX_ROUTINE(scheduler_retrace_thread) {
    const std::uint32_t sc = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 4);
    for (;;) {
        os::receive(rdram, ctx, sc + sc_record::video_queue, frame.data(), os::block);
        store_u32(rdram, video_message_count, load_u32(rdram, video_message_count) + 1);
        const std::uint32_t message = load_u32(rdram, frame.data());
        if (message == event_retrace) {
            call(rdram, ctx, scheduler_broadcast, sc, sc + sc_record::retrace_value);
            if (load_u32(rdram, timing_open_word) == 0) {
                open_timing_record(rdram, ctx);
            }
        } else if (message == event_pre_nmi) {
            call(rdram, ctx, scheduler_broadcast, sc, sc + sc_record::pre_nmi_value);
        }
    }
}

// scheduler_audio_thread(sc): for ever, runs audio tasks. A graphics task
// that is running when one arrives gives way: its signal-processor done
// message is taken here, and a replacement is posted after the audio task so
// that the graphics thread still receives one.
TALVEX_ROUTINE(scheduler_audio_thread) {
    const std::uint32_t sc = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t task_slot = frame.data();
    const std::uint32_t sp_slot = frame.data() + 4;
    for (;;) {
        os::receive(rdram, ctx, sc + sc_record::audio_queue, task_slot, os::block);
        const std::uint32_t task = load_u32(rdram, task_slot);
        call(rdram, ctx, by_address::sdk_noop_80060720_talvex);

        const std::uint32_t gfx = load_u32(rdram, sc + sc_record::gfx_task);
        bool gfx_finished = false;
        bool gfx_yielded = false;
        if (gfx != 0) {
            call(rdram, ctx, by_address::guest_sp_task_yield);
            os::receive(rdram, ctx, sc + sc_record::sp_queue, sp_slot, os::block);
            if (call(rdram, ctx, by_address::guest_sp_task_yielded, gfx + task_record::console_task).v0_u32() != 0) {
                gfx_yielded = true;
            } else {
                gfx_finished = true;
            }
        }

        stamp_audio(rdram, ctx, timing_record::audio_start, false);
        run_task(rdram, ctx, sc, sc_record::audio_task, task);
        stamp_audio(rdram, ctx, timing_record::audio_end, true);

        if (load_u32(rdram, sc + sc_record::waiting_gfx_task) != 0) {
            os::send(rdram, ctx, sc + sc_record::wait_queue, 0, os::block);
        }
        if (gfx_finished) {
            os::send(rdram, ctx, sc + sc_record::sp_queue, load_u32(rdram, sp_slot), os::block);
        } else if (gfx_yielded) {
            start_task(rdram, ctx, gfx);
        }
        reply(rdram, ctx, task);
    }
}

// scheduler_gfx_thread(sc): for ever, runs graphics tasks: waits until the
// task's framebuffer is off screen and no audio task runs, runs it to the
// display processor's end, unblanks the screen after the first, swaps to the
// task's framebuffer when it asks, and replies.
//
// Released from its wait for an audio task, it looks again: the audio thread
// may already have started the next audio task (here, where tasks end later
// than on the console, the next retrace can be waiting when one ends). A
// graphics task started beside it would share the one SP queue with it, and
// the audio thread would take the graphics task's done message for its own
// and reply before its task ran.
TALVEX_ROUTINE(scheduler_gfx_thread) {
    const std::uint32_t sc = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 4);
    for (;;) {
        os::receive(rdram, ctx, sc + sc_record::gfx_queue, frame.data(), os::block);
        const std::uint32_t task = load_u32(rdram, frame.data());
        call(rdram, ctx, scheduler_wait_framebuffer, sc, task);
        while (load_u32(rdram, sc + sc_record::audio_task) != 0) {
            store_u32(rdram, sc + sc_record::waiting_gfx_task, task);
            os::receive(rdram, ctx, sc + sc_record::wait_queue, 0, os::block);
            store_u32(rdram, sc + sc_record::waiting_gfx_task, 0);
        }

        stamp_gfx(rdram, ctx, timing_record::gfx_start, false);
        run_task(rdram, ctx, sc, sc_record::gfx_task, task);
        stamp_gfx(rdram, ctx, timing_record::gfx_sp_done, false);
        os::receive(rdram, ctx, sc + sc_record::dp_queue, 0, os::block);
        stamp_gfx(rdram, ctx, timing_record::gfx_dp_done, true);

        if (load_u32(rdram, sc + sc_record::unblank_pending) != 0) {
            call(rdram, ctx, by_address::guest_vi_black, 0u);
            store_u32(rdram, sc + sc_record::unblank_pending, 0);
        }
        if ((load_u32(rdram, task + task_record::flags) & task_swap) != 0) {
            call(rdram, ctx, by_address::guest_vi_swap_buffer, load_u32(rdram, task + task_record::framebuffer));
            // The next retrace opens a new timing record.
            store_u32(rdram, timing_open_word, 0);
        }
        reply(rdram, ctx, task);
    }
}

// scheduler_wait_framebuffer(sc, task): returns once the task's framebuffer
// is neither on screen nor queued for it, re-checking after each retrace
// broadcast (received as a client of the wait queue).
TALVEX_ROUTINE(scheduler_wait_framebuffer) {
    const std::uint32_t sc = a0(ctx);
    const std::uint32_t task = a1(ctx);
    GuestStackFrame frame(rdram, ctx, client_record::size);
    const std::uint32_t client = frame.data();
    for (;;) {
        const std::uint32_t framebuffer = load_u32(rdram, task + task_record::framebuffer);
        if (call(rdram, ctx, by_address::guest_vi_get_current_framebuffer).v0_u32() != framebuffer &&
            call(rdram, ctx, sdk_vi_next_framebuffer).v0_u32() != framebuffer) {
            return;
        }
        call(rdram, ctx, scheduler_add_client, sc, client, sc + sc_record::wait_queue);
        os::receive(rdram, ctx, sc + sc_record::wait_queue, 0, os::block);
        call(rdram, ctx, scheduler_remove_client, sc, client);
    }
}

// ---- Console SDK routines of this block ------------------------------------------

// sdk_task_to_physical(task): a copy of the 64-byte console task whose
// non-zero address words are physical; the copy's address.
TALVEX_ROUTINE(sdk_task_to_physical) {
    const std::uint32_t task = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t off = 0; off < 0x40; off += 4) {
        store_u32(rdram, physical_task_copy + off, load_u32(rdram, task + off));
    }
    for (const std::uint32_t off : {0x10u, 0x18u, 0x20u, 0x28u, 0x2Cu, 0x30u, 0x38u}) {
        const std::uint32_t address = load_u32(rdram, physical_task_copy + off);
        if (address != 0) {
            store_u32(rdram, physical_task_copy + off, call(rdram, ctx, by_address::guest_virtual_to_physical, address).v0_u32());
        }
    }
    ret_u32(ctx, physical_task_copy);
}

// sdk_vi_next_framebuffer(): the framebuffer queued for the next retrace.
// The console SDK reads it from its own video state (the record named by
// vi_next_context_word), which nothing here maintains: that word stays 0, so
// the read would give whatever lies at address 4. The runtime's video state
// answers instead.
TALVEX_ROUTINE(sdk_vi_next_framebuffer) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t mask = call(rdram, ctx, by_address::guest_disable_interrupts).v0_u32();
    const std::uint32_t framebuffer = nucleon::get_next_framebuffer();
    call(rdram, ctx, by_address::guest_restore_interrupts, mask);
    ret_u32(ctx, framebuffer);
}

// sdk_vi_current_context(): the SDK's current video state record.
TALVEX_ROUTINE(sdk_vi_current_context) {
    ret_u32(ctx, load_u32(rdram, vi_current_context_word));
}
