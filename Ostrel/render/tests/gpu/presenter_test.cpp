// The present thread with the device's presenter, into a real swap chain on
// an X window (lavapipe under Xvfb): what the window shows for an entry,
// the frames of a generation record, the RDRAM-image path, minimised
// windows, the refresh rate and the swap-chain size.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_support.h"
#include "library_fixture.h"
#include "ostrel/render/gpu_presenter.h"
#include "ostrel/settings/renderer_hooks.h"
#include "vi_fixture.h"
#include "window_support.h"

namespace Ostrel {
namespace {

using vantil::RenderFormat;
using vantil::test::Image;
using vantil::test::Rgba;
using vantil::test::TestWindow;

constexpr std::uint32_t frameAddress = 0x100000;

// The VI showing the framebuffer at `address` (320 x 240, 16-bit).
VI viFor(std::uint32_t address) { return test::viShowing(address); }

class FakeWindow : public PresentWindow {
public:
    bool detectWindowMoved() override { return moved.exchange(false); }
    void detectRefreshRate() override { rate = displayRate.load(); }
    std::uint32_t getRefreshRate() const override { return rate; }

    std::atomic<bool> moved = true;
    std::atomic<std::uint32_t> displayRate = 0;
    std::uint32_t rate = 0;
};

// Counts the UI hook's calls and draws a red square at (8, 8) over the picture.
std::atomic<int> hookCalls = 0;
std::atomic<std::uint32_t> hookFramebufferWidth = 0;
void drawRedSquare(vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer) {
    hookCalls++;
    hookFramebufferWidth = framebuffer->getWidth();
    const vantil::RenderRect square {8, 8, 24, 24};
    list->clearColor(0, vantil::RenderColor {1.0f, 0.0f, 0.0f, 1.0f}, &square, 1);
}

class PresenterTest : public test::LibraryTest {
protected:
    void SetUp() override {
        if (!TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
        LibraryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        shared = std::make_unique<QueueSharedState>();
        hookCalls = 0;
    }

    void TearDown() override {
        setFrameHook(nullptr);
        queue.reset();
        presenter.reset();
        if (device != nullptr) {
            vantil::test::waitForDeviceIdle(*device);
        }
        shared.reset();
        swapChain.reset();
        worker.reset();
        presents.reset();
        window.reset();
        LibraryTest::TearDown();
    }

    // Without `withQueue` no present thread runs: the test calls the
    // presenter itself, as that thread would.
    void start(std::uint32_t width, std::uint32_t height, PresentWindow* presentWindow = nullptr, bool withQueue = true) {
        window = std::make_unique<TestWindow>(width, height, "presenter");
        ASSERT_TRUE(window->isOpen());
        presents = std::make_unique<vantil::test::SwapChainPresents>(*window);
        worker = std::make_unique<GPURenderWorker>(device.get(), "Present Graphics", vantil::RenderCommandListType::DIRECT);
        vantil::RenderSwapChainDesc desc;
        desc.renderWindow = window->renderWindow();
        swapChain = worker->commandQueue->createSwapChain(desc);
        ASSERT_TRUE(swapChain->isValid());
        queue = std::make_unique<GPUPresentQueue>();
        GPUEntryPresenter::References references;
        references.device = device.get();
        references.swapChain = swapChain.get();
        references.worker = worker.get();
        references.shared = shared.get();
        references.shaderLibrary = library.get();
        references.window = presentWindow;
        references.inspector = &queue->inspectorSlot;
        references.operationsPool = &queue->uploadTexturePool();
        references.operationsMutex = &queue->operationsLock();
        references.skipFramebuffers = &queue->skipFramebuffers;
        presenter = std::make_unique<GPUEntryPresenter>(references);
        if (withQueue) {
            queue->setup({shared.get(), nullptr, presenter.get()});
        }
    }

    // Pushes one entry for `vi` and waits until the thread is done with it.
    void present(const VI& vi) {
        PresentEntry& entry = queue->writeEntry();
        entry.vi = vi;
        entry.presentId = ++presentId;
        entry.workloadId = 0;
        queue->advanceWriteCursor();
        queue->waitForPresentId(presentId);
        queue->waitForIdle();
    }

    // The framebuffer at `address` (320 x 240, 16-bit) with a colour target
    // holding `texels` (RGBA8, rows top first).
    GPURenderTarget* framebufferWith(std::uint32_t address, const std::vector<std::uint8_t>& texels) {
        shared->framebufferManager.get(address, 2, 320, 240);
        auto* target =
            static_cast<GPURenderTarget*>(shared->renderTargetManager.get(RenderTargetKey {address, 320, 2, RenderTargetType::Color}));
        {
            RenderWorkerExecution execution(worker.get());
            target->setupColor(worker.get(), 320, 240);
        }
        vantil::RenderBuffer* staging = upload(texels.data(), texels.size(), vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            const vantil::RenderTextureBarrier toCopy {target->texture.get(), vantil::RenderTextureLayout::COPY_DEST};
            commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
            commands.copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(target->texture.get()),
                vantil::RenderTextureCopyLocation::PlacedFootprint(staging, RenderFormat::R8G8B8A8_UNORM, 320, 240, 1, 320));
            const vantil::RenderTextureBarrier toUse {target->texture.get(), vantil::RenderTextureLayout::SHADER_READ};
            commands.barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toUse, 1);
        });
        return target;
    }

    // The window's picture once the presents so far have reached it (where
    // the window system reports no presents, once `shown` accepts it).
    Image pictureOnce(const std::function<bool(const Image&)>& shown) { return presents->grab(swapChain.get(), {shown, {}}); }

    // The window's picture once it equals `expected` (or the last grab).
    Image shown(const Image& expected) {
        return pictureOnce([&](const Image& image) { return image.rgba == expected.rgba; });
    }

    // The window's centre pixel once it shows `color` (or the last grab's).
    std::array<std::uint8_t, 3> centreOnceShown(Rgba color) {
        const std::array<std::uint8_t, 3> wanted {color[0], color[1], color[2]};
        const Image grabbed = pictureOnce([&](const Image& image) { return image.rgb(image.width / 2, image.height / 2) == wanted; });
        return grabbed.rgb(grabbed.width / 2, grabbed.height / 2);
    }

    static std::vector<std::uint8_t> solid(Rgba color) {
        std::vector<std::uint8_t> texels(320 * 240 * 4);
        for (std::size_t i = 0; i < texels.size(); i++) {
            texels[i] = color[i % 4];
        }
        return texels;
    }

    void setRecord(PresentRecord record) {
        {
            std::scoped_lock lock(shared->presentRecordMutex);
            shared->presentRecords[shared->presentRecordIndex] = record;
        }
        shared->presentRecordCondition.notify_all();
    }
    PresentRecord record() {
        std::scoped_lock lock(shared->presentRecordMutex);
        return shared->presentRecords[shared->presentRecordIndex];
    }

    void configure(UserConfiguration::Filtering filtering) {
        std::scoped_lock lock(shared->configurationMutex);
        shared->userConfig.filtering = filtering;
    }

    std::unique_ptr<QueueSharedState> shared;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<vantil::test::SwapChainPresents> presents;
    std::unique_ptr<GPURenderWorker> worker;
    std::unique_ptr<vantil::RenderSwapChain> swapChain;
    std::unique_ptr<GPUPresentQueue> queue;
    std::unique_ptr<GPUEntryPresenter> presenter;
    std::uint64_t presentId = 0;
};

TEST_F(PresenterTest, TheShownFramebufferFillsAWindowOfItsSizeTexelForTexel) {
    start(320, 240);
    configure(UserConfiguration::Filtering::Nearest);
    const std::vector<std::uint8_t> texels = test::randomTexels(320 * 240, 5);
    framebufferWith(frameAddress, texels);
    for (int i = 0; i < 3; i++) {
        present(viFor(frameAddress));
    }
    Image expected(320, 240);
    for (std::uint32_t i = 0; i < 320 * 240; i++) {
        expected.set(i % 320, i / 320, {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], 255});
    }
    EXPECT_TRUE(vantil::test::imagesMatch(shown(expected), expected, "present_texels"));
}

TEST_F(PresenterTest, AWideWindowGetsBarsBesideTheScaledPicture) {
    start(640, 360);
    configure(UserConfiguration::Filtering::Nearest);
    framebufferWith(frameAddress, solid({0, 200, 100, 255}));
    setFrameHook(drawRedSquare);
    for (int i = 0; i < 3; i++) {
        present(viFor(frameAddress));
    }
    // 320 x 240 scaled by 1.5 to 480 x 360, centred: bars of 80 columns.
    Image expected(640, 360);
    expected.fillRect(80, 0, 480, 360, {0, 200, 100, 255});
    expected.fillRect(8, 8, 16, 16, {255, 0, 0, 255});
    EXPECT_TRUE(vantil::test::imagesMatch(shown(expected), expected, "present_pillar_box"));
    EXPECT_EQ(hookFramebufferWidth.load(), 640u);
}

// Each filtering draws with its own pipeline and sampler set (the VI
// renderer's descriptor set follows the switch). Columns of one texel,
// white and black, at twice their size: nearest and pixel scaling keep them
// sharp, linear blends their edges.
TEST_F(PresenterTest, FilteringChoosesThePipelineAndItsSamplers) {
    start(640, 480);
    std::vector<std::uint8_t> columns(320 * 240 * 4, 255);
    for (std::uint32_t i = 0; i < 320 * 240; i++) {
        if ((i % 320) % 2 == 1) {
            columns[i * 4] = columns[i * 4 + 1] = columns[i * 4 + 2] = 0;
        }
    }
    framebufferWith(frameAddress, columns);
    Image sharp(640, 480, {255, 255, 255, 255});
    for (std::uint32_t x = 2; x < 640; x += 4) {
        sharp.fillRect(x, 0, 2, 480, {0, 0, 0, 255});
    }
    struct Case {
        const char* name;
        UserConfiguration::Filtering filtering;
        bool blended;
    };
    const Case cases[] = {
        {"nearest", UserConfiguration::Filtering::Nearest, false},
        {"linear", UserConfiguration::Filtering::Linear, true},
        {"pixel scaling", UserConfiguration::Filtering::AntiAliasedPixelScaling, false},
        {"nearest again", UserConfiguration::Filtering::Nearest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.filtering);
        present(viFor(frameAddress));
        // Output column 1 samples three quarters of a white texel and a
        // quarter of a black one.
        const auto columnOneBlended = [](const Image& image) {
            const std::uint8_t red = image.rgb(1, 240)[0];
            return red > 20 && red < 235;
        };
        const Image picture = pictureOnce([&](const Image& image) {
            return c.blended ? columnOneBlended(image) : image.rgba == sharp.rgba;
        });
        if (c.blended) {
            EXPECT_TRUE(columnOneBlended(picture)) << int(picture.rgb(1, 240)[0]);
        } else {
            EXPECT_TRUE(vantil::test::imagesMatch(picture, sharp, std::string("present_filtering_") + std::to_string(presentId)));
        }
    }
}

TEST_F(PresenterTest, AVIWithoutHorizontalStartShowsBlackWithTheUI) {
    start(320, 240);
    framebufferWith(frameAddress, solid({255, 255, 255, 255}));
    setFrameHook(drawRedSquare);
    VI vi = viFor(frameAddress);
    vi.hStart = 0x2EC; // start field 0
    for (int i = 0; i < 3; i++) {
        present(vi);
    }
    Image expected(320, 240);
    expected.fillRect(8, 8, 16, 16, {255, 0, 0, 255});
    EXPECT_TRUE(vantil::test::imagesMatch(shown(expected), expected, "present_black"));
    EXPECT_EQ(hookCalls.load(), 3);
    EXPECT_EQ(record().consumed, record().total); // one frame, the record fully consumed
}

TEST_F(PresenterTest, WithoutAFramebufferTheRDRAMImageIsUploadedIntoAnOwnTarget) {
    start(320, 240);
    std::vector<std::uint32_t> uploadSizes;
    std::vector<std::unique_ptr<vantil::RenderFramebuffer>> uploadFramebuffers; // kept until the worker has run them
    presenter->uploadRDRAMImage = [&](RenderWorker* uploadWorker, const PresentEntry&, Framebuffer& framebuffer, GPURenderTarget& target) {
        uploadSizes.push_back(framebuffer.width * 1000 + framebuffer.height);
        const vantil::RenderTexture* texture = target.texture.get();
        vantil::RenderFramebufferDesc desc;
        desc.colorAttachments = &texture;
        desc.colorAttachmentsCount = 1;
        uploadFramebuffers.push_back(device->createFramebuffer(desc));
        vantil::RenderCommandList* list = uploadWorker->getCommandList();
        const vantil::RenderTextureBarrier toTarget {target.texture.get(), vantil::RenderTextureLayout::COLOR_WRITE};
        list->barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        list->setFramebuffer(uploadFramebuffers.back().get());
        list->clearColor(0, vantil::RenderColor {0.0f, 0.0f, 1.0f, 1.0f});
        list->setFramebuffer(nullptr);
    };
    for (int i = 0; i < 3; i++) {
        present(viFor(frameAddress)); // no framebuffer at that address
    }
    EXPECT_EQ(uploadSizes, (std::vector<std::uint32_t> {320240, 320240, 320240}));
    Image expected(320, 240, {0, 0, 255, 255});
    EXPECT_TRUE(vantil::test::imagesMatch(shown(expected), expected, "present_rdram"));
    EXPECT_EQ(presenter->viHistory().latest(), viFor(frameAddress));

    // With a framebuffer there, the debug switch still shows the RDRAM image.
    framebufferWith(frameAddress, solid({255, 255, 255, 255}));
    queue->skipFramebuffers = true;
    present(viFor(frameAddress));
    EXPECT_EQ(uploadSizes.size(), 4u);
    queue->skipFramebuffers = false;
    present(viFor(frameAddress));
    EXPECT_EQ(uploadSizes.size(), 4u);
    EXPECT_EQ(centreOnceShown({255, 255, 255, 255}), (std::array<std::uint8_t, 3> {255, 255, 255}));
}

// Frame 0 from the framebuffer's own target, then the generated frames from
// the interpolation targets as the workload thread produces them.
TEST_F(PresenterTest, AMarkedFramebufferPresentsTheGeneratedFramesOfItsRecord) {
    struct Case {
        const char* name;
        PresentRecord record;
        bool produceLater; // the frame is produced while the presenter waits for it
        int framesDrawn;
        std::uint32_t consumed;
        Rgba lastColor;
    };
    const Rgba own = {0, 0, 255, 255};
    const Rgba generated = {0, 255, 0, 255};
    const Case cases[] = {
        {"produced", {0, 1, 2, false}, false, 2, 1, generated},
        {"produced while waiting", {0, 0, 2, false}, true, 2, 1, generated},
        {"stopped short", {0, 0, 2, true}, false, 1, 2, own},
    };
    start(320, 240);
    configure(UserConfiguration::Filtering::Nearest);
    framebufferWith(frameAddress, solid(own));
    framebufferWith(0x200000, solid(generated));
    {
        std::scoped_lock targets(shared->targetMutex);
        auto& owned = shared->renderTargetManager.targets;
        const std::uint64_t key = RenderTargetKey {0x200000, 320, 2, RenderTargetType::Color}.hash();
        shared->interpolationTargets.push_back(std::move(owned.at(key)));
        owned.erase(key);
    }
    setFrameHook(drawRedSquare);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hookCalls = 0;
        setRecord(c.record);
        {
            std::scoped_lock targets(shared->targetMutex);
            shared->displayedAddresses = {frameAddress};
        }
        PresentEntry& entry = queue->writeEntry();
        entry.vi = viFor(frameAddress);
        entry.presentId = ++presentId;
        queue->advanceWriteCursor();
        if (c.produceLater) {
            queue->waitForPresentId(presentId); // frame 0 is out; frame 1 waits
            PresentRecord produced = c.record;
            produced.produced = 1;
            setRecord(produced);
        }
        queue->waitForPresentId(presentId);
        queue->waitForIdle();
        EXPECT_EQ(hookCalls.load(), c.framesDrawn);
        EXPECT_EQ(record().consumed, c.consumed);
        EXPECT_TRUE(shared->framebufferManager.find(frameAddress)->presented);
        EXPECT_EQ(centreOnceShown(c.lastColor), (std::array<std::uint8_t, 3> {c.lastColor[0], c.lastColor[1], c.lastColor[2]}));
    }
}

// With multisampled targets the framebuffer's own target is not shown: every
// frame of the record, frame 0 too, comes from the interpolation targets,
// frame q from target q. The test presents the entry itself with a progress
// that reports the queue stopping, so a frame the presenter would wait for
// ends the entry at once instead of waiting without end; here every frame
// is produced, and nothing waits.
TEST_F(PresenterTest, MultisampledGeneratedFramesStartAtTheFirstInterpolationTarget) {
    class StoppingProgress final : public PresentProgress {
    public:
        void firstFrameDone() override { firstDone = true; }
        bool running() const override { return false; }
        bool firstDone = false;
    };
    const Rgba own = {0, 0, 255, 255};
    const Rgba first = {0, 255, 0, 255};
    const Rgba second = {255, 255, 0, 255};
    start(320, 240, nullptr, false);
    configure(UserConfiguration::Filtering::Nearest);
    framebufferWith(frameAddress, solid(own));
    framebufferWith(0x200000, solid(first));
    framebufferWith(0x300000, solid(second));
    {
        std::scoped_lock targets(shared->targetMutex);
        auto& owned = shared->renderTargetManager.targets;
        for (const std::uint32_t address : {0x200000u, 0x300000u}) {
            const std::uint64_t key = RenderTargetKey {address, 320, 2, RenderTargetType::Color}.hash();
            shared->interpolationTargets.push_back(std::move(owned.at(key)));
            owned.erase(key);
        }
        shared->displayedAddresses = {frameAddress};
    }
    shared->renderTargetManager.setMultisampling(test::samples(4));
    setRecord({0, 2, 2, false});
    setFrameHook(drawRedSquare);
    PresentEntry entry;
    entry.vi = viFor(frameAddress);
    entry.presentId = 1;
    StoppingProgress progress;
    presenter->threadStarted();
    presenter->updateSwapChain();
    presenter->presentEntry(entry, progress);
    EXPECT_TRUE(progress.firstDone);
    EXPECT_EQ(hookCalls.load(), 2);
    EXPECT_EQ(record().consumed, 2u);
    EXPECT_EQ(centreOnceShown(second), (std::array<std::uint8_t, 3> {second[0], second[1], second[2]}));
    presenter->threadStopping();
}

// The workload thread replaces the framebuffer pairs under the render mutex
// while the present thread presents. Every present must see the framebuffer
// manager as a workload leaves it: the shown framebuffer there, never the
// gap while it is discarded and made again (which would show the RDRAM
// image instead), and never a table in the middle of a change (which
// ThreadSanitizer and AddressSanitizer report). Each present starts one
// such change just before it chooses its source (from the entry's
// operations, which the presenter records first) and goes on once the
// shown framebuffer is gone.
TEST_F(PresenterTest, WorkloadChangesToThePairsNeverShowThroughAPresent) {
    start(320, 240);
    framebufferWith(frameAddress, solid({0, 200, 100, 255}));
    std::atomic<int> rdramUploads = 0;
    presenter->uploadRDRAMImage = [&](RenderWorker*, const PresentEntry&, Framebuffer&, GPURenderTarget&) { rdramUploads++; };
    std::mutex handshake;
    std::condition_variable changed;
    std::uint32_t requested = 0;
    std::uint32_t started = 0;
    presenter->recordOperations = [&](RenderWorker*, std::vector<FramebufferOperation>&, TexturePool&, std::array<float, 2>) {
        std::unique_lock lock(handshake);
        requested++;
        changed.notify_all();
        changed.wait(lock, [&] { return started == requested; });
    };
    setRecord({0, 0, 1, false});
    {
        std::scoped_lock targets(shared->targetMutex);
        shared->displayedAddresses = {frameAddress};
    }
    constexpr std::uint32_t presents = 40;
    std::thread workload([&] {
        for (std::uint32_t round = 1; round <= presents; round++) {
            {
                std::unique_lock lock(handshake);
                changed.wait(lock, [&] { return requested >= round; });
            }
            std::scoped_lock render(shared->renderMutex);
            FramebufferManager& manager = shared->framebufferManager;
            manager.discardFramebuffers({frameAddress});
            {
                std::scoped_lock lock(handshake);
                started = round;
            }
            changed.notify_all();
            // Pairs of other framebuffers come and go before the shown one
            // is made again.
            std::vector<std::uint32_t> others;
            for (std::uint32_t pass = 0; pass < 8; pass++) {
                others.clear();
                for (std::uint32_t i = 0; i < 48; i++) {
                    others.push_back(0x200000 + ((i * 7 + round + pass) % 48) * 0x40000);
                    manager.get(others.back(), 2, 320, 240);
                }
                manager.discardFramebuffers(others);
            }
            manager.get(frameAddress, 2, 320, 240);
        }
    });
    for (std::uint32_t i = 0; i < presents; i++) {
        PresentEntry& entry = queue->writeEntry();
        entry.vi = viFor(frameAddress);
        entry.presentId = ++presentId;
        entry.operations = {FramebufferOperation {}};
        queue->advanceWriteCursor();
        queue->waitForPresentId(presentId);
        queue->waitForIdle();
    }
    workload.join();
    EXPECT_EQ(rdramUploads.load(), 0);
    EXPECT_EQ(centreOnceShown({0, 200, 100, 255}), (std::array<std::uint8_t, 3> {0, 200, 100}));
}

TEST_F(PresenterTest, AHiddenWindowCompletesEntriesAndAShownOneIsResizedFor) {
    FakeWindow fakeWindow;
    fakeWindow.displayRate = 144;
    start(320, 240, &fakeWindow);
    framebufferWith(frameAddress, solid({255, 255, 0, 255}));
    present(viFor(frameAddress));
    {
        std::scoped_lock lock(shared->configurationMutex);
        EXPECT_EQ(shared->displayRefreshRate, 144u); // the window's first query
        shared->sizeChanged = false;
    }

    window->hide();
    setRecord({0, 0, 3, false});
    present(viFor(frameAddress));
    EXPECT_EQ(record().consumed, 3u);
    EXPECT_FALSE(presenter->swapChainValidValue());

    window->show();
    window->resize(400, 300);
    fakeWindow.displayRate = 59;
    present(viFor(frameAddress));
    present(viFor(frameAddress));
    std::scoped_lock lock(shared->configurationMutex);
    EXPECT_EQ(shared->swapChainWidth, 400u);
    EXPECT_EQ(shared->swapChainHeight, 300u);
    EXPECT_TRUE(shared->sizeChanged);
    EXPECT_EQ(shared->displayRefreshRate, 59u); // re-read after the resize
    EXPECT_TRUE(presenter->swapChainValidValue());
}

} // namespace
} // namespace Ostrel
