/*
 * Carries out framebuffer operations on the GPU: uploads of changed RDRAM rows, copies of target
 * regions into tile textures, and reinterpretations of such tiles in another pixel format. Set-up
 * runs first, working out each tile's size, creating its texture and growing render targets;
 * recording then writes the commands. While walking the list, recording issues uploads, clears and
 * resolves at once but only collects tile draws and dispatches in a per-thread scratch, which it
 * then records as two batches, draws before dispatches. The two phases communicate through the
 * manager's tile copies, whose flags say what failed, was resized or was newly created.
 */
#include "ostrel/render/framebuffer_operations.h"

#include <algorithm>
#include <cmath>

#include "ostrel/interpreter/render_worker.h"
#include "ostrel/memory/render_formats.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/framebuffer_transfers.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {
namespace {

using vantil::RenderBarrierScope;
using vantil::RenderTextureBarrier;
using vantil::RenderTextureLayout;

// Largest side and origin of a tile copy, in pixels. As a multiple of 32 it passes through
// roundUp32 unchanged, so rounding cannot push a texture side beyond it.
constexpr std::uint32_t maxCopySize = 16384;
[[maybe_unused]] constexpr std::uint32_t colorTargetType = 1;
// Compared with a framebuffer's lastTargetType, which recordWriteChanges casts to
// RenderTargetType, so it has to equal that enum's depth value. Zero there means no last target.
constexpr std::uint32_t depthTargetType = 2;

// One region of a colour target to draw into a tile texture, already cut to the target's bounds.
// The pointers own nothing and are meant for the recording that collected them.
struct TileCopyDraw {
    vantil::RenderTexture* source = nullptr; // the colour target's resolved texture
    vantil::RenderTexture* destination = nullptr;
    vantil::RenderFramebuffer* framebuffer = nullptr;
    vantil::RenderDescriptorSet* set = nullptr; // the colour target's tileCopySet
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct ReinterpretDispatch {
    vantil::RenderTexture* source = nullptr;
    vantil::RenderTexture* destination = nullptr;
    // Held by value, since the dispatch is recorded only after the whole operation list has been
    // walked.
    FbReinterpretCB constants;
    vantil::RenderDescriptorSet* set = nullptr;
};

// Kept between calls so the lists keep their storage; emptied by every
// recording. Per thread: two managers may record on two threads at once.
struct RecordingScratch {
    std::vector<TileCopyDraw> draws;
    // Each resolved texture appears once, however many tiles are taken from it, so it gets a
    // single barrier.
    std::vector<vantil::RenderTexture*> sources;
    std::vector<ReinterpretDispatch> dispatches;
    // Textures made since the last recording, whose contents are discarded before their first use.
    std::vector<vantil::RenderTexture*> created;
    std::vector<RenderTextureBarrier> barriers;

    void clear() {
        draws.clear();
        sources.clear();
        dispatches.clear();
        created.clear();
        barriers.clear();
    }
};

thread_local RecordingScratch scratch;

// Rounds to the nearest pixel and keeps at least 1, because a texture cannot have an empty side:
// 0.4 rounds to 0 and becomes 1, and 2.5 becomes 3.
std::uint32_t clampedSize(float value) {
    return static_cast<std::uint32_t>(std::clamp<long>(std::lroundf(value), 1, maxCopySize));
}

// As clampedSize, but 0 is a valid origin and negative values end there.
std::uint32_t clampedOrigin(float value) {
    return static_cast<std::uint32_t>(std::clamp<long>(std::lroundf(value), 0, maxCopySize));
}

// Adding 31 and clearing the low five bits leaves multiples alone: 32 stays 32, 33 becomes 64.
std::uint32_t roundUp32(std::uint32_t value) {
    return (value + 31) & ~31u;
}

// Null when the manager's target is not a GPURenderTarget, so callers check the result. The key
// holds no height, so a framebuffer that gets taller keeps its target, and growTarget enlarges it.
GPURenderTarget* targetOf(RenderTargetManager& targets, const Framebuffer& framebuffer, RenderTargetType type) {
    return dynamic_cast<GPURenderTarget*>(
        targets.get(RenderTargetKey {framebuffer.addressStart, framebuffer.width, framebuffer.siz, type}));
}

// Steps 3-4 of both set-ups: a texture of at least the copy's size, rounded
// up to multiples of 32; with `withFramebuffer` its framebuffer too.
void ensureCopyTexture(TileCopy& copy, vantil::RenderDevice* device, bool usesHDR, bool withFramebuffer) {
    // Textures are replaced only when a side is too small. A 100 by 50 copy gets 128 by 64 and a
    // later 120 by 60 one reuses it, but 130 by 10 makes a new one of 160 by 32. The framebuffer
    // goes first because it refers to the texture.
    if (copy.textureWidth < copy.width || copy.textureHeight < copy.height) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.textureWidth = roundUp32(copy.width);
        copy.textureHeight = roundUp32(copy.height);
        vantil::RenderTextureDesc desc;
        desc.dimension = vantil::RenderTextureDimension::TEXTURE_2D;
        desc.width = copy.textureWidth;
        desc.height = copy.textureHeight;
        desc.format = colorBufferFormat(usesHDR);
        // One texture may serve both ways: as a render target in recordCopyDraws and as the
        // storage output of a reinterpretation in recordDispatches.
        desc.flags =
            vantil::RenderTextureFlags::RENDER_TARGET | vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS;
        copy.texture = device->createTexture(desc);
        copy.texture->setName("Tile Copy #" + std::to_string(copy.id));
        // Stays set until a recording lists the texture for its discard and clears the flag.
        copy.textureCreated = true;
    }
    // Checked apart from the texture, because a texture first made for a reinterpretation has no
    // framebuffer and needs one when its tile id is later used for a copy.
    if (withFramebuffer && copy.framebuffer == nullptr) {
        const vantil::RenderTexture* attachment = copy.texture.get();
        vantil::RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = device->createFramebuffer(desc);
    }
}

// Grows the framebuffer's target of `type` to the framebuffer at `scale`;
// true when it grew (the target then takes the scale and is listed once).
bool growTarget(RenderWorker* worker, GPURenderTarget* target, const Framebuffer& framebuffer, std::array<float, 2> scale,
    std::vector<RenderTarget*>& grownTargets) {
    if (target == nullptr) {
        return false;
    }
    const GPURenderTarget::ScaledSize size = GPURenderTarget::computeScaledSize(framebuffer.width, framebuffer.height, scale);
    // When the target did not grow, its contents and its scale are left as they were, and the
    // caller records no refill.
    if (!target->resize(worker, size.width, size.height)) {
        return false;
    }
    target->resolutionScale = scale;
    // Several tiles in one list can name the same framebuffer, and the caller's list may already
    // hold the target.
    if (std::find(grownTargets.begin(), grownTargets.end(), target) == grownTargets.end()) {
        grownTargets.push_back(target);
    }
    return true;
}

void setupTileCopy(FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation::CreateTileCopy& operation,
    std::array<float, 2> scale, RenderTargetManager& targets, std::vector<RenderTarget*>& grownTargets) {
    // 1
    TileCopy& copy = manager.tileCopies[operation.tileId];
    const auto found = manager.framebuffers.find(operation.address);
    if (found == manager.framebuffers.end()) {
        copy.failed = true;
        return;
    }
    Framebuffer& framebuffer = found->second;
    // 2
    const FramebufferTile& tile = operation.tile;
    copy.id = operation.tileId;
    copy.address = operation.address;
    // The right and bottom edges are exclusive. A tile from 10 to 74 at scale 2 gives a width of
    // 128 and a left edge of 20.
    copy.width = clampedSize(float(tile.right - tile.left) * scale[0]);
    copy.height = clampedSize(float(tile.bottom - tile.top) * scale[1]);
    copy.left = clampedOrigin(float(tile.left) * scale[0]);
    copy.top = clampedOrigin(float(tile.top) * scale[1]);
    // A direct copy starts with no shift and full masks; setupReinterpretTile gives its
    // destination the operation's values instead.
    copy.ulScaleS = copy.ulScaleT = true;
    copy.texelShiftS = copy.texelShiftT = 0;
    copy.texelMaskS = copy.texelMaskT = 0xFFFFFFFFu;
    // Passed on to tiles reinterpreted from this one, where it becomes the dither offset, so the
    // pattern lines up with the tile's place in the target.
    copy.originX = copy.left;
    copy.originY = copy.top;
    copy.ditherPattern = tile.ditherPattern;
    copy.sampleScale = 1.0f;
    copy.resolutionScale = scale;
    // The entry may be left from an earlier use of the id, so old results must not reach the
    // recording. The textureCreated flag is not touched, as a new texture may still await its
    // discard.
    copy.colorResized = copy.depthResized = copy.failed = false;
    // 3-4
    ensureCopyTexture(copy, worker->getDevice(), targets.getUsesHDR(), true);
    // 5-6
    copy.colorResized = growTarget(worker, targetOf(targets, framebuffer, RenderTargetType::Color), framebuffer, scale, grownTargets);
    // The depth target has to grow along with the colour one, since recordTileCopy may draw its
    // contents into the colour target.
    if (framebuffer.usedAsDepth) {
        copy.depthResized = growTarget(worker, targetOf(targets, framebuffer, RenderTargetType::Depth), framebuffer, scale, grownTargets);
    }
}

void setupReinterpretTile(
    FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation::ReinterpretTile& operation, bool usesHDR) {
    // 1
    TileCopy& source = manager.tileCopies[operation.srcTileId];
    if (source.texture == nullptr) {
        source.failed = true;
        return;
    }
    source.failed = false;
    // 2
    std::uint32_t width = source.width;
    float sampleScale = 1.0f;
    // Each step of siz doubles the bits per texel, so the width changes the other way to keep the
    // row's data the same. From siz 1 to 2, 64 texels become 32 with sampleScale 2; from 2 to 1
    // they become 128 with sampleScale 0.5.
    if (operation.dstSiz > operation.srcSiz) {
        width >>= (operation.dstSiz - operation.srcSiz);
        sampleScale = float(1u << (operation.dstSiz - operation.srcSiz));
    } else if (operation.dstSiz < operation.srcSiz) {
        width <<= (operation.srcSiz - operation.dstSiz);
        sampleScale = 1.0f / float(1u << (operation.srcSiz - operation.dstSiz));
    }
    const std::uint32_t height = source.height;
    // 3
    TileCopy& destination = manager.tileCopies[operation.dstTileId];
    destination.id = operation.dstTileId;
    destination.ulScaleS = operation.ulScaleS;
    destination.ulScaleT = operation.ulScaleT;
    destination.texelShiftS = operation.texelShiftS;
    destination.texelShiftT = operation.texelShiftT;
    destination.texelMaskS = operation.texelMaskS;
    destination.texelMaskT = operation.texelMaskT;
    // Narrowing can shift a width of 1 down to 0, so the lower limit is needed here too.
    destination.width = std::clamp<std::uint32_t>(width, 1, maxCopySize);
    destination.height = std::clamp<std::uint32_t>(height, 1, maxCopySize);
    destination.sampleScale = sampleScale;
    destination.originX = source.originX;
    destination.originY = source.originY;
    destination.ditherPattern = source.ditherPattern;
    destination.resolutionScale = source.resolutionScale;
    destination.failed = false;
    // 4
    ensureCopyTexture(destination, worker->getDevice(), usesHDR, false);
}

// The pooled upload of a framebuffer's RDRAM rows drawn into a target that
// set-up grew (and so lost its contents).
void refillFromSnapshots(
    Framebuffer& framebuffer, RenderWorker* worker, GPURenderTarget* target, RenderTargetType type, const OperationRecording& recording) {
    // Without snapshots or a pool there is nothing to upload, and the target keeps the clear its
    // caller has just recorded.
    if (recording.snapshots == nullptr || recording.pool == nullptr) {
        return;
    }
    const std::uint8_t fmt = type == RenderTargetType::Depth ? formatDepth : framebuffer.fmt;
    // Asks for all rows from 0 to the framebuffer's height, since growing lost the whole image. A
    // null result leaves the target cleared.
    PooledTexture* pooled = copyChangesToStorage(framebuffer, worker, *recording.snapshots, *recording.pool, type, fmt,
        recording.snapshotId, 0, framebuffer.height, recording.shaderLibrary);
    if (pooled != nullptr) {
        target->copyFromStorage(worker, pooled, framebuffer.width, framebuffer.height, 0, recording.shaderLibrary);
    }
}

void recordWriteChanges(FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation::WriteChanges& operation,
    const OperationRecording& recording) {
    const auto found = manager.framebuffers.find(operation.address);
    // A framebuffer that was last drawn to neither as colour nor as depth has no target to update.
    if (found == manager.framebuffers.end() || found->second.lastTargetType == 0 || recording.pool == nullptr ||
        recording.targets == nullptr) {
        return;
    }
    Framebuffer& framebuffer = found->second;
    PooledTexture* pooled = recording.pool->find(operation.pooledTextureId);
    if (pooled == nullptr) {
        return;
    }
    // The upload goes to whichever target was drawn to last, the one that holds the framebuffer's
    // current image.
    const auto type = static_cast<RenderTargetType>(framebuffer.lastTargetType);
    GPURenderTarget* target = targetOf(*recording.targets, framebuffer, type);
    if (target == nullptr || target->isEmpty()) {
        return;
    }
    // The pooled texture holds the rows uploaded (fewer when the image was
    // cut at the end of RDRAM, never more than its height).
    const std::uint32_t rows = std::min(framebuffer.height, pooled->height);
    target->copyFromStorage(worker, pooled, framebuffer.width, rows, 0, recording.shaderLibrary);
}

void recordTileCopy(FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation::CreateTileCopy& operation,
    const OperationRecording& recording) {
    // 1
    const auto copyFound = manager.tileCopies.find(operation.tileId);
    const auto found = manager.framebuffers.find(operation.address);
    if (copyFound == manager.tileCopies.end() || copyFound->second.failed || found == manager.framebuffers.end() ||
        recording.targets == nullptr) {
        return;
    }
    TileCopy& copy = copyFound->second;
    Framebuffer& framebuffer = found->second;
    // 2
    GPURenderTarget* color = targetOf(*recording.targets, framebuffer, RenderTargetType::Color);
    if (color == nullptr || color->isEmpty() || copy.texture == nullptr) {
        return;
    }
    // Growing lost the contents, so the target is cleared and refilled before anything is drawn
    // into it or resolved from it. The clear covers whatever the refill leaves out.
    if (copy.colorResized) {
        color->clearColor(worker);
        refillFromSnapshots(framebuffer, worker, color, RenderTargetType::Color, recording);
    }
    // 3
    if (framebuffer.lastTargetType == depthTargetType) {
        GPURenderTarget* depth = targetOf(*recording.targets, framebuffer, RenderTargetType::Depth);
        if (depth != nullptr && !depth->isEmpty()) {
            if (copy.depthResized) {
                depth->clearDepth(worker);
                refillFromSnapshots(framebuffer, worker, depth, RenderTargetType::Depth, recording);
            }
            const FixedRect& area = framebuffer.modifiedRect;
            if (!area.isEmpty()) {
                const std::int32_t left = area.left(false);
                const std::int32_t top = area.top(false);
                color->copyFromTarget(worker, depth, left, top, area.right(true) - left, area.bottom(true) - top, recording.shaderLibrary);
            }
        }
        framebuffer.resetLastTarget();
    }
    // 4
    color->resolve(worker, recording.shaderLibrary);
    vantil::RenderTexture* source = color->getResolvedTexture();
    if (std::find(scratch.sources.begin(), scratch.sources.end(), source) == scratch.sources.end()) {
        scratch.sources.push_back(source);
    }
    // 5
    if (copy.textureCreated) {
        scratch.created.push_back(copy.texture.get());
        copy.textureCreated = false;
    }
    // 6
    if (color->tileCopySet == nullptr) {
        color->tileCopySet = std::make_unique<SingleTextureDescriptorSet>(worker->getDevice());
        color->tileCopySet->get()->setTexture(
            color->tileCopySet->gInput, source, RenderTextureLayout::SHADER_READ, color->getResolvedTextureView());
    }
    // 7: only the part of the region inside the target.
    TileCopyDraw draw;
    draw.source = source;
    draw.destination = copy.texture.get();
    draw.framebuffer = copy.framebuffer.get();
    draw.set = color->tileCopySet->get();
    draw.left = float(copy.left);
    draw.top = float(copy.top);
    // With a target 640 wide, a copy of 64 from left 600 is cut to 40. The sum is taken in 64 bits
    // so it cannot wrap, and a region wholly outside gives zero or less and is not drawn.
    draw.width = float(std::min<std::int64_t>(color->width, std::int64_t {copy.left} + copy.width) - copy.left);
    draw.height = float(std::min<std::int64_t>(color->height, std::int64_t {copy.top} + copy.height) - copy.top);
    if (draw.width > 0.0f && draw.height > 0.0f) {
        scratch.draws.push_back(draw);
    }
}

// Makes, once per manager, a tiny texture for the palette slot, which must hold something even
// when no palette is used. Its barrier is recorded at creation, ahead of the dispatches that bind
// it.
vantil::RenderTexture* dummyTLUT(FramebufferManager& manager, RenderWorker* worker) {
    if (manager.dummyTLUT == nullptr) {
        vantil::RenderTextureDesc desc;
        desc.dimension = vantil::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.format = vantil::RenderFormat::R8_UINT;
        manager.dummyTLUT = worker->getDevice()->createTexture(desc);
        manager.dummyTLUT->setName("Placeholder TLUT");
        const RenderTextureBarrier toRead {manager.dummyTLUT.get(), RenderTextureLayout::SHADER_READ};
        worker->getCommandList()->barriers(RenderBarrierScope::COMPUTE, nullptr, 0, &toRead, 1);
    }
    return manager.dummyTLUT.get();
}

// The raw TMEM texture of the palette with this hash at the frame, or null.
vantil::RenderTexture* paletteTexture(TextureCache* textureCache, std::uint64_t hash, std::uint64_t frame) {
    auto* cache = dynamic_cast<GPUTextureCache*>(textureCache);
    std::uint32_t index = 0;
    // Null for another kind of cache or for a hash the cache does not find; the caller then binds
    // the placeholder.
    if (cache == nullptr || !cache->useTexture(hash, frame, index)) {
        return nullptr;
    }
    Texture* texture = cache->getTexture(index);
    return texture != nullptr ? texture->tmem.get() : nullptr;
}

void recordReinterpretTile(FramebufferManager& manager, RenderWorker* worker, const FramebufferOperation::ReinterpretTile& operation,
    const OperationRecording& recording, bool usesHDR) {
    // 1
    const auto sourceFound = manager.tileCopies.find(operation.srcTileId);
    const auto destinationFound = manager.tileCopies.find(operation.dstTileId);
    if (sourceFound == manager.tileCopies.end() || sourceFound->second.failed || sourceFound->second.texture == nullptr ||
        destinationFound == manager.tileCopies.end() || destinationFound->second.texture == nullptr) {
        return;
    }
    TileCopy& source = sourceFound->second;
    TileCopy& destination = destinationFound->second;
    // 2
    ReinterpretDispatch dispatch;
    FbReinterpretCB& constants = dispatch.constants;
    constants.resolution[0] = destination.width;
    constants.resolution[1] = destination.height;
    constants.sampleScale = destination.sampleScale;
    constants.srcSiz = operation.srcSiz;
    constants.srcFmt = operation.srcFmt;
    constants.dstSiz = operation.dstSiz;
    constants.dstFmt = operation.dstFmt;
    // Shifted by one so that 0 can mean no palette: format 0 is passed as 1.
    constants.tlutFormat = operation.tlutHash != 0 ? operation.tlutFormat + 1 : 0;
    constants.ditherPattern = destination.ditherPattern;
    // Varies with the tile and the write counter, so the dither noise is not tied to one fixed
    // seed; only the low 32 bits are kept.
    constants.ditherRandomSeed = static_cast<std::uint32_t>(operation.dstTileId + manager.writeCounter);
    constants.ditherOffset[0] = destination.originX;
    constants.ditherOffset[1] = destination.originY;
    constants.usesHDR = usesHDR ? 1 : 0;
    constants.resolutionScale[0] = destination.resolutionScale[0];
    constants.resolutionScale[1] = destination.resolutionScale[1];
    // 3
    if (destination.textureCreated) {
        scratch.created.push_back(destination.texture.get());
        destination.textureCreated = false;
    }
    // 4
    if (manager.reinterpretSets.size() <= manager.reinterpretSetIndex) {
        manager.reinterpretSets.resize(manager.reinterpretSetIndex + 1);
    }
    std::unique_ptr<vantil::RenderDescriptorSetBuilder>& slot = manager.reinterpretSets[manager.reinterpretSetIndex++];
    if (slot == nullptr) {
        slot = std::make_unique<FramebufferReinterpretDescriptorSet>(worker->getDevice());
    }
    // Holds as long as this list contains only sets made just above; a set of another type in it
    // would break the cast.
    auto* set = static_cast<FramebufferReinterpretDescriptorSet*>(slot.get());
    set->get()->setTexture(set->gInputColor, source.texture.get(), RenderTextureLayout::SHADER_READ);
    // The layout has to match the one recordDispatches moves the destination to before it
    // dispatches.
    set->get()->setTexture(set->gOutput, destination.texture.get(), RenderTextureLayout::GENERAL);
    // 5
    vantil::RenderTexture* palette =
        operation.tlutHash != 0 ? paletteTexture(recording.textureCache, operation.tlutHash, recording.cacheFrame) : nullptr;
    if (palette == nullptr) {
        palette = dummyTLUT(manager, worker);
    }
    set->get()->setTexture(set->gInputTLUT, palette, RenderTextureLayout::SHADER_READ);
    // 6
    dispatch.source = source.texture.get();
    dispatch.destination = destination.texture.get();
    dispatch.set = set->get();
    scratch.dispatches.push_back(dispatch);
}

// Issues the collected barriers in one call and empties the list, so each batch starts without the
// previous one's transitions.
void textureBarriers(RenderWorker* worker, RenderBarrierScope stages) {
    if (!scratch.barriers.empty()) {
        worker->getCommandList()->barriers(
            stages, nullptr, 0, scratch.barriers.data(), static_cast<std::uint32_t>(scratch.barriers.size()));
    }
    scratch.barriers.clear();
}

// Draws every collected region with one pipeline, moving all textures beforehand and the
// destinations back afterwards, so no barrier is needed between draws. The library must not be
// null when there are draws.
void recordCopyDraws(RenderWorker* worker, ShaderLibrary* library) {
    vantil::RenderCommandList* commands = worker->getCommandList();
    for (const TileCopyDraw& draw : scratch.draws) {
        scratch.barriers.push_back({draw.destination, RenderTextureLayout::COLOR_WRITE});
    }
    for (vantil::RenderTexture* source : scratch.sources) {
        scratch.barriers.push_back({source, RenderTextureLayout::SHADER_READ});
    }
    textureBarriers(worker, RenderBarrierScope::GRAPHICS);
    commands->setPipeline(library->textureCopy.pipeline.get());
    commands->setGraphicsPipelineLayout(library->textureCopy.pipelineLayout.get());
    // No vertex buffers are bound: the vertex shader has to form the triangle from the vertex
    // index alone.
    commands->setVertexBuffers(0, nullptr, 0, nullptr);
    vantil::RenderDescriptorSet* bound = nullptr;
    for (const TileCopyDraw& draw : scratch.draws) {
        commands->setFramebuffer(draw.framebuffer);
        // The region lands at the top left corner of its texture, which may be larger than the
        // region because its sides are rounded up to 32.
        const vantil::RenderViewport viewport {0.0f, 0.0f, draw.width, draw.height, 0.0f, 1.0f};
        const vantil::RenderRect scissor {0, 0, std::int32_t(std::lroundf(draw.width)), std::int32_t(std::lroundf(draw.height))};
        commands->setViewports(&viewport, 1);
        commands->setScissors(&scissor, 1);
        // Neighbouring draws from the same target share its set, so it is bound only when it
        // changes.
        if (draw.set != bound) {
            commands->setGraphicsDescriptorSet(draw.set, 0);
            bound = draw.set;
        }
        TextureCopyCB constants;
        // The source region in pixels of the resolved texture: where it starts, then how far it
        // reaches.
        constants.uvScroll = {draw.left, draw.top};
        constants.uvScale = {draw.width, draw.height};
        commands->setGraphicsPushConstants(0, &constants);
        commands->drawInstanced(3, 1, 0, 0);
    }
    for (const TileCopyDraw& draw : scratch.draws) {
        scratch.barriers.push_back({draw.destination, RenderTextureLayout::SHADER_READ});
    }
    // Compute is included because the reinterpretations recorded next read these textures in a
    // compute shader.
    textureBarriers(worker, RenderBarrierScope::GRAPHICS | RenderBarrierScope::COMPUTE);
}

void recordDispatches(RenderWorker* worker, ShaderLibrary* library) {
    vantil::RenderCommandList* commands = worker->getCommandList();
    for (const ReinterpretDispatch& dispatch : scratch.dispatches) {
        scratch.barriers.push_back({dispatch.destination, RenderTextureLayout::GENERAL});
    }
    textureBarriers(worker, RenderBarrierScope::COMPUTE);
    commands->setPipeline(library->fbReinterpret.pipeline.get());
    commands->setComputePipelineLayout(library->fbReinterpret.pipelineLayout.get());
    for (const ReinterpretDispatch& dispatch : scratch.dispatches) {
        commands->setComputeDescriptorSet(dispatch.set, 0);
        commands->setComputePushConstants(0, &dispatch.constants);
        // Rounds up to whole groups of 8 pixels a side: a width of 100 gives 13 groups, which span
        // 104, so the last pixels are not left out.
        commands->dispatch((dispatch.constants.resolution[0] + 7) / 8, (dispatch.constants.resolution[1] + 7) / 8, 1);
    }
    for (const ReinterpretDispatch& dispatch : scratch.dispatches) {
        scratch.barriers.push_back({dispatch.destination, RenderTextureLayout::SHADER_READ});
    }
    // From here on the tiles can be sampled by draws as well as by later reinterpretations.
    textureBarriers(worker, RenderBarrierScope::GRAPHICS | RenderBarrierScope::COMPUTE);
}

} // namespace

// Works through the list in order, which matters because a reinterpretation takes its size from a
// source tile that an earlier entry may have set up. Grown targets are added to the caller's list,
// which is not emptied first. Uploads of changes need no set-up.
void setupOperations(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
    std::array<float, 2> resolutionScale, RenderTargetManager& targets, std::vector<RenderTarget*>& grownTargets) {
    for (const FramebufferOperation& operation : operations) {
        switch (operation.type) {
        case FramebufferOperationType::ReinterpretTile:
            setupReinterpretTile(manager, worker, operation.reinterpretTile, targets.getUsesHDR());
            break;
        case FramebufferOperationType::CreateTileCopy:
            setupTileCopy(manager, worker, operation.createTileCopy, resolutionScale, targets, grownTargets);
            break;
        default:
            break;
        }
    }
}

void recordOperations(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
    const OperationRecording& recording) {
    // 1
    scratch.clear();
    const bool usesHDR = recording.targets != nullptr && recording.targets->getUsesHDR();
    for (const FramebufferOperation& operation : operations) {
        switch (operation.type) {
        case FramebufferOperationType::WriteChanges:
            recordWriteChanges(manager, worker, operation.writeChanges, recording);
            break;
        case FramebufferOperationType::CreateTileCopy:
            recordTileCopy(manager, worker, operation.createTileCopy, recording);
            break;
        case FramebufferOperationType::ReinterpretTile:
            recordReinterpretTile(manager, worker, operation.reinterpretTile, recording, usesHDR);
            break;
        default:
            break;
        }
    }
    // 2: new textures hold nothing worth keeping.
    if (!scratch.created.empty()) {
        // Textures made for reinterpretation pass through this layout too; recordDispatches then
        // moves them on to GENERAL.
        for (vantil::RenderTexture* texture : scratch.created) {
            scratch.barriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
        }
        textureBarriers(worker, RenderBarrierScope::GRAPHICS);
        for (vantil::RenderTexture* texture : scratch.created) {
            worker->getCommandList()->discardTexture(texture);
        }
    }
    // 3-4: every copy before any reinterpretation reads one.
    if (!scratch.draws.empty()) {
        recordCopyDraws(worker, recording.shaderLibrary);
    }
    if (!scratch.dispatches.empty()) {
        recordDispatches(worker, recording.shaderLibrary);
    }
}

// Does both phases in one call. Since it restarts the descriptor sets, commands recorded earlier
// with them must have finished. Without targets there is no set-up, and only reinterpretations of
// tiles that already have textures can be recorded.
void setupAndRecordOperations(FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
    std::array<float, 2> resolutionScale, std::vector<RenderTarget*>& grownTargets, const OperationRecording& recording) {
    resetDescriptorSetIndex(manager);
    if (recording.targets != nullptr) {
        setupOperations(manager, worker, operations, resolutionScale, *recording.targets, grownTargets);
    }
    recordOperations(manager, worker, operations, recording);
}

// The next reinterpretation rewrites the first set, so call this only when the GPU is done with
// the earlier recordings.
void resetDescriptorSetIndex(FramebufferManager& manager) {
    manager.reinterpretSetIndex = 0;
}

// Releases the tile textures, framebuffers first, so no pending commands may still use them. The
// reinterpretation sets stay, as recordReinterpretTile writes all their slots again before use.
void clearTileCopies(FramebufferManager& manager) {
    for (auto& [id, copy] : manager.tileCopies) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    manager.tileCopies.clear();
}

// Neither service restarts the descriptor set index, unlike setupAndRecordOperations, so a caller
// has to use resetDescriptorSetIndex or the list of sets keeps growing.
void addFramebufferOperationServices(StateServices& services) {
    services.setupOperations = [](FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                   std::array<float, 2> resolutionScale, RenderTargetManager* targets,
                                   std::vector<RenderTarget*>& grownTargets) {
        // setupOperations takes a reference, so a null manager has to be stopped here; nothing is
        // set up then.
        if (targets != nullptr) {
            setupOperations(manager, worker, operations, resolutionScale, *targets, grownTargets);
        }
    };
    services.recordOperations = [](FramebufferManager& manager, RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                    const OperationRecording& recording) { recordOperations(manager, worker, operations, recording); };
}

} // namespace Ostrel
