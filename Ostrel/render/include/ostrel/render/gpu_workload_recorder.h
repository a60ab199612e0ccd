#pragma once
// The workload thread's GPU side: records and submits one frame of a
// Workload on the "Workload Graphics" worker. Per frame it prepares every
// framebuffer pair's framebuffers and render targets in the shared managers
// (at the configured resolution scale, halved for a pair much taller than
// the VI image), lets the framebuffer renderer build and record the pairs'
// draws, brings each target up to date before its pair (clears, colour and
// depth conversions, rows from RDRAM), stamps the framebuffers it wrote,
// executes the list once, waits for it and logs the GPU time from two
// timestamps.
//
// A generated in-between frame is the same workload recorded again with
// other weights into an interpolation target: without multisampling the
// displayed pair's colour key is redirected to that target for the frame
// (the framebuffer's own target stays untouched); with multisampling the
// own target is drawn and then resolved into it.
//
// Before a frame is recorded the per-workload buffer families
// (ostrel/render/interpolation_buffers.h) write the frame's transforms, tiles and
// lookAts into the workload's GPU buffers: the view-projection family when
// the aspect is widened, the scene was matched or a workload asks for it, the
// world family and the world-space pass when the scene was matched, the tile
// and lookAt families when matching found moved tiles or paired lookAts.
// The list waits for their uploaders before it runs.
//
// Rows loaded from the workload's RDRAM changes and the framebuffer
// operations go through the services below (unset: nothing is loaded, the
// rows count as loaded, and no operation is set up or recorded).
//
// Used on the workload thread only (the idle dispatch runs on the idle
// thread under the queue's GPU mutex); holds the shared renderMutex for the
// whole recording of a frame and the queue's GPU mutex from the start of
// the command list to the end of the GPU wait.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel/interpreter/profiling_timer.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/memory/texture_pool.h"
#include "ostrel/render/gpu_framebuffer_renderer.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/gpu_vertex_processor.h"
#include "ostrel/render/gpu_workload_queue.h"
#include "ostrel/render/interpolation_buffers.h"
#include "ostrel/settings/user_configuration.h"

namespace Ostrel {

class BufferUploader;
class RasterShaderCache;
class RenderWorker;
class ShaderLibrary;
class TextureCache;

// RDRAM transfers and framebuffer operations of the GPU side, the same
// operations the State's services name; unset members do nothing.
struct WorkloadRecorderServices {
    // Keeps only the most recently used transfer buffer of a framebuffer.
    decltype(StateServices::recycleTransferBuffers) recycleTransferBuffers;
    // The framebuffer's rows from the workload's RDRAM changes up to the
    // pair, uploaded into a pooled texture; null when there are none.
    decltype(StateServices::copyChangesToStorage) copyChangesToStorage;
    decltype(StateServices::setupOperations) setupOperations;
    decltype(StateServices::recordOperations) recordOperations;
};

// How one framebuffer pair is drawn in a frame.
struct PairPreparation {
    bool prepared = false;
    std::uint32_t rows = 0; // drawn rows (console pixels)
    std::array<float, 2> resolutionScale = {1.0f, 1.0f};
    std::uint32_t downsampleMultiplier = 1;
    GPURenderTarget::ScaledSize scaledSize;
    std::uint32_t colorAddress = 0; // framebuffers, when the pair has them
    std::uint32_t depthAddress = 0;
    bool hasColor = false;
    bool hasDepth = false;
};

// The scale a pair is drawn at: halved (not below 1, with the downsample
// multiplier) when the pair's rows reach 1.5 times the VI height (360 rows
// without one) and the vertical scale is at least 2.
void pairScale(std::uint32_t rows, std::uint32_t viHeight, std::array<float, 2>& scale, std::uint32_t& downsampleMultiplier);

// A quarter-pixel rectangle multiplied by a scale (null stays null).
FixedRect scaledArea(const FixedRect& area, const std::array<float, 2>& scale);

class GPUWorkloadRecorder final : public WorkloadRecorder {
public:
    struct References {
        vantil::RenderDevice* device = nullptr;
        RenderWorker* worker = nullptr; // "Workload Graphics"
        // The application's three uploaders: the second carries the
        // interpolation scenes' data, the third the texture records.
        std::array<BufferUploader*, 3> uploaders = {};
        QueueSharedState* shared = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        WorkloadRecorderServices services;
    };

    // Makes the vertex processor, the framebuffer cache, the framebuffer
    // renderer (reading the GPUTextureCache) and the timestamp pool on the
    // device.
    explicit GPUWorkloadRecorder(const References& references);
    GPUWorkloadRecorder(const GPUWorkloadRecorder&) = delete;
    GPUWorkloadRecorder& operator=(const GPUWorkloadRecorder&) = delete;
    ~GPUWorkloadRecorder() override;

    void recordFrame(Workload& workload, const WorkloadFrame& frame) override;
    void growInterpolationTargets(QueueSharedState& shared, std::uint32_t count, const RenderTargetKey& key) override;
    void resetTargets(QueueSharedState& shared) override;
    void recordIdleWork() override;
    InterpolationMatchResult matchScenes(
        InterpolationScene& current, const InterpolationScene* previous, std::span<Workload* const> workloads) override;
    // After the antialiasing setting changed, with both queues idle: drops
    // the framebuffer objects, the own depth target and the renderer's
    // per-pair resources.
    void releaseMultisampleResources();

    // The inspector's switches.
    std::atomic<bool> ubershadersOnly = false;
    std::atomic<bool> ubershadersVisible = false;

    References refs;
    std::unique_ptr<GPUVertexProcessor> vertexProcessor;
    // The buffer families of generated frames and the world-space pass.
    ViewProjectionInterpolator viewProjectionFamily;
    WorldTransformInterpolator worldFamily;
    TileInterpolator tileFamily;
    LookAtInterpolator lookAtFamily;
    std::unique_ptr<WorldVertexProcessor> worldPass;
    std::unique_ptr<GPUFramebufferCache> framebufferCache;
    std::unique_ptr<GPUFramebufferRenderer> framebufferRenderer;
    std::unique_ptr<vantil::RenderQueryPool> queryPool;
    // The depth target of pairs without a depth image (made on first use).
    std::unique_ptr<GPURenderTarget> ownDepthTarget;
    TexturePool texturePool;
    ProfilingTimer recordingTimer {120};
    ProfilingTimer gpuTimer {120};
    // Of the last recorded frame: how each pair was drawn, and the command
    // lists submitted so far.
    std::vector<PairPreparation> pairs;
    std::uint64_t submittedLists = 0;
    std::atomic<std::uint64_t> idleDispatches = 0;

private:
    void recordSlot(Workload& workload, const WorkloadFrame& frame, const WorkloadParameters& params, std::uint32_t sampleCount,
        GPURenderTarget* interpolationTarget);
    void preparePair(Workload& workload, std::uint32_t index, const WorkloadParameters& params, PairPreparation& prepared);
    // The pair's framebuffers (got again: discards may have dropped them)
    // and render targets.
    Framebuffer* colorFramebuffer(const Workload& workload, std::uint32_t index, const PairPreparation& prepared);
    Framebuffer* depthFramebuffer(const Workload& workload, std::uint32_t index, const PairPreparation& prepared);
    GPURenderTarget* colorTarget(const Workload& workload, std::uint32_t index);
    GPURenderTarget* depthTarget(const Workload& workload, std::uint32_t index, const PairPreparation& prepared);
    // Brings a target up to date before its pair's draws; true when rows
    // were loaded from RDRAM.
    bool syncTarget(Workload& workload, std::uint32_t pairIndex, Framebuffer& framebuffer, GPURenderTarget* target, bool depth,
        bool clear);
    void grow(GPURenderTarget* target, const PairPreparation& prepared, Framebuffer* framebuffer);
    // Runs the families the frame needs (their uploaders go to
    // `familyUploaders`); true when the world-space pass is to run.
    bool runFamilies(const WorkloadFrame& frame, const WorkloadParameters& params);

    GPURenderTarget* frameTarget = nullptr; // the interpolation target of the frame being recorded
    std::vector<RenderTarget*> grownTargets;
    std::vector<BufferUploader*> waitList;
    std::vector<BufferUploader*> familyUploaders; // of the frame being recorded
    bool worldPassBound = false;
};

} // namespace Ostrel
