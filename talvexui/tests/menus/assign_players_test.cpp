// Player cards and the assign-players modal on a running UI without a GPU,
// with SDL's event queue and virtual game controllers behind the real input
// layer: the slot that spins and scrolls into view, a controller's button and
// a key claiming slots, the icon's jump after a press, the add-keyboard pill,
// Confirm closing the modal at the next pass of the event pump and the
// players view showing the devices, Keep players and Reassign, Back, 13 slots
// in a scrolled area, the close asked for from another thread, and the idle
// buttons after Escape stops an assignment short of players.

#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>

#include "config_fixture.h"
#include "device_fixture.h"
#include "nucleon/timers.h"
#include "talvexinput/controller_identity.h"
#include "talvexinput/events.h"
#include "talvexinput/input_state.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/assign_players_modal.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/controls_tabs.h"

namespace talvexui::test {
namespace {

using input_test::VirtualPad;

class AssignPlayersTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override {
        pads.clear();
        ConfigTest::TearDown();
        talvexinput::test_hooks::reset_input_state();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    }

    // Multiplayer with `slots` player slots, the dialog open on Controls;
    // `keyboard_player` makes the keyboard the one active player first.
    void open_controls(std::uint64_t slots, bool keyboard_player) {
        config::create_controls_tab("Controls");
        config::create_sound_tab("Sound");
        config::finalize();
        talvexinput::set_single_player_mode(false);
        talvexinput::set_player_count_range(1, slots);
        if (keyboard_player) {
            talvexinput::start_player_assignment();
            talvexinput::add_keyboard_to_assignment();
            talvexinput::confirm_player_assignment();
        }
        start();
        config::set_config_tab("controls");
        config::open_config_modal();
        pump();
        frame();
    }
    VirtualPad& attach_pad() {
        pads.push_back(std::make_unique<VirtualPad>());
        pump();
        return *pads.back();
    }
    // One pass of the main thread's event pump (after a marker event, so the
    // pass handles at least one).
    static void pump() {
        SDL_Event marker {};
        marker.type = SDL_USEREVENT;
        SDL_PushEvent(&marker);
        talvexinput::poll_sdl_events();
    }
    static void press_key(SDL_Scancode scancode) {
        SDL_Event e {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        SDL_PushEvent(&e);
        pump();
    }
    static void press_button(VirtualPad& pad, SDL_GameControllerButton button) {
        pad.button(button, true);
        pump();
        pad.button(button, false);
        pump();
    }

    static AssignPlayersModal* modal() { return get_assign_players_modal(); }
    void with_modal_context(const std::function<void()>& body) {
        const ContextId context = get_assign_players_context();
        context.open();
        body();
        context.close();
    }
    void click(Element* element) {
        with_modal_context([&] { element->handle_event(Event::click(0, 0)); });
    }
    void back() {
        with_modal_context([&] { modal()->handle_event(Event::menu_action(MenuAction::Back)); });
    }
    Element* focused() {
        Element* element = nullptr;
        with_modal_context([&] { element = get_assign_players_context().get_focused_element(); });
        return element;
    }
    void press_assign_players() {
        const ContextId context = config::get_config_modal_context_id();
        context.open();
        get_current_controls_page()->get_assign_players_button()->handle_event(Event::click(0, 0));
        context.close();
    }
    static std::string src_of(const Element* element) { return element->get_rml_element()->attribute_or("src", ""); }
    static bool displayed(const Element* element) {
        const uiengine::Property* display = local(element, P::Display);
        return display == nullptr || display->as_float() != 0.0f;
    }
    void set_time_ms(std::int64_t ms) {
        const std::int64_t now = nucleon::time_since_start();
        ASSERT_LE(now, ms * 1000000);
        clock.advance_by(static_cast<std::uint64_t>(ms * 1000000 - now));
    }

    std::vector<std::unique_ptr<VirtualPad>> pads;
};

TEST_F(AssignPlayersTest, AButtonAndAKeyClaimTheSlotsAndConfirmShowsThemOnThePlayersView) {
    open_controls(2, false);
    VirtualPad& pad = attach_pad();
    attach_pad();
    ASSERT_NE(modal(), nullptr);
    EXPECT_FALSE(modal()->get_is_open());
    press_assign_players();
    EXPECT_TRUE(talvexinput::is_assigning_players());
    EXPECT_TRUE(modal()->get_is_open());
    EXPECT_TRUE(is_context_shown(get_assign_players_context()));
    set_time_ms(1000);
    frame();

    // One row of two cards, no fillers; the first slot spins, tinted.
    ASSERT_EQ(modal()->get_player_cards().size(), 2u);
    ASSERT_EQ(modal()->get_cards_area()->get_children().size(), 1u);
    EXPECT_EQ(modal()->get_cards_area()->get_children()[0]->get_children().size(), 2u);
    PlayerCard* first = modal()->get_player_cards()[0];
    PlayerCard* second = modal()->get_player_cards()[1];
    EXPECT_EQ(first->get_icon_state(), PlayerIconState::Waiting);
    EXPECT_EQ(src_of(first->get_device_icon()), "icons/RecordSpinner.svg");
    EXPECT_FLOAT_EQ(rotation_of(first->get_device_icon()), 180.0f);
    EXPECT_EQ(local_color(first->get_frame(), P::BackgroundColor), theme(ThemeColor::PrimaryL, 0x33));
    EXPECT_EQ(second->get_icon_state(), PlayerIconState::Empty);
    EXPECT_EQ(src_of(second->get_device_icon()), "icons/RecordBorder.svg");
    EXPECT_FALSE(displayed(modal()->get_keep_players_button()));
    EXPECT_FALSE(modal()->get_confirm_button()->is_enabled());
    EXPECT_FALSE(modal()->get_retry_button()->is_enabled());
    EXPECT_EQ(focused(), modal()->get_focus_sink());
    // Back while players are awaited does nothing.
    back();
    EXPECT_TRUE(talvexinput::is_assigning_players());

    // The second controller's button claims slot 1.
    press_button(*pads[1], SDL_CONTROLLER_BUTTON_A);
    frame();
    EXPECT_EQ(first->get_icon_state(), PlayerIconState::Controller);
    EXPECT_EQ(src_of(first->get_device_icon()), "icons/Cont.svg");
    EXPECT_EQ(local_color(first->get_frame(), P::BackgroundColor), theme(ThemeColor::PrimaryA20));
    EXPECT_EQ(second->get_icon_state(), PlayerIconState::Waiting);
    EXPECT_TRUE(modal()->get_confirm_button()->is_enabled());
    EXPECT_TRUE(modal()->get_retry_button()->is_enabled());
    // A tenth of a second after the press the icon is still enlarged.
    set_time_ms(1100);
    press_button(*pads[1], SDL_CONTROLLER_BUTTON_B);
    set_time_ms(1200);
    frame();
    const float g = PlayerCard::activity_jump(0.1);
    EXPECT_NEAR(g, 0.6f, 1e-5f);
    EXPECT_EQ(local_color(first->get_device_icon(), P::Color), theme(ThemeColor::Text, 200 + static_cast<int>(55 * g)));
    set_time_ms(1500);
    frame();
    EXPECT_EQ(local_color(first->get_device_icon(), P::Color), theme(ThemeColor::Text, 200));

    // A key claims slot 2.
    press_key(SDL_SCANCODE_K);
    frame();
    EXPECT_EQ(second->get_icon_state(), PlayerIconState::Keyboard);

    click(modal()->get_confirm_button());
    EXPECT_FALSE(talvexinput::is_assigning_players());
    frame();
    EXPECT_TRUE(modal()->get_is_open()) << "closed by the input layer's next pass";
    pump();
    frame();
    EXPECT_FALSE(modal()->get_is_open());
    EXPECT_FALSE(is_context_shown(get_assign_players_context()));
    ConfigPageControls* page = get_current_controls_page();
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    EXPECT_EQ(page->get_player_cards()[0]->get_icon_state(), PlayerIconState::Controller);
    EXPECT_EQ(page->get_player_cards()[1]->get_icon_state(), PlayerIconState::Keyboard);
    SDL_GameController* claimed = talvexinput::find_controller(pads[1]->instance_id());
    EXPECT_EQ(talvexinput::get_player_device(0, false).controller, claimed);
    // The controller player's choices: its controller's own profile, then the
    // single-player controller profile; the keyboard player's: its own
    // keyboard profile, then the single-player one.
    const std::int32_t own = talvexinput::get_controller_profile(claimed);
    ASSERT_GE(own, 0);
    const std::vector<SelectOption>& pad_options = page->get_player_cards()[0]->get_profile_options();
    ASSERT_EQ(pad_options.size(), 2u);
    EXPECT_EQ(pad_options[0].value, std::to_string(own));
    EXPECT_EQ(pad_options[1].text, "Controller (SP)");
    const std::vector<SelectOption>& key_options = page->get_player_cards()[1]->get_profile_options();
    ASSERT_EQ(key_options.size(), 2u);
    EXPECT_EQ(key_options[0].value, std::to_string(talvexinput::find_mp_keyboard_profile(1)));
    EXPECT_EQ(key_options[1].text, "Keyboard (SP)");
    (void)pad;
}

TEST_F(AssignPlayersTest, AKeyboardPlayerBringsThePillThatAddsAnotherKeyboard) {
    open_controls(3, false);
    press_assign_players();
    frame();
    press_key(SDL_SCANCODE_J);
    frame();
    PlayerCard* second = modal()->get_player_cards()[1];
    ASSERT_NE(second->get_add_keyboard_pill(), nullptr);
    EXPECT_EQ(src_of(second->get_add_keyboard_pill()->get_icon()), "icons/PlusKeyboard.svg");
    EXPECT_EQ(modal()->get_player_cards()[2]->get_add_keyboard_pill(), nullptr);
    click(second->get_add_keyboard_pill());
    frame();
    EXPECT_EQ(second->get_icon_state(), PlayerIconState::Keyboard);
    EXPECT_EQ(second->get_add_keyboard_pill(), nullptr);
    EXPECT_NE(modal()->get_player_cards()[2]->get_add_keyboard_pill(), nullptr);
}

TEST_F(AssignPlayersTest, KeepPlayersAndReassignWithoutARunningAssignmentAndBackTwice) {
    open_controls(2, true);
    press_assign_players();
    EXPECT_FALSE(talvexinput::is_assigning_players()) << "enough players: no new assignment";
    frame();
    EXPECT_TRUE(displayed(modal()->get_keep_players_button()));
    EXPECT_TRUE(modal()->get_keep_players_button()->is_enabled());
    EXPECT_EQ(focused(), modal()->get_keep_players_button());
    EXPECT_EQ(shown_text(modal()->get_retry_button()->get_label()), "Reassign");
    EXPECT_FALSE(displayed(modal()->get_confirm_button()));

    // Reassign starts a new assignment and gives the focus to the sink.
    click(modal()->get_retry_button());
    frame();
    EXPECT_TRUE(talvexinput::is_assigning_players());
    EXPECT_FALSE(displayed(modal()->get_keep_players_button()));
    EXPECT_EQ(focused(), modal()->get_focus_sink());
    EXPECT_EQ(shown_text(modal()->get_retry_button()->get_label()), "Retry");

    // A key joins; the focus goes elsewhere, then Keep players ends it all.
    press_key(SDL_SCANCODE_J);
    frame();
    talvexinput::stop_player_assignment();
    pump();
    frame();
    EXPECT_FALSE(modal()->get_is_open());

    // Opened again: the first Back focuses Keep players, the second keeps them.
    press_assign_players();
    frame();
    with_modal_context([&] { modal()->get_retry_button()->focus(); });
    back();
    EXPECT_EQ(focused(), modal()->get_keep_players_button());
    back();
    pump();
    frame();
    EXPECT_FALSE(modal()->get_is_open());
    EXPECT_EQ(talvexinput::get_player_device_kind(0, false), 1) << "the keyboard player stayed";
}

TEST_F(AssignPlayersTest, ThirteenSlotsScrollInTheirAreaWithBorders) {
    open_controls(13, false);
    press_assign_players();
    frame();
    Element* area = modal()->get_cards_area();
    ASSERT_EQ(modal()->get_player_cards().size(), 13u);
    ASSERT_EQ(area->get_children().size(), 4u);
    EXPECT_EQ(area->get_children()[3]->get_children().size(), 4u) << "one card and three fillers";
    EXPECT_FLOAT_EQ(local_float(area, P::MaxHeight), 528.0f);
    EXPECT_FLOAT_EQ(local_float(area, P::BorderTopWidth), theme_border_width);
    EXPECT_FLOAT_EQ(local_float(area, P::BorderBottomWidth), theme_border_width);
    EXPECT_EQ(local_color(area, P::BorderTopColor), theme(ThemeColor::Border));
    EXPECT_FLOAT_EQ(local_float(modal()->get_player_cards()[5], P::MarginTop), -20.0f);
}

// The input layer asks for the close on the main thread while the UI thread
// draws: the modal closes at its next frame, on the UI thread.
TEST_F(AssignPlayersTest, ACloseFromTheMainThreadIsCarriedOutAtTheNextFrame) {
    open_controls(2, true);
    const auto close = talvexinput::get_ui_services().close_assign_players_modal;
    ASSERT_NE(close, nullptr);
    for (int round = 0; round < 5; ++round) {
        press_assign_players();
        frame();
        ASSERT_TRUE(modal()->get_is_open());
        std::atomic<bool> stop = false;
        std::atomic<int> calls = 0;
        std::thread main_thread([&] {
            while (!stop.load()) {
                close();
                calls.fetch_add(1);
            }
        });
        while (calls.load() == 0) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(modal()->get_is_open()) << "nothing changes off the UI thread";
        frame();
        stop = true;
        main_thread.join();
        EXPECT_FALSE(modal()->get_is_open()) << round;
        EXPECT_FALSE(is_context_shown(get_assign_players_context()));
        frame();
    }
    // A close asked for before an opening does not close the new one.
    close();
    press_assign_players();
    frame();
    EXPECT_TRUE(modal()->get_is_open());
}

TEST_F(AssignPlayersTest, EscapeShortOfPlayersLeavesTheIdleButtons) {
    open_controls(2, false);
    press_assign_players();
    frame();
    ASSERT_FALSE(displayed(modal()->get_keep_players_button()));
    press_key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(talvexinput::is_assigning_players());
    frame();
    EXPECT_TRUE(modal()->get_is_open());
    EXPECT_TRUE(displayed(modal()->get_keep_players_button()));
    EXPECT_FALSE(modal()->get_keep_players_button()->is_enabled()) << "nobody is assigned";
    EXPECT_TRUE(modal()->get_retry_button()->is_enabled());
    EXPECT_EQ(shown_text(modal()->get_retry_button()->get_label()), "Reassign");
    EXPECT_EQ(focused(), modal()->get_retry_button());
    EXPECT_FALSE(displayed(modal()->get_confirm_button()));
}

} // namespace
} // namespace talvexui::test
