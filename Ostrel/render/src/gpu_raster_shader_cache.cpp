/*
 * Compiles specialized raster shaders on background threads while draws can use the uber object
 * that setup creates. A key given to submit is marked as queued, waits in the queue, is built by a
 * worker from a copy of the current inputs, and ends in a map that find reads by hash. The queue,
 * the inputs and the active worker count share queueMutex, the shader map and the queued marks
 * have a mutex each, and no function here holds two of these at once. Call cancelQueued before
 * clearShaders, or a running build can store its shader after the clear.
 */
#include "ostrel/render/gpu_raster_shader_cache.h"

#include <algorithm>
#include <system_error>

#include "ostrel/render/render_workers.h"

namespace Ostrel {

// A count of 0, which the standard library uses for unknown, is treated as 1. Eight hardware
// threads give 4 and 6, while two or fewer give 1 and 1.
RasterShaderThreadCounts rasterShaderThreadCounts(std::uint32_t hardwareThreads) {
    const std::uint32_t n = std::max<std::uint32_t>(hardwareThreads, 1);
    return {std::max<std::uint32_t>(1, n / 2), n > 2 ? n - 2 : 1};
}

GPURasterShaderCache::GPURasterShaderCache(std::uint32_t threadCount, std::uint32_t uberThreadCount, RasterShaderBuilder builder)
    : builder(std::move(builder)), uberThreads(uberThreadCount) {
    // A worker counts as active until its first wait, so starting at the full number keeps the
    // count above zero until all of them have reached the queue.
    activeWorkers = static_cast<std::int32_t>(threadCount);
    try {
        for (std::uint32_t i = 0; i < threadCount; i++) {
            auto worker = std::make_unique<CompilationThread>();
            worker->cache = this;
            worker->running = true;
            CompilationThread* self = worker.get();
            threads.push_back(std::move(worker));
            self->thread = std::thread(&GPURasterShaderCache::threadLoop, this, self);
        }
    } catch (const std::system_error&) {
        // The record whose thread failed has none to join.
        if (!threads.empty() && !threads.back()->thread.joinable()) {
            threads.pop_back();
        }
        // A throwing constructor never reaches its destructor, and destroying a joinable
        // std::thread terminates the program, so the workers already started are joined here.
        stopThreads();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "raster shader compile thread");
    }
}

GPURasterShaderCache::~GPURasterShaderCache() {
    // Workers store into shaders and read the queue, so they must have ended before anything below
    // is released.
    stopThreads();
    {
        std::lock_guard lock(shadersMutex);
        shaders.clear();
    }
    queued.clear();
    queue.clear();
    uber.reset();
}

void GPURasterShaderCache::stopThreads() {
    for (const std::unique_ptr<CompilationThread>& worker : threads) {
        {
            std::lock_guard lock(queueMutex);
            // Cleared under queueMutex so that a worker cannot test its wait condition, miss the
            // change and then sleep through the wake-up.
            worker->running = false;
        }
        queueChanged.notify_all();
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
    threads.clear();
}

void GPURasterShaderCache::threadLoop(CompilationThread* self) {
    Thread::setCurrentName("Ostrel Shader");
    Thread::setCurrentPriority(Thread::Idle);
    while (self->running) {
        std::unique_lock lock(queueMutex);
        activeWorkers--;
        workerIdle.notify_all();
        queueChanged.wait(lock, [&] { return !self->running || !queue.empty(); });
        activeWorkers++;
        // The wait ended with nothing queued, so running was cleared and the loop condition ends
        // the thread.
        if (queue.empty()) {
            continue;
        }
        const ShaderKey key = queue.front();
        queue.pop_front();
        // Copied under the lock because setup can replace the inputs while the build runs
        // unlocked.
        const RasterShaderBuildInputs buildInputs = inputs;
        lock.unlock();

        std::unique_ptr<SpecializedRasterShader> shader;
        if (builder) {
            try {
                shader = builder(key, buildInputs);
            } catch (...) {
                // A failed build stores nothing; the key stays marked as
                // queued, so its draws keep the uber pipelines.
                shader.reset();
            }
        }
        if (shader != nullptr) {
            std::lock_guard shadersLock(shadersMutex);
            shaders[key.hash()] = std::move(shader);
        }
    }
}

void GPURasterShaderCache::setup(vantil::RenderDevice* device, vantil::RenderShaderFormat shaderFormat, const ShaderLibrary* shaderLibrary,
    const vantil::RenderMultisampling& multisampling) {
    std::unique_ptr<GPURasterShaderUber> next;
    if (device != nullptr) {
        next = std::make_unique<GPURasterShaderUber>(device, shaderFormat, multisampling, shaderLibrary, uberThreads);
    }
    std::shared_ptr<SpirvRasterModules> modules;
    if (device != nullptr && shaderFormat == vantil::RenderShaderFormat::SPIRV) {
        modules = setupSpirvRasterModules(device->getCapabilities().descriptorIndexing);
    }
    std::lock_guard lock(queueMutex);
    inputs.spirvModules = std::move(modules);
    inputs.device = device;
    inputs.shaderFormat = shaderFormat;
    inputs.multisampling = multisampling;
    inputs.shaderLibrary = shaderLibrary;
    inputs.pipelineLayout = next != nullptr ? next->pipelineLayout.get() : nullptr;
    uber = std::move(next); // the previous object waits for its pipelines
}

void GPURasterShaderCache::submit(const ShaderKey& key) {
    const std::uint64_t hash = key.hash();
    {
        std::lock_guard lock(queuedMutex);
        // A new hash starts out false, so a key is queued once until clearShaders, even if
        // dropQueued has removed it since.
        bool& flag = queued[hash];
        if (flag) {
            return;
        }
        flag = true;
    }
    {
        std::lock_guard lock(queueMutex);
        queue.push_back(key);
    }
    queueChanged.notify_all();
}

// Returns null while the shader is not built or when its build failed. The cache keeps ownership,
// so the pointer is dead after clearShaders.
SpecializedRasterShader* GPURasterShaderCache::find(const ShaderKey& key) {
    const std::uint64_t hash = key.hash();
    std::lock_guard lock(shadersMutex);
    const auto found = shaders.find(hash);
    return found != shaders.end() ? found->second.get() : nullptr;
}

std::uint32_t GPURasterShaderCache::shaderCount() {
    std::lock_guard lock(shadersMutex);
    return static_cast<std::uint32_t>(shaders.size());
}

void GPURasterShaderCache::dropQueued() {
    std::lock_guard lock(queueMutex);
    queue.clear();
}

void GPURasterShaderCache::cancelQueued() {
    dropQueued();
    while (true) {
        // Taken anew on each pass, because a finishing worker needs this mutex to lower
        // activeWorkers.
        std::lock_guard lock(queueMutex);
        if (activeWorkers <= 0) {
            return;
        }
    }
}

void GPURasterShaderCache::clearShaders() {
    {
        std::lock_guard lock(shadersMutex);
        shaders.clear();
    }
    std::lock_guard lock(queuedMutex);
    queued.clear();
}

namespace test_hooks {

bool wait_for_raster_shader_builds(GPURasterShaderCache& cache, std::chrono::milliseconds timeout) {
    std::unique_lock lock(cache.queueMutex);
    // Both tests are needed, since the queue is already empty while a worker builds the last key.
    return cache.workerIdle.wait_for(lock, timeout, [&] { return cache.queue.empty() && cache.activeWorkers <= 0; });
}

bool wait_for_raster_shader_stop(GPURasterShaderCache& cache, std::chrono::milliseconds timeout) {
    // stopThreads clears a worker's flag under the queue's lock and then
    // wakes every waiter of queueChanged.
    std::unique_lock lock(cache.queueMutex);
    return cache.queueChanged.wait_for(lock, timeout, [&] { return !cache.threads.empty() && !cache.threads.front()->running; });
}

} // namespace test_hooks

} // namespace Ostrel
