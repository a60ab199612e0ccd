// The texture cache: its queues, the texture map behind its mutex, the lock
// count, replacement lookups and the pack operations. The upload thread is in
// texture_upload_thread.cpp; files are decoded by ostrel_image.

#include "ostrel/render/gpu_texture_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "ostrel/memory/tmem_hasher.h"
#include "ostrel/render/render_workers.h"
#include "texture_stream_thread.h"

namespace Ostrel {

// Records the copy into the caller's open command list rather than running it. The texture
// therefore holds its image only after that list has been executed, and uploadBuffer has to stay
// alive until the GPU is done with it. Returns null when setFile fails.
std::unique_ptr<Texture> GPUTextureCache::loadTextureFromBytes(vantil::RenderDevice* device, vantil::RenderCommandList* commandList,
    const std::vector<std::uint8_t>& fileBytes, std::unique_ptr<vantil::RenderBuffer>& uploadBuffer) {
    auto texture = std::make_unique<Texture>();
    return texture->setFile(device, commandList, fileBytes, uploadBuffer) ? std::move(texture) : nullptr;
}

// Threads come last within their own setup: the upload thread starts once the command list, fence,
// semaphore and pool it could reach through `this` exist, and its running flag is set before it is
// created.
GPUTextureCache::GPUTextureCache(
    GPURenderWorker* directWorker, GPURenderWorker* copyWorker, std::uint32_t streamThreadCount, const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    loaderCommandList = copyWorker->commandQueue->createCommandList();
    loaderFence = copyWorker->device->createCommandFence();
    uploadSemaphore = directWorker->device->createCommandSemaphore();
    vantil::RenderPoolDesc poolDesc;
    poolDesc.heapType = vantil::RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadPool = directWorker->device->createPool(poolDesc);
    uploadThreadRunning = true;
    uploadThread = std::make_unique<std::thread>(&GPUTextureCache::uploadThreadLoop, this);
    // Each thread counts as active until it first waits for a request.
    streamThreadsActive = std::int32_t(streamThreadCount);
    // The active count is set before the first thread exists, because waitForAllStreamThreads
    // takes a count of zero for idle and would otherwise return while threads are still starting.
    for (std::uint32_t i = 0; i < streamThreadCount; i++) {
        streamThreads.push_back(std::make_unique<StreamThread>(this));
    }
}

// Tears down in the order of use. Queued stream work is dropped and the running loads finish
// before the stream threads go, since each was given a pointer to this cache; the upload thread
// follows, and the GPU objects are freed after that.
GPUTextureCache::~GPUTextureCache() {
    waitForAllStreamThreads(true);
    streamThreads.clear();
    preloadUploadResource.reset();
    preloadWorker.reset();
    if (uploadThread != nullptr) {
        {
            // The flag changes under the queue's mutex so that a thread between testing it and
            // going to sleep cannot miss the notification, which would leave join() waiting for
            // ever.
            std::lock_guard lock(uploadQueueMutex);
            uploadThreadRunning = false;
        }
        uploadQueueChanged.notify_all();
        uploadThread->join();
        uploadThread.reset();
    }
    // Freed only after the join, as uploadThreadLoop runs on this object and could still be using
    // them.
    descriptorSets.clear();
    tmemUploadBuffers.clear();
    replacementUploadBuffers.clear();
    uploadPool.reset();
    uploadSemaphore.reset();
    loaderFence.reset();
    loaderCommandList.reset();
    // Stream results nobody took are owned by the queue.
    for (StreamResult& result : streamResultQueue) {
        delete result.texture;
    }
    streamResultQueue.clear();
}

// A quarter of the hardware threads, but at least one: 16 gives 4, while 3 gives 0 and is raised
// to 1. A count of 0, which the standard library reports when it cannot tell, also gives 1.
std::uint32_t GPUTextureCache::streamThreadCountFor(std::uint32_t hardwareThreads) {
    return std::max(1u, std::max(1u, hardwareThreads) / 4);
}

// Two thirds of the video memory with a floor of 512 MiB: 8 GiB gives about 5.3 GiB, while 600 MiB
// would give 400 MiB and is raised to the floor.
std::uint64_t GPUTextureCache::replacementMemoryBudgetFor(std::uint64_t dedicatedVideoMemory) {
    return std::max<std::uint64_t>(0x20000000, dedicatedVideoMemory * 2 / 3);
}

// The TMEM bytes are copied into the queued upload, so the caller may reuse its memory as soon as
// this returns. The entry is built before the lock is taken, which keeps the copy out of the time
// the mutex is held.
void GPUTextureCache::queueGPUUploadTMEM(std::uint64_t hash, std::uint64_t creationFrame, const std::uint8_t* tmemBytes,
    std::uint32_t byteCount, std::uint32_t width, std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    // A null pointer or a count of zero still queues the upload, with bytesTMEM empty.
    if (tmemBytes != nullptr && byteCount > 0) {
        upload.bytesTMEM.assign(tmemBytes, tmemBytes + byteCount);
    }
    upload.decodeTMEM = decodeTMEM;
    {
        std::lock_guard lock(uploadQueueMutex);
        textureUploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

// Waits for textureUploadQueue alone; replacement checks and stream results may still be queued
// when this returns. The predicate is tested before sleeping, so an empty queue returns at once.
void GPUTextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [this] { return textureUploadQueue.empty(); });
}

// For callers that need only the index: forwards to the full overload and drops the scale, size
// and flags it fills in.
bool GPUTextureCache::useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex) {
    float2 scale;
    float3 dimensions;
    bool replaced = false;
    bool mipmaps = false;
    bool shifted = false;
    return useTexture(hash, frame, textureIndex, scale, dimensions, replaced, mipmaps, shifted);
}

bool GPUTextureCache::useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex, float2& textureScale,
    float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shifted) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, frame, textureIndex, textureScale, textureDimensions, textureReplaced, hasMipmaps, shifted);
}

// Looks for the hash exactly as given. checkReplacements differs here: it first works out the hash
// that each directory's own hash version would give.
bool GPUTextureCache::hasReplacement(std::uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    const auto& lookupMaps = textureMap.replacementMap.lookupMaps;
    return std::any_of(lookupMaps.rbegin(), lookupMaps.rend(), [hash](const auto& lookupMap) { return lookupMap.count(hash) > 0; });
}

bool GPUTextureCache::hasTexture(std::uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.hashMap.count(hash) > 0;
}

bool GPUTextureCache::evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(frame, evictedHashes);
}

// Holds back the deletion done in decrementLock, so a Texture pointer taken from the map outlives
// its eviction until the matching decrement. Calls nest, and each needs its own decrementLock.
void GPUTextureCache::incrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter++;
}

// Deletes the evicted textures when the last holder leaves. With two holders the first call takes
// the count from 2 to 1 and frees nothing; the second reaches 0 and empties the list. The map's
// mutex stays held throughout, so nothing guarded by it can add to the list meanwhile.
void GPUTextureCache::decrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter--;
    if (lockCounter == 0) {
        for (Texture* texture : textureMap.evictedTextures) {
            delete texture;
        }
        textureMap.evictedTextures.clear();
    }
}

// Appends at most one check to `out`: directories are searched from last to first and the first
// hit ends the search, so a later directory overrides an earlier one. Finding nothing leaves `out`
// as it was.
void GPUTextureCache::checkReplacements(std::uint64_t hash, std::uint32_t width, std::uint32_t height, std::uint32_t tlut,
    const LoadTile& loadTile, const std::vector<std::uint8_t>& bytesTMEM, bool decodeTMEM, std::vector<ReplacementCheck>& out,
    std::uint64_t filterHash) {
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    std::array<std::uint64_t, TMEMHasher::currentVersion + 1> versionHashes {};
    std::array<std::uint8_t, 4096> tmem {};
    // An older hash version can be worked out again only from a complete 4096-byte TMEM image that
    // is to be decoded. Without one, the cache's own hash stands in for every version.
    const bool hasBytes = decodeTMEM && bytesTMEM.size() == tmem.size();
    if (hasBytes) {
        std::memcpy(tmem.data(), bytesTMEM.data(), tmem.size());
    }
    // Each version in use is hashed once here, however many directories share it. Versions newer
    // than currentVersion match neither branch, which also keeps the index inside versionHashes.
    for (const std::uint32_t version : replacementMap.hashVersionsInUse) {
        if (version < TMEMHasher::currentVersion && hasBytes) {
            versionHashes[version] = TMEMHasher::hash(tmem, loadTile, width, height, tlut, version);
        } else if (version <= TMEMHasher::currentVersion) {
            versionHashes[version] = hash;
        }
    }
    // The test reads d before lowering it, so three directories are visited as 2, 1, 0 and an
    // empty list is not entered, without the unsigned index wrapping.
    for (std::size_t d = replacementMap.lookupMaps.size(); d-- > 0;) {
        // A directory with no recorded version counts as version 0, and a version beyond the table
        // is looked up with hash 0.
        const std::uint32_t version = d < replacementMap.hashVersions.size() ? replacementMap.hashVersions[d] : 0;
        const std::uint64_t versionHash = version < versionHashes.size() ? versionHashes[version] : 0;
        // A filter of 0 means no filter. Otherwise it is compared with the hash in this
        // directory's version, so one texture can pass for one directory and be passed over for
        // another.
        if (filterHash != 0 && filterHash != versionHash) {
            continue;
        }
        const auto found = replacementMap.lookupMaps[d].find(versionHash);
        if (found != replacementMap.lookupMaps[d].end()) {
            out.push_back(found->second);
            // The check names the slot it replaces: the cache's own key.
            out.back().hash = hash;
            return;
        }
    }
}

// Runs the replacement lookup again for the textures already in the map, for use after the lookup
// maps changed. With clearPending, checks queued earlier are dropped first so that outdated ones
// are not applied; a nonzero filterHash limits the work to matching textures.
void GPUTextureCache::refreshReplacements(bool clearPending, std::uint64_t filterHash) {
    {
        std::lock_guard lock(uploadQueueMutex);
        if (clearPending) {
            replacementCheckQueue.clear();
        }
        for (std::size_t slot = 0; slot < textureMap.textures.size(); slot++) {
            const Texture* texture = textureMap.textures[slot];
            if (texture != nullptr) {
                checkReplacements(textureMap.hashes[slot], texture->width, texture->height, texture->tlut, texture->loadTile,
                    texture->bytesTMEM, texture->decodeTMEM, replacementCheckQueue, filterHash);
            }
        }
    }
    uploadQueueChanged.notify_all();
}

// Makes one pack file the replacement for `hash` while the program runs. It works only on a
// single-directory pack, and each failure returns before the database, lookup map or queues are
// touched.
bool GPUTextureCache::addReplacement(std::uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    // Both waits come before the locks, so no worker is waited for while a mutex it may need is
    // held.
    waitForAllStreamThreads(false);
    waitForGPUUploads();
    // Locks nest here as batchMutex, textureMapMutex, uploadQueueMutex; code taking more than one
    // of them has to keep that order to avoid a deadlock.
    std::lock_guard batchLock(batchMutex);
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectory || replacementMap.fileSystems.empty() || replacementMap.fileSystems[0] == nullptr) {
        return false;
    }
    FileSystem& fileSystem = *replacementMap.fileSystems[0];
    const std::uint64_t size = fileSystem.getSize(relativePath);
    // The size is checked before memory is reserved for it, and a size of zero counts as failure.
    if (size == 0 || !packFileFits(fileSystem, relativePath, size)) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    // Running out of memory is reported and ends only this request instead of escaping to the
    // caller.
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Texture pack %s: no memory to read %s.\n", fileSystem.name().c_str(), relativePath.c_str());
        return false;
    }
    if (!fileSystem.load(relativePath, bytes.data(), size)) {
        return false;
    }
    // Backslashes become slashes because the normalised path is the key used from here on:
    // "a\b.png" is looked up and queued as "a/b.png". The file itself was read with the path as
    // given.
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    Texture* texture = replacementMap.getFromRelativePath(0, path);
    const bool alreadyLoaded = texture != nullptr;
    if (!alreadyLoaded) {
        // The staging buffer is the source of the GPU copy. It lives to the end of this block,
        // past the fence wait below, so it is not freed while the copy runs.
        std::unique_ptr<vantil::RenderBuffer> staging;
        loaderCommandList->begin();
        std::unique_ptr<Texture> loaded = loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), bytes, staging);
        // Closed even when loading failed, so that the next call can begin the same list again.
        loaderCommandList->end();
        if (loaded == nullptr) {
            return false;
        }
        const vantil::RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderFence.get());
        // Ownership leaves the smart pointer here and passes to streamResultQueue below, whose
        // leftover entries are deleted by clearReplacements or the destructor.
        texture = loaded.release();
    }
    ReplacementTexture entry;
    entry.path = removeKnownExtension(path);
    entry.hashes.ostrel = hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    replacementMap.database.addReplacement(entry);
    // The database may turn Auto into a concrete operation for this path. The check carries both
    // the resolved and the configured values.
    const ReplacementOperation operation = replacementMap.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    const ReplacementShift resolvedShift = replacementMap.database.resolveShift(entry.path, shift);
    ReplacementCheck check;
    check.directoryIndex = 0;
    check.hash = hash;
    check.relativePath = path;
    check.operation = std::uint32_t(operation);
    check.configuredOperation = std::uint32_t(ReplacementOperation::Auto);
    check.shift = std::uint32_t(resolvedShift);
    check.configuredShift = std::uint32_t(shift);
    if (replacementMap.lookupMaps.empty()) {
        replacementMap.lookupMaps.resize(1);
    }
    // Assignment rather than insertion, so a second call for the same hash takes the place of the
    // earlier entry.
    replacementMap.lookupMaps[0][hash] = check;
    {
        std::lock_guard queueLock(uploadQueueMutex);
        // A texture that is already loaded needs only its check applied. A new one is handed over
        // as though a stream thread had loaded it: the texture goes into the result queue and the
        // check waits under the same path in pendingReplacements, both in place before the upload
        // thread is notified.
        if (alreadyLoaded) {
            replacementCheckQueue.push_back(check);
        } else {
            streamResultQueue.push_back({texture, 0, path, false});
            if (replacementMap.pendingReplacements.empty()) {
                replacementMap.pendingReplacements.resize(1);
            }
            replacementMap.pendingReplacements[0].emplace(path, check);
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Drops queued loads and waits for running ones before clearing, since a load finishing later
// would bring back a result for a replacement that is gone.
void GPUTextureCache::clearReplacements() {
    waitForAllStreamThreads(true);
    {
        std::lock_guard lock(streamPerformanceMutex);
        streamLoadMicroseconds = 0;
        streamLoadCount = 0;
    }
    std::lock_guard batchLock(batchMutex);
    {
        std::lock_guard lock(uploadQueueMutex);
        // Results still in the queue have not reached the map, so they are deleted directly rather
        // than through the evicted list.
        for (StreamResult& result : streamResultQueue) {
            delete result.texture;
        }
        streamResultQueue.clear();
    }
    std::lock_guard mapLock(textureMapMutex);
    ReplacementMap& replacementMap = textureMap.replacementMap;
    replacementMap.streamedPaths.clear();
    replacementMap.pendingReplacements.clear();
    // Slots let go of their replacements before the replacement map is cleared, so none is left
    // pointing at a texture that decrementLock may delete. Raising the slot's version lets a
    // holder of copied versions see that the slot changed.
    for (std::size_t slot = 0; slot < textureMap.replacements.size(); slot++) {
        if (textureMap.replacements[slot] != nullptr) {
            textureMap.replacements[slot] = nullptr;
            textureMap.halfShift[slot] = false;
            textureMap.referenced[slot] = false;
            textureMap.textureScales[slot] = {1.0f, 1.0f};
            textureMap.versions[slot]++;
        }
    }
    textureMap.listVersion++;
    replacementMap.clear(textureMap.evictedTextures);
}

bool GPUTextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

// The budget also serves as the size limit for a single pack file.
void GPUTextureCache::setReplacementMemoryBudget(std::uint64_t bytes) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.memoryBudget = bytes;
    packFileSizeLimit = bytes;
}

// The three figures are read under one lock so that they belong to the same moment.
void GPUTextureCache::getReplacementMemoryStats(std::uint64_t& used, std::uint64_t& cached, std::uint64_t& budget) {
    std::lock_guard lock(textureMapMutex);
    used = textureMap.replacementMap.usedMemory;
    cached = textureMap.replacementMap.cachedMemory;
    budget = textureMap.replacementMap.memoryBudget;
}

// Gives null for an index past the end as well as for an empty slot. The mutex is released on
// return, so a caller that keeps the pointer needs incrementLock around its use.
Texture* GPUTextureCache::getTexture(std::uint32_t index) {
    std::lock_guard lock(textureMapMutex);
    return index < textureMap.textures.size() ? textureMap.textures[index] : nullptr;
}

// Polls until no stream thread counts as active. The mutex is released before each sleep, so the
// threads can reach their queue and finish. Newly created threads count too, so a call straight
// after construction waits until they have started.
void GPUTextureCache::waitForAllStreamThreads(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard lock(streamDescQueueMutex);
        streamDescQueue.clear();
    }
    while (true) {
        {
            std::lock_guard lock(streamDescQueueMutex);
            if (streamThreadsActive <= 0) {
                return;
            }
        }
        Thread::sleepMilliseconds(1);
    }
}

// Average in whole microseconds: 2500 over 2 loads gives 1250. Before the first load it is 0,
// which avoids dividing by zero.
std::uint64_t GPUTextureCache::getAverageStreamTime() {
    std::lock_guard lock(streamPerformanceMutex);
    return streamLoadCount == 0 ? 0 : streamLoadMicroseconds / streamLoadCount;
}

} // namespace Ostrel
