#pragma once
// The cache of raster shaders specialised per key, with its compile threads.
//
// Every key a frame draws is submitted once; a pool of idle-priority
// "Ostrel Shader" threads builds its specialised shader in submission order
// and stores it under the key's hash. Until then (and for ever, when the
// build fails) the key's draws use the uber pipelines, so no draw waits for
// a compile. The queued map, not the shader map, decides whether a key is
// built: each key is built at most once between two clearShaders.
//
// The build itself is a seam: a RasterShaderBuilder turns a key into a
// SpecializedRasterShader with the inputs of the last setup. Without a
// builder every build stores nothing (the failed-build path), and the uber
// pipelines draw everything.
//
// Three mutexes, never held together: the queue's (queue, active workers,
// condition variable, the build inputs), the queued map's and the shader
// map's. find's pointer stays valid until clearShaders or destruction, which
// the renderer calls only while nothing is being recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ostrel/interpreter/raster_shader_cache.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/spirv_shader.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class ShaderLibrary;

// What a build made for one key: the graphics pipeline its draws use.
struct SpecializedRasterShader {
    ShaderKey key;
    std::unique_ptr<vantil::RenderPipeline> pipeline;
};

// The six embedded SPIR-V raster modules a SPIR-V build specialises, parsed
// for one device (bounded texture window or not): the vertex stage with and
// without the flat colour, the pixel stage with and without it, single- and
// multisampled. A module that failed to parse is marked, and no build uses
// it.
struct SpirvRasterModules {
    SpirvShader vertex[2];   // [no flat colour]
    SpirvShader pixel[2][2]; // [no flat colour][multisampled]
    bool vertexParsed[2] = {};
    bool pixelParsed[2][2] = {};
};

// The inputs of a build, as the last setup left them.
struct RasterShaderBuildInputs {
    vantil::RenderDevice* device = nullptr;
    vantil::RenderShaderFormat shaderFormat = vantil::RenderShaderFormat::UNKNOWN;
    vantil::RenderMultisampling multisampling;
    const ShaderLibrary* shaderLibrary = nullptr;
    // The layout every raster pipeline shares (the uber object's).
    const vantil::RenderPipelineLayout* pipelineLayout = nullptr;
    // The parsed modules of a SPIR-V setup (shared, so a build in progress
    // keeps the ones it started with across a new setup).
    std::shared_ptr<const SpirvRasterModules> spirvModules;
};

// Builds the specialised shader of a key; null or an exception stores
// nothing. Runs on a compile thread, with no cache lock held.
using RasterShaderBuilder =
    std::function<std::unique_ptr<SpecializedRasterShader>(const ShaderKey& key, const RasterShaderBuildInputs& inputs)>;

// The application's build: for SPIR-V, specialises the embedded raster
// modules with the key's values (on the calling thread's buffers) and makes
// the key's pipeline; a module that failed to parse or to specialise prints
// one message and stores nothing. Other shader formats build nothing (no
// DXIL can be made in this build), so their keys draw with the uber
// pipelines.
std::unique_ptr<SpecializedRasterShader> buildSpecializedRasterShader(const ShaderKey& key, const RasterShaderBuildInputs& inputs);

// The two parsed modules a build of `key` specialises: the vertex module by
// the flat colour (flags bit 3 set: none), the pixel module by the flat
// colour and by multisampling (2 samples or more); `parsed` when both are.
struct SpirvRasterModulePair {
    const SpirvShader* vertex = nullptr;
    const SpirvShader* pixel = nullptr;
    bool parsed = false;
};
SpirvRasterModulePair selectSpirvRasterModules(
    const SpirvRasterModules& modules, const ShaderKey& key, const vantil::RenderMultisampling& multisampling);

// Parses the six embedded modules for a device with or without descriptor
// indexing (bounded texture window without).
std::shared_ptr<SpirvRasterModules> setupSpirvRasterModules(bool descriptorIndexing);

// The compile and uber creation thread counts for a machine reporting
// `hardwareThreads` (0 counts as 1): max(1, n / 2) and max(1, n - 2).
struct RasterShaderThreadCounts {
    std::uint32_t compile = 1;
    std::uint32_t uber = 1;
};
RasterShaderThreadCounts rasterShaderThreadCounts(std::uint32_t hardwareThreads);

class GPURasterShaderCache;

namespace test_hooks {
// Returns true once no key is queued and no compile thread is building, or
// false when that has not happened within `timeout`.
bool wait_for_raster_shader_builds(GPURasterShaderCache& cache, std::chrono::milliseconds timeout);
// Returns true once the cache's destruction (or another stop of its
// threads) has told the first compile thread to stop, or false when that has
// not happened within `timeout`. For a test whose compile thread is held in a
// build while another thread destroys the cache: the cache lives on until
// that build is let go.
bool wait_for_raster_shader_stop(GPURasterShaderCache& cache, std::chrono::milliseconds timeout);
} // namespace test_hooks

class GPURasterShaderCache final : public RasterShaderCache {
public:
    // Starts `threadCount` compile threads, waiting for keys. Throws
    // std::system_error (resource unavailable) when a thread cannot be made,
    // after stopping the ones already started.
    GPURasterShaderCache(std::uint32_t threadCount, std::uint32_t uberThreadCount, RasterShaderBuilder builder = {});
    GPURasterShaderCache(const GPURasterShaderCache&) = delete;
    GPURasterShaderCache& operator=(const GPURasterShaderCache&) = delete;
    // Stops the threads one by one (a build in progress finishes and is
    // stored), then drops the shaders, the queue and the uber object.
    ~GPURasterShaderCache() override;

    // Stores the build inputs and replaces the uber object (the previous one
    // is destroyed once its pipelines exist); for SPIR-V also parses the
    // embedded raster modules (setupSpirvRasterModules). Queue and maps are
    // untouched.
    void setup(vantil::RenderDevice* device, vantil::RenderShaderFormat shaderFormat, const ShaderLibrary* shaderLibrary,
        const vantil::RenderMultisampling& multisampling);
    // Queues the key unless its hash was submitted since the last
    // clearShaders.
    void submit(const ShaderKey& key) override;
    // The shader stored under the key's hash, or null.
    SpecializedRasterShader* find(const ShaderKey& key);
    RasterShaderUber* getUber() override { return uber.get(); }
    GPURasterShaderUber* getGPUUber() { return uber.get(); }
    std::uint32_t shaderCount();
    // Drops every key no compile thread has taken yet (each stays submitted
    // until clearShaders); builds in progress go on.
    void dropQueued();
    // dropQueued, then waits (spinning) until every compile thread is idle;
    // a build in progress is stored first.
    void cancelQueued();
    // Destroys every stored shader and forgets every submitted hash.
    void clearShaders();

    std::uint32_t threadCount() const { return static_cast<std::uint32_t>(threads.size()); }
    std::uint32_t uberThreadCount() const { return uberThreads; }

private:
    friend bool test_hooks::wait_for_raster_shader_builds(GPURasterShaderCache& cache, std::chrono::milliseconds timeout);
    friend bool test_hooks::wait_for_raster_shader_stop(GPURasterShaderCache& cache, std::chrono::milliseconds timeout);

    struct CompilationThread {
        GPURasterShaderCache* cache = nullptr;
        std::thread thread;
        std::atomic<bool> running {false};
    };

    void threadLoop(CompilationThread* self);
    void stopThreads();

    RasterShaderBuilder builder;
    std::uint32_t uberThreads = 1;
    RasterShaderBuildInputs inputs; // under queueMutex
    std::unique_ptr<GPURasterShaderUber> uber;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::condition_variable workerIdle; // a compile thread went back to waiting
    std::deque<ShaderKey> queue;
    std::int32_t activeWorkers = 0;

    std::mutex queuedMutex;
    std::unordered_map<std::uint64_t, bool> queued;

    std::mutex shadersMutex;
    std::unordered_map<std::uint64_t, std::unique_ptr<SpecializedRasterShader>> shaders;

    std::vector<std::unique_ptr<CompilationThread>> threads;
};

} // namespace Ostrel
