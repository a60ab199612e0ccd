#pragma once
// The ring of four Workload slots that carries finished frames from the
// graphics thread to the workload thread.
//
// Ring protocol: the State fills the slot at the write cursor; slots from the
// read cursor up to the one before the write cursor are complete and wait for
// the workload thread; the free cursor is the slot the workload thread still
// holds (the last processed one, kept intact for matching and debugger
// re-runs). The write cursor never moves onto the free cursor, so publishing
// waits while the ring is full.
//
// Declared here as the producer side the State uses; GPUWorkloadQueue
// (ostrel_render, ostrel/render/gpu_workload_queue.h) implements it with the
// "Ostrel Workload" thread, which records each published Workload on the GPU.

#include <cstdint>

namespace Ostrel {

struct Workload;

class WorkloadQueue {
public:
    static constexpr std::uint32_t slotCount = 4;

    virtual ~WorkloadQueue() = default;
    // Slot `index` (0-3) of the ring.
    virtual Workload& slot(std::uint32_t index) = 0;
    // The index of the slot at the write cursor: the one the State fills.
    virtual std::uint32_t writeSlotIndex() const = 0;
    // The write cursor minus 1, wrapping to 3: the last completed slot.
    virtual std::uint32_t currentSlot() const = 0;
    // Publishes the slot at the write cursor and moves the cursor on,
    // waiting while the next slot is the one the workload thread holds.
    virtual void advanceWriteCursor() = 0;
    // Has the workload thread process the last completed slot again (a
    // paused debugger's re-run).
    virtual void commit() = 0;
    // Returns once no workload is being processed.
    virtual void waitForIdle() = 0;
    // Returns once the workload with this id has been processed.
    virtual void waitForWorkloadId(std::uint64_t id) = 0;

    // The slot the State fills.
    Workload& writeSlot() { return slot(writeSlotIndex()); }
};

} // namespace Ostrel
