#pragma once
// One stream thread of the texture cache: its own worker on a copy queue, the
// thread, and the staging buffer of the last texture it loaded.

#include <atomic>
#include <memory>
#include <thread>

#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel {

struct GPUTextureCache::StreamThread {
    // Creates the worker, then starts the thread on the cache's
    // streamThreadLoop.
    explicit StreamThread(GPUTextureCache* cache);
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;
    // Stops the thread after the request it is serving, joins it, then
    // releases the staging buffer and the worker.
    ~StreamThread();

    std::unique_ptr<GPURenderWorker> worker;
    GPUTextureCache* cache;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> running {false};
    std::unique_ptr<vantil::RenderBuffer> uploadResource;
};

} // namespace Ostrel
