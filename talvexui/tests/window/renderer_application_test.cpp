// The program's real path: the UI's render context over the renderer
// application that connect_renderer_application installs, in a window on
// lavapipe, with the UI running inside the renderer through its hooks. A
// graphics task of DL-A and a screen update show the first picture; a
// graphics configuration the settings store reaches the application's user
// configuration through the runtime's Gfx Thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ui_fixture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/runtime_state.h"
#include "nucleon/semaphore.h"
#include "nucleon/tasks.h"
#include "nucleon/vi.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/render/queue_shared_state.h"
#include "talvex/run_state.h"
#include "talvexui/ostrel/ostrel_application.h"
#include "talvexui/renderer_context.h"
#include "vantil/vulkan/vulkan_interface.h"

namespace talvexui::renderer {
namespace {

namespace test = Ostrel::test;

// The application's dialog thread without the desktop's file chooser (no
// dialog is opened here).
class NoDialogs final : public Ostrel::FileDialogBackend {
public:
    bool start() override { return false; }
    std::filesystem::path run(const Ostrel::FileDialogRequest&) override { return {}; }
};

class RendererApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        window = std::make_unique<vantil::test::TestWindow>(320, 240, "render context");
        presents = std::make_unique<vantil::test::SwapChainPresents>(*window);
        ASSERT_TRUE(window->isOpen());
        assets = std::make_unique<talvexui::test::AssetsFolder>();
        talvexui::test::begin_ui_test(nullptr);
        register_primary_font("InterVariable.ttf", "Inter Variable");
        set_main_window(window->sdlWindow());
        Ostrel::test_hooks::setFileDialogBackend([] { return std::make_unique<NoDialogs>(); });

        // The real factory, with a validated interface; the pictures are
        // compared pixel for pixel, so the application draws them as the
        // frame harness does.
        Ostrel::Application::Services services = Ostrel::Application::defaultServices();
        services.createInterface = [this](Ostrel::UserConfiguration::GraphicsAPI api) -> std::unique_ptr<vantil::RenderInterface> {
            if (api != Ostrel::UserConfiguration::GraphicsAPI::Vulkan) {
                return nullptr;
            }
            return vantil::createVulkanInterfaceWithValidation(vantil::test::ValidationRecorder::callback, &validation);
        };
        connect_renderer_application(services);
        ApplicationFactory connected = renderer_context_services().create_application;
        renderer_context_services().create_application = [this, connected](
                                                             void* hostWindow, std::uint8_t* rdram, nucleon::ViRegisters& vi) {
            std::unique_ptr<RendererApplication> made = connected(hostWindow, rdram, vi);
            auto* ostrel = dynamic_cast<OstrelApplication*>(made.get());
            if (ostrel != nullptr) {
                application = &ostrel->application();
                application->userConfig.filtering = Ostrel::UserConfiguration::Filtering::Nearest;
                application->userConfig.idleWorkActive = false;
                application->emulatorConfig.renderToRAM = false;
                application->emulatorConfig.postBlendNoise = false;
            }
            return made;
        };

        nucleon::renderer::GraphicsConfig config;
        config.api_option = 2;  // Vulkan
        config.res_option = 0;  // Original
        config.hpfb_option = 2; // standard colour
        nucleon::renderer::store_graphics_config(config);
    }

    void TearDown() override {
        context.reset();
        Ostrel::test_hooks::setFileDialogBackend(nullptr);
        if (window != nullptr) {
            talvexui::test::end_ui_test();
        }
        assets.reset();
        presents.reset();
        window.reset();
        for (const std::string& error : validation.errors()) {
            ADD_FAILURE() << "validation: " << error;
        }
    }

    // The VI registers of the Gfx Thread's last screen update: 320 × 240
    // RGBA16 at `colorImage`, the scanned line moving on at each frame.
    void presentRegisters(std::uint32_t colorImage, std::uint32_t frame) {
        const std::array<std::uint32_t, 14> words = test::videoRegistersFor(colorImage);
        nucleon::ViRegisters vi;
        std::uint32_t* const fields[] = {&vi.status, &vi.origin, &vi.width, &vi.intr, &vi.current, &vi.burst, &vi.v_sync, &vi.h_sync,
            &vi.leap, &vi.h_start, &vi.v_start, &vi.v_burst, &vi.x_scale, &vi.y_scale};
        for (std::size_t i = 0; i < words.size(); i++) {
            *fields[i] = words[i];
        }
        vi.current = (2 * frame) & 0x3FF;
        nucleon::test_hooks::set_presented_vi_registers(vi);
    }

    vantil::test::ValidationRecorder validation;
    std::unique_ptr<vantil::test::TestWindow> window;
    // Grabs once the renderer's presents so far have reached the window.
    std::unique_ptr<vantil::test::SwapChainPresents> presents;
    vantil::RenderWindow host;
    std::unique_ptr<talvexui::test::AssetsFolder> assets;
    test::RDRAMFixture memory;
    Ostrel::Application* application = nullptr;
    std::unique_ptr<OstrelContext> context;
};

TEST_F(RendererApplicationTest, ADisplayListTaskAndAScreenUpdateShowTheFirstPicture) {
    test::SyntheticMicrocode microcode(memory, test::FrameHarness::textAddress, test::FrameHarness::dataAddress);
    test::DisplayListWriter list(memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(memory, list);

    // The host's window as the renderer takes it: its native record.
    host = window->renderWindow();
    context = std::make_unique<OstrelContext>(memory.data(), nucleon::WindowHandle {&host, 0}, PresentationMode::SkipBuffering, false);
    ASSERT_TRUE(context->valid()) << context->get_setup_result();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(context->get_chosen_api(), 2u);
    application->state->rdramSize = test::RDRAMFixture::size;

    // What the application is made over: the host's window record, guest
    // memory, its own register blocks (the MI interrupt register, then the
    // eight DPC registers), the context's VI registers; and no settings file
    // of its own beside the runtime's graphics settings.
    const Ostrel::Application::Core& core = application->core;
    EXPECT_EQ(core.window, &host);
    EXPECT_EQ(core.rdram, memory.data());
    EXPECT_NE(core.header, nullptr);
    EXPECT_NE(core.dmem, nullptr);
    EXPECT_NE(core.imem, nullptr);
    EXPECT_EQ(core.dpcStartReg, core.miIntrReg + 1);
    EXPECT_EQ(core.dpcTmemReg, core.miIntrReg + 8);
    EXPECT_EQ(core.viYScaleReg, core.viStatusReg + 13);
    ASSERT_NE(core.checkInterrupts, nullptr);
    core.checkInterrupts();
    EXPECT_EQ(application->appId, L"ostrel");
    EXPECT_TRUE(application->detectDataPath);
    EXPECT_FALSE(application->useConfigurationFile);

    // The task record as the console leaves it: KSEG0 addresses, which the
    // context masks to 26 bits.
    nucleon::OSTask task;
    task.words[nucleon::guest_task::type / 4] = nucleon::task_type_graphics;
    task.words[nucleon::guest_task::ucode / 4] = 0x80000000u | test::FrameHarness::textAddress;
    task.words[nucleon::guest_task::ucode_data / 4] = 0x80000000u | test::FrameHarness::dataAddress;
    task.words[nucleon::guest_task::data_ptr / 4] = 0x80000000u | list.start();
    for (std::uint32_t frame = 1; frame <= 3; frame++) {
        context->send_dl(task);
        presentRegisters(test::FirstPicture::colorImage, frame);
        context->update_screen();
        application->waitUntilIdle();
    }
    EXPECT_TRUE(test::showsFirstPicture(
        presents->grab(application->swapChain.get(), "render_context_first_picture"), "render_context_first_picture"));
    // The renderer read the VI registers the runtime presented last.
    EXPECT_EQ(*application->core.viOriginReg, test::videoRegistersFor(test::FirstPicture::colorImage)[1]);
    context->shutdown();
}

// ---- The settings path through the Gfx Thread ----------------------------------------

// What the Gfx Thread's context reports to the test: each configuration
// change it handled, and the resolution scale the UI then reads through the
// application.
struct ConfigChanges {
    std::mutex mutex;
    std::condition_variable handled;
    int taken = 0;
    float resolutionScale = 0.0f;
};
ConfigChanges* observed_changes = nullptr;

// The UI's render context as the Gfx Thread owns it, behind a wrapper that
// forwards every slot and reports configuration changes once handled.
class ObservedContext final : public nucleon::RendererContext {
public:
    explicit ObservedContext(std::unique_ptr<OstrelContext> inner_) : inner(std::move(inner_)) {}

    bool valid() const override { return inner->valid(); }
    std::uint32_t get_setup_result() const override { return inner->get_setup_result(); }
    std::uint32_t get_chosen_api() const override { return inner->get_chosen_api(); }
    bool update_config(const nucleon::renderer::GraphicsConfig& oldConfig, const nucleon::renderer::GraphicsConfig& newConfig) override {
        const bool taken = inner->update_config(oldConfig, newConfig);
        {
            std::lock_guard lock(observed_changes->mutex);
            observed_changes->taken += taken ? 1 : 0;
            observed_changes->resolutionScale = inner->get_resolution_scale();
        }
        observed_changes->handled.notify_all();
        return taken;
    }
    void enable_present_early() override { inner->enable_present_early(); }
    void send_dl(const nucleon::OSTask& task) override { inner->send_dl(task); }
    void send_dummy_workload(std::uint32_t framebuffer) override { inner->send_dummy_workload(framebuffer); }
    void update_screen() override { inner->update_screen(); }
    void shutdown() override { inner->shutdown(); }
    std::uint32_t get_display_framerate() override { return inner->get_display_framerate(); }
    float get_resolution_scale() override { return inner->get_resolution_scale(); }

private:
    std::unique_ptr<OstrelContext> inner;
};

std::unique_ptr<nucleon::RendererContext> create_observed_context(std::uint8_t* rdram, nucleon::WindowHandle window, bool developerMode) {
    return std::make_unique<ObservedContext>(
        std::make_unique<OstrelContext>(rdram, window, PresentationMode::SkipBuffering, developerMode));
}

TEST_F(RendererApplicationTest, AStoredGraphicsConfigReachesTheApplicationsRecordThroughTheGfxThread) {
    ConfigChanges changes;
    observed_changes = &changes;
    nucleon::renderer::store_renderer_callbacks({&create_observed_context, nullptr});
    host = window->renderWindow();

    // The runtime's Gfx Thread creates the context (with the configuration
    // stored in SetUp) and handles the graphics queue until the program ends.
    nucleon::LightweightSemaphore ready;
    std::thread gfx(nucleon::run_gfx_thread, memory.data(), std::ref(ready), nucleon::WindowHandle {&host, 0});
    ready.wait();
    struct StopGfxThread {
        std::thread& gfx;
        ~StopGfxThread() {
            talvex::quit_program();
            talvex::shutdown_semaphore().release();
            gfx.join();
            nucleon::test_hooks::reset_runtime_state();
            observed_changes = nullptr;
        }
    } stop {gfx};
    ASSERT_EQ(nucleon::renderer_setup_result(), 0u);
    ASSERT_NE(application, nullptr);
    // The Gfx Thread made the application before it signalled `ready` and
    // touches it again only for the change below.
    Ostrel::UserConfiguration expected = application->userConfig;
    EXPECT_EQ(expected.graphicsAPI, Ostrel::UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(expected.resolution, Ostrel::UserConfiguration::Resolution::Manual);
    EXPECT_EQ(expected.resolutionMultiplier, 1.0);

    // What the Graphics tab does: store the whole configuration.
    nucleon::renderer::GraphicsConfig config = nucleon::renderer::get_graphics_config();
    config.res_option = 1; // Original 2x
    config.ds_option = 2;
    config.hr_option = 1; // 16:9
    config.ar_option = 1;
    config.rr_option = nucleon::renderer::option_number(nucleon::renderer::RefreshRateOption::Manual);
    config.rr_manual_value = 144;
    config.hpfb_option = 1;
    config.api_option = 1; // read at set-up only: no change now
    nucleon::renderer::store_graphics_config(config);
    {
        std::unique_lock lock(changes.mutex);
        ASSERT_TRUE(changes.handled.wait_for(lock, std::chrono::seconds(60), [&] { return changes.taken == 1; }))
            << "the Gfx Thread did not take the change";
        EXPECT_EQ(changes.resolutionScale, 4.0f);
    }

    expected.resolution = Ostrel::UserConfiguration::Resolution::Manual;
    expected.resolutionMultiplier = 4.0;
    expected.downsampleMultiplier = 2;
    expected.extAspectRatio = Ostrel::UserConfiguration::AspectRatio::Manual;
    expected.extAspectTarget = 16.0 / 9.0;
    expected.aspectRatio = Ostrel::UserConfiguration::AspectRatio::Expand;
    expected.refreshRate = Ostrel::UserConfiguration::RefreshRate::Manual;
    expected.refreshRateTarget = 144;
    expected.internalColorFormat = Ostrel::UserConfiguration::InternalColorFormat::High;
    EXPECT_EQ(application->userConfig, expected);
    // ... and was handed to the renderer's threads as it is.
    Ostrel::QueueSharedState& shared = *application->sharedQueueResources;
    std::scoped_lock lock(shared.configurationMutex);
    EXPECT_EQ(shared.userConfig, expected);
}

} // namespace
} // namespace talvexui::renderer
