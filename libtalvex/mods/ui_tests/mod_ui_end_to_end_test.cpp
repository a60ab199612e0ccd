// A code mod and the UI framework together: the assembled mod "mod_ui" builds
// a screen through the UI exports, a click is pushed through the UI's input
// queue and drawn frames, and the mod's callback runs on the game thread when
// that thread swaps its framebuffer.
#include "code_mod_fixture.h"
#include "ui_fixture.h"

#include "nucleon/sdk.h"
#include "talvex/translated.h"
#include "talvexui/ui_api.h"

#include <gmock/gmock.h>

namespace {

using namespace talvex_test;
using ::testing::IsEmpty;
using UiFrameTest = talvexui::test::UiTest;

class ModUiEndToEnd : public CodeModFixture {
protected:
    void SetUp() override {
        // The UI first: its set-up resets the run state the mod fixture
        // then sets.
        talvexui::test::begin_ui_test(&clock_);
        talvexinput::load_input_config(assets_.root / "no-controls.json");
        talvexui::register_primary_font("InterVariable.ttf", "DejaVu Sans");
        talvexui::test::install_fake_parts();
        talvexui::test_hooks::set_engine_render_interface(&render_);
        talvexui::init_hook(nullptr, nullptr);
        CodeModFixture::SetUp();
        // After the game's code: registering it starts a fresh export table.
        talvexui::register_ui_exports();
    }
    void TearDown() override {
        CodeModFixture::TearDown();
        talvexui::shutdown_hook();
        talvexui::test::end_ui_test();
    }

    void frame() {
        talvexui::test::SizedFramebuffer framebuffer(1920, 1080);
        talvexui::frame_hook(nullptr, &framebuffer);
    }

    talvexui::test::AssetsFolder assets_;
    nucleon::ManualTimeSource clock_;
    talvexui::test::CountingRenderInterface render_;
};

TEST_F(ModUiEndToEnd, AClickOnAModsButtonRunsItsCallbackOnTheGameThread) {
    modtools::CodeModSideTable side;
    side.dependencies = {"*"};
    for (const char* name : {"talvexui_create_context", "talvexui_open_context", "talvexui_create_button", "talvexui_set_width",
             "talvexui_set_height", "talvexui_register_callback", "talvexui_close_context", "talvexui_show_context"}) {
        side.imports.push_back({name, "*"});
    }
    side.exports = {"build_screen"};
    code_mod(modtools::ModJson("mod_ui"), modtools::symbols_from_object(fixture("mod_ui.o"), side));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    talvex::mods::GenericFunction build_screen;
    ASSERT_TRUE(context().get_opened_mods()[index_of("mod_ui")].find_export_function("build_screen", build_screen));

    const auto button = static_cast<std::uint32_t>(run(talvex::mods::function_pointer(build_screen)));
    EXPECT_NE(button & 0x40000000u, 0u) << "an element id";
    frame();
    set_word(trace_address, 0);
    talvexui::queue_event(UiFrameTest::mouse_motion(50, 50));
    talvexui::queue_event(UiFrameTest::mouse_button(SDL_MOUSEBUTTONDOWN, 50, 50));
    talvexui::queue_event(UiFrameTest::mouse_button(SDL_MOUSEBUTTONUP, 50, 50));
    frame();
    EXPECT_EQ(word(trace_address), 0u) << "mod code never runs on the UI's thread";

    // The game thread swaps its framebuffer.
    cpu_context game_thread {};
    game_thread.r[talvex::r_sp] = talvex::sext32(stack_top);
    game_thread.r[talvex::r_a0] = talvex::sext32(0x80200000u);
    guest_vi_swap_buffer(memory_.rdram(), &game_thread);
    EXPECT_EQ(word(trace_address), 1u) << "one click";
    EXPECT_EQ(word(trace_address + 4), button);
    EXPECT_EQ(word(trace_address + 8), 0x55u);
}

} // namespace
