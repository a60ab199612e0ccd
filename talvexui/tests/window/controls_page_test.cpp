// A page of buttons and an open prompt drawn by the UI's own hooks in a real
// window: the seven button styles at rest, hovered, focused and disabled in a
// grid of rows, an icon button, arrow keys queued as the main thread hands
// them over moving the focus through the grid, then the quit prompt over the
// page with its focus moved between the buttons. The frames are grabbed to
// PNGs and checked at chosen pixels.

#include <gtest/gtest.h>

#include <fstream>

#include "hooked_ui_fixture.h"
#include "nucleon/time_source.h"
#include "talvexui/button.h"
#include "talvexui/container.h"
#include "talvexui/prompt.h"

namespace talvexui::test {
namespace {

constexpr int style_count = 7;
constexpr const char* style_names[style_count] = {"Primary", "Secondary", "Tertiary", "Success", "Warning", "Danger", "Basic"};
enum Row { Rest, Hover, Focus, Disabled, RowCount };

// `colour` drawn with its alpha over an opaque pixel.
Rgb over(const Rgb& below, const Color& colour) {
    Rgb out;
    const int channels[3] = {colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i) {
        out[i] = below[i] + (channels[i] - below[i]) * colour.a / 255;
    }
    return out;
}

Color alpha(ThemeColor colour, int a) {
    return theme_color_with_alpha(colour, a);
}

class ControlsPageTest : public HookedUiTest {
protected:
    void SetUp() override {
        start(960, 540, &clock, [this] { build_page(); });
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        assets.write("square.svg",
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="0" y="0" width="24" height="24" fill="currentColor"/></svg>)");
    }

    // Rows of the seven styles in a grid of rows; each row shows one state.
    void build_page() {
        ContextId launcher = fake_parts().launcher;
        launcher.open();
        Element* grid =
            launcher.create_element<Container>(launcher.get_root_element(), FlexDirection::Column, JustifyContent::FlexStart, 0u);
        grid->set_as_navigation_container(NavigationType::VerticalGrid);
        grid->set_padding(60.0f);
        grid->set_gap(30.0f);
        for (int row = 0; row < RowCount; ++row) {
            Element* line = launcher.create_element<Container>(grid, FlexDirection::Row, JustifyContent::FlexStart, 0u);
            line->set_as_navigation_container(NavigationType::HorizontalGrid);
            line->set_gap(20.0f);
            for (int style = 0; style < style_count; ++style) {
                Button* button =
                    launcher.create_element<Button>(line, std::string(style_names[style]), static_cast<ButtonStyle>(style), 72);
                button->set_width(220.0f);
                buttons[row][style] = button;
            }
        }
        icon = launcher.create_element<IconButton>(launcher.get_root_element(), std::string("square.svg"), ButtonStyle::Basic, 72);
        icon->set_margin_left(60.0f);
        for (Button* button : buttons[Hover]) {
            button->handle_event(Event::hover(true));
        }
        for (Button* button : buttons[Focus]) {
            button->set_style_enabled("focus", true);
        }
        for (Button* button : buttons[Disabled]) {
            button->set_enabled(false);
        }
        launcher.close();
    }

    void frames(int count = 2) { HookedUiTest::frames(count); }

    // A point inside the element's padding, left of its text, half-way down.
    static std::pair<std::uint32_t, std::uint32_t> inside_left(Element* element, float inset = 5.0f) {
        const uiengine::Element* e = element->get_rml_element();
        const uiengine::Vector2f at = e->absolute_offset();
        const uiengine::Vector2f size = e->box_size();
        return {static_cast<std::uint32_t>(at.x + inset), static_cast<std::uint32_t>(at.y + size.y / 2.0f)};
    }
    // Outside the element's left edge, in the middle of its wide focus
    // border: two border widths wide, four border widths out from the
    // element's padding box.
    static std::pair<std::uint32_t, std::uint32_t> focus_ring(Element* element) {
        const uiengine::Element* e = element->get_rml_element();
        const float dp = e->context()->density_independent_pixel_ratio();
        const float padding_left = e->absolute_offset(uiengine::BoxArea::Padding).x;
        const float x = padding_left - (4.0f + 1.0f) * theme_border_width * dp;
        return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(e->absolute_offset().y + e->box_size().y / 2.0f)};
    }
    Element* focused_in(ContextId context) {
        context.open();
        Element* focused = context.get_focused_element();
        context.close();
        return focused;
    }

    nucleon::ManualTimeSource clock;
    Button* buttons[RowCount][style_count] = {};
    IconButton* icon = nullptr;
};

TEST_F(ControlsPageTest, ButtonStatesFocusMovesAndThePrompt) {
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(buttons[Rest][0], nullptr);
    frames();
    const vantil::test::Image page = window->grabPresented("ui_controls_page");
    ASSERT_EQ(page.width, 960u);

    // At the pulse's start the focus ring is SecondaryL.
    const Color secondary_l = get_theme_color(ThemeColor::SecondaryL);
    for (int style = 0; style < style_count; ++style) {
        const ButtonStyle s = static_cast<ButtonStyle>(style);
        const bool elevated = s == ButtonStyle::Tertiary || s == ButtonStyle::Basic;
        const ThemeColor colour = s == ButtonStyle::Primary ? ThemeColor::Primary
            : s == ButtonStyle::Secondary                   ? ThemeColor::Secondary
            : s == ButtonStyle::Success                     ? ThemeColor::Success
            : s == ButtonStyle::Warning                     ? ThemeColor::Warning
            : s == ButtonStyle::Danger                      ? ThemeColor::Danger
                                                            : ThemeColor::Elevated;
        const int rest = s == ButtonStyle::Basic ? 0 : 13;
        const int active = elevated ? 26 : 77;
        const auto [rx, ry] = inside_left(buttons[Rest][style]);
        EXPECT_TRUE(near(at(page, rx, ry), over(game_rgb, alpha(colour, rest)))) << style_names[style] << " at rest";
        const auto [hx, hy] = inside_left(buttons[Hover][style]);
        EXPECT_TRUE(near(at(page, hx, hy), over(game_rgb, alpha(colour, active)))) << style_names[style] << " hovered";
        const auto [fx, fy] = inside_left(buttons[Focus][style]);
        EXPECT_TRUE(near(at(page, fx, fy), over(game_rgb, alpha(colour, active)))) << style_names[style] << " focused";
        const auto [ox, oy] = focus_ring(buttons[Focus][style]);
        EXPECT_TRUE(near(at(page, ox, oy), {secondary_l.r, secondary_l.g, secondary_l.b}, 40)) << style_names[style] << " focus ring";
        const auto [nx, ny] = focus_ring(buttons[Hover][style]);
        EXPECT_TRUE(near(at(page, nx, ny), game_rgb)) << style_names[style] << " no ring without focus";
        const auto [dx, dy] = inside_left(buttons[Disabled][style]);
        EXPECT_TRUE(near(at(page, dx, dy), over(game_rgb, alpha(colour, rest / 4)))) << style_names[style] << " disabled";
    }
    // The icon, in TextDim, at the centre of the round button.
    const uiengine::Vector2f icon_at = icon->get_rml_element()->absolute_offset();
    const uiengine::Vector2f icon_size = icon->get_rml_element()->box_size();
    const Color dim = get_theme_color(ThemeColor::TextDim);
    EXPECT_TRUE(
        near(at(page, std::uint32_t(icon_at.x + icon_size.x / 2), std::uint32_t(icon_at.y + icon_size.y / 2)), {dim.r, dim.g, dim.b}, 8));

    // Arrow keys as the main thread queues them: through the grid keeping
    // the column, past the disabled row to the icon below the grid, and
    // back into the grid's last row at the button nearest the icon.
    ContextId launcher = fake_parts().launcher;
    launcher.open();
    ASSERT_TRUE(buttons[Rest][2]->focus());
    launcher.close();
    struct Step {
        SDL_Keycode key;
        SDL_Scancode scancode;
        Element* expected;
    };
    for (const Step& step :
        {Step {SDLK_DOWN, SDL_SCANCODE_DOWN, buttons[Hover][2]}, Step {SDLK_RIGHT, SDL_SCANCODE_RIGHT, buttons[Hover][3]},
            Step {SDLK_DOWN, SDL_SCANCODE_DOWN, buttons[Focus][3]}, Step {SDLK_DOWN, SDL_SCANCODE_DOWN, icon},
            Step {SDLK_UP, SDL_SCANCODE_UP, buttons[Focus][0]}, Step {SDLK_UP, SDL_SCANCODE_UP, buttons[Hover][0]}}) {
        queue_event(UiTest::key_down(step.key, step.scancode));
        frames(1);
        EXPECT_EQ(focused_in(launcher), step.expected) << "key " << step.key;
    }
    frames(1);
    const vantil::test::Image moved = window->grabPresented("ui_controls_page_focus_moved");
    const auto [mx, my] = focus_ring(buttons[Hover][0]);
    EXPECT_TRUE(near(at(moved, mx, my), {secondary_l.r, secondary_l.g, secondary_l.b}, 40));

    // The quit prompt over the page, focus on Cancel; Left moves to Quit.
    open_quit_game_prompt();
    frames();
    ContextId prompt = get_prompt_context();
    Button* quit = test_hooks::prompt_confirm_button();
    Button* cancel = test_hooks::prompt_cancel_button();
    EXPECT_EQ(focused_in(prompt), cancel);
    const vantil::test::Image asked = window->grabPresented("ui_controls_page_prompt");
    const Rgb shaded = over(game_rgb, get_theme_color(ThemeColor::BGOverlay));
    EXPECT_TRUE(near(at(asked, 3, 3), shaded));
    const Rgb box = over(shaded, get_theme_color(ThemeColor::ModalOverlay));
    Element* header = test_hooks::prompt_header_label();
    const uiengine::Vector2f header_at = header->get_rml_element()->absolute_offset();
    EXPECT_TRUE(near(at(asked, std::uint32_t(header_at.x - 4), std::uint32_t(header_at.y - 4)), box));
    const auto [cx, cy] = inside_left(cancel);
    EXPECT_TRUE(near(at(asked, cx, cy), over(box, alpha(ThemeColor::Elevated, 26))));
    const auto [qx, qy] = inside_left(quit);
    EXPECT_TRUE(near(at(asked, qx, qy), over(box, alpha(ThemeColor::Danger, 13))));

    queue_event(UiTest::key_down(SDLK_LEFT, SDL_SCANCODE_LEFT));
    frames();
    EXPECT_EQ(focused_in(prompt), quit);
    const vantil::test::Image switched = window->grabPresented("ui_controls_page_prompt_quit");
    EXPECT_TRUE(near(at(switched, qx, qy), over(box, alpha(ThemeColor::Danger, 77))));
    EXPECT_TRUE(near(at(switched, cx, cy), over(box, alpha(ThemeColor::Elevated, 13))));

    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

} // namespace
} // namespace talvexui::test
