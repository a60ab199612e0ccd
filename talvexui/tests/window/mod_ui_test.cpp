// A mod's screen end to end: mod code of the translated shape, on a thread
// of its own, builds a context through the exports it finds by name in the
// export table (arguments on a register context and a guest stack); the UI,
// run through the renderer's hook slots in a real window, shows and draws
// it; a click on the mod's button is queued for the mod; the mod's RGBA32
// texture shows its two texels until the mod destroys it.

#include <gtest/gtest.h>

#include <thread>

#include "hooked_ui_fixture.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "talvexui/ui_api.h"

namespace talvexui::test {
namespace {

// The mod's data in guest memory.
constexpr std::uint32_t strings_address = 0x80200000u;
constexpr std::uint32_t pixels_address = 0x80201000u;
constexpr std::uint32_t radio_array_address = 0x80202000u;
constexpr std::uint32_t stack_top = 0x80700000u;
constexpr std::uint32_t mod_callback = 0x80300000u;
constexpr std::int32_t root = -2;

// What the mod keeps of its screen.
struct ModScreen {
    std::uint32_t context = 0;
    std::uint32_t button = 0;
    std::uint32_t texture = 0;
    std::uint32_t string_cursor = strings_address;
};
ModScreen screen;

translated_func* ui_export(const char* name) {
    translated_func* function = talvex::overlays::find_export(name);
    EXPECT_NE(function, nullptr) << name;
    return function;
}

std::uint32_t guest_string(std::uint8_t* rdram, const std::string& text) {
    const std::uint32_t address = screen.string_cursor;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        talvex::store_u8(rdram, address + static_cast<std::uint32_t>(i), i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    screen.string_cursor += static_cast<std::uint32_t>(text.size() + 8) & ~3u;
    return address;
}

// Absolutely placed at (x, y) px, w x h px (no size when 0).
void place(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t element, float x, float y, float w, float h) {
    using talvex::call;
    call(rdram, ctx, ui_export("talvexui_set_position"), element, 0u);
    call(rdram, ctx, ui_export("talvexui_set_left"), element, x, 0u);
    call(rdram, ctx, ui_export("talvexui_set_top"), element, y, 0u);
    if (w > 0.0f) {
        call(rdram, ctx, ui_export("talvexui_set_width"), element, w, 0u);
    }
    if (h > 0.0f) {
        call(rdram, ctx, ui_export("talvexui_set_height"), element, h, 0u);
    }
}

// The mod's screen: a label, a button with a callback, a text input, a
// radio of three options, a slider and an image view of a 2 x 1 texture
// (red, then green), shown.
void mod_build_screen(std::uint8_t* rdram, cpu_context* ctx) {
    using talvex::call;
    const std::uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    for (std::uint32_t i = 0; i < 8; ++i) {
        talvex::store_u8(rdram, pixels_address + i, texels[i]);
    }
    screen.texture = call(rdram, ctx, ui_export("talvexui_create_texture_rgba32"), pixels_address, 2u, 1u).v0_u32();

    const std::uint32_t c = call(rdram, ctx, ui_export("talvexui_create_context")).v0_u32();
    screen.context = c;
    call(rdram, ctx, ui_export("talvexui_open_context"), c);

    const std::uint32_t label = call(rdram, ctx, ui_export("talvexui_create_label"), c, root, guest_string(rdram, "Mod screen"), 3u).v0_u32();
    place(rdram, ctx, label, 20, 20, 0, 0);
    screen.button = call(rdram, ctx, ui_export("talvexui_create_button"), c, root, guest_string(rdram, "Go"), 0u).v0_u32();
    place(rdram, ctx, screen.button, 20, 100, 160, 0);
    call(rdram, ctx, ui_export("talvexui_register_callback"), screen.button, mod_callback, 5u);
    const std::uint32_t input = call(rdram, ctx, ui_export("talvexui_create_textinput"), c, root).v0_u32();
    place(rdram, ctx, input, 20, 200, 200, 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        talvex::store_u32(rdram, radio_array_address + 4 * i, guest_string(rdram, std::string("Option ") + char('A' + i)));
    }
    const std::uint32_t radio = call(rdram, ctx, ui_export("talvexui_create_labelradio"), c, root, radio_array_address, 3u).v0_u32();
    place(rdram, ctx, radio, 20, 260, 0, 0);
    std::uint32_t slider = 0;
    {
        talvex::GuestStackFrame frame(rdram, ctx, 0, 3);
        slider = frame.call(ui_export("talvexui_create_slider"), c, root, 0u, 0.0f, 10.0f, 1.0f, 3.4f).v0_u32();
    }
    place(rdram, ctx, slider, 20, 360, 300, 0);
    const std::uint32_t view = call(rdram, ctx, ui_export("talvexui_create_imageview"), c, root, screen.texture).v0_u32();
    place(rdram, ctx, view, 300, 40, 100, 50);

    call(rdram, ctx, ui_export("talvexui_close_context"), c);
    call(rdram, ctx, ui_export("talvexui_show_context"), c);
}

void mod_destroy_texture(std::uint8_t* rdram, cpu_context* ctx) {
    talvex::call(rdram, ctx, ui_export("talvexui_destroy_texture"), screen.texture);
}

class ModUiTest : public HookedUiTest {
protected:
    void SetUp() override {
        start(640, 480, nullptr, nullptr);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        assets.place("talvex.rcss", std::filesystem::path(TALVEXUI_SOURCE_ASSETS) / "talvex.rcss");
        memory = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory);
        talvex::test_hooks::reset_core_state();
        register_ui_exports();
        screen = ModScreen {};
    }
    void TearDown() override {
        talvex::test_hooks::reset_core_state();
        HookedUiTest::TearDown();
    }

    // Runs mod code on a thread of its own with its own register context.
    void run_mod(translated_func* code) {
        std::thread mod_thread([this, code] {
            cpu_context ctx;
            ctx.r[talvex::r_sp] = talvex::sext32(stack_top);
            code(memory.rdram(), &ctx);
        });
        mod_thread.join();
    }

    talvex::GuestMemory memory;
};

TEST_F(ModUiTest, ModScreenIsDrawnAndDriven) {
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    run_mod(mod_build_screen);
    EXPECT_EQ(screen.texture, 0u);
    const ContextId context {screen.context};
    EXPECT_TRUE(is_context_shown(context));

    frames(3);
    const vantil::test::Image shown = window->grabPresented("mod_ui_screen");
    EXPECT_TRUE(near(at(shown, 320, 65), {255, 0, 0}));
    EXPECT_TRUE(near(at(shown, 380, 65), {0, 255, 0}));
    EXPECT_TRUE(near(at(shown, 600, 450), game_rgb));

    // The button's centre, as laid out.
    context.open();
    Element* button = ContextId::get_element(ResourceId {screen.button});
    const int x = static_cast<int>(button->get_absolute_left() + button->get_client_width() / 2);
    const int y = static_cast<int>(button->get_absolute_top() + button->get_client_height() / 2);
    context.close();
    test_hooks::take_queued_ui_callbacks();
    queue_event(UiTest::mouse_motion(x, y));
    queue_event(UiTest::mouse_button(SDL_MOUSEBUTTONDOWN, x, y));
    queue_event(UiTest::mouse_button(SDL_MOUSEBUTTONUP, x, y));
    frames(1);
    std::vector<QueuedCallback> clicks;
    for (const QueuedCallback& queued : test_hooks::take_queued_ui_callbacks()) {
        if (queued.event.type == EventType::Click) {
            clicks.push_back(queued);
        }
    }
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].resource.slot_id, screen.button);
    EXPECT_EQ(clicks[0].callback.context, context);
    EXPECT_EQ(clicks[0].callback.callback, mod_callback);
    EXPECT_EQ(clicks[0].callback.userdata, 5u);

    // Destroyed on the mod's thread, released at the UI's next frame.
    run_mod(mod_destroy_texture);
    frames(2);
    const vantil::test::Image after = window->grabPresented("mod_ui_texture_destroyed");
    EXPECT_TRUE(near(at(after, 320, 65), game_rgb));
    EXPECT_TRUE(near(at(after, 380, 65), game_rgb));

    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

} // namespace
} // namespace talvexui::test
