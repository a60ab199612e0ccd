#pragma once
// The saver thread's queue: a lock-free multi-producer queue and a counting
// semaphore signalled once per record. The saver waits on the semaphore
// through nucleon::time_source(), so tests drive its 1000 ms bursts with a
// hand-moved clock.

#include "talvex/mods/mod_context.h"

#include "nucleon/semaphore.h"

#include <concurrentqueue/concurrentqueue.h>

namespace talvex::mods {

struct ModConfigQueue {
    // Room for 192 records before the queue allocates.
    static constexpr std::size_t initial_capacity = 192;

    moodycamel::ConcurrentQueue<ModConfigQueueItem> records {initial_capacity};
    nucleon::LightweightSemaphore available;

    // Any thread; never waits.
    void push(ModConfigQueueItem item) {
        records.enqueue(std::move(item));
        available.signal();
    }
    // After a count was taken from `available`: the record it stands for. A
    // producer enqueues before it signals, so the record is there, though the
    // queue may need a moment to show it.
    ModConfigQueueItem take() {
        ModConfigQueueItem item;
        while (!records.try_dequeue(item)) {
        }
        return item;
    }
};

} // namespace talvex::mods
