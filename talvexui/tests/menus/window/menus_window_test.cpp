// A tabbed modal in a real window, run through the UI's own hooks on a
// hand-driven clock: three tabs holding a Toggle and an IconToggle, a Select
// of three options, and two PillButtons; the second tab refuses to be left
// while a flag is set. Every input is an SDL event (or a virtual game
// controller's button) that the input layer's pump hands to the UI, as the
// main thread does. The pictures of each tab and of the open select are
// compared with reviewed goldens.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "file_test_support.h"
#include "menus/menus_fixture.h"
#include "nucleon/graphics_config.h"
#include "nucleon/time_source.h"
#include "restart_child.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/input_config.h"
#include "talvexinput/input_state.h"
#include "talvexinput/players.h"
#include "talvexinput/ui_services.h"
#include "talvexui/container.h"
#include "talvexui/menus/config_options.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/config_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/menus/modal.h"
#include "talvexui/menus/pill_button.h"
#include "talvexui/menus/select.h"
#include "talvexui/menus/tab_set.h"
#include "talvexui/menus/toggle.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"
#include "window/hooked_ui_fixture.h"

namespace talvexui::test {
namespace {

constexpr std::uint64_t ms = 1'000'000;

// Largest difference per channel between a grab and its golden: lavapipe
// draws the same picture each run; this leaves room for rounding in text
// and edge coverage only.
constexpr std::uint8_t golden_tolerance = 6;

// The grab against talvexui/tests/menus/window/golden/<name>.png;
// TALVEX_UPDATE_GOLDEN=1 writes the grab there instead (review the pictures
// before committing them).
::testing::AssertionResult matches_golden(const vantil::test::Image& picture, const std::string& name) {
    return vantil::test::matchesGolden(
        picture, std::string(TALVEXUI_MENUS_GOLDEN) + "/" + name + ".png", name, {.tolerance = golden_tolerance});
}

// A game controller attached through SDL's virtual joysticks.
class VirtualController {
public:
    VirtualController() {
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Menus Test Pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        instance = SDL_JoystickInstanceID(joystick);
    }
    ~VirtualController() {
        if (joystick == nullptr) {
            return;
        }
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    // Shows at SDL's next pump.
    void set(SDL_GameControllerButton button, bool down) { SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0); }

private:
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
};

const char* const fixture_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                 R"(<rect x="4" y="4" width="16" height="16" fill="currentColor"/></svg>)";
const char* const fixture_caret = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                  R"(<path d="M4 8 L12 17 L20 8 Z" fill="currentColor"/></svg>)";

class MenusWindowTest : public HookedUiTest {
protected:
    void SetUp() override {
        start(960, 540, &clock, nullptr);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        sdl_started = true;
        talvexinput::test_hooks::reset_input_state();
        talvexinput::load_input_config(assets.root / "no-controls.json");
        talvexinput::set_single_player_mode(true);
        install_input_hooks();
        // Tests running beside this one open windows that take the X input
        // focus; SDL drops controller input while the program's window lacks
        // it unless background input is on (the general option
        // "background_input_mode", which the UI frame turns into SDL's hint).
        UiParts parts = get_ui_parts();
        parts.is_background_input_enabled = [] { return true; };
        set_ui_parts(parts);
        for (const char* name : {"icons/Cont.svg", "icons/Keyboard.svg", "icons/Plus.svg"}) {
            write_asset(name, fixture_icon);
        }
        write_asset("icons/Caret.svg", fixture_caret);
    }

    void TearDown() override {
        if (sdl_started) {
            controller.reset();
            talvexinput::test_hooks::reset_input_state();
        }
        HookedUiTest::TearDown();
        if (sdl_started) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        }
    }

    void write_asset(const std::string& name, const char* text) {
        std::filesystem::create_directories((assets.root / "assets" / name).parent_path());
        assets.write(name, text);
    }

    // The main thread's part: SDL's queue through the input layer's pump,
    // which hands the UI's share to the UI's event queue.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void pump() { talvexinput::poll_sdl_events(); }
    void key(SDL_Keycode keycode, SDL_Scancode scancode) {
        SDL_Event down = UiTest::key_down(keycode, scancode);
        push(down);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        push(up);
        pump();
        frames(1);
    }
    void controller_press(SDL_GameControllerButton button) {
        controller->set(button, true);
        pump();
        frames(1);
        controller->set(button, false);
        pump();
        frames(1);
    }
    void mouse_to(float x, float y) {
        push(UiTest::mouse_motion(static_cast<int>(x), static_cast<int>(y)));
        pump();
        frames(1);
    }
    void click_at(float x, float y) {
        push(UiTest::mouse_button(SDL_MOUSEBUTTONDOWN, static_cast<int>(x), static_cast<int>(y)));
        push(UiTest::mouse_button(SDL_MOUSEBUTTONUP, static_cast<int>(x), static_cast<int>(y)));
        pump();
        frames(1);
    }

    Element* focused() {
        const ContextId context = modal->get_context_id();
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    std::vector<std::string> prompt_lines() {
        std::vector<std::string> lines;
        for (const Element* prompt : modal->get_prompt_row()->get_children()) {
            std::string line;
            for (const Element* label : prompt->get_children()) {
                line += (line.empty() ? "" : " ") + shown_text(label);
            }
            lines.push_back(line);
        }
        return lines;
    }
    // Enough frames for what changed to settle and reach the window.
    vantil::test::Image settle_and_grab(const std::string& name) {
        frames(4);
        return window->grabPresented(name);
    }
    // A point in the element's left padding, half-way down: on the element
    // itself, not on its label.
    static std::pair<float, float> inside_left(const Element* element) {
        const uiengine::Element* e = element->get_rml_element();
        return {e->absolute_offset().x + 4.0f, e->absolute_offset().y + e->box_size().y / 2.0f};
    }

    // The three tabs; each body is built when its tab becomes current.
    void build_modal() {
        modal = create_tabbed_modal(ModalType::Fullscreen);
        modal->set_close_callback([this] { ++closes; });
        modal->add_tab(
            "Switches", "switches",
            [this](ContextId context, Element* body) {
                Container* column = context.create_element<Container>(body, FlexDirection::Column, JustifyContent::FlexStart, 0u);
                column->set_padding(48.0f);
                column->set_gap(32.0f);
                toggle = context.create_element<Toggle>(column, ToggleSize::Small);
                toggle->add_checked_callback([this](bool checked) { toggle_calls.push_back(checked); });
                icon_toggle = context.create_element<IconToggle>(column, "icons/Cont.svg", "icons/Keyboard.svg", ToggleSize::Large);
            },
            nullptr, nullptr);
        modal->add_tab(
            "Choice", "choice",
            [this](ContextId context, Element* body) {
                Container* column = context.create_element<Container>(body, FlexDirection::Column, JustifyContent::FlexStart, 0u);
                column->set_padding(48.0f);
                column->set_width(480.0f);
                select = context.create_element<Select>(
                    column, std::vector<SelectOption> {{"Low", "1", 0}, {"Medium", "2", 0}, {"High", "3", 0}}, std::string("2"));
                select->add_change_callback([this](SelectOption& option, int index) { choices.emplace_back(option.text, index); });
            },
            [this](TabCloseContext) { return !hold_choice_tab; }, nullptr);
        modal->add_tab(
            "Buttons", "buttons",
            [this](ContextId context, Element* body) {
                Container* row = context.create_element<Container>(body, FlexDirection::Row, JustifyContent::FlexStart, 0u);
                row->set_padding(48.0f);
                row->set_gap(24.0f);
                row->set_align_items(AlignItems::Center);
                add_pill =
                    context.create_element<PillButton>(row, std::string("Add"), std::string("icons/Plus.svg"), ButtonStyle::Primary, 72);
                remove_pill = context.create_element<PillButton>(row, std::string("Remove"), std::string(), ButtonStyle::Danger, 48);
                add_pill->add_pressed_callback([this] { ++add_presses; });
                remove_pill->add_pressed_callback([this] { ++remove_presses; });
            },
            nullptr, nullptr);
    }

    nucleon::ManualTimeSource clock;
    bool sdl_started = false;
    std::unique_ptr<VirtualController> controller;
    TabbedModal* modal = nullptr;
    Toggle* toggle = nullptr;
    IconToggle* icon_toggle = nullptr;
    Select* select = nullptr;
    PillButton* add_pill = nullptr;
    PillButton* remove_pill = nullptr;
    bool hold_choice_tab = false;
    int closes = 0;
    int add_presses = 0;
    int remove_presses = 0;
    std::vector<bool> toggle_calls;
    std::vector<std::pair<std::string, int>> choices;
};

TEST_F(MenusWindowTest, TabbedModalDrivenByKeyboardControllerAndMouse) {
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    controller = std::make_unique<VirtualController>();
    // What SDL queued for the new window and controller reaches the UI
    // first (the input layer opens the controller); then the pointer rests
    // over the overlay's margin, where nothing reacts.
    pump();
    frames(1);
    push(UiTest::mouse_motion(5, 5));
    pump();
    frames(2);
    build_modal();
    modal->open();
    clock.advance_to(1000 * ms);
    TabSet* tabs = modal->get_tab_set();

    // Tab 1, the keyboard's prompts: Close on Escape (Back, Previous Tab and
    // Next Tab sit on the UI's own keys and are not named).
    const vantil::test::Image switches = settle_and_grab("menus_tab_switches");
    EXPECT_EQ(modal->get_current_tab(), 0);
    EXPECT_EQ(focused(), tabs->get_tabs()[0]);
    EXPECT_EQ(modal->get_prompt_device_kind(), 1);
    EXPECT_EQ(prompt_lines(), (std::vector<std::string> {"Close: " + talvexinput::InputField {1, SDL_SCANCODE_ESCAPE}.to_string()}));
    EXPECT_TRUE(matches_golden(switches, "menus_tab_switches"));

    // Down to the toggle, Accept (Return) flips it: it slides with the clock.
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    ASSERT_EQ(focused(), toggle);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(toggle->is_checked());
    EXPECT_FLOAT_EQ(toggle->get_knob_position(), 6.0f);
    clock.advance_by(10 * ms);
    frames(1);
    EXPECT_NEAR(toggle->get_knob_position(), 13.4f, 1e-3);
    clock.advance_by(100 * ms);
    frames(1);
    EXPECT_FLOAT_EQ(toggle->get_knob_position(), 34.0f);
    EXPECT_EQ(toggle_calls, (std::vector<bool> {true}));

    // The controller's Next Tab button: the next tab, focused; from the same
    // frame on the prompts name the controller's buttons.
    controller->set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    pump();
    frames(1);
    EXPECT_EQ(modal->get_prompt_device_kind(), 0);
    const auto button = [](SDL_GameControllerButton b) { return talvexinput::InputField {3, b}.to_string(); };
    EXPECT_EQ(prompt_lines(),
        (std::vector<std::string> {"Back: " + button(SDL_CONTROLLER_BUTTON_X), "Close: " + button(SDL_CONTROLLER_BUTTON_BACK),
            "Previous Tab: " + button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "Next Tab: " + button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)}));
    controller->set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    pump();
    EXPECT_EQ(modal->get_current_tab(), 1);
    EXPECT_EQ(tabs->get_selected_index(), 1);
    EXPECT_EQ(focused(), tabs->get_tabs()[1]);
    EXPECT_TRUE(matches_golden(settle_and_grab("menus_tab_choice"), "menus_tab_choice"));

    // Down to the select, Return opens it (the caret turns), Down and Return
    // choose the next option: one callback.
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    ASSERT_EQ(focused(), select);
    EXPECT_EQ(modal->get_prompt_device_kind(), 1);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    const vantil::test::Image open_select = settle_and_grab("menus_select_open");
    EXPECT_TRUE(select->is_list_open());
    EXPECT_FLOAT_EQ(rotation_of(select->get_caret()), 180.0f);
    EXPECT_TRUE(matches_golden(open_select, "menus_select_open"));
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frames(1);
    EXPECT_EQ(choices, (std::vector<std::pair<std::string, int>> {{"High", 2}}));
    EXPECT_EQ(select->get_selected(), 2);
    EXPECT_FALSE(select->is_list_open());
    EXPECT_FLOAT_EQ(rotation_of(select->get_caret()), 0.0f);
    EXPECT_EQ(focused(), select);

    // While the tab holds on, Next Tab changes neither the tab nor the focus.
    hold_choice_tab = true;
    controller_press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(modal->get_current_tab(), 1);
    EXPECT_EQ(tabs->get_selected_index(), 1);
    EXPECT_EQ(focused(), select);
    hold_choice_tab = false;
    controller_press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(modal->get_current_tab(), 2);
    EXPECT_EQ(focused(), tabs->get_tabs()[2]);
    EXPECT_TRUE(matches_golden(settle_and_grab("menus_tab_buttons"), "menus_tab_buttons"));

    // Down to the pill buttons; then the mouse takes over and presses the
    // second one.
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    EXPECT_EQ(focused(), add_pill);
    const auto [x, y] = inside_left(remove_pill);
    mouse_to(5.0f, 5.0f);
    mouse_to(x, y);
    EXPECT_TRUE(is_mouse_active());
    EXPECT_TRUE(remove_pill->is_style_enabled("hover"));
    click_at(x, y);
    EXPECT_EQ(remove_presses, 1);
    EXPECT_EQ(add_presses, 0);
    EXPECT_EQ(focused(), remove_pill);

    // Next Tab on the last tab wraps to the first and focuses it.
    controller_press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(modal->get_current_tab(), 0);
    EXPECT_EQ(focused(), tabs->get_tabs()[0]);

    // Toggle (Escape) closes the modal.
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_context_shown(modal->get_context_id()));
    EXPECT_EQ(closes, 1);

    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

// ---- The settings dialog --------------------------------------------------------------------

// General, Graphics and a test tab with a text and a switch, as the program
// registers its tabs before the UI starts.
void register_settings_tabs() {
    config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
    config::create_graphics_tab("Graphics");
    talvex::config::Config& test = config::create_config_tab("Test", "test", false);
    test.add_option(talvex::config::ConfigOption {"nickname", "Nickname", "What others see.", false,
        talvex::config::ConfigOptionType::String, talvex::config::ConfigOptionString {"Ann"}});
    test.add_bool_option("hints", "Hints", "Shows hints.", false);
}

class SettingsWindowTest : public MenusWindowTest {
protected:
    void SetUp() override {
        talvexui::test_hooks::reset_menus_state();
        MenusWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* name : {"icons/Quit.svg", "icons/X.svg"}) {
            write_asset(name, fixture_icon);
        }
        talvex::set_app_folder_path(app.path());
        register_settings_tabs();
        config::finalize();
        // Background input stays on for the controller whatever the General
        // tab says (see MenusWindowTest); the UI tests check the hint.
        UiParts parts = get_ui_parts();
        parts.is_background_input_enabled = [] { return true; };
        set_ui_parts(parts);
    }
    void TearDown() override {
        MenusWindowTest::TearDown();
        talvexui::test_hooks::reset_menus_state();
        talvex::test_hooks::reset_core_state();
    }

    Element* focused_in_modal() {
        const ContextId context = config::get_config_modal_context_id();
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    ConfigPageOptionsMenu* page() {
        Element* body = config::get_config_modal()->get_body();
        return body->get_children().size() == 1 ? dynamic_cast<ConfigPageOptionsMenu*>(body->get_children()[0]) : nullptr;
    }
    ConfigOptionElement* row(const std::string& id) {
        for (ConfigOptionElement* candidate : page()->get_option_rows()) {
            if (candidate->get_option_id() == id) {
                return candidate;
            }
        }
        return nullptr;
    }
    // The row holding the focused element, or "" (for the messages).
    std::string focused_row() {
        for (const Element* e = focused_in_modal(); e != nullptr; e = e->get_parent()) {
            if (const auto* r = dynamic_cast<const ConfigOptionElement*>(e)) {
                return r->get_option_id();
            }
        }
        Element* e = focused_in_modal();
        return e == nullptr ? "(none)" : std::string(e->get_type_name());
    }
    void text(const std::string& typed) {
        SDL_Event e {};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof(e.text.text), "%s", typed.c_str());
        push(e);
        pump();
        frames(1);
    }
    void dpad(SDL_GameControllerButton button, int times = 1) {
        for (int i = 0; i < times; ++i) {
            controller_press(button);
        }
    }

    talvex_test::TempFolder app;
};

TEST_F(SettingsWindowTest, SettingsChangedByKeyboardAndControllerAreKeptAcrossARestart) {
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    controller = std::make_unique<VirtualController>();
    pump();
    frames(1);
    push(UiTest::mouse_motion(5, 5));
    pump();
    frames(2);
    clock.advance_to(1000 * ms);
    get_ui_parts().open_config_modal();
    TabbedModal* settings = config::get_config_modal();
    ASSERT_TRUE(settings->get_is_open());
    frames(2);
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(matches_golden(settle_and_grab("settings_general"), "settings_general"));

    // General: the deadzone by slider steps, background input by radio
    // (the D-pad moves to a choice, A takes it).
    talvex::config::Config& general = config::get_config("general");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(focused_row(), "rumble_strength");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_row(), "joystick_deadzone");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 3);
    EXPECT_EQ(config::get_joystick_deadzone(), 8.0);
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_row(), "background_input_mode");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    controller_press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(config::is_background_input_enabled());
    EXPECT_EQ(general.get_option_value("background_input_mode"), talvex::config::ConfigValue {std::uint32_t {0}});

    // Graphics: Original and 4x show their note; Apply stores the record.
    controller_press(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(settings->get_current_tab(), 1);
    frames(2);
    EXPECT_TRUE(matches_golden(settle_and_grab("settings_graphics"), "settings_graphics"));
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_row(), "res_option");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2);
    controller_press(SDL_CONTROLLER_BUTTON_A);
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_row(), "ds_option");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 2);
    controller_press(SDL_CONTROLLER_BUTTON_A);
    frames(1);
    auto* downsampling = dynamic_cast<ConfigOptionEnum*>(row("ds_option"));
    ASSERT_NE(downsampling, nullptr);
    EXPECT_EQ(shown_text(downsampling->get_note_label()), "Rendered in 960p and scaled to 240p");
    EXPECT_TRUE(page()->get_apply_button()->is_enabled());
    EXPECT_TRUE(matches_golden(settle_and_grab("settings_graphics_pending"), "settings_graphics_pending"));
    key(SDLK_f, SDL_SCANCODE_F);
    frames(1);
    EXPECT_FALSE(page()->get_apply_button()->is_enabled());
    EXPECT_EQ(nucleon::renderer::get_graphics_config().res_option, 0);
    EXPECT_EQ(nucleon::renderer::get_graphics_config().ds_option, 4);

    // A pending MSAA change and Escape: the prompt; Discard closes.
    for (int i = 0; i < 6 && focused_row() != "msaa_option"; ++i) {
        dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    }
    ASSERT_EQ(focused_row(), "msaa_option");
    dpad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    controller_press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(config::get_config("graphics").is_dirty());
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(settings->get_is_open());
    ASSERT_TRUE(is_context_shown(get_prompt_context()));
    frames(1);
    EXPECT_EQ(shown_text(test_hooks::prompt_header_label()), "Graphics options have unapplied changes.");
    EXPECT_TRUE(matches_golden(settle_and_grab("settings_prompt"), "settings_prompt"));
    key(SDLK_RETURN, SDL_SCANCODE_RETURN); // the focus starts on Discard
    EXPECT_FALSE(settings->get_is_open());
    EXPECT_FALSE(config::get_config("graphics").is_dirty());
    EXPECT_EQ(std::get<std::uint32_t>(config::get_config("graphics").get_option_value("msaa_option")), 1u);

    // The test tab: the text by typing, the switch by A.
    config::set_config_tab("test");
    get_ui_parts().open_config_modal();
    frames(2);
    ASSERT_EQ(settings->get_current_tab(), 2);
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_row(), "nickname");
    key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    text("Zed");
    EXPECT_EQ(config::get_config("test").get_option_value("nickname"), talvex::config::ConfigValue {std::string("Zed")});
    dpad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_row(), "hints");
    controller_press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(config::get_config("test").get_option_value("hints"), talvex::config::ConfigValue {true});
    clock.advance_by(200 * ms); // the switch slides to its end
    EXPECT_TRUE(matches_golden(settle_and_grab("settings_test_tab"), "settings_test_tab"));
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(settings->get_is_open());
    // Leaving General wrote its file when the tab switched.
    EXPECT_EQ(nlohmann::json::parse(talvex_test::read_text(app / "general.json")),
        nlohmann::json::parse(R"({"debug_mode": false, "rumble_strength": 25, "joystick_deadzone": 8,
            "background_input_mode": "Off"})"));
    EXPECT_EQ(nlohmann::json::parse(talvex_test::read_text(app / "graphics.json")),
        nlohmann::json::parse(R"({"developer_mode": false, "res_option": "Original", "ds_option": 4, "ar_option": "Expand",
            "wm_option": "Windowed", "rr_option": "Display", "rr_manual_value": 60, "msaa_option": "MSAA2X",
            "hr_option": "Clamp16x9", "api_option": "Auto", "hpfb_option": "Off"})"));
    EXPECT_EQ(
        nlohmann::json::parse(talvex_test::read_text(app / "test.json")), nlohmann::json::parse(R"({"nickname": "Zed", "hints": true})"));
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();

    // A restart: a process of its own loads the files and shows the values.
    menus_window::run_test_in_child(
        "SettingsRestartTest.DISABLED_FinalizeReadsTheValuesBack", {"TALVEX_SETTINGS_FOLDER=" + app.path().string()});
}

// Run by the test above in a process of its own: the files it left are read
// by finalize, and the pages show the values.
class SettingsRestartTest : public UiTest {
protected:
    void SetUp() override {
        talvexui::test_hooks::reset_menus_state();
        start_ui = false;
        UiTest::SetUp();
    }
    void TearDown() override {
        UiTest::TearDown();
        talvexui::test_hooks::reset_menus_state();
    }
};

TEST_F(SettingsRestartTest, DISABLED_FinalizeReadsTheValuesBack) {
    const char* folder = std::getenv("TALVEX_SETTINGS_FOLDER");
    ASSERT_NE(folder, nullptr);
    talvex::set_app_folder_path(folder);
    register_settings_tabs();
    config::finalize();
    EXPECT_EQ(config::get_joystick_deadzone(), 8.0);
    EXPECT_FALSE(config::is_background_input_enabled());
    EXPECT_EQ(nucleon::renderer::get_graphics_config().res_option, 0);
    EXPECT_EQ(nucleon::renderer::get_graphics_config().ds_option, 4);
    init_hook(nullptr, nullptr);
    for (const auto& [tab, id, shown] : std::vector<std::tuple<std::string, std::string, std::string>> {
             {"general", "joystick_deadzone", "8%"}, {"graphics", "ds_option", "4x"}, {"test", "nickname", "Zed"}}) {
        config::set_config_tab(tab);
        config::open_config_modal();
        frame(960, 540);
        Element* body = config::get_config_modal()->get_body();
        ASSERT_EQ(body->get_children().size(), 1u);
        auto* options = dynamic_cast<ConfigPageOptionsMenu*>(body->get_children()[0]);
        ASSERT_NE(options, nullptr);
        for (ConfigOptionElement* r : options->get_option_rows()) {
            if (r->get_option_id() != id) {
                continue;
            }
            if (auto* number = dynamic_cast<ConfigOptionNumber*>(r)) {
                EXPECT_EQ(shown_text(number->get_slider()->get_value_label()), shown);
            } else if (auto* choice = dynamic_cast<ConfigOptionEnum*>(r)) {
                EXPECT_EQ(choice->get_radio()->get_index(), 2u) << shown;
            } else if (auto* field = dynamic_cast<ConfigOptionString*>(r)) {
                EXPECT_EQ(field->get_text_input()->get_text(), shown);
            }
        }
        config::get_config_modal()->close();
    }
}

} // namespace
} // namespace talvexui::test
