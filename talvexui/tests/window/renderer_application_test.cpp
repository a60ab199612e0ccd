// The program's real path: the UI's render context over the renderer
// application that connect_renderer_application installs, in a window on
// lavapipe, with the UI running inside the renderer through its hooks. A
// graphics task of DL-A and a screen update show the first picture.
#include <gtest/gtest.h>

#include "core/ui_fixture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "nucleon/graphics_config.h"
#include "nucleon/tasks.h"
#include "nucleon/vi.h"
#include "ostrel/file_dialog.h"
#include "talvexui/ostrel_application.h"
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
        renderer_context_services().create_application = [this, connected](const ApplicationCore& core,
                                                             const ApplicationConfiguration& configuration) {
            std::unique_ptr<RendererApplication> made = connected(core, configuration);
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
    EXPECT_TRUE(test::showsFirstPicture(window->grab("render_context_first_picture"), "render_context_first_picture"));
    context->shutdown();
}

} // namespace
} // namespace talvexui::renderer
