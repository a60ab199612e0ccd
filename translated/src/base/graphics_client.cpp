// The graphics client: the main thread's side of the task scheduler. Its
// frame queue is a scheduler client (retraces) and the reply queue of every
// graphics task; it builds the 88-byte graphics task, and its wait paces the
// game to at most one frame per video frame: the previous task's done reply,
// then a retrace.
#include "os_calls.h"

#include "translated/game/frame.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::scheduler;
namespace by_address = korvalis::by_address;
namespace os = korvalis::os;

namespace {

// Receives one frame-queue message; the s16 value it points to.
std::int16_t receive_frame_message(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t slot) {
    os::receive(rdram, ctx, frame_queue, slot, os::block);
    return load_s16(rdram, load_u32(rdram, slot));
}

// Creates the frame queue and makes it a client of the scheduler.
void register_frame_queue(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t sc) {
    os::create_queue(rdram, ctx, frame_queue, frame_messages, frame_queue_capacity);
    call(rdram, ctx, scheduler_add_client, sc, frame_client, frame_queue);
}

} // namespace

// gfx_client_reset(): the reply values and the client's counters.
TALVEX_ROUTINE(gfx_client_reset) {
    (void)ctx;
    store_u16(rdram, done_swap_value, static_cast<std::uint16_t>(client_done_swap));
    store_u16(rdram, done_value, static_cast<std::uint16_t>(client_done));
    store_u32(rdram, client_thread_word, 0xFFFFFFFFu);
    store_u32(rdram, task_counter, 0);
}

// gfx_client_init(sc): the frame queue as a scheduler client, and the
// scheduler's graphics task queue kept for gfx_build_task.
TALVEX_ROUTINE(gfx_client_init) {
    const std::uint32_t sc = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, gfx_client_reset);
    register_frame_queue(rdram, ctx, sc);
    store_u32(rdram, gfx_queue_word, call(rdram, ctx, scheduler_gfx_queue, sc).v0_u32());
}

// gfx_wait_frame(): waits for the done reply of a task that swapped, then
// for the first retrace after it. Retraces before the reply, pre-NMI notices
// and replies of tasks that did not swap are dropped.
TALVEX_ROUTINE(gfx_wait_frame) {
    GuestStackFrame frame(rdram, ctx, 4);
    bool done = false;
    for (;;) {
        const std::int16_t v = receive_frame_message(rdram, ctx, frame.data());
        if (v == client_done_swap) {
            done = true;
        } else if (v == client_retrace && done) {
            return;
        }
    }
}

// keep_argument_80050150(value): keeps its argument in its caller's first
// argument slot and returns it. Nothing calls it.
TALVEX_ROUTINE(keep_argument_80050150) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]), a0(ctx));
    ret_u32(ctx, a0(ctx));
}

// gfx_receive_frame_message(): the value of the next frame-queue message.
// Nothing calls it.
TALVEX_ROUTINE(gfx_receive_frame_message) {
    GuestStackFrame frame(rdram, ctx, 4);
    ret_s32(ctx, receive_frame_message(rdram, ctx, frame.data()));
}

// gfx_build_task(task, display list, size, microcode index, flags): fills the
// graphics task record and sends it to the scheduler. A task that swaps
// moves the next frame to the other framebuffer and task record.
TALVEX_ROUTINE(gfx_build_task) {
    const std::uint32_t task = a0(ctx);
    const std::uint32_t list = a1(ctx);
    const std::uint32_t size = a2(ctx);
    const std::uint32_t microcode = microcode_table + microcode_entry_size * a3(ctx);
    const std::uint32_t flags = arg_u32(rdram, ctx, 4);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t index = load_u32(rdram, frame::framebuffer_index_word);
    const std::uint32_t t = task + task_record::console_task;
    store_u32(rdram, task + task_record::next, 0);
    store_u32(rdram, task + task_record::flags, flags);
    store_u32(rdram, task + task_record::framebuffer, load_u32(rdram, frame::framebuffer_words + 4 * index));
    store_u32(rdram, t + 0x00, task_type_graphics);
    store_u32(rdram, t + 0x04, 0);
    store_u32(rdram, t + 0x08, boot_microcode);
    store_u32(rdram, t + 0x0C, boot_microcode_size);
    store_u32(rdram, t + 0x10, load_u32(rdram, microcode));
    store_u32(rdram, t + 0x18, load_u32(rdram, microcode + 4));
    store_u32(rdram, t + 0x1C, microcode_data_size);
    store_u32(rdram, t + 0x20, matrix_stack);
    store_u32(rdram, t + 0x24, matrix_stack_size);
    store_u32(rdram, t + 0x28, output_buffer);
    store_u32(rdram, t + 0x2C, output_buffer_end);
    store_u32(rdram, t + 0x30, list);
    store_u32(rdram, t + 0x34, size);
    store_u32(rdram, t + 0x38, yield_buffer);
    store_u32(rdram, t + 0x3C, yield_buffer_size);
    store_u32(rdram, task + task_record::reply_queue, frame_queue);
    const bool swap = (flags & task_swap) != 0;
    store_u32(rdram, task + task_record::reply_message, swap ? done_swap_value : done_value);

    os::send(rdram, ctx, load_u32(rdram, gfx_queue_word), task, os::block);
    if (swap) {
        store_u32(rdram, swap_toggle_word, load_u32(rdram, swap_toggle_word) ^ 1);
        store_u32(rdram, frame::framebuffer_index_word, load_u32(rdram, frame::framebuffer_index_word) ^ 1);
    }
    store_u32(rdram, task_counter, (load_u32(rdram, task_counter) + 1) & 7);
}

// unused_nop_80050300(): returns at once. Nothing calls it.
TALVEX_ROUTINE(unused_nop_80050300) {
    (void)rdram;
    (void)ctx;
}

// gfx_client_thread(sc): a client thread that nothing starts. It registers
// the frame queue like gfx_client_init, then for ever: on a retrace it reads
// the client word (whose only value is -1), on a done-with-swap reply it
// counts a pending frame down, on a pre-NMI it calls the float no-op with 1.0
// and counts two up; other values are ignored.
TALVEX_ROUTINE(gfx_client_thread) {
    const std::uint32_t sc = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 4);
    register_frame_queue(rdram, ctx, sc);
    for (;;) {
        const std::int16_t v = receive_frame_message(rdram, ctx, frame.data());
        if (v == client_retrace) {
            // The game adjusts the pending-frame counter here for client
            // words 0 to 30; the reset leaves -1 and nothing writes another
            // value, so the counter stays as it is.
            (void)load_u32(rdram, client_thread_word);
        } else if (v == client_done_swap) {
            store_u32(rdram, pending_frames_word, load_u32(rdram, pending_frames_word) - 1);
        } else if (v == client_pre_nmi) {
            call(rdram, ctx, by_address::sdk_noop_float_80064CE0_talvex, 1.0f);
            store_u32(rdram, pending_frames_word, load_u32(rdram, pending_frames_word) + 2);
        }
    }
}

// gfx_clear_buffers(): appends, through the list pointer at
// clear_list_pointer_word, the commands that fill the depth buffer with the
// farthest depth and then with 0x00010001. Nothing calls it.
TALVEX_ROUTINE(gfx_clear_buffers) {
    (void)ctx;
    constexpr std::uint32_t pipe_sync[2] = {0xE7000000u, 0};
    constexpr std::uint32_t fill_rectangle[2] = {0xF64FC3BCu, 0}; // (0, 0)-(319, 239)
    const std::uint32_t commands[][2] = {
        {0xFE000000u, frame::depth_buffer_physical}, // depth image
        {pipe_sync[0], pipe_sync[1]},
        {0xBA001402u, 0x00300000u},                  // cycle type: fill
        {0xFF10013Fu, frame::depth_buffer_physical}, // colour image, 16-bit, width 320
        {0xF7000000u, 0xFFFCFFFCu},                  // fill colour: farthest depth
        {fill_rectangle[0], fill_rectangle[1]},
        {pipe_sync[0], pipe_sync[1]},
        {0xF7000000u, 0x00010001u},
        {fill_rectangle[0], fill_rectangle[1]},
        {pipe_sync[0], pipe_sync[1]},
    };
    for (const auto& c : commands) {
        const std::uint32_t at = load_u32(rdram, clear_list_pointer_word);
        store_u32(rdram, at, c[0]);
        store_u32(rdram, at + 4, c[1]);
        store_u32(rdram, clear_list_pointer_word, at + 8);
    }
}
