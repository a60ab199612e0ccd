// The controls page: binding rows, player cards and their actions.

#include "talvexui/menus/controls_page.h"

#include <map>
#include <utility>

#include "menus_state_internal.h"
#include "talvexinput/events.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/menus/assign_players_modal.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

using talvexinput::GameInput;
using talvexinput::InputDevice;

// The page's area of the menus' state: the render counter the hook bumps
// (pages compare it with what they last rendered; a page is never reached
// from another thread) and the live page (UI thread only).
detail::ControlsPageState& controls_page_state() {
    return detail::menus_state().controls;
}

} // namespace

// Nothing is drawn inside this call. The page compares the counter with its own rendered_version
// on its next update, so several requests made between two updates end in one render. A card's
// callback can therefore ask for a render that destroys the card without losing its element
// mid-call.
void request_controls_page_render() {
    controls_page_state().render_counter.fetch_add(1);
}

std::uint64_t get_controls_page_render_version() {
    return controls_page_state().render_counter.load();
}

// Null while no page is live: the constructor stores the pointer and the destructor clears it, so
// callers have to test the result.
ConfigPageControls* get_current_controls_page() {
    return controls_page_state().current_page;
}

// ---- GameInputRowsWrapper --------------------------------------------------------------------------

GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, std::string heading, bool menu_group)
    : Element(id, parent, 0u, "div", false), is_menu_group(menu_group) {
    set_display(Display::Block);
    if (!heading.empty()) {
        heading_label = get_current_context().create_element<Label>(this, std::string_view(heading), Typography {5});
        heading_label->set_margin_top(24.0f);
        heading_label->set_margin_left(20.0f);
        heading_label->set_margin_bottom(8.0f);
        heading_label->set_color(ThemeColor::PrimaryL);
    }
}

// ---- ConfigPageControls ------------------------------------------------------------------------------

ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent) : ConfigPage(id, parent, 0u) {
    controls_page_state().current_page = this;
    // Single player counts as editing from the start, so the body and footer go straight to the
    // binding rows and the player cards are not built. In multiplayer the cards come first, and
    // edit_profile() switches to the rows.
    multiplayer = !talvexinput::is_single_player_mode();
    player_count = multiplayer ? talvexinput::get_player_count() : 1;
    editing_player = !multiplayer;
    set_as_navigation_container(NavigationType::Vertical);
    name = "ConfigPageControls";
    // The version is read before the three renders. A request that arrives while they run leaves
    // the counter different from rendered_version, and a later update picks it up.
    rendered_version = controls_page_state().render_counter.load();
    render_header();
    render_body();
    render_footer();
}

ConfigPageControls::~ConfigPageControls() {
    // If a newer page has registered itself before this one is destroyed, the pointer belongs to
    // that page and must be left alone.
    if (controls_page_state().current_page == this) {
        controls_page_state().current_page = nullptr;
    }
}

void ConfigPageControls::request_render() {
    request_controls_page_render();
}

// Gives the device kind as the number of an InputDevice value; update_control_mappings() treats 1
// as the keyboard. In multiplayer it follows the device of selected_player, in single player the
// footer toggle, so selected_player must be set before this is used for a player.
int ConfigPageControls::edited_device_kind() const {
    if (multiplayer) {
        return talvexinput::get_player_device_kind(static_cast<std::uint32_t>(selected_player), false);
    }
    return keyboard_selected ? 1 : 0;
}

void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    // The end of a capture is found by polling. bind() sets awaiting_capture, and once no capture
    // is active the rows are read again, which also turns off the recording mark on the button.
    // The modal's prompts are refreshed only when the captured input was a menu input.
    if (awaiting_capture && !talvexinput::is_binding_capture_active()) {
        awaiting_capture = false;
        update_control_mappings();
        if (capture_is_menu_input) {
            config::get_config_modal()->update_prompts();
        }
    }
    const std::uint64_t requested = controls_page_state().render_counter.load();
    // The counter is loaded once, and that same value is stored before rendering. Loading it again
    // afterwards could swallow a request made during the render.
    if (requested != rendered_version) {
        rendered_version = requested;
        render_header();
        render_body();
        render_footer();
    }
    // Asking for the next update here keeps the polling above alive; without it neither a finished
    // capture nor a render request would be noticed.
    queue_update();
}

// Header elements are created on first need and then shown or hidden, unlike the body and footer,
// which are rebuilt. Each pointer must be tested for null, because the element for the other mode
// may not have been created yet.
void ConfigPageControls::render_header() {
    if (!multiplayer) {
        hide_header();
        return;
    }
    show_header();
    header->set_as_navigation_container(NavigationType::Horizontal);
    ContextId context = get_current_context();
    if (editing_player) {
        const std::string text = "Editing: " + talvexinput::get_input_profile_name(profile_index);
        if (editing_label != nullptr) {
            // editing_text holds what the label shows, so a render with an unchanged profile name
            // leaves the label's text untouched.
            if (text != editing_text) {
                editing_label->set_text(text);
            }
        } else {
            editing_label = context.create_element<Label>(header->left, text, LabelStyle::Normal);
        }
        editing_text = text;
        editing_label->show();
    } else if (editing_label != nullptr) {
        editing_label->hide();
    }

    if (editing_player) {
        if (go_back_button == nullptr) {
            go_back_button =
                context.create_element<Button>(header->right, std::string("Go back"), ButtonStyle::Tertiary, large_button_size);
            go_back_button->add_pressed_callback([this] { go_back(); });
            go_back_button->set_as_primary_focus(true);
        }
        go_back_button->show();
        // Both buttons live in header->right, so showing one has to hide the other, if it exists.
        if (assign_players_button != nullptr) {
            assign_players_button->hide();
        }
        return;
    }
    if (assign_players_button == nullptr) {
        assign_players_button =
            context.create_element<Button>(header->right, std::string("Assign players"), ButtonStyle::Primary, large_button_size);
        assign_players_button->add_pressed_callback([this] { assign_players(); });
        assign_players_button->set_as_primary_focus(true);
    }
    if (go_back_button != nullptr) {
        go_back_button->hide();
    }
    assign_players_button->show();
}

// Chooses between the two views. The cards use the left column alone, while the rows also need the
// right column for the description of the focused input.
void ConfigPageControls::render_body() {
    if (multiplayer && !editing_player) {
        body->right->set_display(Display::None);
        render_body_players();
        return;
    }
    body->right->set_display(Display::Flex);
    body->set_as_navigation_container(NavigationType::Horizontal);
    render_control_mappings();
    // Clearing the column destroys the label of the previous render, so description_label is given
    // a new element straight away.
    body->right->clear_children();
    description_label = get_current_context().create_element<Element>(body->right, 0u, std::string("p"), true);
    description_label->set_text("");
}

void ConfigPageControls::render_footer() {
    if (multiplayer && !editing_player) {
        hide_footer();
        return;
    }
    show_footer();
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->left->clear_children();
    // The old toggle went with the cleared footer, and multiplayer does not create another, so the
    // pointer must not keep its earlier value.
    device_toggle = nullptr;
    ContextId context = get_current_context();
    if (!multiplayer) {
        device_toggle = context.create_element<IconToggle>(
            footer->left, std::string_view("icons/Cont.svg"), std::string_view("icons/Keyboard.svg"), ToggleSize::Large);
        // The state is restored before the callback is added, so rebuilding the footer cannot run
        // toggle_device().
        device_toggle->set_checked(keyboard_selected);
        device_toggle->add_checked_callback([this](bool on) { toggle_device(on); });
    }
    footer->right->clear_children();
    reset_button = context.create_element<Button>(footer->right, std::string("Reset to defaults"), ButtonStyle::Warning, large_button_size);
    reset_button->add_pressed_callback([this] { reset_profile(); });
}

void ConfigPageControls::render_body_players() {
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_max_height(100.0f, Unit::Percent);
    body->left->clear_children();
    // The cards were children of the cleared column, so their pointers have to be dropped before
    // new ones are added.
    player_cards.clear();
    // The rows view's elements went with the column.
    input_rows.clear();
    row_wrappers.clear();
    // With a null label focus_row() does nothing, which is what the card view needs, as it has no
    // description to show.
    description_label = nullptr;

    Element* list = body->left;
    list->set_display(Display::Block);
    list->set_padding_top(0.0f);
    list->set_padding_bottom(0.0f);
    list->set_padding_left(64.0f);
    list->set_padding_right(64.0f);
    list->set_as_navigation_container(NavigationType::VerticalGrid);
    list->set_position(Position::Relative);
    list->set_height_auto();
    list->set_max_height(100.0f, Unit::Percent);
    list->set_overflow_y(Overflow::Auto);

    ContextId context = get_current_context();
    const std::size_t count = player_count;
    Element* row = nullptr;
    std::size_t i = 0;
    // Cards are laid out in rows of four. With 3 players the inner loop breaks at i = 3 and leaves
    // three centred cards. With 6, the second row gets cards 4 and 5 and two empty 256-wide
    // fillers, i ends at 8, and the fillers keep the centred cards in line with the row above.
    // With 0 players no row is made.
    while (count > 0 && count > i) {
        row = context.create_element<Element>(list);
        row->set_as_navigation_container(NavigationType::HorizontalGrid);
        row->set_display(Display::Flex);
        row->set_flex_direction(FlexDirection::Row);
        row->set_justify_content(JustifyContent::Center);
        row->set_align_items(AlignItems::Center);
        row->set_width(100.0f, Unit::Percent);
        row->set_height_auto();
        row->set_gap(64.0f);
        row->set_margin_bottom(-64.0f);
        for (int position = 0; position < 4; ++position, ++i) {
            if (count < 5 && i >= count) {
                break;
            }
            if (i < count) {
                PlayerCard* card = context.create_element<PlayerCard>(row, static_cast<int>(i), false);
                card->profile_selected_callback = [this](int player, int profile) { select_profile(player, profile); };
                card->edit_profile_callback = [this](int player) { edit_profile(player); };
                if (i == 0) {
                    card->set_as_primary_focus(true);
                }
                player_cards.push_back(card);
            } else {
                context.create_element<Element>(row)->set_width(256.0f);
            }
        }
    }
    // The negative margin is meant for the space between rows, so the last one goes back to zero.
    // row is null when there are no players.
    if (row != nullptr) {
        row->set_margin_bottom(0.0f);
    }

    // Set by go_back() so that focus returns to the card whose profile was being edited. The flag
    // is cleared first and works for one render; the range check covers a selected_player with no
    // card in the new list.
    if (focus_selected_card) {
        focus_selected_card = false;
        if (selected_player >= 0 && static_cast<std::size_t>(selected_player) < player_cards.size()) {
            PlayerCard* card = player_cards[static_cast<std::size_t>(selected_player)];
            card->request_focus();
            card->queue_update();
        }
    }
}

// Builds the rows view from scratch. The order matters: the column is cleared, the inputs are
// collected, the rows are made from them, their bindings are filled in, and only then can the
// first button take the focus.
void ConfigPageControls::render_control_mappings() {
    Element* column = body->left;
    column->clear_children();
    player_cards.clear();
    column->set_display(Display::Block);
    column->set_padding(0.0f);
    column->set_as_navigation_container(NavigationType::Vertical);
    column->set_position(Position::Relative);
    column->set_height(100.0f, Unit::Percent);
    column->set_max_height(100.0f, Unit::Percent);
    column->set_overflow_y(Overflow::Auto);

    ContextId context = get_current_context();
    Element* scroll = context.create_element<Element>(column);
    scroll->set_display(Display::Block);
    scroll->set_width(100.0f, Unit::Percent);
    scroll->set_max_height(100.0f, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    scroll->set_as_navigation_container(NavigationType::VerticalGrid);
    scroll->set_padding_left(8.0f);
    scroll->set_padding_right(8.0f);

    input_rows.clear();
    collect_game_inputs();
    // In single player the profile depends on the chosen device. In multiplayer edit_profile() has
    // already set profile_index, and it must be kept.
    if (!multiplayer) {
        profile_index = keyboard_selected ? talvexinput::get_sp_keyboard_profile_index() : talvexinput::get_sp_controller_profile_index();
    }
    row_wrappers.clear();
    // Game inputs come before menu inputs, an order update_control_mappings() relies on. A group
    // with no inputs gets no wrapper, so its heading does not appear either.
    for (GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        if (group->inputs.empty()) {
            continue;
        }
        GameInputRowsWrapper* wrapper = context.create_element<GameInputRowsWrapper>(scroll, group->name, group == &menu_inputs);
        row_wrappers.push_back(wrapper);
        for (const GameInputContext& input_context : group->inputs) {
            const GameInput input = input_context.input;
            GameInputRow* row = context.create_element<GameInputRow>(
                wrapper, input_context, [this, input] { focus_row(input); }, [this](GameInput bound, int slot) { bind(bound, slot); },
                [this](GameInput cleared, bool reset) { clear_or_reset(cleared, reset); });
            input_rows.push_back(row);
            row->set_as_navigation_container(NavigationType::HorizontalGrid);
        }
    }
    // New rows hold no bindings yet. This call fills them and needs both input_rows and
    // row_wrappers to be complete.
    update_control_mappings();
    if (focus_first_binding) {
        if (!input_rows.empty()) {
            input_rows.front()->get_binding_buttons()[0]->focus();
        }
        // Cleared even when there are no rows, so that a later, unrelated render does not pull the
        // focus to the first button.
        focus_first_binding = false;
    }
}

// Splits the inputs into the two groups, keeping their index order within each. The vectors are
// refilled here, so pointers into them from an earlier call are no longer valid.
void ConfigPageControls::collect_game_inputs() {
    game_inputs.inputs.clear();
    menu_inputs.inputs.clear();
    for (std::uint32_t i = 0; i < talvexinput::game_input_count; ++i) {
        GameInputContext context {talvexinput::get_game_input_name(i), talvexinput::get_game_input_description(i),
            static_cast<GameInput>(i), talvexinput::can_clear_game_input(static_cast<std::int32_t>(i))};
        (talvexinput::is_menu_input(i) ? menu_inputs : game_inputs).inputs.push_back(std::move(context));
    }
}

// Refreshes the existing rows without rebuilding them, so the focus and scroll position are not
// disturbed by new elements. It runs after a capture, a reset, a clear or a device change. In the
// multiplayer card view there are no rows, and it returns early.
void ConfigPageControls::update_control_mappings() {
    if (!multiplayer) {
        selected_player = 0;
        profile_index = keyboard_selected ? talvexinput::get_sp_keyboard_profile_index() : talvexinput::get_sp_controller_profile_index();
    } else if (!editing_player) {
        return;
    }
    const bool keyboard = edited_device_kind() == 1;
    // The loop may stop at the menu group because that wrapper is the last one, so the margins of
    // both have been reset by then. Menu inputs are hidden while the keyboard is edited.
    for (GameInputRowsWrapper* wrapper : row_wrappers) {
        wrapper->set_margin_top(0.0f);
        wrapper->set_margin_bottom(0.0f);
        if (wrapper->is_menu_group) {
            if (keyboard) {
                wrapper->hide();
            } else {
                wrapper->show();
            }
            break;
        }
    }
    // The outer margins go to the visible wrappers only. With the keyboard the menu group is
    // hidden, so the game group is both first and last and gets 8 above and 8 below.
    GameInputRowsWrapper* first_shown = nullptr;
    GameInputRowsWrapper* last_shown = nullptr;
    for (GameInputRowsWrapper* wrapper : row_wrappers) {
        if (wrapper->get_display() != Display::None) {
            if (first_shown == nullptr) {
                first_shown = wrapper;
            }
            last_shown = wrapper;
        }
    }
    if (first_shown != nullptr) {
        first_shown->set_margin_top(8.0f);
        last_shown->set_margin_bottom(8.0f);
    }

    // One copy serves all rows, so they show the same state of the profile. It is indexed by the
    // input's numeric value, and the pair holds the bindings for the row's two buttons in slot
    // order.
    const talvexinput::ProfileMappings mappings = talvexinput::copy_profile_mappings(profile_index);
    for (GameInputRow* row : input_rows) {
        const auto& pair = mappings[static_cast<std::size_t>(row->get_input())];
        row->update_bindings({pair[0], pair[1]});
    }
}

// The pointers lead into the group vectors and stay valid until collect_game_inputs() runs again,
// so they should be used at once and not stored.
std::vector<GameInputContext*> ConfigPageControls::list_game_input_contexts() {
    std::vector<GameInputContext*> contexts;
    for (GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        for (GameInputContext& context : group->inputs) {
            contexts.push_back(&context);
        }
    }
    return contexts;
}

GameInputContext* ConfigPageControls::find_game_input_context(GameInput input) {
    for (GameInputContext* context : list_game_input_contexts()) {
        if (context->input == input) {
            return context;
        }
    }
    return nullptr;
}

// ---- Actions ------------------------------------------------------------------------------------------

void ConfigPageControls::go_back() {
    // The view changes at the next update, when the render sees editing_player as false and then
    // uses focus_selected_card.
    editing_player = false;
    focus_selected_card = true;
    request_render();
}

void ConfigPageControls::assign_players() {
    // Assignment is started only when players are still lacking; the modal opens in both cases.
    if (!talvexinput::has_enough_players()) {
        talvexinput::start_player_assignment();
    }
    open_assign_players_modal();
}

// A profile is stored per player and device kind, so a player without a device has nowhere to keep
// the choice and the call is ignored.
void ConfigPageControls::select_profile(int player, int profile) {
    const int kind = talvexinput::get_player_device_kind(static_cast<std::uint32_t>(player), false);
    if (kind != static_cast<int>(InputDevice::None)) {
        talvexinput::set_player_profile(player, profile, static_cast<InputDevice>(kind));
    }
}

// Without a device there is no profile to look up, so the card view stays. Otherwise profile_index
// and the flags are set before the render is requested, because the header text, the rows and the
// first focus all depend on them.
void ConfigPageControls::edit_profile(int player) {
    selected_player = player;
    const int kind = talvexinput::get_player_device_kind(static_cast<std::uint32_t>(player), false);
    if (kind == static_cast<int>(InputDevice::None)) {
        return;
    }
    profile_index = talvexinput::get_player_profile(player, static_cast<InputDevice>(kind));
    editing_player = true;
    focus_first_binding = true;
    request_render();
}

// No full render is needed: update_control_mappings() switches profile_index to the device's
// profile and shows or hides the menu group.
void ConfigPageControls::toggle_device(bool keyboard) {
    keyboard_selected = keyboard;
    update_control_mappings();
}

void ConfigPageControls::reset_profile() {
    talvexinput::reset_profile_bindings(profile_index, static_cast<InputDevice>(edited_device_kind()));
    update_control_mappings();
}

void ConfigPageControls::focus_row(GameInput input) {
    if (description_label == nullptr) {
        return;
    }
    const GameInputContext* context = find_game_input_context(input);
    description_label->set_text(context != nullptr ? context->description : std::string());
}

// The capture is addressed by player, not by profile; single player uses player 0, set in
// update_control_mappings(). The call returns before a key is pressed, so the kind of input is
// remembered for process_event(), which sees only that the capture has ended.
void ConfigPageControls::bind(GameInput input, int slot) {
    talvexinput::start_binding_capture(selected_player, static_cast<std::int32_t>(input), slot, edited_device_kind());
    awaiting_capture = true;
    capture_is_menu_input = talvexinput::is_menu_input(static_cast<std::uint32_t>(input));
}

// Rows whose input may be cleared send false, the others send true. Resetting needs the device
// kind to find the defaults, while clearing needs just the profile and the input.
void ConfigPageControls::clear_or_reset(GameInput input, bool reset) {
    if (reset) {
        talvexinput::reset_game_input_bindings(profile_index, static_cast<InputDevice>(edited_device_kind()), input);
    } else {
        talvexinput::clear_game_input_bindings(profile_index, input);
    }
    update_control_mappings();
}

} // namespace talvexui
