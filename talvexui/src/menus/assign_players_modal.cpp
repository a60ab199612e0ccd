// The assign-players modal and its context.

#include "talvexui/menus/assign_players_modal.h"

#include <string>
#include <variant>

#include "menus_state_internal.h"
#include "talvexinput/players.h"
#include "talvexinput/ui_services.h"
#include "talvexui/container.h"
#include "talvexui/document.h"
#include "talvexui/prompt.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"

namespace talvexui {

namespace {

// The modal's area of the menus' state. The modal pointer is written on the
// UI thread (construction, destruction) and read on the main thread by the
// close request; the close request is set by the input layer's close on the
// main thread and carried out by the modal's next Update on the UI thread.
detail::AssignPlayersState& assign_players_state() {
    return detail::menus_state().assign_players;
}

// A footer group holding buttons at one end.
Container* footer_group(ContextId context, Element* footer, JustifyContent justify) {
    Container* group = context.create_element<Container>(footer, FlexDirection::Row, justify, 0u);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(12.0f);
    return group;
}

} // namespace

AssignPlayersModal::AssignPlayersModal(ResourceId id, Element* parent)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    assign_players_state().modal = this;
    name = "AssignPlayersModal";
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::Transparent);
    // The modal starts hidden and stays so until open_in_context shows it.
    set_display(Display::None);
    set_as_navigation_container(NavigationType::Spatial);

    ContextId context = get_current_context();
    Element* box = create_modal_box(context, this, ThemeColor::Border);
    box->set_gap(20.0f);

    // An invisible button of no size that can hold keyboard focus while none of the real buttons
    // may be pressed. hold_focus and retry switch it on.
    focus_sink = context.create_element<Element>(box, 0u, std::string("button"), false);
    focus_sink->set_position(Position::Absolute);
    focus_sink->set_width(0.0f);
    focus_sink->set_height(0.0f);
    focus_sink->set_opacity(0.0f);
    focus_sink->enable_focus();

    Element* title = context.create_element<Element>(box);
    title->set_display(Display::Block);
    title->set_width(100.0f, Unit::Percent);
    title->set_height_auto();
    title->set_padding_top(16.0f);
    title->set_padding_left(20.0f);
    title->set_padding_right(20.0f);
    context.create_element<Label>(title, std::string("Assign Players"), LabelStyle::Normal);

    // Left empty here, since the number of players can change. rebuild_player_cards fills it on
    // opening and whenever the count differs.
    cards_area = context.create_element<Element>(box);
    cards_area->set_width(100.0f, Unit::Percent);
    cards_area->set_padding_left(20.0f);
    cards_area->set_padding_right(20.0f);
    cards_area->set_padding_top(0.0f);
    cards_area->set_padding_bottom(0.0f);

    Element* footer = context.create_element<Element>(box);
    footer->set_display(Display::Flex);
    footer->set_position(Position::Relative);
    footer->set_flex_direction(FlexDirection::Row);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_align_items(AlignItems::Center);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_width(100.0f, Unit::Percent);
    footer->set_height_auto();
    footer->set_padding_top(0.0f);
    footer->set_padding_bottom(20.0f);
    footer->set_padding_left(20.0f);
    footer->set_padding_right(20.0f);

    // The footer spreads its children apart, so this group sits at the left end and the next one
    // at the right.
    Container* left = footer_group(context, footer, JustifyContent::FlexStart);
    keep_players_button = context.create_element<Button>(left, std::string("Keep players"), ButtonStyle::Tertiary, large_button_size);
    keep_players_button->add_pressed_callback(talvexinput::stop_player_assignment);
    keep_players_button->set_enabled(false);

    Container* right = footer_group(context, footer, JustifyContent::FlexEnd);
    retry_button = context.create_element<Button>(right, std::string("Retry"), ButtonStyle::Warning, large_button_size);
    retry_button->add_pressed_callback([this] { retry(); });
    retry_button->set_enabled(false);
    confirm_button = context.create_element<Button>(right, std::string("Confirm"), ButtonStyle::Primary, large_button_size);
    confirm_button->add_pressed_callback(talvexinput::confirm_player_assignment);
    // All three buttons start disabled. update_buttons and the Update event enable them according
    // to the state of the assignment.
    confirm_button->set_enabled(false);
}

AssignPlayersModal::~AssignPlayersModal() {
    AssignPlayersModal* self = this;
    // The pointer is cleared only if it still names this modal, so destroying an old one leaves a
    // newer one registered. The local copy is needed because a failed exchange overwrites its
    // first argument.
    assign_players_state().modal.compare_exchange_strong(self, nullptr);
}

// Switches the footer between two sets of buttons. While an assignment runs, Retry and Confirm are
// shown. Otherwise it is Keep players and the same retry button, now labelled Reassign.
void AssignPlayersModal::update_buttons() {
    if (talvexinput::is_assigning_players()) {
        keep_players_button->set_display(Display::None);
        keep_players_button->set_enabled(false);
        // Retry stays disabled until the Update event finds enough assigned players, which is also
        // when Confirm is enabled.
        retry_button->set_enabled(false);
        retry_button->set_text("Retry");
        confirm_button->set_display(Display::Flex);
        // Remembers which set is on screen, so that Update can notice an assignment that ended
        // without a call to this method.
        buttons_show_running = true;
        return;
    }
    keep_players_button->set_display(Display::Flex);
    retry_button->set_enabled(true);
    retry_button->set_text("Reassign");
    keep_players_button->set_enabled(talvexinput::has_enough_players());
    // Focus goes to a button that can be pressed: Keep players when there are enough players for
    // it, otherwise Reassign, which was enabled above.
    if (keep_players_button->is_enabled()) {
        keep_players_button->focus();
    } else {
        retry_button->focus();
    }
    confirm_button->set_display(Display::None);
    buttons_show_running = false;
}

// Called on every Update. With take set, focus is pulled back to the sink each time, while
// enabling it is done once.
void AssignPlayersModal::hold_focus(bool take) {
    if (take) {
        if (!focus_sink->is_enabled()) {
            focus_sink->set_enabled(true);
            focus_sink->set_focus(true);
        }
        focus_sink->focus();
        return;
    }
    // The sink is switched off only after focus has moved to another element. Until then it stays
    // enabled, so that focus is not left on a disabled element, and a later Update tries again.
    if (focus_sink->is_enabled() && get_current_context().get_focused_element() != focus_sink) {
        focus_sink->set_enabled(false);
        focus_sink->set_focus(false);
    }
}

void AssignPlayersModal::rebuild_player_cards() {
    cards_area->clear_children();
    // The list holds plain pointers to the children just cleared, so it has to be emptied together
    // with them.
    player_cards.clear();
    const std::uint64_t count = talvexinput::get_player_count();
    // Twelve cards fill three rows of four, and a thirteenth starts a fourth row. From there on
    // the area is lower and gets a border and padding.
    const bool many = count >= 13;
    if (!many) {
        // Both branches set the same properties, because the area is reused: a rebuild that
        // crosses the limit in either direction has to undo the other branch's values. A property
        // added to one belongs in the other too.
        cards_area->set_max_height(1080.0f);
        cards_area->set_overflow_y(Overflow::Auto);
        cards_area->set_padding_top(0.0f);
        cards_area->set_padding_bottom(0.0f);
        cards_area->set_border_top_width(0.0f);
        cards_area->set_border_bottom_width(0.0f);
        cards_area->set_border_color(ThemeColor::Transparent);
    } else {
        cards_area->set_overflow_y(Overflow::Auto);
        cards_area->set_max_height(528.0f);
        cards_area->set_padding_top(20.0f);
        cards_area->set_padding_bottom(20.0f);
        cards_area->set_border_top_width(theme_border_width);
        cards_area->set_border_bottom_width(theme_border_width);
        cards_area->set_border_color(ThemeColor::Border);
    }

    ContextId context = get_current_context();
    Element* row = nullptr;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Cards 0, 4, 8 and so on start a new row. The row pointer stays on the last one, which
        // the fillers below rely on.
        if (i % 4 == 0) {
            row = context.create_element<Element>(cards_area);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::SpaceBetween);
            row->set_align_items(AlignItems::Center);
            row->set_width(100.0f, Unit::Percent);
            row->set_gap(12.0f);
            row->set_as_navigation_container(NavigationType::Horizontal);
        }
        PlayerCard* card = context.create_element<PlayerCard>(row, static_cast<int>(i), true);
        if (many) {
            card->set_margin_top(-20.0f);
            card->set_padding_top(20.0f);
            card->set_padding_bottom(20.0f);
        } else if (i + 4 < count) {
            // Reached for cards that have another card beneath them. With 6 players, cards 0 and 1
            // get the padding and cards 2 to 5 do not.
            card->set_padding_bottom(20.0f);
        }
        player_cards.push_back(card);
    }
    // A short last row is topped up with empty elements so that its cards line up with the columns
    // above instead of being spread across the width. With 6 players, 6 % 4 is 2 and two fillers
    // are added. A single row needs none.
    if (count > 4 && count % 4 != 0) {
        for (std::uint64_t filler = 0; filler < 4 - count % 4; ++filler) {
            context.create_element<Element>(row)->set_width(128.0f);
        }
    }
}

void AssignPlayersModal::retry() {
    // The sink takes focus first, because update_buttons disables the retry button that was just
    // pressed.
    focus_sink->set_enabled(true);
    focus_sink->set_focus(true);
    focus_sink->focus();
    talvexinput::start_player_assignment();
    // This has to follow the start call, since it picks the buttons by asking whether an
    // assignment is running.
    update_buttons();
}

void AssignPlayersModal::open_in_context() {
    // Drops a close request left from before, which would otherwise close the modal again on its
    // first Update.
    assign_players_state().close_requested = false;
    is_open = true;
    set_display(Display::Block);
    rebuild_player_cards();
    update_buttons();
    // Starts the chain of updates: while the modal is open, each Update queues the next.
    queue_update();
}

void AssignPlayersModal::close_in_context() {
    const ContextId context = assign_players_state().context;
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    // Cleared even if the context was already hidden, so that process_event ignores what still
    // arrives.
    is_open = false;
}

void AssignPlayersModal::process_event(const Event& event) {
    if (!is_open) {
        return;
    }
    switch (event.type) {
    case EventType::MenuAction: {
        const MenuAction action = std::get<EventMenuAction>(event.variant).action;
        // Back does nothing while players are still awaited. Otherwise the first press moves focus
        // to Keep players, and a press with that button focused stops the assignment.
        if (talvexinput::is_awaiting_players() || action != MenuAction::Back) {
            break;
        }
        if (get_current_context().get_focused_element() == keep_players_button) {
            talvexinput::stop_player_assignment();
        } else {
            keep_players_button->focus();
        }
        break;
    }
    case EventType::Update: {
        // Reading and clearing in one step means a request is carried out once. The return skips
        // queue_update, which ends the chain until the modal is opened again.
        if (assign_players_state().close_requested.exchange(false)) {
            close_in_context();
            return;
        }
        // Players can come and go while the modal is open, and the cards are indexed by player, so
        // a changed count rebuilds them all before their state is updated.
        if (player_cards.empty() || player_cards.size() != talvexinput::get_player_count()) {
            rebuild_player_cards();
        }
        for (PlayerCard* card : player_cards) {
            card->update_assignment_state();
        }
        if (talvexinput::is_assigning_players()) {
            const bool enough = talvexinput::has_enough_assigned_players();
            // Until enough players are assigned the sink keeps focus and both buttons stay
            // disabled. After that the sink lets go as soon as focus is elsewhere.
            hold_focus(!enough);
            confirm_button->set_enabled(enough);
            retry_button->set_enabled(enough);
        } else {
            hold_focus(false);
            // An assignment stopped short without ending (Escape) leaves the
            // running state's buttons, which offer no way out: show the idle
            // ones.
            if (buttons_show_running) {
                update_buttons();
            }
        }
        queue_update();
        break;
    }
    default:
        break;
    }
}

void create_assign_players_modal() {
    detail::AssignPlayersState& state = assign_players_state();
    state.context = create_context();
    state.context.open();
    // The result is not needed, because the constructor stores the modal's pointer in the shared
    // state.
    state.context.create_element<AssignPlayersModal>(state.context.get_root_element());
    state.context.close();
}

void open_assign_players_modal() {
    detail::AssignPlayersState& state = assign_players_state();
    if (state.modal == nullptr) {
        return;
    }
    // The caller may be in the middle of its own context. That one is closed for the time being
    // and opened again at the end, and a null id means there was none.
    const ContextId previous = try_close_current_context();
    if (!is_context_shown(state.context)) {
        show_context(state.context);
    }
    state.context.open();
    state.modal.load()->open_in_context();
    state.context.close();
    if (!previous.is_null()) {
        previous.open();
    }
}

void close_assign_players_modal() {
    if (assign_players_state().modal == nullptr) {
        return;
    }
    // Nothing is hidden yet: the modal stays on screen until its next Update sees the flag.
    assign_players_state().close_requested = true;
}

AssignPlayersModal* get_assign_players_modal() {
    // Null before the modal is created and after it is destroyed.
    return assign_players_state().modal.load();
}

ContextId get_assign_players_context() {
    return assign_players_state().context;
}

void connect_assign_players_hooks() {
    // The parts are set as a whole, so the current ones are read first and one field is changed.
    // Starting from an empty UiParts would wipe the hooks set by others.
    UiParts parts = get_ui_parts();
    parts.init_assign_players_modal = create_assign_players_modal;
    set_ui_parts(parts);
    // The input layer's services are extended in the same way, which lets it close the modal
    // through the hook.
    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.close_assign_players_modal = close_assign_players_modal;
    talvexinput::set_ui_services(services);
}

} // namespace talvexui
