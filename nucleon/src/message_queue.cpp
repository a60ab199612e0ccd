// The game's message queues: send, jam and receive on records in guest memory.
#include "nucleon/message_queue.h"

#include "message_queue_internal.h"
#include "nucleon/external_messages.h"
#include "talvex/arith.h"
#include "talvex/guest_memory.h"
#include "threads_internal.h"

namespace nucleon {

namespace q = guest_message_queue;

namespace {

std::int32_t field(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t offset) {
    return talvex::load_s32(rdram, queue + offset);
}

// Keeps the low 32 bits, so 64-bit results of the ring arithmetic go back into the record's 32-bit
// fields.
void set_field(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t offset, std::int64_t value) {
    talvex::store_u32(rdram, queue + offset, static_cast<std::uint32_t>(value));
}

// Ring arithmetic in 64 bits: the record's fields are the game's 32-bit
// values, and their sums must not overflow. A damaged record may hold a
// capacity of 0: the remainder is then the processor's (the position itself),
// never a host division by zero.
std::int64_t ring_slot(std::int64_t position, std::int64_t capacity) {
    return talvex::div_s64(position, capacity).remainder;
}

// Messages are 4 bytes each, so slot 3 lies 12 bytes past the start of the array.
std::uint32_t slot_address(std::uint8_t* rdram, std::uint32_t queue, std::int64_t slot) {
    return talvex::load_u32(rdram, queue + q::messages) + 4u * static_cast<std::uint32_t>(slot);
}

// Puts the calling game thread into a waiting list and hands the processor on
// until it is woken.
void wait_in_list(std::uint8_t* rdram, std::uint32_t list) {
    thread_queue_insert(rdram, list, current_os_thread());
    yield_to_next(rdram);
}

// A host thread cannot touch the guest queue or wait in its lists, so its message goes through the
// external queue. It gets 0 whatever `flags` says, and with requeue 0 the message is dropped if
// the queue is full at delivery.
std::int32_t send(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags, bool jam) {
    if (!on_game_thread()) {
        post_queued_message(QueuedMessage {queue, message, static_cast<std::uint8_t>(jam ? 1 : 0), 0});
        return 0;
    }
    // Messages already posted by host threads go in first, ahead of this one.
    deliver_external_messages(rdram);
    // Only a flag value of exactly 1 waits for room; any other value fails at once on a full
    // queue.
    const bool sent = insert_into_queue(rdram, queue, message, jam, flags == 1);
    // The insertion or the delivery may have readied a thread that should run before this one.
    preempt_if_outranked(rdram);
    return sent ? 0 : -1;
}

} // namespace

bool queue_has_room(std::uint8_t* rdram, std::uint32_t queue) {
    return field(rdram, queue, q::valid_count) < field(rdram, queue, q::capacity);
}

// The caller must have checked for room: appending to a full ring would land on `first` and
// overwrite the oldest message. With capacity 4, first 3 and 2 messages held, an append goes to
// slot (3 + 2) % 4 = 1.
void place_message(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam) {
    const std::int64_t capacity = field(rdram, queue, q::capacity);
    const std::int64_t valid = field(rdram, queue, q::valid_count);
    std::int64_t slot;
    if (jam) {
        // Steps back one slot; adding the capacity keeps the sum from going negative when `first`
        // is 0. With capacity 4, first 0 gives slot 3, which becomes the new front.
        slot = ring_slot(field(rdram, queue, q::first) + capacity - 1, capacity);
        set_field(rdram, queue, q::first, slot);
    } else {
        slot = ring_slot(field(rdram, queue, q::first) + valid, capacity);
    }
    talvex::store_u32(rdram, slot_address(rdram, queue, slot), message);
    set_field(rdram, queue, q::valid_count, valid + 1);
}

void wake_first_waiter(std::uint8_t* rdram, std::uint32_t list) {
    if (!thread_queue_empty(rdram, list)) {
        enqueue_ready_thread(rdram, thread_queue_pop(rdram, list));
    }
}

bool insert_into_queue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam, bool block) {
    // Tested again after each wake, because another thread may have taken the free slot before
    // this one ran.
    while (!queue_has_room(rdram, queue)) {
        if (!block) {
            return false;
        }
        wait_in_list(rdram, queue + q::senders);
    }
    place_message(rdram, queue, message, jam);
    wake_first_waiter(rdram, queue + q::receivers);
    return true;
}

// The counterpart of insert_into_queue: takes the oldest message, then wakes one sender waiting
// for the freed slot.
bool remove_from_queue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message_out, bool block) {
    while (field(rdram, queue, q::valid_count) == 0) {
        if (!block) {
            return false;
        }
        wait_in_list(rdram, queue + q::receivers);
    }
    const std::int64_t capacity = field(rdram, queue, q::capacity);
    const std::int64_t first = field(rdram, queue, q::first);
    // A null `message_out` still removes the message but discards its value.
    if (message_out != 0) {
        talvex::store_u32(rdram, message_out, talvex::load_u32(rdram, slot_address(rdram, queue, first)));
    }
    // Wraps at the end of the ring: with capacity 4, first 3 moves on to 0.
    set_field(rdram, queue, q::first, ring_slot(first + 1, capacity));
    set_field(rdram, queue, q::valid_count, field(rdram, queue, q::valid_count) - 1);
    wake_first_waiter(rdram, queue + q::senders);
    return true;
}

std::int32_t post_message(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags) {
    return send(rdram, queue, message, flags, false);
}

std::int32_t post_message_front(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags) {
    return send(rdram, queue, message, flags, true);
}

// Delivers host messages first, so that even a receive that does not wait can find one just
// posted. Unlike send it has no path for host threads, so it must run on a game thread.
std::int32_t take_message(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message_out, std::int32_t flags) {
    deliver_external_messages(rdram);
    const bool taken = remove_from_queue(rdram, queue, message_out, flags == 1);
    preempt_if_outranked(rdram);
    return taken ? 0 : -1;
}

} // namespace nucleon
