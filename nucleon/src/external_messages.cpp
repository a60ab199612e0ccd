// The external message queue: host threads post, game threads deliver into
// the guest message queues.
#include "nucleon/external_messages.h"

#include "message_queue_internal.h"
#include "nucleon/message_queue.h"
#include "nucleon/time_source.h"
#include "runtime_state_internal.h"

#include <algorithm>
#include <vector>

namespace nucleon {

namespace {

// Process-lifetime (runtime_state_internal.h): host threads may post until
// the process exits.
ExternalMessages& external() {
    return runtime_state().external;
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
bool deliver_or_hold(std::uint8_t* rdram, ExternalMessages& q, const QueuedMessage& m) {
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
bool retry_held(std::uint8_t* rdram, ExternalMessages& q) {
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
    external().requeue_bits.store(bits);
}

void post_queued_message(const QueuedMessage& message) {
    ExternalMessages& q = external();
    work_account().note_posted();
    q.queue.enqueue(message);
    q.available.signal();
}

void post_external_message(std::uint32_t queue, std::uint32_t message, bool jam, talvex::ExternalEvent event) {
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(event);
    const bool requeue = (external().requeue_bits.load(std::memory_order_relaxed) & bit) != 0;
    post_queued_message(QueuedMessage {queue, message, static_cast<std::uint8_t>(jam ? 1 : 0), static_cast<std::uint8_t>(requeue ? 1 : 0)});
}

void deliver_external_messages(std::uint8_t* rdram) {
    ExternalMessages& q = external();
    // Held messages first: they were posted before anything still in the
    // external queue, and a receive may have made room for them since.
    if (!q.held.empty()) {
        retry_held(rdram, q);
    }
    // Counted once for the whole batch: until then the runtime is not idle.
    std::uint64_t delivered = 0;
    while (q.available.try_wait()) {
        deliver_or_hold(rdram, q, q.take_counted());
        ++delivered;
    }
    if (delivered != 0) {
        work_account().note_finished(delivered);
    }
}

void await_external_message(std::uint8_t* rdram) {
    ExternalMessages& q = external();
    WorkAccount& work = work_account();
    if (q.held.empty()) {
        q.held_retry_ns = held_retry_first_ns;
        work.note_game_waiting(true);
        q.available.wait();
        work.note_game_waiting(false);
        deliver_or_hold(rdram, q, q.take_counted());
        work.note_finished();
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
    work.note_game_waiting(true);
    const bool got = clock.wait_until(q.available, clock.now_ns() + q.held_retry_ns);
    work.note_game_waiting(false);
    if (got) {
        if (deliver_or_hold(rdram, q, q.take_counted())) {
            q.held_retry_ns = held_retry_first_ns;
        }
        work.note_finished();
        return;
    }
    q.held_retry_ns = std::min(q.held_retry_ns * 2, held_retry_longest_ns);
}

namespace test_hooks {

std::size_t held_message_count() {
    return external().held.size();
}

} // namespace test_hooks

} // namespace nucleon
