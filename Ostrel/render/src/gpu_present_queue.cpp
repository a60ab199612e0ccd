/*
 * Runs the thread that presents queued entries, and works out where a VI image lies in the window.
 * presentLoop takes an entry from the ring, waits for its workload, presents or drops it, and
 * frees the slot unless the entry is to be rerun. Other threads follow it through presentedId and
 * through the consumed count of the shared present record. setup stores the references before it
 * starts the thread that reads them, and stop wakes that thread before joining it.
 */
#include "ostrel/render/gpu_present_queue.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ostrel/render/render_workers.h"

namespace Ostrel {

// Fits the image into the window, centred and with its aspect ratio kept. With a resolution of
// 320x240, scale 2, downsample 1 and a 1920x1080 window, the content is 640x480. Its ratio 1.33 is
// below 1.78, so the height sets the scale, 1080 / 480 = 2.25, which gives 1440x1080 at x 240.
VIFit fitVideoInterface(VIResolution resolution, std::array<float, 2> resolutionScale, std::uint32_t downsample, bool removeBlackBorders,
                        std::uint32_t windowWidth, std::uint32_t windowHeight) {
    const float divisor = static_cast<float>(std::max<std::uint32_t>(downsample, 1));
    // With the borders kept, the viewport has the shape of a full 320x240 picture whatever the VI
    // resolution is; imageSize follows the real resolution in both cases.
    const float viWidth = removeBlackBorders ? static_cast<float>(resolution.width) : 320.0f;
    const float viHeight = removeBlackBorders ? static_cast<float>(resolution.height) : 240.0f;
    const float contentWidth = resolutionScale[0] * viWidth / divisor;
    const float contentHeight = resolutionScale[1] * viHeight / divisor;
    const auto window = std::array<float, 2> {static_cast<float>(windowWidth), static_cast<float>(windowHeight)};
    VIFit fit;
    fit.imageSize = {static_cast<float>(resolution.width) * resolutionScale[0] / divisor,
                     static_cast<float>(resolution.height) * resolutionScale[1] / divisor};
    if (contentWidth <= 0.0f || contentHeight <= 0.0f) {
        return fit; // nothing shown: an empty viewport
    }
    const float scale = contentWidth / contentHeight < window[0] / window[1] ? window[1] / contentHeight : window[0] / contentWidth;
    fit.width = contentWidth * scale;
    fit.height = contentHeight * scale;
    fit.x = (window[0] - fit.width) / 2.0f;
    fit.y = (window[1] - fit.height) / 2.0f;
    fit.left = static_cast<std::int32_t>(std::lround(fit.x));
    fit.top = static_cast<std::int32_t>(std::lround(fit.y));
    fit.right = static_cast<std::int32_t>(std::lround(fit.x + fit.width));
    fit.bottom = static_cast<std::int32_t>(std::lround(fit.y + fit.height));
    return fit;
}

class GPUPresentQueue::Progress final : public PresentProgress {
public:
    Progress(GPUPresentQueue& queue, std::uint64_t presentId) : queue(queue), presentId(presentId) {}
    void firstFrameDone() override { queue.presentedId.set(presentId); }
    bool running() const override { return queue.running; }

private:
    GPUPresentQueue& queue;
    std::uint64_t presentId;
};

GPUPresentQueue::GPUPresentQueue(PooledTextureSetFactory texturePoolSets) : operationsPool(std::move(texturePoolSets)) {
}

GPUPresentQueue::~GPUPresentQueue() {
    stop();
}

void GPUPresentQueue::stop() {
    // A second call returns here, so the destructor can follow an explicit stop.
    if (std::exchange(stopped, true)) {
        return;
    }
    // Cleared before anything is woken, so a presenter that wakes reads running() as false and
    // gives up its wait.
    running = false;
    ring.stop();
    // Taking and dropping the mutex closes the gap between a waiter's check of running() and its
    // sleep; a notify that fell into that gap would be lost.
    if (refs.shared != nullptr) {
        // A presenter waiting for a generated frame sees the stop.
        { std::scoped_lock records(refs.shared->presentRecordMutex); }
        refs.shared->presentRecordCondition.notify_all();
    }
    if (presentThread.joinable()) {
        presentThread.join();
    }
    presentedId.stop();
}

void GPUPresentQueue::setup(const References& references) {
    refs = references;
    running = true;
    ring.start();
    presentedId.start();
    presentThread = std::thread([this] { presentLoop(); });
}

std::uint32_t GPUPresentQueue::writeSlotIndex() const { return ring.writeIndex(); }

std::uint32_t GPUPresentQueue::currentSlot() const { return ring.currentSlot(); }

// Waits on the ring's condition rather than polling; the present thread
// broadcasts it whenever it frees an entry.
void GPUPresentQueue::advanceWriteCursor() { ring.publish(); }

void GPUPresentQueue::commit() { ring.commit(); }

// Blocks while an entry is being worked on, since presentLoop holds this mutex for that long.
// Entries still in the ring are not waited for.
void GPUPresentQueue::waitForIdle() {
    std::scoped_lock lock(workingMutex);
}

void GPUPresentQueue::waitForPresentId(std::uint64_t id) { presentedId.waitFor(id); }

std::uint64_t GPUPresentQueue::presentedIdValue() const { return presentedId.get(); }

std::uint32_t GPUPresentQueue::freeCursorValue() const {
    return ring.freeIndex();
}

bool GPUPresentQueue::inspectorActive() const {
    std::scoped_lock lock(inspectorSlot.mutex);
    return inspectorSlot.inspector != nullptr;
}

void GPUPresentQueue::presentLoop() {
    Thread::setCurrentName("Ostrel Present");
    Thread::setCurrentPriority(Thread::Normal);
    if (refs.presenter != nullptr) {
        refs.presenter->threadStarted();
    }
    while (true) {
        const std::optional<HandOverRing::Taken> taken = ring.take();
        if (!taken.has_value()) {
            break;
        }
        std::scoped_lock working(workingMutex);
        PresentEntry& presentEntry = entries[taken->index];
        // Comes before the emptiness check below, as a resize can change its answer.
        if (refs.presenter != nullptr) {
            refs.presenter->updateSwapChain();
        }
        const bool skip = taken->pending || refs.presenter == nullptr || refs.presenter->swapChainEmpty();
        if (refs.workloadQueue != nullptr) {
            refs.workloadQueue->waitForWorkloadId(presentEntry.workloadId);
        }
        if (running) {
            if (!skip) {
                Progress progress(*this, presentEntry.presentId);
                refs.presenter->presentEntry(presentEntry, progress);
            } else if (refs.shared != nullptr) {
                // Dropped: the frames generated for it count as shown.
                {
                    std::scoped_lock records(refs.shared->presentRecordMutex);
                    PresentRecord& record = refs.shared->presentRecords[refs.shared->presentRecordIndex];
                    record.consumed = record.total;
                }
                refs.shared->presentRecordCondition.notify_all();
            }
            // Also when the presenter drew nothing (a record without frames).
            presentedId.set(presentEntry.presentId);
        }
        // An entry with reruns left keeps its operations and its slot. Otherwise the pooled
        // textures go back before the slot does, because a freed slot can be filled again.
        if (presentEntry.rerun == 0) {
            if (!presentEntry.operations.empty()) {
                std::scoped_lock operations(operationsMutex);
                for (const FramebufferOperation& operation : presentEntry.operations) {
                    if (operation.type == FramebufferOperationType::WriteChanges) {
                        operationsPool.release(operation.writeChanges.pooledTextureId);
                    }
                }
                presentEntry.operations.clear();
            }
            ring.release();
        }
    }
    if (refs.presenter != nullptr) {
        refs.presenter->threadStopping();
    }
}

} // namespace Ostrel
