// The external message queue: host threads post, game threads deliver into
// the guest message queues.
#include "nucleon/external_messages.h"

#include "message_queue_internal.h"
#include "nucleon/message_queue.h"
#include "nucleon/time_source.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace nucleon {

namespace {

struct ExternalQueue {
    // Many producers (every host thread that posts), one consumer at a time
    // (the running game thread). The semaphore's count is the number of
    // messages in the queue, so a consumer can take one without searching
    // and can wait for one.
    moodycamel::ConcurrentQueue<QueuedMessage> queue {1024};
    LightweightSemaphore available;
    moodycamel::ConsumerToken consumer {queue};

    // Messages that found their queue full and are held for a later
    // delivery, oldest first. Touched only by the running game thread.
    std::vector<QueuedMessage> held;
    // The idle loop's current back-off while only held messages wait.
    std::uint64_t held_retry_ns = held_retry_first_ns;

    ExternalQueue() { held.reserve(64); }
};

// Created before the program's entry needs it and never destroyed: host
// threads may post until the process exits.
ExternalQueue& external() {
    static ExternalQueue* q = new ExternalQueue();
    return *q;
}

// Bit i: a message of event kind i is held (1) or dropped (0) when its queue
// is full.
std::atomic<std::uint32_t> g_requeue_bits {0};

// Takes one message whose count the caller already took.
QueuedMessage take_counted(ExternalQueue& q) {
    QueuedMessage m {};
    while (!q.queue.try_dequeue(q.consumer, m)) {
        // The count was released after the enqueue completed: the message is
        // there, a scan may merely have missed it once.
    }
    return m;
}

bool deliver(std::uint8_t* rdram, const QueuedMessage& m) {
    if (!queue_has_room(rdram, m.queue)) {
        return false;
    }
    place_message(rdram, m.queue, m.message, m.jam != 0);
    wake_first_waiter(rdram, m.queue + guest_message_queue::receivers);
    return true;
}

// Delivers a newly taken message, or holds it (requeue 1) or drops it
// (requeue 0) when its queue is full. True when delivered.
bool deliver_or_hold(std::uint8_t* rdram, ExternalQueue& q, const QueuedMessage& m) {
    if (deliver(rdram, m)) {
        return true;
    }
    if (m.requeue != 0) {
        q.held.push_back(m);
    }
    return false;
}

// Tries every held message once, in the order they were held. True when any
// was delivered.
bool retry_held(std::uint8_t* rdram, ExternalQueue& q) {
    const auto kept = std::remove_if(q.held.begin(), q.held.end(), [&](const QueuedMessage& m) { return deliver(rdram, m); });
    const bool any = kept != q.held.end();
    q.held.erase(kept, q.held.end());
    return any;
}

} // namespace

void set_message_requeue_flags(const std::array<std::uint8_t, talvex::external_event_count>& flags) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != 0) {
            bits |= 1u << i;
        }
    }
    g_requeue_bits.store(bits);
}

void post_queued_message(const QueuedMessage& message) {
    ExternalQueue& q = external();
    q.queue.enqueue(message);
    q.available.signal();
}

void post_external_message(std::uint32_t queue, std::uint32_t message, bool jam, talvex::ExternalEvent event) {
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(event);
    const bool requeue = (g_requeue_bits.load(std::memory_order_relaxed) & bit) != 0;
    post_queued_message(QueuedMessage {queue, message, static_cast<std::uint8_t>(jam ? 1 : 0), static_cast<std::uint8_t>(requeue ? 1 : 0)});
}

void deliver_external_messages(std::uint8_t* rdram) {
    ExternalQueue& q = external();
    // Held messages first: they were posted before anything still in the
    // external queue, and a receive may have made room for them since.
    if (!q.held.empty()) {
        retry_held(rdram, q);
    }
    while (q.available.try_wait()) {
        deliver_or_hold(rdram, q, take_counted(q));
    }
}

void await_external_message(std::uint8_t* rdram) {
    ExternalQueue& q = external();
    if (q.held.empty()) {
        q.held_retry_ns = held_retry_first_ns;
        q.available.wait();
        deliver_or_hold(rdram, q, take_counted(q));
        return;
    }
    // Messages wait for room in full queues. Room appears only when a game
    // thread receives; trying again in a tight loop would spin a core until
    // then. Try once, then wait for a new message for a back-off time that
    // grows while nothing fits.
    if (retry_held(rdram, q)) {
        q.held_retry_ns = held_retry_first_ns;
        return;
    }
    TimeSource& clock = time_source();
    if (clock.wait_until(q.available, clock.now_ns() + q.held_retry_ns)) {
        if (deliver_or_hold(rdram, q, take_counted(q))) {
            q.held_retry_ns = held_retry_first_ns;
        }
        return;
    }
    q.held_retry_ns = std::min(q.held_retry_ns * 2, held_retry_longest_ns);
}

namespace test_hooks {

void reset_external_messages() {
    ExternalQueue& q = external();
    while (q.available.try_wait()) {
        take_counted(q);
    }
    q.held.clear();
    q.held_retry_ns = held_retry_first_ns;
    g_requeue_bits.store(0);
}

std::size_t held_message_count() {
    return external().held.size();
}

} // namespace test_hooks

} // namespace nucleon
