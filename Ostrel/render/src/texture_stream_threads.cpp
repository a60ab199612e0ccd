// The stream threads: each takes the newest request, reads the file through
// its pack's file system, decodes it into a texture on its own copy queue and
// hands it to the upload thread. A pack load serves requests the same way
// while it waits for its Preload files.

#include <chrono>
#include <cstdio>
#include <new>

#include "texture_stream_thread.h"

namespace Ostrel {

// The order matters: streamThreadLoop fetches the worker pointer on entry and tests running before
// each pass, so both must be set before the thread starts.
GPUTextureCache::StreamThread::StreamThread(GPUTextureCache* cache) : cache(cache) {
    worker = std::make_unique<GPURenderWorker>(cache->directWorker->device, "Ostrel Stream Worker", vantil::RenderCommandListType::COPY);
    running = true;
    thread = std::make_unique<std::thread>(&GPUTextureCache::streamThreadLoop, cache, this);
}

GPUTextureCache::StreamThread::~StreamThread() {
    {
        // Clearing the flag under the queue mutex keeps a thread that has just tested its wait
        // condition, but not yet slept, from missing the notification.
        std::lock_guard lock(cache->streamDescQueueMutex);
        running = false;
    }
    // All stream threads share this condition variable, so waking just one could wake the wrong
    // thread and leave the join below hanging.
    cache->streamDescQueueChanged.notify_all();
    thread->join();
    thread.reset();
    uploadResource.reset();
    worker.reset();
}

// A limit of 0 means no limit, and a file exactly at the limit still fits: with a limit of 1000,
// 1000 bytes pass and 1001 are refused with a message.
bool GPUTextureCache::packFileFits(const FileSystem& fileSystem, const std::string& relativePath, std::uint64_t size) const {
    const std::uint64_t limit = packFileSizeLimit.load();
    if (limit == 0 || size <= limit) {
        return true;
    }
    std::fprintf(stderr, "Texture pack %s: %s (%llu bytes) is larger than the replacement memory budget (%llu bytes) and is not loaded.\n",
        fileSystem.name().c_str(), relativePath.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
    return false;
}

void GPUTextureCache::streamThreadLoop(StreamThread* streamThread) {
    Thread::setCurrentName("Ostrel Stream");
    Thread::setCurrentPriority(streamThreadPriority);
    std::vector<std::uint8_t> fileBytes;
    GPURenderWorker* worker = streamThread->worker.get();
    while (streamThread->running) {
        StreamDescription request;
        {
            std::unique_lock lock(streamDescQueueMutex);
            // streamThreadsActive counts the threads not waiting here. The first pass decrements
            // too, so the count must already include this thread when it enters the loop. Raising
            // it and taking the request under one lock means serveStreamRequestsWhileWaiting sees
            // the request either queued or being served.
            streamThreadsActive--;
            streamDescQueueChanged.wait(lock, [&] { return !streamThread->running || !streamDescQueue.empty(); });
            streamThreadsActive++;
            if (!streamDescQueue.empty()) {
                request = std::move(streamDescQueue.back());
                streamDescQueue.pop_back();
            }
        }
        // Woken to stop, with nothing queued: going round again tests running and ends the loop.
        if (request.relativePath.empty()) {
            continue;
        }
        serveStreamRequest(request, worker, streamThread->uploadResource, fileBytes);
    }
}

// Runs on the calling thread with the caller's worker, staging buffer and byte vector, so each
// caller needs its own set. A request that fails at any step queues no result.
void GPUTextureCache::serveStreamRequest(const StreamDescription& request, GPURenderWorker* worker,
    std::unique_ptr<vantil::RenderBuffer>& uploadResource, std::vector<std::uint8_t>& fileBytes) {
    const auto start = std::chrono::steady_clock::now();
    // The file systems stay while a request is served: loading and clearing
    // packs first wait for every stream thread (and a load serves requests
    // only inside itself).
    FileSystem* fileSystem = request.directoryIndex < textureMap.replacementMap.fileSystems.size()
        ? textureMap.replacementMap.fileSystems[request.directoryIndex].get()
        : nullptr;
    bool loaded = false;
    if (fileSystem != nullptr) {
        const std::uint64_t size = fileSystem->getSize(request.relativePath);
        if (size > 0 && packFileFits(*fileSystem, request.relativePath, size)) {
            try {
                // Sized to exactly this file, since the decoder is handed the whole vector and
                // leftover bytes from a larger file would be taken as data.
                fileBytes.resize(size);
                loaded = fileSystem->load(request.relativePath, fileBytes.data(), size);
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr, "Texture pack %s: no memory to read %s; the request is dropped.\n", fileSystem->name().c_str(),
                    request.relativePath.c_str());
                fileBytes = {};
            }
        }
    }
    {
        // Covers the size query and the read but not the decoding; failed requests count as well.
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::lock_guard lock(streamPerformanceMutex);
        streamLoadMicroseconds += std::uint64_t(elapsed.count());
        streamLoadCount++;
    }
    if (!loaded) {
        return;
    }
    std::unique_ptr<Texture> texture;
    worker->commandList->begin();
    try {
        texture = loadTextureFromBytes(worker->device, worker->commandList.get(), fileBytes, uploadResource);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Texture pack %s: no memory to decode %s; the request is dropped.\n", fileSystem->name().c_str(),
            request.relativePath.c_str());
    }
    // Closed even when decoding failed, so the next request can begin the list again; in that case
    // it is never executed.
    worker->commandList->end();
    if (texture == nullptr) {
        return;
    }
    worker->execute();
    // The copy must finish before the texture is handed over, and before the next request reuses
    // the staging buffer.
    worker->wait();
    {
        std::lock_guard lock(uploadQueueMutex);
        // Ownership passes to the queue as a raw pointer; the upload thread registers the texture
        // or evicts it as a duplicate.
        streamResultQueue.push_back({texture.release(), request.directoryIndex, request.relativePath, request.fromPreload});
    }
    uploadQueueChanged.notify_all();
}

// Returns only once the queue is empty and no stream thread is active, both checked under one
// lock.
void GPUTextureCache::serveStreamRequestsWhileWaiting() {
    if (preloadWorker == nullptr) {
        preloadWorker =
            std::make_unique<GPURenderWorker>(directWorker->device, "Ostrel Stream Worker", vantil::RenderCommandListType::COPY);
    }
    std::vector<std::uint8_t> fileBytes;
    while (true) {
        StreamDescription request;
        {
            std::lock_guard lock(streamDescQueueMutex);
            if (!streamDescQueue.empty()) {
                request = std::move(streamDescQueue.back());
                streamDescQueue.pop_back();
            } else if (streamThreadsActive <= 0) {
                return;
            }
        }
        if (!request.relativePath.empty()) {
            serveStreamRequest(request, preloadWorker.get(), preloadUploadResource, fileBytes);
            continue;
        }
        // The queue is empty but a stream thread is still busy, so poll again shortly, with the
        // mutex released.
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Ostrel
