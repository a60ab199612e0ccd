// The uber raster pipelines on lavapipe: the eight uber and three noise
// pipelines build and validate, and quads drawn with them match the CPU
// reference of the RDP's pixel stages within one unit per channel: a quad
// per combiner and blender class, coverage, textures decoded or read from
// raw TMEM, and the level of detail with mip tiles.
//
// Every test runs on the device as it is (its own capabilities: with
// descriptor indexing, the boundless texture set; with ray tracing, the
// acceleration structure in the common set) and on one made without either
// (the bounded texture window). One device, one sampler
// set and one single-sampled uber object of each serve every test of the
// program, which ctest runs as one process (made on first use, so a test run
// alone that needs none makes none); only the multisampled test makes an
// object of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/library_fixture.h"
#include "image_support.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/raster_shader.h"
#include "rdp_pixel_reference.h"

namespace Ostrel {
namespace {

using vantil::RenderBufferFlags;
using vantil::RenderFormat;
using vantil::RenderTextureFlags;
using vantil::RenderTextureLayout;

using reference::blender1;
using reference::blender2;
using reference::CombinerCycle;
using reference::encodeCombiner;

constexpr std::uint32_t forceBlend = 1u << 14;
constexpr std::uint32_t twoCycle = 1u << 20;
constexpr std::uint32_t bilinearFilter = 2u << 12;
constexpr std::uint32_t textureLOD = 1u << 16;
constexpr std::uint32_t tlutRGBA16 = 0x8000, tlutIA16 = 0xC000;
constexpr std::uint32_t cvgDest(std::uint32_t mode) {
    return mode << 8;
}
constexpr std::uint32_t cvgTimesAlpha = 1u << 12, alphaCvgSelect = 1u << 13;
constexpr std::uint32_t antiAliased = 1u << 3;
// Flags of the draw-call builder the pixel stage reads.
constexpr std::uint32_t FLAG_SMOOTH_SHADE = 1u << 3, FLAG_STANDARD_BILINEAR = 1u << 4;
// GPUTile flag: the texture is the raw TMEM image.
constexpr std::uint32_t GPU_TILE_RAW_TMEM = 1u << 3;

// Selector names.
constexpr std::uint32_t COMBINED = 0, TEXEL0 = 1, TEXEL1 = 2, PRIM = 3, SHADE = 4, ENV = 5, ONE = 6, ZERO_A = 8, ZERO_C = 31, ZERO_D = 7;
constexpr std::uint32_t KEY_CENTER = 6, K4 = 7, KEY_SCALE = 6, COMBINED_ALPHA = 7, TEXEL0_ALPHA = 8, PRIM_ALPHA = 10, SHADE_ALPHA_C = 11,
                        LOD_FRACTION = 13;
constexpr std::uint32_t K5 = 15, A_LOD_FRACTION = 0, A_ZERO = 7;

const CombinerCycle modulate {TEXEL0, ZERO_A, SHADE, ZERO_D, TEXEL0, A_ZERO, SHADE, A_ZERO};
const CombinerCycle texel0Only {ZERO_A, ZERO_A, ZERO_C, TEXEL0, A_ZERO, A_ZERO, A_ZERO, TEXEL0};
// Texel 0's alpha in every colour channel.
const CombinerCycle texel0AlphaOnly {ONE, ZERO_A, TEXEL0_ALPHA, ZERO_D, A_ZERO, A_ZERO, A_ZERO, TEXEL0};
// Trilinear: from texel 0 towards texel 1 by the LOD fraction.
const CombinerCycle trilinear {TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0, TEXEL1, TEXEL0, A_LOD_FRACTION, TEXEL0};
const CombinerCycle passCombined {ZERO_A, ZERO_A, ZERO_C, COMBINED, A_ZERO, A_ZERO, A_ZERO, COMBINED};

constexpr std::uint32_t size = 8; // the target, 8×8 pixels

std::uint32_t packBytes(const float4& c) {
    return std::uint32_t(std::lround(c.x * 255)) | std::uint32_t(std::lround(c.y * 255)) << 8 |
        std::uint32_t(std::lround(c.z * 255)) << 16 | std::uint32_t(std::lround(c.w * 255)) << 24;
}

class RasterUberTest : public ::testing::TestWithParam<bool>, public test::GpuTools {
protected:
    // The objects every test of the program shares, one set for each device
    // (the parameter: descriptor indexing and ray tracing withheld).
    struct Shared {
        vantil::test::ValidationRecorder validation;
        std::unique_ptr<vantil::RenderInterface> renderInterface;
        std::unique_ptr<vantil::RenderDevice> device;
        std::unique_ptr<vantil::RenderCommandQueue> queue;
        std::unique_ptr<vantil::RenderCommandList> list;
        std::unique_ptr<vantil::RenderCommandFence> fence;
        std::unique_ptr<ShaderLibrary> library; // its samplers only
        std::unique_ptr<GPURasterShaderUber> uber;
        std::shared_ptr<const SpirvRasterModules> spirvModules;
    };
    static inline Shared* sharedSets[2] = {};

    // The shared objects of this test's device, made on first use.
    static Shared* sharedFor(bool withheld) {
        Shared*& made = sharedSets[withheld ? 1 : 0];
        if (made != nullptr) {
            return made;
        }
        made = new Shared;
        made->renderInterface =
            vantil::test::createTestInterface(made->validation, {.descriptorIndexing = withheld, .raytracing = withheld});
        if (made->renderInterface == nullptr) {
            return made;
        }
        made->device = made->renderInterface->createDevice("");
        if (made->device == nullptr) {
            return made;
        }
        made->queue = made->device->createCommandQueue(vantil::RenderCommandListType::DIRECT);
        made->list = made->queue->createCommandList();
        made->fence = made->device->createCommandFence();
        made->library = std::make_unique<ShaderLibrary>(false, true);
        made->library->linear.setup(made->device.get(), vantil::RenderFilter::LINEAR);
        made->library->nearest.setup(made->device.get(), vantil::RenderFilter::NEAREST);
        return made;
    }

    static void TearDownTestSuite() {
        for (Shared*& made : sharedSets) {
            if (made == nullptr) {
                continue;
            }
            made->uber.reset();
            made->library.reset();
            made->fence.reset();
            made->list.reset();
            made->queue.reset();
            made->device.reset();
            made->renderInterface.reset();
            delete made;
            made = nullptr;
        }
    }

    void SetUp() override {
        shared = sharedFor(GetParam());
        ASSERT_NE(shared->device, nullptr) << "Vulkan is not available (is lavapipe installed and VK_ICD_FILENAMES set?)";
        if (GetParam()) {
            ASSERT_FALSE(shared->device->getCapabilities().descriptorIndexing);
            ASSERT_FALSE(shared->device->getCapabilities().raytracing);
        }
        device = shared->device.get();
        library = shared->library.get();
        bindTools(device, shared->queue.get(), shared->list.get(), shared->fence.get());
    }

    void TearDown() override {
        scene.reset();
        releaseTools();
        expectNoValidationErrors();
    }

    void expectNoValidationErrors() {
        for (const std::string& error : shared->validation.errors()) {
            ADD_FAILURE() << "validation error: " << error;
        }
        shared->validation.clear();
    }

    // The shared single-sampled object on 3 threads, made on first use.
    GPURasterShaderUber& uber() {
        if (shared->uber == nullptr) {
            const auto start = std::chrono::steady_clock::now();
            shared->uber = std::make_unique<GPURasterShaderUber>(device, vantil::RenderShaderFormat::SPIRV, test::samples(1), library, 3);
            shared->uber->waitForPipelineCreation();
            std::printf("uber object created in %.2f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return *shared->uber;
    }

    // ---- Drawing ---------------------------------------------------------------------

    // The sets every draw binds; textures and TMEM images default to a 1×1
    // opaque white texel and an all-zero TMEM byte.
    struct Scene {
        RasterCommonDescriptorSet common;
        RasterTextureArrayDescriptorSet textures2D;
        RasterTextureArrayDescriptorSet texturesTMEM;
        RasterFramebufferDescriptorSet framebufferSet;
        // The sets as the device's capabilities make them.
        Scene(const ShaderLibrary* library, vantil::RenderDevice* device)
            : common(library, device->getCapabilities().raytracing, device),
              textures2D(4, device->getCapabilities().descriptorIndexing, device),
              texturesTMEM(4, device->getCapabilities().descriptorIndexing, device), framebufferSet(device) {}
    };

    Scene& sets() {
        if (scene == nullptr) {
            scene = std::make_unique<Scene>(library, device);
            const std::uint32_t white = 0xFFFFFFFF;
            scene->textures2D.fill(texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, 4, &white),
                RenderTextureLayout::SHADER_READ);
            const std::uint8_t zero = 0;
            scene->texturesTMEM.fill(texture(vantil::RenderTextureDimension::TEXTURE_1D, 1, 1, RenderFormat::R8_UINT, 1, &zero),
                RenderTextureLayout::SHADER_READ);
            FrameParams frame;
            scene->common.get()->setBuffer(scene->common.FrParams, upload(&frame, sizeof(frame), RenderBufferFlags::CONSTANT));
            FramebufferParams fbParams;
            fbParams.resolution = {float(size), float(size)};
            fbParams.resolutionScale = {1.0f, 1.0f};
            scene->framebufferSet.get()->setBuffer(
                scene->framebufferSet.FbParams, upload(&fbParams, sizeof(fbParams), RenderBufferFlags::CONSTANT));
            const std::uint32_t black = 0;
            vantil::RenderTexture* blank =
                texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, 4, &black);
            scene->framebufferSet.get()->setTexture(scene->framebufferSet.gColor, blank, RenderTextureLayout::SHADER_READ);
            scene->framebufferSet.get()->setTexture(scene->framebufferSet.gBackgroundDepth, blank, RenderTextureLayout::SHADER_READ);
        }
        return *scene;
    }

    // An RGBA8 image in slot `slot` of the 2-D textures.
    void setImage(std::uint32_t slot, std::uint32_t width, std::uint32_t height, const std::uint32_t* rgba) {
        sets().textures2D.get()->setTexture(sets().textures2D.gTextures + slot,
            texture(vantil::RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R8G8B8A8_UNORM, 4, rgba),
            RenderTextureLayout::SHADER_READ);
    }

    // A 4096-byte TMEM image in slot `slot` of the TMEM textures.
    void setTMEM(std::uint32_t slot, const std::uint8_t* bytes) {
        sets().texturesTMEM.get()->setTexture(sets().texturesTMEM.gTextures + slot,
            texture(vantil::RenderTextureDimension::TEXTURE_1D, 4096, 1, RenderFormat::R8_UINT, 1, bytes),
            RenderTextureLayout::SHADER_READ);
    }

    // One draw: an 8×8 quad whose texture coordinates step by `scale` texels
    // per pixel from (u0, v0) at its top-left corner, over a target cleared
    // to `memory`; the draw's tiles are all of `tiles`.
    struct Quad {
        RenderParams renderParams;
        std::vector<RDPTile> tiles;
        std::vector<GPUTile> gpuTiles;
        float u0 = 0.0f, v0 = 0.0f, scale = 0.0f;
        float4 memory {};
        bool mirrored = false; // both triangles wound the other way
    };

    // Draws `quad` with the uber pipelines and reads the target back (RGBA8,
    // rows of 8 pixels). With `alsoSpecialized` it draws the quad again with
    // the key's specialised pipeline and expects the same bytes.
    std::vector<std::uint8_t> draw(const Quad& quad) {
        std::vector<std::uint8_t> uberPixels = drawWith(quad, nullptr);
        if (alsoSpecialized) {
            RasterShaderBuildInputs buildInputs;
            buildInputs.device = device;
            buildInputs.shaderFormat = vantil::RenderShaderFormat::SPIRV;
            buildInputs.multisampling = test::samples(1);
            buildInputs.shaderLibrary = library;
            buildInputs.pipelineLayout = uber().pipelineLayout.get();
            buildInputs.spirvModules = spirvModules();
            const std::unique_ptr<SpecializedRasterShader> specialized = buildSpecializedRasterShader(quad.renderParams, buildInputs);
            EXPECT_NE(specialized, nullptr);
            if (specialized != nullptr) {
                const std::vector<std::uint8_t> specializedPixels = drawWith(quad, specialized->pipeline.get());
                // Alpha holds coverage here: compared too.
                const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
                EXPECT_TRUE(vantil::test::imagesMatch(picture(specializedPixels), picture(uberPixels),
                    std::string(info->name()) + "_specialized_" + std::to_string(++specializedDraws), {.compareAlpha = true}))
                    << "the specialised pipeline draws another picture";
            }
        }
        return uberPixels;
    }

    static vantil::test::Image picture(const std::vector<std::uint8_t>& rgba) {
        vantil::test::Image image(size, size);
        image.rgba = rgba;
        return image;
    }

    // The parsed specialised modules of this device, shared by the program
    // (made on first use).
    std::shared_ptr<const SpirvRasterModules> spirvModules() {
        if (shared->spirvModules == nullptr) {
            shared->spirvModules = setupSpirvRasterModules(device->getCapabilities().descriptorIndexing);
        }
        return shared->spirvModules;
    }

    // Draws `quad` with `pipeline` (the uber one when null) on a target of
    // `sampleCount` samples, resolved before it is read back; `object` is the
    // uber object of that sample count (the shared one when null).
    std::vector<std::uint8_t> drawWith(
        const Quad& quad, vantil::RenderPipeline* pipeline, std::uint32_t sampleCount = 1, GPURasterShaderUber* object = nullptr) {
        Scene& s = sets();
        s.common.get()->setBuffer(s.common.instanceRDPParams, upload(&params, sizeof(params), RenderBufferFlags::STORAGE));
        s.common.get()->setBuffer(
            s.common.DynamicRenderParams, upload(&quad.renderParams, sizeof(RenderParams), RenderBufferFlags::STORAGE));
        std::vector<RDPTile> tiles = quad.tiles;
        std::vector<GPUTile> gpuTiles = quad.gpuTiles;
        tiles.resize(std::max<std::size_t>(tiles.size(), 1));
        gpuTiles.resize(tiles.size());
        s.common.get()->setBuffer(s.common.RDPTiles, upload(tiles.data(), tiles.size() * sizeof(RDPTile), RenderBufferFlags::STORAGE));
        s.common.get()->setBuffer(
            s.common.GPUTiles, upload(gpuTiles.data(), gpuTiles.size() * sizeof(GPUTile), RenderBufferFlags::STORAGE));
        RenderIndices indices;
        indices.rdpTileCount = std::uint32_t(quad.tiles.size());
        s.common.get()->setBuffer(s.common.instanceRenderIndices, upload(&indices, sizeof(indices), RenderBufferFlags::STORAGE));

        // Two triangles over the target: positions in pixels, texture coordinates, colour.
        float positions[6][4] = {{0, 0, 0.5f, 1}, {8, 0, 0.5f, 1}, {0, 8, 0.5f, 1}, {8, 0, 0.5f, 1}, {8, 8, 0.5f, 1}, {0, 8, 0.5f, 1}};
        if (quad.mirrored) {
            std::swap(positions[1], positions[2]);
            std::swap(positions[4], positions[5]);
        }
        float texcoords[6][2];
        float colors[6][4];
        for (std::uint32_t v = 0; v < 6; v++) {
            texcoords[v][0] = quad.u0 + positions[v][0] * quad.scale;
            texcoords[v][1] = quad.v0 + positions[v][1] * quad.scale;
            colors[v][0] = shade.x, colors[v][1] = shade.y, colors[v][2] = shade.z, colors[v][3] = shade.w;
        }
        const vantil::RenderVertexBufferView vertexViews[] = {
            {{upload(positions, sizeof(positions), RenderBufferFlags::VERTEX), 0}, sizeof(positions)},
            {{upload(texcoords, sizeof(texcoords), RenderBufferFlags::VERTEX), 0}, sizeof(texcoords)},
            {{upload(colors, sizeof(colors), RenderBufferFlags::VERTEX), 0}, sizeof(colors)}};
        RasterParams raster;
        raster.screenScale = {2.0f / size, 2.0f / size};
        raster.screenOffset = {-1.0f, -1.0f};

        GPURasterShaderUber& pipelines = object != nullptr ? *object : uber();
        vantil::RenderTexture* target = blankTexture(
            size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET, RenderTextureLayout::COLOR_WRITE, sampleCount);
        vantil::RenderTexture* depth = blankTexture(
            size, size, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET, RenderTextureLayout::DEPTH_WRITE, sampleCount);
        vantil::RenderFramebufferDesc framebufferDesc;
        const vantil::RenderTexture* colorAttachment = target;
        framebufferDesc.colorAttachments = &colorAttachment;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth;
        const auto framebuffer = device->createFramebuffer(framebufferDesc);
        const bool coverageWrap = (quad.renderParams.omL & cvgDest(1)) != 0;
        run([&](vantil::RenderCommandList& commands) {
            commands.setFramebuffer(framebuffer.get());
            commands.clearColor(0, {quad.memory.x, quad.memory.y, quad.memory.z, quad.memory.w});
            commands.clearDepth(true, false, 1.0f, 0);
            const vantil::RenderViewport viewport {0.0f, 0.0f, float(size), float(size), 0.0f, 1.0f};
            const vantil::RenderRect scissor {0, 0, std::int32_t(size), std::int32_t(size)};
            commands.setViewports(&viewport, 1);
            commands.setScissors(&scissor, 1);
            commands.setPipeline(pipeline != nullptr ? pipeline : pipelines.getPipeline(false, false, coverageWrap));
            commands.setGraphicsPipelineLayout(pipelines.pipelineLayout.get());
            commands.setGraphicsPushConstants(0, &raster);
            commands.setGraphicsDescriptorSet(s.common.get(), 0);
            commands.setGraphicsDescriptorSet(s.textures2D.get(), 1);
            commands.setGraphicsDescriptorSet(s.texturesTMEM.get(), 2);
            commands.setGraphicsDescriptorSet(s.framebufferSet.get(), 3);
            commands.setVertexBuffers(0, vertexViews, 3, rasterInputSlots.data());
            commands.drawInstanced(6, 1, 0, 0);
            commands.setFramebuffer(nullptr);
        });
        if (sampleCount > 1) {
            vantil::RenderTexture* resolved =
                blankTexture(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE, RenderTextureLayout::RESOLVE_DEST);
            run([&](vantil::RenderCommandList& commands) {
                const vantil::RenderTextureBarrier toResolve {target, RenderTextureLayout::RESOLVE_SOURCE};
                commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toResolve, 1);
                commands.resolveTexture(resolved, target);
            });
            target = resolved;
        }
        return readTexture(target, size, size, RenderFormat::R8G8B8A8_UNORM, 4);
    }

    // Fails on every channel of every pixel more than one unit away from
    // `expected` (x, y), reporting the first four.
    void expectPixels(const std::vector<std::uint8_t>& rgba, const std::function<float4(std::uint32_t, std::uint32_t)>& expected) {
        int mismatches = 0;
        for (std::uint32_t y = 0; y < size; y++) {
            for (std::uint32_t x = 0; x < size; x++) {
                const float4 want = expected(x, y);
                const float w[4] = {want.x, want.y, want.z, want.w};
                for (std::uint32_t k = 0; k < 4; k++) {
                    const int got = rgba[(y * size + x) * 4 + k], wanted = int(std::lround(w[k] * 255));
                    if (std::abs(got - wanted) > 1 && mismatches++ < 4) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": " << got << ", expected " << wanted;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    // Draws `quad` twice, with texel 0's colour and with its alpha in the
    // colour channels (the target's alpha keeps coverage), and compares each
    // pixel with the reference's sampling of `image` at the pixel's corner.
    void expectTexel0(Quad& quad, const reference::RDPTextureImage& image, reference::TextureFilter filter) {
        for (const CombinerCycle* combiner : {&texel0Only, &texel0AlphaOnly}) {
            SCOPED_TRACE(combiner == &texel0Only ? "colour" : "alpha");
            encodeCombiner(quad.renderParams, *combiner, *combiner);
            expectPixels(draw(quad), [&](std::uint32_t x, std::uint32_t y) {
                reference::RDPPixelInputs in = inputs(quad.memory);
                in.texel0 =
                    reference::sampleTile(quad.tiles[0], image, quad.u0 + float(x) * quad.scale, quad.v0 + float(y) * quad.scale, filter);
                return reference::shadePixel(quad.renderParams, in).color;
            });
        }
    }

    // The reference's inputs of the draw's constant colours.
    reference::RDPPixelInputs inputs(const float4& memory) const {
        reference::RDPPixelInputs in;
        in.shade = shade;
        in.memory = memory;
        in.params = params;
        return in;
    }

    Shared* shared = nullptr;
    vantil::RenderDevice* device = nullptr;
    const ShaderLibrary* library = nullptr;
    std::unique_ptr<Scene> scene;
    bool alsoSpecialized = false;
    int specializedDraws = 0;
    float4 shade {0.75f, 0.5f, 0.25f, 0.6f};
    RDPParams params;
};

INSTANTIATE_TEST_SUITE_P(Device, RasterUberTest, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithoutIndexingAndRaytracing" : "AsItIs"; });

// The multisampled pixel stage on 8 threads (the only test that needs a
// multisampled object); other formats make an empty object.
TEST_P(RasterUberTest, MultisampledAndEmptyObjects) {
    GPURasterShaderUber multisampled(device, vantil::RenderShaderFormat::SPIRV, test::samples(4), library, 8);
    multisampled.waitForPipelineCreation();
    for (std::uint32_t i = 0; i < GPURasterShaderUber::pipelineCount; i++) {
        EXPECT_TRUE(multisampled.getPipeline((i & 1) != 0, (i & 2) != 0, (i & 4) != 0)->isValid()) << i;
    }
    EXPECT_TRUE(multisampled.postBlendNoiseNegativePipeline->isValid());
    // A key's specialised pipeline for the multisampled targets (the
    // multisampled pixel module) builds and validates too.
    RasterShaderBuildInputs buildInputs;
    buildInputs.device = device;
    buildInputs.shaderFormat = vantil::RenderShaderFormat::SPIRV;
    buildInputs.multisampling = test::samples(4);
    buildInputs.shaderLibrary = library;
    buildInputs.pipelineLayout = multisampled.pipelineLayout.get();
    buildInputs.spirvModules = spirvModules();
    RenderParams key;
    encodeCombiner(key, modulate, modulate);
    key.flags = FLAG_SMOOTH_SHADE;
    const std::unique_ptr<SpecializedRasterShader> specialized = buildSpecializedRasterShader(key, buildInputs);
    ASSERT_NE(specialized, nullptr);
    EXPECT_TRUE(specialized->pipeline->isValid());
    // Drawn on a 4-sample target and resolved, it gives the uber picture.
    Quad quad;
    quad.renderParams = key;
    quad.tiles.resize(1);
    quad.gpuTiles.resize(1);
    quad.tiles[0].shifts = quad.tiles[0].shiftt = 1.0f;
    quad.tiles[0].cms = quad.tiles[0].cmt = 2;
    quad.gpuTiles[0].textureDimensions = {1.0f, 1.0f, 1.0f};
    quad.memory = {20 / 255.0f, 60 / 255.0f, 240 / 255.0f, 1.0f};
    const std::vector<std::uint8_t> uberPixels = drawWith(quad, nullptr, 4, &multisampled);
    EXPECT_TRUE(vantil::test::imagesMatch(picture(drawWith(quad, specialized->pipeline.get(), 4, &multisampled)), picture(uberPixels),
        "multisampled_specialized", {.compareAlpha = true}))
        << "the multisampled specialised pipeline draws another picture";
    // The colour is the reference's (white texel times shade): a drawn
    // picture, not the cleared one.
    reference::RDPPixelInputs in = inputs(quad.memory);
    in.texel0 = {1.0f, 1.0f, 1.0f, 1.0f};
    const std::uint32_t expected = packBytes(reference::shadePixel(key, in).color);
    for (std::size_t i = 0; i < uberPixels.size(); i += 4) {
        for (std::uint32_t c = 0; c < 3; c++) {
            ASSERT_LE(std::abs(int(uberPixels[i + c]) - int((expected >> (8 * c)) & 0xFF)), 1) << "pixel " << i / 4 << " channel " << c;
        }
    }
    GPURasterShaderUber empty(device, vantil::RenderShaderFormat::DXIL, test::samples(1), library, 8);
    empty.waitForPipelineCreation();
    EXPECT_EQ(empty.pipelineLayout, nullptr);
    EXPECT_EQ(empty.getPipeline(false, false, false), nullptr);
}

// Every pipeline of the shared object builds and validates. Without
// descriptor indexing every draw here runs the bounded texture window,
// indexed by the tile's texture index; with it the boundless set; either
// must validate without errors.
TEST_P(RasterUberTest, PipelinesBuild) {
    GPURasterShaderUber& object = uber();
    ASSERT_NE(object.pipelineLayout, nullptr);
    EXPECT_TRUE(object.pipelineLayout->isValid());
    for (auto* noise : {&object.postBlendNoisePipeline, &object.postBlendNoiseSubtractPipeline, &object.postBlendNoiseNegativePipeline}) {
        ASSERT_NE(*noise, nullptr);
        EXPECT_TRUE((*noise)->isValid());
    }
    for (std::uint32_t i = 0; i < GPURasterShaderUber::pipelineCount; i++) {
        vantil::RenderPipeline* pipeline = object.getPipeline((i & 1) != 0, (i & 2) != 0, (i & 4) != 0);
        ASSERT_NE(pipeline, nullptr) << i;
        EXPECT_TRUE(pipeline->isValid()) << i;
    }
    object.waitForPipelineCreation(); // a second call returns at once
}

// A quad per combiner and blender class, and the coverage each destination
// mode keeps, on 1×1 textures of fixed texels.
TEST_P(RasterUberTest, CombinerAndBlenderClassesMatchTheReference) {
    struct Case {
        const char* name;
        CombinerCycle c0, c1;
        std::uint32_t omL = 0;
        bool twoCycles = false;
        float memoryCoverage = 1.0f;
    };
    const CombinerCycle lerpTextures {TEXEL0, TEXEL1, PRIM_ALPHA, TEXEL1, TEXEL0, TEXEL1, PRIM, TEXEL1};
    const CombinerCycle lodBlend {PRIM, ENV, LOD_FRACTION, ENV, PRIM, ENV, A_LOD_FRACTION, ENV};
    const CombinerCycle chromaKey {TEXEL0, KEY_CENTER, KEY_SCALE, ZERO_D, TEXEL0, A_ZERO, A_ZERO, ONE};
    const CombinerCycle convert {TEXEL1, K4, K5, TEXEL1, ONE, A_ZERO, SHADE, A_ZERO};
    const CombinerCycle alphaScaled {TEXEL0, ZERO_A, TEXEL0_ALPHA, SHADE, PRIM, A_ZERO, TEXEL0, A_ZERO};
    const CombinerCycle envLerp {COMBINED, ENV, COMBINED_ALPHA, ENV, COMBINED, A_ZERO, PRIM, A_ZERO};
    const CombinerCycle shadeAlpha {ONE, ZERO_A, SHADE_ALPHA_C, ZERO_D, ONE, A_ZERO, A_ZERO, SHADE};
    const CombinerCycle clearAlpha {TEXEL0, ZERO_A, SHADE, ZERO_D, A_ZERO, A_ZERO, A_ZERO, A_ZERO};
    // The texture-edge mode: coverage times alpha as the blender's alpha,
    // P × A + M × memory alpha, unforced; full coverage kept.
    const std::uint32_t textureEdge = cvgDest(2) | cvgTimesAlpha | alphaCvgSelect | blender1(0, 0, 1, 1) | blender2(0, 0, 1, 1);
    // In the second cycle TEXEL0 is texel 1 and TEXEL1 texel 0.
    const CombinerCycle combinedMinusTexel {COMBINED, TEXEL0, PRIM_ALPHA, TEXEL1, COMBINED, TEXEL1, PRIM, TEXEL0};
    constexpr float third = 3 / 7.0f;
    const Case cases[] = {
        {"modulate", modulate, modulate},
        {"lerp_textures", lerpTextures, lerpTextures},
        {"lod_fraction_magnified", lodBlend, lodBlend},
        {"chroma_key", chromaKey, chromaKey},
        {"convert_k4_k5", convert, convert},
        {"texel_alpha_plus_shade", alphaScaled, alphaScaled},
        {"shade_alpha", shadeAlpha, shadeAlpha},
        {"two_cycle_lerp_to_env", modulate, envLerp, 0, true},
        {"two_cycle_texels_swap", modulate, combinedMinusTexel, 0, true},
        {"alpha_compare_threshold", modulate, modulate, 1},
        {"blend_transparency", modulate, modulate, forceBlend | blender1(0, 0, 1, 0)},
        {"blend_fog_over_pixel", modulate, modulate, forceBlend | blender1(3, 2, 0, 0)},
        {"blend_colour_with_memory", modulate, modulate, forceBlend | blender1(2, 1, 1, 1)},
        {"blend_memory_first", modulate, modulate, forceBlend | blender1(1, 0, 2, 0)},
        {"blend_two_cycle_fog_then_memory", modulate, modulate, forceBlend | blender1(0, 2, 3, 0) | blender2(0, 0, 1, 0), true},
        {"blend_two_cycle_memory_twice", modulate, modulate, forceBlend | blender1(0, 0, 1, 0) | blender2(2, 3, 1, 0), true},
        {"unforced_covered_pixel_takes_p", modulate, modulate, blender1(3, 2, 0, 0)},
        {"unforced_p_memory", modulate, modulate, blender1(1, 0, 0, 0)},
        {"unforced_two_cycle_first_blends", modulate, modulate, blender1(3, 2, 0, 0) | blender2(0, 0, 1, 0), true},
        {"coverage_clamp", modulate, modulate, cvgDest(0), false, third},
        {"coverage_wrap", modulate, modulate, cvgDest(1), false, third},
        {"coverage_full", modulate, modulate, cvgDest(2), false, third},
        {"coverage_save", modulate, modulate, cvgDest(3), false, third},
        {"coverage_as_alpha", modulate, modulate, cvgDest(2) | alphaCvgSelect | forceBlend | blender1(0, 0, 2, 0)},
        {"coverage_times_alpha_as_alpha", modulate, modulate,
            cvgDest(2) | alphaCvgSelect | cvgTimesAlpha | forceBlend | blender1(0, 0, 2, 0)},
        {"anti_aliased_no_coverage_not_written", clearAlpha, clearAlpha, antiAliased | textureEdge},
        {"anti_aliased_partial_coverage_written", modulate, modulate, antiAliased | textureEdge},
        {"no_coverage_written_without_anti_aliasing", clearAlpha, clearAlpha, textureEdge},
    };

    const float4 texel0Color {200 / 255.0f, 100 / 255.0f, 40 / 255.0f, 180 / 255.0f};
    const float4 texel1Color {30 / 255.0f, 220 / 255.0f, 128 / 255.0f, 90 / 255.0f};
    params.primColor = {0.2f, 0.4f, 0.9f, 0.7f};
    params.primLOD = {0.35f, 0.0f};
    params.envColor = {0.9f, 0.1f, 0.5f, 0.3f};
    params.fogColor = {0.1f, 0.8f, 0.3f, 0.45f};
    params.blendColor = {0.6f, 0.6f, 0.1f, 0.5f};
    params.keyCenter = {0.5f, 0.25f, 0.125f};
    params.keyScale = {2.0f, 1.5f, 0.75f};
    const std::int32_t k[6] = {175, -43, -89, 222, 114, 42};
    std::copy(std::begin(k), std::end(k), params.convertK);
    const std::uint32_t t0 = packBytes(texel0Color), t1 = packBytes(texel1Color);
    setImage(0, 1, 1, &t0);
    setImage(1, 1, 1, &t1);

    Quad quad;
    quad.tiles.resize(2);
    quad.gpuTiles.resize(2);
    for (std::uint32_t i = 0; i < 2; i++) {
        quad.tiles[i].shifts = quad.tiles[i].shiftt = 1.0f;
        quad.tiles[i].cms = quad.tiles[i].cmt = 2;
        quad.gpuTiles[i].textureIndex = i;
        quad.gpuTiles[i].textureDimensions = {1.0f, 1.0f, 1.0f};
    }
    // Every key of the table also draws the same picture specialised.
    alsoSpecialized = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        encodeCombiner(quad.renderParams, c.c0, c.c1);
        quad.renderParams.omL = c.omL;
        quad.renderParams.omH = c.twoCycles ? twoCycle : 0;
        quad.renderParams.flags = FLAG_SMOOTH_SHADE;
        quad.memory = {20 / 255.0f, 60 / 255.0f, 240 / 255.0f, c.memoryCoverage};
        reference::RDPPixelInputs in = inputs(quad.memory);
        in.texel0 = texel0Color;
        in.texel1 = texel1Color;
        in.lodFraction = 0.0f; // texture coordinates that do not move: magnified
        const reference::RDPPixelResult expected = reference::shadePixel(quad.renderParams, in);
        const float4 expectedColor = expected.kept ? expected.color : quad.memory;
        expectPixels(draw(quad), [&](std::uint32_t, std::uint32_t) { return expectedColor; });
    }
}

// Keys of the other module pairs and modes, each also drawn specialised:
// flat shade (the vertex and pixel modules with the flat colour), copy mode
// (texel 0 as it is) and the alpha compare against dither noise (some
// pixels discarded, the same ones by both pipelines).
TEST_P(RasterUberTest, FlatShadeCopyModeAndDitheredAlphaCompareDrawTheSameSpecialised) {
    const float4 texel0Color {200 / 255.0f, 100 / 255.0f, 40 / 255.0f, 180 / 255.0f};
    const std::uint32_t t0 = packBytes(texel0Color);
    setImage(0, 1, 1, &t0);
    Quad quad;
    quad.tiles.resize(1);
    quad.gpuTiles.resize(1);
    quad.tiles[0].shifts = quad.tiles[0].shiftt = 1.0f;
    quad.tiles[0].cms = quad.tiles[0].cmt = 2;
    quad.gpuTiles[0].textureDimensions = {1.0f, 1.0f, 1.0f};
    quad.memory = {20 / 255.0f, 60 / 255.0f, 240 / 255.0f, 1.0f};
    alsoSpecialized = true;
    reference::RDPPixelInputs in = inputs(quad.memory);
    in.texel0 = texel0Color;

    {
        SCOPED_TRACE("flat shade");
        encodeCombiner(quad.renderParams, modulate, modulate);
        quad.renderParams.flags = 0; // the flat colour: every vertex has the same
        const float4 expected = reference::shadePixel(quad.renderParams, in).color;
        expectPixels(draw(quad), [&](std::uint32_t, std::uint32_t) { return expected; });
    }
    {
        SCOPED_TRACE("copy mode");
        quad.renderParams.omH = 2u << 20;
        quad.renderParams.flags = FLAG_SMOOTH_SHADE;
        expectPixels(draw(quad), [&](std::uint32_t, std::uint32_t) { return texel0Color; });
    }
    {
        SCOPED_TRACE("alpha compare against dither noise");
        quad.renderParams.omH = 0;
        quad.renderParams.omL = 3; // the combined alpha (0.42) against noise
        const std::vector<std::uint8_t> pixels = draw(quad);
        int kept = 0;
        for (std::uint32_t i = 0; i < size * size; i++) {
            kept += pixels[i * 4 + 2] != 240 ? 1 : 0;
        }
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, int(size * size));
    }
}

// A key that culls: the specialised pipeline culls the quad's faces of one
// winding and draws the other, and the uber pipelines, which cull nothing,
// must drop the same faces (the picture does not change when a key's
// specialised pipeline replaces the uber one a few frames in).
TEST_P(RasterUberTest, CulledFacesAreDroppedWithoutTheSpecialisedPipeline) {
    constexpr std::uint32_t FLAG_CULL_FRONT = 1u << 2;
    Quad quad;
    const CombinerCycle shadeOnly {ZERO_A, ZERO_A, ZERO_C, SHADE, A_ZERO, A_ZERO, A_ZERO, SHADE};
    encodeCombiner(quad.renderParams, shadeOnly, shadeOnly);
    quad.renderParams.flags = FLAG_SMOOTH_SHADE | FLAG_CULL_FRONT;
    quad.memory = {20 / 255.0f, 60 / 255.0f, 240 / 255.0f, 1.0f};
    const float4 drawn = reference::shadePixel(quad.renderParams, inputs(quad.memory)).color;
    alsoSpecialized = true;
    int culled = 0;
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "as wound");
        quad.mirrored = mirrored;
        const std::vector<std::uint8_t> pixels = draw(quad);
        const bool showsMemory = pixels[2] == 240; // the first pixel's blue: the memory's
        culled += showsMemory ? 1 : 0;
        const float4 expected = showsMemory ? quad.memory : drawn;
        expectPixels(pixels, [&](std::uint32_t, std::uint32_t) { return expected; });
    }
    EXPECT_EQ(culled, 1) << "one winding is culled, the other drawn";
    // Without the flag both windings are drawn.
    quad.renderParams.flags = FLAG_SMOOTH_SHADE;
    for (const bool mirrored : {false, true}) {
        quad.mirrored = mirrored;
        expectPixels(draw(quad), [&](std::uint32_t, std::uint32_t) { return drawn; });
    }
}

// Texturing from decoded textures: tiles with shift, mask, mirror and clamp,
// point, bilinear and three-point filtering, compared pixel by pixel with
// the reference's sampling at each pixel's corner. Each case is drawn twice,
// with the texel's colour and with its alpha in the colour channels (the
// target's alpha keeps coverage).
TEST_P(RasterUberTest, DecodedTexturesMatchTheReference) {
    constexpr std::uint32_t imageSize = 4;
    std::uint32_t imageBytes[imageSize * imageSize];
    float4 imageTexels[imageSize * imageSize];
    for (std::uint32_t i = 0; i < imageSize * imageSize; i++) {
        const std::uint32_t r = (i * 53 + 7) & 255, g = (i * 97 + 200) & 255, b = (255 - i * 31) & 255, a = (i * 71 + 30) & 255;
        imageBytes[i] = r | g << 8 | b << 16 | a << 24;
        imageTexels[i] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    setImage(0, imageSize, imageSize, imageBytes);
    const reference::RDPTextureImage image {imageSize, imageSize, imageTexels};

    struct TextureCase {
        const char* name;
        reference::TextureFilter filter;
        float u0, v0, scale;
        std::uint32_t masks, maskt, cms, cmt;
        float shift = 1.0f;
        float ul = 0.0f, lr = 12.0f; // 10.2, both axes
    };
    constexpr float half = 1.0f / 64; // keeps corners inside a 5-bit fraction step
    const TextureCase cases[] = {
        {"point_wrap_negative", reference::TextureFilter::point, -3, -5, 1, 4, 4, 0, 0},
        {"point_mirror_negative", reference::TextureFilter::point, -6, -9, 1, 4, 2, 1, 1},
        {"point_clamp_to_tile", reference::TextureFilter::point, -2, -2, 1, 0, 0, 2, 2, 1.0f, 4.0f, 8.0f},
        {"point_magnified_shift", reference::TextureFilter::point, 0, 1, 0.5f, 4, 4, 1, 0, 2.0f},
        {"bilinear_one_to_one", reference::TextureFilter::bilinear, 0.25f + half, 1.5f + half, 1, 4, 4, 0, 0},
        {"bilinear_magnified_mirror", reference::TextureFilter::bilinear, -1.0f + half, 0.125f + half, 0.375f, 2, 4, 1, 1},
        {"bilinear_clamp", reference::TextureFilter::bilinear, -1.0f + half, 1.0f + half, 0.625f, 0, 4, 2, 0},
        {"bilinear_fractional_corner", reference::TextureFilter::bilinear, 1.25f + half, 0.5f + half, 0.5f, 0, 0, 2, 2, 1.0f, 2.0f, 14.0f},
        {"three_point_magnified", reference::TextureFilter::threePoint, 0.5f + half, -0.75f + half, 0.3125f, 4, 4, 0, 1},
        {"three_point_minified_clamp", reference::TextureFilter::threePoint, -0.5f + half, 0.25f + half, 1.375f, 0, 4, 2, 0},
    };
    for (const TextureCase& c : cases) {
        Quad quad;
        RDPTile tile;
        tile.masks = c.masks, tile.maskt = c.maskt, tile.cms = c.cms, tile.cmt = c.cmt;
        tile.shifts = tile.shiftt = c.shift;
        tile.uls = tile.ult = c.ul;
        tile.lrs = tile.lrt = c.lr;
        GPUTile gpuTile;
        gpuTile.textureDimensions = {float(imageSize), float(imageSize), 1.0f};
        quad.tiles = {tile};
        quad.gpuTiles = {gpuTile};
        quad.u0 = c.u0, quad.v0 = c.v0, quad.scale = c.scale;
        quad.renderParams.omH = c.filter == reference::TextureFilter::point ? 0 : bilinearFilter;
        quad.renderParams.flags = FLAG_SMOOTH_SHADE | (c.filter == reference::TextureFilter::threePoint ? 0 : FLAG_STANDARD_BILINEAR);
        SCOPED_TRACE(c.name);
        expectTexel0(quad, image, c.filter);
    }
}

// Texels read straight from the raw TMEM image by the tile's format, size,
// line and address (odd rows swapped, RGBA32 split over both halves, TLUT
// palettes in the high half), filtered like decoded ones.
TEST_P(RasterUberTest, RawTmemReadsMatchTheReference) {
    std::vector<std::uint8_t> tmem(4096);
    for (std::uint32_t i = 0; i < 4096; i++) {
        tmem[i] = std::uint8_t((i * 131 + 17) ^ (i >> 5));
    }
    setTMEM(2, tmem.data());

    struct TmemCase {
        const char* name;
        std::uint32_t fmt, siz, tlut, palette;
        reference::TextureFilter filter;
        float u0, v0, scale;
        std::uint32_t mask; // both axes, 1 << bits
        std::uint32_t cm;   // both axes
        bool specialized = false; // also drawn with the key's specialised pipeline
    };
    constexpr float half = 1.0f / 64;
    const TmemCase cases[] = {
        {"rgba16_point_odd_rows", 0, 2, 0, 0, reference::TextureFilter::point, 0, 0, 1, 8, 0},
        {"rgba16_bilinear", 0, 2, 0, 0, reference::TextureFilter::bilinear, 0.5f + half, 1.25f + half, 0.625f, 8, 1},
        {"ia8_point_mirror", 3, 1, 0, 0, reference::TextureFilter::point, -4, -3, 1, 4, 1},
        {"i4_point", 4, 0, 0, 0, reference::TextureFilter::point, 3, 1, 1, 16, 0},
        {"ia4_point", 3, 0, 0, 0, reference::TextureFilter::point, 0, 2, 1, 8, 0},
        {"ci4_rgba16_palette", 2, 0, tlutRGBA16, 9, reference::TextureFilter::point, 1, 0, 1, 8, 0, true},
        {"ci8_ia16_palette_bilinear", 2, 1, tlutIA16, 0, reference::TextureFilter::bilinear, 0.75f + half, 0.5f + half, 0.4375f, 8, 0},
        {"rgba32_split_halves", 0, 3, 0, 0, reference::TextureFilter::point, 2, 1, 1, 8, 0},
    };
    for (const TmemCase& c : cases) {
        SCOPED_TRACE(c.name);
        Quad quad;
        RDPTile tile;
        tile.fmt = c.fmt, tile.siz = c.siz, tile.palette = c.palette;
        tile.address = 0x208, tile.stride = 0x30;
        tile.masks = tile.maskt = c.mask;
        tile.cms = tile.cmt = c.cm;
        tile.shifts = tile.shiftt = 1.0f;
        tile.lrs = tile.lrt = 60.0f;
        GPUTile gpuTile;
        gpuTile.textureIndex = 2;
        gpuTile.flags = GPU_TILE_RAW_TMEM;
        quad.tiles = {tile};
        quad.gpuTiles = {gpuTile};
        quad.u0 = c.u0, quad.v0 = c.v0, quad.scale = c.scale;
        quad.renderParams.omH = c.tlut | (c.filter == reference::TextureFilter::point ? 0 : bilinearFilter);
        quad.renderParams.flags = FLAG_SMOOTH_SHADE | FLAG_STANDARD_BILINEAR;
        reference::RDPTextureImage image;
        image.tmem = tmem.data();
        image.tlutMode = c.tlut;
        alsoSpecialized = c.specialized;
        expectTexel0(quad, image, c.filter);
    }
}

// Mip levels: four tiles, each a 4×4 texture of its own at half the previous
// tile's scale, blended by the trilinear combiner from the level the
// texture coordinates' step picks towards the next one.
TEST_P(RasterUberTest, LevelOfDetailMatchesTheReference) {
    constexpr std::uint32_t levels = 4, imageSize = 4;
    std::vector<float4> levelTexels[levels];
    std::vector<RDPTile> levelTiles;
    std::vector<GPUTile> levelGpuTiles;
    for (std::uint32_t level = 0; level < levels; level++) {
        std::uint32_t bytes[imageSize * imageSize];
        for (std::uint32_t i = 0; i < imageSize * imageSize; i++) {
            const std::uint32_t r = (i * 37 + level * 90) & 255, g = (i * 11 + 255 - level * 60) & 255, b = (level * 70 + i * 5) & 255,
                                a = (255 - i * 13 - level * 20) & 255;
            bytes[i] = r | g << 8 | b << 16 | a << 24;
            levelTexels[level].push_back({r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f});
        }
        setImage(level, imageSize, imageSize, bytes);
        RDPTile tile;
        tile.masks = tile.maskt = imageSize;
        tile.shifts = tile.shiftt = 1.0f / float(1u << level);
        tile.lrs = tile.lrt = 12.0f;
        GPUTile gpuTile;
        gpuTile.textureIndex = level;
        gpuTile.textureDimensions = {float(imageSize), float(imageSize), 1.0f};
        levelTiles.push_back(tile);
        levelGpuTiles.push_back(gpuTile);
    }
    Quad quad;
    encodeCombiner(quad.renderParams, trilinear, passCombined);
    quad.renderParams.flags = FLAG_SMOOTH_SHADE | FLAG_STANDARD_BILINEAR;

    struct LodCase {
        const char* name;
        float scale;          // texels per pixel; × 32 stays clear of whole numbers
        float minimum = 0.0f; // the primitive's minimum level
        bool lod = true;
        bool bilinear = false;
    };
    const LodCase cases[] = {
        {"magnified", 0.7f},
        {"magnified_raised_to_the_minimum", 0.7f, 1.5f},
        {"level_0_fraction", 1.3f},
        {"level_1_fraction", 3.1f},
        {"level_2_bilinear", 5.3f, 0.0f, true, true},
        {"distant", 21.3f},
        {"without_texture_lod", 3.1f, 0.0f, false},
    };
    for (const LodCase& c : cases) {
        SCOPED_TRACE(c.name);
        params.primLOD = {0.0f, c.minimum};
        quad.renderParams.omH = twoCycle | (c.lod ? textureLOD : 0) | (c.bilinear ? bilinearFilter : 0);
        quad.u0 = 0.27f, quad.v0 = 1.19f, quad.scale = c.scale; // corners clear of the 5-bit grid
        const std::uint32_t tileCount = c.lod ? levels : 2;
        quad.tiles.assign(levelTiles.begin(), levelTiles.begin() + tileCount);
        quad.gpuTiles.assign(levelGpuTiles.begin(), levelGpuTiles.begin() + tileCount);
        const reference::LevelOfDetail lod = reference::levelOfDetail(c.scale, c.minimum, c.lod, tileCount);
        const reference::TextureFilter filter = c.bilinear ? reference::TextureFilter::bilinear : reference::TextureFilter::point;
        expectPixels(draw(quad), [&](std::uint32_t x, std::uint32_t y) {
            const float s = quad.u0 + float(x) * c.scale, t = quad.v0 + float(y) * c.scale;
            reference::RDPPixelInputs in = inputs(quad.memory);
            const reference::RDPTextureImage image0 {imageSize, imageSize, levelTexels[lod.tile0].data()};
            const reference::RDPTextureImage image1 {imageSize, imageSize, levelTexels[lod.tile1].data()};
            in.texel0 = reference::sampleTile(quad.tiles[lod.tile0], image0, s, t, filter);
            in.texel1 = reference::sampleTile(quad.tiles[lod.tile1], image1, s, t, filter);
            in.lodFraction = float(lod.fraction) / 256.0f;
            return reference::shadePixel(quad.renderParams, in).color;
        });
    }
}

} // namespace
} // namespace Ostrel
