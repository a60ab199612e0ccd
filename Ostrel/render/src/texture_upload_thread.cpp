// The "Ostrel Texture" thread: everything queued at one wake-up becomes one
// batch of TMEM textures, decoded textures and attached replacements,
// published in the texture map at once.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {

namespace {

using vantil::RenderTextureBarrier;
using vantil::RenderTextureLayout;

struct Assignment {
    std::uint64_t hash = 0;
    Texture* replacement = nullptr;
    std::uint32_t shift = 0;
    bool referenced = false;
};

// Whether the upload gets a decoded RGBA32 texture: asked for, with the TMEM
// bytes to decode and a size to decode into.
bool decodes(const GPUTextureCache::TextureUpload& upload) {
    return upload.decodeTMEM && !upload.bytesTMEM.empty() && upload.width > 0 && upload.height > 0;
}

// What one wake-up of the thread works on; the vectors keep their capacity
// from batch to batch.
struct UploadBatch {
    std::vector<GPUTextureCache::TextureUpload> uploads;
    std::vector<GPUTextureCache::ReplacementCheck> checks;
    std::vector<GPUTextureCache::StreamResult> results;
    std::vector<std::pair<std::uint64_t, Texture*>> newTextures;
    std::vector<Assignment> assignments;
    std::vector<Texture*> discardedTextures;
    std::vector<RenderTextureBarrier> copyBarriers;
    std::vector<RenderTextureBarrier> readBarriers;
    std::vector<RenderTextureBarrier> finalBarriers;
    std::vector<std::uint8_t> fileBuffer;

    void clear() {
        uploads.clear();
        checks.clear();
        results.clear();
        newTextures.clear();
        assignments.clear();
        discardedTextures.clear();
        copyBarriers.clear();
        readBarriers.clear();
        finalBarriers.clear();
    }
};

// Waits for queued work, then takes it under the batch lock, which it
// returns held. The batch lock comes before the queue's: pack operations
// that hold it while queueing must not wait on this thread. The uploads stay
// queued (and findable) until the batch is published.
std::unique_lock<std::mutex> takeQueuedWork(GPUTextureCache& cache, UploadBatch& batch) {
    std::unique_lock queueLock(cache.uploadQueueMutex);
    cache.uploadQueueChanged.wait(queueLock, [&cache] {
        return !cache.uploadThreadRunning || !cache.textureUploadQueue.empty() || !cache.replacementCheckQueue.empty() ||
            !cache.streamResultQueue.empty();
    });
    queueLock.unlock();
    std::unique_lock batchLock(cache.batchMutex);
    queueLock.lock();
    batch.uploads = cache.textureUploadQueue;
    batch.checks.insert(batch.checks.end(), cache.replacementCheckQueue.begin(), cache.replacementCheckQueue.end());
    cache.replacementCheckQueue.clear();
    batch.results = std::move(cache.streamResultQueue);
    cache.streamResultQueue.clear();
    return batchLock;
}

// Registers the stream results, then brings back the checks that waited for
// their files.
void registerStreamResults(GPUTextureCache& cache, UploadBatch& batch) {
    ReplacementMap& replacementMap = cache.textureMap.replacementMap;
    {
        std::lock_guard mapLock(cache.textureMapMutex);
        for (GPUTextureCache::StreamResult& result : batch.results) {
            Texture* kept =
                replacementMap.addLoadedTexture(result.texture, result.directoryIndex, result.relativePath, !result.fromPreload);
            if (kept != result.texture) {
                // Loaded twice (streamed while a check loaded it in place, or
                // streamed and preloaded): the file keeps its first texture.
                // The stream thread waited for this copy's upload, so it can
                // go at once.
                cache.textureMap.evictedTextures.push_back(result.texture);
                result.texture = nullptr;
            } else if (result.fromPreload) {
                replacementMap.usedMemory += result.texture->memorySize;
                replacementMap.cachedMemory += result.texture->memorySize;
            }
        }
    }
    for (const GPUTextureCache::StreamResult& result : batch.results) {
        if (result.texture != nullptr) {
            batch.finalBarriers.push_back({result.texture->texture.get(), RenderTextureLayout::SHADER_READ});
        }
        if (result.directoryIndex < replacementMap.pendingReplacements.size()) {
            auto& pending = replacementMap.pendingReplacements[result.directoryIndex];
            const auto range = pending.equal_range(result.relativePath);
            for (auto entry = range.first; entry != range.second; ++entry) {
                batch.checks.push_back(entry->second);
            }
            pending.erase(range.first, range.second);
        }
    }
}

// Staging buffers and decode sets for `n` uploads (they only grow).
void growUploadResources(GPUTextureCache& cache, std::size_t n) {
    {
        std::lock_guard resourcesLock(cache.uploadResourcesMutex);
        while (cache.tmemUploadBuffers.size() < n) {
            vantil::RenderBufferDesc desc;
            desc.size = 4096;
            desc.heapType = vantil::RenderHeapType::UPLOAD;
            cache.tmemUploadBuffers.push_back(cache.uploadPool->createBuffer(desc));
        }
    }
    while (cache.descriptorSets.size() < n) {
        cache.descriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(cache.directWorker->device));
    }
}

// A new texture for each upload, its TMEM bytes staged for the copy.
void createUploadTextures(GPUTextureCache& cache, UploadBatch& batch) {
    for (std::size_t i = 0; i < batch.uploads.size(); i++) {
        const GPUTextureCache::TextureUpload& upload = batch.uploads[i];
        auto* texture = new Texture();
        texture->creationFrame = upload.creationFrame;
        texture->format = vantil::RenderFormat::R8_UINT;
        texture->width = upload.width;
        texture->height = upload.height;
        batch.newTextures.emplace_back(upload.hash, texture);
        vantil::RenderTextureDesc desc;
        desc.dimension = vantil::RenderTextureDimension::TEXTURE_1D;
        desc.width = std::max<std::uint32_t>(1, std::uint32_t(upload.bytesTMEM.size()));
        desc.height = 1;
        desc.format = vantil::RenderFormat::R8_UINT;
        texture->tmem = cache.copyWorker->device->createTexture(desc);
        texture->tmem->setName("Texture Cache TMEM #" + std::to_string(cache.tmemTextureCounter++));
        texture->bytesTMEM = upload.bytesTMEM;
        texture->loadTile = upload.loadTile;
        texture->tlut = upload.tlut;
        texture->decodeTMEM = upload.decodeTMEM;
        if (!upload.bytesTMEM.empty()) {
            void* mapped = cache.tmemUploadBuffers[i]->map();
            std::memcpy(mapped, upload.bytesTMEM.data(), std::min<std::size_t>(upload.bytesTMEM.size(), 4096));
            cache.tmemUploadBuffers[i]->unmap();
        }
        batch.copyBarriers.push_back({texture->tmem.get(), RenderTextureLayout::COPY_DEST});
    }
}

// The TMEM copies, the RGBA32 targets of the uploads that decode, and each
// upload's replacement checks.
void recordTmemCopies(GPUTextureCache& cache, UploadBatch& batch, vantil::RenderCommandList* copyList) {
    for (std::size_t i = 0; i < batch.uploads.size(); i++) {
        const GPUTextureCache::TextureUpload& upload = batch.uploads[i];
        Texture* texture = batch.newTextures[i].second;
        if (!upload.bytesTMEM.empty()) {
            const auto size = std::uint32_t(std::min<std::size_t>(upload.bytesTMEM.size(), 4096));
            copyList->copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(texture->tmem.get()),
                vantil::RenderTextureCopyLocation::PlacedFootprint(
                    cache.tmemUploadBuffers[i].get(), vantil::RenderFormat::R8_UINT, size, 1, 1, size));
        }
        batch.readBarriers.push_back({texture->tmem.get(), RenderTextureLayout::SHADER_READ});
        if (decodes(upload)) {
            texture->format = vantil::RenderFormat::R8G8B8A8_UNORM;
            vantil::RenderTextureDesc desc;
            desc.dimension = vantil::RenderTextureDimension::TEXTURE_2D;
            desc.width = upload.width;
            desc.height = upload.height;
            desc.format = vantil::RenderFormat::R8G8B8A8_UNORM;
            desc.flags = vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS;
            texture->texture = cache.directWorker->device->createTexture(desc);
            texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(cache.rgba32TextureCounter++));
            TextureDecodeDescriptorSet& set = *cache.descriptorSets[i];
            set.get()->setTexture(set.TMEM, texture->tmem.get(), RenderTextureLayout::SHADER_READ);
            set.get()->setTexture(set.RGBA32, texture->texture.get(), RenderTextureLayout::GENERAL);
            batch.readBarriers.push_back({texture->texture.get(), RenderTextureLayout::GENERAL});
        }
        cache.checkReplacements(
            upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytesTMEM, upload.decodeTMEM, batch.checks, 0);
    }
}

// A streamed file not yet loaded: asks the stream threads for it once,
// keeps the check until it arrives and shows the low-mip stand-in meanwhile.
void streamReplacement(GPUTextureCache& cache, UploadBatch& batch, const GPUTextureCache::ReplacementCheck& check, Texture* standBy) {
    ReplacementMap& replacementMap = cache.textureMap.replacementMap;
    const std::uint32_t directory = check.directoryIndex;
    if (directory < replacementMap.streamedPaths.size() && replacementMap.streamedPaths[directory].insert(check.relativePath).second) {
        {
            std::lock_guard streamLock(cache.streamDescQueueMutex);
            cache.streamDescQueue.push_back({directory, check.relativePath, false});
        }
        cache.streamDescQueueChanged.notify_all();
    }
    if (directory < replacementMap.pendingReplacements.size()) {
        replacementMap.pendingReplacements[directory].emplace(check.relativePath, check);
    }
    if (standBy != nullptr) {
        batch.assignments.push_back({check.hash, standBy, check.shift, false});
    }
}

// Loads a replacement file here and now into the copy list; nothing when the
// pack has no such file, it does not fit, or it does not load.
std::unique_ptr<Texture> loadReplacementFile(
    GPUTextureCache& cache, UploadBatch& batch, const GPUTextureCache::ReplacementCheck& check, vantil::RenderCommandList* copyList) {
    ReplacementMap& replacementMap = cache.textureMap.replacementMap;
    const std::uint32_t directory = check.directoryIndex;
    if (directory >= replacementMap.fileSystems.size() || replacementMap.fileSystems[directory] == nullptr) {
        return nullptr;
    }
    FileSystem& fileSystem = *replacementMap.fileSystems[directory];
    const std::uint64_t size = fileSystem.getSize(check.relativePath);
    if (size == 0 || !cache.packFileFits(fileSystem, check.relativePath, size)) {
        return nullptr;
    }
    try {
        batch.fileBuffer.resize(size);
        if (!fileSystem.load(check.relativePath, batch.fileBuffer.data(), size)) {
            return nullptr;
        }
        cache.replacementUploadBuffers.emplace_back();
        return GPUTextureCache::loadTextureFromBytes(
            cache.copyWorker->device, copyList, batch.fileBuffer, cache.replacementUploadBuffers.back());
    } catch (const std::bad_alloc&) {
        std::fprintf(
            stderr, "Texture pack %s: no memory to load %s; it is not shown.\n", fileSystem.name().c_str(), check.relativePath.c_str());
        batch.fileBuffer = {};
        return nullptr;
    }
}

// Registers a texture loaded here; a preloaded file stays outside the
// least-recently-released list, so eviction never takes it from the slot
// that shows it.
void registerLoadedReplacement(
    GPUTextureCache& cache, UploadBatch& batch, const GPUTextureCache::ReplacementCheck& check, Texture* replacement, bool preload) {
    ReplacementMap& replacementMap = cache.textureMap.replacementMap;
    Texture* kept = nullptr;
    bool keptIsLruManaged = false;
    {
        std::lock_guard mapLock(cache.textureMapMutex);
        kept = replacementMap.addLoadedTexture(replacement, check.directoryIndex, check.relativePath, !preload);
        keptIsLruManaged = replacementMap.isLruManaged(kept);
        if (preload && kept == replacement) {
            replacementMap.usedMemory += replacement->memorySize;
            replacementMap.cachedMemory += replacement->memorySize;
        }
    }
    if (kept != replacement) {
        // The file was registered meanwhile: this copy's upload is in the
        // copy list, so it is destroyed after the batch.
        batch.discardedTextures.push_back(replacement);
    } else {
        batch.finalBarriers.push_back({replacement->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    batch.assignments.push_back({check.hash, kept, check.shift, keptIsLruManaged});
}

// One replacement check: a loaded file, a streamed one (with its low-mip
// stand-in meanwhile), or a file loaded here and now.
void runReplacementCheck(
    GPUTextureCache& cache, UploadBatch& batch, const GPUTextureCache::ReplacementCheck& check, vantil::RenderCommandList* copyList) {
    ReplacementMap& replacementMap = cache.textureMap.replacementMap;
    const auto operation = ReplacementOperation(check.operation);
    Texture* loaded = nullptr;
    bool loadedIsLruManaged = false;
    Texture* standBy = nullptr;
    {
        std::lock_guard mapLock(cache.textureMapMutex);
        loaded = replacementMap.getFromRelativePath(check.directoryIndex, check.relativePath);
        loadedIsLruManaged = loaded != nullptr && replacementMap.isLruManaged(loaded);
        if (loaded == nullptr && operation == ReplacementOperation::Stream) {
            const auto lowMip = replacementMap.lowMipCacheTextures.find(check.relativePath);
            if (lowMip != replacementMap.lowMipCacheTextures.end()) {
                standBy = lowMip->second.texture;
                if (!lowMip->second.transitioned) {
                    batch.finalBarriers.push_back({standBy->texture.get(), RenderTextureLayout::SHADER_READ});
                    lowMip->second.transitioned = true;
                }
            }
        }
    }
    if (loaded != nullptr) {
        // The texture's own lifetime decides, not this entry's operation:
        // two entries of other operations can name one file, and a slot
        // showing an evictable texture must hold it.
        batch.assignments.push_back({check.hash, loaded, check.shift, loadedIsLruManaged});
        return;
    }
    if (operation == ReplacementOperation::Stream) {
        streamReplacement(cache, batch, check, standBy);
        return;
    }
    std::unique_ptr<Texture> texture = loadReplacementFile(cache, batch, check, copyList);
    if (texture != nullptr) {
        registerLoadedReplacement(cache, batch, check, texture.release(), operation == ReplacementOperation::Preload);
    }
}

// The decode dispatches of the uploads that decode, then every barrier that
// makes the batch's textures readable.
void recordDecodes(GPUTextureCache& cache, UploadBatch& batch, vantil::RenderCommandList* directList) {
    if (!batch.readBarriers.empty()) {
        directList->barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0,
            batch.readBarriers.data(), std::uint32_t(batch.readBarriers.size()));
    }
    for (std::size_t i = 0; i < batch.uploads.size(); i++) {
        const GPUTextureCache::TextureUpload& upload = batch.uploads[i];
        if (!decodes(upload)) {
            continue;
        }
        directList->setPipeline(cache.shaderLibrary->textureDecode.pipeline.get());
        directList->setComputePipelineLayout(cache.shaderLibrary->textureDecode.pipelineLayout.get());
        TextureDecodeCB constants;
        constants.Resolution[0] = upload.width;
        constants.Resolution[1] = upload.height;
        constants.fmt = upload.loadTile.fmt;
        constants.siz = upload.loadTile.siz;
        constants.address = std::uint32_t(upload.loadTile.tmem) * 8;
        constants.stride = std::uint32_t(upload.loadTile.line) * 8;
        constants.tlut = upload.tlut;
        constants.palette = upload.loadTile.palette;
        directList->setComputePushConstants(0, &constants);
        directList->setComputeDescriptorSet(cache.descriptorSets[i]->get(), 0);
        directList->dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
        batch.finalBarriers.push_back({batch.newTextures[i].second->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (!batch.finalBarriers.empty()) {
        directList->barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0,
            batch.finalBarriers.data(), std::uint32_t(batch.finalBarriers.size()));
    }
}

// Publishes the batch in the texture map at once: the new textures (unless
// already live), the replacements' assignments and the evictions; then the
// uploads leave the queue.
void publishBatch(GPUTextureCache& cache, UploadBatch& batch) {
    TextureMap& textureMap = cache.textureMap;
    {
        std::lock_guard mapLock(cache.textureMapMutex);
        textureMap.evictedTextures.insert(textureMap.evictedTextures.end(), batch.discardedTextures.begin(), batch.discardedTextures.end());
        for (const auto& [hash, texture] : batch.newTextures) {
            if (textureMap.hashMap.count(hash) > 0) {
                // Already live (queued twice): the slot keeps its texture.
                textureMap.evictedTextures.push_back(texture);
                continue;
            }
            textureMap.add(hash, texture->creationFrame, texture);
        }
        for (const Assignment& assignment : batch.assignments) {
            textureMap.replace(
                assignment.hash, assignment.replacement, assignment.shift == std::uint32_t(ReplacementShift::Half), assignment.referenced);
        }
        textureMap.replacementMap.evict(textureMap.evictedTextures);
    }
    {
        std::lock_guard lock(cache.uploadQueueMutex);
        cache.textureUploadQueue.erase(
            cache.textureUploadQueue.begin(), cache.textureUploadQueue.begin() + std::ptrdiff_t(batch.uploads.size()));
    }
    batch.uploads.clear();
    cache.uploadQueueFinished.notify_all();
}

} // namespace

void GPUTextureCache::uploadThreadLoop() {
    Thread::setCurrentName("Ostrel Texture");
    UploadBatch batch;
    while (uploadThreadRunning) {
        batch.clear();
        const std::unique_lock<std::mutex> batchLock = takeQueuedWork(*this, batch);
        if (!batch.results.empty()) {
            registerStreamResults(*this, batch);
        }
        const std::size_t n = batch.uploads.size();
        if (n == 0 && batch.checks.empty() && batch.finalBarriers.empty()) {
            continue;
        }
        growUploadResources(*this, n);

        vantil::RenderCommandList* copyList = copyWorker->commandList.get();
        copyList->begin();
        createUploadTextures(*this, batch);
        copyList->barriers(
            vantil::RenderBarrierScope::COPY, nullptr, 0, batch.copyBarriers.data(), std::uint32_t(batch.copyBarriers.size()));
        recordTmemCopies(*this, batch, copyList);
        for (const ReplacementCheck& check : batch.checks) {
            runReplacementCheck(*this, batch, check, copyList);
        }
        copyList->end();
        const vantil::RenderCommandList* copyLists[] = {copyList};
        vantil::RenderCommandSemaphore* semaphores[] = {uploadSemaphore.get()};
        copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, semaphores, 1, nullptr);

        vantil::RenderCommandList* directList = directWorker->commandList.get();
        directList->begin();
        recordDecodes(*this, batch, directList);
        directList->end();
        const vantil::RenderCommandList* directLists[] = {directList};
        directWorker->commandQueue->executeCommandLists(directLists, 1, semaphores, 1, nullptr, 0, directWorker->commandFence.get());
        directWorker->wait();
        replacementUploadBuffers.clear();
        publishBatch(*this, batch);
    }
}

} // namespace Ostrel
