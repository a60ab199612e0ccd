#include "ostrel/gpu_present_queue.h"

#include <algorithm>
#include <cmath>

#include "ostrel/render_workers.h"

namespace Ostrel {

VIFit fitVideoInterface(VIResolution resolution, std::array<float, 2> resolutionScale, std::uint32_t downsample, bool removeBlackBorders,
                        std::uint32_t windowWidth, std::uint32_t windowHeight) {
    const float divisor = static_cast<float>(std::max<std::uint32_t>(downsample, 1));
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

GPUPresentQueue::GPUPresentQueue(PooledTextureSetFactory texturePoolSets) : operationsPool(std::move(texturePoolSets)) {
}

GPUPresentQueue::~GPUPresentQueue() {
    {
        std::scoped_lock lock(ringMutex);
        running = false;
    }
    ringCondition.notify_all();
    if (presentThread.joinable()) {
        presentThread.join();
    }
    {
        std::scoped_lock lock(idMutex);
    }
    idCondition.notify_all();
}

void GPUPresentQueue::setup(const References& references) {
    refs = references;
    running = true;
    presentThread = std::thread([this] { presentLoop(); });
}

std::uint32_t GPUPresentQueue::writeSlotIndex() const {
    std::scoped_lock lock(ringMutex);
    return writeCursor;
}

std::uint32_t GPUPresentQueue::currentSlot() const {
    std::scoped_lock lock(ringMutex);
    return writeCursor == 0 ? 3 : writeCursor - 1;
}

void GPUPresentQueue::advanceWriteCursor() {
    std::unique_lock lock(ringMutex);
    const std::uint32_t next = (writeCursor + 1) & 3;
    // Waits on the ring condition rather than polling; the present thread
    // broadcasts it whenever it frees an entry.
    ringCondition.wait(lock, [&] { return next != freeCursor || !running; });
    if (next == freeCursor) {
        return;
    }
    writeCursor = next;
    ringCondition.notify_all();
}

void GPUPresentQueue::commit() {
    std::scoped_lock lock(ringMutex);
    readCursor = writeCursor == 0 ? 3 : writeCursor - 1;
    ringCondition.notify_all();
}

void GPUPresentQueue::waitForIdle() {
    std::scoped_lock lock(workingMutex);
}

void GPUPresentQueue::waitForPresentId(std::uint64_t id) {
    std::unique_lock lock(idMutex);
    idCondition.wait(lock, [&] { return presentedId >= id || !running; });
}

void GPUPresentQueue::publishPresentedId(std::uint64_t id) {
    {
        std::scoped_lock lock(idMutex);
        presentedId = std::max(presentedId, id);
    }
    idCondition.notify_all();
}

std::uint64_t GPUPresentQueue::presentedIdValue() const {
    std::scoped_lock lock(idMutex);
    return presentedId;
}

void GPUPresentQueue::presentLoop() {
    Thread::setCurrentName("Ostrel Present");
    Thread::setCurrentPriority(Thread::Normal);
    while (true) {
        std::uint32_t index = 0;
        bool pending = false;
        {
            std::unique_lock lock(ringMutex);
            ringCondition.wait(lock, [&] { return writeCursor != readCursor || !running; });
            if (!running) {
                return;
            }
            index = readCursor;
            readCursor = (index + 1) & 3;
            pending = writeCursor != readCursor;
        }
        std::scoped_lock working(workingMutex);
        PresentEntry& presentEntry = entries[index];
        const bool skip = pending || refs.presenter == nullptr || refs.presenter->swapChainEmpty();
        if (refs.workloadQueue != nullptr) {
            refs.workloadQueue->waitForWorkloadId(presentEntry.workloadId);
        }
        if (running) {
            if (!skip) {
                refs.presenter->presentEntry(presentEntry);
            } else if (refs.shared != nullptr) {
                // Dropped: the frames generated for it count as shown.
                {
                    std::scoped_lock records(refs.shared->presentRecordMutex);
                    PresentRecord& record = refs.shared->presentRecords[refs.shared->presentRecordIndex];
                    record.consumed = record.total;
                }
                refs.shared->presentRecordCondition.notify_all();
            }
            publishPresentedId(presentEntry.presentId);
        }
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
            {
                std::scoped_lock lock(ringMutex);
                freeCursor = (freeCursor + 1) & 3;
            }
            ringCondition.notify_all();
        }
    }
}

} // namespace Ostrel
