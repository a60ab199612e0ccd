// End to end in a real window: a UI engine context with the SDL system
// interface and the UI render interface draws rounded panels, a translucent
// box, text in two weights, an image of a queued RGBA32 request and a tinted
// SVG over the present pass's clear colour; the window is grabbed to a PNG,
// checked at chosen pixels, resized and checked again. Runs with the UI drawn
// straight into the frame and with the multisampled layer (4 samples on
// lavapipe).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <SDL.h>

#include "talvexui/process_state.h"
#include "talvexui/render_interface.h"
#include "talvexui/system_interface.h"
#include "uiengine/uiengine.h"
#include "window_fixture.h"

namespace talvexui::test {
namespace {

constexpr Rgb panel_rgb {224, 64, 64};
constexpr Rgb corner_rgb {240, 200, 40};

const std::string end_to_end_fonts = "/usr/share/fonts/truetype/dejavu/";

class EndToEndTest : public WindowTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void SetUp() override {
        openWindow(480, 320);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        test_hooks::set_ui_layer_sample_count(GetParam());
        ui.init(renderInterface.get(), device.get());
        system = std::make_unique<SystemInterface_SDL>();
        uiengine::set_system_interface(system.get());
        uiengine::set_render_interface(ui.get_rml_interface());
        ASSERT_TRUE(uiengine::initialise());
        ASSERT_TRUE(uiengine::load_font_face(end_to_end_fonts + "DejaVuSans.ttf"));
        ASSERT_TRUE(uiengine::load_font_face(end_to_end_fonts + "DejaVuSans-Bold.ttf"));
        context = uiengine::create_context("main", {480, 320});
        ASSERT_NE(context, nullptr);
    }

    void TearDown() override {
        uiengine::test_hooks::reset_engine();
        ui.reset();
        system.reset();
        closeWindow();
        test_hooks::reset_process_state();
    }

    // Presents frames the way the UI's frame hook draws: the render
    // interface's frame around the engine's update and render, the context
    // following the framebuffer's size.
    void present() {
        WindowTest::present([&](vantil::RenderCommandList* list, vantil::RenderFramebuffer* framebuffer) {
            const std::uint32_t width = framebuffer->getWidth();
            const std::uint32_t height = framebuffer->getHeight();
            ui.start(list, width, height);
            context->set_dimensions({int(width), int(height)});
            context->update();
            context->render();
            ui.end(list, framebuffer);
        });
    }

    // Pixels in a rectangle that differ from the game colour.
    static int ink(const vantil::test::Image& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, const Rgb& background) {
        int count = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                count += !near(at(picture, x, y), background, 24);
            }
        }
        return count;
    }

    RmlRenderInterface_Ostrel ui;
    std::unique_ptr<SystemInterface_SDL> system;
    uiengine::Context* context = nullptr;
};

TEST_P(EndToEndTest, DocumentOverTheGamePictureFollowsAResize) {
    // One file per process: test processes run in parallel, and one
    // rewriting the file while another loads it left the icon empty.
    const std::string icon = vantil::test::outputPath("end_to_end_icon_" + std::to_string(::getpid()) + ".svg");
    std::ofstream(icon) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                           R"(<rect x="0" y="0" width="24" height="24" fill="currentColor"/></svg>)";
    // Red, green / blue, yellow.
    ui.queue_image_from_bytes_rgba32("?/test/quads", {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255}, 2, 2);

    const std::string rml = R"(<rml><head><style>
  body { width: 100%; height: 100%; font-family: DejaVu Sans; color: #ffffff; font-size: 20px; }
  .panel { position: absolute; background-color: #e04040; border-radius: 16px; }
  #corner { position: absolute; right: 10px; bottom: 10px; width: 60px; height: 40px; background-color: #f0c828; border-radius: 8px; }
  .label { position: absolute; left: 250px; width: 220px; height: 30px; }
  #veil { position: absolute; left: 150px; top: 60px; width: 90px; height: 50px; background-color: #00ff0080; }
</style></head><body>
  <div class="panel" id="panel" style="left: 20px; top: 20px; width: 200px; height: 120px"></div>
  <div class="label" style="top: 180px">Settings menu</div>
  <div class="label" style="top: 220px; font-weight: bold">Settings menu</div>
  <img src="?/test/quads" style="position: absolute; left: 260px; top: 20px; width: 80px; height: 80px"/>
  <svg src=")" +
        icon + R"(" style="position: absolute; left: 360px; top: 20px; width: 48px; height: 48px; color: #ffffff; image-color: #00ff00"/>
  <div id="corner"></div>
  <div id="veil"></div>
</body></rml>)";
    uiengine::Document* document = context->load_document_from_memory(rml, "end_to_end.rml");
    ASSERT_NE(document, nullptr);
    document->show();
    present();
    const vantil::test::Image first = window->grabPresented("ui_end_to_end_" + std::to_string(GetParam()) + "_samples");
    ASSERT_EQ(first.width, 480u);
    ASSERT_EQ(first.height, 320u);

    EXPECT_TRUE(near(at(first, 5, 5), game_rgb));
    EXPECT_TRUE(near(at(first, 240, 160), game_rgb));
    // The panel, its rounded corner cut away.
    EXPECT_TRUE(near(at(first, 120, 80), panel_rgb));
    EXPECT_TRUE(near(at(first, 36, 22), panel_rgb));
    EXPECT_TRUE(near(at(first, 21, 21), game_rgb));
    EXPECT_TRUE(near(at(first, 218, 138), game_rgb));
    // A translucent box over the panel and over the game: one blend of its
    // colour by its alpha, whether or not the layer is multisampled.
    EXPECT_TRUE(near(at(first, 200, 90), {112, 160, 32}));
    EXPECT_TRUE(near(at(first, 235, 100), {16, 160, 64}));
    // Text in two weights: the same words, more ink in bold.
    const int regular = ink(first, 250, 180, 470, 210, game_rgb);
    const int bold = ink(first, 250, 220, 470, 250, game_rgb);
    EXPECT_GT(regular, 200);
    EXPECT_GT(bold, regular + regular / 5);
    // The queued image, rows in order.
    EXPECT_TRUE(near(at(first, 270, 30), {255, 0, 0}));
    EXPECT_TRUE(near(at(first, 330, 30), {0, 255, 0}));
    EXPECT_TRUE(near(at(first, 270, 90), {0, 0, 255}));
    EXPECT_TRUE(near(at(first, 330, 90), {255, 255, 0}));
    // The white icon tinted green.
    EXPECT_TRUE(near(at(first, 384, 44), {0, 255, 0}));
    EXPECT_TRUE(near(at(first, 410, 44), game_rgb));
    // Anchored to the lower right corner.
    EXPECT_TRUE(near(at(first, 440, 290), corner_rgb));

    // The window grows: the swap chain, the UI's frame and the context
    // follow.
    resize(600, 400);
    present();
    const vantil::test::Image resized = window->grabPresented("ui_end_to_end_resized_" + std::to_string(GetParam()) + "_samples");
    ASSERT_EQ(resized.width, 600u);
    ASSERT_EQ(resized.height, 400u);
    EXPECT_EQ(context->dimensions(), (uiengine::Vector2i {600, 400}));
    EXPECT_TRUE(near(at(resized, 120, 80), panel_rgb));
    EXPECT_TRUE(near(at(resized, 560, 370), corner_rgb));
    EXPECT_TRUE(near(at(resized, 440, 290), game_rgb));
    EXPECT_TRUE(near(at(resized, 595, 395), game_rgb));
    EXPECT_TRUE(near(at(resized, 330, 90), {255, 255, 0}));
}

INSTANTIATE_TEST_SUITE_P(LayerSamples, EndToEndTest, ::testing::Values(8u, 4u),
    [](const auto& info) { return info.param == 8 ? std::string("IntoTheFrame") : std::string("MultisampledLayer"); });

// The system interface on a real SDL video subsystem.
class SystemInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("talvexui system interface", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    SDL_Window* window = nullptr;
};

TEST_F(SystemInterfaceTest, CursorsClipboardAndTime) {
    SystemInterface_SDL system;
    system.set_mouse_cursor("pointer");
    SDL_Cursor* pointer = SDL_GetCursor();
    system.set_mouse_cursor("help"); // unknown: unchanged
    EXPECT_EQ(SDL_GetCursor(), pointer);
    system.set_mouse_cursor("rmlui-scroll-vertical");
    SDL_Cursor* scroll = SDL_GetCursor();
    EXPECT_NE(scroll, pointer);
    system.set_mouse_cursor("move");
    EXPECT_EQ(SDL_GetCursor(), scroll);
    system.set_mouse_cursor("");
    SDL_Cursor* arrow = SDL_GetCursor();
    EXPECT_NE(arrow, scroll);
    system.set_mouse_cursor("arrow");
    EXPECT_EQ(SDL_GetCursor(), arrow);

    system.set_clipboard_text("K\xC3\xB6rvalis 64");
    std::string text = "stale";
    system.get_clipboard_text(text);
    EXPECT_EQ(text, "K\xC3\xB6rvalis 64");

    const double first = system.elapsed_time();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(system.elapsed_time(), first);
}

} // namespace
} // namespace talvexui::test
