// Replacements of the console SDK's thread and message-queue routines.
#include "nucleon/sdk.h"

#include "nucleon/message_queue.h"
#include "nucleon/threads.h"
#include "talvex/translated.h"

using namespace talvex;

// ---- Threads -------------------------------------------------------------------

TALVEX_ROUTINE(guest_create_thread) {
    // Only four arguments travel in registers; the fifth and sixth come from guest memory.
    nucleon::spawn_os_thread(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx)), a2(ctx), a3(ctx), arg_u32(rdram, ctx, 4),
        arg_s32(rdram, ctx, 5));
}

TALVEX_ROUTINE(guest_start_thread) {
    nucleon::start_thread(rdram, a0(ctx));
}

TALVEX_ROUTINE(guest_destroy_thread) {
    nucleon::destroy_thread(rdram, a0(ctx));
}

TALVEX_ROUTINE(guest_set_thread_priority) {
    nucleon::change_thread_priority(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx)));
}

TALVEX_ROUTINE(guest_get_thread_priority) {
    ret_s32(ctx, nucleon::get_thread_priority(rdram, a0(ctx)));
}

// ---- Message queues ----------------------------------------------------------------

TALVEX_ROUTINE(guest_create_message_queue) {
    namespace mq = nucleon::guest_message_queue;
    // Fills the queue record without reading it first, so creating a queue again forgets the
    // threads and messages it held. The message slots are not cleared: with valid_count 0 none of
    // them counts as filled.
    const std::uint32_t queue = a0(ctx);
    // No waiting threads, no messages, first slot 0.
    store_u32(rdram, queue + mq::receivers, 0);
    store_u32(rdram, queue + mq::senders, 0);
    store_u32(rdram, queue + mq::valid_count, 0);
    store_u32(rdram, queue + mq::first, 0);
    store_u32(rdram, queue + mq::capacity, a2(ctx));
    store_u32(rdram, queue + mq::messages, a1(ctx));
}

TALVEX_ROUTINE(guest_receive_message) {
    // a1 is the guest address that receives the message, whereas the two sending routines below
    // take the message itself in a1.
    ret_s32(ctx, nucleon::take_message(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx))));
}

TALVEX_ROUTINE(guest_send_message) {
    ret_s32(ctx, nucleon::post_message(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx))));
}

TALVEX_ROUTINE(guest_jam_message) {
    // Puts the message ahead of those already queued: with A and B waiting, a jammed C is received
    // first.
    ret_s32(ctx, nucleon::post_message_front(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx))));
}
