#pragma once
// The present ring with its thread, "Ostrel Present": the State pushes an
// entry per video-interface update; the thread waits for the workload that
// draws it and presents it, or, when a newer entry is already waiting or
// the window is minimised, completes it without presenting (its frame
// record counted as consumed, its id published) so that nothing is shown
// late.
//
// Drawing an entry into the swap chain goes through an EntryPresenter (the
// device's is GPUEntryPresenter, ostrel/render/gpu_presenter.h), so the ring and its
// hand-shakes run without a device in tests.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "ostrel/interpreter/present_queue.h"
#include "ostrel/interpreter/vi.h"
#include "ostrel/interpreter/workload_queue.h"
#include "ostrel/render/hand_over_ring.h"
#include "ostrel/render/queue_shared_state.h"

namespace vantil {
class RenderCommandList;
}

namespace Ostrel {

// Where the VI image goes in the window: the content (the VI image at the
// resolution scale over the downsample factor) scaled to touch the window on
// one axis and centred, bars on the other.
struct VIFit {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f; // viewport, depth 0 to 1
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // scissor: the viewport in whole pixels
    std::array<float, 2> imageSize = {};                   // the VI resolution × scale / downsample
};
// `removeBlackBorders` fits the VI resolution itself; otherwise the
// console's whole 320 × 240 screen with its borders.
VIFit fitVideoInterface(VIResolution resolution, std::array<float, 2> resolutionScale, std::uint32_t downsample, bool removeBlackBorders,
                        std::uint32_t windowWidth, std::uint32_t windowHeight);

// What the present thread tells the presenter while it draws an entry.
class PresentProgress {
public:
    virtual ~PresentProgress() = default;
    // Frame 0 of the entry is done: its id may be published.
    virtual void firstFrameDone() = 0;
    // False once the queue stops: waits for generated frames end.
    virtual bool running() const = 0;
};

// Draws entries into the swap chain; every call comes from the present
// thread.
class EntryPresenter {
public:
    virtual ~EntryPresenter() = default;
    // Once, before the first entry.
    virtual void threadStarted() {}
    // Before each entry: follows a window resize or a failed present and
    // keeps the shared refresh rate current.
    virtual void updateSwapChain() {}
    // The swap chain has no images (the window is minimised).
    virtual bool swapChainEmpty() = 0;
    // Draws and presents the entry's frames.
    virtual void presentEntry(PresentEntry& entry, PresentProgress& progress) = 0;
    // Once, when the thread stops: leaves no image acquisition pending.
    virtual void threadStopping() {}
};

// The developer overlay drawn over each presented frame (its recording is
// the inspector's own).
class PresentInspector {
public:
    virtual ~PresentInspector() = default;
    virtual void draw(vantil::RenderCommandList* commandList) = 0;
};

// The inspector with the recursive mutex that guards it: the application
// creates and destroys it under the mutex, the present thread draws it under
// the mutex.
struct InspectorSlot {
    std::recursive_mutex mutex;
    std::unique_ptr<PresentInspector> inspector;
};

class GPUPresentQueue final : public PresentQueue {
public:
    struct References {
        QueueSharedState* shared = nullptr;
        WorkloadQueue* workloadQueue = nullptr; // none: nothing to wait for
        EntryPresenter* presenter = nullptr;
    };

    explicit GPUPresentQueue(PooledTextureSetFactory texturePoolSets = {});
    // Stops (below).
    ~GPUPresentQueue() override;
    GPUPresentQueue(const GPUPresentQueue&) = delete;
    GPUPresentQueue& operator=(const GPUPresentQueue&) = delete;

    void setup(const References& references);
    // Ends the thread's waits, joins it and ends every wait on this queue's
    // present id; later calls do nothing. The workload thread may be waiting
    // on this queue until its own queue stops, so the owner stops both
    // queues before it destroys either.
    void stop();

    PresentEntry& entry(std::uint32_t index) override { return entries[index & 3]; }
    std::uint32_t writeSlotIndex() const override;
    std::uint32_t currentSlot() const override;
    void advanceWriteCursor() override;
    void commit() override;
    void waitForIdle() override;
    void waitForPresentId(std::uint64_t id) override;
    // Whether the inspector is shown (it is drawn over every frame).
    bool inspectorActive() const override;
    TexturePool& uploadTexturePool() override { return operationsPool; }

    std::uint64_t presentedIdValue() const;
    std::uint32_t freeCursorValue() const;

    // The operations' pooled textures are released under this mutex.
    std::mutex& operationsLock() override { return operationsMutex; }
    // Shared with the presenter, which draws the inspector.
    mutable InspectorSlot inspectorSlot;
    // Debug switch (the application's F3): the presenter ignores framebuffers
    // and always shows the RDRAM image.
    std::atomic<bool> skipFramebuffers = false;

private:
    class Progress;
    void presentLoop();

    References refs;
    std::array<PresentEntry, entryCount> entries;
    TexturePool operationsPool;
    std::mutex operationsMutex;

    HandOverRing ring {0};
    ReachedId presentedId;

    std::mutex workingMutex;
    std::atomic<bool> running = false;
    std::thread presentThread;
    bool stopped = false; // stop() ran (owner thread only)
};

} // namespace Ostrel
