// A frame of 200 textured quads over 12 raster shader keys on the Vulkan
// device (lavapipe here), recorded, submitted and waited for: every draw
// with an uber pipeline, and every draw with its key's specialised
// pipeline. The two frames' read-backs are compared once at set-up
// (counter pictures_equal; drawn_pixels counts those off the clear colour).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/shader_library.h"
#include "rdp_pixel_reference.h"
#include "vantil/vulkan/vulkan_interface.h"

namespace {

using namespace Ostrel;
using reference::blender1;
using reference::blender2;
using reference::CombinerCycle;
using vantil::RenderBufferFlags;
using vantil::RenderFormat;
using vantil::RenderTextureLayout;

// No quad is clipped: makeDraws keeps x below 320 - 64 = 256 and y below 240 - 64 - 16 = 160, so
// the furthest edges are 319 and 223. A larger quadSize has to leave both differences above zero,
// since they are the divisors of the remainders there.
constexpr std::uint32_t width = 320, height = 240, quadSize = 64;
// 200 is 16 x 12 + 8, so keys 0 to 7 are drawn 17 times and keys 8 to 11 are drawn 16 times.
constexpr std::uint32_t drawCount = 200, keyCount = 12;

// Selector names of the combiner and other-mode bits the keys use.
constexpr std::uint32_t COMBINED = 0, TEXEL0 = 1, TEXEL1 = 2, PRIM = 3, SHADE = 4, ENV = 5, ONE = 6, ZERO_A = 8, ZERO_D = 7;
// Selector numbers mean different things in different combiner slots: 7 is ZERO_D in the colour's
// last slot, COMBINED_ALPHA in its multiplier slot and A_ZERO in an alpha slot. A name used in the
// wrong slot still compiles and picks another input.
constexpr std::uint32_t COMBINED_ALPHA = 7, PRIM_ALPHA = 10, A_ZERO = 7;
// These bits go to three different words of RenderParams: forceBlend to omL, twoCycle to omH and
// smoothShade to flags.
constexpr std::uint32_t forceBlend = 1u << 14, twoCycle = 1u << 20, smoothShade = 1u << 3;

// The frame's keys: one- and two-cycle combiners, opaque and blended.
std::vector<RenderParams> frameKeys() {
    // Each cycle lists a, b, c, d for colour and then for alpha, and computes (a - b) * c + d.
    // Here that is (TEXEL0 - 0) * SHADE + 0.
    const CombinerCycle modulate {TEXEL0, ZERO_A, SHADE, ZERO_D, TEXEL0, A_ZERO, SHADE, A_ZERO};
    // With the primitive alpha of 0.7 that makeSets uploads, this gives 70 % of texture 0 and 30 %
    // of texture 1.
    const CombinerCycle lerpTextures {TEXEL0, TEXEL1, PRIM_ALPHA, TEXEL1, TEXEL0, TEXEL1, PRIM, TEXEL1};
    // It reads COMBINED, the result of the cycle before it, so the key table uses it as a second
    // cycle only.
    const CombinerCycle envLerp {COMBINED, ENV, COMBINED_ALPHA, ENV, COMBINED, A_ZERO, PRIM, A_ZERO};
    // a and b are the same selector, so the product is zero whatever c selects and d passes
    // through unchanged.
    const CombinerCycle shadeOnly {ZERO_A, ZERO_A, 31, SHADE, A_ZERO, A_ZERO, A_ZERO, SHADE};
    const CombinerCycle primTimesTexel {TEXEL0, ZERO_A, PRIM, ZERO_D, TEXEL0, A_ZERO, PRIM, A_ZERO};
    const CombinerCycle one {ZERO_A, ZERO_A, 31, ONE, A_ZERO, A_ZERO, A_ZERO, ONE};
    struct Key {
        CombinerCycle c0, c1;
        std::uint32_t omL;
        bool twoCycles;
    };
    // The one-cycle keys give the same combiner for both cycles, so it does not matter which of
    // the two slots one-cycle mode reads. The array's size is keyCount: a row too many fails to
    // compile, but a row too few leaves a zeroed key at the end without a warning.
    const Key keys[keyCount] = {
        {modulate, modulate, 0, false},
        {lerpTextures, lerpTextures, 0, false},
        {shadeOnly, shadeOnly, 0, false},
        {primTimesTexel, primTimesTexel, 0, false},
        {one, one, 0, false},
        {modulate, modulate, forceBlend | blender1(0, 0, 1, 0), false},
        {modulate, modulate, forceBlend | blender1(3, 2, 0, 0), false},
        {primTimesTexel, primTimesTexel, forceBlend | blender1(2, 1, 1, 1), false},
        {modulate, envLerp, 0, true},
        {lerpTextures, envLerp, 0, true},
        {modulate, modulate, forceBlend | blender1(0, 2, 3, 0) | blender2(0, 0, 1, 0), true},
        {shadeOnly, envLerp, forceBlend | blender1(0, 0, 1, 0) | blender2(2, 3, 1, 0), true},
    };
    std::vector<RenderParams> result;
    for (const Key& k : keys) {
        RenderParams p;
        reference::encodeCombiner(p, k.c0, k.c1);
        p.omL = k.omL;
        p.omH = k.twoCycles ? twoCycle : 0;
        p.flags = smoothShade;
        result.push_back(p);
    }
    return result;
}

// The textures, the uber pipelines and the specialised pipelines all take their sample count from
// here, because Vulkan requires a pipeline and the attachments it draws to to agree on it.
vantil::RenderMultisampling singleSample() {
    vantil::RenderMultisampling multisampling;
    multisampling.sampleCount = 1;
    multisampling.sampleLocationsEnabled = false;
    return multisampling;
}

// The device, the uber object, the sets, the frame's buffers and each key's
// specialised pipeline, made once for both benchmarks.
class Frame {
public:
    Frame() {
        renderInterface = vantil::createVulkanInterface();
        // Without a device the constructor stops here with ready still false. The other members
        // stay empty, so drawFrame must not be called on such an object; drawFrames checks ready
        // first.
        if (renderInterface == nullptr || (device = renderInterface->createDevice("")) == nullptr) {
            return;
        }
        queue = device->createCommandQueue(vantil::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        library = std::make_unique<ShaderLibrary>(false, true);
        // Both filters are set up before the library is handed to the uber object and, in
        // makeSets, to the common descriptor set.
        library->linear.setup(device.get(), vantil::RenderFilter::LINEAR);
        library->nearest.setup(device.get(), vantil::RenderFilter::NEAREST);
        uber = std::make_unique<GPURasterShaderUber>(device.get(), vantil::RenderShaderFormat::SPIRV, singleSample(), library.get(), 3);
        // Waiting here keeps the creation of the uber pipelines out of the frames drawn below and
        // out of the timed ones.
        uber->waitForPipelineCreation();
        // The order matters: makeDraws binds its buffers to the common set that makeSets creates,
        // and it fills the key list that buildSpecialized goes through.
        makeSets();
        makeDraws();
        buildSpecialized();
        if (ready) {
            // Both frames go to the same target, so the uber picture has to be copied out before
            // the specialised frame clears it. Drawing each once here also moves any first-use
            // cost of the pipelines out of the timed loops.
            drawFrame(false);
            const std::vector<std::uint8_t> uberPixels = readBack();
            drawFrame(true);
            // The comparison is exact over all 307200 bytes, alpha included: a single channel off
            // by one makes it false.
            picturesEqual = readBack() == uberPixels;
            // Pixels the quads changed: the comparison is of a drawn picture.
            for (std::size_t i = 0; i < uberPixels.size(); i += 4) {
                // The clear colour reads back as the bytes 0, 0, 255, and a pixel counts once if
                // its red, green or blue differs from that. Alpha is not looked at, and a quad
                // pixel that comes out as exactly that blue is not counted.
                drawnPixels += uberPixels[i] != 0 || uberPixels[i + 1] != 0 || uberPixels[i + 2] != 255;
            }
        }
    }

    // Set only at the end of buildSpecialized, once every key has its pipeline.
    bool ready = false;
    bool picturesEqual = false;
    std::uint32_t drawnPixels = 0;

    // Records the frame, submits it and waits for the device.
    void drawFrame(bool specialized) {
        // One list and one fence serve every frame and every upload. Recording over the list again
        // is allowed because each submission is waited for before the function returns.
        list->begin();
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        list->clearDepth(true, false, 1.0f, 0);
        const vantil::RenderViewport viewport {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        const vantil::RenderRect scissor {0, 0, std::int32_t(width), std::int32_t(height)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        // The specialised pipelines are built with this same layout, so the four sets and the push
        // constants bound once here stay valid for either kind of pipeline.
        list->setGraphicsPipelineLayout(uber->pipelineLayout.get());
        list->setGraphicsDescriptorSet(common->get(), 0);
        list->setGraphicsDescriptorSet(textures2D->get(), 1);
        list->setGraphicsDescriptorSet(texturesTMEM->get(), 2);
        list->setGraphicsDescriptorSet(framebufferSet->get(), 3);
        list->setVertexBuffers(0, vertexViews.data(), std::uint32_t(vertexViews.size()), rasterInputSlots.data());
        const vantil::RenderPipeline* bound = nullptr;
        for (std::uint32_t i = 0; i < drawCount; i++) {
            // Neighbouring draws have different keys, so the specialised frame changes pipeline at
            // each of its 200 draws, while the uber side asks for the same variant each time. The
            // cost of those changes is part of what the two benchmarks compare.
            const vantil::RenderPipeline* pipeline =
                specialized ? specializedShaders[i % keyCount]->pipeline.get() : uber->getPipeline(false, false, false);
            if (pipeline != bound) {
                list->setPipeline(pipeline);
                bound = pipeline;
            }
            RasterParams raster;
            // Draw i goes with entry i of the render parameters and render indices that makeDraws
            // uploads, which is what gives it its key.
            raster.renderIndex = i;
            // Vertex positions are in pixels; this scale and offset take them to the range -1 to
            // 1. For x: 0 becomes -1, 160 becomes 0 and 320 becomes 1.
            raster.screenScale = {2.0f / width, 2.0f / height};
            raster.screenOffset = {-1.0f, -1.0f};
            list->setGraphicsPushConstants(0, &raster);
            // The vertices of all quads lie one after another in the streams, six to a quad, so
            // draw 2 starts at vertex 12.
            list->drawInstanced(6, 1, 6 * i, 0);
        }
        list->setFramebuffer(nullptr);
        list->end();
        const vantil::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The wait makes the measured time cover the device's drawing and not only the recording
        // and submitting.
        queue->waitForCommandFence(fence.get());
    }

private:
    // The Frame keeps the buffer until it is destroyed and the caller gets a plain pointer. That
    // pointer stays valid when the vector grows, since only the owning pointers move.
    vantil::RenderBuffer* upload(const void* bytes, std::size_t size, RenderBufferFlags flags) {
        vantil::RenderBufferDesc desc;
        // Only size bytes are copied, but the buffer has at least 4: the single-byte texel of the
        // TMEM texture gets a 4-byte buffer.
        desc.size = std::max<std::size_t>(size, 4);
        desc.heapType = vantil::RenderHeapType::UPLOAD;
        desc.flags = flags;
        buffers.push_back(device->createBuffer(desc));
        std::memcpy(buffers.back()->map(), bytes, size);
        buffers.back()->unmap();
        return buffers.back().get();
    }

    // It records into the list that drawFrame uses, so it must not be called while a frame is
    // being recorded or from inside another record function.
    void submit(const std::function<void(vantil::RenderCommandList&)>& record) {
        list->begin();
        record(*list);
        list->end();
        const vantil::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // Makes a texture, fills it if texels are given, and leaves it in the requested layout. With
    // null texels only the layout changes and the contents are undefined until something clears or
    // draws them; texelSize is then unused.
    vantil::RenderTexture* texture(vantil::RenderTextureDimension dimension, std::uint32_t w, std::uint32_t h, RenderFormat format,
        std::uint32_t texelSize, const void* texels, vantil::RenderTextureFlags flags, RenderTextureLayout layout) {
        vantil::RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.flags = flags;
        desc.multisampling = singleSample();
        textures.push_back(device->createTexture(desc));
        vantil::RenderTexture* result = textures.back().get();
        // The staging buffer is made before the recording starts and stays in buffers afterwards,
        // so it outlives the copy that reads it.
        vantil::RenderBuffer* staging =
            texels != nullptr ? upload(texels, std::size_t(w) * h * texelSize, RenderBufferFlags::NONE) : nullptr;
        submit([&](vantil::RenderCommandList& commands) {
            if (staging != nullptr) {
                const vantil::RenderTextureBarrier toCopy {result, RenderTextureLayout::COPY_DEST};
                commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
                commands.copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(result),
                    vantil::RenderTextureCopyLocation::PlacedFootprint(staging, format, w, h, 1, w));
            }
            const vantil::RenderTextureBarrier toUse {result, layout};
            commands.barriers(vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toUse, 1);
        });
        return result;
    }

    void makeSets() {
        common = std::make_unique<RasterCommonDescriptorSet>(library.get(), false, device.get());
        textures2D = std::make_unique<RasterTextureArrayDescriptorSet>(4, false, device.get());
        texturesTMEM = std::make_unique<RasterTextureArrayDescriptorSet>(4, false, device.get());
        framebufferSet = std::make_unique<RasterFramebufferDescriptorSet>(device.get());
        const auto image = [&](std::uint32_t seed) {
            std::vector<std::uint32_t> texels(32 * 32);
            for (std::uint32_t i = 0; i < texels.size(); i++) {
                // The product wraps at 32 bits, which is well defined for unsigned values, and the
                // OR sets the top byte, which is alpha, to 255. Texel 0 of the first image is
                // 0xFF123456: red 0x56, green 0x34, blue 0x12. Fixed seeds give the same images in
                // every run.
                texels[i] = (i * 2654435761u + seed) | 0xFF000000u;
            }
            return texture(vantil::RenderTextureDimension::TEXTURE_2D, 32, 32, RenderFormat::R8G8B8A8_UNORM, 4, texels.data(),
                vantil::RenderTextureFlags::NONE, RenderTextureLayout::SHADER_READ);
        };
        textures2D->fill(image(0x123456), RenderTextureLayout::SHADER_READ);
        // Tile 1 below has textureIndex 1, so the second image has to sit one past gTextures. It
        // is set after fill so that fill cannot replace it.
        textures2D->get()->setTexture(textures2D->gTextures + 1, image(0xABCDEF), RenderTextureLayout::SHADER_READ);
        const std::uint8_t zero = 0;
        texturesTMEM->fill(texture(vantil::RenderTextureDimension::TEXTURE_1D, 1, 1, RenderFormat::R8_UINT, 1, &zero,
                               vantil::RenderTextureFlags::NONE, RenderTextureLayout::SHADER_READ),
            RenderTextureLayout::SHADER_READ);
        FrameParams frameParams;
        common->get()->setBuffer(common->FrParams, upload(&frameParams, sizeof(frameParams), RenderBufferFlags::CONSTANT));
        FramebufferParams fbParams;
        fbParams.resolution = {float(width), float(height)};
        fbParams.resolutionScale = {1.0f, 1.0f};
        framebufferSet->get()->setBuffer(framebufferSet->FbParams, upload(&fbParams, sizeof(fbParams), RenderBufferFlags::CONSTANT));
        const std::uint32_t black = 0;
        vantil::RenderTexture* blank = texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, 4, &black,
            vantil::RenderTextureFlags::NONE, RenderTextureLayout::SHADER_READ);
        framebufferSet->get()->setTexture(framebufferSet->gColor, blank, RenderTextureLayout::SHADER_READ);
        framebufferSet->get()->setTexture(framebufferSet->gBackgroundDepth, blank, RenderTextureLayout::SHADER_READ);

        // One entry is uploaded for the whole frame. Its four colours differ in every channel but
        // blend's two equal ones, so a key that reads the wrong colour would show in the picture.
        RDPParams params;
        params.primColor = {0.2f, 0.4f, 0.9f, 0.7f};
        params.envColor = {0.9f, 0.1f, 0.5f, 0.3f};
        params.fogColor = {0.1f, 0.8f, 0.3f, 0.45f};
        params.blendColor = {0.6f, 0.6f, 0.1f, 0.5f};
        common->get()->setBuffer(common->instanceRDPParams, upload(&params, sizeof(params), RenderBufferFlags::STORAGE));
        RDPTile tiles[2];
        GPUTile gpuTiles[2];
        for (std::uint32_t i = 0; i < 2; i++) {
            tiles[i].shifts = tiles[i].shiftt = 1.0f;
            tiles[i].cms = tiles[i].cmt = 0;
            // A mask of 5 bits wraps coordinates at 2^5 = 32 texels, the size of the images above
            // and of textureDimensions below. A quad's coordinates run from 0 to 64, so each image
            // repeats twice along each axis. These sizes have to change together.
            tiles[i].masks = tiles[i].maskt = 5;
            gpuTiles[i].textureIndex = i;
            gpuTiles[i].textureDimensions = {32.0f, 32.0f, 1.0f};
        }
        common->get()->setBuffer(common->RDPTiles, upload(tiles, sizeof(tiles), RenderBufferFlags::STORAGE));
        common->get()->setBuffer(common->GPUTiles, upload(gpuTiles, sizeof(gpuTiles), RenderBufferFlags::STORAGE));

        // drawFrame expects the target in the COLOR_WRITE layout each time, so readBack has to
        // return it to that layout after copying.
        target = texture(vantil::RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R8G8B8A8_UNORM, 4, nullptr,
            vantil::RenderTextureFlags::RENDER_TARGET, RenderTextureLayout::COLOR_WRITE);
        vantil::RenderTexture* depth = texture(vantil::RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::D32_FLOAT, 4,
            nullptr, vantil::RenderTextureFlags::DEPTH_TARGET, RenderTextureLayout::DEPTH_WRITE);
        vantil::RenderFramebufferDesc framebufferDesc;
        const vantil::RenderTexture* colorAttachment = target;
        framebufferDesc.colorAttachments = &colorAttachment;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth;
        framebuffer = device->createFramebuffer(framebufferDesc);
    }

    // 200 quads spread over the target, draw i with key i mod 12; each quad
    // samples its textures at one texel per pixel.
    void makeDraws() {
        keys = frameKeys();
        std::vector<RenderParams> renderParams(drawCount);
        std::vector<RenderIndices> indices(drawCount);
        std::vector<float> positions, texcoords, colors;
        for (std::uint32_t i = 0; i < drawCount; i++) {
            renderParams[i] = keys[i % keyCount];
            // Matches the two tiles uploaded in makeSets, one for each texture.
            indices[i].rdpTileCount = 2;
            // The remainders scatter the quads: draw 7 lands at x = 259 mod 256 = 3 and y = 161
            // mod 160 = 1. 200 quads of 4096 pixels cover 819200 pixels of a 76800-pixel target,
            // so they overlap heavily; blended keys mix with earlier quads, and the picture
            // depends on the draw order.
            const float x = float((i * 37) % (width - quadSize)), y = float((i * 23) % (height - quadSize - 16));
            // Two triangles with the same winding, sharing the edge from the top right to the
            // bottom left corner.
            const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                positions.insert(positions.end(), {x + c[0] * quadSize, y + c[1] * quadSize, 0.5f, 1.0f});
                texcoords.insert(texcoords.end(), {c[0] * quadSize, c[1] * quadSize});
                // Red rises from 0.3 to 1 and alpha from 0.6 to 1 from left to right, and blue
                // rises from top to bottom, so the keys that use SHADE get a value that varies
                // over the quad.
                colors.insert(colors.end(), {0.3f + 0.7f * c[0], 0.5f, 0.3f + 0.7f * c[1], 0.6f + 0.4f * c[0]});
            }
        }
        common->get()->setBuffer(common->DynamicRenderParams,
            upload(renderParams.data(), renderParams.size() * sizeof(RenderParams), RenderBufferFlags::STORAGE));
        common->get()->setBuffer(
            common->instanceRenderIndices, upload(indices.data(), indices.size() * sizeof(RenderIndices), RenderBufferFlags::STORAGE));
        // The order of the streams has to match rasterInputSlots, which drawFrame passes with
        // these views. For 1200 vertices they take 19200, 9600 and 19200 bytes.
        for (const std::vector<float>* stream : {&positions, &texcoords, &colors}) {
            const std::uint32_t bytes = std::uint32_t(stream->size() * sizeof(float));
            vertexViews.push_back({{upload(stream->data(), bytes, RenderBufferFlags::VERTEX), 0}, bytes});
        }
    }

    void buildSpecialized() {
        RasterShaderBuildInputs inputs;
        inputs.device = device.get();
        inputs.shaderFormat = vantil::RenderShaderFormat::SPIRV;
        inputs.multisampling = singleSample();
        inputs.shaderLibrary = library.get();
        inputs.pipelineLayout = uber->pipelineLayout.get();
        inputs.spirvModules = setupSpirvRasterModules(device->getCapabilities().descriptorIndexing);
        for (const RenderParams& key : keys) {
            // Shaders are appended in key order, because drawFrame finds the one for draw i at
            // index i mod keyCount. A failed build returns before ready is set, which skips both
            // benchmarks.
            specializedShaders.push_back(buildSpecializedRasterShader(key, inputs));
            if (specializedShaders.back() == nullptr) {
                std::fprintf(stderr, "a specialised raster shader did not build\n");
                return;
            }
        }
        ready = true;
    }

    // Copies the target into host memory as tightly packed RGBA rows, 320 x 240 x 4 = 307200
    // bytes. The target must be in COLOR_WRITE on entry and is in it again on return.
    std::vector<std::uint8_t> readBack() {
        const std::size_t bytes = std::size_t(width) * height * 4;
        vantil::RenderBufferDesc desc;
        desc.size = bytes;
        desc.heapType = vantil::RenderHeapType::READBACK;
        desc.flags = RenderBufferFlags::NONE;
        // A local buffer is enough, because submit returns only after the device has finished the
        // copy.
        const std::unique_ptr<vantil::RenderBuffer> readback = device->createBuffer(desc);
        submit([&](vantil::RenderCommandList& commands) {
            const vantil::RenderTextureBarrier toSource {target, RenderTextureLayout::COPY_SOURCE};
            commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
            commands.copyTextureRegion(
                vantil::RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, width),
                vantil::RenderTextureCopyLocation::Subresource(target));
            // Makes the copied bytes visible to the host before the buffer is mapped and read.
            const vantil::RenderBufferBarrier toHost {readback.get(), vantil::RenderBufferAccess::READ};
            commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
            const vantil::RenderTextureBarrier back {target, RenderTextureLayout::COLOR_WRITE};
            commands.barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &back, 1);
        });
        std::vector<std::uint8_t> pixels(bytes);
        std::memcpy(pixels.data(), readback->map(), bytes);
        readback->unmap();
        return pixels;
    }

    // Members are destroyed in reverse order, so the interface and the device come first and
    // outlive everything made from them, and the framebuffer, declared after the textures, goes
    // before its attachments.
    std::unique_ptr<vantil::RenderInterface> renderInterface;
    std::unique_ptr<vantil::RenderDevice> device;
    std::unique_ptr<vantil::RenderCommandQueue> queue;
    std::unique_ptr<vantil::RenderCommandList> list;
    std::unique_ptr<vantil::RenderCommandFence> fence;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<GPURasterShaderUber> uber;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> buffers;
    std::vector<std::unique_ptr<vantil::RenderTexture>> textures;
    std::unique_ptr<RasterCommonDescriptorSet> common;
    std::unique_ptr<RasterTextureArrayDescriptorSet> textures2D;
    std::unique_ptr<RasterTextureArrayDescriptorSet> texturesTMEM;
    std::unique_ptr<RasterFramebufferDescriptorSet> framebufferSet;
    // Points to a texture owned by the textures vector.
    vantil::RenderTexture* target = nullptr;
    std::unique_ptr<vantil::RenderFramebuffer> framebuffer;
    std::vector<vantil::RenderVertexBufferView> vertexViews;
    std::vector<RenderParams> keys;
    std::vector<std::unique_ptr<SpecializedRasterShader>> specializedShaders;
};

Frame& frame() {
    // Built by whichever benchmark runs first and shared by the other. drawFrames asks for it
    // before its timed loop, so the set-up is in neither figure.
    static Frame instance;
    return instance;
}

void drawFrames(benchmark::State& state, bool specialized) {
    Frame& f = frame();
    if (!f.ready) {
        state.SkipWithError("no Vulkan device, or a specialised shader did not build");
        return;
    }
    for (auto _ : state) {
        f.drawFrame(specialized);
    }
    // Both counters come from the comparison at set-up, not from the timed frames. Unequal
    // pictures show as 0 here and do not stop the benchmark, so the timings are worth comparing
    // only when this reads 1.
    state.counters["pictures_equal"] = f.picturesEqual ? 1 : 0;
    state.counters["drawn_pixels"] = f.drawnPixels;
}

void frameUber(benchmark::State& state) {
    drawFrames(state, false);
}

void frameSpecialized(benchmark::State& state) {
    drawFrames(state, true);
}

} // namespace

// The device draws on threads of its own: wall time is the frame's time.
BENCHMARK(frameUber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(frameSpecialized)->Unit(benchmark::kMillisecond)->UseRealTime();
