/*
 * Manages render target textures and the passes that clear, convert, upload, resolve and
 * downsample them. A target is created without textures, and resize must give it some before a
 * pass is recorded. Sets, framebuffers and helper textures are then made on first use and dropped
 * together when the target grows. Clears and copies set resolvePending, which makes the next
 * resolve refresh the single-sampled image that downsample reads. A manager finds targets by key
 * hash, with overrides first, and a separate cache keeps framebuffers for colour and depth pairs,
 * whose entries must be removed when a target's textures change.
 */
#include "ostrel/render/gpu_render_targets.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "ostrel/interpreter/render_worker.h"
#include "ostrel/memory/render_formats.h"
#include "ostrel/memory/texture_pool.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {
namespace {

using vantil::RenderBarrierScope;
using vantil::RenderTextureLayout;

constexpr std::uint32_t maxScaledSize = 16384;

// Null textures are skipped, so a caller can list an optional one, such as the dummy colour
// texture of a depth target, without building a second list.
void textureBarriers(RenderWorker* worker, RenderBarrierScope stages, std::initializer_list<vantil::RenderTextureBarrier> barriers) {
    std::vector<vantil::RenderTextureBarrier> list;
    for (const vantil::RenderTextureBarrier& barrier : barriers) {
        if (barrier.texture != nullptr) {
            list.push_back(barrier);
        }
    }
    worker->getCommandList()->barriers(stages, nullptr, 0, list.data(), static_cast<std::uint32_t>(list.size()));
}

std::unique_ptr<vantil::RenderTextureView> makeView(vantil::RenderTexture* texture, vantil::RenderFormat format) {
    vantil::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = vantil::RenderTextureViewDimension::TEXTURE_2D;
    return texture->createTextureView(desc);
}

// The attachment array is the address of the color parameter, which lives just long enough for the
// createFramebuffer call. A null color gives a count of 0 and so a depth-only framebuffer.
std::unique_ptr<vantil::RenderFramebuffer> makeFramebuffer(
    vantil::RenderDevice* device, const vantil::RenderTexture* color, const vantil::RenderTexture* depth, bool depthReadOnly = false) {
    vantil::RenderFramebufferDesc desc;
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    desc.depthAttachmentReadOnly = depthReadOnly;
    return device->createFramebuffer(desc);
}

// Full-screen pass set-up shared by every draw of this file.
void drawFullScreen(RenderWorker* worker, const vantil::RenderFramebuffer* framebuffer, const ShaderRecord& program,
    vantil::RenderDescriptorSet* set, const vantil::RenderViewport& viewport, const vantil::RenderRect& scissor, const void* constants) {
    vantil::RenderCommandList* commands = worker->getCommandList();
    commands->setFramebuffer(framebuffer);
    commands->setPipeline(program.pipeline.get());
    commands->setGraphicsPipelineLayout(program.pipelineLayout.get());
    commands->setVertexBuffers(0, nullptr, 0, nullptr);
    commands->setViewports(&viewport, 1);
    commands->setScissors(&scissor, 1);
    commands->setGraphicsDescriptorSet(set, 0);
    commands->setGraphicsPushConstants(0, constants);
    commands->drawInstanced(3, 1, 0, 0);
}

// Rounds to the nearest integer and keeps the result between 1 and 16384, so a scaled size is
// never zero. For example, 853.5 becomes 854 and 0.2 becomes 1.
std::uint32_t clampScaled(float value) {
    return static_cast<std::uint32_t>(std::clamp<long>(std::lroundf(value), 1, maxScaledSize));
}

} // namespace

// ---- GPURenderTarget -------------------------------------------------------------

GPURenderTarget::GPURenderTarget(
    std::uint32_t address, RenderTargetType targetType, const vantil::RenderMultisampling& multisampling, bool usesHDR)
    : multisampling(multisampling), address(address), targetType(targetType), usesHDR(usesHDR) {
}

GPURenderTarget::~GPURenderTarget() {
    releaseTextures();
}

// Sets, framebuffers and views go before the textures they refer to. The null pointers left behind
// are also what tells the other methods to create these objects again for the new textures.
void GPURenderTarget::releaseTextures() {
    copySet.reset();
    tileCopySet.reset();
    resolveSet.reset();
    downsampleSet.reset();
    writeSet.reset();
    framebuffer.reset();
    resolveFramebuffer.reset();
    textureView.reset();
    resolveTextureView.reset();
    texture.reset();
    resolveTexture.reset();
    downsampledTexture.reset();
    dummyTexture.reset();
}

// Targets grow and never shrink, each axis on its own: a 640x480 target asked for 320x960 becomes
// 640x960. True means that the textures were replaced and their contents lost, so framebuffers
// kept elsewhere for this target are out of date.
bool GPURenderTarget::resize(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight) {
        return false;
    }
    const std::uint32_t grownWidth = std::max(width, newWidth);
    const std::uint32_t grownHeight = std::max(height, newHeight);
    if (targetType == RenderTargetType::Depth) {
        setupDepth(worker, grownWidth, grownHeight);
    } else {
        setupColor(worker, grownWidth, grownHeight);
    }
    return true;
}

// Expects format to be set already, since it decides between a depth and a colour target. The
// setup methods do that just before the call.
void GPURenderTarget::makeTexture(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    // Zero records that no downsampled texture exists, as releaseTextures has just dropped it.
    downsampledMultiplier = 0;
    const bool depth = format == depthBufferFormat();
    vantil::RenderClearValue clearValue;
    clearValue.format = format;
    if (depth) {
        // These clear values match the ones clearDepth and clearColor use, which is the case an
        // optimized clear value is meant for.
        clearValue.depth = {1.0f, 0};
    } else {
        clearValue.color = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    vantil::RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.flags = depth ? vantil::RenderTextureFlags::DEPTH_TARGET : vantil::RenderTextureFlags::RENDER_TARGET;
    desc.committed = true;
    desc.optimizedClearValue = &clearValue;
    texture = worker->getDevice()->createTexture(desc);
    textureView = makeView(texture.get(), format);
    texture->setName((depth ? "Render Target Depth #" : "Render Target Color #") + std::to_string(address));
    // A separate resolve image exists for multisampled colour alone. For depth or single-sampled
    // targets resolveTexture stays null, which makes resolve return early and getResolvedTexture
    // hand out the main texture.
    if (!depth && multisampling.sampleCount >= 2) {
        // The rest of the description is reused, so the resolve image has the same size, format
        // and clear value with a default sample setting.
        desc.multisampling = vantil::RenderMultisampling {};
        resolveTexture = worker->getDevice()->createTexture(desc);
        resolveTextureView = makeView(resolveTexture.get(), format);
        resolveTexture->setName("Render Target Color Resolved #" + std::to_string(address));
    }
}

void GPURenderTarget::setupColor(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight) {
    format = colorBufferFormat(usesHDR);
    makeTexture(worker, newWidth, newHeight);
}

void GPURenderTarget::setupDepth(RenderWorker* worker, std::uint32_t newWidth, std::uint32_t newHeight) {
    format = depthBufferFormat();
    makeTexture(worker, newWidth, newHeight);
}

// Provides the colour attachment that accompanies a depth texture in its framebuffer. It takes the
// same size and sample settings because it is attached alongside that texture. Call it before
// ensureFramebuffer, which keeps whatever attachments it finds the first time.
void GPURenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture != nullptr) {
        return;
    }
    vantil::RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.multisampling = multisampling;
    desc.format = colorBufferFormat(usesHDR);
    desc.flags = vantil::RenderTextureFlags::RENDER_TARGET;
    desc.committed = true;
    dummyTexture = worker->getDevice()->createTexture(desc);
    dummyTexture->setName("Render Target Dummy");
}

// Returns the image without multisampling where there is one. Its contents are current only after
// resolve, because drawing goes to the main texture.
vantil::RenderTexture* GPURenderTarget::getResolvedTexture() const {
    return resolveTexture != nullptr ? resolveTexture.get() : texture.get();
}

vantil::RenderTextureView* GPURenderTarget::getResolvedTextureView() const {
    return resolveTexture != nullptr ? resolveTextureView.get() : textureView.get();
}

// Built once and kept until releaseTextures. On a depth target the dummy texture is read here, so
// a dummy created later would not become part of an existing framebuffer.
void GPURenderTarget::ensureFramebuffer(RenderWorker* worker) {
    if (framebuffer != nullptr) {
        return;
    }
    if (format == depthBufferFormat()) {
        framebuffer = makeFramebuffer(worker->getDevice(), dummyTexture.get(), texture.get());
    } else {
        framebuffer = makeFramebuffer(worker->getDevice(), texture.get(), nullptr);
    }
}

void GPURenderTarget::clearColor(RenderWorker* worker) {
    ensureFramebuffer(worker);
    textureBarriers(worker, RenderBarrierScope::GRAPHICS, {{texture.get(), RenderTextureLayout::COLOR_WRITE}});
    vantil::RenderCommandList* commands = worker->getCommandList();
    commands->setFramebuffer(framebuffer.get());
    commands->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
    // The main texture now differs from the resolve image, so the next resolve has work to do.
    resolvePending = true;
}

void GPURenderTarget::clearDepth(RenderWorker* worker) {
    setupDummy(worker);
    ensureFramebuffer(worker);
    // The dummy needs a colour layout too, as it is bound through the same framebuffer even though
    // just the depth is cleared.
    textureBarriers(worker, RenderBarrierScope::GRAPHICS,
        {{texture.get(), RenderTextureLayout::DEPTH_WRITE}, {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}});
    vantil::RenderCommandList* commands = worker->getCommandList();
    commands->setFramebuffer(framebuffer.get());
    commands->clearDepth(true, false, 1.0f, 0);
    resolvePending = true;
}

// Converts between colour and depth by drawing the source as a texture into this target. The two
// formats choose the direction, and the source's sample count chooses the shader variant. It does
// nothing when the source is not a GPURenderTarget or has no texture yet. The rectangle is in
// target pixels and serves as both viewport and scissor.
void GPURenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* sourceTarget, std::int32_t x, std::int32_t y, std::int32_t w,
    std::int32_t h, ShaderLibrary* shaderLibrary) {
    auto* source = dynamic_cast<GPURenderTarget*>(sourceTarget);
    if (source == nullptr || source->texture == nullptr) {
        return;
    }
    // Taken from this target's own usesHDR, so a colour source has to use the same colour format
    // to be accepted.
    const vantil::RenderFormat colorFormat = colorBufferFormat(usesHDR);
    const bool multisampled = source->multisampling.sampleCount > 1;
    const ShaderRecord* program = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::COLOR_WRITE;
    if (format == colorFormat && source->format == depthBufferFormat()) {
        program = multisampled ? &shaderLibrary->rtCopyDepthToColorMS : &shaderLibrary->rtCopyDepthToColor;
    } else if (format == depthBufferFormat() && source->format == colorFormat) {
        program = multisampled ? &shaderLibrary->rtCopyColorToDepthMS : &shaderLibrary->rtCopyColorToDepth;
        layout = RenderTextureLayout::DEPTH_WRITE;
        setupDummy(worker);
    } else {
        return; // only the colour and depth images of one framebuffer convert into each other
    }
    ensureFramebuffer(worker);
    // The set lives on the source and is written once. That is enough because releaseTextures
    // drops it together with the texture it names.
    if (source->copySet == nullptr) {
        source->copySet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->getDevice());
        source->copySet->get()->setTexture(
            source->copySet->gInput, source->texture.get(), RenderTextureLayout::SHADER_READ, source->textureView.get());
    }
    textureBarriers(worker, RenderBarrierScope::GRAPHICS,
        {{texture.get(), layout}, {source->texture.get(), RenderTextureLayout::SHADER_READ},
            {layout == RenderTextureLayout::DEPTH_WRITE ? dummyTexture.get() : nullptr, RenderTextureLayout::COLOR_WRITE}});
    const RenderTargetCopyCB constants {usesHDR ? 1u : 0u};
    drawFullScreen(worker, framebuffer.get(), *program, source->copySet->get(), {float(x), float(y), float(w), float(h), 0.0f, 1.0f},
        {x, y, x + w, y + h}, &constants);
    resolvePending = true;
}

// Draws rows of a pooled texture into the target. storageWidth, rowCount and rowStart are in
// unscaled pixels and resolutionScale turns them into target pixels. The shader receives the
// unscaled size through its constants.
void GPURenderTarget::copyFromStorage(RenderWorker* worker, PooledTexture* pooledTexture, std::uint32_t storageWidth,
    std::uint32_t rowCount, std::uint32_t rowStart, ShaderLibrary* shaderLibrary) {
    const bool depth = format == depthBufferFormat();
    if (depth) {
        setupDummy(worker);
    }
    ensureFramebuffer(worker);
    textureBarriers(worker, RenderBarrierScope::GRAPHICS,
        {{texture.get(), depth ? RenderTextureLayout::DEPTH_WRITE : RenderTextureLayout::COLOR_WRITE},
            {pooledTexture->texture.get(), RenderTextureLayout::SHADER_READ},
            {pooledTexture->byteTexture.get(), RenderTextureLayout::SHADER_READ},
            {depth ? dummyTexture.get() : nullptr, RenderTextureLayout::COLOR_WRITE}});

    // Console pixels stay square: the smaller scale sizes both axes and the
    // image is centred along the other.
    const float sx = resolutionScale[0];
    const float sy = resolutionScale[1];
    const float w = float(storageWidth);
    const float rows = float(rowCount);
    vantil::RenderViewport viewport;
    if (sx > sy) {
        // With a scale of 3 by 2 and a width of 320, the scaled width is 960 but the image takes
        // 640, so it starts at x = 160. The rows need no centring here because they already use
        // the smaller scale.
        viewport = {(w * sx - w * sy) / 2.0f, float(rowStart) * sy, w * sy, rows * sy, 0.0f, 1.0f};
    } else {
        // With a scale of 2 by 3, 240 rows from row 10 start at 30 and span 720, of which the
        // image takes 480, so y is 30 + 120 = 150. Equal scales also come here and get an offset
        // of zero.
        viewport = {0.0f, float(rowStart) * sy + (rows * sy - rows * sx) / 2.0f, w * sx, rows * sx, 0.0f, 1.0f};
    }
    // Rounded outwards so that pixels partly covered by the viewport stay inside: an x range of
    // 10.5 to 110.5 gives 10 to 111.
    const vantil::RenderRect scissor {std::int32_t(std::floor(viewport.x)), std::int32_t(std::floor(viewport.y)),
        std::int32_t(std::ceil(viewport.x + viewport.width)), std::int32_t(std::ceil(viewport.y + viewport.height))};
    FbChangesDrawCommonCB constants;
    constants.Resolution[0] = storageWidth;
    constants.Resolution[1] = rowCount;
    drawFullScreen(worker, framebuffer.get(), depth ? shaderLibrary->fbChangesDrawDepth : shaderLibrary->fbChangesDrawColor,
        pooledTexture->readSet->get(), viewport, scissor, &constants);
    resolvePending = true;
}

// Draws into the resolve image if the target has one and otherwise into the main texture. The same
// rectangle sets the viewport, the scissor and the source offset and size, so pixels keep their
// position. The caller has already chosen the set and recorded the barriers.
void GPURenderTarget::drawResolvePass(RenderWorker* worker, ShaderLibrary* shaderLibrary, vantil::RenderDescriptorSet* set, std::uint32_t x,
    std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const vantil::RenderFramebuffer* target = nullptr;
    if (resolveTexture != nullptr) {
        if (resolveFramebuffer == nullptr) {
            resolveFramebuffer = makeFramebuffer(worker->getDevice(), resolveTexture.get(), nullptr);
        }
        target = resolveFramebuffer.get();
    } else {
        ensureFramebuffer(worker);
        target = framebuffer.get();
    }
    TextureCopyCB constants;
    constants.uvScroll = {float(x), float(y)};
    constants.uvScale = {float(w), float(h)};
    drawFullScreen(worker, target, shaderLibrary->textureResolve, set, {float(x), float(y), float(w), float(h), 0.0f, 1.0f},
        {std::int32_t(x), std::int32_t(y), std::int32_t(x + w), std::int32_t(y + h)}, &constants);
}

// Brings the resolve image up to date, by a resolve command or by a shader pass as hardwareResolve
// decides. Without new drawing since the last call it records nothing, so repeated calls are
// cheap.
void GPURenderTarget::resolve(RenderWorker* worker, ShaderLibrary* shaderLibrary) {
    if (!resolvePending || resolveTexture == nullptr) {
        return;
    }
    if (shaderLibrary->hardwareResolve) {
        textureBarriers(worker, RenderBarrierScope::COPY,
            {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE}, {resolveTexture.get(), RenderTextureLayout::RESOLVE_DEST}});
        worker->getCommandList()->resolveTexture(resolveTexture.get(), texture.get());
    } else {
        textureBarriers(worker, RenderBarrierScope::GRAPHICS,
            {{texture.get(), RenderTextureLayout::SHADER_READ}, {resolveTexture.get(), RenderTextureLayout::COLOR_WRITE}});
        // Kept between calls, as the main texture it names changes only in makeTexture, which
        // drops the set as well.
        if (resolveSet == nullptr) {
            resolveSet = std::make_unique<SingleTextureDescriptorSet>(worker->getDevice());
            resolveSet->get()->setTexture(resolveSet->gInput, texture.get(), RenderTextureLayout::SHADER_READ, textureView.get());
        }
        drawResolvePass(worker, shaderLibrary, resolveSet->get(), 0, 0, width, height);
    }
    resolvePending = false;
}

// Resolves another target's main texture into this one from the top left corner. The area is the
// overlap of both sizes: a 1920x1080 source and a 1280x1200 target give 1280x1080.
void GPURenderTarget::resolveFromTarget(RenderWorker* worker, GPURenderTarget* source, ShaderLibrary* shaderLibrary) {
    const std::uint32_t w = std::min(source->width, width);
    const std::uint32_t h = std::min(source->height, height);
    // Every Vulkan device resolves regions, so no capability decides here.
    if (shaderLibrary->hardwareResolve) {
        textureBarriers(worker, RenderBarrierScope::COPY,
            {{source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE}, {texture.get(), RenderTextureLayout::RESOLVE_DEST}});
        const vantil::RenderRect region {0, 0, std::int32_t(w), std::int32_t(h)};
        worker->getCommandList()->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &region);
    } else {
        textureBarriers(worker, RenderBarrierScope::GRAPHICS,
            {{source->texture.get(), RenderTextureLayout::SHADER_READ}, {texture.get(), RenderTextureLayout::COLOR_WRITE}});
        if (source->resolveSet == nullptr) {
            source->resolveSet = std::make_unique<SingleTextureDescriptorSet>(worker->getDevice());
            source->resolveSet->get()->setTexture(
                source->resolveSet->gInput, source->texture.get(), RenderTextureLayout::SHADER_READ, source->textureView.get());
        }
        drawResolvePass(worker, shaderLibrary, source->resolveSet->get(), 0, 0, w, h);
    }
    // The pixels keep the source's scale, so its scale, downsample factor and misalignment must
    // come along for a later downsample of this target to match them.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Shrinks the image by downsampleMultiplier with a compute box filter. The result stays in
// downsampledTexture, in the GENERAL layout, and the texture is reused until the multiplier
// changes or the target is resized.
void GPURenderTarget::downsample(RenderWorker* worker, ShaderLibrary* shaderLibrary) {
    // The filter reads the resolved image, so pending drawing has to reach it first.
    resolve(worker, shaderLibrary);
    if (downsampledMultiplier != downsampleMultiplier) {
        downsampleSet.reset();
        downsampledTexture.reset();
        downsampledMultiplier = 0;
    }
    // A multiplier of 0 counts as 1, which avoids a division by zero below.
    const std::uint32_t m = std::max<std::uint32_t>(downsampleMultiplier, 1);
    const std::uint32_t outWidth = width < m ? 1 : width / m;
    const std::uint32_t outHeight = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        vantil::RenderTextureDesc desc;
        desc.width = outWidth;
        desc.height = outHeight;
        desc.format = colorBufferFormat(usesHDR);
        desc.flags = vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS;
        downsampledTexture = worker->getDevice()->createTexture(desc);
        downsampledTexture->setName("Render Target Downsampled");
        downsampledMultiplier = downsampleMultiplier;
    }
    if (downsampleSet == nullptr) {
        downsampleSet = std::make_unique<BoxFilterDescriptorSet>(worker->getDevice());
    }
    // Written on each call, so a set that was just created and a downsampled texture that was just
    // replaced are both covered.
    downsampleSet->get()->setTexture(
        downsampleSet->gInput, getResolvedTexture(), RenderTextureLayout::SHADER_READ, getResolvedTextureView());
    downsampleSet->get()->setTexture(downsampleSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);
    textureBarriers(worker, RenderBarrierScope::COMPUTE,
        {{getResolvedTexture(), RenderTextureLayout::SHADER_READ}, {downsampledTexture.get(), RenderTextureLayout::GENERAL}});
    BoxFilterCB constants;
    constants.Resolution[0] = std::int32_t(width);
    constants.Resolution[1] = std::int32_t(height);
    constants.ResolutionScale[0] = std::int32_t(m);
    constants.ResolutionScale[1] = std::int32_t(m);
    constants.Misalignment[0] = invMisalignX;
    vantil::RenderCommandList* commands = worker->getCommandList();
    commands->setPipeline(shaderLibrary->boxFilter.pipeline.get());
    commands->setComputePipelineLayout(shaderLibrary->boxFilter.pipelineLayout.get());
    commands->setComputePushConstants(0, &constants);
    commands->setComputeDescriptorSet(downsampleSet->get(), 0);
    // Group counts are rounded up in steps of eight so that the last partial group is not lost. A
    // width of 1284 with a multiplier of 2 gives 642 output pixels and 81 groups.
    commands->dispatch(width < m ? 1 : (outWidth + 7) / 8, height < m ? 1 : (outHeight + 7) / 8, 1);
}

// Computes the scaled size and how far the centred image is from a multiple of the vertical scale.
// For 320x240 at a scale of 4 by 3 the size is 1280x720, while square pixels would need a width of
// 960. Half the difference is 160, which leaves 1 over a multiple of 3, so misalignX is 2, and 160
// + 2 = 162 divides evenly.
GPURenderTarget::ScaledSize GPURenderTarget::computeScaledSize(std::uint32_t width, std::uint32_t height, std::array<float, 2> scale) {
    ScaledSize size;
    size.width = clampScaled(float(width) * scale[0]);
    size.height = clampScaled(float(height) * scale[1]);
    const std::uint32_t squareWidth = clampScaled(scale[1] * float(width));
    // At least 1, because it is the divisor of the remainders below even for scales under one
    // half.
    const std::uint32_t grid = static_cast<std::uint32_t>(std::max(1L, std::lroundf(scale[1])));
    const std::uint32_t halfDifference = (size.width > squareWidth ? size.width - squareWidth : squareWidth - size.width) / 2;
    // The outer remainder turns a full grid step into 0 when the margin is already aligned.
    size.misalignX = std::int32_t((grid - halfDifference % grid) % grid);
    return size;
}

// Adjusts the horizontal scale so that the scaled width is even. A width of 321 at scale 1 becomes
// 322, so the result is 322 / 321. A width of zero keeps its scale, as there is nothing to divide
// by.
std::array<float, 2> GPURenderTarget::evenWidthScale(std::uint32_t width, std::array<float, 2> scale) {
    if (width == 0) {
        return scale;
    }
    std::uint32_t scaledWidth = clampScaled(scale[0] * float(width));
    if (scaledWidth % 2 != 0) {
        // Cannot pass the clamp limit, because 16384 is even and the largest odd value is 16383.
        scaledWidth++;
    }
    return {float(scaledWidth) / float(width), scale[1]};
}

// ---- GPURenderTargetManager ------------------------------------------------------

GPURenderTarget* GPURenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    const std::uint64_t hash = key.hash();
    if (!ignoreOverrides) {
        const auto overridden = overrides.find(hash);
        if (overridden != overrides.end()) {
            return overridden->second;
        }
    }
    std::unique_ptr<GPURenderTarget>& target = targets[hash];
    if (target == nullptr) {
        target = std::make_unique<GPURenderTarget>(key.address, key.targetType, multisampling, usesHDR);
    }
    return target.get();
}

// The manager does not own the target, which must outlive the override. A null target is stored as
// well, and get then returns null for that key.
void GPURenderTargetManager::setOverride(const RenderTargetKey& key, GPURenderTarget* target) {
    overrides[key.hash()] = target;
}

void GPURenderTargetManager::removeOverride(const RenderTargetKey& key) {
    overrides.erase(key.hash());
}

// ---- GPUFramebufferCache ---------------------------------------------------------

std::uint64_t framebufferKeyHash(const FramebufferKey& key) {
    // Hashes the raw bytes of the whole struct, padding included, so equal keys must also be equal
    // byte for byte to find the same entry.
    return XXH3_64bits(&key, sizeof(key));
}

// Returns the entry stored for the key, or fills a new one from the given targets. On a hit the
// two target arguments are ignored. Their textures must exist before the first call, since the
// framebuffers are built from the textures found then.
FramebufferCacheEntry* GPUFramebufferCache::get(const FramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget) {
    FramebufferCacheEntry& entry = entries[framebufferKeyHash(key)];
    // A fresh entry has both targets null, which marks it as not yet filled.
    if (entry.colorTarget != nullptr || entry.depthTarget != nullptr) {
        return &entry;
    }
    entry.key = key;
    entry.colorTarget = colorTarget;
    entry.depthTarget = depthTarget;
    const auto* color = dynamic_cast<const GPURenderTarget*>(colorTarget);
    const auto* depth = dynamic_cast<const GPURenderTarget*>(depthTarget);
    const vantil::RenderTexture* colorTexture = color != nullptr ? color->texture.get() : nullptr;
    const vantil::RenderTexture* depthTexture = depth != nullptr ? depth->texture.get() : nullptr;
    entry.framebuffer = makeFramebuffer(device, colorTexture, depthTexture);
    // The read-only variant is made only when there is a depth texture, so it stays null for
    // colour-only pairs.
    if (depthTexture != nullptr) {
        entry.depthReadOnlyFramebuffer = makeFramebuffer(device, colorTexture, depthTexture, true);
    }
    return &entry;
}

// Drops entries that use the target in either role. Call it when the target's textures are
// replaced or the target goes away, as the framebuffers still refer to the old textures. Pointers
// are only compared, never followed.
void GPUFramebufferCache::removeTarget(const RenderTarget* target) {
    std::erase_if(entries, [target](const auto& item) { return item.second.colorTarget == target || item.second.depthTarget == target; });
}

} // namespace Ostrel
