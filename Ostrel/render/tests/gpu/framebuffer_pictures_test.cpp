// Whole frames on lavapipe: synthetic display lists walked by the State,
// whose full synchronisation records the pairs through the framebuffer
// renderer (uber pipelines, render targets, vertex pass) into offscreen
// 320 × 240 targets that are read back and compared with CPU references.
// Textures come from a small cache that decodes TMEM on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "fake_services.h"
#include "first_picture.h"
#include "first_picture_check.h"
#include "image_support.h"
#include "interpreter_fixture.h"
#include "library_fixture.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/memory/tmem_decode.h"
#include "ostrel/render/color_conversions.h"
#include "ostrel/render/framebuffer_renderer_services.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/gpu_framebuffer_renderer.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_services.h"
#include "ostrel/render/worker_services.h"

namespace Ostrel {
namespace {

using vantil::RenderFormat;
using vantil::test::Image;

// Decodes each texture the State queues with the CPU TMEM decoder into an
// RGBA8 texture (raw TMEM loads into a 1-D R8_UINT texture) at once; slots
// in upload order.
class CpuTextureCache final : public TextureCache {
public:
    // Makes a texture of the given kind filled with the texels.
    using TextureMaker = std::function<vantil::RenderTexture*(vantil::RenderTextureDimension dimension, std::uint32_t width,
        RenderFormat format, std::uint32_t texelSize, const void* texels, std::uint32_t height)>;

    explicit CpuTextureCache(TextureMaker makeTexture) : makeTexture(std::move(makeTexture)) {}

    void queueGPUUploadTMEM(std::uint64_t hash, std::uint64_t, const std::uint8_t* tmemBytes, std::uint32_t byteCount, std::uint32_t width,
        std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM) override {
        if (tmemBytes == nullptr || byteCount != 4096 || slots.count(hash) != 0) {
            return;
        }
        Slot slot;
        slot.width = std::max<std::uint32_t>(width, 1);
        slot.height = std::max<std::uint32_t>(height, 1);
        if (decodeTMEM) {
            std::vector<std::uint32_t> pixels;
            Ostrel::decodeTMEM(tmemBytes, loadTile, slot.width, slot.height, tlut, pixels);
            slot.texture = makeTexture(
                vantil::RenderTextureDimension::TEXTURE_2D, slot.width, RenderFormat::R8G8B8A8_UNORM, 4, pixels.data(), slot.height);
        } else {
            slot.texture = makeTexture(vantil::RenderTextureDimension::TEXTURE_1D, 4096, RenderFormat::R8_UINT, 1, tmemBytes, 1);
            slot.tmem = true;
        }
        slot.index = static_cast<std::uint32_t>(order.size());
        order.push_back(hash);
        slots[hash] = slot;
    }
    void waitForGPUUploads() override {}
    bool useTexture(std::uint64_t hash, std::uint64_t, std::uint32_t& textureIndex) override {
        const auto found = slots.find(hash);
        textureIndex = found != slots.end() ? found->second.index : 0;
        return found != slots.end();
    }
    bool hasReplacement(std::uint64_t) override { return false; }
    bool hasTexture(std::uint64_t hash) override { return slots.count(hash) != 0; }
    bool evict(std::uint64_t, std::vector<std::uint64_t>& evictedHashes) override {
        evictedHashes.clear();
        return false;
    }
    void incrementLock() override {}
    void decrementLock() override {}

    GPUFramebufferRenderer::TextureCacheAccess access() {
        GPUFramebufferRenderer::TextureCacheAccess result;
        result.mirror = [this](TextureCache*, GPUFramebufferRenderer::TextureSlotMirror& mirror) {
            mirror.slotCount = static_cast<std::uint32_t>(order.size());
            mirror.versions.assign(mirror.slotCount, 1);
            mirror.cached.clear();
            for (const std::uint64_t hash : order) {
                mirror.cached.push_back({slots[hash].texture, nullptr, slots[hash].tmem});
            }
            mirror.replacements.assign(mirror.slotCount, {});
            mirror.freeIndices.clear();
            mirror.changeCounter = mirror.slotCount;
            mirror.replacementsEnabled = false;
        };
        result.use = [this](TextureCache*, std::uint64_t hash, std::uint64_t, GPUFramebufferRenderer::CachedTextureUse& use) {
            const auto found = slots.find(hash);
            if (found == slots.end()) {
                return false;
            }
            use.index = found->second.index;
            use.dimensions = {float(found->second.width), float(found->second.height), 1.0f};
            return true;
        };
        return result;
    }

private:
    struct Slot {
        vantil::RenderTexture* texture = nullptr;
        std::uint32_t index = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool tmem = false;
    };

    TextureMaker makeTexture;
    std::map<std::uint64_t, Slot> slots;
    std::vector<std::uint64_t> order;
};

class FramePictureTest : public test::LibraryTest {
protected:
    using LibraryTest::LibraryTest;

    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), test::samples(1));
        worker = std::make_unique<GPURenderWorker>(device.get(), "Framebuffer Graphics", vantil::RenderCommandListType::DIRECT);
        drawDataUploader = std::make_unique<GPUBufferUploader>(device.get());
        transformsUploader = std::make_unique<GPUBufferUploader>(device.get());
        tilesUploader = std::make_unique<GPUBufferUploader>(device.get());
        shaderCache = std::make_unique<GPURasterShaderCache>(1, 2, shaderBuilder);
        shaderCache->setup(device.get(), vantil::RenderShaderFormat::SPIRV, library.get(), test::samples(1));
        textureCache = std::make_unique<CpuTextureCache>(
            [this](vantil::RenderTextureDimension dimension, std::uint32_t width, RenderFormat format, std::uint32_t texelSize,
                const void* texels, std::uint32_t height) { return texture(dimension, width, height, format, texelSize, texels); });
        fakes = std::make_unique<test::FakeServices>(device.get());
        fakes->renderToRAM = true;
        StateExternals externals = fakes->externals();
        externals.device = device.get();
        externals.worker = worker.get();
        externals.shaderLibrary = library.get();
        externals.drawDataUploader = drawDataUploader.get();
        externals.transformsUploader = transformsUploader.get();
        externals.tilesUploader = tilesUploader.get();
        externals.rasterShaderCache = shaderCache.get();
        addShaderLibraryServices(externals.services);
        addWorkerServices(externals.services);
        if (realTextureCache) {
            // The program's texture cache and the renderer's own services.
            directWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Direct", vantil::RenderCommandListType::DIRECT);
            copyWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Copy", vantil::RenderCommandListType::COPY);
            gpuTextureCache = std::make_unique<GPUTextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
            externals.textureCache = gpuTextureCache.get();
            addFramebufferRendererServices(externals.services);
        } else {
            // The renderer reads this test's texture cache.
            externals.textureCache = textureCache.get();
            externals.services.makeFramebufferRenderer = [this](RenderWorker* renderWorker, bool, UserConfiguration::GraphicsAPI,
                                                             ShaderLibrary* shaderLibrary) -> std::unique_ptr<FramebufferRenderer> {
                auto made = std::make_unique<GPUFramebufferRenderer>(renderWorker->getDevice(), shaderLibrary);
                made->textureCacheAccess = textureCache->access();
                return made;
            };
        }
        state = std::make_unique<State>(memory.data(), &miInterrupt, [] {});
        state->setup(externals);
        state->rdramSize = test::RDRAMFixture::size;
        renderer = dynamic_cast<GPUFramebufferRenderer*>(state->framebufferRenderer.get());
        ASSERT_NE(renderer, nullptr);
        fakes->interpreter.setState(state.get());
        state->rdp->setGBI();
        microcode = std::make_unique<test::SyntheticMicrocode>(memory, test::textAddress, test::dataAddress);
    }
    void TearDown() override {
        state.reset();
        microcode.reset();
        fakes.reset();
        textureCache.reset();
        gpuTextureCache.reset();
        copyWorker.reset();
        directWorker.reset();
        shaderCache.reset();
        tilesUploader.reset();
        transformsUploader.reset();
        drawDataUploader.reset();
        worker.reset();
        LibraryTest::TearDown();
    }

    // One graphics task over the list.
    void runTask(const test::DisplayListWriter& list) {
        state->rsp->reset();
        fakes->interpreter.loadUCodeGBI(test::textAddress, test::dataAddress, true);
        fakes->interpreter.processDisplayLists(list.start(), list.first());
    }

    // A fill-mode clear of the 320 × 240 image at `address` to `value`.
    static std::vector<DisplayList> fillClear(std::uint32_t address, std::uint32_t value) {
        using namespace test::encode;
        return {setColorImage(0, 2, 320, address), setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, value),
            fillRect(0, 0, 319 << 2, 239 << 2), sync(dlfields::G_RDPPIPESYNC)};
    }

    GPURenderTarget* target(std::uint32_t address, RenderTargetType type, std::uint32_t siz = 2) {
        return dynamic_cast<GPURenderTarget*>(state->renderTargetManager->get({address, 320, siz, type}));
    }

    Image readColor(std::uint32_t address) {
        GPURenderTarget* color = target(address, RenderTargetType::Color);
        Image image;
        if (color == nullptr || color->texture == nullptr) {
            ADD_FAILURE() << "no colour target at " << std::hex << address;
            return image;
        }
        image.width = 320;
        image.height = 240;
        image.rgba = readTexture(color->texture.get(), 320, 240, RenderFormat::R8G8B8A8_UNORM, 4);
        return image;
    }

    test::RDRAMFixture memory;
    std::uint32_t miInterrupt = 0;
    std::unique_ptr<GPURenderWorker> worker;
    std::unique_ptr<GPUBufferUploader> drawDataUploader;
    std::unique_ptr<GPUBufferUploader> transformsUploader;
    std::unique_ptr<GPUBufferUploader> tilesUploader;
    std::unique_ptr<GPURasterShaderCache> shaderCache;
    RasterShaderBuilder shaderBuilder; // none: the uber pipelines draw everything
    std::unique_ptr<CpuTextureCache> textureCache;
    bool realTextureCache = false;
    std::unique_ptr<GPURenderWorker> directWorker;
    std::unique_ptr<GPURenderWorker> copyWorker;
    std::unique_ptr<GPUTextureCache> gpuTextureCache;
    std::unique_ptr<test::FakeServices> fakes;
    std::unique_ptr<State> state;
    std::unique_ptr<test::SyntheticMicrocode> microcode;
    GPUFramebufferRenderer* renderer = nullptr;
    // Walks DL-A and compares the colour target with the CPU reference:
    // the clear and the texels exactly, the Gouraud interior within 2.
    void checkFirstPicture(const std::string& name);
};

class FramePictureRealCacheTest : public FramePictureTest {
protected:
    FramePictureRealCacheTest() { realTextureCache = true; }
};

// Both sides of the capabilities the renderer's sets follow: on the device as
// it is (with descriptor indexing where it has it: one boundless texture set;
// with ray tracing, the acceleration structure in the common set) and on one
// made without either (texture windows of a bounded set).
class TextureSetPictureTest : public FramePictureTest, public testing::WithParamInterface<bool> {
protected:
    TextureSetPictureTest() : FramePictureTest({.descriptorIndexing = GetParam(), .raytracing = GetParam()}) {}

    void SetUp() override {
        FramePictureTest::SetUp();
        if (!HasFatalFailure() && GetParam()) {
            ASSERT_FALSE(device->getCapabilities().descriptorIndexing);
            ASSERT_FALSE(device->getCapabilities().raytracing);
        }
    }
};

std::string textureSetName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithoutIndexingAndRaytracing" : "AsItIs";
}

void FramePictureTest::checkFirstPicture(const std::string& name) {
    test::DisplayListWriter list(memory, test::listAddress);
    test::FirstPicture::write(memory, list);
    runTask(list);
    const Image actual = readColor(test::FirstPicture::colorImage);
    ASSERT_FALSE(actual.empty());
    test::expectFirstPicture(actual, name);
    expectNoValidationErrors();
}

TEST_P(TextureSetPictureTest, FirstPictureMatchesTheCpuReference) {
    checkFirstPicture(GetParam() ? "first_picture_bounded" : "first_picture");
}

INSTANTIATE_TEST_SUITE_P(Device, TextureSetPictureTest, testing::Values(false, true), textureSetName);

// The same through the program's texture cache and the renderer's services.
TEST_F(FramePictureRealCacheTest, FirstPictureMatchesTheCpuReference) {
    checkFirstPicture("first_picture_texture_cache");
    EXPECT_EQ(gpuTextureCache->textureMap.hashMap.size(), 1u);
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// The texel of texture i at (s, t) (4 × 4 RGBA16 textures).
std::uint16_t windowTexel(std::uint32_t i, std::uint32_t s, std::uint32_t t) {
    return std::uint16_t(((i % 32) << 11) | (((s * 4 + t + (i / 32) * 16) % 32) << 6) | (((i * 3 + s + t) % 32) << 1) | 1);
}

std::uint8_t widen5(std::uint32_t v) {
    return std::uint8_t((v << 3) | (v >> 2));
}

// 33 distinct textures drawn by copy-mode rectangles: a bounded texture set
// needs two texture windows (32 entries each), a boundless one (descriptor
// indexing) none; every rectangle shows its own texels either way.
class TextureWindowsTest : public TextureSetPictureTest {};

TEST_P(TextureWindowsTest, ThirtyThreeTexturesShowTheirOwnTexels) {
    constexpr std::uint32_t colorImage = 0x100000;
    constexpr std::uint32_t texels = 0x1C0000;
    constexpr std::uint32_t count = 33;
    for (std::uint32_t i = 0; i < count; i++) {
        for (std::uint32_t t = 0; t < 4; t++) {
            for (std::uint32_t s = 0; s < 4; s++) {
                memory.writeU16(texels + i * 32 + 2 * (t * 4 + s), windowTexel(i, s, t));
            }
        }
    }
    using namespace test::encode;
    test::DisplayListWriter list(memory, test::listAddress);
    list.add({setColorImage(0, 2, 320, colorImage), setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, 0x00010001),
        fillRect(0, 0, 319 << 2, 239 << 2), sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0x200000)});
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t x = 8 * (i % 16) + 4;
        const std::uint32_t y = 8 * (i / 16) + 4;
        list.add({setTextureImage(0, 2, 1, texels + i * 32),
            setTile(test::encode::TileSettings {.fmt = 0, .siz = 2, .line = 0, .tmem = 0, .tile = 7}), sync(dlfields::G_RDPLOADSYNC),
            tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 15, 2048), sync(dlfields::G_RDPPIPESYNC),
            setTile(test::encode::TileSettings {.fmt = 0, .siz = 2, .line = 1, .tmem = 0, .tile = 0}),
            tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, 3 << 2, 3 << 2)});
        list.add(texRect(x << 2, y << 2, (x + 3) << 2, (y + 3) << 2, 0, 0, 0, 4 << 10, 1 << 10));
        list.add(sync(dlfields::G_RDPPIPESYNC));
    }
    list.add({fullSync(), endList()});
    runTask(list);
    EXPECT_EQ(renderer->windowCount, device->getCapabilities().descriptorIndexing ? 0u : 2u);
    const Image actual = readColor(colorImage);
    ASSERT_FALSE(actual.empty());
    Image expected = actual;
    for (std::uint32_t i = 0; i < count; i++) {
        for (std::uint32_t t = 0; t < 4; t++) {
            for (std::uint32_t s = 0; s < 4; s++) {
                const std::uint16_t v = windowTexel(i, s, t);
                expected.set(
                    8 * (i % 16) + 4 + s, 8 * (i / 16) + 4 + t, {widen5(v >> 11), widen5((v >> 6) & 31), widen5((v >> 1) & 31), 255});
            }
        }
    }
    EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, "thirty_three_textures", {.compareAlpha = true}));
    expectNoValidationErrors();
}

INSTANTIATE_TEST_SUITE_P(Device, TextureWindowsTest, testing::Values(false, true), textureSetName);

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

using FramebufferResourcesTest = test::LibraryTest;

// A workload without draw calls still uploads its frame parameters, whose
// frame count grows with every workload.
TEST_F(FramebufferResourcesTest, AnEmptyWorkloadStillUploadsFrameParams) {
    test::CallLog log;
    test::FakeRenderWorker worker(log, device.get(), list.get());
    GPUFramebufferRenderer renderer(device.get(), library.get());
    Workload workload;
    workload.resetDrawData();
    for (std::uint32_t frame = 0; frame < 2; frame++) {
        renderer.resetWorkload(&worker, frame == 1, 0.5f, test::samples(1));
        renderer.updateTextureCache(nullptr);
        renderer.upload(&worker, workload);
        run([&](vantil::RenderCommandList&) {
            renderer.recordSetup(&worker, {}, nullptr, nullptr, workload);
            renderer.waitForUploaders();
        });
        ASSERT_NE(renderer.frameParamsTarget.buffer, nullptr);
        vantil::RenderBuffer* readback = output(sizeof(FrameParams), vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            commands.copyBufferRegion({readback, 0}, {renderer.frameParamsTarget.buffer.get(), 0}, sizeof(FrameParams));
            const vantil::RenderBufferBarrier toHost {readback, vantil::RenderBufferAccess::READ};
            commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
        });
        const FrameParams params = read<FrameParams>(readback, 1)[0];
        EXPECT_EQ(params.frameCount, frame);
        EXPECT_EQ(params.viewUbershaders, frame);
        EXPECT_EQ(params.ditherNoiseStrength, 0.5f);
        renderer.endWorkload();
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// DL-B, the game's frame skeleton, draws three pairs: the depth image's
// colour target holds its clear, the colour clear surrounds the square and
// the square writes depth in front of the cleared depth.
TEST_F(FramePictureTest, FrameSkeletonDrawsItsThreePairs) {
    constexpr std::uint32_t colorA = test::FrameSkeleton::colorImage, depthImage = test::FrameSkeleton::depthImage;
    test::DisplayListWriter list(memory, test::listAddress);
    test::FrameSkeleton::write(memory, list);
    runTask(list);
    EXPECT_EQ(renderer->pairCounter, 3u);

    // The depth clear, drawn as colour.
    const Image depthAsColor = readColor(depthImage);
    ASSERT_FALSE(depthAsColor.empty());
    const float4 clear = rgba5551ToFloat4Coverage(0xFFFC, false);
    const vantil::test::Rgba clearBytes = {std::uint8_t(std::lround(clear.x * 255)), std::uint8_t(std::lround(clear.y * 255)),
        std::uint8_t(std::lround(clear.z * 255)), std::uint8_t(std::lround(clear.w * 255))};
    EXPECT_EQ(depthAsColor.at(0, 0), clearBytes);
    EXPECT_EQ(depthAsColor.at(319, 239), clearBytes);
    // The colour clear around the square, which covers the centre.
    const Image color = readColor(colorA);
    ASSERT_FALSE(color.empty());
    const vantil::test::Rgba background = {0, 0, 0, 7};
    EXPECT_EQ(color.at(5, 5), background);
    EXPECT_EQ(color.at(314, 234), background);
    // The square wrote depth in front of the cleared depth.
    GPURenderTarget* depth = target(depthImage, RenderTargetType::Depth);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depth->texture, nullptr);
    const std::vector<float> depths = readDepth(depth->texture.get(), 320, 240);
    const auto depthAt = [&](std::uint32_t x, std::uint32_t y) { return depths[std::size_t {y} * 320 + x]; };
    EXPECT_LT(depthAt(160, 120), depthAt(5, 5));
    EXPECT_LT(depthAt(160, 120), 1.0f);
    vantil::test::writePng(vantil::test::outputPath("frame_skeleton.png"), color);
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// Vertex depth-test groups: a group whose test vertex lies in front of the
// depth already drawn is drawn, one whose test vertex lies behind it is not.
TEST_F(FramePictureTest, VertexTestZGroupsDrawOnlyInFrontOfTheDepth) {
    constexpr std::uint32_t colorA = 0x100000, depthImage = 0x140000, scene = 0x1E0000;
    constexpr std::uint32_t viewportOffset = 0x0, projectionOffset = 0x40, modelViewOffset = 0x80, verticesOffset = 0x100;
    memory.writeViewport(scene + viewportOffset, {512, 512, 511}, {640, 480, 511});
    memory.writeFixedMatrix(scene + projectionOffset, test::diagonal(1.0f / 128, 1.0f / 128, 1.0f / 128, 1.0f));
    memory.writeFixedMatrix(scene + modelViewOffset, test::diagonal(1, 1, 1, 1));
    // Quads in model units (one per pixel, y up from the centre (160, 120)):
    // a near one on the right, two group quads on the left; then the test
    // vertices of the two groups, at middle depth, left and right.
    const auto quad = [&](std::uint32_t first, std::int16_t left, std::int16_t bottom, std::int16_t z, std::array<std::uint8_t, 4> color) {
        const std::int16_t xs[4] = {left, std::int16_t(left + 40), std::int16_t(left + 40), left};
        const std::int16_t ys[4] = {bottom, bottom, std::int16_t(bottom + 40), std::int16_t(bottom + 40)};
        for (std::uint32_t i = 0; i < 4; i++) {
            memory.writeVertex(scene + verticesOffset + 16 * (first + i), {.x = xs[i], .y = ys[i], .z = z, .color = color});
        }
    };
    quad(0, 40, -20, -64, {255, 255, 255, 255}); // near, right: pixels 200..240 × 100..140
    quad(4, -100, 20, 0, {0, 255, 0, 255});      // group 1, upper left: 60..100 × 60..100
    quad(8, -100, -60, 0, {0, 0, 255, 255});     // group 2, lower left: 60..100 × 140..180
    memory.writeVertex(scene + verticesOffset + 16 * 12, {.x = -80, .y = 40, .z = 0});
    memory.writeVertex(scene + verticesOffset + 16 * 13, {.x = 60, .y = 0, .z = 0});

    using namespace test::encode;
    test::DisplayListWriter setup(memory, test::listAddress);
    setup.add(fillClear(colorA, 0xF801F801));
    setup.add(fillClear(depthImage, 0xFFFCFFFC));
    setup.add({setColorImage(0, 2, 320, colorA), setDepthImage(depthImage), setOtherModeH(20, 2, 0), setOtherModeL(4, 2, 0x10 | 0x20),
        setCombine(0xFFFFFF, 0xFFFE793C), viewport(scene + viewportOffset),
        matrix(scene + projectionOffset, test::matrixProjection | test::matrixLoad),
        matrix(scene + modelViewOffset, test::matrixLoad | test::matrixPush),
        setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH | dlfields::G_ZBUFFER), vertex(scene + verticesOffset, 14, 0),
        tri2(0, 1, 2, 0, 2, 3), endList()});
    test::DisplayListWriter group1(memory, test::listAddress + 0x1000);
    group1.add({tri2(4, 5, 6, 4, 6, 7), endList()});
    test::DisplayListWriter group2(memory, test::listAddress + 0x2000);
    group2.add({tri2(8, 9, 10, 8, 10, 11), endList()});
    test::DisplayListWriter end(memory, test::listAddress + 0x3000);
    end.add({fullSync(), endList()});

    state->rsp->reset();
    fakes->interpreter.loadUCodeGBI(test::textAddress, test::dataAddress, true);
    fakes->interpreter.processDisplayLists(setup.start(), setup.first());
    state->rsp->vertexTestZ(12);
    fakes->interpreter.processDisplayLists(group1.start(), group1.first());
    state->rsp->endVertexTestZ();
    state->rsp->vertexTestZ(13);
    fakes->interpreter.processDisplayLists(group2.start(), group2.first());
    state->rsp->endVertexTestZ();
    fakes->interpreter.processDisplayLists(end.start(), end.first());

    std::uint32_t groups = 0;
    for (const Instruction& instruction : renderer->instructions) {
        groups += instruction.type == InstructionType::VertexTestZ ? 1 : 0;
    }
    EXPECT_EQ(groups, 2u);
    const Image color = readColor(colorA);
    ASSERT_FALSE(color.empty());
    const vantil::test::Rgba background = {255, 0, 0, 7};
    EXPECT_EQ(color.at(5, 5), background);
    EXPECT_NE(color.at(220, 120), background) << "the near quad";
    EXPECT_NE(color.at(80, 80), background) << "the group in front";
    EXPECT_EQ(color.at(80, 160), background) << "the group behind";
    vantil::test::writePng(vantil::test::outputPath("vertex_test_z.png"), color);
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// Depth under perspective: the depth a draw writes and compares is its
// screen z (what the RSP's viewport makes of z / w), whatever w the
// projection gives. A first quad is drawn with depth compare and update over
// the cleared depth, a second one with the same modes after it; each quad's
// four vertices lie at one distance, so its screen z is one value. Cases:
// the nearer quad first under one projection (the farther, larger one must
// stay behind it), and the game's backdrop order: a full-screen layer far
// away under a projection with a distant far plane, then the scene's quad
// under the frame's own projection (it must cover the layer).
TEST_F(FramePictureTest, DepthIsTheScreenDepthAcrossPerspectiveProjections) {
    constexpr std::uint32_t colorA = 0x100000, depthImage = 0x140000, scene = 0x1E0000;
    constexpr std::uint32_t viewportOffset = 0x0, modelViewOffset = 0x40, projectionOffsets[2] = {0x80, 0xC0}, verticesOffset = 0x100;
    constexpr float nearPlane = 100.0f;
    struct Quad {
        float farPlane;        // of the projection it is drawn under
        std::int16_t distance; // along the view axis
        std::int16_t half;     // half the side, in model units
        std::array<std::uint8_t, 4> color;
    };
    struct Case {
        const char* name;
        Quad first;
        Quad second;
        bool secondShows; // at the centre
    };
    const std::array<std::uint8_t, 4> green = {0, 255, 0, 255}, red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    const Case cases[] = {
        {"the nearer quad first, one projection", {12000, 1200, 300, green}, {12000, 3000, 2400, red}, false},
        {"a distant layer, then the scene's quad", {40000, 32000, 32000, blue}, {12000, 1200, 300, green}, true},
    };
    // The screen z of a point at `distance` under a projection with this
    // far plane and the viewport below (scale and translation 511 / 1024).
    const auto screenZ = [&](float farPlane, float distance) {
        const float clipZ = -distance * (nearPlane + farPlane) / (nearPlane - farPlane) + 2 * nearPlane * farPlane / (nearPlane - farPlane);
        return clipZ / distance * (511.0f / 1024.0f) + 511.0f / 1024.0f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory.writeViewport(scene + viewportOffset, {640, 480, 511}, {640, 480, 511});
        float4x4 identity;
        identity[0][0] = identity[1][1] = identity[2][2] = identity[3][3] = 1.0f;
        memory.writeFixedMatrix(scene + modelViewOffset, identity);
        const Quad quads[2] = {c.first, c.second};
        for (std::uint32_t q = 0; q < 2; q++) {
            // A 90-degree view (w = -z, x and y unscaled) from near 100 to the quad's far plane.
            float4x4 perspective;
            perspective[0][0] = perspective[1][1] = 1.0f;
            perspective[2][2] = (nearPlane + quads[q].farPlane) / (nearPlane - quads[q].farPlane);
            perspective[2][3] = -1.0f;
            perspective[3][2] = 2 * nearPlane * quads[q].farPlane / (nearPlane - quads[q].farPlane);
            memory.writeFixedMatrix(scene + projectionOffsets[q], perspective);
            const std::int16_t h = quads[q].half;
            const std::int16_t xs[4] = {std::int16_t(-h), h, h, std::int16_t(-h)};
            const std::int16_t ys[4] = {std::int16_t(-h), std::int16_t(-h), h, h};
            for (std::uint32_t i = 0; i < 4; i++) {
                memory.writeVertex(scene + verticesOffset + 16 * (4 * q + i),
                    {.x = xs[i], .y = ys[i], .z = std::int16_t(-quads[q].distance), .color = quads[q].color});
            }
        }

        using namespace test::encode;
        test::DisplayListWriter list(memory, test::listAddress);
        list.add(fillClear(colorA, 0x00010001));
        list.add(fillClear(depthImage, 0xFFFCFFFC));
        list.add({setColorImage(0, 2, 320, colorA), setDepthImage(depthImage), setOtherModeH(20, 2, 0), setOtherModeL(4, 2, 0x10 | 0x20),
            setCombine(0xFFFFFF, 0xFFFE793C), viewport(scene + viewportOffset),
            matrix(scene + modelViewOffset, test::matrixLoad | test::matrixPush),
            setGeometryMode(dlfields::G_SHADE | dlfields::G_SHADING_SMOOTH | dlfields::G_ZBUFFER)});
        for (std::uint32_t q = 0; q < 2; q++) {
            list.add({matrix(scene + projectionOffsets[q], test::matrixProjection | test::matrixLoad),
                vertex(scene + verticesOffset + 64 * q, 4, 0), tri2(0, 1, 2, 0, 2, 3)});
        }
        list.add({fullSync(), endList()});
        runTask(list);

        const Image color = readColor(colorA);
        ASSERT_FALSE(color.empty());
        const std::array<std::uint8_t, 4>& centre = c.secondShows ? c.second.color : c.first.color;
        EXPECT_EQ(color.rgb(160, 120), (std::array<std::uint8_t, 3> {centre[0], centre[1], centre[2]}));
        GPURenderTarget* depth = target(depthImage, RenderTargetType::Depth);
        ASSERT_NE(depth, nullptr);
        ASSERT_NE(depth->texture, nullptr);
        const std::vector<float> depths = readDepth(depth->texture.get(), 320, 240);
        const Quad& shown = c.secondShows ? c.second : c.first;
        EXPECT_NEAR(depths[std::size_t {120} * 320 + 160], screenZ(shown.farPlane, shown.distance), 1e-4f);
        vantil::test::writePng(
            vantil::test::outputPath(std::string("perspective_depth_") + (c.secondShows ? "layer" : "near") + ".png"), color);
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// Colour-indexed textures drawn by copy-mode rectangles through the
// program's texture cache (decoded on the GPU) read their palette: each
// rectangle shows, texel for texel, what the CPU decoder makes of the TMEM
// image the cache kept. 4-bit tiles use palette 2 of 16 entries, 8-bit tiles
// the whole 256-entry palette; each with an RGBA16 and an IA16 palette.
// Intensities are 5-bit values widened to 8 bits, so that the 16-bit
// colour image keeps every texel exactly.
TEST_F(FramePictureRealCacheTest, PaletteTexturesShowTheirPaletteColours) {
    constexpr std::uint32_t colorImage = 0x100000;
    constexpr std::uint32_t texels = 0x1C0000;
    constexpr std::uint32_t palettes = 0x1D0000;
    constexpr std::uint32_t tlutRGBA16 = 0x8000, tlutIA16 = 0xC000;
    struct Case {
        const char* name;
        std::uint32_t siz; // 0 CI4, 1 CI8
        std::uint32_t tlut;
        std::uint32_t x, y; // the rectangle's upper-left pixel
    };
    const Case cases[] = {
        {"CI4 RGBA16", 0, tlutRGBA16, 8, 8},
        {"CI4 IA16", 0, tlutIA16, 8, 20},
        {"CI8 RGBA16", 1, tlutRGBA16, 40, 8},
        {"CI8 IA16", 1, tlutIA16, 40, 20},
    };
    constexpr std::uint32_t ci4Palette = 2;
    constexpr std::uint32_t height = 4;
    // Rows of 8 bytes: 16 CI4 or 8 CI8 texels.
    const auto widthOf = [](std::uint32_t siz) { return siz == 0 ? 16u : 8u; };
    const auto indexOf = [](std::uint32_t siz, std::uint32_t s, std::uint32_t t) {
        return siz == 0 ? (s + 5 * t) % 16 : (s * 37 + t * 101 + 7) % 256;
    };
    // The colour of palette entry i for either format, as 16 bits and as
    // the RGBA8 it stands for.
    const auto entry = [](std::uint32_t tlut, std::uint32_t i) {
        const std::uint32_t r = (i * 7 + 3) % 32, g = (i * 13 + 11) % 32, b = (i * 3 + 29) % 32;
        return tlut == tlutRGBA16 ? std::uint16_t((r << 11) | (g << 6) | (b << 1) | 1) : std::uint16_t((widen5(r) << 8) | 0xFF);
    };
    const auto entryRgba = [&](std::uint32_t tlut, std::uint32_t i) -> vantil::test::Rgba {
        const std::uint16_t v = entry(tlut, i);
        if (tlut == tlutRGBA16) {
            return {widen5(v >> 11), widen5((v >> 6) & 31), widen5((v >> 1) & 31), 255};
        }
        return {std::uint8_t(v >> 8), std::uint8_t(v >> 8), std::uint8_t(v >> 8), std::uint8_t(v)};
    };

    using namespace test::encode;
    test::DisplayListWriter list(memory, test::listAddress);
    list.add({setColorImage(0, 2, 320, colorImage), setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, 0x00010001),
        fillRect(0, 0, 319 << 2, 239 << 2), sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0x200000)});
    for (std::uint32_t c = 0; c < std::size(cases); c++) {
        const Case& k = cases[c];
        const std::uint32_t width = widthOf(k.siz);
        const std::uint32_t image = texels + c * 0x100;
        for (std::uint32_t t = 0; t < height; t++) {
            for (std::uint32_t s = 0; s < width; s++) {
                const std::uint32_t index = indexOf(k.siz, s, t);
                if (k.siz == 1) {
                    memory.writeU8(image + t * 8 + s, std::uint8_t(index));
                } else if (s % 2 == 0) {
                    memory.writeU8(image + t * 8 + s / 2, std::uint8_t((index << 4) | indexOf(k.siz, s + 1, t)));
                }
            }
        }
        const std::uint32_t entries = k.siz == 0 ? 16 : 256;
        const std::uint32_t firstEntry = k.siz == 0 ? 16 * ci4Palette : 0;
        const std::uint32_t palette = palettes + c * 0x200;
        for (std::uint32_t i = 0; i < entries; i++) {
            memory.writeU16(palette + 2 * i, entry(k.tlut, firstEntry + i));
        }
        list.add(
            {setTextureImage(0, 2, 1, palette), setTile(TileSettings {.tmem = 256 + firstEntry, .tile = 7}), sync(dlfields::G_RDPLOADSYNC),
                tileCoordinates(dlfields::G_LOADTLUT, 7, 0, 0, (entries - 1) << 2, 0), sync(dlfields::G_RDPPIPESYNC),
                setOtherModeH(14, 2, k.tlut), setTextureImage(2, 2, 1, image), setTile(TileSettings {.fmt = 2, .siz = 2, .tile = 7}),
                sync(dlfields::G_RDPLOADSYNC), tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 15, 2048), sync(dlfields::G_RDPPIPESYNC),
                setTile(TileSettings {.fmt = 2, .siz = k.siz, .line = 1, .tmem = 0, .tile = 0, .palette = k.siz == 0 ? ci4Palette : 0}),
                tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, (width - 1) << 2, (height - 1) << 2)});
        list.add(texRect(k.x << 2, k.y << 2, (k.x + width - 1) << 2, (k.y + height - 1) << 2, 0, 0, 0, 4 << 10, 1 << 10));
        list.add(sync(dlfields::G_RDPPIPESYNC));
    }
    list.add({fullSync(), endList()});
    runTask(list);
    const Image actual = readColor(colorImage);
    ASSERT_FALSE(actual.empty());

    Image expected = actual;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cache's texture of this case and its CPU decoding.
        const Texture* cached = nullptr;
        for (const Texture* texture : gpuTextureCache->textureMap.textures) {
            if (texture != nullptr && texture->decodeTMEM && texture->tlut == k.tlut && texture->loadTile.siz == k.siz) {
                cached = texture;
            }
        }
        ASSERT_NE(cached, nullptr);
        ASSERT_EQ(cached->bytesTMEM.size(), 4096u);
        const std::uint32_t width = widthOf(k.siz);
        ASSERT_GE(cached->width, width);
        ASSERT_GE(cached->height, height);
        std::vector<std::uint32_t> decoded;
        decodeTMEM(cached->bytesTMEM.data(), cached->loadTile, cached->width, cached->height, k.tlut, decoded);
        for (std::uint32_t t = 0; t < height; t++) {
            for (std::uint32_t s = 0; s < width; s++) {
                const std::uint32_t v = decoded[std::size_t {t} * cached->width + s];
                const vantil::test::Rgba pixel = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
                // The CPU decoder reads the palette this test wrote.
                const std::uint32_t firstEntry = k.siz == 0 ? 16 * ci4Palette : 0;
                ASSERT_EQ(pixel, entryRgba(k.tlut, firstEntry + indexOf(k.siz, s, t))) << "texel " << s << ", " << t;
                expected.set(k.x + s, k.y + t, pixel);
            }
        }
    }
    EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, "palette_textures", {.compareAlpha = true}));
    vantil::test::writePng(vantil::test::outputPath("palette_textures.png"), actual);
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// A tile whose rows reach past the end of TMEM is cached as the raw TMEM
// image and sampled from it texel by texel: its rectangle shows the loaded
// texels.
TEST_F(FramePictureRealCacheTest, ATileReachingPastTMEMIsSampledFromTheRawImage) {
    constexpr std::uint32_t colorImage = 0x100000;
    constexpr std::uint32_t texels = 0x1C0000;
    for (std::uint32_t t = 0; t < 4; t++) {
        for (std::uint32_t s = 0; s < 4; s++) {
            memory.writeU16(texels + 2 * (t * 4 + s), windowTexel(5, s, t));
        }
    }
    using namespace test::encode;
    test::DisplayListWriter list(memory, test::listAddress);
    list.add({setColorImage(0, 2, 320, colorImage), setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, 0x00010001),
        fillRect(0, 0, 319 << 2, 239 << 2), sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0x200000), setTextureImage(0, 2, 1, texels),
        setTile(TileSettings {.fmt = 0, .siz = 2, .tile = 7}), sync(dlfields::G_RDPLOADSYNC),
        tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 15, 2048), sync(dlfields::G_RDPPIPESYNC),
        setTile(TileSettings {.fmt = 0, .siz = 2, .line = 1, .tmem = 0, .tile = 0}),
        // 600 rows of 8 bytes: more than TMEM holds.
        tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, 3 << 2, 599 << 2)});
    list.add(texRect(8 << 2, 8 << 2, 11 << 2, 11 << 2, 0, 0, 0, 4 << 10, 1 << 10));
    list.add({sync(dlfields::G_RDPPIPESYNC), fullSync(), endList()});
    runTask(list);
    bool raw = false;
    for (const Texture* texture : gpuTextureCache->textureMap.textures) {
        raw = raw || (texture != nullptr && !texture->decodeTMEM && texture->height == 600);
    }
    EXPECT_TRUE(raw) << "the tile is cached as the raw TMEM image";
    const Image actual = readColor(colorImage);
    ASSERT_FALSE(actual.empty());
    Image expected = actual;
    for (std::uint32_t t = 0; t < 4; t++) {
        for (std::uint32_t s = 0; s < 4; s++) {
            const std::uint16_t v = windowTexel(5, s, t);
            expected.set(8 + s, 8 + t, {widen5(v >> 11), widen5((v >> 6) & 31), widen5((v >> 1) & 31), 255});
        }
    }
    EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, "raw_tmem_tile", {.compareAlpha = true}));
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// An I8 texture drawn in the anti-aliased texture-edge mode (coverage times
// alpha, coverage as the blender's alpha, unforced blending): texels whose
// alpha leaves no coverage (below an eighth) write nothing, so the fill
// colour stays around the opaque ones. Without anti-aliasing the same
// texels are written (black and dark grey).
TEST_F(FramePictureTest, TexelsThatLeaveNoCoverageAreNotWrittenWhenAntiAliased) {
    constexpr std::uint32_t colorImage = 0x100000;
    constexpr std::uint32_t texels = 0x1C0000;
    constexpr std::uint32_t width = 8, height = 4;
    // Intensity (and alpha): 0, 16 (coverage 0), 255.
    const auto texel = [](std::uint32_t s, std::uint32_t t) -> std::uint8_t {
        const std::uint8_t values[3] = {0x00, 0x10, 0xFF};
        return values[(s + t) % 3];
    };
    for (std::uint32_t t = 0; t < height; t++) {
        for (std::uint32_t s = 0; s < width; s++) {
            memory.writeU8(texels + t * width + s, texel(s, t));
        }
    }
    constexpr std::uint32_t aaEnabled = 0x8, imageRead = 0x40, cvgTimesAlpha = 0x1000, alphaCvgSelect = 0x2000;
    constexpr std::uint32_t pixelByAlphaOverMemory = 0x00550000; // cycle 0 and 1: P × A + M × (1 − A)
    const std::uint32_t modes[2] = {pixelByAlphaOverMemory | aaEnabled | imageRead | cvgTimesAlpha | alphaCvgSelect,
        pixelByAlphaOverMemory | imageRead | cvgTimesAlpha | alphaCvgSelect};
    constexpr std::uint16_t fill = 0x07C1; // green, coverage bit set

    using namespace test::encode;
    test::DisplayListWriter list(memory, test::listAddress);
    list.add({setColorImage(0, 2, 320, colorImage), setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, (fill << 16) | fill),
        fillRect(0, 0, 319 << 2, 239 << 2), sync(dlfields::G_RDPPIPESYNC), setOtherModeH(20, 2, 0), setOtherModeL(0, 3, 0),
        // Texel 0 colour and alpha in both cycles.
        setCombine(0xFFFFFF, 0xFFFCF279), setTextureImage(4, 2, 1, texels), setTile(TileSettings {.fmt = 4, .siz = 2, .tile = 7}),
        sync(dlfields::G_RDPLOADSYNC), tileCoordinates(dlfields::G_LOADBLOCK, 7, 0, 0, 15, 2048), sync(dlfields::G_RDPPIPESYNC),
        setTile(TileSettings {.fmt = 4, .siz = 1, .line = 1, .tmem = 0, .tile = 0}),
        tileCoordinates(dlfields::G_SETTILESIZE, 0, 0, 0, (width - 1) << 2, (height - 1) << 2)});
    for (std::uint32_t m = 0; m < 2; m++) {
        const std::uint32_t y = 8 + 8 * m;
        list.add({sync(dlfields::G_RDPPIPESYNC), setOtherModeL(3, 29, modes[m])});
        list.add(texRect(8 << 2, y << 2, (8 + width) << 2, (y + height) << 2, 0, 0, 0, 1 << 10, 1 << 10));
    }
    list.add({sync(dlfields::G_RDPPIPESYNC), fullSync(), endList()});
    runTask(list);
    const Image actual = readColor(colorImage);
    ASSERT_FALSE(actual.empty());

    // Alpha is not compared: the 16-bit image keeps a coverage bit.
    // Intensities 0, 16 and 255 keep their value in 5 bits.
    const vantil::test::Rgba green {0, 255, 0, 255};
    Image expected = actual;
    for (std::uint32_t m = 0; m < 2; m++) {
        for (std::uint32_t t = 0; t < height; t++) {
            for (std::uint32_t s = 0; s < width; s++) {
                const std::uint8_t i = texel(s, t);
                const bool written = m == 1 || i >= 0x20;
                expected.set(8 + s, 8 + 8 * m + t, written ? vantil::test::Rgba {i, i, i, 255} : green);
            }
        }
    }
    vantil::test::writePng(vantil::test::outputPath("texture_edge_coverage.png"), actual);
    EXPECT_TRUE(vantil::test::imagesMatch(actual, expected, "texture_edge_coverage", {.compareAlpha = false}));
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// Specialised raster pipelines through the State, with the application's
// builder on one compile thread held at a gate until the first frame is
// read back: the keys the frame's full sync submits are built once each,
// `find` then returns their pipelines, the next frame records every draw
// with them, and the picture is the same pixel for pixel (DL-A and DL-B).
class SpecializedFramePictureTest : public FramePictureTest {
protected:
    SpecializedFramePictureTest() {
        shaderBuilder = [this](const ShaderKey& key, const RasterShaderBuildInputs& inputs) {
            {
                std::unique_lock lock(gateMutex);
                if (!gateChanged.wait_for(lock, std::chrono::seconds(60), [&] { return gateOpen; })) {
                    ADD_FAILURE() << "a build was held for a minute";
                }
                builds[key.hash()]++;
            }
            return buildSpecializedRasterShader(key, inputs);
        };
    }
    void TearDown() override {
        setGate(true); // no build stays held while the cache stops its thread
        FramePictureTest::TearDown();
    }
    void setGate(bool open) {
        std::lock_guard lock(gateMutex);
        gateOpen = open;
        gateChanged.notify_all();
    }
    // The draws of the last frame, by key.
    std::vector<const Instruction*> draws() const {
        std::vector<const Instruction*> found;
        for (const Instruction& instruction : renderer->instructions) {
            if (instruction.pipeline != nullptr) {
                found.push_back(&instruction);
            }
        }
        return found;
    }

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    std::map<std::uint64_t, int> builds; // under gateMutex
};

TEST_F(SpecializedFramePictureTest, KeysAreBuiltOnceAndTheNextFrameDrawsTheSamePictureWithThem) {
    struct Scene {
        const char* name;
        std::uint32_t colorImage;
        std::function<void(test::RDRAMFixture&, test::DisplayListWriter&)> write;
    };
    const Scene scenes[] = {
        {"dl_a", test::FirstPicture::colorImage,
            [](test::RDRAMFixture& memory, test::DisplayListWriter& list) { test::FirstPicture::write(memory, list); }},
        {"dl_b", test::FrameSkeleton::colorImage, test::FrameSkeleton::write},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        setGate(false);
        test::DisplayListWriter list(memory, test::listAddress);
        scene.write(memory, list);
        runTask(list);
        std::map<std::uint64_t, ShaderKey> keys;
        for (const Instruction* draw : draws()) {
            EXPECT_EQ(shaderCache->find(draw->key), nullptr) << "nothing is built while the gate is closed";
            keys[draw->key.hash()] = draw->key;
        }
        ASSERT_FALSE(keys.empty());
        const Image uberPicture = readColor(scene.colorImage);
        ASSERT_FALSE(uberPicture.empty());

        setGate(true);
        ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(*shaderCache, std::chrono::seconds(120)));
        for (const auto& [hash, key] : keys) {
            const SpecializedRasterShader* shader = shaderCache->find(key);
            ASSERT_NE(shader, nullptr);
            EXPECT_NE(shader->pipeline, nullptr);
        }
        runTask(list);
        ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(*shaderCache, std::chrono::seconds(120)));
        {
            std::lock_guard lock(gateMutex);
            for (const auto& [hash, key] : keys) {
                EXPECT_EQ(builds[hash], 1) << "key " << std::hex << hash;
            }
        }
        for (const Instruction* draw : draws()) {
            const SpecializedRasterShader* shader = shaderCache->find(draw->key);
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(draw->pipeline, shader->pipeline.get()) << "the draw records with its key's specialised pipeline";
        }
        const Image specializedPicture = readColor(scene.colorImage);
        EXPECT_TRUE(
            vantil::test::imagesMatch(specializedPicture, uberPicture, std::string("specialized_") + scene.name, {.compareAlpha = true}));
    }
    EXPECT_EQ(shaderCache->shaderCount(), builds.size());
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
