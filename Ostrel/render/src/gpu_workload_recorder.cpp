/*
 * Turns one workload into a single GPU command list, submits it and waits for it to finish.
 * recordFrame holds the render mutex, runs the interpolation families, optionally redirects one
 * colour target to an interpolation target, and hands over to recordSlot. There the framebuffer
 * pairs are first measured and their targets grown, then given to the framebuffer renderer, and at
 * last recorded in order with their start and end operations. The PairPreparation entries filled
 * in the first step carry sizes, scales and addresses through the later ones. Lists such as
 * grownTargets, waitList and familyUploaders are members refilled for each frame, so frames must
 * be recorded one at a time.
 */
#include "ostrel/render/gpu_workload_recorder.h"

#include <algorithm>
#include <cmath>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/texture_cache.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/framebuffer_operations.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_library.h"
#include "ostrel/render/shader_services.h"

namespace Ostrel {

namespace {

// The target types as plain integers, the form in which a framebuffer's lastTargetType is stored
// and compared.
constexpr std::uint32_t colorType = static_cast<std::uint32_t>(RenderTargetType::Color);
constexpr std::uint32_t depthType = static_cast<std::uint32_t>(RenderTargetType::Depth);

// Runs `action` when the scope ends, also on an exception.
template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action(std::move(action)) {}
    // A copy would run the action a second time, so copying is ruled out.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // A destructor is noexcept by default, so an action that throws here ends the program.
    ~ScopeExit() { action(); }

private:
    Action action;
};

// Rounds to the nearest integer, halves away from zero: edge 5 at scale 1.5 gives 7.5 and so 8.
// Two rectangles that share an edge still share it after scaling.
std::int32_t scaledEdge(std::int32_t edge, float scale) {
    return static_cast<std::int32_t>(std::lround(static_cast<double>(edge) * scale));
}

// colorTarget and pairFramebufferKey both build their key here, so the target that is looked up
// and the framebuffer object's entry agree.
RenderTargetKey colorKeyOf(const FramebufferPair& pair) {
    return RenderTargetKey {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetType::Color};
}

// Bit 0 marks a pair whose colour address holds the image used as depth. preparePair gives such a
// pair a depth image at that address and no colour image.
bool depthIsColor(const FramebufferPair& pair) { return (pair.flags & 1) != 0; }

} // namespace

// Halves the scale once for tall pairs. With viHeight 240 the limit is 360 rows: 480 rows at scale
// {4, 4} with multiplier 2 become {2, 2} with multiplier 1, while 240 rows keep their values. A
// vertical scale under 2 is left alone, since half of it would fall below 1.
void pairScale(std::uint32_t rows, std::uint32_t viHeight, std::array<float, 2>& scale, std::uint32_t& downsampleMultiplier) {
    // An unknown height of 0 gives the same limit as a height of 240.
    const double limit = viHeight == 0 ? 360.0 : 1.5 * viHeight;
    if (static_cast<double>(rows) < limit || scale[1] < 2.0f) {
        return;
    }
    scale = {std::max(scale[0] / 2.0f, 1.0f), std::max(scale[1] / 2.0f, 1.0f)};
    // The multiplier is halved along with the scale and kept at 1 or more, so integer division
    // cannot bring it to 0.
    downsampleMultiplier = std::max<std::uint32_t>(downsampleMultiplier / 2, 1);
}

FixedRect scaledArea(const FixedRect& area, const std::array<float, 2>& scale) {
    // A null rectangle passes through unscaled, so its edges are not turned into other numbers.
    if (area.isNull()) {
        return area;
    }
    return FixedRect(scaledEdge(area.ulx, scale[0]), scaledEdge(area.uly, scale[1]), scaledEdge(area.lrx, scale[0]),
        scaledEdge(area.lry, scale[1]));
}

// Without a device the vertex processor, framebuffer cache and query pool stay null, and later
// code tests for that. The world pass and the framebuffer renderer are created either way and are
// used without a test.
GPUWorkloadRecorder::GPUWorkloadRecorder(const References& references) : refs(references), texturePool(pooledTextureSetFactory()) {
    if (refs.device != nullptr) {
        vertexProcessor = std::make_unique<GPUVertexProcessor>(refs.device);
        framebufferCache = std::make_unique<GPUFramebufferCache>(refs.device);
        // Two queries: one timestamp at the start of the list and one at its end.
        queryPool = refs.device->createQueryPool(2);
        for (InterpolationFamily* family :
            std::initializer_list<InterpolationFamily*> {&viewProjectionFamily, &worldFamily, &tileFamily, &lookAtFamily}) {
            family->setup(refs.device);
        }
    }
    worldPass = std::make_unique<WorldVertexProcessor>(refs.device);
    framebufferRenderer = std::make_unique<GPUFramebufferRenderer>(refs.device, refs.shaderLibrary);
    framebufferRenderer->textureCacheAccess = gpuTextureCacheAccess();
}

// The renderer and the objects it refers to go before the pool and targets.
GPUWorkloadRecorder::~GPUWorkloadRecorder() {
    framebufferRenderer.reset();
    // Cache entries may have been made with ownDepthTarget as their depth image, so the cache goes
    // before that target.
    framebufferCache.reset();
    ownDepthTarget.reset();
    queryPool.reset();
    worldPass.reset();
    vertexProcessor.reset();
}

// Appends until there are `count` targets; those already present keep the address and HDR setting
// they were made with. No lock is taken here, while recordFrame reads the same vector under
// targetMutex, so a caller that may overlap with recording has to hold that mutex.
void GPUWorkloadRecorder::growInterpolationTargets(QueueSharedState& shared, std::uint32_t count, const RenderTargetKey& key) {
    vantil::RenderMultisampling single = shared.renderTargetManager.getMultisampling();
    // One sample per pixel, whatever the manager uses: these targets are either drawn to directly
    // when multisampling is off, or receive the resolved image when it is on.
    single.sampleCount = 1;
    single.sampleLocationsEnabled = false;
    while (shared.interpolationTargets.size() < count) {
        shared.interpolationTargets.push_back(
            std::make_unique<GPURenderTarget>(key.address, RenderTargetType::Color, single, shared.renderTargetManager.getUsesHDR()));
    }
}

void GPUWorkloadRecorder::resetTargets(QueueSharedState& shared) {
    // The cached framebuffer objects refer to the manager's targets, so they are dropped before
    // the targets are destroyed.
    if (framebufferCache != nullptr) {
        framebufferCache->clear();
    }
    shared.renderTargetManager.destroyAll();
    clearTileCopies(shared.framebufferManager);
}

// Submits a one-group dispatch and waits for it. It opens the same worker command list that
// recordSlot fills, so the two must not overlap. Without a worker, list or idle pipeline nothing
// happens and the counter stays as it was.
void GPUWorkloadRecorder::recordIdleWork() {
    RenderWorker* worker = refs.worker;
    if (worker == nullptr || worker->getCommandList() == nullptr || refs.shaderLibrary == nullptr ||
        refs.shaderLibrary->idle.pipeline == nullptr) {
        return;
    }
    vantil::RenderCommandList* list = worker->getCommandList();
    list->begin();
    list->setPipeline(refs.shaderLibrary->idle.pipeline.get());
    list->setComputePipelineLayout(refs.shaderLibrary->idle.pipelineLayout.get());
    list->dispatch(1, 1, 1);
    list->end();
    worker->execute();
    worker->wait();
    idleDispatches++;
}

InterpolationMatchResult GPUWorkloadRecorder::matchScenes(
    InterpolationScene& current, const InterpolationScene* previous, std::span<Workload* const> workloads) {
    // Uploader 1 is the one recordSlot puts on its wait list when the frame says that deltas were
    // submitted. Without a worker no uploader is passed.
    return current.match(refs.worker, workloads, previous, refs.worker != nullptr ? refs.uploaders[1] : nullptr);
}

// Runs the families this frame needs and notes their uploaders in familyUploaders. The result is
// true just when the current scene is valid, which is also when the world family ran; recordFrame
// keeps it in worldPassBound to decide on the world-space pass.
bool GPUWorkloadRecorder::runFamilies(const WorkloadFrame& frame, const WorkloadParameters& params) {
    // Cleared before the early return, so that a frame without a scene does not wait on the
    // previous frame's uploaders.
    familyUploaders.clear();
    if (frame.currentScene == nullptr) {
        return false;
    }
    const InterpolationScene& current = *frame.currentScene;
    InterpolationContext context;
    context.worker = refs.worker;
    context.workloads = frame.workloads;
    context.current = &current;
    context.previous = frame.previousScene;
    context.curFrameWeight = frame.weights.current;
    context.prevFrameWeight = frame.weights.previous;
    context.aspectScale = params.aspectScale;
    // process comes before upload because upload sends what process has computed for this context.
    const auto run = [&](InterpolationFamily& family) {
        family.process(context);
        family.upload(context);
        if (family.uploader != nullptr) {
            familyUploaders.push_back(family.uploader.get());
        }
    };
    // The free camera's view reaches the picture only through this family,
    // so it also runs for a scene that matched nothing while one of its
    // workloads carries a projection override.
    const bool forcedView = std::any_of(current.slots.begin(), current.slots.end(),
        [&](std::uint32_t slot) { return frame.workloads[slot]->projectionOverride.enabled != 0; });
    // The tolerance keeps rounding noise from counting as an aspect change: a scale of 1.0000005
    // is treated as 1, while 1.00001 runs the family.
    if (std::fabs(params.aspectScale - 1.0f) > 0.000001f || current.valid || current.anyWorkloadFlagged(frame.workloads) || forcedView) {
        run(viewProjectionFamily);
    }
    if (current.valid) {
        run(worldFamily);
    }
    // The tile and look-at families depend on the match result alone, so they can run even when
    // the scene itself is not valid.
    if (frame.matched.tilesMoved) {
        run(tileFamily);
    }
    if (frame.matched.lookAtsPaired) {
        run(lookAtFamily);
    }
    return current.valid;
}

void GPUWorkloadRecorder::releaseMultisampleResources() {
    if (framebufferCache != nullptr) {
        // Framebuffer objects go before the depth target they may refer to.
        framebufferCache->clear();
    }
    // preparePair creates this target again, with the multisampling then in force, for the next
    // pair that has no depth image.
    ownDepthTarget.reset();
    framebufferRenderer->resetMultisamplingPipelines();
    // The renderer's pairs were given entries of the cache cleared above, so they must not outlive
    // it.
    framebufferRenderer->pairs.clear();
}

void GPUWorkloadRecorder::recordFrame(Workload& workload, const WorkloadFrame& frame) {
    QueueSharedState& shared = *refs.shared;
    // Held until the method returns, which includes the wait for the GPU in recordSlot.
    std::scoped_lock render(shared.renderMutex);
    const WorkloadParameters params = frame.parameters != nullptr ? *frame.parameters : WorkloadParameters {};
    const std::uint32_t sampleCount = shared.renderTargetManager.getMultisampling().sampleCount;
    recordingTimer.start();

    worldPassBound = runFamilies(frame, params);
    // A family's arrays are rewritten by the next frame only after its
    // uploader has copied them, also when this frame records nothing.
    ScopeExit waitForFamilies([&] {
        for (BufferUploader* family : familyUploaders) {
            family->waitForUploads();
        }
    });

    shared.framebufferManager.resetTracking();
    GPURenderTarget* target = nullptr;
    // The index counts from 1, and 0 means no interpolation target: index 1 selects element 0. An
    // index beyond the vector leaves the target null, and the frame is drawn to the ordinary
    // targets.
    if (frame.targetIndex != 0) {
        std::scoped_lock targets(shared.targetMutex);
        if (frame.targetIndex <= shared.interpolationTargets.size()) {
            target = shared.interpolationTargets[frame.targetIndex - 1].get();
        }
    }
    // With one sample, draws for the selected key go straight into the interpolation target. With
    // more samples the ordinary multisampled target is drawn, and recordSlot resolves it into the
    // interpolation target after the selected pair.
    const bool overridden = sampleCount < 2 && target != nullptr && frame.selectedKey.has_value();
    if (overridden) {
        shared.renderTargetManager.setOverride(*frame.selectedKey, target);
    }
    // grow compares against this pointer, so that resizing the interpolation target does not reset
    // the rows loaded into the framebuffer's own target.
    frameTarget = target;
    {
        // The override must not survive this frame, or later lookups of the selected key would
        // still find the interpolation target. The scope exit removes it also when recordSlot
        // throws.
        ScopeExit restore([&] {
            frameTarget = nullptr;
            if (overridden) {
                shared.renderTargetManager.removeOverride(*frame.selectedKey);
            }
        });
        recordSlot(workload, frame, params, sampleCount, target);
    }
    framebufferRenderer->endWorkload();
    // recordSlot returns after the GPU has finished, so the measured time includes that wait as
    // well as the recording.
    recordingTimer.end();
    recordingTimer.log();
    recordingTimer.clear();
}

namespace {

// The pairs and draw calls the debugger's limits leave of a workload.
struct DrawLimits {
    std::uint32_t pairCount = 0;
    std::uint32_t callCount = 0;
};

// A negative limit means no limit, and others are inclusive indices: lastPair 2 leaves three pairs
// and lastDrawCall 9 leaves ten calls. The pair count is capped because it bounds the loops over
// fbPairs; the call count needs no cap, as each pair takes no more than its own drawCallCount.
DrawLimits drawLimits(const Workload& workload) {
    DrawLimits limits;
    limits.pairCount = workload.drawLimit.lastPair >= 0
        ? std::min<std::uint32_t>(static_cast<std::uint32_t>(workload.drawLimit.lastPair) + 1, workload.fbPairCount)
        : workload.fbPairCount;
    limits.callCount =
        workload.drawLimit.lastDrawCall >= 0 ? static_cast<std::uint32_t>(workload.drawLimit.lastDrawCall) + 1 : workload.gameCallCount;
    return limits;
}

// Sets up the framebuffers of each pair's operations at the pair's scale;
// targets that grew (listed in `grownTargets`) lose their framebuffer
// objects.
void setupPairOperations(
    GPUWorkloadRecorder& recorder, Workload& workload, const WorkloadParameters& params, std::vector<RenderTarget*>& grownTargets) {
    const GPUWorkloadRecorder::References& refs = recorder.refs;
    if (refs.services.setupOperations) {
        FramebufferManager& manager = refs.shared->framebufferManager;
        // recorder.pairs has one entry for each pair within the draw limit, so operations of pairs
        // beyond it are not set up.
        for (std::uint32_t p = 0; p < recorder.pairs.size(); p++) {
            const FramebufferPair& pair = workload.fbPairs[p];
            const PairPreparation& prepared = recorder.pairs[p];
            // A pair with nothing drawn has no scale of its own and takes the frame's.
            const std::array<float, 2> scale = prepared.prepared ? prepared.resolutionScale : params.resolutionScale;
            refs.services.setupOperations(
                manager, refs.worker, pair.startOperations, scale, &refs.shared->renderTargetManager, grownTargets);
            refs.services.setupOperations(manager, refs.worker, pair.endOperations, scale, &refs.shared->renderTargetManager, grownTargets);
        }
    }
    // Done after all the pairs, since both preparePair and the operations above can add to the
    // list. An old framebuffer object would still refer to the image the target had before it
    // grew.
    if (recorder.framebufferCache != nullptr) {
        for (const RenderTarget* grown : grownTargets) {
            recorder.framebufferCache->removeTarget(grown);
        }
    }
}

// The vertex pass over every vertex at the frame's weights, and the
// world-space pass over the interpolated world transforms.
void bindVertexPasses(GPUWorkloadRecorder& recorder, Workload& workload, const WorkloadFrame& frame, bool worldPassBound) {
    // Both passes take the previous frame's weight first and the current one second.
    const float a = frame.weights.previous;
    const float b = frame.weights.current;
    workload.clearRasterOutputUse();
    if (recorder.vertexProcessor != nullptr) {
        recorder.vertexProcessor->bind(workload, a, b);
    }
    // The world-space pass needs the transforms of the world family, which ran only if the scene
    // was valid.
    if (worldPassBound) {
        workload.clearWorldOutputUse();
        recorder.worldPass->bind(workload, a, b);
    }
}

// The framebuffer object's key of a prepared pair; a colour target from
// outside the manager (the frame's interpolation target) gets entries of
// its own.
FramebufferKey pairFramebufferKey(const FramebufferPair& pair, const PairPreparation& prepared, const GPURenderTarget* color,
    const GPURenderTarget* interpolationTarget, std::uint32_t targetIndex) {
    FramebufferKey key;
    if (prepared.hasColor) {
        key.colorKey = colorKeyOf(pair);
        // The interpolation target is reached under the same colour key as the ordinary target.
        // The frame's target index keeps their entries apart, and those of different interpolation
        // targets too.
        if (interpolationTarget != nullptr && color == interpolationTarget) {
            key.discriminator = targetIndex;
        }
    }
    // A pair on the recorder's own depth target leaves the depth key at its default.
    if (prepared.hasDepth) {
        key.depthKey = RenderTargetKey {prepared.depthAddress, pair.colorWidth, pixelSize16, RenderTargetType::Depth};
    }
    return key;
}

// What the framebuffer renderer draws a prepared pair with (all but its
// framebuffer object and draw budget).
FramebufferRenderer::PairParams pairParamsOf(const GPUWorkloadRecorder& recorder, Workload& workload, std::uint32_t p,
    const PairPreparation& prepared, const WorkloadParameters& params) {
    const FramebufferPair& pair = workload.fbPairs[p];
    FramebufferRenderer::PairParams pairParams;
    pairParams.worker = recorder.refs.worker;
    pairParams.workload = &workload;
    pairParams.pairIndex = p;
    // The native width is unscaled, while the target size below is in scaled pixels.
    pairParams.nativeWidth = pair.colorWidth;
    pairParams.targetWidth = prepared.scaledSize.width;
    pairParams.targetHeight = prepared.scaledSize.height;
    pairParams.shaderCache = recorder.refs.rasterShaderCache;
    pairParams.resolutionScale = {prepared.resolutionScale[0], prepared.resolutionScale[1], 1.0f, 1.0f};
    pairParams.sourceAspect = params.nativeAspect;
    pairParams.targetAspect = params.targetAspect;
    pairParams.extendedAspectWeight = params.extendedAspectWeight;
    pairParams.horizontalMisalignment = static_cast<float>(prepared.scaledSize.misalignX);
    pairParams.ubershadersOnly = recorder.ubershadersOnly;
    pairParams.postBlendNoise = params.postBlendNoise;
    pairParams.postBlendNoiseNegative = params.postBlendNoiseNegative;
    return pairParams;
}

// The draws' texture records, sent to the texture-record uploader (which
// the list then waits for).
void uploadTextureRecords(
    GPUWorkloadRecorder& recorder, Workload& workload, TextureCache* textureCache, std::vector<BufferUploader*>& waitList) {
    DrawData& data = workload.drawData;
    if (data.callTiles.empty()) {
        return;
    }
    // One record for each call tile, sized before its pointer is taken. The upload holds a raw
    // pointer into gpuTiles, so the vector must not be resized until the wait for this uploader is
    // over.
    data.gpuTiles.resize(data.callTiles.size());
    const auto count = static_cast<std::uint32_t>(data.callTiles.size());
    recorder.framebufferRenderer->updateDrawTextures(
        data.callTiles.data(), count, data.gpuTiles.data(), recorder.refs.shared->framebufferManager, textureCache, workload.frameNumber);
    if (BufferUploader* tiles = recorder.refs.uploaders[2]; tiles != nullptr) {
        BufferUploader::Upload upload;
        upload.data = data.gpuTiles.data();
        upload.begin = 0;
        upload.end = count;
        upload.stride = sizeof(GPUTile);
        upload.bufferFlags = vantil::RenderBufferFlags::STORAGE;
        upload.target = &workload.drawBuffer(DrawBuffer::gpuTiles);
        tiles->submit(recorder.refs.worker, {upload});
        waitList.push_back(tiles);
    }
}

OperationRecording operationRecording(const GPUWorkloadRecorder::References& refs, Workload& workload, TextureCache* textureCache) {
    // snapshotId is left unset here, because recordSlot changes it for each pair.
    OperationRecording recording;
    recording.pool = &workload.uploadTexturePool;
    recording.snapshots = &workload.ramChanges;
    recording.targets = &refs.shared->renderTargetManager;
    recording.textureCache = textureCache;
    recording.cacheFrame = workload.frameNumber;
    recording.shaderLibrary = refs.shaderLibrary;
    return recording;
}

// After a pair's draws its colour and depth images are read by shaders.
void makeReadable(vantil::RenderCommandList& list, GPURenderTarget* colorTex, GPURenderTarget* depthTex) {
    // A pair may lack a colour target, so null targets and those without a texture are left out of
    // the barrier list.
    std::vector<vantil::RenderTextureBarrier> readable;
    for (GPURenderTarget* drawn : {colorTex, depthTex}) {
        if (drawn != nullptr && drawn->texture != nullptr) {
            readable.push_back({drawn->texture.get(), vantil::RenderTextureLayout::SHADER_READ});
        }
    }
    list.barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, readable.data(), static_cast<std::uint32_t>(readable.size()));
}

// Marks what a pair's draws wrote: the colour framebuffer's drawn area, and
// the depth framebuffer's when its contents count (it was loaded, held
// colour, is written, or the pair has no colour image).
void markDrawn(Framebuffer* color, Framebuffer* depth, const FramebufferPair& pair, const PairPreparation& prepared, std::uint64_t stamp,
    bool depthLoaded, bool depthWasColor) {
    if (color != nullptr) {
        // The pair's area is in native coordinates and modifiedRect in target pixels, hence the
        // scaling with the pair's own scale.
        color->modifiedRect.merge(scaledArea(pair.drawColorArea, prepared.resolutionScale));
        color->lastTargetType = colorType;
        color->fmt = pair.colorFmt;
        color->writeTimestamp = stamp;
    }
    // A pair without a colour image draws its depth at the colour address, so its drawn area is
    // the colour area.
    const FixedRect& depthArea = color != nullptr ? pair.drawDepthArea : pair.drawColorArea;
    // With a colour image, depth that was merely tested against, with nothing loaded or converted,
    // stays unmarked.
    if (depth != nullptr && !depthArea.isNull() && (color == nullptr || depthLoaded || depthWasColor || pair.depthWrite)) {
        depth->modifiedRect.merge(scaledArea(depthArea, prepared.resolutionScale));
        depth->lastTargetType = depthType;
        depth->fmt = formatDepth;
        depth->writeTimestamp = stamp;
    }
}

// Opens the list with its first timestamp (when timed).
void beginTimedList(vantil::RenderCommandList& list, vantil::RenderQueryPool* queryPool) {
    list.begin();
    if (queryPool != nullptr) {
        // Queries have to be reset before they are written again, so this precedes the first
        // timestamp.
        list.resetQueryPool(queryPool, 0, 2);
        list.writeTimestamp(queryPool, 0);
    }
}

// The GPU time between the list's two timestamps.
void logGpuTime(vantil::RenderQueryPool* queryPool, ProfilingTimer& gpuTimer) {
    if (queryPool == nullptr) {
        return;
    }
    queryPool->queryResults();
    const std::uint64_t* results = queryPool->getResults();
    // The values are unsigned, so a second timestamp below the first would wrap to a huge time;
    // such a result is skipped. A difference of 2500000 is logged as 2.5.
    if (results != nullptr && results[1] >= results[0]) {
        gpuTimer.logValue(static_cast<double>(results[1] - results[0]) / 1000000.0);
    }
}

} // namespace

// The loops over the pairs depend on their order. Every target must have its final size before
// framebuffer objects are fetched, and the renderer must know all its pairs before the set-up is
// recorded. The draws come last, and the method returns after the GPU has finished them.
void GPUWorkloadRecorder::recordSlot(Workload& workload, const WorkloadFrame& frame, const WorkloadParameters& params,
    std::uint32_t sampleCount, GPURenderTarget* interpolationTarget) {
    QueueSharedState& shared = *refs.shared;
    FramebufferManager& manager = shared.framebufferManager;
    RenderWorker* worker = refs.worker;
    bindVertexPasses(*this, workload, frame, worldPassBound);

    const DrawLimits limits = drawLimits(workload);
    const std::uint32_t pairCount = limits.pairCount;

    // Framebuffers and targets; targets that grew lose their framebuffer objects.
    grownTargets.clear();
    // assign replaces every entry, so no pair keeps a size or address from the previous frame.
    pairs.assign(pairCount, PairPreparation {});
    for (std::uint32_t p = 0; p < pairCount; p++) {
        preparePair(workload, p, params, pairs[p]);
    }
    setupPairOperations(*this, workload, params, grownTargets);

    // Textures stay alive until the GPU is done; the renderer's workload begins.
    TextureCache* textureCache = refs.textureCache;
    if (textureCache != nullptr) {
        textureCache->incrementLock();
    }
    // Balances the lock on each way out, including the early return without a command list, and
    // otherwise after the GPU wait.
    ScopeExit unlockTextures([&] {
        if (textureCache != nullptr) {
            textureCache->decrementLock();
        }
    });
    framebufferRenderer->updateTextureCache(textureCache);
    for (std::uint32_t p = 0; p < pairCount; p++) {
        manager.discardFramebuffers(workload.fbPairs[p].discardAddresses);
    }
    // The previous recorded list was waited for before recordSlot returned, so it no longer reads
    // these textures.
    texturePool.releaseAll();
    resetDescriptorSetIndex(manager);
    framebufferRenderer->resetWorkload(worker, ubershadersVisible, workload.ditherNoiseStrength, shared.renderTargetManager.getMultisampling());

    // The pairs' instructions, within the draw budget.
    std::uint32_t drawsGiven = 0;
    for (std::uint32_t p = 0; p < pairCount; p++) {
        const PairPreparation& prepared = pairs[p];
        if (!prepared.prepared || framebufferCache == nullptr) {
            continue;
        }
        const FramebufferPair& pair = workload.fbPairs[p];
        GPURenderTarget* color = prepared.hasColor ? colorTarget(workload, p) : nullptr;
        GPURenderTarget* depth = depthTarget(workload, p, prepared);
        const FramebufferKey key = pairFramebufferKey(pair, prepared, color, interpolationTarget, frame.targetIndex);
        FramebufferRenderer::PairParams pairParams = pairParamsOf(*this, workload, p, prepared, params);
        pairParams.cacheEntry = framebufferCache->get(key, color, depth);
        const std::uint32_t budget = limits.callCount > drawsGiven ? limits.callCount - drawsGiven : 0;
        pairParams.maxDraws = std::min(pair.drawCallCount, budget);
        drawsGiven += pairParams.maxDraws;
        framebufferRenderer->addFramebufferPair(pairParams);
    }

    // The texture records, uploaded while the list is recorded; the matched
    // vertex deltas and the families' buffers.
    waitList.clear();
    uploadTextureRecords(*this, workload, textureCache, waitList);
    // matchScenes sends its data through this uploader, so the list has to wait for it as well.
    if (frame.matched.deltasSubmitted && refs.uploaders[1] != nullptr) {
        waitList.push_back(refs.uploaders[1]);
    }
    waitList.insert(waitList.end(), familyUploaders.begin(), familyUploaders.end());

    // The list: timestamps around everything, set-up first.
    std::unique_lock<std::mutex> gpu;
    // When given, the mutex is held from before the list is opened until the GPU has finished.
    if (frame.gpuMutex != nullptr) {
        gpu = std::unique_lock(*frame.gpuMutex);
    }
    vantil::RenderCommandList* list = worker != nullptr ? worker->getCommandList() : nullptr;
    // Nothing is submitted here, yet recordFrame still waits for the families' uploaders.
    if (list == nullptr) {
        return;
    }
    beginTimedList(*list, queryPool.get());
    framebufferRenderer->upload(worker, workload);
    framebufferRenderer->recordSetup(worker, waitList, vertexProcessor.get(), worldPassBound ? worldPass.get() : nullptr, workload);

    // The pairs, with their framebuffers brought up to date first.
    std::uint32_t pairNumber = 0;
    OperationRecording recording = operationRecording(refs, workload, textureCache);
    for (std::uint32_t m = 0; m < pairCount; m++) {
        const FramebufferPair& pair = workload.fbPairs[m];
        // The pair index selects the RAM changes that belong to this point of the workload;
        // syncTarget passes the same index.
        recording.snapshotId = m;
        // Operations are recorded for pairs without draws too, since these can still copy
        // framebuffers.
        if (refs.services.recordOperations) {
            refs.services.recordOperations(manager, worker, pair.startOperations, recording);
        }
        const PairPreparation& prepared = pairs[m];
        if (prepared.prepared) {
            Framebuffer* color = prepared.hasColor ? colorFramebuffer(workload, m, prepared) : nullptr;
            Framebuffer* depth = prepared.hasDepth ? depthFramebuffer(workload, m, prepared) : nullptr;
            GPURenderTarget* colorTex = prepared.hasColor ? colorTarget(workload, m) : nullptr;
            GPURenderTarget* depthTex = depthTarget(workload, m, prepared);
            if (color != nullptr) {
                syncTarget(workload, m, *color, colorTex, false, pair.colorNeedsSync != 0);
            }
            bool depthWasColor = false;
            bool depthLoaded = false;
            if (depth != nullptr) {
                // Read before syncTarget, which resets the last target type on a clear or a
                // conversion.
                depthWasColor = depth->lastTargetType == colorType;
                // Without a colour image the depth image lies at the colour address, so the colour
                // flag tells whether to clear it.
                const bool clear = color != nullptr ? pair.depthNeedsSync != 0 : pair.colorNeedsSync != 0;
                depthLoaded = syncTarget(workload, m, *depth, depthTex, true, clear);
            }
            framebufferRenderer->recordFramebufferPair(worker, pairNumber++);
            makeReadable(*list, colorTex, depthTex);
            // Resolved right after the selected pair, before its end operations or later pairs can
            // change the colour target. The interpolation target takes the same size first.
            if (frame.selectedPairIndex == m && sampleCount > 1 && interpolationTarget != nullptr && colorTex != nullptr) {
                interpolationTarget->resize(worker, colorTex->width, colorTex->height);
                interpolationTarget->resolveFromTarget(worker, colorTex, refs.shaderLibrary);
            }
            // Colour and depth of a pair share one write timestamp, taken after its draws are
            // recorded.
            markDrawn(color, depth, pair, prepared, manager.nextWriteTimestamp(), depthLoaded, depthWasColor);
        }
        if (refs.services.recordOperations) {
            refs.services.recordOperations(manager, worker, pair.endOperations, recording);
        }
    }

    // One submission, waited for.
    if (queryPool != nullptr) {
        list->writeTimestamp(queryPool.get(), 1);
    }
    list->end();
    // The list reads buffers that the uploaders are still filling, so they must finish before it
    // is submitted.
    framebufferRenderer->waitForUploaders();
    worker->execute();
    worker->wait();
    submittedLists++;
    if (gpu.owns_lock()) {
        gpu.unlock();
    }
    // The query results are read after the wait, when both timestamps have been written.
    logGpuTime(queryPool.get(), gpuTimer);
}

// Fixes a pair's size, scale and addresses, registers its framebuffers and grows its targets. A
// pair with no drawn area returns early with `prepared` still false, and recordSlot then records
// only its operations.
void GPUWorkloadRecorder::preparePair(Workload& workload, std::uint32_t index, const WorkloadParameters& params, PairPreparation& prepared) {
    QueueSharedState& shared = *refs.shared;
    const FramebufferPair& pair = workload.fbPairs[index];
    if (pair.drawColorArea.isNull() || pair.drawColorArea.isEmpty()) {
        return;
    }
    // A negative bottom edge becomes 0 before the conversion, which would otherwise turn it into a
    // huge row count.
    prepared.rows = static_cast<std::uint32_t>(std::max(pair.drawColorArea.bottom(true), 0));
    prepared.resolutionScale = params.resolutionScale;
    prepared.downsampleMultiplier = params.downsampleMultiplier;
    // The order matters: the scale is halved for tall pairs first, then adjusted to the width, and
    // the size is computed from the final scale.
    pairScale(prepared.rows, workload.viResolution.height, prepared.resolutionScale, prepared.downsampleMultiplier);
    prepared.resolutionScale = GPURenderTarget::evenWidthScale(pair.colorWidth, prepared.resolutionScale);
    prepared.scaledSize = GPURenderTarget::computeScaledSize(pair.colorWidth, prepared.rows, prepared.resolutionScale);

    Framebuffer* depth = nullptr;
    // Depth is needed if the draws read or write it, or if the pair's colour address is itself the
    // depth image, in which case that address is used.
    if (pair.depthRead || pair.depthWrite || depthIsColor(pair)) {
        prepared.hasDepth = true;
        prepared.depthAddress = depthIsColor(pair) ? pair.colorAddress : pair.depthAddress;
        depth = depthFramebuffer(workload, index, prepared);
        depth->usedAsDepth = true;
    }
    Framebuffer* color = nullptr;
    if (!depthIsColor(pair)) {
        prepared.hasColor = true;
        prepared.colorAddress = pair.colorAddress;
        color = colorFramebuffer(workload, index, prepared);
    }
    prepared.prepared = true;

    GPURenderTarget* colorTex = prepared.hasColor ? colorTarget(workload, index) : nullptr;
    // Pairs without depth share one target, created on first use with the manager's multisampling,
    // since the images of one framebuffer normally need the same sample count.
    if (!prepared.hasDepth && ownDepthTarget == nullptr) {
        ownDepthTarget = std::make_unique<GPURenderTarget>(
            0, RenderTargetType::Depth, shared.renderTargetManager.getMultisampling(), shared.renderTargetManager.getUsesHDR());
    }
    GPURenderTarget* depthTex = depthTarget(workload, index, prepared);
    if (colorTex != nullptr) {
        grow(colorTex, prepared, color);
    }
    if (depthTex != nullptr) {
        grow(depthTex, prepared, depth);
    }
}

void GPUWorkloadRecorder::grow(GPURenderTarget* target, const PairPreparation& prepared, Framebuffer* framebuffer) {
    target->resolutionScale = prepared.resolutionScale;
    target->downsampleMultiplier = prepared.downsampleMultiplier;
    target->misalignX = prepared.scaledSize.misalignX;
    // The rest of one scaled pixel step: at scale 4 a misalignment of 1 gives 3. Without
    // misalignment it is 0 rather than the full 4.
    target->invMisalignX = prepared.scaledSize.misalignX != 0
        ? static_cast<std::int32_t>(std::lround(prepared.resolutionScale[1])) - prepared.scaledSize.misalignX
        : 0;
    if (framebuffer != nullptr && refs.services.recycleTransferBuffers) {
        refs.services.recycleTransferBuffers(*framebuffer);
    }
    if (target->resize(refs.worker, prepared.scaledSize.width, prepared.scaledSize.height)) {
        // Several pairs can share a target, so it is listed once however often it grows.
        if (std::find(grownTargets.begin(), grownTargets.end(), target) == grownTargets.end()) {
            grownTargets.push_back(target);
        }
        // Growth discarded the pixels of the framebuffer's own target:
        // every row is loaded again (a stand-in target keeps no rows).
        if (framebuffer != nullptr && target != frameTarget) {
            framebuffer->rowsLoaded = 0;
        }
    }
}

// The manager returns a reference, so the result is never null. preparePair and recordSlot pass
// the same address, size, width and rows for a pair.
Framebuffer* GPUWorkloadRecorder::colorFramebuffer(const Workload& workload, std::uint32_t index, const PairPreparation& prepared) {
    const FramebufferPair& pair = workload.fbPairs[index];
    return &refs.shared->framebufferManager.get(prepared.colorAddress, pair.colorSiz, pair.colorWidth, prepared.rows);
}

// Depth is always looked up with 16-bit pixels and the width of the pair's colour image.
Framebuffer* GPUWorkloadRecorder::depthFramebuffer(const Workload& workload, std::uint32_t index, const PairPreparation& prepared) {
    const FramebufferPair& pair = workload.fbPairs[index];
    return &refs.shared->framebufferManager.get(prepared.depthAddress, pixelSize16, pair.colorWidth, prepared.rows);
}

// While recordFrame's override is set, the selected key leads to the interpolation target instead
// of the manager's own.
GPURenderTarget* GPUWorkloadRecorder::colorTarget(const Workload& workload, std::uint32_t index) {
    return refs.shared->renderTargetManager.get(colorKeyOf(workload.fbPairs[index]));
}

GPURenderTarget* GPUWorkloadRecorder::depthTarget(const Workload& workload, std::uint32_t index, const PairPreparation& prepared) {
    if (!prepared.hasDepth) {
        return ownDepthTarget.get();
    }
    const FramebufferPair& pair = workload.fbPairs[index];
    return refs.shared->renderTargetManager.get(RenderTargetKey {prepared.depthAddress, pair.colorWidth, pixelSize16, RenderTargetType::Depth});
}

// Brings a target's contents up to date before a pair draws on it: clear or convert first, then
// load rows not yet loaded. The result is true only if rows were loaded from storage, which
// markDrawn takes as a sign that the depth contents count.
bool GPUWorkloadRecorder::syncTarget(
    Workload& workload, std::uint32_t pairIndex, Framebuffer& framebuffer, GPURenderTarget* target, bool depth, bool clear) {
    if (target == nullptr) {
        return false;
    }
    RenderWorker* worker = refs.worker;
    const std::uint32_t ownType = depth ? depthType : colorType;
    bool written = false;
    if (clear) {
        framebuffer.resetLastTarget();
        depth ? target->clearDepth(worker) : target->clearColor(worker);
        // A clear does not end the work: with the count at 0, RAM changes for any row can still be
        // loaded over the cleared image below.
        framebuffer.rowsLoaded = 0;
        written = true;
    } else if (framebuffer.lastTargetDiffers(ownType)) {
        // Last drawn as the other kind of image: convert it.
        const RenderTargetType otherType = depth ? RenderTargetType::Color : RenderTargetType::Depth;
        // The other image is found under its own key: colour with the framebuffer's pixel size,
        // depth with 16 bits.
        const std::uint32_t otherSiz = depth ? framebuffer.siz : pixelSize16;
        GPURenderTarget* other =
            refs.shared->renderTargetManager.get(RenderTargetKey {framebuffer.addressStart, framebuffer.width, otherSiz, otherType});
        if (other != nullptr && !other->isEmpty()) {
            // Copies the part both images have: 640x480 and 1280x720 share 640x480.
            target->copyFromTarget(worker, other, 0, 0, static_cast<std::int32_t>(std::min(target->width, other->width)),
                static_cast<std::int32_t>(std::min(target->height, other->height)), refs.shaderLibrary);
            written = true;
        }
        // Reset even if there was nothing to convert, so the conversion is not tried again;
        // markDrawn sets the type anew after the draws.
        framebuffer.resetLastTarget();
    }
    bool loaded = false;
    if (framebuffer.rowsLoaded < framebuffer.height) {
        PooledTexture* rows = refs.services.copyChangesToStorage
            ? refs.services.copyChangesToStorage(framebuffer, worker, workload.ramChanges,
                  depth ? RenderTargetType::Depth : RenderTargetType::Color, pairIndex, texturePool, refs.shaderLibrary)
            : nullptr;
        if (rows != nullptr) {
            // Loads the missing rows alone: with 200 of 240 rows loaded, 40 rows are copied
            // starting at row 200.
            target->copyFromStorage(
                worker, rows, framebuffer.width, framebuffer.height - framebuffer.rowsLoaded, framebuffer.rowsLoaded, refs.shaderLibrary);
            loaded = true;
        } else if (framebuffer.rowsLoaded == 0 && !written) {
            // Nothing to load into a target without contents: start from
            // opaque black or the far depth rather than undefined pixels.
            depth ? target->clearDepth(worker) : target->clearColor(worker);
        }
        // Set even when no rows were found, so the next call does no more loading until the
        // framebuffer gets taller, is cleared or its target grows.
        framebuffer.rowsLoaded = framebuffer.height;
    }
    return loaded;
}

} // namespace Ostrel
