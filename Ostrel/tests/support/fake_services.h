#pragma once
// Recording fakes of everything the State reaches above the interpreter, for
// the renderer's tests: no threads, no GPU unless a test hands in a device.
//
// Every fake writes one line per call into a shared CallLog
// ("<object>.<operation> <arguments>"), so a test checks the order of calls
// across services. FakeServices owns one of each and fills a StateExternals
// and its StateServices with them; the objects the State makes itself (vertex
// processor, framebuffer renderer, framebuffer cache, render-target manager,
// render targets) are owned by the State and reachable through FakeServices'
// pointers.
//
// The two rings have the queues' cursors (read 0, write 0, free 3 for the
// workload ring; all 0 for the present ring). With `consumeImmediately` (the
// default) a published slot is consumed at once, as if the consumer thread
// had been waiting, so publishing never blocks; without it a publish that
// would wait for the consumer fails the test instead of hanging.
//
// An operation added to an interface gets its recording here, so every test
// of the State keeps one set of fakes.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/framebuffer_renderer.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/present_queue.h"
#include "ostrel/interpreter/raster_shader_cache.h"
#include "ostrel/interpreter/render_targets.h"
#include "ostrel/interpreter/render_worker.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/texture_cache.h"
#include "ostrel/interpreter/vertex_processor.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/interpreter/workload_queue.h"

namespace Ostrel::test {

class CallLog {
public:
    void add(std::string line) { lines.push_back(std::move(line)); }
    // Lines that start with `prefix`.
    std::vector<std::string> matching(const std::string& prefix) const;
    void clear() { lines.clear(); }

    std::vector<std::string> lines;
};

class FakeRenderWorker : public RenderWorker {
public:
    explicit FakeRenderWorker(CallLog& log, vantil::RenderDevice* device = nullptr, vantil::RenderCommandList* commandList = nullptr)
        : log(log), device(device), commandList(commandList) {}
    vantil::RenderDevice* getDevice() const override { return device; }
    vantil::RenderCommandList* getCommandList() const override { return commandList; }
    void execute() override { log.add("worker.execute"); }
    void wait() override { log.add("worker.wait"); }

    CallLog& log;
    vantil::RenderDevice* device;
    vantil::RenderCommandList* commandList;
};

// Keeps a copy of every submitted list.
class FakeBufferUploader : public BufferUploader {
public:
    FakeBufferUploader(CallLog& log, std::string name) : log(log), name(std::move(name)) {}
    void submit(RenderWorker* worker, const std::vector<Upload>& uploads) override;
    void recordBarriersBefore(RenderWorker*) override { log.add(name + ".recordBarriersBefore"); }
    void recordCopies(RenderWorker*) override { log.add(name + ".recordCopies"); }
    void recordBarriersAfter(RenderWorker*) override { log.add(name + ".recordBarriersAfter"); }
    void waitForUploads() override { log.add(name + ".waitForUploads"); }

    CallLog& log;
    std::string name;
    std::vector<std::vector<Upload>> submissions;
};

class FakeTextureCache : public TextureCache {
public:
    struct QueuedUpload {
        std::uint64_t hash = 0;
        std::uint64_t creationFrame = 0;
        std::uint32_t byteCount = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t tlut = 0;
        LoadTile loadTile;
        bool decodeTMEM = false;
    };

    explicit FakeTextureCache(CallLog& log) : log(log) {}
    void queueGPUUploadTMEM(std::uint64_t hash, std::uint64_t creationFrame, const std::uint8_t* tmemBytes, std::uint32_t byteCount,
        std::uint32_t width, std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM) override;
    void waitForGPUUploads() override { log.add("textureCache.waitForGPUUploads"); }
    // The position of the hash in `held`; false when it is not there.
    bool useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex) override;
    bool hasReplacement(std::uint64_t hash) override;
    // Whether the hash is in `held`.
    bool hasTexture(std::uint64_t hash) override;
    // Hands out `toEvict` (then empties it).
    bool evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes) override;
    void incrementLock() override;
    void decrementLock() override;

    CallLog& log;
    std::vector<QueuedUpload> uploads;
    std::vector<std::uint64_t> held;         // hashes the cache holds, in slot order
    std::vector<std::uint64_t> replacements; // hashes with a replacement
    std::vector<std::uint64_t> toEvict;
    std::int32_t lockCount = 0;
};

class FakeRasterShaderUber : public RasterShaderUber {
public:
    explicit FakeRasterShaderUber(CallLog& log) : log(log) {}
    void waitForPipelineCreation() override { log.add("uber.waitForPipelineCreation"); }

    CallLog& log;
};

class FakeRasterShaderCache : public RasterShaderCache {
public:
    explicit FakeRasterShaderCache(CallLog& log) : log(log), uber(log) {}
    void submit(const RenderParams& key) override;
    RasterShaderUber* getUber() override { return &uber; }

    CallLog& log;
    FakeRasterShaderUber uber;
    std::vector<RenderParams> submitted;
};

// A target that only tracks its size.
class FakeRenderTarget : public RenderTarget {
public:
    FakeRenderTarget(
        CallLog& log, std::uint32_t address, RenderTargetType type, const vantil::RenderMultisampling& multisampling, bool usesHDR)
        : log(log), address(address), type(type), multisampling(multisampling), usesHDR(usesHDR) {}
    bool resize(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight) override;
    bool isEmpty() const override { return width == 0; }
    void clearColor(RenderWorker*) override { log.add("target.clearColor " + std::to_string(address)); }
    void clearDepth(RenderWorker*) override { log.add("target.clearDepth " + std::to_string(address)); }
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, std::int32_t x, std::int32_t y, std::int32_t copyWidth,
        std::int32_t copyHeight, ShaderLibrary* shaderLibrary) override;
    void copyFromStorage(RenderWorker* worker, PooledTexture* texture, std::uint32_t storageWidth, std::uint32_t rowCount,
        std::uint32_t rowStart, ShaderLibrary* shaderLibrary) override;

    CallLog& log;
    std::uint32_t address;
    RenderTargetType type;
    vantil::RenderMultisampling multisampling;
    bool usesHDR;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class FakeRenderTargetManager : public RenderTargetManager {
public:
    explicit FakeRenderTargetManager(CallLog& log) : log(log) {}
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false) override;
    void setMultisampling(const vantil::RenderMultisampling& value) override;
    void setUsesHDR(bool value) override;
    const vantil::RenderMultisampling& getMultisampling() const override { return multisampling; }
    bool getUsesHDR() const override { return usesHDR; }
    void destroyAll() override;

    CallLog& log;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<FakeRenderTarget>>> targets; // by key hash
    vantil::RenderMultisampling multisampling;
    bool usesHDR = false;
};

class FakeFramebufferCache : public FramebufferCache {
public:
    explicit FakeFramebufferCache(CallLog& log) : log(log) {}
    FramebufferCacheEntry* get(const FramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget) override;
    void removeTarget(const RenderTarget* target) override;
    void clear() override;

    CallLog& log;
    std::vector<std::unique_ptr<FramebufferCacheEntry>> entries;
};

class FakeVertexProcessor : public VertexProcessor {
public:
    explicit FakeVertexProcessor(CallLog& log) : log(log) {}
    void bind(Workload& workload, float prevFrameWeight, float curFrameWeight) override;
    void record(RenderWorker* worker, ShaderLibrary* shaderLibrary, Workload& workload) override;

    CallLog& log;
};

class FakeFramebufferRenderer : public FramebufferRenderer {
public:
    explicit FakeFramebufferRenderer(CallLog& log) : log(log) {}
    void resetWorkload(
        RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength, const vantil::RenderMultisampling& multisampling) override;
    void addFramebufferPair(const PairParams& params) override;
    void updateTextureCache(TextureCache*) override { log.add("framebufferRenderer.updateTextureCache"); }
    void updateDrawTextures(const CallTile* callTiles, std::uint32_t count, GPUTile* gpuTiles, FramebufferManager& framebufferManager,
        TextureCache* textureCache, std::uint64_t frame) override;
    void upload(RenderWorker*, Workload&) override { log.add("framebufferRenderer.upload"); }
    void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders, VertexProcessor* vertexProcessor,
        VertexProcessor* worldPass, Workload& workload) override;
    void recordFramebufferPair(RenderWorker*, std::uint32_t pairNumber) override;
    void waitForUploaders() override { log.add("framebufferRenderer.waitForUploaders"); }
    void endWorkload() override { log.add("framebufferRenderer.endWorkload"); }
    void resetMultisamplingPipelines() override { log.add("framebufferRenderer.resetMultisamplingPipelines"); }

    CallLog& log;
    std::vector<PairParams> pairs; // every addFramebufferPair since the last resetWorkload
};

class FakeWorkloadQueue : public WorkloadQueue {
public:
    explicit FakeWorkloadQueue(CallLog& log, PooledTextureSetFactory texturePoolSets = {});
    Workload& slot(std::uint32_t index) override { return *slots.at(index); }
    std::uint32_t writeSlotIndex() const override { return writeCursor; }
    std::uint32_t currentSlot() const override { return (writeCursor + 3) & 3; }
    void advanceWriteCursor() override;
    void commit() override;
    void waitForIdle() override { log.add("workloadQueue.waitForIdle"); }
    void waitForWorkloadId(std::uint64_t id) override;

    CallLog& log;
    std::array<std::unique_ptr<Workload>, slotCount> slots;
    std::uint32_t readCursor = 0;
    std::uint32_t writeCursor = 0;
    std::uint32_t freeCursor = 3;
    std::uint64_t processedWorkloadId = 0;
    bool consumeImmediately = true;
    std::vector<std::uint64_t> processedIds; // workload ids in the order they were consumed

private:
    void consume();
};

class FakePresentQueue : public PresentQueue {
public:
    explicit FakePresentQueue(CallLog& log) : log(log) {}
    PresentEntry& entry(std::uint32_t index) override { return entries.at(index); }
    std::uint32_t writeSlotIndex() const override { return writeCursor; }
    std::uint32_t currentSlot() const override { return (writeCursor + 3) & 3; }
    void advanceWriteCursor() override;
    void commit() override;
    void waitForIdle() override { log.add("presentQueue.waitForIdle"); }
    void waitForPresentId(std::uint64_t id) override;
    bool inspectorActive() const override { return inspectorShown; }
    TexturePool& uploadTexturePool() override { return texturePool; }
    std::mutex& operationsLock() override { return operationsMutex; }

    CallLog& log;
    std::array<PresentEntry, entryCount> entries;
    bool inspectorShown = false;
    TexturePool texturePool {PooledTextureSetFactory {}};
    std::mutex operationsMutex;
    std::uint32_t readCursor = 0;
    std::uint32_t writeCursor = 0;
    std::uint32_t freeCursor = 0;
    std::uint64_t presentedId = 0;
    bool consumeImmediately = true;
    std::vector<std::uint64_t> presentedIds; // present ids in the order they were consumed

private:
    void consume();
};

class FakeServices {
public:
    // `device` (a lavapipe device in GPU tests, else none) goes to the worker
    // and the externals.
    explicit FakeServices(vantil::RenderDevice* device = nullptr);

    // Makers that log "services.make<Class>" and keep the pointers below;
    // the multisampling keeps the asked sample count (as a device with
    // programmable sample positions would); the shader library's precision
    // is `usesHDR`; pooled textures get `pooledTextureSets`. The RDRAM
    // seams log "framebufferManager.<operation> …"; the worker execution logs
    // "worker.begin" and then executes and waits on the worker.
    StateServices services();
    // Every reference set to the members below, and services().
    StateExternals externals();

    CallLog log;
    vantil::RenderDevice* device;
    FakeRenderWorker worker;
    FakeBufferUploader drawDataUploader;
    FakeBufferUploader transformsUploader;
    FakeBufferUploader tilesUploader;
    FakeWorkloadQueue workloadQueue;
    FakePresentQueue presentQueue;
    FakeRasterShaderCache rasterShaderCache;
    FakeTextureCache textureCache;
    Interpreter interpreter;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    UserConfiguration userConfig;
    ProfilingTimer apiDisplayListTimer {120};
    ProfilingTimer apiScreenUpdateTimer {120};
    bool usesHDR = false;
    PooledTextureSetFactory pooledTextureSets;

    // The RDRAM check's seams: findChangedInRAM reports the tracked
    // framebuffers at `changedAddresses`; uploadRAM appends one upload
    // operation per framebuffer (pooled texture id = its address), or lists
    // it as discarded when its address is in `tooChangedAddresses`.
    std::vector<std::uint32_t> changedAddresses;
    std::vector<std::uint32_t> tooChangedAddresses;
    // The framebuffer-operation and RDRAM-transfer seams log
    // "framebufferManager.<operation> …" and "framebuffer.<operation> …";
    // the transfer into RDRAM (which turns rendering to RAM on) is set only
    // with `renderToRAM`.
    bool renderToRAM = false;

    // Made by the State through the services; owned by it.
    FakeVertexProcessor* vertexProcessor = nullptr;
    FakeFramebufferRenderer* framebufferRenderer = nullptr;
    FakeFramebufferCache* framebufferCache = nullptr;
    FakeRenderTargetManager* renderTargetManager = nullptr;
    std::vector<FakeRenderTarget*> renderTargets;
};

} // namespace Ostrel::test
