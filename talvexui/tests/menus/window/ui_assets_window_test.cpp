// The UI with the program's own assets (assets/ of the source tree, with the
// fonts that scripts/setup-fonts.sh places there): the icons, the prompt
// font and the emoji face, in a real window through the UI's own hooks.
//
// - Every text the input layer can show for a binding (enumerated from
//   InputField::to_string over every key, controller button and axis
//   direction) draws at 24 px: each of its code points draws something other
//   than the missing-glyph box, and no two different texts draw the same
//   picture.
// - Nothing the UI asks for at start-up, on the launcher and on each
//   settings tab is missing: the engine logs a missing font or picture, and
//   the log stays free of them.
// - The pages with the icons and bindings against reviewed goldens: the
//   controls page with the keyboard's and with a controller's bindings (the
//   header's Quit and X, the rows' trash and reset buttons, the device
//   toggle), the recording mark of a capture, the menu rows' reset buttons,
//   the assign-players modal (controller, keyboard, the waiting spinner and
//   the add-keyboard pill), the players' cards with their profile selects
//   and carets, and the mods page's footer with its refresh button.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "menus/menus_fixture.h"
#include "menus/window/input_window_fixture.h"
#include "nucleon/time_source.h"
#include "talvex/game_registry.h"
#include "talvex/mod_interface.h"
#include "talvex/mods/mod_context.h"
#include "talvex/runtime/runtime.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/input_config.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/assign_players_modal.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/menus/mod_menu.h"
#include "talvexui/menus/modal.h"
#include "talvexui/menus/tab_set.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"
#include "window/hooked_ui_fixture.h"

namespace talvexui::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t assets_golden_tolerance = 6;

::testing::AssertionResult assets_match_golden(const vantil::test::Image& picture, const std::string& name) {
    return vantil::test::matchesGolden(picture, menus_golden_path(name), name, {.tolerance = assets_golden_tolerance});
}

// The source tree's assets/ (the goldens lie in
// talvexui/tests/menus/window/golden).
fs::path source_assets() {
    return (fs::path(TALVEXUI_MENUS_GOLDEN) / ".." / ".." / ".." / ".." / ".." / "assets").lexically_normal();
}

// What the engine logs when a font or a picture it was asked for cannot be
// read.
bool logs_missing_asset(const std::string& log) {
    for (const char* text : {"cannot be read", "could not be read", "could not be loaded", "is not a font"}) {
        if (log.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Every binding text the input layer can show, each with the first binding
// that shows it.
std::map<std::string, std::string> every_binding_text() {
    std::map<std::string, std::string> texts;
    auto add = [&](const talvexinput::InputField& field, const std::string& what) { texts.emplace(field.to_string(), what); };
    for (std::int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        add({1, scancode}, "key " + std::to_string(scancode));
    }
    for (std::int32_t button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        add({3, button}, "button " + std::to_string(button));
    }
    for (std::int32_t axis = 1; axis <= SDL_CONTROLLER_AXIS_MAX; ++axis) {
        add({4, axis}, "axis +" + std::to_string(axis));
        add({4, -axis}, "axis -" + std::to_string(axis));
    }
    add({2, 0}, "type 2");
    return texts;
}

std::vector<std::string> code_points_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// The game's entry, as the program registers it (no ROM stored).
void register_the_game() {
    talvex::GameEntry entry;
    entry.internal_name = "KORVALIS-64";
    entry.display_name = "Korvalis 64";
    entry.game_id = "korvalis64.us";
    entry.mod_game_id = "korvalis64";
    talvex::register_game(entry);
}

class UiAssetsWindowTest : public InputWindowTest {
protected:
    void SetUp() override {
        // The program's window (1600 wide, 900 high): its pages at the size a
        // player sees them first.
        start_with_input(1600, 900, [this] {
            if (build_launcher) {
                build_launcher();
            }
        });
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The program's own assets instead of the fixture's.
        const fs::path from = source_assets();
        for (const char* name : {"icons", "promptfont", "NotoEmoji-Regular.ttf", "talvex.rcss"}) {
            ASSERT_TRUE(fs::exists(from / name)) << (from / name) << " is missing: run scripts/setup-fonts.sh";
            fs::remove(assets.root / "assets" / name);
            assets.place(name, from / name);
        }
    }
    void TearDown() override {
        InputWindowTest::TearDown();
        talvex::mods::test_hooks::set_mod_context(nullptr);
        mod_system.reset();
    }

    // The settings tabs of the program: General, Controls, Graphics, Sound
    // and Mods (over an empty mods folder).
    void create_settings_tabs() {
        fs::create_directories(app / "mods");
        fs::create_directories(app / "mod_config");
        mod_system = std::make_unique<talvex::mods::ModSystemContext>();
        talvex::mods::test_hooks::set_mod_context(mod_system.get());
        mod_system->set_mods_config_path(app / "mods.json");
        mod_system->set_mod_config_directory(app / "mod_config");
        mod_system->register_game("korvalis64");
        talvex::scan_mods();
        update_game_mod_id("korvalis64");
        config::create_general_tab({}, "General");
        config::create_controls_tab("Controls");
        config::create_graphics_tab("Graphics");
        config::create_sound_tab("Sound");
        config::create_mods_tab("Mods");
        config::finalize();
    }

    std::function<void()> build_launcher;
    std::unique_ptr<talvex::mods::ModSystemContext> mod_system;
};

// The cell of a grab under an element.
vantil::test::Image cell_of(const vantil::test::Image& grab, const Element* element) {
    const uiengine::Element* e = element->get_rml_element();
    const auto x0 = static_cast<std::uint32_t>(e->absolute_offset().x);
    const auto y0 = static_cast<std::uint32_t>(e->absolute_offset().y);
    const auto w = static_cast<std::uint32_t>(e->box_size().x);
    const auto h = static_cast<std::uint32_t>(e->box_size().y);
    vantil::test::Image cell(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            cell.set(x, y, grab.at(x0 + x, y0 + y));
        }
    }
    return cell;
}

// Pixels of two pictures of one size that differ clearly (by more than a
// quarter of full scale in a channel).
int clearly_different_pixels(const vantil::test::Image& a, const vantil::test::Image& b) {
    int count = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const auto pa = a.rgb(x, y);
            const auto pb = b.rgb(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(pa[c] - pb[c]) > 64) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

TEST_F(UiAssetsWindowTest, EveryBindingTextDrawsItsOwnPictureInThePromptFont) {
    const std::map<std::string, std::string> bindings = every_binding_text();
    // Code points that appear only inside longer texts get a cell of their
    // own; so do an empty cell and a code point no face has (the
    // missing-glyph box).
    std::set<std::string> code_points;
    for (const auto& [text, what] : bindings) {
        for (const std::string& cp : code_points_of(text)) {
            code_points.insert(cp);
        }
    }
    const std::string missing = "\xEE\x80\x80"; // U+E000, private use
    const std::string blank;
    std::vector<std::string> shown;
    for (const auto& [text, what] : bindings) {
        shown.push_back(text);
    }
    for (const std::string& cp : code_points) {
        if (!bindings.contains(cp)) {
            shown.push_back(cp);
        }
    }
    shown.push_back(missing);
    shown.push_back(blank);
    std::map<std::string, Element*> cells;
    build_launcher = [&] {
        ContextId launcher = fake_parts().launcher;
        launcher.open();
        // Sizes are in dp; the labels are 24 px high, the cells 48 px high
        // and wide enough for "UNKNOWN".
        const float dp = launcher.get_root_element()->get_rml_element()->context()->density_independent_pixel_ratio();
        const float width = 112.0f / dp;
        const float height = 48.0f / dp;
        constexpr int columns = 14;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            Element* cell = launcher.create_element<Element>(launcher.get_root_element(), 0u, std::string("div"), false);
            cell->set_position(Position::Absolute);
            cell->set_left(width * static_cast<float>(i % columns));
            cell->set_top(height * static_cast<float>(i / columns));
            cell->set_width(width);
            cell->set_height(height);
            cell->set_display(Display::Flex);
            cell->set_align_items(AlignItems::Center);
            cell->set_justify_content(JustifyContent::Center);
            cell->set_background_color(ThemeColor::BGOverlay);
            Label* label = launcher.create_element<Label>(cell, std::string_view(shown[i]), Typography {5});
            label->set_font_family("promptfont");
            label->set_font_style(FontStyle::Normal);
            label->set_font_weight(400);
            label->set_font_size(24.0f / dp);
            label->set_line_height(24.0f / dp);
            label->set_color(ThemeColor::Text);
            cells[shown[i]] = cell;
        }
        launcher.close();
    };
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    frames(2);
    ASSERT_EQ(cells.size(), shown.size());
    const vantil::test::Image grab = window->grabPresented("binding_glyphs");
    std::map<std::string, vantil::test::Image> pictures;
    for (const auto& [text, cell] : cells) {
        pictures.emplace(text, cell_of(grab, cell));
    }
    const vantil::test::Image& empty = pictures.at(blank);
    const vantil::test::Image& box = pictures.at(missing);
    ASSERT_GT(clearly_different_pixels(box, empty), 20) << "the missing-glyph box draws";

    // Each code point draws, and not as the missing-glyph box.
    for (const std::string& cp : code_points) {
        const vantil::test::Image& picture = pictures.at(cp);
        EXPECT_GT(clearly_different_pixels(picture, empty), 8) << "\"" << cp << "\" draws nothing";
        EXPECT_GT(clearly_different_pixels(picture, box), 8) << "\"" << cp << "\" draws the missing-glyph box";
    }
    // Every binding text draws, and no two texts alike.
    EXPECT_GE(bindings.size(), 82u + 21u + 12u) << "every key with a name, button and axis direction";
    for (auto a = bindings.begin(); a != bindings.end(); ++a) {
        if (a->first.empty()) {
            continue;
        }
        EXPECT_GT(clearly_different_pixels(pictures.at(a->first), empty), 8) << a->second << " draws nothing";
        for (auto b = std::next(a); b != bindings.end(); ++b) {
            if (b->first.empty()) {
                continue;
            }
            EXPECT_GT(clearly_different_pixels(pictures.at(a->first), pictures.at(b->first)), 8)
                << a->second << " (\"" << a->first << "\") and " << b->second << " (\"" << b->first << "\") look alike";
        }
    }
    Ostrel::getShutdownHook()();
}

TEST_F(UiAssetsWindowTest, StartUpLauncherAndEverySettingsTabLogNoMissingAsset) {
    create_settings_tabs();
    // The menus' own launcher with the game's rows, not the fixture's.
    register_the_game();
    connect_launcher();
    ::testing::internal::CaptureStderr();
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    frames(2);
    EXPECT_NE(get_launcher_menu(), nullptr);
    get_ui_parts().open_config_modal();
    for (const char* tab : {"general", "controls", "graphics", "sound", "mods"}) {
        config::set_config_tab(tab);
        frames(2);
        // The tab's page was built and drawn, so its fonts and pictures were
        // asked for.
        const TabbedModal* modal = config::get_config_modal();
        ASSERT_GE(modal->get_rendered_tab(), 0) << tab;
        EXPECT_EQ(modal->get_tabs()[modal->get_rendered_tab()].id, tab);
    }
    // The controls page's other device and the capture's recording mark.
    if (ConfigPageControls* page = get_current_controls_page()) {
        click(page->get_device_toggle());
        frames(2);
    }
    Ostrel::getShutdownHook()();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(logs_missing_asset(log)) << log;
}

// A file that is no ROM chosen with "Load ROM" where the system cannot show
// its message box (on Linux without zenity): the message comes up in the
// program's own prompt, drawn over the launcher, with the program's name
// above it and "OK" focused; the launcher goes on, and OK closes the prompt
// and leaves "Load ROM".
TEST_F(UiAssetsWindowTest, AnErrorTheSystemCannotShowComesUpInThePrompt) {
    register_the_game();
    programconfig::set_program_name("Korvalis 64: Talvexed");
    connect_launcher();
    const fs::path text_file = app / "notes.txt";
    std::ofstream(text_file) << "not a ROM image\n";
    // The frames drawn when the file dialog closed and when the error box
    // opened: the box comes once the window has been drawn again without the
    // dialog (under Wine the dialog's picture stayed under the box).
    static int drawn_at_dialog_close;
    static int drawn_at_box;
    static const int* drawn;
    drawn = &frames_drawn;
    drawn_at_dialog_close = drawn_at_box = -1;
    UiParts parts = get_ui_parts();
    parts.open_file = [text_file] {
        drawn_at_dialog_close = *drawn;
        return text_file;
    };
    set_ui_parts(parts);
    test_hooks::set_error_box_handler([](const char*, const char* message) {
        error_boxes().push_back(message);
        drawn_at_box = *drawn;
        return false;
    });
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    frames(2);
    ASSERT_NE(get_launcher_menu(), nullptr);

    // Enter on the focused start row, "Load ROM".
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frames(1);
    ASSERT_EQ(error_boxes(), std::vector<std::string> {"This is not a valid ROM file."});
    EXPECT_GT(drawn_at_box, drawn_at_dialog_close) << "the error box opened before the window was drawn again after the file dialog";
    frames(2);
    const ContextId prompt = get_prompt_context();
    ASSERT_TRUE(is_context_shown(prompt));
    EXPECT_EQ(shown_text(test_hooks::prompt_header_label()), "Korvalis 64: Talvexed");
    EXPECT_EQ(shown_text(test_hooks::prompt_content_label()), "This is not a valid ROM file.");
    EXPECT_EQ(shown_text(test_hooks::prompt_cancel_button()->get_label()), "OK");
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_rom_error_prompt"), "assets_rom_error_prompt"));

    // Enter on "OK": the launcher as it was.
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frames(1);
    EXPECT_FALSE(is_context_shown(prompt));
    EXPECT_TRUE(is_context_shown(get_launcher_context_id()));
    EXPECT_EQ(shown_text(get_launcher_menu()->get_game_options_menu()->get_start_option()->get_label()), "Load ROM");
    Ostrel::getShutdownHook()();
    expectNoValidationErrors();
}

TEST_F(UiAssetsWindowTest, TheControlsPageShowsBindingsAndIcons) {
    using talvexinput::GameInput;
    config::create_controls_tab("Controls");
    config::create_sound_tab("Sound");
    config::finalize();
    pads.push_back(std::make_unique<VirtualTestPad>("Assets Test Pad"));
    pump();
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    rest_pointer();
    ConfigPageControls* page = open_controls_page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->get_profile_index(), talvexinput::get_sp_controller_profile_index());
    frames(4);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_controller"), "assets_controls_controller"));

    click(page->get_device_toggle());
    frames(1);
    ASSERT_EQ(page->get_profile_index(), talvexinput::get_sp_keyboard_profile_index());
    frames(4);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_keyboard"), "assets_controls_keyboard"));

    // A capture: the first binding of "A" shows the recording mark.
    GameInputRow* a_row = nullptr;
    for (GameInputRow* r : page->get_input_rows()) {
        if (r->get_input() == GameInput::A) {
            a_row = r;
        }
    }
    ASSERT_NE(a_row, nullptr);
    click(a_row->get_binding_buttons()[0]);
    ASSERT_TRUE(talvexinput::is_binding_capture_active());
    clock.advance_by(375'000'000);
    frames(4);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_capture"), "assets_controls_capture"));
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(talvexinput::is_binding_capture_active());

    // The controller's menu rows at the end of the list: the two that
    // cannot be cleared have the reset button.
    click(page->get_device_toggle());
    frames(1);
    ASSERT_EQ(page->get_profile_index(), talvexinput::get_sp_controller_profile_index());
    const std::vector<GameInputRow*>& rows = page->get_input_rows();
    ASSERT_FALSE(rows.empty());
    const ContextId context = config::get_config_modal_context_id();
    context.open();
    rows.back()->get_rml_element()->scroll_into_view();
    context.close();
    clock.advance_by(500'000'000); // the device toggle's knob has slid
    frames(4);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_menu_rows"), "assets_controls_menu_rows"));
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

// The box of an element in window pixels: top and bottom of its border box.
struct Span {
    float top, bottom;
};
Span span_of(const Element* element) {
    const uiengine::Element* e = element->get_rml_element();
    return {e->absolute_offset().y, e->absolute_offset().y + e->box_size().y};
}

// The Controls tab holds more rows than the window shows. Its header is laid
// out as on the other tabs (here Sound): the bar as high as the tabs, the
// tab names and the selected tab's underline where they are there, the
// footer as high as its buttons. Down from the tabs past the visible rows
// keeps the focused row and 16 dp around it in view, the list scrolled under
// the header, not out of the page.
TEST_F(UiAssetsWindowTest, TheControlsPageKeepsItsHeaderAndScrollsTheFocusedRowIntoView) {
    using talvexinput::GameInput;
    config::create_controls_tab("Controls");
    config::create_sound_tab("Sound");
    config::finalize();
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    const ContextId context = config::get_config_modal_context_id();
    const TabbedModal* modal = config::get_config_modal();
    const auto header_layout = [&] {
        context.open();
        const Tab* tab = modal->get_tab_set()->get_tabs()[0];
        const std::vector<Span> spans {span_of(modal->get_header()), span_of(modal->get_tab_set()), span_of(tab->get_label()),
            span_of(tab->get_indicator()), span_of(modal->get_body())};
        context.close();
        return spans;
    };
    config::set_config_tab("sound");
    get_ui_parts().open_config_modal();
    frames(4);
    const std::vector<Span> sound = header_layout();
    config::set_config_tab("controls");
    frames(4);
    ConfigPageControls* page = get_current_controls_page();
    ASSERT_NE(page, nullptr);
    const std::vector<Span> controls = header_layout();
    const char* const parts[] = {"header", "tab set", "tab name", "underline", "body"};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_NEAR(controls[i].top, sound[i].top, 0.5f) << parts[i];
        EXPECT_NEAR(controls[i].bottom, sound[i].bottom, 0.5f) << parts[i];
    }
    // The bar holds the tabs whole (its border below them).
    EXPECT_GE(controls[0].bottom, controls[1].bottom);
    // The page's footer holds its buttons.
    context.open();
    const Span footer = span_of(page->footer);
    const Span reset = span_of(page->get_reset_button());
    context.close();
    EXPECT_LE(footer.top, reset.top);
    EXPECT_GE(footer.bottom, reset.bottom);

    // Down from the tabs to the last game input's first binding, far below
    // the rows the window shows at first.
    GameInputRow* last = nullptr;
    for (GameInputRow* r : page->get_input_rows()) {
        if (r->get_input() == GameInput::DPAD_RIGHT) {
            last = r;
        }
    }
    ASSERT_NE(last, nullptr);
    const auto focused = [&] {
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    };
    context.open();
    Element* scroll_area = page->get_row_wrappers()[0]->get_parent();
    const Span area = span_of(scroll_area);
    const float first_top = span_of(last).top;
    context.close();
    ASSERT_GT(first_top, area.bottom) << "the row shows at first: the test needs more rows than the window shows";
    for (int i = 0; i < 24 && focused() != last->get_binding_buttons()[0]; ++i) {
        key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    }
    ASSERT_EQ(focused(), last->get_binding_buttons()[0]) << "focused: " << (focused() == nullptr ? "none" : focused()->get_name());
    frames(2);
    context.open();
    const Span row = span_of(last);
    const Span margin = span_of(last->get_scroll_buffer());
    const Span shown_area = span_of(scroll_area);
    const float dp = scroll_area->get_rml_element()->context()->density_independent_pixel_ratio();
    context.close();
    EXPECT_NEAR(margin.top, row.top - 16.0f * dp, 0.5f);
    EXPECT_GE(margin.top, shown_area.top - 0.5f) << "the row's top and 16 dp above it in view";
    EXPECT_LE(margin.bottom, shown_area.bottom + 0.5f) << "the row's bottom and 16 dp below it in view";
    EXPECT_NEAR(shown_area.top, area.top, 0.5f) << "the list scrolls inside the page";
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_scrolled"), "assets_controls_scrolled"));
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

// In multiplayer mode: the assign-players modal with a controller and a
// keyboard in the first two slots, the third waiting (the spinner) with the
// pill that adds one more keyboard; then the players' cards with their
// devices' icons and their profile selects with the caret.
TEST_F(UiAssetsWindowTest, ThePlayerCardsShowDevicesSpinnerAndSelects) {
    talvexinput::set_single_player_mode(false);
    talvexinput::set_player_count_range(1, 3);
    config::create_controls_tab("Controls");
    config::create_sound_tab("Sound");
    config::finalize();
    pads.push_back(std::make_unique<VirtualTestPad>("Assets Test Pad"));
    pump();
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    rest_pointer();
    ConfigPageControls* page = open_controls_page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->is_multiplayer());
    click(page->get_assign_players_button());
    frames(2);
    AssignPlayersModal* modal = get_assign_players_modal();
    ASSERT_TRUE(modal->get_is_open());
    press(*pads[0], SDL_CONTROLLER_BUTTON_A);
    key(SDLK_j, SDL_SCANCODE_J);
    EXPECT_EQ(talvexinput::get_player_device_kind(1, true), 1);
    clock.advance_by(500'000'000);
    frames(4);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_assign"), "assets_controls_assign"));
    click(modal->get_confirm_button(), get_assign_players_context());
    pump_once();
    frames(2);
    EXPECT_FALSE(modal->get_is_open());
    frames(4);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_controls_players"), "assets_controls_players"));
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

TEST_F(UiAssetsWindowTest, TheModsFooterShowsItsRefreshIcon) {
    create_settings_tabs();
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    config::set_config_tab("mods");
    get_ui_parts().open_config_modal();
    frames(6);
    EXPECT_TRUE(assets_match_golden(window->grabPresented("assets_mods_footer"), "assets_mods_footer"));
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

} // namespace
} // namespace talvexui::test
