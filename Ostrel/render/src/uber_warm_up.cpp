// The uber pipelines' first draws on a device of their own
// (uber_warm_up.h).
#include "ostrel/render/uber_warm_up.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ostrel/interpreter/shader_records.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/render_formats.h"
#include "ostrel/memory/texture_pool.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/framebuffer_transfers.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/gpu_vertex_processor.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_constants.h"
#include "ostrel/render/shader_library.h"
#include "ostrel/render/shader_services.h"

namespace Ostrel {

namespace {

using vantil::RenderBufferFlags;
using vantil::RenderFormat;
using vantil::RenderTextureLayout;

// The target the draws go to: as small as a triangle needs.
constexpr std::uint32_t targetSize = 8;

// The device's objects for the draws, made, used and released on the
// warm-up's thread: the uber pipelines over the renderer's layout, the sets
// every raster draw binds (with zeroed parameters and 1-texel stand-ins for
// the textures), one triangle's vertices and the colour and depth targets.
class WarmUpDraws {
public:
    // Each early return leaves `ready` false, and run() tests it before calling any pass or draw.
    // The initializers depend on the order in which the members are declared: `list` is made from
    // `queue`, and `uber` later keeps company with `library`, whose address it is given.
    WarmUpDraws(vantil::RenderDevice* device, const UberWarmUpDesc& desc)
        : device(device), desc(desc), library(desc.usesHDR, desc.hardwareResolve),
          queue(device->createCommandQueue(vantil::RenderCommandListType::DIRECT)),
          list(queue != nullptr ? queue->createCommandList() : nullptr), fence(device->createCommandFence()) {
        // A null queue also gives a null list, so testing the list covers both.
        if (list == nullptr || fence == nullptr) {
            return;
        }
        if (desc.renderInterface != nullptr) {
            library.setupCommonShaders(desc.renderInterface, device); // the samplers too
            library.setupMultisamplingShaders(desc.renderInterface, device, desc.multisampling);
        } else {
            // Without a render interface just the two samplers are set up here, before makeSets
            // passes the library to the common set's constructor. The program checks at the head
            // of processVertices and firstFramePasses then decide whether those passes can run.
            library.linear.setup(device, vantil::RenderFilter::LINEAR);
            library.nearest.setup(device, vantil::RenderFilter::NEAREST);
        }
        uber = std::make_unique<GPURasterShaderUber>(device, desc.shaderFormat, desc.multisampling, &library, desc.creationThreads);
        // Creation is spread over `creationThreads`, so the constructor waits here before it tests
        // the layout, and before draw() reads `uberPipelines`.
        uber->waitForPipelineCreation();
        if (uber->pipelineLayout == nullptr) {
            return;
        }
        makeSets(desc);
        makeTriangle();
        // The framebuffer is the last object makeSets creates, so its presence stands for the
        // whole setup having been gone through.
        ready = framebuffer != nullptr;
    }

    bool ready = false;

    // The vertex pass over one zeroed vertex, its streams uploaded as a
    // frame uploads them, submitted and waited for; false without the
    // library's program.
    bool processVertices() {
        if (library.rspProcess.pipeline == nullptr) {
            return false;
        }
        GPURenderWorker worker(device, "Warm-Up", vantil::RenderCommandListType::DIRECT);
        if (!worker.isValid()) {
            return false;
        }
        GPUBufferUploader uploader(device);
        Workload workload;
        DrawData& data = workload.drawData;
        // One vertex's worth of each stream: three position and three velocity floats, two texture
        // coordinates and their two velocities, and four colour or normal bytes.
        data.pos.assign(3, 0.0f);
        data.vel.assign(3, 0.0f);
        data.tc.assign(2, 0.0f);
        data.tcVel.assign(2, 0.0f);
        data.normColor.assign(4, 0);
        // The vertex's indices are all 0, which is why the viewport, fog, light and look-at arrays
        // below need one element each: index 0 must have something to refer to.
        for (std::vector<std::uint16_t>* indices :
            {&data.viewProjIndices, &data.worldIndices, &data.fogIndices, &data.lightIndices, &data.lookAtIndices}) {
            indices->assign(1, 0);
        }
        data.lightCounts.assign(1, 0);
        data.rspViewports.resize(1);
        data.rspFogs.resize(1);
        data.rspLights.resize(1);
        data.rspLookAts.resize(1);
        // The ranges are updated after the arrays reach their final sizes and before the upload
        // that follows.
        workload.updateDrawRanges();
        workload.uploadDrawData(&worker, &uploader);
        workload.ensureOutputBuffers(&worker);
        GPUVertexProcessor vertices(device);
        vertices.bind(workload, 0.0f, 1.0f);
        worker.getCommandList()->begin();
        // The order matters within the list: barriers, copies and barriers again come before the
        // vertex pass, so that the pass reads buffers whose copies are already recorded ahead of
        // it.
        uploader.recordBarriersBefore(&worker);
        uploader.recordCopies(&worker);
        uploader.recordBarriersAfter(&worker);
        vertices.record(&worker, &library, workload);
        worker.getCommandList()->end();
        // The list holding the copies is not submitted until the uploader's own work has been
        // waited for.
        uploader.waitForUploads();
        worker.execute();
        // The worker, uploader, workload and vertex processor are all locals, so the GPU has to be
        // finished with them before the function returns and destroys them.
        worker.wait();
        return true;
    }

    // The other passes a game's first frames make, through the renderer's
    // own code on targets of its formats and multisampling: a colour and a
    // depth target cleared and copied into each other, RDRAM bytes uploaded
    // (without and with comparison) through a pooled texture of each kind
    // and drawn into the target of that kind, both targets encoded back for
    // RDRAM, the colour target resolved when it is multisampled; and one
    // texture decoded from TMEM as the texture cache decodes one. Submitted
    // and waited for; false without the library's programs.
    bool firstFramePasses() {
        // Three of the library's pipelines are tested before anything is recorded, so a library
        // without them costs no submission.
        if (library.fbWriteColor.pipeline == nullptr || library.rtCopyColorToDepth.pipeline == nullptr ||
            library.textureDecode.pipeline == nullptr) {
            return false;
        }
        GPURenderWorker worker(device, "Warm-Up", vantil::RenderCommandListType::DIRECT);
        if (!worker.isValid()) {
            return false;
        }
        // decodeTexture begins, ends and submits the worker's list itself, so it has to be called
        // while that list is not being recorded.
        decodeTexture(worker);
        GPURenderTarget color(0, RenderTargetType::Color, desc.multisampling, desc.usesHDR);
        // The depth target's address is 8 * 8 * 2 = 128, the first byte after a colour image of 8
        // by 8 two-byte pixels at address 0, so the two do not overlap.
        GPURenderTarget depth(targetSize * targetSize * 2, RenderTargetType::Depth, desc.multisampling, desc.usesHDR);
        TexturePool pool(pooledTextureSetFactory());
        // One transfer per target, 0 for colour and 1 for depth. Each is kept across both uploads
        // and the read back, as the comparing upload needs the state left by the one before it.
        FramebufferRAMTransfer transfers[2];
        const std::vector<std::uint8_t> pixels(targetSize * targetSize * 2, 0);
        // Runs one complete submission: whatever `record` puts in the worker's list has finished
        // on the GPU when this returns, so the next call can begin the same list again.
        const auto run = [&](auto&& record) {
            worker.getCommandList()->begin();
            record();
            worker.getCommandList()->end();
            worker.execute();
            worker.wait();
        };
        // Both targets are set up and cleared before the copies, since each copy reads the other
        // target. The depth target is filled from colour first, then colour from depth.
        run([&] {
            color.setupColor(&worker, targetSize, targetSize);
            depth.setupDepth(&worker, targetSize, targetSize);
            color.clearColor(&worker);
            depth.clearDepth(&worker);
            depth.copyFromTarget(&worker, &color, 0, 0, targetSize, targetSize, &library);
            color.copyFromTarget(&worker, &depth, 0, 0, targetSize, targetSize, &library);
        });
        for (GPURenderTarget* target : {&color, &depth}) {
            const bool isDepth = target == &depth;
            FramebufferRAMTransfer& transfer = transfers[isDepth ? 1 : 0];
            const std::uint8_t fmt = isDepth ? formatDepth : formatRGBA;
            // The first upload has nothing to compare with; the second does
            // (an upload with comparison submits and waits on its own).
            for (const bool noCompare : {true, false}) {
                PooledTexture& pooled = pool.use(device, isDepth, targetSize, targetSize, desc.usesHDR);
                worker.getCommandList()->begin();
                RAMTransfer::upload(
                    transfer, &worker, pooled, targetSize, targetSize, pixelSize16, fmt, pixels.data(), noCompare, &library);
                // The copy is recorded in the same list after the upload, so it draws from the
                // pooled texture the upload has just filled.
                target->copyFromStorage(&worker, &pooled, targetSize, targetSize, 0, &library);
                worker.getCommandList()->end();
                worker.execute();
                worker.wait();
                // The texture goes back to the pool after the wait, when the GPU no longer uses
                // it, and is then free for the next upload.
                pool.releaseAll();
            }
            run([&] { RAMTransfer::readBack(transfer, &worker, target, targetSize, 0, targetSize, pixelSize16, fmt, 0, 0, &library); });
        }
        return true;
    }

    // The texture cache's decode of a texture (targetSize square) from zeroed
    // TMEM into an RGBA32 image of the cache's kind.
    void decodeTexture(GPURenderWorker& worker) {
        // The image is created, and moved to the GENERAL layout, through the class's own list
        // before the worker's list is begun. `textures` owns it, so it outlives this call.
        vantil::RenderTexture* decoded =
            texture(vantil::RenderTextureDimension::TEXTURE_2D, targetSize, targetSize, RenderFormat::R8G8B8A8_UNORM,
                vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS, {}, RenderTextureLayout::GENERAL);
        TextureDecodeDescriptorSet set(device);
        // `tmem` is set by makeSets, so a decode needs a fully constructed object.
        set.get()->setTexture(set.TMEM, tmem, RenderTextureLayout::SHADER_READ);
        set.get()->setTexture(set.RGBA32, decoded, RenderTextureLayout::GENERAL);
        vantil::RenderCommandList* commands = worker.getCommandList();
        commands->begin();
        commands->setPipeline(library.textureDecode.pipeline.get());
        commands->setComputePipelineLayout(library.textureDecode.pipelineLayout.get());
        TextureDecodeCB constants;
        constants.Resolution[0] = targetSize;
        constants.Resolution[1] = targetSize;
        commands->setComputePushConstants(0, &constants);
        commands->setComputeDescriptorSet(set.get(), 0);
        commands->dispatch(1, 1, 1);
        commands->end();
        worker.execute();
        // The descriptor set is a local and must stay alive until the dispatch has finished.
        // Nothing reads the decoded image afterwards; running the program is the point.
        worker.wait();
    }

    // One triangle with uber pipeline `index`, submitted and waited for;
    // false when the pipeline does not exist.
    bool draw(std::uint32_t index) {
        // `index` has to be a valid position in `uberPipelines`, as it is not checked here. A null
        // entry is reported as false without touching the list.
        const vantil::RenderPipeline* pipeline = uber->uberPipelines[index].get();
        if (pipeline == nullptr) {
            return false;
        }
        list->begin();
        list->setFramebuffer(framebuffer.get());
        const vantil::RenderViewport viewport {0.0f, 0.0f, float(targetSize), float(targetSize), 0.0f, 1.0f};
        const vantil::RenderRect scissor {0, 0, std::int32_t(targetSize), std::int32_t(targetSize)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        list->setGraphicsPipelineLayout(uber->pipelineLayout.get());
        // The set numbers 0 to 3 must agree with the uber pipeline layout: common, 2D textures,
        // TMEM textures, framebuffer.
        list->setGraphicsDescriptorSet(common->get(), 0);
        list->setGraphicsDescriptorSet(textures2D->get(), 1);
        list->setGraphicsDescriptorSet(texturesTMEM->get(), 2);
        list->setGraphicsDescriptorSet(framebufferSet->get(), 3);
        list->setVertexBuffers(0, vertexViews.data(), std::uint32_t(vertexViews.size()), rasterInputSlots.data());
        list->setPipeline(pipeline);
        RasterParams raster;
        // Scale 2 / 8 = 0.25 with offset -1 takes target coordinates to clip space: 0 becomes -1,
        // 4 becomes 0 and 8 becomes 1. makeTriangle can therefore give its positions in pixels.
        raster.screenScale = {2.0f / float(targetSize), 2.0f / float(targetSize)};
        raster.screenOffset = {-1.0f, -1.0f};
        list->setGraphicsPushConstants(0, &raster);
        list->drawInstanced(3, 1, 0, 0);
        list->setFramebuffer(nullptr);
        list->end();
        // Waiting here lets the next draw reuse the list, and means that a true result stands for
        // a draw the GPU has completed.
        execute();
        return true;
    }

private:
    // Submits `list` and blocks on the fence. Because each submission is waited for, one list and
    // one fence serve all draws and layout changes. The list must have been ended first.
    void execute() {
        const vantil::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // Makes a host-written buffer of at least 16 bytes, zeroed before the copy: 4 bytes of data
    // would be followed by 12 zero bytes. `buffers` keeps ownership, so the returned pointer is
    // valid as long as this object.
    const vantil::RenderBuffer* upload(const void* bytes, std::size_t size, RenderBufferFlags flags) {
        vantil::RenderBufferDesc bufferDesc;
        bufferDesc.size = std::max<std::size_t>(size, 16);
        bufferDesc.heapType = vantil::RenderHeapType::UPLOAD;
        bufferDesc.flags = flags;
        buffers.push_back(device->createBuffer(bufferDesc));
        if (void* mapped = buffers.back()->map()) {
            std::memset(mapped, 0, bufferDesc.size);
            std::memcpy(mapped, bytes, size);
            buffers.back()->unmap();
        }
        return buffers.back().get();
    }

    // Creates a texture and moves it to `layout` in a submission of its own. It begins `list`
    // itself, so it must not be called between another begin and end of that list. The pointer
    // returned is owned by `textures`.
    vantil::RenderTexture* texture(vantil::RenderTextureDimension dimension, std::uint32_t width, std::uint32_t height, RenderFormat format,
        vantil::RenderTextureFlags flags, const vantil::RenderMultisampling& multisampling, RenderTextureLayout layout) {
        vantil::RenderTextureDesc textureDesc;
        textureDesc.dimension = dimension;
        textureDesc.width = width;
        textureDesc.height = height;
        textureDesc.format = format;
        textureDesc.flags = flags;
        textureDesc.multisampling = multisampling;
        textures.push_back(device->createTexture(textureDesc));
        vantil::RenderTexture* made = textures.back().get();
        list->begin();
        const vantil::RenderTextureBarrier toUse {made, layout};
        list->barriers(vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toUse, 1);
        list->end();
        execute();
        return made;
    }

    void makeSets(const UberWarmUpDesc& desc) {
        const vantil::RenderDeviceCapabilities& capabilities = device->getCapabilities();
        vantil::RenderMultisampling single;
        single.sampleCount = 1;
        common = std::make_unique<RasterCommonDescriptorSet>(&library, capabilities.raytracing, device);
        // Both texture arrays are asked for with a size of 1 and filled with a single texture
        // each, below.
        textures2D = std::make_unique<RasterTextureArrayDescriptorSet>(1, capabilities.descriptorIndexing, device);
        texturesTMEM = std::make_unique<RasterTextureArrayDescriptorSet>(1, capabilities.descriptorIndexing, device);
        framebufferSet = std::make_unique<RasterFramebufferDescriptorSet>(device);
        const auto shaderRead = vantil::RenderTextureFlags::NONE;
        vantil::RenderTexture* texel = texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, shaderRead,
            single, RenderTextureLayout::SHADER_READ);
        textures2D->fill(texel, RenderTextureLayout::SHADER_READ);
        // One texel per byte, 4096 in a row, read as unsigned integers. The pointer is kept
        // because decodeTexture binds the same texture.
        tmem = texture(vantil::RenderTextureDimension::TEXTURE_1D, 4096, 1, RenderFormat::R8_UINT, shaderRead, single,
            RenderTextureLayout::SHADER_READ);
        texturesTMEM->fill(tmem, RenderTextureLayout::SHADER_READ);

        const FrameParams frameParams;
        common->get()->setBuffer(common->FrParams, upload(&frameParams, sizeof(frameParams), RenderBufferFlags::CONSTANT));
        const auto structured = [&](std::uint32_t binding, std::size_t stride) {
            // Two zeroed elements per buffer, so a stride of 32 would give 64 bytes. The view
            // carries the stride and starts at element 0.
            const std::vector<std::uint8_t> zeros(stride * 2, 0);
            const vantil::RenderStructuredBufferView view {std::uint32_t(stride), 0};
            common->get()->setBuffer(binding, upload(zeros.data(), zeros.size(), RenderBufferFlags::STORAGE), 0, &view);
        };
        structured(common->instanceRDPParams, sizeof(RDPParams));
        structured(common->RDPTiles, sizeof(RDPTile));
        structured(common->GPUTiles, sizeof(GPUTile));
        structured(common->instanceRenderIndices, sizeof(RenderIndices));
        structured(common->DynamicRenderParams, sizeof(RenderParams));

        FramebufferParams framebufferParams;
        framebufferParams.resolution = {float(targetSize), float(targetSize)};
        framebufferParams.resolutionScale = {1.0f, 1.0f};
        framebufferSet->get()->setBuffer(
            framebufferSet->FbParams, upload(&framebufferParams, sizeof(framebufferParams), RenderBufferFlags::CONSTANT));
        // The 1-texel colour texture stands in for the background depth as well.
        framebufferSet->get()->setTexture(framebufferSet->gColor, texel, RenderTextureLayout::SHADER_READ);
        framebufferSet->get()->setTexture(framebufferSet->gBackgroundDepth, texel, RenderTextureLayout::SHADER_READ);

        // The renderer's formats and multisampling: what the driver compiles
        // at a draw depends on them.
        const vantil::RenderTexture* color =
            texture(vantil::RenderTextureDimension::TEXTURE_2D, targetSize, targetSize, colorBufferFormat(desc.usesHDR),
                vantil::RenderTextureFlags::RENDER_TARGET, desc.multisampling, RenderTextureLayout::COLOR_WRITE);
        const vantil::RenderTexture* depth = texture(vantil::RenderTextureDimension::TEXTURE_2D, targetSize, targetSize,
            depthBufferFormat(), vantil::RenderTextureFlags::DEPTH_TARGET, desc.multisampling, RenderTextureLayout::DEPTH_WRITE);
        vantil::RenderFramebufferDesc framebufferDesc;
        // The description points at the local `color` pointer as an array of one, so that variable
        // has to live until createFramebuffer returns.
        framebufferDesc.colorAttachments = &color;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth;
        framebuffer = device->createFramebuffer(framebufferDesc);
    }

    void makeTriangle() {
        const float size = float(targetSize);
        // Four floats a vertex, at (0, 0), (8, 0) and (0, 8) with depth 0.5 and w 1: half of the
        // target square, inside the viewport's depth range of 0 to 1.
        const float positions[] = {0.0f, 0.0f, 0.5f, 1.0f, size, 0.0f, 0.5f, 1.0f, 0.0f, size, 0.5f, 1.0f};
        const float texcoords[] = {0.0f, 0.0f, size, 0.0f, 0.0f, size};
        const float colors[] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        // The views are pushed as positions, texture coordinates, colours, and draw() pairs them
        // by position with `rasterInputSlots`, so this order must match it. The byte counts are
        // 48, 24 and 48.
        for (const auto& [data, bytes] : {std::pair {static_cast<const void*>(positions), sizeof(positions)},
                 std::pair {static_cast<const void*>(texcoords), sizeof(texcoords)},
                 std::pair {static_cast<const void*>(colors), sizeof(colors)}}) {
            vertexViews.push_back({{upload(data, bytes, RenderBufferFlags::VERTEX), 0}, std::uint32_t(bytes)});
        }
    }

    // Not owned: the device must outlive this object, which run() ensures by declaring it first.
    vantil::RenderDevice* device;
    UberWarmUpDesc desc;
    ShaderLibrary library;
    std::unique_ptr<vantil::RenderCommandQueue> queue;
    std::unique_ptr<vantil::RenderCommandList> list;
    std::unique_ptr<vantil::RenderCommandFence> fence;
    std::unique_ptr<GPURasterShaderUber> uber;
    std::unique_ptr<RasterCommonDescriptorSet> common;
    std::unique_ptr<RasterTextureArrayDescriptorSet> textures2D;
    std::unique_ptr<RasterTextureArrayDescriptorSet> texturesTMEM;
    std::unique_ptr<RasterFramebufferDescriptorSet> framebufferSet;
    // Members are destroyed in reverse order, so the framebuffer goes before the textures it is
    // attached to, and the queue, list and fence outlast the resources used through them.
    std::vector<std::unique_ptr<vantil::RenderBuffer>> buffers;
    std::vector<std::unique_ptr<vantil::RenderTexture>> textures;
    std::unique_ptr<vantil::RenderFramebuffer> framebuffer;
    std::vector<vantil::RenderVertexBufferView> vertexViews;
    vantil::RenderTexture* tmem = nullptr; // zeroed TMEM bytes, one-dimensional R8_UINT
};

} // namespace

UberPipelineWarmUp::UberPipelineWarmUp(UberWarmUpDesc desc) : desc(std::move(desc)) {
}

// run() looks at `stopping` between passes and between draws, so the join waits for the step in
// progress and the final sweep, not for the remaining draws. The join is needed because the thread
// works on this object's members.
UberPipelineWarmUp::~UberPipelineWarmUp() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
}

void UberPipelineWarmUp::start() {
    std::lock_guard lock(mutex);
    // A thread that has finished is still joinable until it is joined, so a second call does
    // nothing, even after the warm-up is over.
    if (!thread.joinable()) {
        thread = std::thread(&UberPipelineWarmUp::run, this);
    }
}

// Blocks until the pipeline is done with, which covers being given up as well as drawn, so
// returning is no proof of a draw. An index past the end returns at once. The flag is set through
// run(), so start() must have been called.
void UberPipelineWarmUp::waitUntilDrawn(std::uint32_t index) {
    if (index >= done.size()) {
        return;
    }
    std::unique_lock lock(mutex);
    // Testing the flag under the lock covers a finish that came before the wait, and wake-ups
    // meant for another index.
    finished.wait(lock, [&] { return done[index]; });
}

void UberPipelineWarmUp::finish(std::uint32_t index, bool wasDrawn) {
    {
        std::lock_guard lock(mutex);
        // The first call for an index decides its result; later ones change nothing. run() relies
        // on this to sweep over all indices at the end without counting any twice.
        if (done[index]) {
            return;
        }
        if (wasDrawn) {
            drawn++;
        }
        done[index] = true;
    }
    // Waiters may be waiting for different indices, so all are woken and each tests its own flag.
    finished.notify_all();
}

void UberPipelineWarmUp::run() {
    Thread::setCurrentName("Ostrel Warm-Up");
    const auto started = std::chrono::steady_clock::now();
    {
        // Made and released on this thread, after the last draw.
        std::unique_ptr<vantil::RenderDevice> device = desc.makeDevice ? desc.makeDevice() : nullptr;
        // With no device, or with shaders in another format, nothing is drawn and the sweep below
        // releases the waiters.
        if (device != nullptr && desc.shaderFormat == vantil::RenderShaderFormat::SPIRV) {
            WarmUpDraws draws(device.get(), desc);
            if (draws.ready && !stopping) {
                vertexPass = draws.processVertices();
            }
            if (draws.ready && !stopping) {
                firstFramePasses = draws.firstFramePasses();
            }
            for (const std::uint32_t index : uberWarmUpOrder) {
                if (!draws.ready || stopping) {
                    break;
                }
                // Each index is finished as soon as its draw returns, so a waiter for an early
                // pipeline need not wait for the rest. A missing pipeline is marked done but not
                // counted as drawn.
                finish(index, draws.draw(index));
            }
        }
    }
    // Marks what was left out by a stop, a failed setup or the drawing order, so that no waiter is
    // left blocked. It runs after the device has been released.
    for (std::uint32_t index = 0; index < done.size(); index++) {
        finish(index, false);
    }
    // The time includes making and releasing the device and creating the pipelines, not just the
    // draws.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("Uber pipelines warmed up on a device of their own in %.2f s (%u of %u drawn, vertex pass %s, first-frame passes %s)\n",
        seconds, drawn.load(), GPURasterShaderUber::pipelineCount, vertexPass ? "run" : "not run", firstFramePasses ? "run" : "not run");
    std::fflush(stdout);
}

} // namespace Ostrel
