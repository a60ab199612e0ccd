// Workloads recorded on the workload thread's side, on lavapipe: the State
// walks synthetic display lists without drawing (render to RAM off) and
// publishes Workloads; the GPUWorkloadRecorder draws them into the shared
// render targets, through the real workload thread or called directly.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "fake_services.h"
#include "first_picture.h"
#include "first_picture_check.h"
#include "image_support.h"
#include "interpreter_fixture.h"
#include "library_fixture.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/render/color_conversions.h"
#include "ostrel/render/framebuffer_renderer_services.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/gpu_workload_queue.h"
#include "ostrel/render/gpu_workload_recorder.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_services.h"
#include "ostrel/render/worker_services.h"

namespace Ostrel {
namespace {

using vantil::RenderFormat;
using vantil::test::Image;
using vantil::test::Rgba;

// Hands every call on to the GPU recorder and lets a test wait until the
// idle thread has dispatched.
class IdleWorkSignal : public WorkloadRecorder {
public:
    explicit IdleWorkSignal(WorkloadRecorder& recorder) : recorder(recorder) {}
    void recordFrame(Workload& workload, const WorkloadFrame& frame) override { recorder.recordFrame(workload, frame); }
    void growInterpolationTargets(QueueSharedState& shared, std::uint32_t count, const RenderTargetKey& key) override {
        recorder.growInterpolationTargets(shared, count, key);
    }
    void resetTargets(QueueSharedState& shared) override { recorder.resetTargets(shared); }
    void recordIdleWork() override {
        recorder.recordIdleWork();
        {
            std::scoped_lock lock(mutex);
            idleCalls++;
        }
        condition.notify_all();
    }

    // Returns once the idle thread has dispatched; false (a failure of the
    // test) when it has not within ten seconds.
    bool waitForIdleWork() {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(10), [&] { return idleCalls > 0; });
    }

private:
    WorkloadRecorder& recorder;
    std::mutex mutex;
    std::condition_variable condition;
    int idleCalls = 0;
};

class WorkloadRecorderTest : public test::LibraryTest {
protected:
    // Sample count of the render targets and pipelines.
    virtual std::uint32_t sampleCount() const { return 1; }

    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), test::samples(sampleCount()));
        stateWorker = std::make_unique<GPURenderWorker>(device.get(), "Framebuffer Graphics", vantil::RenderCommandListType::DIRECT);
        workloadWorker = std::make_unique<GPURenderWorker>(device.get(), "Workload Graphics", vantil::RenderCommandListType::DIRECT);
        directWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Direct", vantil::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<GPURenderWorker>(device.get(), "Texture Copy", vantil::RenderCommandListType::COPY);
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<GPUBufferUploader>(device.get());
        }
        shaderCache = std::make_unique<GPURasterShaderCache>(1, 2);
        shaderCache->setup(device.get(), vantil::RenderShaderFormat::SPIRV, library.get(), test::samples(sampleCount()));
        textureCache = std::make_unique<GPUTextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());

        shared = std::make_unique<QueueSharedState>();
        shared->renderTargetManager.setMultisampling(test::samples(sampleCount()));
        shared->userConfig.idleWorkActive = false;
        GPUWorkloadRecorder::References references;
        references.device = device.get();
        references.worker = workloadWorker.get();
        references.uploaders = {uploaders[3].get(), uploaders[4].get(), uploaders[5].get()};
        references.shared = shared.get();
        references.rasterShaderCache = shaderCache.get();
        references.textureCache = textureCache.get();
        references.shaderLibrary = library.get();
        recorder = std::make_unique<GPUWorkloadRecorder>(references);
        idleWork = std::make_unique<IdleWorkSignal>(*recorder);
        queue = std::make_unique<GPUWorkloadQueue>(pooledTextureSetFactory());
        fakes = std::make_unique<test::FakeServices>(device.get());
        microcode = std::make_unique<test::SyntheticMicrocode>(memory, test::textAddress, test::dataAddress);
    }

    void TearDown() override {
        queue.reset();
        state.reset();
        idleWork.reset();
        recorder.reset();
        shared.reset();
        microcode.reset();
        fakes.reset();
        textureCache.reset();
        shaderCache.reset();
        for (auto& uploader : uploaders) {
            uploader.reset();
        }
        copyWorker.reset();
        directWorker.reset();
        workloadWorker.reset();
        stateWorker.reset();
        LibraryTest::TearDown();
    }

    // The State, publishing into the real queue (whose thread records with
    // the recorder) or into the fakes' queue (the test records).
    void makeState(bool workloadThread) {
        StateExternals externals = fakes->externals();
        externals.device = device.get();
        externals.worker = stateWorker.get();
        externals.shaderLibrary = library.get();
        externals.drawDataUploader = uploaders[0].get();
        externals.transformsUploader = uploaders[1].get();
        externals.tilesUploader = uploaders[2].get();
        externals.rasterShaderCache = shaderCache.get();
        externals.textureCache = textureCache.get();
        externals.sharedQueueResources = shared.get();
        if (workloadThread) {
            externals.workloadQueue = queue.get();
        }
        addShaderLibraryServices(externals.services);
        addWorkerServices(externals.services);
        addFramebufferRendererServices(externals.services);
        state = std::make_unique<State>(memory.data(), &miInterrupt, [] {});
        state->setup(externals);
        state->rdramSize = test::RDRAMFixture::size;
        fakes->interpreter.setState(state.get());
        state->rdp->setGBI();
        if (workloadThread) {
            GPUWorkloadQueue::References references;
            references.shared = shared.get();
            references.recorder = idleWork.get();
            queue->setup(references);
        }
    }

    // One graphics task over the list.
    void runTask(const test::DisplayListWriter& list) {
        state->rsp->reset();
        fakes->interpreter.loadUCodeGBI(test::textAddress, test::dataAddress, true);
        fakes->interpreter.processDisplayLists(list.start(), list.first());
    }

    // The workload the State published last into the fakes' queue.
    Workload& published() { return fakes->workloadQueue.slot(fakes->workloadQueue.currentSlot()); }

    // A frame drawn as recorded (weights 0, 1) at `params`.
    WorkloadFrame frameAt(const WorkloadParameters& params) {
        WorkloadFrame frame;
        frame.parameters = &params;
        return frame;
    }

    GPURenderTarget* colorTarget(std::uint32_t address, std::uint32_t width = 320) {
        return shared->renderTargetManager.get({address, width, 2, RenderTargetType::Color}, true);
    }

    Image readImage(vantil::RenderTexture* texture, std::uint32_t width = 320, std::uint32_t height = 240) {
        Image image;
        if (texture == nullptr) {
            ADD_FAILURE() << "no texture";
            return image;
        }
        image.width = width;
        image.height = height;
        image.rgba = readTexture(texture, width, height, RenderFormat::R8G8B8A8_UNORM, 4);
        return image;
    }

    void writeFirstPicture() {
        list = std::make_unique<test::DisplayListWriter>(memory, test::listAddress);
        test::FirstPicture::write(memory, *list);
    }

    test::RDRAMFixture memory;
    std::uint32_t miInterrupt = 0;
    std::unique_ptr<GPURenderWorker> stateWorker;
    std::unique_ptr<GPURenderWorker> workloadWorker;
    std::unique_ptr<GPURenderWorker> directWorker;
    std::unique_ptr<GPURenderWorker> copyWorker;
    // The State's three, then the recorder's three.
    std::array<std::unique_ptr<GPUBufferUploader>, 6> uploaders;
    std::unique_ptr<GPURasterShaderCache> shaderCache;
    std::unique_ptr<GPUTextureCache> textureCache;
    std::unique_ptr<QueueSharedState> shared;
    std::unique_ptr<GPUWorkloadRecorder> recorder;
    std::unique_ptr<IdleWorkSignal> idleWork; // the recorder as the queue's thread sees it
    std::unique_ptr<GPUWorkloadQueue> queue;
    std::unique_ptr<test::FakeServices> fakes;
    std::unique_ptr<test::SyntheticMicrocode> microcode;
    std::unique_ptr<State> state;
    std::unique_ptr<test::DisplayListWriter> list;
};

// DL-A published by the State and drawn by the workload thread gives the
// first picture's CPU reference, while the idle thread keeps dispatching on
// the same worker; again after a reset dropped every target.
TEST_F(WorkloadRecorderTest, WorkloadThreadDrawsTheFirstPicture) {
    shared->userConfig.idleWorkActive = true;
    makeState(true);
    writeFirstPicture();
    for (std::uint64_t id = 1; id <= 2; id++) {
        SCOPED_TRACE(testing::Message() << "workload " << id);
        if (id == 2) {
            std::scoped_lock config(shared->configurationMutex);
            shared->resetRequested = true;
        }
        runTask(*list);
        queue->waitForWorkloadId(id);
        queue->waitForIdle();
        EXPECT_EQ(queue->processedWorkloadId(), id);
        EXPECT_EQ(recorder->submittedLists, id);
        GPURenderTarget* color = colorTarget(test::FirstPicture::colorImage);
        ASSERT_NE(color->texture, nullptr);
        EXPECT_EQ(color->width, 320u);
        EXPECT_EQ(color->height, 240u);
        test::expectFirstPicture(readImage(color->texture.get()), "workload_first_picture");
        // The framebuffer is stamped as drawn in colour.
        const Framebuffer* framebuffer = shared->framebufferManager.find(test::FirstPicture::colorImage);
        ASSERT_NE(framebuffer, nullptr);
        EXPECT_EQ(framebuffer->lastTargetType, 1u);
        EXPECT_EQ(framebuffer->writeTimestamp, id);
        EXPECT_EQ(framebuffer->rowsLoaded, 240u);
    }
    EXPECT_FALSE(shared->resetRequested);
    EXPECT_TRUE(queue->idleActiveValue());
    // The idle thread dispatches on the workload thread's worker.
    EXPECT_TRUE(idleWork->waitForIdleWork());
    EXPECT_GT(recorder->idleDispatches, 0u);
    expectNoValidationErrors();
}

// The debugger's draw limit: pair 0, call 0 draws the clear alone; the
// limit at call 1 adds the Gouraud square but not the textured one.
TEST_F(WorkloadRecorderTest, DrawLimitStopsAtTheGivenCall) {
    makeState(false);
    writeFirstPicture();
    runTask(*list);
    Workload& workload = published();
    ASSERT_EQ(workload.fbPairCount, 1u);
    const test::ReferencePicture reference = test::firstPictureReference();
    const auto referenceAt = [&](std::int32_t x, std::int32_t y) {
        const std::size_t i = (std::size_t(y) * reference.width + std::size_t(x)) * 4;
        return Rgba {reference.rgba[i], reference.rgba[i + 1], reference.rgba[i + 2], reference.rgba[i + 3]};
    };
    const Rgba clear = referenceAt(2, 2);
    const std::int32_t gouraudX = (test::FirstPicture::gouraudLeft + test::FirstPicture::gouraudRight) / 2;
    const std::int32_t gouraudY = (test::FirstPicture::gouraudTop + test::FirstPicture::gouraudBottom) / 2;
    const std::int32_t texturedX = test::FirstPicture::texturedLeft + 4, texturedY = test::FirstPicture::texturedTop + 4;
    struct Case {
        std::int32_t pair, call;
        bool gouraud, textured;
    };
    const Case cases[] = {{0, 0, false, false}, {0, 1, true, false}, {-1, -1, true, true}};
    const WorkloadParameters params;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.pair << ", " << c.call);
        workload.drawLimit = {c.pair, c.call};
        recorder->recordFrame(workload, frameAt(params));
        const Image actual = readImage(colorTarget(test::FirstPicture::colorImage)->texture.get());
        ASSERT_FALSE(actual.empty());
        EXPECT_EQ(actual.at(2, 2), clear);
        if (c.gouraud) {
            EXPECT_NEAR(actual.at(gouraudX, gouraudY)[0], referenceAt(gouraudX, gouraudY)[0], 2);
            EXPECT_NE(actual.at(gouraudX, gouraudY), clear);
        } else {
            EXPECT_EQ(actual.at(gouraudX, gouraudY), clear);
        }
        EXPECT_EQ(actual.at(texturedX, texturedY) == referenceAt(texturedX, texturedY), c.textured);
        EXPECT_EQ(actual.at(texturedX, texturedY) == clear, !c.textured);
    }
    expectNoValidationErrors();
}

// A workload whose only pair drew nothing still submits one list (its
// timestamps); nothing is prepared and no target is made.
TEST_F(WorkloadRecorderTest, AWorkloadDrawingNothingStillSubmitsOneList) {
    makeState(false);
    Workload workload;
    workload.reset();
    workload.resetDrawData();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
    ASSERT_TRUE(workload.fbPairs[0].drawColorArea.isNull());
    const WorkloadParameters params;
    recorder->recordFrame(workload, frameAt(params));
    EXPECT_EQ(recorder->submittedLists, 1u);
    ASSERT_EQ(recorder->pairs.size(), 1u);
    EXPECT_FALSE(recorder->pairs[0].prepared);
    EXPECT_TRUE(shared->renderTargetManager.targets.empty());
    EXPECT_EQ(recorder->gpuTimer.historyIndex(), 1u);
    expectNoValidationErrors();
}

// At a resolution scale of 2, a framebuffer of 360 rows (1.5 times the VI
// height, here none: 360) is drawn at scale 1; a 240-row one at 2.
TEST_F(WorkloadRecorderTest, ATallFramebufferIsDrawnAtHalfTheScale) {
    makeState(false);
    constexpr std::uint32_t tall = 0x100000, normal = 0x180000;
    using namespace test::encode;
    test::DisplayListWriter writer(memory, test::listAddress);
    const auto fill = [&](std::uint32_t address, std::uint32_t rows, std::uint32_t value) {
        writer.add({setColorImage(0, 2, 320, address), setOtherModeH(20, 2, 0x300000), color(dlfields::G_SETFILLCOLOR, value),
            setScissor(0, 0, 0, 320 << 2, rows << 2), fillRect(0, 0, 319 << 2, (rows - 1) << 2), sync(dlfields::G_RDPPIPESYNC)});
    };
    fill(tall, 360, 0xF801F801);
    fill(normal, 240, 0x07C107C1);
    writer.add({fullSync(), endList()});
    runTask(writer);
    Workload& workload = published();
    ASSERT_EQ(workload.fbPairCount, 2u);
    ASSERT_EQ(workload.viResolution.height, 0u);
    WorkloadParameters params;
    params.resolutionScale = {2.0f, 2.0f};
    params.downsampleMultiplier = 2;
    recorder->recordFrame(workload, frameAt(params));

    GPURenderTarget* tallTarget = colorTarget(tall);
    GPURenderTarget* normalTarget = colorTarget(normal);
    EXPECT_EQ(tallTarget->width, 320u);
    EXPECT_EQ(tallTarget->height, 360u);
    EXPECT_EQ(tallTarget->resolutionScale, (std::array<float, 2> {1.0f, 1.0f}));
    EXPECT_EQ(tallTarget->downsampleMultiplier, 1u);
    EXPECT_EQ(normalTarget->width, 640u);
    EXPECT_EQ(normalTarget->height, 480u);
    EXPECT_EQ(normalTarget->resolutionScale, (std::array<float, 2> {2.0f, 2.0f}));
    EXPECT_EQ(normalTarget->downsampleMultiplier, 2u);
    // Both filled to their last row.
    const Image tallImage = readImage(tallTarget->texture.get(), 320, 360);
    const Image normalImage = readImage(normalTarget->texture.get(), 640, 480);
    ASSERT_FALSE(tallImage.empty());
    ASSERT_FALSE(normalImage.empty());
    EXPECT_EQ(tallImage.at(319, 359), (Rgba {255, 0, 0, 7}));
    EXPECT_EQ(normalImage.at(639, 479), (Rgba {0, 255, 0, 7}));
    // The drawn areas are stamped at the pair's scale.
    EXPECT_EQ(shared->framebufferManager.find(tall)->modifiedRect.bottom(true), 360);
    EXPECT_EQ(shared->framebufferManager.find(normal)->modifiedRect.bottom(true), 480);
    expectNoValidationErrors();
}

// A generated frame without multisampling draws the displayed framebuffer
// into the interpolation target; the framebuffer's own target keeps what it
// held.
TEST_F(WorkloadRecorderTest, AnInterpolationTargetStandsInForTheOwnTarget) {
    makeState(false);
    writeFirstPicture();
    runTask(*list);
    Workload& workload = published();
    const WorkloadParameters params;
    recorder->recordFrame(workload, frameAt(params));
    GPURenderTarget* own = colorTarget(test::FirstPicture::colorImage);
    // Paint the own target opaque black, then draw the generated frame.
    {
        RenderWorkerExecution execution(workloadWorker.get());
        own->clearColor(workloadWorker.get());
    }
    const RenderTargetKey key {test::FirstPicture::colorImage, 320, 2, RenderTargetType::Color};
    {
        std::scoped_lock targets(shared->targetMutex);
        recorder->growInterpolationTargets(*shared, 1, key);
    }
    WorkloadFrame frame = frameAt(params);
    frame.selectedKey = key;
    frame.selectedPairIndex = 0;
    frame.targetIndex = 1;
    frame.weights = {0.0f, 0.5f};
    recorder->recordFrame(workload, frame);

    GPURenderTarget* generated = shared->interpolationTargets[0].get();
    EXPECT_EQ(generated->width, 320u);
    test::expectFirstPicture(readImage(generated->getResolvedTexture()), "interpolation_target");
    const Image ownImage = readImage(own->texture.get());
    ASSERT_FALSE(ownImage.empty());
    EXPECT_EQ(ownImage.at(2, 2), (Rgba {0, 0, 0, 255}));
    EXPECT_EQ(ownImage.at(160, 120), (Rgba {0, 0, 0, 255}));
    // The override lasted for the frame only.
    EXPECT_EQ(shared->renderTargetManager.get(key), own);
    expectNoValidationErrors();
}

// Rows from RDRAM and the framebuffer operations go through the services:
// the rows of a cleared framebuffer are asked for, rows already loaded are
// not, and a target that grew (its pixels discarded) asks for every row
// again. Each pair's two operation lists are set up and recorded.
TEST_F(WorkloadRecorderTest, RowsAndOperationsGoThroughTheServices) {
    makeState(false);
    writeFirstPicture();
    runTask(*list);
    Workload& workload = published();
    ASSERT_EQ(workload.fbPairCount, 1u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked; // address, rows loaded before
    std::uint32_t setups = 0, recordings = 0;
    WorkloadRecorderServices& services = recorder->refs.services;
    services.copyChangesToStorage = [&](Framebuffer& framebuffer, RenderWorker*, const RDRAMChangeStore&, RenderTargetType,
                                        std::uint32_t pairIndex, TexturePool&, ShaderLibrary*) -> PooledTexture* {
        EXPECT_EQ(pairIndex, 0u);
        asked.emplace_back(framebuffer.addressStart, framebuffer.rowsLoaded);
        return nullptr;
    };
    services.setupOperations = [&](FramebufferManager&, RenderWorker*, const std::vector<FramebufferOperation>&, std::array<float, 2>,
                                   RenderTargetManager*, std::vector<RenderTarget*>&) { setups++; };
    services.recordOperations = [&](FramebufferManager&, RenderWorker*, const std::vector<FramebufferOperation>&,
                                    const OperationRecording&) { recordings++; };
    using Asked = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    constexpr std::uint32_t color = test::FirstPicture::colorImage;

    WorkloadParameters params;
    ASSERT_NE(workload.fbPairs[0].colorNeedsSync, 0); // a new image: cleared first
    recorder->recordFrame(workload, frameAt(params));
    EXPECT_EQ(asked, (Asked {{color, 0}}));
    EXPECT_EQ(setups, 2u);
    EXPECT_EQ(recordings, 2u);

    workload.fbPairs[0].colorNeedsSync = 0;
    recorder->recordFrame(workload, frameAt(params));
    EXPECT_EQ(asked.size(), 1u) << "rows already loaded";

    params.resolutionScale = {2.0f, 2.0f};
    recorder->recordFrame(workload, frameAt(params));
    EXPECT_EQ(asked, (Asked {{color, 0}, {color, 0}}));
    EXPECT_EQ(colorTarget(color)->width, 640u);
    EXPECT_EQ(shared->framebufferManager.find(color)->rowsLoaded, 240u);
    EXPECT_EQ(setups, 6u);
    EXPECT_EQ(recordings, 6u);
    expectNoValidationErrors();
}

// DL-B's depth clear is a pair whose depth image is its colour image: it is
// drawn into the depth target at that address (no colour target is made
// there), and the square then tests against that depth.
TEST_F(WorkloadRecorderTest, ADepthClearPairDrawsIntoTheDepthTarget) {
    makeState(false);
    constexpr std::uint32_t colorImage = test::FrameSkeleton::colorImage, depthImage = test::FrameSkeleton::depthImage;
    test::DisplayListWriter writer(memory, test::listAddress);
    test::FrameSkeleton::write(memory, writer);
    runTask(writer);
    Workload& workload = published();
    ASSERT_EQ(workload.fbPairCount, 3u);
    std::uint32_t depthClears = 0;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        depthClears += workload.fbPairs[p].flags & 1;
    }
    ASSERT_EQ(depthClears, 1u);
    const WorkloadParameters params;
    recorder->recordFrame(workload, frameAt(params));

    const RenderTargetKey depthAsColor {depthImage, 320, 2, RenderTargetType::Color};
    EXPECT_EQ(shared->renderTargetManager.targets.count(depthAsColor.hash()), 0u);
    GPURenderTarget* depth = shared->renderTargetManager.get({depthImage, 320, 2, RenderTargetType::Depth}, true);
    ASSERT_NE(depth->texture, nullptr);
    const std::vector<float> depths = readDepth(depth->texture.get(), 320, 240);
    const auto depthAt = [&](std::uint32_t x, std::uint32_t y) { return depths[std::size_t {y} * 320 + x]; };
    EXPECT_FLOAT_EQ(depthAt(0, 0), depth16ToFloat(0xFFFC));
    EXPECT_FLOAT_EQ(depthAt(319, 239), depth16ToFloat(0xFFFC));
    EXPECT_LT(depthAt(160, 120), depthAt(5, 5));
    const Framebuffer* depthFramebuffer = shared->framebufferManager.find(depthImage);
    ASSERT_NE(depthFramebuffer, nullptr);
    EXPECT_TRUE(depthFramebuffer->usedAsDepth);
    EXPECT_EQ(depthFramebuffer->lastTargetType, 2u);
    EXPECT_EQ(depthFramebuffer->fmt, formatDepth);
    const Image color = readImage(colorTarget(colorImage)->texture.get());
    ASSERT_FALSE(color.empty());
    EXPECT_EQ(color.at(5, 5), (Rgba {0, 0, 0, 7}));
    EXPECT_NE(color.at(160, 120), (Rgba {0, 0, 0, 7}));
    expectNoValidationErrors();
}

class MultisampledWorkloadRecorderTest : public WorkloadRecorderTest {
protected:
    std::uint32_t sampleCount() const override { return 4; }
};

// With multisampling the own target is drawn and then resolved into the
// interpolation target. (Resolved by the shader pass: lavapipe crashes on a
// hardware resolve recorded after the frame's multisampled draws.)
TEST_F(MultisampledWorkloadRecorderTest, TheOwnTargetIsResolvedIntoTheInterpolationTarget) {
    library->hardwareResolve = false;
    makeState(false);
    writeFirstPicture();
    runTask(*list);
    Workload& workload = published();
    const RenderTargetKey key {test::FirstPicture::colorImage, 320, 2, RenderTargetType::Color};
    {
        std::scoped_lock targets(shared->targetMutex);
        recorder->growInterpolationTargets(*shared, 1, key);
    }
    const WorkloadParameters params;
    WorkloadFrame frame = frameAt(params);
    frame.selectedKey = key;
    frame.selectedPairIndex = 0;
    frame.targetIndex = 1;
    recorder->recordFrame(workload, frame);

    GPURenderTarget* own = colorTarget(test::FirstPicture::colorImage);
    GPURenderTarget* generated = shared->interpolationTargets[0].get();
    EXPECT_EQ(own->multisampling.sampleCount, 4u);
    EXPECT_EQ(generated->multisampling.sampleCount, 1u);
    EXPECT_EQ(generated->width, own->width);
    EXPECT_EQ(generated->height, own->height);
    {
        RenderWorkerExecution execution(workloadWorker.get());
        own->resolve(workloadWorker.get(), library.get());
    }
    const Image ownImage = readImage(own->getResolvedTexture());
    const Image generatedImage = readImage(generated->texture.get());
    ASSERT_FALSE(ownImage.empty());
    EXPECT_TRUE(vantil::test::imagesMatch(generatedImage, ownImage, "interpolation_target_resolved", {.compareAlpha = true}));
    // The picture itself: the clear and the Gouraud square's centre.
    const test::ReferencePicture reference = test::firstPictureReference();
    for (const auto& [x, y] : {std::pair {2, 2}, std::pair {160, 120}}) {
        const std::size_t i = (std::size_t(y) * reference.width + std::size_t(x)) * 4;
        for (std::size_t channel = 0; channel < 4; channel++) {
            EXPECT_NEAR(generatedImage.at(x, y)[channel], reference.rgba[i + channel], 2) << x << ", " << y;
        }
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
