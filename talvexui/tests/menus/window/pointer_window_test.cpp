// The launcher and the settings as a player meets them with the mouse, in a
// real window through the UI's own hooks and the input layer's pump: the
// menus' own launcher with the game's rows and the settings dialog with its
// General and Graphics tabs.
//
// - The pointer on a row's or a tab's label is on the row or the tab: it
//   shows the hover look it shows with the pointer beside the label, and a
//   click there acts on that row while the keyboard's lit row is lit no more.
// - Escape (the menus' Toggle) closes the settings after the mouse was used:
//   a click on "Settings", a click on a tab, the wheel over a page.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "menus/menus_fixture.h"
#include "menus/window/input_window_fixture.h"
#include "talvex/game_registry.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/modal.h"
#include "talvexui/menus/tab_set.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"

namespace talvexui::test {
namespace {
// Named as well: the unity build puts the window tests into one translation
// unit, and their helpers' names meet there.
namespace pointer_window {

const char* const fixture_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                 R"(<rect x="4" y="4" width="16" height="16" fill="currentColor"/></svg>)";

struct Point {
    int x;
    int y;
};

// Where an element's border box is drawn, in window pixels: its layout box
// moved by its own and its ancestors' translations (the launcher centres its
// rows with one). Other transforms are not followed.
struct Box {
    float x, y, w, h;
};
Box drawn_box(const Element* element) {
    const uiengine::Element* e = element->get_rml_element();
    Box box {e->absolute_offset().x, e->absolute_offset().y, e->box_size().x, e->box_size().y};
    for (const uiengine::Element* a = e; a != nullptr; a = a->parent()) {
        const uiengine::Property* value = a->local_property(P::Transform);
        const auto* transform = value != nullptr ? std::get_if<uiengine::TransformPtr>(&value->value) : nullptr;
        if (transform == nullptr || *transform == nullptr) {
            continue;
        }
        const float dp = a->context()->density_independent_pixel_ratio();
        const auto length = [&](float v, uiengine::Unit unit, float whole) {
            switch (unit) {
            case uiengine::Unit::Percent:
                return v / 100.0f * whole;
            case uiengine::Unit::Dp:
                return v * dp;
            default:
                return v;
            }
        };
        for (const uiengine::TransformPrimitive& primitive : (*transform)->primitives) {
            if (primitive.kind != uiengine::TransformPrimitive::Kind::Translate) {
                ADD_FAILURE() << "a transform other than a translation above " << element->get_name();
                continue;
            }
            box.x += length(primitive.x, primitive.unit_x, a->box_size().x);
            box.y += length(primitive.y, primitive.unit_y, a->box_size().y);
        }
    }
    return box;
}

// The middle of an element's box.
Point centre_of(const Element* element) {
    const Box b = drawn_box(element);
    return {static_cast<int>(b.x + b.w / 2.0f), static_cast<int>(b.y + b.h / 2.0f)};
}

// A point in the element's left padding, half-way down: on the element
// itself, beside its label.
Point beside_label(const Element* element) {
    const Box b = drawn_box(element);
    return {static_cast<int>(b.x + 6.0f), static_cast<int>(b.y + b.h / 2.0f)};
}

// The part of a grab under an element's box.
vantil::test::Image cell_of(const vantil::test::Image& grab, const Element* element) {
    const Box b = drawn_box(element);
    const auto x0 = static_cast<std::uint32_t>(b.x);
    const auto y0 = static_cast<std::uint32_t>(b.y);
    const auto w = static_cast<std::uint32_t>(b.w);
    const auto h = static_cast<std::uint32_t>(b.h);
    vantil::test::Image cell(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            cell.set(x, y, grab.at(x0 + x, y0 + y));
        }
    }
    return cell;
}

// Pixels of two pictures of one size that differ by more than the window
// tests' tolerance (6) in a channel.
int differing_pixels(const vantil::test::Image& a, const vantil::test::Image& b) {
    int count = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const auto pa = a.rgb(x, y);
            const auto pb = b.rgb(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(pa[c] - pb[c]) > 6) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

class PointerWindowTest : public InputWindowTest {
protected:
    void SetUp() override {
        start_with_input(1600, 900, nullptr);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* name : {"icons/Quit.svg", "icons/X.svg"}) {
            std::filesystem::create_directories((assets.root / "assets" / name).parent_path());
            assets.write(name, fixture_icon);
        }
        talvex::GameEntry entry;
        entry.internal_name = "KORVALIS-64";
        entry.display_name = "Korvalis 64";
        entry.game_id = "korvalis64.us";
        entry.mod_game_id = "korvalis64";
        talvex::register_game(entry);
        config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
        config::create_graphics_tab("Graphics");
        config::finalize();
        connect_launcher();
        Ostrel::getInitHook()(renderInterface.get(), device.get());
        ASSERT_NE(ui_state(), nullptr);
        frames(2);
        ASSERT_NE(get_launcher_menu(), nullptr);
    }
    void TearDown() override {
        if (ui_state() != nullptr) {
            Ostrel::getShutdownHook()();
        }
        InputWindowTest::TearDown();
    }

    // Events as the main thread hands them over, then a frame.
    void send(std::vector<SDL_Event> events) {
        for (const SDL_Event& event : events) {
            push(event);
        }
        pump();
        frames(1);
    }
    static SDL_Event pointer_enters() {
        SDL_Event e {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_ENTER;
        return e;
    }
    static SDL_Event motion(Point p) { return UiTest::mouse_motion(p.x, p.y); }
    static SDL_Event button(Uint32 type, Point p) { return UiTest::mouse_button(type, p.x, p.y); }
    static SDL_Event wheel_down() {
        SDL_Event e {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = -1;
        return e;
    }
    // A click where the pointer already is, pressed and released within one
    // frame (a touchpad's tap).
    void click(Point p) { send({button(SDL_MOUSEBUTTONDOWN, p), button(SDL_MOUSEBUTTONUP, p)}); }

    Element* focused_in(ContextId context) {
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    GameOption* row(const std::string& text) {
        for (GameOption* option : get_launcher_menu()->get_game_options_menu()->get_options()) {
            if (option->get_text() == text) {
                return option;
            }
        }
        ADD_FAILURE() << "no row \"" << text << "\"";
        return nullptr;
    }
    vantil::test::Image settle_and_grab(const std::string& name) {
        frames(4);
        return window->grabPresented(name);
    }
};

TEST_F(PointerWindowTest, ThePointerOnARowsLabelIsOnTheRow) {
    GameOption* load_rom = row("Load ROM");
    GameOption* mods = row("Mods");
    ASSERT_NE(load_rom, nullptr);
    ASSERT_NE(mods, nullptr);
    // What the Mods row's click finds when it acts.
    struct Acted {
        std::string tab;
        bool load_rom_lit = true;
        bool mods_lit = false;
    };
    std::vector<Acted> acted;
    UiParts parts = get_ui_parts();
    parts.set_config_tab = [&](const std::string& tab) {
        acted.push_back({tab, load_rom->is_style_enabled("focus") || load_rom->is_style_enabled("hover"),
            mods->is_style_enabled("hover") || mods->is_style_enabled("focus")});
    };
    parts.open_config_modal = [] {};
    set_ui_parts(parts);

    // The keyboard lights "Load ROM".
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_UP, SDL_SCANCODE_UP);
    const ContextId launcher = get_launcher_context_id();
    ASSERT_EQ(focused_in(launcher), load_rom);
    const vantil::test::Image rest = settle_and_grab("pointer_launcher_rest");

    // The pointer comes in onto the "Mods" label: the row lights, and the
    // keyboard keeps its focus until the mouse moves on by 100 px.
    const Point label = centre_of(mods->get_label());
    send({pointer_enters(), motion(label)});
    EXPECT_TRUE(mods->is_style_enabled("hover")) << "the pointer on the label";
    ASSERT_TRUE(load_rom->is_style_enabled("focus"));

    // A click on the label acts on "Mods", and only "Mods" is lit then.
    click(label);
    ASSERT_EQ(acted.size(), 1u);
    EXPECT_EQ(acted[0].tab, "mods");
    EXPECT_FALSE(acted[0].load_rom_lit) << "the keyboard's lit row stays lit while the click opens Mods";
    EXPECT_TRUE(acted[0].mods_lit) << "the clicked row is not lit";

    // The launcher again: the row looks the same with the pointer beside its
    // label and on it.
    frames(2);
    send({motion(beside_label(mods))});
    EXPECT_TRUE(mods->is_style_enabled("hover")) << "the pointer beside the label";
    const vantil::test::Image beside = settle_and_grab("pointer_launcher_beside_label");
    send({motion(label)});
    EXPECT_TRUE(mods->is_style_enabled("hover")) << "the pointer back on the label";
    const vantil::test::Image on_label = settle_and_grab("pointer_launcher_on_label");
    EXPECT_EQ(differing_pixels(cell_of(on_label, mods), cell_of(beside, mods)), 0) << "the same look on the label as beside it";
    EXPECT_GT(differing_pixels(cell_of(on_label, mods), cell_of(rest, mods)), 100) << "the row lights under the pointer";
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

TEST_F(PointerWindowTest, ThePointerOnATabsLabelIsOnTheTab) {
    get_ui_parts().open_config_modal();
    frames(2);
    TabbedModal* settings = config::get_config_modal();
    ASSERT_TRUE(settings->get_is_open());
    const std::vector<Tab*>& tabs = settings->get_tab_set()->get_tabs();
    ASSERT_EQ(tabs.size(), 2u);
    Tab* graphics = tabs[1];
    const vantil::test::Image rest = settle_and_grab("pointer_tab_rest");

    const Point label = centre_of(graphics->get_label());
    send({pointer_enters(), motion(label)});
    EXPECT_TRUE(graphics->is_style_enabled("hover")) << "the pointer on the label";
    const vantil::test::Image on_label = settle_and_grab("pointer_tab_on_label");
    send({motion(beside_label(graphics))});
    EXPECT_TRUE(graphics->is_style_enabled("hover")) << "the pointer beside the label";
    const vantil::test::Image beside = settle_and_grab("pointer_tab_beside_label");
    EXPECT_EQ(differing_pixels(cell_of(on_label, graphics), cell_of(beside, graphics)), 0) << "the same look on the label as beside it";
    EXPECT_GT(differing_pixels(cell_of(on_label, graphics), cell_of(rest, graphics)), 20) << "the tab's name lights under the pointer";

    // Off the tab (onto the page below it): the look goes.
    send({motion(label), motion(centre_of(settings->get_body()))});
    EXPECT_FALSE(graphics->is_style_enabled("hover"));
    EXPECT_EQ(differing_pixels(cell_of(settle_and_grab("pointer_tab_left"), graphics), cell_of(rest, graphics)), 0);
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

TEST_F(PointerWindowTest, EscapeClosesTheSettingsAfterTheMouse) {
    TabbedModal* settings = config::get_config_modal();
    struct Case {
        const char* what;
        // Opens the settings and uses the mouse there; the keyboard was
        // the last input before.
        std::function<void()> use_the_mouse;
    };
    const std::vector<Case> cases {
        {"a click on Settings",
            [&] {
                const Point p = centre_of(row("Settings")->get_label());
                send({motion(p), button(SDL_MOUSEBUTTONDOWN, p), button(SDL_MOUSEBUTTONUP, p)});
            }},
        {"a click on a tab",
            [&] {
                get_ui_parts().open_config_modal();
                frames(2);
                key(SDLK_DOWN, SDL_SCANCODE_DOWN);
                const Point p = centre_of(settings->get_tab_set()->get_tabs()[1]->get_label());
                send({motion(p), button(SDL_MOUSEBUTTONDOWN, p), button(SDL_MOUSEBUTTONUP, p)});
            }},
        {"the wheel over a page",
            [&] {
                get_ui_parts().open_config_modal();
                frames(2);
                key(SDLK_DOWN, SDL_SCANCODE_DOWN);
                send({motion(centre_of(settings->get_body())), wheel_down()});
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(is_context_shown(get_launcher_context_id()));
        key(SDLK_DOWN, SDL_SCANCODE_DOWN);
        // From a corner far from the last place, so that the mouse takes
        // over in the frame of its first use.
        send({motion({4, 4})});
        key(SDLK_DOWN, SDL_SCANCODE_DOWN);
        ASSERT_FALSE(is_mouse_active());
        c.use_the_mouse();
        ASSERT_TRUE(settings->get_is_open());
        EXPECT_TRUE(is_mouse_active());
        key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(settings->get_is_open()) << "Escape did not close the settings";
        if (settings->get_is_open()) {
            settings->close();
        }
        frames(2);
    }
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

} // namespace pointer_window
} // namespace
} // namespace talvexui::test
