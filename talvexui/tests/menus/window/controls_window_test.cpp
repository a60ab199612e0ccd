// The Controls tab end to end in a real window: the real input layer and
// profile store, "controls.json" in an application folder of the test's own,
// the UI through its hooks, and every input an SDL event that the input
// layer's pump (the main thread's part) hands over. Keys move the focus to
// the "A" row's first binding button, Return starts a capture (the picture
// shows the recording mark), a key is stored and named at the next frame,
// Escape during a second capture keeps it, the trash button clears "Back
// (Menu)", switching to Sound writes "controls.json", and a process of its
// own loads the file and shows the key on the row. In multiplayer mode a
// virtual game controller's button and a key claim the two player slots in
// the assign-players modal, Confirm brings them to the players view, and
// player 1's profile is rebound by the controller; the file holds the
// profile and the controller's record.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "menus/menus_fixture.h"
#include "menus/window/input_window_fixture.h"
#include "nucleon/time_source.h"
#include "restart_child.h"
#include "talvex/game_registry.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/input_config.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/assign_players_modal.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"
#include "window/hooked_ui_fixture.h"

namespace talvexui::test {
namespace {

constexpr std::uint8_t controls_golden_tolerance = 6;

// The grab against the reviewed golden of that name; TALVEX_UPDATE_GOLDEN=1
// writes the grab there instead.
::testing::AssertionResult controls_matches_golden(const vantil::test::Image& picture, const std::string& name) {
    return vantil::test::matchesGolden(picture, menus_golden_path(name), name, {.tolerance = controls_golden_tolerance});
}

const char* const controls_fixture_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                          R"(<rect x="4" y="4" width="16" height="16" fill="currentColor"/></svg>)";
// Wide and flat, so that the pictures tell the keyboard from the controller.
const char* const controls_fixture_keyboard = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                              R"(<rect x="1" y="8" width="22" height="8" fill="currentColor"/></svg>)";
const char* const controls_fixture_ring = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                          R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/></svg>)";

class ControlsWindowTest : public InputWindowTest {
protected:
    void SetUp() override {
        start_with_input(960, 540, nullptr);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        write_asset("icons/Keyboard.svg", controls_fixture_keyboard);
        for (const char* name : {"icons/Cont.svg", "icons/Quit.svg", "icons/X.svg", "icons/Trash.svg", "icons/Reset.svg",
                 "icons/Question.svg", "icons/Caret.svg", "icons/PlusKeyboard.svg"}) {
            write_asset(name, controls_fixture_icon);
        }
        for (const char* name : {"icons/RecordBorder.svg", "icons/RecordSpinner.svg"}) {
            write_asset(name, controls_fixture_ring);
        }
        config::create_controls_tab("Controls");
        config::create_sound_tab("Sound");
        config::finalize();
    }

    void write_asset(const std::string& name, const char* text) {
        std::filesystem::create_directories((assets.root / "assets" / name).parent_path());
        assets.write(name, text);
    }
    Element* focused() {
        const ContextId context = config::get_config_modal_context_id();
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    static GameInputRow* row(talvexinput::GameInput input) {
        for (GameInputRow* r : get_current_controls_page()->get_input_rows()) {
            if (r->get_input() == input) {
                return r;
            }
        }
        return nullptr;
    }
};

TEST_F(ControlsWindowTest, KeysRebindAndTheFileIsKeptAcrossARestart) {
    using talvexinput::GameInput;
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    rest_pointer();
    ConfigPageControls* page = open_controls_page();
    ASSERT_NE(page, nullptr);
    // The keyboard's profile: the captures take keys.
    click(page->get_device_toggle());
    frames(1);
    ASSERT_EQ(page->get_profile_index(), talvexinput::get_sp_keyboard_profile_index());

    // Down from the tabs until the "A" row's first button has the focus.
    BindingButton* a_button = row(GameInput::A)->get_binding_buttons()[0];
    for (int i = 0; i < 12 && focused() != a_button; ++i) {
        key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    }
    ASSERT_EQ(focused(), a_button) << "focused: " << (focused() == nullptr ? "none" : focused()->get_name());

    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(talvexinput::is_binding_capture_active());
    EXPECT_TRUE(a_button->is_recording());
    clock.advance_by(375'000'000);
    frames(4);
    EXPECT_TRUE(controls_matches_golden(window->grabPresented("controls_capture"), "controls_capture"));

    // A pushed key is stored; its name shows at the next frame.
    key(SDLK_k, SDL_SCANCODE_K);
    EXPECT_FALSE(talvexinput::is_binding_capture_active());
    const talvexinput::InputField k {1, SDL_SCANCODE_K};
    EXPECT_EQ(talvexinput::read_binding(talvexinput::get_sp_keyboard_profile_index(), GameInput::A, 0), k);
    frames(1);
    EXPECT_FALSE(a_button->is_recording());
    EXPECT_EQ(shown_text(a_button->get_label()), escape_text(k.to_string()));

    // Escape during a second capture keeps it.
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(talvexinput::is_binding_capture_active());
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(talvexinput::is_binding_capture_active());
    frames(1);
    EXPECT_TRUE(config::get_config_modal()->get_is_open()) << "the capture took the Escape";
    EXPECT_EQ(talvexinput::read_binding(talvexinput::get_sp_keyboard_profile_index(), GameInput::A, 0), k);
    EXPECT_EQ(shown_text(a_button->get_label()), escape_text(k.to_string()));

    // The controller's profile: the trash button clears "Back (Menu)".
    click(page->get_device_toggle());
    frames(1);
    click(row(GameInput::BACK_MENU)->get_trailing_button());
    frames(1);
    EXPECT_EQ(shown_text(row(GameInput::BACK_MENU)->get_binding_buttons()[0]->get_label()), "");

    config::set_config_tab("sound");
    frames(1);
    const nlohmann::json file = nlohmann::json::parse(talvex_test::read_text(app / "controls.json"));
    EXPECT_EQ(file.at("version"), 3);
    EXPECT_EQ(file.at("controllers"), nlohmann::json::array());
    std::vector<std::string> keys;
    for (const nlohmann::json& profile : file.at("profiles")) {
        keys.push_back(profile.at("key"));
        if (profile.at("key") == "keyboard_sp") {
            EXPECT_EQ(profile.at("mappings").at("A").at(0), nlohmann::json::parse(R"({"input_id": 14, "input_type": 1})"));
        }
        if (profile.at("key") == "controller_sp") {
            EXPECT_EQ(profile.at("mappings").at("BACK_MENU"),
                nlohmann::json::parse(R"([{"input_id": 0, "input_type": 0}, {"input_id": 0, "input_type": 0}])"));
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string> {"keyboard_sp", "controller_sp"}));
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();

    // A restart: a process of its own loads the file and shows the key.
    menus_window::run_test_in_child(
        "ControlsRestartTest.DISABLED_TheRowShowsTheStoredKey", {"TALVEX_CONTROLS_FOLDER=" + app.path().string()});
}

TEST_F(ControlsWindowTest, PlayersClaimTheirSlotsAndPlayerOneRebindsWithTheController) {
    using talvexinput::GameInput;
    talvexinput::set_single_player_mode(false);
    talvexinput::set_player_count_range(1, 2);
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    pads.push_back(std::make_unique<VirtualTestPad>("Controls Test Pad"));
    pads.push_back(std::make_unique<VirtualTestPad>("Controls Test Pad"));
    rest_pointer();
    ConfigPageControls* page = open_controls_page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->is_multiplayer());
    ASSERT_EQ(page->get_player_cards().size(), 2u);

    click(page->get_assign_players_button());
    frames(2);
    AssignPlayersModal* modal = get_assign_players_modal();
    ASSERT_TRUE(modal->get_is_open());
    press(*pads[1], SDL_CONTROLLER_BUTTON_A);
    ASSERT_EQ(talvexinput::get_player_device(0, true).controller, talvexinput::find_controller(pads[1]->instance_id()));
    clock.advance_by(500'000'000); // the claimed icon has settled, the next slot turned a quarter
    frames(4);
    EXPECT_TRUE(controls_matches_golden(window->grabPresented("controls_assign_slot1"), "controls_assign_slot1"));
    key(SDLK_j, SDL_SCANCODE_J);
    EXPECT_EQ(talvexinput::get_player_device_kind(1, true), 1);
    click(modal->get_confirm_button(), get_assign_players_context());
    pump_once();
    frames(2);
    EXPECT_FALSE(modal->get_is_open());
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    EXPECT_EQ(page->get_player_cards()[0]->get_icon_state(), PlayerIconState::Controller);
    EXPECT_EQ(page->get_player_cards()[1]->get_icon_state(), PlayerIconState::Keyboard);
    frames(4);
    EXPECT_TRUE(controls_matches_golden(window->grabPresented("controls_players"), "controls_players"));

    // Player 1 edits its profile; the controller's X becomes B's binding.
    click(page->get_player_cards()[0]->get_edit_profile_button());
    frames(2);
    ASSERT_TRUE(page->is_editing_player());
    const std::int32_t profile = page->get_profile_index();
    EXPECT_EQ(profile, talvexinput::get_player_profile(0, talvexinput::InputDevice::Controller));
    click(row(GameInput::B)->get_binding_buttons()[0]);
    ASSERT_TRUE(talvexinput::is_binding_capture_active());
    press(*pads[1], SDL_CONTROLLER_BUTTON_X);
    EXPECT_FALSE(talvexinput::is_binding_capture_active());
    const talvexinput::InputField x {3, SDL_CONTROLLER_BUTTON_X};
    EXPECT_EQ(talvexinput::read_binding(profile, GameInput::B, 0), x);
    EXPECT_EQ(row(GameInput::B)->get_binding_buttons()[0]->get_binding_text(), x.to_string());

    config::set_config_tab("sound");
    frames(1);
    const nlohmann::json file = nlohmann::json::parse(talvex_test::read_text(app / "controls.json"));
    const std::string key_of_profile = file.at("profiles").at(static_cast<std::size_t>(profile)).at("key");
    EXPECT_EQ(file.at("profiles").at(static_cast<std::size_t>(profile)).at("mappings").at("B").at(0),
        nlohmann::json::parse(R"({"input_id": 2, "input_type": 3})"));
    ASSERT_EQ(file.at("controllers").size(), 1u) << "both pads share one identity";
    EXPECT_EQ(file.at("controllers").at(0).at("profile"), key_of_profile);
    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

// Run by the test above in a process of its own.
class ControlsRestartTest : public UiTest {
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

TEST_F(ControlsRestartTest, DISABLED_TheRowShowsTheStoredKey) {
    const char* folder = std::getenv("TALVEX_CONTROLS_FOLDER");
    ASSERT_NE(folder, nullptr);
    talvex::set_app_folder_path(folder);
    talvexinput::set_single_player_mode(true);
    config::create_controls_tab("Controls");
    config::create_sound_tab("Sound");
    config::finalize();
    init_hook(nullptr, nullptr);
    config::set_config_tab("controls");
    config::open_config_modal();
    frame(960, 540);
    ConfigPageControls* page = get_current_controls_page();
    ASSERT_NE(page, nullptr);
    for (GameInputRow* r : page->get_input_rows()) {
        if (r->get_input() == talvexinput::GameInput::BACK_MENU) {
            EXPECT_EQ(r->get_binding_buttons()[0]->get_binding_text(), "") << "cleared in the controller's profile";
        }
    }
    const ContextId context = config::get_config_modal_context_id();
    context.open();
    page->get_device_toggle()->handle_event(Event::click(0, 0));
    context.close();
    frame(960, 540);
    for (GameInputRow* r : page->get_input_rows()) {
        if (r->get_input() == talvexinput::GameInput::A) {
            EXPECT_EQ(r->get_binding_buttons()[0]->get_binding_text(), (talvexinput::InputField {1, SDL_SCANCODE_K}).to_string());
        }
    }
}

} // namespace
} // namespace talvexui::test
