// The Sound and Controls tabs on a running UI without a GPU: the main volume
// and its file, "controls.json" written on leaving the controls tab, the
// controls page in single-player and multiplayer mode (rows, groups, margins,
// header and footer, descriptions, clear and reset, captures and the prompt
// row, player cards, "Edit Profile" and "Go back"), the binding buttons
// (texts, question icon, recording mark and its pulse, disabled state), and
// the page's re-render counter bumped from another thread while tab switches
// destroy pages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <thread>

#include "config_fixture.h"
#include "nucleon/timers.h"
#include "talvexinput/events.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexinput/ui_services.h"
#include "talvexui/document.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/slider.h"
#include "uiengine/element.h"

namespace talvexui::test {
namespace {

using talvexinput::GameInput;
using talvexinput::InputField;

// Builds the field that a key press is stored as: 1 in front for the keyboard, then the scancode.
// The key event test further down compares a captured key with this form.
constexpr InputField key_field(SDL_Scancode scancode) {
    return InputField {1, static_cast<std::int32_t>(scancode)};
}

class ControlsPageTest : public ConfigTest {
protected:
    // Controls, then Sound, as the program registers them; the dialog open
    // on Controls after one frame.
    void open_controls() {
        // The mode is settled before the tabs are created, because the page builds either the
        // input rows or the player cards from it.
        if (!multiplayer) {
            talvexinput::set_single_player_mode(true);
        }
        config::create_controls_tab("Controls");
        config::create_sound_tab("Sound");
        config::finalize();
        if (multiplayer) {
            assign_keyboards();
        }
        start();
        // The tab is chosen before the dialog opens, and the frame that follows lets the page
        // render, so page() and its rows can be used as soon as this helper returns.
        config::set_config_tab("controls");
        config::open_config_modal();
        frame();
    }
    // Set through keyboard_players(), which has to be called before open_controls() to have an
    // effect.
    bool multiplayer = false;
    // Asked anew on each call because switching tabs destroys the page. A pointer taken from here
    // must not be kept across set_config_tab().
    ConfigPageControls* page() { return get_current_controls_page(); }
    ContextId modal_context() { return config::get_config_modal_context_id(); }

    // An event delivered to the element with the dialog's context open.
    void send(Element* element, const Event& event) {
        // Handlers may create or change elements, which needs the context open. The tests close
        // their own opening before they call this, so openings are not nested.
        const ContextId context = modal_context();
        context.open();
        element->handle_event(event);
        context.close();
    }
    // The event goes straight to the element without a search by position, so the coordinates do
    // not matter.
    void click(Element* element) { send(element, Event::click(0, 0)); }

    // Looks the row up among those the page has now. An input without a row is recorded as a
    // failure that names its number, and null is returned.
    GameInputRow* row(GameInput input) {
        for (GameInputRow* r : page()->get_input_rows()) {
            if (r->get_input() == input) {
                return r;
            }
        }
        ADD_FAILURE() << "no row for input " << static_cast<int>(input);
        return nullptr;
    }
    // Runs a frame first so that a waiting refresh reaches the label, and looks up the row after
    // it, since a frame may rebuild the rows. The slot is 0 or 1, one for each binding button.
    std::string shown(GameInput input, int slot) {
        frame();
        return shown_text(row(input)->get_binding_buttons()[static_cast<std::size_t>(slot)]->get_label());
    }
    // Reads from the input layer and not from the page, so a test can compare what is stored with
    // what is shown.
    static InputField binding(std::int32_t profile, GameInput input, std::size_t slot) {
        return talvexinput::read_binding(profile, input, slot);
    }
    static std::int32_t sp_controller() { return talvexinput::get_sp_controller_profile_index(); }
    static std::int32_t sp_keyboard() { return talvexinput::get_sp_keyboard_profile_index(); }

    // Multiplayer with the keyboard as player 1 (and player 2 when asked),
    // from an assignment confirmed once the input configuration is loaded
    // (loading gives player 1 the single-player profiles).
    void keyboard_players(std::uint64_t maximum, int keyboards) {
        // Just notes the wishes; open_controls() carries them out at the right point.
        multiplayer = true;
        player_maximum = maximum;
        keyboard_count = keyboards;
    }
    void assign_keyboards() const {
        // Single-player mode is left first, then the range is set, and the devices are added
        // between start and confirm. With a maximum of 2 and one keyboard, player 1 gets the
        // keyboard and player 2 is shown without a device.
        talvexinput::set_single_player_mode(false);
        talvexinput::set_player_count_range(1, player_maximum);
        talvexinput::start_player_assignment();
        for (int i = 0; i < keyboard_count; ++i) {
            talvexinput::add_keyboard_to_assignment();
        }
        talvexinput::confirm_player_assignment();
    }
    std::uint64_t player_maximum = 4;
    int keyboard_count = 0;

    // Moves the hand-driven clock so that the runtime's time reads `ns`.
    void set_time_since_start(std::int64_t ns) {
        // The clock can only be moved forward by a difference: at 100 ms a target of 375 ms
        // advances it by 275 ms. The assertion guards the cast, since a target in the past would
        // turn into a huge unsigned step. It leaves this helper alone; the calling test goes on.
        const std::int64_t now = nucleon::time_since_start();
        ASSERT_LE(now, ns);
        clock.advance_by(static_cast<std::uint64_t>(ns - now));
    }

    // Reads the element's own property: an unset one counts as displayed and the value 0 as
    // hidden. A hidden parent is not noticed, so the tests ask about the element that is switched
    // itself.
    static bool displayed(const Element* element) {
        const uiengine::Property* display = local(element, P::Display);
        return display == nullptr || display->as_float() != 0.0f;
    }
};

// ---- Sound tab ----------------------------------------------------------------------------------

TEST_F(ControlsPageTest, MainVolumeNamesTheMissingStepThenFollowsTheSliderBeforeTheTabIsLeft) {
    // Must come before open_controls(), which creates the sound tab.
    try {
        config::get_main_volume();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sound config has not been created yet. Call create_sound_tab() first.");
    }
    open_controls();
    EXPECT_EQ(config::get_main_volume(), 100.0);
    config::set_config_tab("sound");
    frame();
    // Going to the sound tab left the controls tab, and that is the moment its file is written.
    EXPECT_TRUE(std::filesystem::exists(app / "controls.json"));
    ConfigPageOptionsMenu* sound_page = shown_page();
    ASSERT_NE(sound_page, nullptr);
    ASSERT_EQ(sound_page->get_option_rows().size(), 1u);
    auto* slider_row = dynamic_cast<ConfigOptionNumber*>(sound_page->get_option_rows()[0]);
    ASSERT_NE(slider_row, nullptr);
    const ContextId context = modal_context();
    context.open();
    // The change goes through the slider and not through the option, so it tests the path a user's
    // drag takes. The context has to be open while the slider updates its elements.
    slider_row->get_slider()->set_value_internal(40.0, false, true);
    context.close();
    // The accessor gives 40 at once while the file still has the default 100; leaving the tab
    // below brings the file up to date.
    EXPECT_EQ(config::get_main_volume(), 40.0);
    EXPECT_EQ(nlohmann::json::parse(file_text("sound.json")).at("main_volume"), 100.0) << "written when the tab is left";

    config::set_config_tab("controls");
    const nlohmann::json sound = nlohmann::json::parse(file_text("sound.json"));
    EXPECT_EQ(sound.at("main_volume"), 40.0);
}

TEST_F(ControlsPageTest, AFreshSoundFileHoldsAHundredAndLeavingControlsWritesItsFileUnchanged) {
    open_controls();
    // Loading does not create the file. Without this check, the file read after the tab switch
    // might have been there from the start.
    ASSERT_FALSE(std::filesystem::exists(app / "controls.json"));
    config::set_config_tab("sound");
    const nlohmann::json controls = nlohmann::json::parse(file_text("controls.json"));
    EXPECT_EQ(controls.at("version"), 3);
    EXPECT_EQ(controls.at("profiles").size(), 2u);
    // Leaves the sound tab without having touched the slider, so what is written must still be the
    // default.
    config::set_config_tab("controls");
    EXPECT_EQ(nlohmann::json::parse(file_text("sound.json")).at("main_volume"), 100.0);
}

// ---- Single-player page ---------------------------------------------------------------------------

TEST_F(ControlsPageTest, SinglePlayerShowsTwentyFourRowsInTwoGroupsAndKeyboardHidesTheMenuGroup) {
    open_controls();
    ConfigPageControls* p = page();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->is_multiplayer());
    // The header and footer exist in both modes and are switched by their display property;
    // single-player mode shows the footer alone.
    EXPECT_FALSE(displayed(p->header));
    EXPECT_TRUE(displayed(p->footer));
    ASSERT_NE(p->get_device_toggle(), nullptr);
    // An unchecked toggle stands for the controller, which is why the profile shown first is the
    // controller's.
    EXPECT_FALSE(p->get_device_toggle()->is_checked());
    EXPECT_EQ(shown_text(p->get_reset_button()->get_label()), "Reset to defaults");
    ASSERT_EQ(p->get_input_rows().size(), 24u);
    ASSERT_EQ(p->get_row_wrappers().size(), 2u);
    GameInputRowsWrapper* games = p->get_row_wrappers()[0];
    GameInputRowsWrapper* menus = p->get_row_wrappers()[1];
    EXPECT_EQ(games->heading_label, nullptr);
    ASSERT_NE(menus->heading_label, nullptr);
    EXPECT_EQ(shown_text(menus->heading_label), "Menu Inputs");
    // The game group has no heading, so its 18 children are all rows; with the six menu rows that
    // makes the 24 counted above.
    EXPECT_EQ(games->get_children().size(), 18u);
    EXPECT_EQ(menus->get_children().size(), 7u); // heading and six rows
    EXPECT_EQ(p->get_profile_index(), sp_controller());
    // The outer margin of 8 belongs to the first and the last group on show. Two groups are
    // visible here, so the game group has it at the top and the menu group at the bottom.
    EXPECT_FLOAT_EQ(local_float(games, P::MarginTop), 8.0f);
    EXPECT_FLOAT_EQ(local_float(games, P::MarginBottom), 0.0f);
    EXPECT_FLOAT_EQ(local_float(menus, P::MarginBottom), 8.0f);
    // Controller defaults show as glyphs.
    EXPECT_EQ(shown(GameInput::A, 0), binding(sp_controller(), GameInput::A, 0).to_string());
    // Two empty texts would also be equal, so the line above proves something only if the text is
    // not empty.
    EXPECT_FALSE(shown(GameInput::A, 0).empty());

    // The toggle switched to the keyboard.
    send(p->get_device_toggle(), Event::click(0, 0));
    EXPECT_EQ(p->get_profile_index(), sp_keyboard());
    // The group is hidden and not removed, so the page still has all its rows.
    EXPECT_FALSE(displayed(menus));
    EXPECT_FLOAT_EQ(local_float(games, P::MarginTop), 8.0f);
    // With the menu group hidden the game group is also the last one on show, so it takes over the
    // bottom margin and goes from 0 to 8.
    EXPECT_FLOAT_EQ(local_float(games, P::MarginBottom), 8.0f);
    EXPECT_EQ(shown(GameInput::A, 0), binding(sp_keyboard(), GameInput::A, 0).to_string());
}

TEST_F(ControlsPageTest, TrailingButtonsClearOrResetAndFocusShowsTheDescription) {
    open_controls();
    struct Case {
        GameInput input;
        const char* icon;
    };
    // The icon tells what the button does: the trash can empties both slots and the reset arrow
    // restores the default. Of the menu inputs listed, opening the menu and accepting get a reset,
    // while going back and switching tabs can be cleared like a game input.
    const Case cases[] = {
        {GameInput::Y_AXIS_POS, "icons/Trash.svg"},
        {GameInput::TOGGLE_MENU, "icons/Reset.svg"},
        {GameInput::ACCEPT_MENU, "icons/Reset.svg"},
        {GameInput::BACK_MENU, "icons/Trash.svg"},
        {GameInput::TAB_RIGHT_MENU, "icons/Trash.svg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(row(c.input)->get_trailing_button()->get_svg()->get_rml_element()->attribute_or("src", ""), c.icon)
            << static_cast<int>(c.input);
    }
    const std::int32_t profile = sp_controller();
    // The binding must be filled to begin with, or clearing it would prove nothing.
    ASSERT_NE(binding(profile, GameInput::BACK_MENU, 0), InputField {});
    click(row(GameInput::BACK_MENU)->get_trailing_button());
    EXPECT_EQ(binding(profile, GameInput::BACK_MENU, 0), InputField {});
    EXPECT_EQ(binding(profile, GameInput::BACK_MENU, 1), InputField {});
    EXPECT_EQ(shown(GameInput::BACK_MENU, 0), "");

    const InputField toggle_default = binding(profile, GameInput::TOGGLE_MENU, 0);
    // Puts another binding in place first, so that the reset has something to undo.
    talvexinput::set_binding(profile, GameInput::TOGGLE_MENU, 0, InputField {3, 1});
    click(row(GameInput::TOGGLE_MENU)->get_trailing_button());
    EXPECT_EQ(binding(profile, GameInput::TOGGLE_MENU, 0), toggle_default);

    send(row(GameInput::APPLY_MENU), Event::focus(true));
    frame();
    // The label holds markup, so the expected description is escaped in the same way before the
    // two are compared.
    EXPECT_EQ(shown_text(page()->get_description_label()), escape_text(talvexinput::get_game_input_description(21)));
    // Hovering takes the description over from the focused row. This input has none, so the label
    // goes empty instead of keeping the previous text.
    send(row(GameInput::Y_AXIS_POS), Event::hover(true));
    frame();
    EXPECT_EQ(shown_text(page()->get_description_label()), "");
}

TEST_F(ControlsPageTest, AFinishedCaptureRefreshesTheRowAndOnlyAMenuInputRebuildsThePromptRow) {
    open_controls();
    frame();
    Element* prompts = config::get_config_modal()->get_prompt_row();
    ASSERT_NE(prompts, nullptr);
    // A rebuilt prompt row has new children with new resource ids, so a changed id of the first
    // child reveals a rebuild. An empty row gives the default id.
    const auto first_prompt = [&] {
        return prompts->get_children().empty() ? ResourceId {} : prompts->get_children()[0]->get_resource_id();
    };

    struct Case {
        GameInput input;
        bool rebuilds;
    };
    // The prompts depend on menu bindings, so APPLY_MENU has to rebuild them and A must leave them
    // alone. Both directions are checked with the same steps.
    for (const Case c : {Case {GameInput::A, false}, Case {GameInput::APPLY_MENU, true}}) {
        const ResourceId before = first_prompt();
        BindingButton* button = row(c.input)->get_binding_buttons()[1];
        click(button);
        EXPECT_TRUE(button->is_recording());
        EXPECT_TRUE(talvexinput::is_binding_capture_active());
        // The input layer has to know which input it is recording for, because the captured field
        // is stored there and not by the button.
        EXPECT_EQ(talvexinput::get_binding_capture_game_input(), static_cast<std::int32_t>(c.input));
        frame();
        EXPECT_TRUE(button->is_recording()) << "the capture still runs";
        // Ends the capture as if a device had delivered this field. The page takes notice on the
        // next frame, so the button is examined after it.
        talvexinput::finish_binding_capture(InputField {3, 2});
        frame();
        EXPECT_FALSE(button->is_recording());
        EXPECT_EQ(binding(sp_controller(), c.input, 1), (InputField {3, 2}));
        EXPECT_EQ(shown(c.input, 1), (InputField {3, 2}).to_string());
        EXPECT_EQ(first_prompt() != before, c.rebuilds) << static_cast<int>(c.input);
    }
}

// ---- Binding buttons -------------------------------------------------------------------------------

TEST_F(ControlsPageTest, BindingButtonTextsRecordingAndDisabledState) {
    open_controls();
    const ContextId context = modal_context();
    context.open();
    Element* holder = context.create_element<Element>(page()->body->right);
    // The row is built with callbacks that do nothing, so a press changes the button itself but
    // neither starts a capture in the input layer nor stores a binding.
    GameInputRow* fresh = context.create_element<GameInputRow>(
        holder, GameInputContext {"Up", "", GameInput::Y_AXIS_POS, true}, [] {}, [](GameInput, int) {}, [](GameInput, bool) {});
    context.close();
    frame();
    EXPECT_EQ(fresh->get_name(), "GameInputRow (Up)");
    EXPECT_EQ(fresh->get_binding_buttons()[0]->get_name(), "BindingButton (Up Binding 0)");
    EXPECT_EQ(fresh->get_binding_buttons()[1]->get_name(), "BindingButton (Up Binding 1)");
    // A new row shows empty buttons; an empty binding never replaces a text.
    for (BindingButton* button : fresh->get_binding_buttons()) {
        EXPECT_EQ(button->get_binding_text(), "");
        EXPECT_EQ(shown_text(button->get_label()), "");
    }
    context.open();
    // The two fields go to the two buttons in order. The empty one leaves the first button blank,
    // and the second takes the key's text.
    fresh->update_bindings({InputField {}, key_field(SDL_SCANCODE_W)});
    context.close();
    EXPECT_EQ(fresh->get_binding_buttons()[0]->get_binding_text(), "");
    EXPECT_EQ(fresh->get_binding_buttons()[1]->get_binding_text(), key_field(SDL_SCANCODE_W).to_string());

    // A key without a name shows the question icon instead of "UNKNOWN".
    const InputField nameless {1, 509};
    // A precondition of the checks below: if this code had a name, the icon would rightly stay
    // away.
    ASSERT_EQ(nameless.to_string(), "UNKNOWN");
    context.open();
    fresh->update_bindings({nameless, key_field(SDL_SCANCODE_W)});
    context.close();
    frame();
    BindingButton* unknown = fresh->get_binding_buttons()[0];
    // The icon takes the label's place, and the label's text is emptied as well, so "UNKNOWN"
    // appears nowhere.
    EXPECT_FALSE(displayed(unknown->get_label()));
    EXPECT_TRUE(displayed(unknown->get_unknown_icon()));
    EXPECT_EQ(shown_text(unknown->get_label()), "");

    // Recording: the mark shows, the label fades; the dot pulses with the clock.
    BindingButton* button = fresh->get_binding_buttons()[1];
    click(button);
    // Both opacities change within the press itself; no frame has run since the click.
    EXPECT_FLOAT_EQ(local_float(button->get_recording_overlay(), P::Opacity), 1.0f);
    EXPECT_FLOAT_EQ(local_float(button->get_label(), P::Opacity), 0.0f);
    struct Pulse {
        std::int64_t ms;
        float scale;
    };
    // The times must rise because the clock cannot go back. They lie 750 ms apart and give two
    // clearly different scales, so a dot that does not move would fail one of them.
    for (const Pulse pulse : {Pulse {375, 0.925f}, Pulse {1125, 0.775f}}) {
        // Milliseconds to nanoseconds: 375 becomes 375000000. The frame that follows lets the
        // button read the new time and set the dot's transform.
        set_time_since_start(pulse.ms * 1000000);
        frame();
        EXPECT_NEAR(BindingButton::record_dot_scale(pulse.ms), pulse.scale, 1e-4f);
        const uiengine::Property* transform = local(button->get_record_dot(), P::Transform);
        ASSERT_NE(transform, nullptr);
        // The scale is the first entry of the transform. It has to agree with record_dot_scale(),
        // which is checked apart from the element, so a mismatch shows which of the two is off.
        const auto& primitives = std::get<uiengine::TransformPtr>(transform->value)->primitives;
        ASSERT_FALSE(primitives.empty());
        EXPECT_NEAR(primitives[0].x, pulse.scale, 1e-4f) << pulse.ms;
    }
    // A second press hides the mark at once.
    click(button);
    EXPECT_FALSE(button->is_recording());
    EXPECT_FLOAT_EQ(local_float(button->get_recording_overlay(), P::Opacity), 0.0f);

    // Disabled: no clicks, no focus, half opacity.
    int presses = 0;
    // Counts the presses that get through, which tells an ignored click from one that was handled
    // without a visible change.
    button->add_pressed_callback([&] { ++presses; });
    context.open();
    button->set_enabled(false);
    context.close();
    frame();
    click(button);
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(button->is_recording());
    EXPECT_FLOAT_EQ(local_float(button, P::Opacity), 0.5f);
    context.open();
    // focus() reports whether it succeeded. A disabled button has to refuse, or keyboard and
    // controller navigation could stop on it.
    EXPECT_FALSE(button->focus());
    context.close();
}

TEST_F(ControlsPageTest, ASecondPressHidesTheMarkWhileTheCaptureStillTakesTheNextKeyAndEscapeKeepsTheBinding) {
    open_controls();
    // Switches the page to the keyboard profile, so that the key events sent below are of the kind
    // it records.
    send(page()->get_device_toggle(), Event::click(0, 0));
    BindingButton* button = row(GameInput::B)->get_binding_buttons()[0];
    const InputField before = binding(sp_keyboard(), GameInput::B, 0);
    click(button);
    // The second press works on the mark alone. The input layer is not told to stop, so the next
    // key is still taken for this binding.
    click(button);
    EXPECT_FALSE(button->is_recording());
    EXPECT_TRUE(talvexinput::is_binding_capture_active());
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    // The binding is built from the scancode. The key symbol is filled in to match, as in a real
    // event.
    key.key.keysym.scancode = SDL_SCANCODE_K;
    key.key.keysym.sym = SDLK_k;
    talvexinput::handle_sdl_event(key);
    frame();
    EXPECT_EQ(binding(sp_keyboard(), GameInput::B, 0), key_field(SDL_SCANCODE_K));
    EXPECT_EQ(shown(GameInput::B, 0), key_field(SDL_SCANCODE_K).to_string());
    // Shows that K was not the binding from the start; otherwise the two checks above would pass
    // without any capture.
    EXPECT_NE(before, key_field(SDL_SCANCODE_K));

    click(button);
    EXPECT_TRUE(button->is_recording());
    // Escape ends the capture without being stored: the mark goes away and the binding is still
    // the K from the first round.
    key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    key.key.keysym.sym = SDLK_ESCAPE;
    talvexinput::handle_sdl_event(key);
    frame();
    EXPECT_FALSE(button->is_recording());
    EXPECT_EQ(binding(sp_keyboard(), GameInput::B, 0), key_field(SDL_SCANCODE_K));
}

// ---- Multiplayer page --------------------------------------------------------------------------------

TEST_F(ControlsPageTest, TwoPlayersShowOneRowOfCardsThenEditProfileAndGoBack) {
    keyboard_players(2, 1);
    open_controls();
    ConfigPageControls* p = page();
    ASSERT_TRUE(p->is_multiplayer());
    EXPECT_FALSE(p->is_editing_player());
    // The players view is the reverse of the single-player page: the header is shown, while the
    // footer and the right-hand side with the descriptions are hidden.
    EXPECT_TRUE(displayed(p->header));
    EXPECT_FALSE(displayed(p->footer));
    EXPECT_FALSE(displayed(p->body->right));
    ASSERT_NE(p->get_assign_players_button(), nullptr);
    ASSERT_EQ(p->body->left->get_children().size(), 1u);
    EXPECT_EQ(p->body->left->get_children()[0]->get_children().size(), 2u);
    ASSERT_EQ(p->get_player_cards().size(), 2u);
    PlayerCard* first = p->get_player_cards()[0];
    PlayerCard* second = p->get_player_cards()[1];
    EXPECT_EQ(first->get_icon_state(), PlayerIconState::Keyboard);
    // One keyboard was added for two players, so the second card has no device, and both its edit
    // button and its profile selection are disabled.
    EXPECT_EQ(second->get_icon_state(), PlayerIconState::None);
    EXPECT_TRUE(first->get_edit_profile_button()->is_enabled());
    EXPECT_FALSE(second->get_edit_profile_button()->is_enabled());
    EXPECT_FALSE(second->get_profile_select()->is_enabled());
    // The keyboard player's own profile is listed first.
    const std::int32_t own = talvexinput::find_mp_keyboard_profile(0);
    // A negative index would mean that no profile was found for player 1. The index is used below
    // as an option value and as the edited profile.
    ASSERT_GE(own, 0);
    ASSERT_GE(first->get_profile_options().size(), 2u);
    // The options carry the profile index as decimal text, hence the conversion. The single-player
    // keyboard profile comes second.
    EXPECT_EQ(first->get_profile_options()[0].value, std::to_string(own));
    EXPECT_EQ(first->get_profile_options()[1].value, std::to_string(sp_keyboard()));

    // A player without a device is not edited.
    click(second->get_edit_profile_button());
    frame();
    EXPECT_FALSE(p->is_editing_player());

    click(first->get_edit_profile_button());
    // The click just records the wish to edit. The page is rebuilt when it renders, so the 24 rows
    // must not be there yet.
    EXPECT_FALSE(p->is_multiplayer() && p->get_input_rows().size() == 24u) << "the rows come at the next frame";
    frame();
    EXPECT_TRUE(p->is_editing_player());
    EXPECT_EQ(p->get_profile_index(), own);
    EXPECT_EQ(shown_text(p->get_editing_label()), escape_text("Editing: " + talvexinput::get_input_profile_name(own)));
    ASSERT_NE(p->get_go_back_button(), nullptr);
    EXPECT_TRUE(displayed(p->get_go_back_button()));
    // The header swaps its buttons: while a profile is edited, "Go back" stands in for the button
    // that assigns players.
    EXPECT_FALSE(displayed(p->get_assign_players_button()));
    EXPECT_TRUE(displayed(p->footer));
    ASSERT_EQ(p->get_input_rows().size(), 24u);
    // A keyboard profile shows no menu inputs here either.
    EXPECT_FALSE(displayed(p->get_row_wrappers()[1]));
    const ContextId context = modal_context();
    context.open();
    // Focus moves to the first binding, so that a user without a mouse can go on at once. The
    // context has to be open to be asked for it.
    EXPECT_EQ(context.get_focused_element(), p->get_input_rows()[0]->get_binding_buttons()[0]);
    context.close();

    click(p->get_go_back_button());
    frame();
    frame();
    EXPECT_FALSE(p->is_editing_player());
    ASSERT_EQ(p->get_player_cards().size(), 2u);
    context.open();
    // Focus returns to the edit button of the player whose profile was being edited, and not to
    // the top of the page.
    EXPECT_EQ(context.get_focused_element(), p->get_player_cards()[0]->get_edit_profile_button());
    context.close();
    EXPECT_FALSE(displayed(p->get_editing_label()));
}

TEST_F(ControlsPageTest, FivePlayersFillTheLastRowWithPlaceholders) {
    keyboard_players(5, 1);
    open_controls();
    ConfigPageControls* p = page();
    ASSERT_EQ(p->get_player_cards().size(), 5u);
    const auto& rows = p->body->left->get_children();
    // Four cards fit in a row, so five players need two: four cards in the first, and one card
    // with three placeholders in the second.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->get_children().size(), 4u);
    ASSERT_EQ(rows[1]->get_children().size(), 4u);
    // Starts at 1 because child 0 is the fifth player's card. The placeholders are plain elements
    // of a fixed width that keep the card in its column.
    for (std::size_t i = 1; i < 4; ++i) {
        Element* placeholder = rows[1]->get_children()[i];
        EXPECT_EQ(dynamic_cast<PlayerCard*>(placeholder), nullptr);
        EXPECT_FLOAT_EQ(local_float(placeholder, P::Width), 256.0f);
    }
    // The negative margin pulls the next row closer, so the last row, with nothing after it, has
    // to have 0.
    EXPECT_FLOAT_EQ(local_float(rows[0], P::MarginBottom), -64.0f);
    EXPECT_FLOAT_EQ(local_float(rows[1], P::MarginBottom), 0.0f);
}

// ---- The re-render counter ---------------------------------------------------------------------------

// The input layer's hook bumps the counter from another thread without
// stopping while tab switches destroy and build pages on this one; no page is
// ever touched by the other thread (the sanitizers check), and the page built
// last renders on the next bump.
TEST_F(ControlsPageTest, RenderRequestsFromAnotherThreadSurviveTabSwitches) {
    keyboard_players(2, 1);
    open_controls();
    // The hook is copied out once, so the other thread calls it without going through the page or
    // the fixture.
    const auto hook = talvexinput::get_ui_services().request_controls_page_update;
    ASSERT_NE(hook, nullptr);
    std::atomic<bool> stop = false;
    std::atomic<int> bumps = 0;
    // This thread uses nothing but the hook and the two atomics. A gtest assertion or a call to
    // page() in here would break the rule that pages belong to the thread running the frames.
    std::thread main_thread([&] {
        while (!stop.load()) {
            hook();
            bumps.fetch_add(1);
        }
    });
    // Even rounds go to the sound tab and odd ones back to the controls. The last round is 19, so
    // the loop ends with a controls page, which the checks below need.
    for (int i = 0; i < 20; ++i) {
        config::set_config_tab(i % 2 == 0 ? "sound" : "controls");
        frame();
        frame();
    }
    // The switches may be over before the thread has done much, so this waits for at least 100
    // requests.
    while (bumps.load() < 100) {
        std::this_thread::yield();
    }
    stop = true;
    // The thread must have ended before the versions are compared, or another bump could slip in
    // between the frame and the check.
    main_thread.join();
    // Lets the page catch up with the last bump, whichever moment of the loop it fell into.
    frame();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->get_rendered_version(), get_controls_page_render_version());
    // A mark on the players view's first row: a rebuilt view has a new row
    // without it (the new row may well take the old one's address).
    page()->body->left->get_children().at(0)->get_rml_element()->set_attribute("data-before-bump");
    // A single request from this thread now, with nothing else running, so the rebuild seen below
    // can have no other cause.
    hook();
    frame();
    EXPECT_EQ(page()->get_rendered_version(), get_controls_page_render_version());
    EXPECT_FALSE(page()->body->left->get_children().at(0)->get_rml_element()->has_attribute("data-before-bump"))
        << "the players view was rebuilt";
}

} // namespace
} // namespace talvexui::test
