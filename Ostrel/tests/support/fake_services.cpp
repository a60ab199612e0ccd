/*
 * Turns calls on the renderer's services into text lines in one shared log, plus just enough state
 * for a test to steer the answers. `externals()` bundles the fakes with the seams from
 * `services()`. Objects made through those seams write to the same log, so one list gives the
 * order across all of them. The two queues imitate four-slot rings on the calling thread, and a
 * wait that could not end becomes a test failure. The seams capture the `FakeServices` object and
 * the fakes refer to its log, so it has to stay in place and outlive whatever uses them.
 */
#include "fake_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace Ostrel::test {

namespace {

// Upper-case hex without padding, so 255 gives "0xFF". The longest result, "0x" with 16 digits and
// the terminator, takes 19 of the 24 bytes.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

// Returns copies in call order, which stay valid after `clear()`. The test is on plain text:
// "target.resize 1" also finds address 16, and an empty prefix finds every line.
std::vector<std::string> CallLog::matching(const std::string& prefix) const {
    std::vector<std::string> result;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(result), [&](const std::string& line) { return line.starts_with(prefix); });
    return result;
}

void FakeBufferUploader::submit(RenderWorker*, const std::vector<Upload>& uploads) {
    log.add(name + ".submit " + std::to_string(uploads.size()));
    submissions.push_back(uploads);
}

// Only the hash is logged; the sizes and the load tile go into `uploads`, and the TMEM bytes are
// dropped. Queueing does not add the hash to `held`, so `useTexture` keeps missing until the test
// puts it there.
void FakeTextureCache::queueGPUUploadTMEM(std::uint64_t hash, std::uint64_t creationFrame, const std::uint8_t*, std::uint32_t byteCount,
    std::uint32_t width, std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM) {
    log.add("textureCache.queueGPUUploadTMEM " + hex(hash));
    uploads.push_back(QueuedUpload {hash, creationFrame, byteCount, width, height, tlut, loadTile, decodeTMEM});
}

bool FakeTextureCache::useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex) {
    log.add("textureCache.useTexture " + hex(hash) + " " + std::to_string(frame));
    const auto it = std::find(held.begin(), held.end(), hash);
    // On a miss `textureIndex` keeps the caller's value, so it means something only after a true
    // result.
    if (it == held.end()) {
        return false;
    }
    // With `held` = {A, B}, B gives 1. A hash listed twice gives its first position.
    textureIndex = static_cast<std::uint32_t>(it - held.begin());
    return true;
}

// Looks only in `replacements`, so a hash can have a replacement without being in `held`.
bool FakeTextureCache::hasReplacement(std::uint64_t hash) {
    log.add("textureCache.hasReplacement " + hex(hash));
    return std::find(replacements.begin(), replacements.end(), hash) != replacements.end();
}

bool FakeTextureCache::evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes) {
    log.add("textureCache.evict " + std::to_string(frame));
    // Overwrites what the caller's vector held. `held` is not touched, so an evicted hash is still
    // found until the test removes it there.
    evictedHashes = std::move(toEvict);
    // A moved-from vector has no guaranteed content; clearing it makes a second call return false
    // with an empty list.
    toEvict.clear();
    return !evictedHashes.empty();
}

bool FakeTextureCache::hasTexture(std::uint64_t hash) {
    log.add("textureCache.hasTexture " + hex(hash));
    return std::find(held.begin(), held.end(), hash) != held.end();
}

void FakeTextureCache::incrementLock() {
    log.add("textureCache.incrementLock");
    // Signed, so matched lock and unlock calls return it to its start value, and an extra unlock
    // shows as a negative count.
    lockCount++;
}

void FakeTextureCache::decrementLock() {
    log.add("textureCache.decrementLock");
    lockCount--;
}

// Logs five fields of the key and keeps the whole key in `submitted`. Equal keys are not merged: a
// key submitted twice is there twice.
void FakeRasterShaderCache::submit(const RenderParams& key) {
    log.add(
        "rasterShaderCache.submit " + hex(key.ccL) + " " + hex(key.ccH) + " " + hex(key.omL) + " " + hex(key.omH) + " " + hex(key.flags));
    submitted.push_back(key);
}

// Returns true only when the target had to grow. Target lines print the address in decimal, so
// 0x100000 reads 1048576, while the "framebuffer." lines print it in hex.
bool FakeRenderTarget::resize(RenderWorker*, std::uint32_t newWidth, std::uint32_t newHeight) {
    log.add("target.resize " + std::to_string(address) + " " + std::to_string(newWidth) + "x" + std::to_string(newHeight));
    if (width >= newWidth && height >= newHeight) {
        return false;
    }
    // Each side grows on its own and neither shrinks: a 320x240 target asked for 300x480 becomes
    // 320x480.
    width = std::max(width, newWidth);
    height = std::max(height, newHeight);
    return true;
}

void FakeRenderTarget::copyFromTarget(
    RenderWorker*, RenderTarget*, std::int32_t x, std::int32_t y, std::int32_t copyWidth, std::int32_t copyHeight, ShaderLibrary*) {
    log.add("target.copyFromTarget " + std::to_string(address) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
        std::to_string(copyWidth) + "x" + std::to_string(copyHeight));
}

// A null texture is logged as id 0. The rows are start and count, so "rows 8+16" means 16 rows
// from row 8.
void FakeRenderTarget::copyFromStorage(
    RenderWorker*, PooledTexture* texture, std::uint32_t storageWidth, std::uint32_t rowCount, std::uint32_t rowStart, ShaderLibrary*) {
    log.add("target.copyFromStorage " + std::to_string(address) + " texture " + std::to_string(texture != nullptr ? texture->id : 0) +
        " width " + std::to_string(storageWidth) + " rows " + std::to_string(rowStart) + "+" + std::to_string(rowCount));
}

// Finds a target by the key's hash and makes one on a miss. Only the making is logged, so the
// number of "create" lines is the number of targets made. The override flag is ignored.
RenderTarget* FakeRenderTargetManager::get(const RenderTargetKey& key, bool) {
    const std::uint64_t hash = key.hash();
    for (auto& [targetHash, target] : targets) {
        if (targetHash == hash) {
            return target.get();
        }
    }
    log.add("renderTargetManager.create " + std::to_string(key.address) + " type " +
        std::to_string(static_cast<std::uint32_t>(key.targetType)));
    // The target takes the multisampling and HDR setting of this moment; later setter calls leave
    // existing targets as they are. Holding it by unique_ptr keeps the returned pointers valid
    // when the vector grows.
    targets.emplace_back(hash, std::make_unique<FakeRenderTarget>(log, key.address, key.targetType, multisampling, usesHDR));
    return targets.back().second.get();
}

void FakeRenderTargetManager::setMultisampling(const vantil::RenderMultisampling& value) {
    log.add("renderTargetManager.setMultisampling " + std::to_string(value.sampleCount));
    multisampling = value;
}

void FakeRenderTargetManager::setUsesHDR(bool value) {
    log.add(std::string("renderTargetManager.setUsesHDR ") + (value ? "true" : "false"));
    usesHDR = value;
}

// Frees the targets, so raw pointers handed out by `get` dangle afterwards, including those stored
// in framebuffer cache entries.
void FakeRenderTargetManager::destroyAll() {
    log.add("renderTargetManager.destroyAll");
    targets.clear();
}

// Entries are matched by their two target pointers, not by `key`, which is only stored when the
// entry is made. A null depth target matches an entry that also has none. Hits are not logged.
FramebufferCacheEntry* FakeFramebufferCache::get(const FramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget) {
    for (const auto& entry : entries) {
        if (entry->colorTarget == colorTarget && entry->depthTarget == depthTarget) {
            return entry.get();
        }
    }
    log.add("framebufferCache.create");
    auto entry = std::make_unique<FramebufferCacheEntry>();
    entry->key = key;
    entry->colorTarget = colorTarget;
    entry->depthTarget = depthTarget;
    entries.push_back(std::move(entry));
    return entries.back().get();
}

void FakeFramebufferCache::removeTarget(const RenderTarget* target) {
    log.add("framebufferCache.removeTarget");
    // Drops an entry when either of its targets matches, since it would otherwise keep a pointer
    // to a target that may be going away. Pointers to dropped entries become invalid.
    std::erase_if(entries, [&](const auto& entry) { return entry->colorTarget == target || entry->depthTarget == target; });
}

void FakeFramebufferCache::clear() {
    log.add("framebufferCache.clear");
    entries.clear();
}

void FakeVertexProcessor::bind(Workload&, float prevFrameWeight, float curFrameWeight) {
    log.add("vertexProcessor.bind " + std::to_string(prevFrameWeight) + " " + std::to_string(curFrameWeight));
}

void FakeVertexProcessor::record(RenderWorker*, ShaderLibrary*, Workload&) {
    log.add("vertexProcessor.record");
}

void FakeFramebufferRenderer::resetWorkload(
    RenderWorker*, bool viewUbershaders, float ditherNoiseStrength, const vantil::RenderMultisampling& multisampling) {
    log.add(std::string("framebufferRenderer.resetWorkload ") + (viewUbershaders ? "true" : "false") + " " +
        std::to_string(ditherNoiseStrength) + " " + std::to_string(multisampling.sampleCount));
    // Pairs last for one workload, so a test has to look at them before the next reset.
    pairs.clear();
}

void FakeFramebufferRenderer::addFramebufferPair(const PairParams& params) {
    log.add("framebufferRenderer.addFramebufferPair " + std::to_string(params.pairIndex));
    pairs.push_back(params);
}

// Logs the count and the frame only; `gpuTiles` is left unwritten.
void FakeFramebufferRenderer::updateDrawTextures(
    const CallTile*, std::uint32_t count, GPUTile*, FramebufferManager&, TextureCache*, std::uint64_t frame) {
    log.add("framebufferRenderer.updateDrawTextures " + std::to_string(count) + " " + std::to_string(frame));
}

// The two processors show as suffixes when they are not null: three uploaders with a vertex
// processor but no world pass give "recordSetup 3 vertices". The uploaders themselves are not
// called, so no copy or barrier lines come from here.
void FakeFramebufferRenderer::recordSetup(
    RenderWorker*, const std::vector<BufferUploader*>& uploaders, VertexProcessor* vertexProcessor, VertexProcessor* worldPass, Workload&) {
    log.add("framebufferRenderer.recordSetup " + std::to_string(uploaders.size()) + (vertexProcessor != nullptr ? " vertices" : "") +
        (worldPass != nullptr ? " world" : ""));
}

void FakeFramebufferRenderer::recordFramebufferPair(RenderWorker*, std::uint32_t pairNumber) {
    log.add("framebufferRenderer.recordFramebufferPair " + std::to_string(pairNumber));
}

FakeWorkloadQueue::FakeWorkloadQueue(CallLog& log, PooledTextureSetFactory texturePoolSets) : log(log) {
    for (auto& workload : slots) {
        workload = std::make_unique<Workload>(texturePoolSets);
        workload->reset();
    }
}

// Publishes the slot at the write cursor by stepping past it. The free cursor marks the slot the
// consumer still holds, which the writer may not enter. Without consumption the cursor goes 0, 1,
// 2 and the third publish fails, because its next slot, 3, is the free cursor.
void FakeWorkloadQueue::advanceWriteCursor() {
    log.add("workloadQueue.advanceWriteCursor");
    const std::uint32_t next = (writeCursor + 1) & 3;
    if (next == freeCursor) {
        ADD_FAILURE() << "the workload ring is full: the State would wait for a workload thread that never comes";
        // `ADD_FAILURE` does not stop the test, so the return is needed to keep the cursor out of
        // the held slot.
        return;
    }
    writeCursor = next;
    if (consumeImmediately) {
        consume();
    }
}

// Moves the read cursor back to the slot published last, so that slot is consumed again: with the
// write cursor at 2, reading restarts at 1.
void FakeWorkloadQueue::commit() {
    log.add("workloadQueue.commit");
    readCursor = currentSlot();
    if (consumeImmediately) {
        consume();
    }
}

void FakeWorkloadQueue::waitForWorkloadId(std::uint64_t id) {
    log.add("workloadQueue.waitForWorkloadId " + std::to_string(id));
    // Compares with the last id processed, which relies on ids that rise in publishing order.
    if (processedWorkloadId < id) {
        ADD_FAILURE() << "waiting for workload " << id << ", which is never processed (last " << processedWorkloadId << ")";
    }
}

// The workload thread: every completed slot in ring order; the slot it held
// before is released unless the workload was a re-run.
void FakeWorkloadQueue::consume() {
    // Runs until the cursors meet, so slots left waiting while `consumeImmediately` was off are
    // taken together once it is on and a publish follows.
    while (readCursor != writeCursor) {
        const std::uint32_t index = readCursor;
        readCursor = (index + 1) & 3;
        const Workload& workload = *slots[index];
        processedWorkloadId = workload.workloadId;
        processedIds.push_back(workload.workloadId);
        // The free cursor stays one slot behind the read cursor: after slot 0 is consumed, read is
        // 1 and free is 0. A re-run reads the same slot again, so stepping here would break that
        // distance.
        if (workload.rerun == 0) {
            freeCursor = (freeCursor + 1) & 3;
        }
    }
}

void FakePresentQueue::advanceWriteCursor() {
    log.add("presentQueue.advanceWriteCursor");
    const std::uint32_t next = (writeCursor + 1) & 3;
    // When each publish is consumed at once the three cursors end equal, so the ring cannot fill.
    // Without consumption three publishes fit, and the fourth would come back to the free cursor
    // at 0.
    if (!consumeImmediately && next == freeCursor) {
        ADD_FAILURE() << "the present ring is full: the State would wait for a present thread that never comes";
        return;
    }
    writeCursor = next;
    if (consumeImmediately) {
        consume();
    }
}

void FakePresentQueue::commit() {
    log.add("presentQueue.commit");
    readCursor = currentSlot();
    if (consumeImmediately) {
        consume();
    }
}

void FakePresentQueue::waitForPresentId(std::uint64_t id) {
    log.add("presentQueue.waitForPresentId " + std::to_string(id));
    if (presentedId < id) {
        ADD_FAILURE() << "waiting for present " << id << ", which is never presented (last " << presentedId << ")";
    }
}

void FakePresentQueue::consume() {
    while (readCursor != writeCursor) {
        const PresentEntry& entry = entries[readCursor];
        readCursor = (readCursor + 1) & 3;
        presentedId = entry.presentId;
        presentedIds.push_back(entry.presentId);
        // Unlike the workload ring, no slot stays held after it is consumed: free catches up with
        // read at once, also after a `commit`.
        freeCursor = readCursor;
    }
}

// `log` and `device` are declared before the fakes that take them, and members are built in that
// order. The workload queue gets no texture set factory here, so `pooledTextureSets` does not
// reach its slots.
FakeServices::FakeServices(vantil::RenderDevice* device)
    : device(device), worker(log, device), drawDataUploader(log, "drawDataUploader"), transformsUploader(log, "transformsUploader"),
      tilesUploader(log, "tilesUploader"), workloadQueue(log), presentQueue(log), rasterShaderCache(log), textureCache(log) {
}

// Values are read at two moments. `pooledTextureSets` and `renderToRAM` are taken while this runs,
// so set them first; `usesHDR` and the address lists are read when a seam is called and can change
// later.
StateServices FakeServices::services() {
    StateServices result;
    result.makeVertexProcessor = [this](vantil::RenderDevice*) {
        log.add("services.makeVertexProcessor");
        auto made = std::make_unique<FakeVertexProcessor>(log);
        // The raw pointer is taken before ownership moves to the caller. It shows the last
        // processor made and dangles once the owner destroys it.
        vertexProcessor = made.get();
        return std::unique_ptr<VertexProcessor>(std::move(made));
    };
    result.makeFramebufferRenderer = [this](RenderWorker*, bool, UserConfiguration::GraphicsAPI, ShaderLibrary*) {
        log.add("services.makeFramebufferRenderer");
        auto made = std::make_unique<FakeFramebufferRenderer>(log);
        framebufferRenderer = made.get();
        return std::unique_ptr<FramebufferRenderer>(std::move(made));
    };
    result.makeFramebufferCache = [this](vantil::RenderDevice*) {
        log.add("services.makeFramebufferCache");
        auto made = std::make_unique<FakeFramebufferCache>(log);
        framebufferCache = made.get();
        return std::unique_ptr<FramebufferCache>(std::move(made));
    };
    result.makeRenderTargetManager = [this]() {
        log.add("services.makeRenderTargetManager");
        auto made = std::make_unique<FakeRenderTargetManager>(log);
        renderTargetManager = made.get();
        return std::unique_ptr<RenderTargetManager>(std::move(made));
    };
    result.makeRenderTarget = [this](std::uint32_t address, RenderTargetType type, const vantil::RenderMultisampling& multisampling,
                                  bool targetUsesHDR) {
        log.add("services.makeRenderTarget " + std::to_string(address));
        auto made = std::make_unique<FakeRenderTarget>(log, address, type, multisampling, targetUsesHDR);
        // Only targets made through this seam are listed here; those the manager makes are in its
        // own `targets`.
        renderTargets.push_back(made.get());
        return std::unique_ptr<RenderTarget>(std::move(made));
    };
    result.makeRenderMultisampling = [this](std::uint32_t sampleCount, bool sampleLocationsSupported) {
        log.add("services.makeRenderMultisampling " + std::to_string(sampleCount) + (sampleLocationsSupported ? " positions" : ""));
        vantil::RenderMultisampling multisampling;
        // Only the count is filled in; `sampleLocationsSupported` affects the log line alone.
        multisampling.sampleCount = sampleCount;
        return multisampling;
    };
    result.shaderLibraryUsesHDR = [this](const ShaderLibrary*) { return usesHDR; };
    result.pooledTextureSets = pooledTextureSets;
    result.recordRAMSnapshots = [this](
                                    FramebufferManager&, RDRAMChangeStore&, const std::uint8_t*, std::uint64_t, std::uint32_t pairIndex) {
        log.add("framebufferManager.recordRAMSnapshots " + std::to_string(pairIndex));
    };
    // Takes the answer from `changedAddresses` without reading RDRAM. Addresses with no tracked
    // framebuffer are skipped, and the list is not used up, so the same framebuffers are reported
    // at each check until the test changes it.
    result.findChangedInRAM = [this](FramebufferManager& manager, const std::uint8_t*, std::uint64_t, std::vector<Framebuffer*>& changed,
                                  bool) {
        log.add("framebufferManager.findChangedInRAM");
        changed.clear();
        for (std::uint32_t address : changedAddresses) {
            if (Framebuffer* framebuffer = manager.find(address); framebuffer != nullptr) {
                changed.push_back(framebuffer);
            }
        }
    };
    result.uploadRAM = [this](FramebufferManager&, RenderWorker*, const std::vector<Framebuffer*>& framebuffers, std::uint64_t,
                           TexturePool&, const std::uint8_t*, std::uint64_t, bool discardAllowed,
                           std::vector<FramebufferOperation>& operations, std::vector<std::uint32_t>& discards, ShaderLibrary*) {
        log.add("framebufferManager.uploadRAM " + std::to_string(framebuffers.size()));
        for (const Framebuffer* framebuffer : framebuffers) {
            const std::uint32_t address = framebuffer->addressStart;
            // With two framebuffers, one of them listed as too changed, this gives one operation
            // and one discard; when discarding is not allowed it gives two operations. Both output
            // vectors are appended to, not cleared.
            if (discardAllowed && std::find(tooChangedAddresses.begin(), tooChangedAddresses.end(), address) != tooChangedAddresses.end()) {
                discards.push_back(address);
                continue;
            }
            FramebufferOperation operation;
            operation.type = FramebufferOperationType::WriteChanges;
            operation.writeChanges = FramebufferOperation::WriteChanges {address, address};
            operations.push_back(operation);
        }
    };
    // Runs everything on the calling thread, so lines logged by `record` fall between
    // "worker.begin" and "worker.execute", and the work is finished on return.
    result.executeOnWorker = [this](RenderWorker* executionWorker, const std::function<void()>& record) {
        log.add("worker.begin");
        record();
        executionWorker->execute();
        executionWorker->wait();
    };
    result.setupOperations = [this](FramebufferManager&, RenderWorker*, const std::vector<FramebufferOperation>& operations,
                                 std::array<float, 2>, RenderTargetManager*, std::vector<RenderTarget*>&) {
        // An empty list leaves no line, so a test can tell that there was nothing to set up from
        // the line's absence.
        if (!operations.empty()) {
            log.add("framebufferManager.setupOperations " + std::to_string(operations.size()));
        }
    };
    result.recordOperations = [this](FramebufferManager&, RenderWorker*, const std::vector<FramebufferOperation>& operations,
                                  const OperationRecording&) {
        if (!operations.empty()) {
            log.add("framebufferManager.recordOperations " + std::to_string(operations.size()));
        }
    };
    result.recycleTransferBuffers = [this](Framebuffer& framebuffer) {
        log.add("framebuffer.recycleTransferBuffers " + hex(framebuffer.addressStart));
    };
    result.copyChangesToStorage = [this](Framebuffer& framebuffer, RenderWorker*, const RDRAMChangeStore&, RenderTargetType,
                                      std::uint32_t pairIndex, TexturePool&, ShaderLibrary*) -> PooledTexture* {
        log.add("framebuffer.copyChangesToStorage " + hex(framebuffer.addressStart) + " " + std::to_string(pairIndex));
        return nullptr;
    };
    result.copyTargetToRAM = [this](Framebuffer& framebuffer, RenderWorker*, RenderTarget*, std::uint32_t readbackIndex, ShaderLibrary*) {
        log.add("framebuffer.copyTargetToRAM " + hex(framebuffer.addressStart) + " " + std::to_string(readbackIndex));
    };
    // Decided when `services()` runs; switching `renderToRAM` later has no effect on seams already
    // handed out.
    if (renderToRAM) {
        result.copyReadbackToRAM = [this](Framebuffer& framebuffer, std::uint8_t*, std::uint64_t, std::uint32_t, std::uint32_t firstRow,
                                       std::uint32_t endRow) {
            log.add("framebuffer.copyReadbackToRAM " + hex(framebuffer.addressStart) + " rows " + std::to_string(firstRow) + "-" +
                std::to_string(endRow));
        };
    }
    // The " colour" suffix marks a call that leaves out depth buffers. A search for the bare name
    // finds both kinds.
    result.storeRAMHashes = [this](FramebufferManager&, const std::uint8_t*, std::uint64_t, bool depthBuffers) {
        log.add(std::string("framebufferManager.storeRAMHashes") + (depthBuffers ? "" : " colour"));
    };
    return result;
}

// The pointers lead into this object, so changes to the configurations are seen through them. Each
// call builds a new set of seams, which share the log and the pointers to the objects made last.
StateExternals FakeServices::externals() {
    StateExternals ext;
    ext.interpreter = &interpreter;
    ext.device = device;
    ext.worker = &worker;
    ext.drawDataUploader = &drawDataUploader;
    ext.transformsUploader = &transformsUploader;
    ext.tilesUploader = &tilesUploader;
    ext.workloadQueue = &workloadQueue;
    ext.presentQueue = &presentQueue;
    ext.rasterShaderCache = &rasterShaderCache;
    ext.textureCache = &textureCache;
    ext.emulatorConfig = &emulatorConfig;
    ext.enhancementConfig = &enhancementConfig;
    ext.userConfig = &userConfig;
    ext.apiDisplayListTimer = &apiDisplayListTimer;
    ext.apiScreenUpdateTimer = &apiScreenUpdateTimer;
    ext.services = services();
    return ext;
}

} // namespace Ostrel::test
