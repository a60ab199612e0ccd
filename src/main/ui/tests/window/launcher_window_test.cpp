// The program's path before a game starts, end to end in a 1600 x 900 window
// on lavapipe: the renderer application that connect_renderer_application
// installs, the UI's render context behind the shell's throttled context, the
// game's theme, fonts and launcher hooks, and a test game. Placeholder frames
// (as the VI Thread sends them while no game runs) draw the launcher; the
// UI's clock stays still so that the animation is fixed, while the
// throttle's own clock moves on so that every placeholder frame is drawn.
//
// Through the file-dialog seam, with Enter on the focused start row: the test ROM's little-endian copy is stored
// and the row reads "Start Game"; another game's ROM gives one box and
// stores nothing; "Start Game" starts the game and the launcher is gone.
// Through the program's own dialogs (the renderer's dialog thread over a
// test chooser): what the player does beside an open dialog is dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "file_test_support.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "menus/menus_fixture.h"
#include "nucleon/graphics_config.h"
#include "nucleon/runtime_state.h"
#include "nucleon/vi.h"
#include "ostrel/app/file_dialog.h"
#include "romtools/rom_builder.h"
#include "shell/throttled_render_context.h"
#include "shell_ui/game_options.h"
#include "shell_ui/launcher_decoration.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvex/safe_file.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ostrel/native_file_dialogs.h"
#include "talvexui/ostrel/ostrel_application.h"
#include "talvexui/renderer_context.h"
#include "vantil/vulkan/vulkan_interface.h"
#include "window_support.h"

namespace {

namespace fs = std::filesystem;
namespace harness = Ostrel::test;
using talvexui::renderer::OstrelApplication;

// Largest difference per channel between a grab and its golden: lavapipe
// draws the same frame the same way, but glyph coverage and blended edges
// may round one step apart between Mesa builds.
constexpr std::uint8_t launcher_golden_tolerance = 6;

// On Windows the launcher's hero picture (SVG) is drawn by the UI engine's
// own rasteriser, on Linux by librsvg, whose anti-aliased edges differ by up
// to about a tenth of full scale (the engine's rasteriser test bounds them):
// a picture with the hero has a Windows golden of its own in golden/windows,
// reviewed against the Linux one.
::testing::AssertionResult matches_golden(const vantil::test::Image& picture, const std::string& name) {
    std::string golden = std::string(SHELL_UI_GOLDEN) + "/" + name + ".png";
#ifdef _WIN32
    if (const fs::path windows = fs::path(SHELL_UI_GOLDEN) / "windows" / (name + ".png"); fs::exists(windows)) {
        golden = windows.string();
    }
#endif
    return vantil::test::matchesGolden(picture, golden, name, {.tolerance = launcher_golden_tolerance});
}

class NoDialogs final : public Ostrel::FileDialogBackend {
public:
    bool start() override { return false; }
    std::filesystem::path run(const Ostrel::FileDialogRequest&) override { return {}; }
};

// A chooser that, while it is on the screen, runs what the player does
// beside it, and is then cancelled.
class ChooserBeside final : public Ostrel::FileDialogBackend {
public:
    explicit ChooserBeside(std::function<void()> while_open) : while_open_(std::move(while_open)) {}
    bool start() override { return true; }
    std::filesystem::path run(const Ostrel::FileDialogRequest&) override {
        while_open_();
        return {};
    }

private:
    std::function<void()> while_open_;
};

// The window's framebuffer address for the placeholder frames.
constexpr std::uint32_t placeholder_framebuffer = 0x00100000;

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        for (const char* font : {"InterVariable.ttf", "Orbitron.ttf", "Orbitron-Bold.ttf"}) {
            ASSERT_TRUE(fs::exists(fs::path(SHELL_UI_SOURCE_ASSETS) / font))
                << "assets/" << font << " is missing: scripts/setup-fonts.sh places it";
        }
        window = std::make_unique<vantil::test::TestWindow>(1600, 900, "launcher");
        presents = std::make_unique<vantil::test::SwapChainPresents>(*window);
        ASSERT_TRUE(window->isOpen());
        assets = std::make_unique<talvexui::test::AssetsFolder>();
        for (const char* name : {"InterVariable.ttf", "talvex.rcss"}) {
            fs::remove(assets->root / "assets" / name);
        }
        for (const char* name : {"InterVariable.ttf", "Orbitron.ttf", "Orbitron-Bold.ttf", "talvex.rcss", "launcher"}) {
            assets->place(name, fs::path(SHELL_UI_SOURCE_ASSETS) / name);
        }

        talvexui::test::begin_ui_test(&ui_clock);
        ui_clock.advance_to(1'250'000'000); // the wave, hero and subtitle as at 1.25 s
        shell_ui::register_theme();
        shell_ui::register_fonts();
        talvexui::set_main_window(window->sdlWindow());

        talvex::set_app_folder_path(app.path());
        talvex::GameEntry game;
        game.rom_hash = rom.digest;
        game.internal_name = "KORVALIS-64";
        game.display_name = "Korvalis 64";
        game.game_id = "korvalis64.us";
        game.mod_game_id = "korvalis64";
        talvex::register_game(game);
        talvex::check_stored_roms();
        talvex::set_project_version(talvex::Version {1, 0, 0, ""});
        shell_ui::test_hooks::set_launcher_game(game);
        talvexui::connect_launcher();
        shell_ui::install_launcher_hooks();
        talvexui::UiParts parts = talvexui::get_ui_parts();
        parts.open_file = [this] { return chosen; };
        talvexui::set_ui_parts(parts);

        Ostrel::test_hooks::setFileDialogBackend([] { return std::make_unique<NoDialogs>(); });
        Ostrel::Application::Services services = Ostrel::Application::defaultServices();
        services.createInterface = [this](Ostrel::UserConfiguration::GraphicsAPI api) -> std::unique_ptr<vantil::RenderInterface> {
            if (api != Ostrel::UserConfiguration::GraphicsAPI::Vulkan) {
                return nullptr;
            }
            return vantil::createVulkanInterfaceWithValidation(vantil::test::ValidationRecorder::callback, &validation);
        };
        talvexui::renderer::connect_renderer_application(services);
        auto connected = talvexui::renderer::renderer_context_services().create_application;
        talvexui::renderer::renderer_context_services().create_application = [this, connected](void* host_window, std::uint8_t* rdram,
                                                                                 nucleon::ViRegisters& vi) {
            std::unique_ptr<talvexui::renderer::RendererApplication> made = connected(host_window, rdram, vi);
            if (auto* ostrel = dynamic_cast<OstrelApplication*>(made.get())) {
                application = &ostrel->application();
                application->userConfig.idleWorkActive = false;
            }
            return made;
        };
        nucleon::renderer::GraphicsConfig config;
        config.api_option = 2; // Vulkan
        nucleon::renderer::store_graphics_config(config);

        host = window->renderWindow();
        context = std::make_unique<shell::ThrottledRenderContext>(
            talvexui::renderer::create_render_context(
                memory.data(), nucleon::WindowHandle {&host, 0}, talvexui::renderer::PresentationMode::PresentEarly, false),
            &throttle_clock);
        ASSERT_TRUE(context->valid()) << context->get_setup_result();
        ASSERT_NE(application, nullptr);
        application->state->rdramSize = harness::RDRAMFixture::size;
    }

    void TearDown() override {
        if (context != nullptr) {
            context->shutdown();
            context.reset();
        }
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

    // Placeholder frames as the VI Thread sends them, each past the
    // throttle's interval.
    void placeholder_frames(int count) {
        for (int i = 0; i < count; ++i) {
            throttle_clock.advance_by(shell::placeholder_frame_interval_ns);
            const std::array<std::uint32_t, 14> words = harness::videoRegistersFor(placeholder_framebuffer);
            nucleon::ViRegisters vi;
            std::uint32_t* const fields[] = {&vi.status, &vi.origin, &vi.width, &vi.intr, &vi.current, &vi.burst, &vi.v_sync, &vi.h_sync,
                &vi.leap, &vi.h_start, &vi.v_start, &vi.v_burst, &vi.x_scale, &vi.y_scale};
            for (std::size_t w = 0; w < words.size(); ++w) {
                *fields[w] = words[w];
            }
            vi.current = (2 * ++frame_number) & 0x3FF;
            nucleon::test_hooks::set_presented_vi_registers(vi);
            context->send_dummy_workload(placeholder_framebuffer);
            context->update_screen();
            application->waitUntilIdle();
        }
    }

    // Enter on the launcher's focused row (the start row, the launcher's
    // autofocus element), as SDL events the UI takes at its next frame.
    void press_enter() {
        SDL_Event down = talvexui::test::UiTest::key_down(SDLK_RETURN, SDL_SCANCODE_RETURN);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        talvexui::queue_event(down);
        talvexui::queue_event(up);
        placeholder_frames(1);
    }
    talvexui::Element* focused_element() {
        const talvexui::ContextId launcher = talvexui::get_launcher_context_id();
        launcher.open(); // holds the UI lock: the present thread is out of the UI
        talvexui::Element* focused = launcher.get_focused_element();
        launcher.close();
        return focused;
    }
    talvexui::GameOption* start_row() { return talvexui::get_launcher_menu()->get_game_options_menu()->get_start_option(); }
    std::string start_row_text() {
        const talvexui::ContextId launcher = talvexui::get_launcher_context_id();
        launcher.open();
        const std::string text =
            talvexui::test::shown_text(talvexui::get_launcher_menu()->get_game_options_menu()->get_start_option()->get_label());
        launcher.close();
        return text;
    }

    vantil::test::ValidationRecorder validation;
    std::unique_ptr<vantil::test::TestWindow> window;
    // Grabs once the renderer's presents so far have reached the window.
    std::unique_ptr<vantil::test::SwapChainPresents> presents;
    vantil::RenderWindow host;
    std::unique_ptr<talvexui::test::AssetsFolder> assets;
    harness::RDRAMFixture memory;
    nucleon::ManualTimeSource ui_clock;
    nucleon::ManualTimeSource throttle_clock;
    talvex_test::TempFolder app;
    talvex_test::TempFolder user_files;
    const romtools::RomImage rom = romtools::RomBuilder().code_string(romtools::code_load_address, "game").build();
    fs::path chosen;
    Ostrel::Application* application = nullptr;
    std::unique_ptr<shell::ThrottledRenderContext> context;
    std::uint32_t frame_number = 0;
};

TEST_F(LauncherWindowTest, LauncherPictureRomSelectionAndGameStart) {
    placeholder_frames(3);
    const vantil::test::Image first = presents->grab(application->swapChain.get(), "launcher_load_rom");
    EXPECT_TRUE(matches_golden(first, "launcher_load_rom"));
    EXPECT_EQ(start_row_text(), "Load ROM");
    EXPECT_EQ(focused_element(), start_row()) << "the launcher's start row has the focus";

    // Another game's ROM: one box, nothing stored.
    chosen = user_files / "other.z64";
    talvex_test::write_text(chosen, "");
    {
        const std::vector<std::uint8_t> other = romtools::RomBuilder().internal_name("ANOTHER-GAME").build().bytes;
        talvex_test::write_text(chosen, std::string(other.begin(), other.end()));
    }
    // The dialog's answer is taken at the frame after the one that opened it.
    press_enter();
    placeholder_frames(1);
    EXPECT_EQ(talvexui::test::error_boxes(), (std::vector<std::string> {"This ROM is not the correct game."}));
    EXPECT_FALSE(fs::exists(talvex::stored_rom_path("korvalis64.us")));

    // The test ROM's little-endian copy: stored big-endian, the row reads
    // "Start Game" on the next picture.
    const std::vector<std::uint8_t> little = romtools::little_endian_copy(rom.bytes);
    chosen = user_files / "game.n64";
    talvex_test::write_text(chosen, std::string(little.begin(), little.end()));
    press_enter();
    placeholder_frames(1);
    EXPECT_EQ(talvexui::test::error_boxes().size(), 1u);
    EXPECT_EQ(talvex::read_file_bytes(talvex::stored_rom_path("korvalis64.us")), rom.bytes);
    EXPECT_EQ(start_row_text(), "Start Game");
    const vantil::test::Image stored = presents->grab(application->swapChain.get(), "launcher_start_game");
    EXPECT_TRUE(matches_golden(stored, "launcher_start_game"));
    EXPECT_FALSE(talvex::is_game_started());

    // "Start Game": the game starts and the next picture has no launcher
    // (the placeholder framebuffer, black guest memory, fills the window).
    press_enter();
    EXPECT_TRUE(talvex::is_game_started());
    EXPECT_EQ(talvex::get_selected_game_id(), "korvalis64.us");
    placeholder_frames(1);
    EXPECT_FALSE(talvexui::is_context_shown(talvexui::get_launcher_context_id()));
    const vantil::test::Image started = presents->grab(application->swapChain.get(), "launcher_after_start");
    int lit = 0;
    for (std::uint32_t y = 0; y < started.height; y += 8) {
        for (std::uint32_t x = 0; x < started.width; x += 8) {
            const auto rgb = started.rgb(x, y);
            lit += (rgb[0] > 24 || rgb[1] > 24 || rgb[2] > 24) ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 0) << "no launcher pixel is left after the start";
}

// A system file dialog is modal: a Return and a click on "Exit" given
// beside it while it is open are dropped, so Cancel leaves the launcher as
// it was (no second dialog, no quit); input after it is taken again.
TEST_F(LauncherWindowTest, InputBesideAnOpenFileDialogIsDropped) {
    placeholder_frames(3);
    ASSERT_EQ(focused_element(), start_row());
    // Where "Exit" is drawn (the column is centred by a translation), and
    // that a pointer there is on it.
    const talvexui::ContextId launcher = talvexui::get_launcher_context_id();
    launcher.open();
    talvexui::GameOption* exit_row = nullptr;
    for (talvexui::GameOption* row : talvexui::get_launcher_menu()->get_game_options_menu()->get_options()) {
        if (row->get_text() == "Exit") {
            exit_row = row;
        }
    }
    ASSERT_NE(exit_row, nullptr);
    const uiengine::Element* exit_box = exit_row->get_rml_element();
    float x = exit_box->absolute_offset().x + exit_box->box_size().x / 2.0f;
    const float y = exit_box->absolute_offset().y + exit_box->box_size().y / 2.0f;
    const uiengine::Element* column = exit_row->get_parent()->get_rml_element();
    x -= column->box_size().x / 2.0f; // translate(-50 %, 0)
    const uiengine::Element* hit = column->context()->element_at_point({x, y});
    while (hit != nullptr && hit != exit_box) {
        hit = hit->parent();
    }
    launcher.close();
    ASSERT_EQ(hit, exit_box) << "the point (" << x << ", " << y << ") is not on Exit";

    // The program's dialogs; the chooser takes a Return and a click on
    // "Exit" beside it, as the main thread hands them over, the first time.
    std::atomic<int> shown {0};
    const auto beside_the_first = [&shown, x, y] {
        if (shown.fetch_add(1) != 0) {
            return;
        }
        SDL_Event down = talvexui::test::UiTest::key_down(SDLK_RETURN, SDL_SCANCODE_RETURN);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        talvexui::queue_event(down);
        talvexui::queue_event(up);
        talvexui::queue_event(talvexui::test::UiTest::mouse_motion(static_cast<int>(x), static_cast<int>(y)));
        talvexui::queue_event(talvexui::test::UiTest::mouse_button(SDL_MOUSEBUTTONDOWN, static_cast<int>(x), static_cast<int>(y)));
        talvexui::queue_event(talvexui::test::UiTest::mouse_button(SDL_MOUSEBUTTONUP, static_cast<int>(x), static_cast<int>(y)));
    };
    Ostrel::FileDialog::finish();
    Ostrel::test_hooks::setFileDialogBackend([beside_the_first] { return std::make_unique<ChooserBeside>(beside_the_first); });
    Ostrel::FileDialog::initialize();
    talvexui::connect_native_file_dialogs();

    // Enter on "Load ROM": the dialog; then it is cancelled.
    press_enter();
    placeholder_frames(2);
    EXPECT_EQ(shown.load(), 1) << "a Return given beside the dialog opened another";
    EXPECT_FALSE(talvex::exit_requested()) << "a click on Exit beside the dialog quit the program";
    EXPECT_TRUE(talvexui::is_context_shown(launcher));
    EXPECT_EQ(start_row_text(), "Load ROM");
    EXPECT_TRUE(talvexui::test::error_boxes().empty());

    // With the dialog closed, Enter opens it again.
    press_enter();
    placeholder_frames(1);
    EXPECT_EQ(shown.load(), 2);
    EXPECT_FALSE(talvex::exit_requested());
}

} // namespace
