#pragma once
// The hand-over between a producing thread and a consuming one used by the
// workload and present queues: four slots, three cursors (read, write,
// free) under one mutex and condition, and the id the consumer last reached.
//
// The producer fills the slot at the write cursor and publishes it; the
// write cursor never moves onto the free cursor (the slot the consumer still
// holds), so publishing waits, on the condition, until the consumer frees
// one. The consumer takes slots from the read cursor. After stop() nothing
// waits any more: takes return none and a producer that finds the ring full
// returns without publishing.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace Ostrel {

class HandOverRing {
public:
    explicit HandOverRing(std::uint32_t freeCursor) : freeCursor(freeCursor) {}

    void start() {
        std::scoped_lock lock(mutex);
        running = true;
    }
    void stop() {
        {
            std::scoped_lock lock(mutex);
            running = false;
        }
        condition.notify_all();
    }

    std::uint32_t writeIndex() const {
        std::scoped_lock lock(mutex);
        return writeCursor;
    }
    // The last published slot: the write cursor minus 1, wrapping to 3.
    std::uint32_t currentSlot() const {
        std::scoped_lock lock(mutex);
        return (writeCursor + 3) & 3;
    }
    std::uint32_t freeIndex() const {
        std::scoped_lock lock(mutex);
        return freeCursor;
    }

    // Producer: publishes the slot at the write cursor.
    void publish() {
        std::unique_lock lock(mutex);
        const std::uint32_t next = (writeCursor + 1) & 3;
        condition.wait(lock, [&] { return next != freeCursor || !running; });
        if (next == freeCursor) {
            return; // stopped with the ring full: nothing will free a slot
        }
        writeCursor = next;
        condition.notify_all();
    }
    // Producer: has the consumer take the last published slot again.
    void commit() {
        {
            std::scoped_lock lock(mutex);
            readCursor = (writeCursor + 3) & 3;
        }
        condition.notify_all();
    }

    struct Taken {
        std::uint32_t index = 0;
        bool pending = false; // another published slot waits behind it
    };
    // Consumer: the next published slot; none once stopped.
    std::optional<Taken> take() {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return writeCursor != readCursor || !running; });
        if (!running) {
            return std::nullopt;
        }
        Taken taken {readCursor, false};
        readCursor = (readCursor + 1) & 3;
        taken.pending = writeCursor != readCursor;
        return taken;
    }
    bool anotherWaits() const {
        std::scoped_lock lock(mutex);
        return writeCursor != readCursor;
    }
    // Consumer: frees the oldest held slot.
    void release() {
        {
            std::scoped_lock lock(mutex);
            freeCursor = (freeCursor + 1) & 3;
        }
        condition.notify_all();
    }

private:
    mutable std::mutex mutex;
    std::condition_variable condition;
    std::uint32_t readCursor = 0;
    std::uint32_t writeCursor = 0;
    std::uint32_t freeCursor;
    bool running = false;
};

// The id a consumer last reached (ids only grow) and the wait for it.
class ReachedId {
public:
    void set(std::uint64_t id) {
        {
            std::scoped_lock lock(mutex);
            value = id;
        }
        condition.notify_all();
    }
    std::uint64_t get() const {
        std::scoped_lock lock(mutex);
        return value;
    }
    void start() {
        std::scoped_lock lock(mutex);
        stopped = false;
    }
    // Returns once the id is reached or the consumer is not running.
    void waitFor(std::uint64_t id) {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return value >= id || stopped; });
    }
    void stop() {
        {
            std::scoped_lock lock(mutex);
            stopped = true;
        }
        condition.notify_all();
    }

private:
    mutable std::mutex mutex;
    std::condition_variable condition;
    std::uint64_t value = 0;
    bool stopped = true; // until start()
};

} // namespace Ostrel
