#pragma once
// The ring of four present entries that carries video-interface updates from
// the graphics thread to the present thread, with the same cursors as the
// workload ring.
//
// Declared here as the producer side the State uses, with the entry record;
// GPUPresentQueue (ostrel_render, ostrel/render/gpu_present_queue.h) implements it
// with the "Ostrel Present" thread, which draws each entry into the swap
// chain.

#include <cstdint>
#include <mutex>
#include <vector>

#include "ostrel/interpreter/vi.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/memory/texture_pool.h"

namespace Ostrel {

// One video-interface update to present, filled by the State.
struct PresentEntry {
    VI vi;                                        // the registers at this update
    std::vector<std::uint8_t> rdramCopy;          // the VI image's bytes when no workload drew the frame
    std::vector<FramebufferOperation> operations; // RAM uploads queued by the State
    std::uint32_t overrideAddress = 0;            // present this framebuffer instead of the VI's (debugger)
    bool overrideEnabled = false;
    std::uint8_t rerun = 0; // presented again for a paused State
    std::uint64_t presentId = 0;
    std::uint64_t workloadId = 0; // the workload that draws the frame
};

class PresentQueue {
public:
    static constexpr std::uint32_t entryCount = 4;

    virtual ~PresentQueue() = default;
    virtual PresentEntry& entry(std::uint32_t index) = 0;
    // The index of the entry at the write cursor: the one the State fills.
    virtual std::uint32_t writeSlotIndex() const = 0;
    // The write cursor minus 1, wrapping to 3: the last pushed entry.
    virtual std::uint32_t currentSlot() const = 0;
    // Publishes the entry at the write cursor and moves the cursor on,
    // waiting while the ring is full.
    virtual void advanceWriteCursor() = 0;
    // Has the present thread present the last entry again.
    virtual void commit() = 0;
    virtual void waitForIdle() = 0;
    // Returns once the entry with this id has been presented.
    virtual void waitForPresentId(std::uint64_t id) = 0;
    // Set while the inspector is shown: nothing is presented early then.
    virtual bool inspectorActive() const = 0;
    // The pooled textures of the RAM uploads that present entries carry.
    virtual TexturePool& uploadTexturePool() = 0;
    // Held while that pool is used: the graphics thread's screen update
    // uploads into it while the present thread draws and releases entries.
    virtual std::mutex& operationsLock() = 0;

    PresentEntry& writeEntry() { return entry(writeSlotIndex()); }
};

} // namespace Ostrel
