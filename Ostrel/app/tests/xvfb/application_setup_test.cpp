// The renderer application set up for real on lavapipe in a window, with
// the device describing itself as the test says: thread counts, the texture
// pool limit, the swap chain's images, the MSAA clamp, a workaround that
// ends on Vulkan, the graphics tasks' interrupts and the VI registers'
// masks, the uber pipelines' warm-up and its gate, and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "described_device.h"
#include "display_list.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/gpu_workload_recorder.h"
#include "ostrel/render/queue_shared_state.h"
#include "ostrel/render/uber_warm_up.h"
#include "ostrel/settings/renderer_hooks.h"
#include "vantil/render_use_log.h"
#include "vantil/vulkan/vulkan_interface.h"

namespace Ostrel {
namespace {

using API = UserConfiguration::GraphicsAPI;

constexpr std::uint64_t MiB = 1024 * 1024;

class ApplicationSetupTest : public testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
        description.name = "Described lavapipe";
        description.vendorId = 0x10005;
        description.dedicatedVideoMemory = 1024 * MiB;
    }
    void TearDown() override {
        const std::vector<std::string> errors = validation.errors();
        for (const std::string& error : errors) {
            ADD_FAILURE() << "validation: " << error;
        }
    }

    // The services with a validated Vulkan interface that answers for
    // `apis`, its devices described by `description` and then `adjust`.
    Application::Services services(std::vector<API> apis = {API::Vulkan}) {
        Application::Services made = Application::defaultServices();
        made.createInterface = [this, apis](API api) -> std::unique_ptr<vantil::RenderInterface> {
            if (std::find(apis.begin(), apis.end(), api) == apis.end()) {
                return nullptr;
            }
            auto real = vantil::createVulkanInterfaceWithValidation(vantil::test::ValidationRecorder::callback, &validation);
            if (real == nullptr) {
                return nullptr;
            }
            vantil::RenderDeviceDescription described = description;
            described.name += api == API::D3D12 ? " (as D3D12)" : "";
            auto wrapped = std::make_unique<test::DescribedInterface>(std::move(real), described);
            wrapped->adjust = adjust;
            return wrapped;
        };
        return made;
    }

    vantil::test::ValidationRecorder validation;
    vantil::RenderDeviceDescription description;
    std::function<void(test::DescribedDevice&)> adjust;
};

TEST_F(ApplicationSetupTest, ThreadCountsAndTexturePoolLimitFollowTheMachine) {
    struct Row {
        std::uint32_t threads;
        std::uint64_t memory;
        std::uint32_t compile, uber, stream;
        std::uint64_t poolLimit;
    };
    const Row rows[] = {
        {1, 600 * MiB, 1, 1, 1, 512 * MiB},
        {16, 3072 * MiB, 8, 14, 4, 2048 * MiB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.threads);
        description.dedicatedVideoMemory = row.memory;
        test::FrameHarness harness(services(), [&](Application& app) { app.threadCount = row.threads; });
        ASSERT_TRUE(harness.ready());
        Application& app = *harness.app;
        EXPECT_EQ(app.rasterShaderCache->threadCount(), row.compile);
        EXPECT_EQ(app.rasterShaderCache->uberThreadCount(), row.uber);
        EXPECT_EQ(app.textureStreamThreads, row.stream);
        EXPECT_EQ(app.texturePoolLimit, row.poolLimit);
        std::uint64_t used = 0, cached = 0, budget = 0;
        app.textureCache->getReplacementMemoryStats(used, cached, budget);
        EXPECT_EQ(budget, row.poolLimit);
    }
}

// The swap chain gets at least the images asked for (the window system may
// require more: lavapipe's X11 surfaces take three).
TEST_F(ApplicationSetupTest, DisplayBufferingChoosesTheSwapChainImages) {
    test::FrameHarness harness(services(), [](Application& app) { app.userConfig.displayBuffering = 1; });
    ASSERT_TRUE(harness.ready());
    ASSERT_NE(harness.app->swapChain, nullptr);
    EXPECT_EQ(harness.app->swapChain->getTextureCount(), 3u);
}

TEST_F(ApplicationSetupTest, AnUnsupportedSampleCountTurnsMultisamplingOff) {
    using AA = UserConfiguration::Antialiasing;
    using Counts = vantil::RenderSampleCounts;
    struct Row {
        AA configured;
        Counts depth;
        AA expected;
    };
    const Row rows[] = {
        {AA::MSAA8X, Counts::COUNT_1 | Counts::COUNT_2 | Counts::COUNT_4, AA::None},
        {AA::MSAA4X, Counts::COUNT_1 | Counts::COUNT_2, AA::None},
        {AA::None, Counts::COUNT_1, AA::None},
    };
    for (const Row& row : rows) {
        adjust = [&row](test::DescribedDevice& device) { device.depthCounts = row.depth; };
        test::FrameHarness harness(services(), [&row](Application& app) { app.userConfig.antialiasing = row.configured; });
        ASSERT_TRUE(harness.ready());
        EXPECT_EQ(harness.app->userConfig.antialiasing, row.expected) << static_cast<int>(row.configured);
        EXPECT_EQ(harness.app->sharedQueueResources->renderTargetManager.getMultisampling().sampleCount, 1u);
    }
}

// An Intel driver the D3D12 table refuses: the set-up goes on with a Vulkan
// device even though D3D12 was configured.
TEST_F(ApplicationSetupTest, AWorkaroundEndsOnVulkanAndTheSetUpCompletes) {
    description.vendorId = vendorIntel;
    description.driverVersion = driverVersion(31, 0, 101, 2115);
    testing::internal::CaptureStdout();
    test::FrameHarness harness(services({API::D3D12, API::Vulkan}), [](Application& app) { app.userConfig.graphicsAPI = API::D3D12; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(harness.ready());
    EXPECT_EQ(harness.app->chosenGraphicsAPI, API::Vulkan);
    EXPECT_EQ(harness.app->device->getDescription().name, "Described lavapipe");
    EXPECT_NE(out.find("Device Name: Described lavapipe (as D3D12)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Falling back to Vulkan due to device workaround.\n"), std::string::npos) << out;
}

TEST_F(ApplicationSetupTest, OnlyADisplayListTaskRaisesTheSPInterrupt) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    using namespace test::encode;
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    list.add({sync(dlfields::G_RDPPIPESYNC), endList()});

    // Raw RDP commands: no SP interrupt.
    const std::uint32_t start = test::FrameHarness::listAddress;
    harness.app->processDisplayLists(harness.memory.data(), start, start + 8, false);
    EXPECT_EQ(harness.miInterrupt & State::spInterrupt, 0u);

    harness.app->state->rsp->reset();
    harness.app->interpreter->loadUCodeGBI(test::FrameHarness::textAddress, test::FrameHarness::dataAddress, true);
    harness.app->processDisplayLists(harness.memory.data(), start, 0, true);
    EXPECT_EQ(harness.miInterrupt & State::spInterrupt, State::spInterrupt);
}

TEST_F(ApplicationSetupTest, TheScreenUpdateMasksTheVIRegisters) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    harness.showColorImage(0x100000);
    std::array<std::uint32_t, 14>& vi = harness.viRegisters;
    vi[1] |= 0xAB000000;  // origin: 24 bits
    vi[2] |= 0xFFFFF000;  // width: 12 bits
    vi[3] = 0xFFFFFFFF;   // intr: 10 bits
    vi[4] = 0xFFFFFC01;   // current: 10 bits (the harness moves it on by 2)
    vi[6] = 0xFFFFF20D;   // v_sync: 10 bits
    vi[5] = 0xFFFFFFFF;   // burst: whole
    harness.updateScreen();
    const VI& seen = harness.app->state->lastVI;
    EXPECT_EQ(seen.origin, 0x100280u);
    EXPECT_EQ(seen.width, 320u);
    EXPECT_EQ(seen.intr, 0x3FFu);
    EXPECT_EQ(seen.current, 3u);
    EXPECT_EQ(seen.vSync, 0x20Du);
    EXPECT_EQ(seen.burst, 0xFFFFFFFFu);
    EXPECT_EQ(seen.hStart, vi[9]);
    EXPECT_EQ(seen.yScale, vi[13]);
}

// Without programmable sample positions a changed antialiasing setting
// rebuilds nothing: the render targets stay single-sampled.
TEST_F(ApplicationSetupTest, MultisamplingIsNotRebuiltWithoutSampleLocations) {
    adjust = [](test::DescribedDevice& device) { device.capabilities.sampleLocations = false; };
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    Application& app = *harness.app;
    app.userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    app.updateUserConfiguration(true);
    app.updateMultisampling();
    EXPECT_EQ(app.sharedQueueResources->renderTargetManager.getMultisampling().sampleCount, 1u);
    EXPECT_EQ(app.state->sampleCountLog2, 0u);
    // The configuration itself is handed on.
    std::scoped_lock lock(app.sharedQueueResources->configurationMutex);
    EXPECT_EQ(app.sharedQueueResources->userConfig.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
}

struct HookCalls {
    static inline int init = 0;
    static inline int shutdown = 0;
    static inline vantil::RenderDevice* device = nullptr;
};

// The UI's hooks: the init hook in the set-up with the device, the shutdown
// hook in end() only; a destructor without end() tears down in end()'s
// order without it (the sanitizers and the validation layer watch).
TEST_F(ApplicationSetupTest, TheUIHooksRunInSetUpAndEndOnly) {
    HookCalls::init = HookCalls::shutdown = 0;
    setInitHook([](vantil::RenderInterface*, vantil::RenderDevice* device) {
        HookCalls::init++;
        HookCalls::device = device;
    });
    setShutdownHook([] { HookCalls::shutdown++; });
    {
        test::FrameHarness harness(services());
        ASSERT_TRUE(harness.ready());
        EXPECT_EQ(HookCalls::init, 1);
        EXPECT_EQ(HookCalls::device, harness.app->device.get());
        harness.end();
        EXPECT_EQ(HookCalls::shutdown, 1);
        EXPECT_EQ(harness.app->device, nullptr);
        EXPECT_NE(harness.app->interpreter, nullptr); // kept until the destructor
    }
    {
        test::FrameHarness harness(services());
        ASSERT_TRUE(harness.ready());
        harness.ended = true; // destroyed without end()
        harness.app.reset();
        EXPECT_EQ(HookCalls::shutdown, 1);
    }
    setInitHook(nullptr);
    setShutdownHook(nullptr);
}

// The program's services warm the uber pipelines up on a device of their own
// only where the device draws on the CPU, and nothing starts before the
// first screen update.
TEST_F(ApplicationSetupTest, TheProgramWarmsTheUberPipelinesUpOnASoftwareDeviceOnly) {
    struct Case {
        vantil::RenderDeviceType type;
        bool warmedUp;
    };
    const Case cases[] = {{vantil::RenderDeviceType::CPU, true}, {vantil::RenderDeviceType::DISCRETE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        description.type = c.type;
        Application::Services made = Application::programServices();
        made.createInterface = services().createInterface;
        test::FrameHarness harness(made);
        ASSERT_TRUE(harness.ready());
        EXPECT_EQ(harness.app->pendingUberWarmUp != nullptr, c.warmedUp);
    }
}

// The interface made ahead of the set-up is taken once, by a set-up for its
// API only (another API's makes its own), and the program's interface
// factory is what takes it; one left over goes at its end.
TEST(InterfaceAheadTest, TheProgramsSetUpTakesTheInterfaceMadeAheadOnceForItsApiOnly) {
    const API ahead = UserConfiguration::resolveGraphicsAPI(API::Automatic);
    const API other = ahead == API::Vulkan ? API::D3D12 : API::Vulkan;
    EXPECT_EQ(takeInterfaceMadeAhead(ahead), nullptr) << "nothing was made ahead";

    makeInterfaceAhead();
    EXPECT_EQ(takeInterfaceMadeAhead(other), nullptr) << "another API's set-up took it";
    EXPECT_NE(takeInterfaceMadeAhead(ahead), nullptr) << "its own API's set-up did not find it";
    EXPECT_EQ(takeInterfaceMadeAhead(ahead), nullptr) << "taken twice";

    makeInterfaceAhead();
    EXPECT_NE(Application::programServices().createInterface(ahead), nullptr);
    EXPECT_EQ(takeInterfaceMadeAhead(ahead), nullptr) << "the program's factory made its own instead of taking it";

    makeInterfaceAhead();
    endInterfaceAhead();
    EXPECT_EQ(takeInterfaceMadeAhead(ahead), nullptr) << "left over after its end";
}

// A warm-up that records what the application asks of it; every pipeline
// counts as drawn with at once.
struct RecordedWarmUp final : UberPipelineGate {
    void start() override { add("start"); }
    void waitUntilDrawn(std::uint32_t index) override { add("wait " + std::to_string(index)); }
    void add(const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return log;
    }
    std::mutex mutex;
    std::vector<std::string> log;
};

// The launcher's part of a start: a frame of fills (no uber pipeline)
// presented, then a screen update after that first picture, which starts a
// warm-up.
void presentAFrameOfFills(test::FrameHarness& harness) {
    harness.showColorImage(test::FirstPicture::colorImage);
    test::DisplayListWriter fills(harness.memory, test::FrameHarness::listAddress + 0x8000);
    using namespace test::encode;
    fills.add({setColorImage(0, 2, 320, test::FirstPicture::colorImage), setOtherModeH(20, 2, 3u << 20), fillRect(0, 0, 319 << 2, 239 << 2),
        fullSync(), endList()});
    harness.runFrame(fills.start());
    harness.waitForPresents();
    harness.updateScreen();
}

// The warm-up starts at a screen update once the first picture was
// presented; a frame of fills draws with no uber pipeline, and the first
// frame that does passes the warm-up's gate for each one first, then shows
// its picture.
TEST_F(ApplicationSetupTest, TheFirstDrawWithAnUberPipelineWaitsForTheWarmUp) {
    auto warmUp = std::make_shared<RecordedWarmUp>();
    Application::Services made = services();
    made.makeUberWarmUp = [&](Application&) { return warmUp; };
    test::FrameHarness harness(made);
    ASSERT_TRUE(harness.ready());
    EXPECT_TRUE(warmUp->lines().empty()) << "started before the first frame";
    presentAFrameOfFills(harness);
    EXPECT_EQ(warmUp->lines(), (std::vector<std::string> {"start"}));

    // Every draw through the uber pipelines, as while the specialised ones
    // are built.
    static_cast<GPUWorkloadRecorder*>(harness.app->workloadRecorder.get())->ubershadersOnly = true;
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.runFrame(list.start());
    harness.waitForPresents();
    const std::vector<std::string> lines = warmUp->lines();
    ASSERT_GE(lines.size(), 2u) << "the frame drew with no uber pipeline";
    for (std::size_t i = 1; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].rfind("wait ", 0), 0u) << lines[i];
    }
    EXPECT_TRUE(test::showsFirstPicture(harness.grab("uber_warm_up_gate"), "uber_warm_up_gate"));
}

// Once the program's warm-up is done, a game's first frames (the first
// picture and the frame skeleton: fills, depth, a texture, the depth image
// drawn as a colour image, render to RAM, each frame presented) make no
// first use of a pipeline, of targets' formats or of a texture kind that no
// device made before them: the driver has compiled each already and finds
// it in its shader cache. The specialised pipelines are left out (every
// draw through the uber pipelines): they are made from the game's own
// draws, after the start.
TEST_F(ApplicationSetupTest, AfterTheWarmUpTheFirstGameFramesMakeNoFirstUse) {
    vantil::RenderUseLog log;
    vantil::setRenderUseLog(&log);
    struct Uninstall {
        ~Uninstall() { vantil::setRenderUseLog(nullptr); }
    } uninstall;
    description.type = vantil::RenderDeviceType::CPU;
    Application::Services made = Application::programServices();
    made.createInterface = services().createInterface;
    test::FrameHarness harness(made, [](Application& app) { app.emulatorConfig.renderToRAM = true; });
    ASSERT_TRUE(harness.ready());
    const auto warmUp = std::dynamic_pointer_cast<UberPipelineWarmUp>(harness.app->pendingUberWarmUp);
    ASSERT_NE(warmUp, nullptr);

    // The launcher's part: a frame presented, which starts the warm-up.
    presentAFrameOfFills(harness);
    for (const std::uint32_t index : uberWarmUpOrder) {
        warmUp->waitUntilDrawn(index);
    }
    ASSERT_EQ(warmUp->drawnCount(), GPURasterShaderUber::pipelineCount);
    ASSERT_TRUE(warmUp->firstFramePassesRun());
    const std::vector<vantil::RenderUseLog::Entry> before = log.entries();

    static_cast<GPUWorkloadRecorder*>(harness.app->workloadRecorder.get())->ubershadersOnly = true;
    test::DisplayListWriter first(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, first);
    harness.runFrame(first.start());
    harness.waitForPresents();
    test::DisplayListWriter skeleton(harness.memory, test::FrameHarness::listAddress + 0x10000);
    test::FrameSkeleton::write(harness.memory, skeleton);
    harness.runFrame(skeleton.start());
    harness.waitForPresents();

    std::set<std::pair<vantil::RenderUse::Kind, std::uint64_t>> made_before;
    for (const vantil::RenderUseLog::Entry& entry : before) {
        made_before.insert({entry.use.kind, entry.use.digest});
    }
    // The log tells pipelines apart: the warm-up's eight draws at least.
    const auto draws =
        std::count_if(made_before.begin(), made_before.end(), [](const auto& use) { return use.first == vantil::RenderUse::Kind::Draw; });
    ASSERT_GE(static_cast<std::size_t>(draws), std::size_t {GPURasterShaderUber::pipelineCount});
    const std::vector<vantil::RenderUseLog::Entry> after = log.entries();
    ASSERT_GT(after.size(), before.size()) << "the game's frames made no first use on the renderer's device: nothing was compared";
    for (std::size_t i = before.size(); i < after.size(); i++) {
        EXPECT_TRUE(made_before.count({after[i].use.kind, after[i].use.digest}) != 0) << "not made before the start: " << after[i].use.what;
    }
}

} // namespace
} // namespace Ostrel
