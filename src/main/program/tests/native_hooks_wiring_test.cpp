// The program's wiring of the game's native hooks: the start-up step that
// connects the program's parts hands the native hooks the UI's size of the
// main window, so an "Expand" picture follows the window's shape.

#include <gtest/gtest.h>

#include <SDL.h>

#include "native_hooks/settings.h"
#include "nucleon/graphics_config.h"
#include "owner_reset.h"
#include "program/program.h"
#include "shell/audio_output.h"
#include "shell/base_exports.h"
#include "shell/throttled_render_context.h"
#include "talvexui/renderer_context.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"

namespace {

class ProgramNativeHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        talvex_test::reset_process_owners();
        // A window of SDL's dummy video driver: no display needed, and its
        // size in pixels is the size it was made with.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("wiring", 0, 0, 640, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        talvexui::set_main_window(window);
        nucleon::renderer::GraphicsConfig config;
        config.ar_option = nucleon::renderer::option_number(nucleon::renderer::AspectRatioOption::Expand);
        nucleon::renderer::store_graphics_config(config);
    }
    void TearDown() override {
        // What connecting the parts installed, taken back: the owners' reset
        // for the hooks, the UI's parts and services, the shell's factory and
        // size query; the audio output's volume source by hand.
        talvex_test::reset_process_owners();
        shell::audio_output().set_volume_source(nullptr);
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* window = nullptr;
};

TEST_F(ProgramNativeHooksTest, ConnectingThePartsGivesTheHooksTheMainWindowsSize) {
    // Before: no size source, so the picture keeps its own ratio.
    EXPECT_EQ(native_hooks::aspect_factor(), 1.0f);
    shell::default_startup_operations().connect_parts();
    // 640 x 240 is twice as wide as 4:3.
    EXPECT_FLOAT_EQ(native_hooks::aspect_factor(), 2.0f);
    // The size is read when asked, not copied at the connection.
    SDL_SetWindowSize(window, 480, 240);
    EXPECT_FLOAT_EQ(native_hooks::aspect_factor(), 1.5f);
}

} // namespace
