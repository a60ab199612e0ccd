// Once per video frame: what the video interface shows becomes a present
// entry when something visible changed; while the debugger is paused the last
// workload and entry are presented again.
#include <algorithm>
#include <bit>
#include <optional>

#include "ostrel/interpreter/present_queue.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/interpreter/workload_queue.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "vantil/render_interface.h"

namespace Ostrel {

namespace {

// VI origins are 24-bit RDRAM addresses.
constexpr std::uint32_t viAddressMask = 0xFFFFFF;

void fillEntry(PresentEntry& entry, const VI& vi, std::uint64_t presentId, std::uint64_t workloadId, std::uint8_t rerun,
    const DebuggerView& view) {
    entry.vi = vi;
    entry.presentId = presentId;
    entry.workloadId = workloadId;
    entry.rerun = rerun;
    entry.overrideAddress = view.viewAddress;
    entry.overrideEnabled = view.viewFramebuffer >= 0;
}

} // namespace

void State::updateScreen(const VI& vi, bool fromFullSync) {
    WorkloadQueue* workloads = ext.workloadQueue;
    PresentQueue* presents = ext.presentQueue;
    if (presents == nullptr) {
        return;
    }

    // 1: the paused debugger re-runs the last workload and entry.
    if (!fromFullSync && debuggerInspector.paused && workloads != nullptr && rerunPausedFrame()) {
        return;
    }

    // 2-4
    PresentEntry& entry = presents->writeEntry();
    entry.operations.clear();
    entry.rdramCopy.clear();
    const bool presentEarly = !presents->inspectorActive() && ext.enhancementConfig != nullptr &&
        ext.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const std::uint32_t origin = vi.framebufferAddress() & viAddressMask;
    const VIResolution resolution = vi.resolution();
    const std::uint32_t siz = vi.pixelSize();
    const bool shows = vi.isVisible();

    // 5
    bool viChanged = false;
    if (!fromFullSync) {
        viChanged = vi.differs(lastVI);
        lastVI = vi;
        if (shows && viChanged) {
            viChangedTimer.logAndRestart();
            viHistory.pushVI(vi, resolution.width);
            viHistory.pushCount(unchangedCount + 1);
            unchangedCount = 0;
        } else if (shows) {
            unchangedCount++;
        }
        if (presentEarly) {
            return;
        }
    }

    // 6-7
    screenUpdateTimer.start();
    bool ramUploaded = false;
    bool ramChanged = false;
    if (shows) {
        // The bytes the VI shows, as far as RDRAM reaches, are copied first.
        // Where the framebuffer found at the origin hashes these same bytes
        // (a picture as large as the GPU drew it, the usual case), one hash
        // of the copy serves both its check for CPU writes and the check of
        // the shown bytes: they are hashed once.
        std::optional<std::uint64_t> shownHash;
        if (siz > 1) {
            const std::uint64_t bytes = (std::uint64_t {resolution.width} * resolution.height) << (siz - 1);
            const std::uint64_t available = origin < rdramSize ? rdramSize - origin : 0;
            const std::uint64_t count = std::min(bytes, available);
            entry.rdramCopy.assign(rdram + origin, rdram + origin + count);
        }
        const auto hashShown = [&] {
            if (!shownHash) {
                shownHash = hashRAMBytes(entry.rdramCopy.data(), entry.rdramCopy.size());
            }
            return *shownHash;
        };
        Framebuffer* framebuffer = framebufferManager.find(origin);
        if (framebuffer != nullptr && framebuffer->width == resolution.width && framebuffer->siz == siz) {
            const std::uint64_t available = framebuffer->addressStart < rdramSize ? rdramSize - framebuffer->addressStart : 0;
            const std::uint64_t hashed = std::min<std::uint64_t>(framebuffer->ramSize, available);
            const bool sameBytes = siz > 1 && hashed == entry.rdramCopy.size();
            const std::uint64_t hash =
                sameBytes ? hashShown() : hashRAMBytes(rdram + std::min<std::uint64_t>(framebuffer->addressStart, rdramSize), hashed);
            if (hash != framebuffer->ramHash && ext.services.uploadRAM) {
                // The CPU wrote into the framebuffer: upload it for the
                // present thread.
                uploadWrittenFramebuffer(*framebuffer, entry);
                changedFramebuffers.clear();
                if (!entry.operations.empty() && entry.operations.front().type == FramebufferOperationType::WriteChanges) {
                    framebuffer->ramHash = hash;
                    ramUploaded = true;
                } else {
                    entry.operations.clear();
                }
            }
        }
        if (siz > 1) {
            const std::uint64_t hash = hashShown();
            ramChanged = hash != lastVIHash;
            lastVIHash = hash;
        }
    }

    // 8
    if (ramUploaded || viChanged || fromFullSync || ramChanged) {
        fillEntry(entry, vi, ++presentId, workloadId, 0, debuggerInspector.view());
        presents->advanceWriteCursor();
        if (!ramUploaded && !viChanged && !fromFullSync) {
            viHistory.pushCount(unchangedCount);
            unchangedCount = 0;
        }
    }
    // 9
    screenUpdateTimer.end();
}

// Step 1 for a paused debugger: waits for both queues, lets the inspector
// draw over the frozen workload, and submits it and the last entry again.
// True while the debugger stays paused (nothing more to do).
bool State::rerunPausedFrame() {
    WorkloadQueue* workloads = ext.workloadQueue;
    PresentQueue* presents = ext.presentQueue;
    workloads->waitForWorkloadId(workloadId);
    presents->waitForPresentId(presentId);
    workloads->waitForIdle();
    presents->waitForIdle();
    Workload& workload = workloads->slot(workloads->currentSlot());
    if (developerMode()) {
        // The inspector draws again over the frozen workload and writes
        // its highlights into it before the re-run is submitted.
        inspectedWorkload = &workload;
        inspect();
        inspectedWorkload = nullptr;
    }
    workload.workloadId = ++workloadId;
    workload.presentId = presentId;
    copyDebuggerState(workload);
    workload.rerun = 1;
    PresentEntry& last = presents->entry(presents->currentSlot());
    fillEntry(last, VI {last.vi}, ++presentId, workloadId, 1, debuggerInspector.view());
    workloads->commit();
    presents->commit();
    return debuggerInspector.paused;
}

// The CPU wrote into the shown framebuffer: its bytes are uploaded (with the
// setup and recording of the operations this takes) into the entry's
// operations for the present thread.
void State::uploadWrittenFramebuffer(Framebuffer& framebuffer, PresentEntry& entry) {
    PresentQueue* presents = ext.presentQueue;
    changedFramebuffers.assign(1, &framebuffer);
    const StateServices& services = ext.services;
    std::vector<std::uint32_t> discards;
    const auto upload = [&] {
        // The pool is the present thread's too: held for the
        // whole upload.
        std::scoped_lock pool(presents->operationsLock());
        services.uploadRAM(framebufferManager, ext.worker, changedFramebuffers, workloadCounter, presents->uploadTexturePool(), rdram,
            rdramSize, false, entry.operations, discards, ext.shaderLibrary);
        framebufferManager.reinterpretSetIndex = 0;
        if (services.setupOperations) {
            services.setupOperations(
                framebufferManager, ext.worker, entry.operations, {1.0f, 1.0f}, renderTargetManager.get(), recreatedTargets);
            for (RenderTarget* grown : recreatedTargets) {
                if (framebufferCache != nullptr) {
                    framebufferCache->removeTarget(grown);
                }
            }
            recreatedTargets.clear();
        }
        if (services.recordOperations) {
            OperationRecording recording;
            recording.pool = &presents->uploadTexturePool();
            recording.targets = renderTargetManager.get();
            recording.textureCache = ext.textureCache;
            recording.cacheFrame = workloadCounter;
            recording.shaderLibrary = ext.shaderLibrary;
            services.recordOperations(framebufferManager, ext.worker, entry.operations, recording);
        }
    };
    if (services.executeOnWorker) {
        services.executeOnWorker(ext.worker, upload);
    } else {
        upload();
    }
}

void State::copyDebuggerState(Workload& workload) const {
    const DebuggerInspector& debugger = debuggerInspector;
    workload.debuggerView = debugger.view();
    workload.drawLimit = {debugger.viewFramebuffer, debugger.viewDrawCall};
    workload.rerunWeight = debugger.interpolationWeight;
    Workload::ProjectionOverride& forced = workload.projectionOverride;
    forced.enabled = 0;
    if (debugger.camera.enabled && debugger.cameraSource.has_value() && ext.services.perspectiveGroupIndex) {
        const std::optional<std::uint32_t> group =
            ext.services.perspectiveGroupIndex(workload, debugger.cameraSource->pairIndex, debugger.cameraSource->projectionIndex);
        if (group.has_value()) {
            forced.enabled = 1;
            forced.groupIndex = *group;
            forced.view = debugger.camera.viewMatrix;
            forced.projection = debugger.camera.projMatrix;
        }
    }
}

void State::updateMultisampling() {
    const StateServices& services = ext.services;
    const std::uint32_t sampleCount = ext.userConfig != nullptr ? ext.userConfig->msaaSampleCount() : 1;
    const bool sampleLocations = ext.device != nullptr && ext.device->getCapabilities().sampleLocations;
    const vantil::RenderMultisampling multisampling =
        services.makeRenderMultisampling ? services.makeRenderMultisampling(sampleCount, sampleLocations) : vantil::RenderMultisampling {};
    if (framebufferCache != nullptr) {
        framebufferCache->clear();
    }
    if (renderTargetManager != nullptr) {
        renderTargetManager->destroyAll();
        renderTargetManager->setMultisampling(multisampling);
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->resetMultisamplingPipelines();
    }
    if (std::has_single_bit(multisampling.sampleCount) && multisampling.sampleCount <= 8) {
        sampleCountLog2 = static_cast<std::uint32_t>(std::countr_zero(multisampling.sampleCount));
    }
}

} // namespace Ostrel
