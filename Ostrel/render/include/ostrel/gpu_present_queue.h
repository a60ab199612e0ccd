#pragma once
// The present ring with its thread, "Ostrel Present": the State pushes an
// entry per video-interface update; the thread waits for the workload that
// draws it and presents it, or, when a newer entry is already waiting or
// the window is minimised, completes it without presenting (its frame
// record counted as consumed, its id published) so that nothing is shown
// late.
//
// Drawing an entry into the swap chain goes through an EntryPresenter, so
// the ring and its hand-shakes run without a device in tests.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ostrel/hand_over_ring.h"
#include "ostrel/present_queue.h"
#include "ostrel/queue_shared_state.h"
#include "ostrel/vi.h"
#include "ostrel/workload_queue.h"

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

class EntryPresenter {
public:
    virtual ~EntryPresenter() = default;
    // The swap chain has no images (the window is minimised).
    virtual bool swapChainEmpty() = 0;
    // Draws and presents the entry's frames.
    virtual void presentEntry(PresentEntry& entry) = 0;
};

class GPUPresentQueue final : public PresentQueue {
public:
    struct References {
        QueueSharedState* shared = nullptr;
        WorkloadQueue* workloadQueue = nullptr; // none: nothing to wait for
        EntryPresenter* presenter = nullptr;
    };

    explicit GPUPresentQueue(PooledTextureSetFactory texturePoolSets = {});
    // Stops and joins the thread.
    ~GPUPresentQueue() override;
    GPUPresentQueue(const GPUPresentQueue&) = delete;
    GPUPresentQueue& operator=(const GPUPresentQueue&) = delete;

    void setup(const References& references);

    PresentEntry& entry(std::uint32_t index) override { return entries[index & 3]; }
    std::uint32_t writeSlotIndex() const override;
    std::uint32_t currentSlot() const override;
    void advanceWriteCursor() override;
    void commit() override;
    void waitForIdle() override;
    void waitForPresentId(std::uint64_t id) override;
    bool inspectorActive() const override { return false; }
    TexturePool& uploadTexturePool() override { return operationsPool; }

    std::uint64_t presentedIdValue() const;

private:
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
};

} // namespace Ostrel
