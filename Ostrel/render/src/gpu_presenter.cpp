/*
 * Turns one queued entry into frames on the swap chain. presentEntry copies the settings, runs the
 * queued uploads, picks a render target through chooseSource, then for each frame waits for a
 * generated target if needed, acquires an image, draws, reports progress, paces and presents. The
 * render mutex is held from the choice of source until the first frame is drawn, unless the source
 * is marked as displayed. A failed acquire or present only marks the swap chain invalid, and the
 * next updateSwapChain resizes it. threadStarted has to run first, as it creates the semaphores.
 */
#include "ostrel/render/gpu_presenter.h"

#include <algorithm>

#include "nucleon/time_source.h"
#include "ostrel/interpreter/precise_sleep.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/settings/renderer_hooks.h"

namespace Ostrel {

namespace {

using vantil::RenderBarrierScope;
using vantil::RenderTextureLayout;

// VI origins are 24-bit RDRAM addresses.
constexpr std::uint32_t viAddressMask = 0xFFFFFF;

void textureBarrier(vantil::RenderCommandList* list, vantil::RenderTexture* texture, RenderTextureLayout layout) {
    const vantil::RenderTextureBarrier barrier {texture, layout};
    list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &barrier, 1);
}

// True when one history entry agrees with the framebuffer in address, width and pixel size, and
// with the current VI in area. record.value is compared as a width.
bool matchesHistory(const Framebuffer& framebuffer, const VIHistory& history, const VI& vi) {
    for (const VIHistory::Entry& record : history.entries) {
        if ((record.vi.framebufferAddress() & viAddressMask) == framebuffer.addressStart && record.value == framebuffer.width &&
            record.vi.pixelSize() == framebuffer.siz && vi.sameArea(record.vi)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Gives the earliest time for the next present, or nothing before the first present, without a
// target rate, or when the target does not exceed the game's rate. A last present at 5,000,000,000
// ns with a target of 60 and a game rate of 30 gives 5,016,666,666 ns; the division drops the
// fraction.
std::optional<std::uint64_t> pacingDeadline(std::uint64_t lastPresentNs, std::uint32_t targetRate, std::uint32_t gameRate) {
    if (lastPresentNs == 0 || targetRate == 0 || targetRate <= gameRate) {
        return std::nullopt;
    }
    return lastPresentNs + 1'000'000'000ull / targetRate;
}

// Zero counts as an unknown rate, so the other one is used; of two known rates the lower wins. 144
// and 60 give 60, and so do 0 and 60.
std::uint32_t combinedRefreshRate(std::uint32_t swapChainRate, std::uint32_t windowRate) {
    if (swapChainRate == 0) {
        return windowRate;
    }
    if (windowRate == 0) {
        return swapChainRate;
    }
    return std::min(swapChainRate, windowRate);
}

// Walks the displayed addresses up to the first framebuffer that is the wanted one or, under
// skipBuffering, matches the history. That one is flagged as presented and returned as marked, so
// it can differ from the wanted one; entries after it keep their old flags. If none fits, the
// wanted framebuffer comes back unmarked.
PresentSource choosePresentSource(FramebufferManager& manager, const std::vector<std::uint32_t>& displayedAddresses,
    const VIHistory& history, const VI& vi, bool skipBuffering, Framebuffer* shown) {
    for (const std::uint32_t address : displayedAddresses) {
        Framebuffer* listed = manager.find(address);
        if (listed == nullptr) {
            continue;
        }
        listed->presented = false;
        if (listed == shown || (skipBuffering && matchesHistory(*listed, history, vi))) {
            listed->presented = true;
            return PresentSource {listed, true};
        }
    }
    return PresentSource {shown, false};
}

// ---- VIRenderer ------------------------------------------------------------

void VIRenderer::render(vantil::RenderCommandList* commandList, vantil::RenderDevice* device, const ShaderLibrary& library,
    const Source& source, const VI& vi, UserConfiguration::Filtering filtering, bool removeBlackBorders, std::uint32_t windowWidth,
    std::uint32_t windowHeight) {
    const ShaderRecord* program = &library.videoInterfacePixelScaling;
    const SamplerSet* samplers = &library.linear;
    if (filtering == UserConfiguration::Filtering::Nearest) {
        program = &library.videoInterfaceNearest;
        samplers = &library.nearest;
    } else if (filtering == UserConfiguration::Filtering::Linear) {
        program = &library.videoInterfaceLinear;
    }
    // The set is built around a sampler, so it is replaced only when the samplers change; going
    // between linear and pixel scaling keeps it. Writing a new texture into it for each draw
    // relies on drawFrame waiting for the GPU after every submit.
    if (set == nullptr || setSamplers != samplers) {
        set = std::make_unique<VideoInterfaceDescriptorSet>(samplers->borderBorder.get(), device);
        setSamplers = samplers;
    }
    set->get()->setTexture(set->gInput, source.texture, RenderTextureLayout::SHADER_READ);

    const VIFit fit =
        fitVideoInterface(vi.resolution(), source.resolutionScale, source.downsample, removeBlackBorders, windowWidth, windowHeight);
    // Rounding can empty the scissor even when the size is positive: a width of 0.4 in a window 20
    // wide gives x 9.8, and both 9.8 and 10.2 round to 10.
    if (fit.width <= 0.0f || fit.height <= 0.0f || fit.right <= fit.left || fit.bottom <= fit.top) {
        return;
    }
    const vantil::RenderViewport viewport {fit.x, fit.y, fit.width, fit.height, 0.0f, 1.0f};
    const vantil::RenderRect scissor {fit.left, fit.top, fit.right, fit.bottom};
    VideoInterfaceCB constants;
    constants.videoResolution = {fit.imageSize[0], fit.imageSize[1]};
    constants.textureResolution = {float(source.width), float(source.height)};
    constants.gamma = vi.gamma();
    commandList->setViewports(&viewport, 1);
    commandList->setScissors(&scissor, 1);
    commandList->setPipeline(program->pipeline.get());
    commandList->setGraphicsPipelineLayout(program->pipelineLayout.get());
    commandList->setGraphicsPushConstants(0, &constants);
    commandList->setGraphicsDescriptorSet(set->get(), 0);
    commandList->drawInstanced(3, 1, 0, 0);
}

// ---- GPUEntryPresenter -----------------------------------------------------

GPUEntryPresenter::GPUEntryPresenter(const References& references) : refs(references) {
}

// The worker is drained first, so that submitted work is finished with the framebuffers and
// semaphores before they are freed.
GPUEntryPresenter::~GPUEntryPresenter() {
    drainWorker();
    swapChainFramebuffers.clear();
    releaseSemaphores.clear();
    acquireSemaphore.reset();
    ownTarget.reset();
}

void GPUEntryPresenter::drainWorker() {
    if (refs.worker != nullptr && refs.worker->isValid()) {
        RenderWorkerExecution drain(refs.worker);
    }
}

// One acquire semaphore is enough, because drawFrame waits for the GPU before the next acquire.
// Presenting needs one semaphore per image, as the display may still be waiting on it until that
// image is acquired again.
void GPUEntryPresenter::threadStarted() {
    acquireSemaphore = refs.device->createCommandSemaphore();
    releaseSemaphores.clear();
    for (std::uint32_t i = 0; i < refs.swapChain->getTextureCount(); i++) {
        releaseSemaphores.push_back(refs.device->createCommandSemaphore());
    }
    displayTiming = refs.device->getCapabilities().displayTiming;
    swapChainValid = !refs.swapChain->needsResize();
}

void GPUEntryPresenter::storeRefreshRate(std::uint32_t windowRate) {
    std::scoped_lock config(refs.shared->configurationMutex);
    refs.shared->displayRefreshRate = combinedRefreshRate(swapChainRate, windowRate);
}

void GPUEntryPresenter::updateSwapChain() {
    vantil::RenderSwapChain* swapChain = refs.swapChain;
    bool resized = false;
    if (swapChain->needsResize() || !swapChainValid) {
        // Submitted work must be done before the images it draws to are replaced. The framebuffers
        // refer to the old images, so they go even if the resize fails, and presentEntry builds
        // new ones when it finds the list empty.
        drainWorker();
        const bool succeeded = swapChain->resize();
        swapChainFramebuffers.clear();
        if (succeeded) {
            {
                std::scoped_lock config(refs.shared->configurationMutex);
                QueueSharedState& shared = *refs.shared;
                // A resize forced by a failed present can end at the same size, and then
                // sizeChanged is not raised.
                if (shared.swapChainWidth != swapChain->getWidth() || shared.swapChainHeight != swapChain->getHeight()) {
                    shared.swapChainWidth = swapChain->getWidth();
                    shared.swapChainHeight = swapChain->getHeight();
                    shared.sizeChanged = true;
                }
            }
            while (releaseSemaphores.size() < swapChain->getTextureCount()) {
                releaseSemaphores.push_back(refs.device->createCommandSemaphore());
            }
        }
        swapChainValid = succeeded;
        resized = true;
    }
    if (refs.window != nullptr && (resized || refs.window->detectWindowMoved())) {
        refs.window->detectRefreshRate();
        storeRefreshRate(refs.window->getRefreshRate());
    }
    // The stored rate combines both sources, so a change in either one stores it anew. A missing
    // window passes 0, which leaves the swap chain's rate.
    if (displayTiming) {
        const std::uint32_t rate = swapChain->getRefreshRate();
        if (rate != swapChainRate) {
            swapChainRate = rate;
            storeRefreshRate(refs.window != nullptr ? refs.window->getRefreshRate() : 0);
        }
    }
}

bool GPUEntryPresenter::swapChainEmpty() { return refs.swapChain->isEmpty(); }

void GPUEntryPresenter::createSwapChainObjects() {
    vantil::RenderSwapChain* swapChain = refs.swapChain;
    for (std::uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        const vantil::RenderTexture* texture = swapChain->getTexture(i);
        vantil::RenderFramebufferDesc desc;
        desc.colorAttachments = &texture;
        desc.colorAttachmentsCount = 1;
        swapChainFramebuffers.push_back(refs.device->createFramebuffer(desc));
    }
    while (releaseSemaphores.size() < swapChain->getTextureCount()) {
        releaseSemaphores.push_back(refs.device->createCommandSemaphore());
    }
}

// Fallback when the VI address has no framebuffer or framebuffers are skipped: builds the image
// from RDRAM in a target kept by the presenter, at native scale. The render lock stays in chosen
// after the return, and presentEntry lets it go once the frame is drawn.
void GPUEntryPresenter::uploadRDRAM(PresentEntry& entry, Chosen& chosen) {
    QueueSharedState& shared = *refs.shared;
    const VI& vi = entry.vi;
    const VIResolution resolution = vi.resolution();
    // The caller holds the render mutex in chosen.renderLock.
    ownFramebuffer.addressStart = vi.framebufferAddress() & viAddressMask;
    ownFramebuffer.width = resolution.width;
    ownFramebuffer.height = resolution.height;
    ownFramebuffer.siz = static_cast<std::uint8_t>(vi.pixelSize());
    const bool usesHDR = shared.renderTargetManager.getUsesHDR();
    if (ownTarget == nullptr || ownTarget->usesHDR != usesHDR) {
        ownTarget = std::make_unique<GPURenderTarget>(ownFramebuffer.addressStart, RenderTargetType::Color, vantil::RenderMultisampling {},
            usesHDR);
    }
    ownTarget->address = ownFramebuffer.addressStart;
    ownFramebuffer.stagingBytes.clear();
    {
        RenderWorkerExecution execution(refs.worker);
        ownTarget->resize(refs.worker, resolution.width, resolution.height);
        ownTarget->resolutionScale = {1.0f, 1.0f};
        ownTarget->downsampleMultiplier = 1;
        // Cleared before the upload, so nothing of the previous entry remains where the upload
        // writes nothing or when no upload callback is set.
        ownTarget->clearColor(refs.worker);
        if (uploadRDRAMImage) {
            uploadRDRAMImage(refs.worker, entry, ownFramebuffer, *ownTarget);
        }
    }
    if (entry.rerun == 0 && vi.differs(history.latest())) {
        history.pushVI(vi, resolution.width);
    }
    chosen.target = ownTarget.get();
    chosen.frames = 1;
}

// Picks nothing for an invisible or empty VI, the RDRAM image when no framebuffer is found, and
// otherwise the colour target of a framebuffer. On return the caller holds the render lock through
// chosen, except when the VI was not shown or the source is marked. A marked source also takes its
// frame count from the record, which can be 0; presentEntry then draws nothing.
GPUEntryPresenter::Chosen GPUEntryPresenter::chooseSource(
    PresentEntry& entry, EnhancementConfiguration::PresentationMode mode, std::uint32_t recordTotal) {
    QueueSharedState& shared = *refs.shared;
    Chosen chosen;
    const VI& vi = entry.vi;
    const VIResolution resolution = vi.resolution();
    if (!vi.isVisible() || resolution.width == 0 || resolution.height == 0) {
        return chosen; // only the black clear
    }
    // The workload thread changes the framebuffer manager and the render
    // targets while it holds the render mutex: they are read under it too.
    // It is let go again below when the shown framebuffer is the one the
    // workload thread treats as displayed.
    chosen.renderLock = std::unique_lock(shared.renderMutex);
    FramebufferManager& manager = shared.framebufferManager;
    const bool skipFramebuffers = refs.skipFramebuffers != nullptr && refs.skipFramebuffers->load();
    Framebuffer* viFramebuffer = skipFramebuffers ? nullptr : manager.find(vi.framebufferAddress() & viAddressMask);
    if (viFramebuffer == nullptr) {
        uploadRDRAM(entry, chosen);
        return chosen;
    }
    Framebuffer* preferred = viFramebuffer;
    // An override address that finds nothing falls back to the VI's own framebuffer. An enabled
    // override also turns skipBuffering off, so the history cannot replace the choice.
    if (entry.overrideEnabled) {
        if (Framebuffer* overridden = manager.find(entry.overrideAddress); overridden != nullptr) {
            preferred = overridden;
        }
    }
    const bool skipBuffering = mode == EnhancementConfiguration::PresentationMode::SkipBuffering && !entry.overrideEnabled;
    PresentSource source;
    {
        std::scoped_lock targets(shared.targetMutex);
        source = choosePresentSource(manager, shared.displayedAddresses, history, vi, skipBuffering, preferred);
    }
    if (source.marked) {
        chosen.frames = recordTotal;
    }

    const Framebuffer& shown = *source.shown;
    auto* target = static_cast<GPURenderTarget*>(
        shared.renderTargetManager.get(RenderTargetKey {shown.addressStart, shown.width, shown.siz, RenderTargetType::Color}, true));
    // When the last use was as depth, the current pixels are in the depth target. They are copied
    // to the colour target, the only one handed on, which first takes over the depth target's size
    // and scale.
    if (shown.lastTargetType == static_cast<std::uint32_t>(RenderTargetType::Depth)) {
        auto* depth = static_cast<GPURenderTarget*>(
            shared.renderTargetManager.get(RenderTargetKey {shown.addressStart, shown.width, shown.siz, RenderTargetType::Depth}, true));
        if (!depth->isEmpty()) {
            RenderWorkerExecution execution(refs.worker);
            target->resize(refs.worker, depth->width, depth->height);
            target->resolutionScale = depth->resolutionScale;
            target->copyFromTarget(refs.worker, depth, 0, 0, std::int32_t(depth->width), std::int32_t(depth->height), refs.shaderLibrary);
        }
    }
    chosen.target = target->isEmpty() ? nullptr : target;
    // Updated after the choice, so the search above saw the history as it was before this entry.
    // The width stored is that of the VI's own framebuffer, even when an override is shown.
    if (entry.rerun == 0 && vi.differs(history.latest())) {
        history.pushVI(vi, viFramebuffer->width);
    }
    // Keeping the lock would block both sides: presentEntry waits for generated frames, and the
    // workload thread needs this mutex to draw them.
    if (source.marked) {
        chosen.renderLock.unlock(); // the workload thread draws generated frames meanwhile
    }
    return chosen;
}

// Draws one swap chain image and blocks until the GPU has finished. That wait lets the caller
// release the render lock, report the frame as consumed and use the acquire semaphore again right
// after the return. A null source gives a black frame, still with the hook and the inspector on
// top.
void GPUEntryPresenter::drawFrame(std::uint32_t imageIndex, GPURenderTarget* source, const PresentEntry& entry,
    UserConfiguration::Filtering filtering, bool removeBlackBorders) {
    GPURenderWorker* worker = refs.worker;
    vantil::RenderCommandList* list = worker->getCommandList();
    vantil::RenderSwapChain* swapChain = refs.swapChain;
    vantil::RenderTexture* image = swapChain->getTexture(imageIndex);
    vantil::RenderFramebuffer* framebuffer = swapChainFramebuffers[imageIndex].get();
    // The inspector stays put while the list is recorded and submitted.
    std::unique_lock<std::recursive_mutex> inspectorLock;
    if (refs.inspector != nullptr) {
        inspectorLock = std::unique_lock(refs.inspector->mutex);
    }

    list->begin();
    VIRenderer::Source drawn;
    if (source != nullptr) {
        const std::uint32_t downsample = std::max<std::uint32_t>(source->downsampleMultiplier, 1);
        // Below 2 the resolved texture is shown at the target's size. Otherwise the divided size
        // is passed on, so 1920x1440 with 2 becomes 960x720, and the floor of 1 keeps tiny targets
        // from reaching 0.
        if (downsample < 2) {
            source->resolve(worker, refs.shaderLibrary);
            drawn.texture = source->getResolvedTexture();
            drawn.width = source->width;
            drawn.height = source->height;
        } else {
            source->downsample(worker, refs.shaderLibrary);
            drawn.texture = source->downsampledTexture.get();
            drawn.width = std::max<std::uint32_t>(source->width / downsample, 1);
            drawn.height = std::max<std::uint32_t>(source->height / downsample, 1);
        }
        drawn.resolutionScale = source->resolutionScale;
        drawn.downsample = downsample;
        if (drawn.texture != nullptr) {
            textureBarrier(list, drawn.texture, RenderTextureLayout::SHADER_READ);
        }
    }
    textureBarrier(list, image, RenderTextureLayout::COLOR_WRITE);
    list->setFramebuffer(framebuffer);
    list->clearColor(0, vantil::RenderColor {0.0f, 0.0f, 0.0f, 1.0f});
    if (drawn.texture != nullptr) {
        viRenderer.render(list, refs.device, *refs.shaderLibrary, drawn, entry.vi, filtering, removeBlackBorders,
            swapChain->getWidth(), swapChain->getHeight());
    }
    if (const RendererFrameHook hook = getFrameHook(); hook != nullptr) {
        hook(list, framebuffer);
    }
    if (refs.inspector != nullptr && refs.inspector->inspector != nullptr) {
        refs.inspector->inspector->draw(list);
    }
    list->setFramebuffer(nullptr);
    textureBarrier(list, image, RenderTextureLayout::PRESENT);
    list->end();

    const vantil::RenderCommandList* lists[] = {list};
    vantil::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    vantil::RenderCommandSemaphore* signals[] = {releaseSemaphores[imageIndex].get()};
    // The list waits for the acquired image and signals the semaphore that belongs to this image,
    // which presentEntry passes on to present.
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
    worker->wait();
}

void GPUEntryPresenter::presentEntry(PresentEntry& entry, PresentProgress& progress) {
    QueueSharedState& shared = *refs.shared;
    vantil::RenderSwapChain* swapChain = refs.swapChain;

    // 1: the configuration and the current record.
    std::array<float, 2> resolutionScale;
    EnhancementConfiguration::PresentationMode mode;
    bool removeBlackBorders = false;
    UserConfiguration::Filtering filtering;
    std::uint32_t targetRate = 0;
    {
        std::scoped_lock config(shared.configurationMutex);
        resolutionScale = shared.resolutionScale;
        mode = shared.enhancementConfig.presentationMode;
        removeBlackBorders = shared.enhancementConfig.removeBlackBorders;
        filtering = shared.userConfig.filtering;
        targetRate = shared.targetRate;
    }
    std::uint32_t gameRate = 0;
    std::uint32_t recordIndex = 0;
    std::uint32_t recordTotal = 0;
    {
        std::scoped_lock records(shared.presentRecordMutex);
        gameRate = shared.workloadGameRate;
        // Read once and used to the end, so all frames of this entry count on the same record even
        // if the shared index moves on.
        recordIndex = shared.presentRecordIndex;
        recordTotal = shared.presentRecords[recordIndex].total;
    }

    // 2: the RAM uploads queued with the entry.
    if (!entry.operations.empty() && recordOperations && refs.operationsPool != nullptr && refs.operationsMutex != nullptr) {
        std::scoped_lock operations(*refs.operationsMutex);
        RenderWorkerExecution execution(refs.worker);
        recordOperations(refs.worker, entry.operations, *refs.operationsPool, resolutionScale);
    }

    // 3-4
    Chosen chosen = chooseSource(entry, mode, recordTotal);
    if (swapChainFramebuffers.empty() && !swapChain->isEmpty()) {
        createSwapChainObjects();
    }

    // 5-6
    if (chosen.frames < 1) {
        return;
    }
    const bool multisampled = shared.renderTargetManager.getMultisampling().sampleCount >= 2;
    // Without multisampling, frame 0 is the chosen target and the generated ones follow: q 1 reads
    // target 0, q 2 reads target 1. With multisampling, frame 0 is a generated one too, so q and
    // the index are equal.
    const std::uint32_t offset = multisampled ? 0 : 1; // subtracted from q
    std::uint32_t frameCount = chosen.frames;
    for (std::uint32_t q = 0; q < frameCount; q++) {
        GPURenderTarget* source = chosen.target;
        bool consume = false;
        bool consumeAll = false;
        std::uint32_t consumed = 0;
        if (chosen.frames >= 2 && (q > 0 || multisampled)) {
            const std::uint32_t index = q - offset;
            std::unique_lock records(shared.presentRecordMutex);
            // Wakes for a finished frame, for a record completed without it, or for a stop.
            // Equality is enough in the second case, because the loop ends at the first frame that
            // is short, so produced has already reached index.
            shared.presentRecordCondition.wait(records, [&] {
                const PresentRecord& record = shared.presentRecords[recordIndex];
                return record.produced > index || (record.produced == index && record.complete) || !progress.running();
            });
            const PresentRecord& record = shared.presentRecords[recordIndex];
            consume = true;
            if (record.produced > index) {
                consumed = record.consumed + 1;
            } else {
                // The workload thread stopped short (or the queue stops).
                frameCount = std::min(q + 1, index);
                consumeAll = true;
            }
            records.unlock();
            source = nullptr;
            if (q < frameCount) {
                std::scoped_lock targets(shared.targetMutex);
                if (index < shared.interpolationTargets.size()) {
                    source = shared.interpolationTargets[index].get();
                }
            }
        } else if (chosen.frames == 1) {
            consume = true;
            consumeAll = true;
        }

        bool acquired = false;
        std::uint32_t imageIndex = 0;
        // Once the swap chain is invalid the remaining frames are not drawn, yet the loop still
        // waits for them and counts them, so the other thread is not left waiting on the record.
        if (q < frameCount && swapChainValid) {
            if (!swapChain->acquireTexture(acquireSemaphore.get(), &imageIndex)) {
                swapChainValid = false;
            } else if (imageIndex < swapChainFramebuffers.size() && imageIndex < releaseSemaphores.size()) {
                acquired = true;
                drawFrame(imageIndex, source, entry, filtering, removeBlackBorders);
            } else {
                swapChainValid = false;
            }
        }
        // The first frame is drawn or skipped by now, so the target is no longer needed. Letting
        // go here keeps the pacing sleep below from holding up the workload thread.
        if (chosen.renderLock.owns_lock()) {
            chosen.renderLock.unlock();
        }
        if (consume) {
            {
                // Counted only after drawFrame has waited for the GPU, so the count does not cover
                // a target that is still being read.
                std::scoped_lock records(shared.presentRecordMutex);
                PresentRecord& record = shared.presentRecords[recordIndex];
                record.consumed = consumeAll ? record.total : consumed;
            }
            shared.presentRecordCondition.notify_all();
        }
        // Reported before the pacing sleep, so a thread in waitForPresentId is not delayed by it,
        // and also when no image was acquired.
        if (q == 0) {
            progress.firstFrameDone();
        }
        if (acquired && swapChainValid) {
            if (const std::optional<std::uint64_t> deadline = pacingDeadline(lastPresentTime, targetRate, gameRate)) {
                preciseSleepUntil(*deadline);
            }
            if (refs.presentWait) {
                swapChain->wait();
            }
            // Taken after the sleep and the wait, so the next deadline counts from the actual
            // present and a late frame is not made up for by a shorter gap.
            lastPresentTime = nucleon::time_source().now_ns();
            vantil::RenderCommandSemaphore* waits[] = {releaseSemaphores[imageIndex].get()};
            if (!swapChain->present(imageIndex, waits, 1)) {
                swapChainValid = false;
            }
            presentTimer.logAndRestart();
        }
    }
}

// Submits a last small list that waits on the acquire semaphore, so the semaphore is not left
// signalled, and returns when the GPU is done. A null semaphore means threadStarted has not run,
// and there is nothing to finish.
void GPUEntryPresenter::threadStopping() {
    vantil::RenderSwapChain* swapChain = refs.swapChain;
    if (swapChain->isEmpty() || acquireSemaphore == nullptr) {
        return;
    }
    std::uint32_t imageIndex = 0;
    if (!swapChain->acquireTexture(acquireSemaphore.get(), &imageIndex)) {
        return;
    }
    GPURenderWorker* worker = refs.worker;
    vantil::RenderCommandList* list = worker->getCommandList();
    list->begin();
    if (vantil::RenderTexture* image = swapChain->getTexture(imageIndex); image != nullptr) {
        textureBarrier(list, image, RenderTextureLayout::COLOR_WRITE);
    }
    list->end();
    const vantil::RenderCommandList* lists[] = {list};
    vantil::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
    worker->wait();
}

} // namespace Ostrel
