// The mod menu: its list entries, gaps, drag ordering, selection, the mod
// options modal, and the hooks through which other threads reach it.

#include "talvexui/menus/mod_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "menus_state_internal.h"
#include "nucleon/timers.h"
#include "platform/platform.h"
#include "talvex/mods/mod_api.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvexinput/ui_services.h"
#include "talvexui/container.h"
#include "talvexui/menus/config_options.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/modal.h"
#include "talvexui/renderer_context.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"

namespace talvexui {

namespace {

// These names link the styles registered in the ModEntryView constructor to the set_style_enabled
// calls in ModEntryButton and ModMenu. Both sides must use the same constant, or the state change
// would select no style.
constexpr std::string_view mod_entry_checked = "checked";
constexpr std::string_view mod_entry_hover = "hover";
constexpr std::string_view mod_entry_focus = "focus";

// Equals the room a card takes from its thumbnail and padding: 120 for the image plus 4 above and
// 4 below. If either changes in ModEntryView, this must follow, or the list jumps when a dragged
// entry is swapped for a gap.
constexpr float mod_gap_open = 128.0f;

// The mod menu's area of the menus' state: the one live menu (read and
// written only with the settings dialog's context open, as the menu lives in
// it), and the modal of a mod's options with its context.
detail::ModMenuState& mod_menu_state() {
    return detail::menus_state().mod_menu;
}

// Opens `target` on this thread for the scope: the context open before (if
// any) is closed meanwhile and opened again afterwards.
class ScopedContextSwitch {
public:
    explicit ScopedContextSwitch(ContextId target_context) : target(target_context) {
        // The current context must be closed and remembered before the target opens; the
        // destructor undoes the two steps in reverse. A null `previous` means that no context was
        // open, and then none is reopened.
        previous = try_close_current_context();
        target.open();
    }
    ~ScopedContextSwitch() {
        target.close();
        if (!previous.is_null()) {
            previous.open();
        }
    }
    // A copy would close the target and reopen the previous context a second time when it is
    // destroyed.
    ScopedContextSwitch(const ScopedContextSwitch&) = delete;
    ScopedContextSwitch& operator=(const ScopedContextSwitch&) = delete;

private:
    ContextId target;
    ContextId previous;
};

// Either flag is enough, so an auto-enabled mod is drawn as active even if its own enabled flag is
// off.
bool mod_is_active(const std::string& mod_id) {
    return talvex::mods::is_mod_enabled(mod_id) || talvex::mods::is_mod_auto_enabled(mod_id);
}

// Runs `step` on the live menu with the settings dialog's context open;
// nothing without a dialog or a menu.
template <typename Step>
void with_live_mod_menu(Step&& step) {
    // The lock is held from the dialog lookup until `step` returns, so callers on other threads
    // keep `step` short: they set flags or queue an update and leave the rebuilding to
    // ModMenu::process_event.
    std::lock_guard lock(ui_lock());
    TabbedModal* modal = config::find_config_modal();
    if (modal == nullptr) {
        return;
    }
    // The context must be open before live_menu is even tested, since that pointer may only be
    // read with the dialog's context open.
    ScopedContextSwitch scope(modal->get_context_id());
    if (mod_menu_state().live_menu != nullptr) {
        step(*mod_menu_state().live_menu);
    }
}

// The close handler of the mod options modal: runs on the UI thread with
// the modal's context open.
void mod_options_closed() {
    // The options modal's context is the open one here, but the menu lives in the dialog's. The
    // helper swaps them for the call, so that close_configuration can focus a button in the
    // dialog, and swaps them back afterwards.
    with_live_mod_menu([](ModMenu& menu) { menu.close_configuration(); });
}

} // namespace

// Walks the positions from the first and stops as soon as the distance no longer shrinks, which is
// correct only for ascending positions. The vector must not be empty. With {0, 128, 256} and y =
// 150 the distances are 150, 22 and 106, so the scan stops at the third and returns 1. On a tie
// the earlier index wins: y = 64 gives 0.
std::uint32_t nearest_mod_position(const std::vector<float>& positions, float y) {
    std::uint32_t nearest = 0;
    float best = std::fabs(y - positions[0]);
    // A first distance that is NaN or infinite fails this test, and index 0 is returned without a
    // scan.
    if (best < 3.4028235e38f) {
        for (std::uint32_t j = 1; j < positions.size(); ++j) {
            const float distance = std::fabs(y - positions[j]);
            // Written as a negated "less than" so that a NaN distance also ends the scan instead
            // of being taken as the nearest.
            if (!(distance < best)) {
                break;
            }
            nearest = j;
            best = distance;
        }
    }
    return nearest;
}

// The name depends on the mod id alone, so the code that queues the image, the cards that show it
// and the refresh that releases it all arrive at the same key. The id "abc" gives
// "?/mods/abc/thumb".
std::string get_mod_thumbnail_name(const std::string& mod_id) {
    return "?/mods/" + mod_id + "/thumb";
}

// ---- ModEntryView ------------------------------------------------------------------------------

ModEntryView::ModEntryView(ResourceId id, Element* parent) : Element(id, parent, event_bit(EventType::Update), "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100.0f, Unit::Percent);
    set_height_auto();
    set_padding(4.0f);
    set_border_left_width(2.0f);
    set_border_color(ThemeColor::WhiteA5);
    set_background_color(ThemeColor::WhiteA5);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);

    checked_style.set_border_color(ThemeColor::BorderSolid);
    checked_style.set_color(ThemeColor::White);
    checked_style.set_background_color(ThemeColor::WhiteA20);
    hover_style.set_border_color(ThemeColor::BorderHard);
    checked_hover_style.set_border_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::SecondaryA80);
    // Styles are registered by address, so they have to be members that live as long as the
    // element, not locals. The combined style is tied to both names, which gives a card that is
    // checked and hovered a border of its own.
    add_style(&checked_style, mod_entry_checked);
    add_style(&hover_style, mod_entry_hover);
    add_style(&checked_hover_style, {mod_entry_checked, mod_entry_hover});
    add_style(&focus_style, mod_entry_focus);

    const ContextId context = get_current_context();
    thumbnail = context.create_element<Image>(this, std::string_view());
    thumbnail->set_width(120.0f);
    thumbnail->set_height(120.0f);
    // The minimum size keeps the flex row from squeezing the picture when the text beside it is
    // wide.
    thumbnail->set_min_width(120.0f);
    thumbnail->set_min_height(120.0f);
    thumbnail->set_background_color(ThemeColor::BGOverlay);

    text_column = context.create_element<Element>(this);
    text_column->set_width_auto();
    text_column->set_margin_left(16.0f);
    text_column->set_padding_top(8.0f);
    text_column->set_padding_bottom(8.0f);
    // Together with the hidden overflow this cuts off a long description instead of letting it
    // stretch the card, which keeps card heights in step with mod_gap_open.
    text_column->set_max_height(120.0f);
    text_column->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(text_column, LabelStyle::Normal);
    description_label = context.create_element<Label>(text_column, LabelStyle::Small);
    description_label->set_margin_top(4.0f);
    description_label->set_color(ThemeColor::TextDim);
}

// Updates are queued from outside when the focus style is switched: by ModEntryButton on a focus
// change and by ModMenu::mod_dragged when a drag starts.
void ModEntryView::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        pulse_focus_style(*this, focus_style);
    }
}

// Refills an existing card in place, which lets mod_dragged reuse the list's cards after a reorder
// and the floating card for whichever mod is dragged. The opacity comes from the mod's current
// state, not from `details`.
void ModEntryView::set_mod_details(const talvex::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
    thumbnail->set_src(get_mod_thumbnail_name(details.mod_id));
    set_mod_enabled(mod_is_active(details.mod_id));
}

// Changes only how the card looks; the mod itself is switched in ModMenu::mod_toggled.
void ModEntryView::set_mod_enabled(bool enabled) {
    set_opacity(enabled ? 1.0f : 0.5f);
}

// ---- ModEntryButton ----------------------------------------------------------------------------

ModEntryButton::ModEntryButton(ResourceId id, Element* parent, std::int32_t index)
    : Element(id, parent,
          event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Drag), "div",
          false),
      mod_index(index) {
    set_drag(Drag::Drag);
    set_tab_index_auto();
    set_focus(true);
    for (NavDirection direction : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left}) {
        set_nav_auto(direction);
    }
    // The button takes the input and the view does the drawing. The styles therefore sit on the
    // view, and the handlers below pass each state change on to it.
    view = get_current_context().create_element<ModEntryView>(this);
    // Focus is inherited: a click on the card's texts must focus the entry,
    // not a label inside it.
    view->set_focus(false);
}

void ModEntryButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        // Runs on losing focus as well as on gaining it, so the receiver must cope with the index
        // of an entry that is just being left or destroyed.
        if (selected_callback) {
            selected_callback(static_cast<std::uint32_t>(mod_index));
        }
        view->set_style_enabled(mod_entry_focus, active);
        view->queue_update();
        if (active) {
            scroll_into_view(false);
        }
        break;
    }
    case EventType::Hover:
        view->set_style_enabled(mod_entry_hover, std::get<EventHover>(event.variant).active);
        break;
    case EventType::Drag:
        if (drag_callback) {
            drag_callback(static_cast<std::uint32_t>(mod_index), std::get<EventDrag>(event.variant));
        }
        break;
    default:
        break;
    }
}

void ModEntryButton::set_mod_selected_callback(std::function<void(std::uint32_t)> callback) {
    selected_callback = std::move(callback);
}

void ModEntryButton::set_mod_drag_callback(std::function<void(std::uint32_t, EventDrag)> callback) {
    drag_callback = std::move(callback);
}

// ---- ModEntrySpacer ----------------------------------------------------------------------------

ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    // The border keeps its width at all times and is merely transparent when idle, so highlighting
    // a gap changes colours without moving the entries around it.
    set_border_width(theme_border_width);
    set_border_color(ThemeColor::Transparent);
}

// Starts an animated change of height that process_event carries on from update to update. A
// difference below 0.01 is applied at once, without queueing an update.
void ModEntrySpacer::open_to(float height) {
    target_height = height;
    // Restarting the clock here makes the first step cover only the time since this call. With an
    // old value, the idle time would count too and the gap could jump straight to its target.
    last_update = nucleon::time_since_start();
    if (std::fabs(target_height - current_height) < 0.01f) {
        current_height = target_height;
        set_height(current_height);
    } else {
        queue_update();
    }
}

// Sets the target too, so an update still queued from an earlier open_to finds nothing left to
// animate and cannot pull the height back.
void ModEntrySpacer::set_height_now(float height) {
    current_height = height;
    target_height = height;
    set_height(height);
}

void ModEntrySpacer::set_highlighted(bool on) {
    highlighted = on;
    if (on) {
        set_border_color(ThemeColor::PrimaryL);
        set_background_color(ThemeColor::PrimaryL, 63);
    } else {
        set_border_color(ThemeColor::Transparent);
        set_background_color(ThemeColor::Transparent);
    }
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    const std::int64_t now = nucleon::time_since_start();
    // Dividing by 1e9 turns nanoseconds into seconds. The lower bound of zero keeps a clock
    // reading earlier than the last one from moving the gap the wrong way.
    const float seconds = std::max(0.0f, static_cast<float>(now - last_update) / 1e9f);
    last_update = now;
    const float step = speed * seconds;
    // The step is clamped to the target from either side, so the height cannot overshoot: at 120
    // with a target of 128, a step of 20 gives min(128, 140) = 128.
    if (current_height < target_height) {
        current_height = std::min(target_height, current_height + step);
    } else {
        current_height = std::max(target_height, current_height - step);
    }
    set_height(current_height);
    // Snapping ends the animation. Until then each update queues the next one, so a spacer at rest
    // costs no updates.
    if (std::fabs(target_height - current_height) < 0.01f) {
        current_height = target_height;
        set_height(current_height);
    } else {
        queue_update();
    }
}

// ---- ModMenu -----------------------------------------------------------------------------------

ModMenu::ModMenu(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    game_mod_id = get_game_mod_id();
    // Thrown before live_menu is set: the destructor does not run for an object whose constructor
    // throws, so a later throw from this check would leave the pointer dangling.
    if (game_mod_id.empty()) {
        throw std::runtime_error("ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    }
    mod_menu_state().live_menu = this;

    set_display(Display::Flex);
    // Makes the menu the reference for the absolutely positioned drag card, which is why
    // mod_dragged subtracts the menu's own top from screen positions.
    set_position(Position::Relative);
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);

    const ContextId context = get_current_context();
    body = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    body->set_width(100.0f, Unit::Percent);
    body->set_height(100.0f, Unit::Percent);

    list_column = context.create_element<Container>(body, FlexDirection::Column, JustifyContent::Center, 0u);
    list_column->set_as_navigation_container(NavigationType::Vertical);
    list_column->set_as_primary_focus(true);
    list_column->set_display(Display::Block);
    list_column->set_flex_basis(100.0f, Unit::Percent);
    list_column->set_align_items(AlignItems::Center);
    list_column->set_height(100.0f, Unit::Percent);
    list_column->set_background_color(ThemeColor::BGShadow);
    list_column->set_border_bottom_left_radius(16.0f);

    list = context.create_element<ScrollContainer>(list_column, ScrollDirection::Vertical);

    details_panel = context.create_element<ModDetailsPanel>(body);
    details_panel->set_mod_toggled_callback([this](bool enabled) { mod_toggled(enabled); });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    empty_message = context.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween, 0u);
    empty_message->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    empty_message->set_display(Display::None);
    // The empty elements before and after the label make space-between put the label in the middle
    // of the column.
    context.create_element<Element>(empty_message);
    context.create_element<Label>(empty_message, std::string("You have no mods. Go get some!"), LabelStyle::Large);
    context.create_element<Element>(empty_message);

    footer = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_width(100.0f, Unit::Percent);
    footer->set_align_items(AlignItems::Center);
    footer->set_background_color(ThemeColor::BGShadow);
    footer->set_border_top_width(theme_border_width);
    footer->set_border_top_color(ThemeColor::BorderSoft);
    footer->set_padding(20.0f);
    footer->set_gap(20.0f);
    footer->set_border_bottom_left_radius(16.0f);
    footer->set_border_bottom_right_radius(16.0f);

    install_button = context.create_element<Button>(footer, std::string("Install Mods"), ButtonStyle::Primary, large_button_size);
    install_button->add_pressed_callback([this] { open_install_dialog(); });
    Element* footer_gap = context.create_element<Element>(footer);
    // This filler takes all the spare width of the footer, which pushes the buttons created after
    // it to the right edge.
    footer_gap->set_flex(1.0f, 0.0f);
    footer_gap->set_flex_basis_auto();
    refresh_button = context.create_element<IconButton>(footer, std::string("icons/Reset.svg"), ButtonStyle::Secondary, large_button_size);
    // Refreshing directly is possible here because the button sits in the footer: the rebuild
    // destroys only the children of the list, not the element whose press is being handled.
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    open_folder_button = context.create_element<Button>(footer, std::string("Open Mods Folder"), ButtonStyle::Tertiary, large_button_size);
    open_folder_button->add_pressed_callback(open_mods_folder);

    // A child of the menu rather than of the list, so it survives create_mod_list and is not moved
    // by the list's scrolling. It stays hidden except during a drag, when it stands in for the
    // hidden entry.
    drag_card = context.create_element<ModEntryView>(this);
    drag_card->set_display(Display::None);
    drag_card->set_position(Position::Absolute);
    drag_card->set_style_enabled(mod_entry_checked, true);

    // The options modal lives in a context of its own, made once (and again
    // only when a UI restart destroyed it).
    detail::ModMenuState& state = mod_menu_state();
    if (state.options_modal == nullptr || !is_live_context(state.options_context)) {
        state.options_modal = create_modal(ModalType::Fullscreen);
        state.options_context = state.options_modal->get_context_id();
    }

    refresh_mods(false);
}

ModMenu::~ModMenu() {
    // If a newer menu has already registered itself, its pointer must stay; only the menu that is
    // still the live one clears it.
    if (mod_menu_state().live_menu == this) {
        mod_menu_state().live_menu = nullptr;
    }
}

// Drops the old thumbnails, optionally scans, reads the details again and rebuilds the list, in
// that order, as create_mod_list queues images under the same names and works from the new
// details. The selection goes back to the first mod.
void ModMenu::refresh_mods(bool scan) {
    UIState* state = ui_state();
    for (const std::string& name : thumbnail_names) {
        release_image(name);
        if (state != nullptr) {
            // The bytes go too, so that the rebuilt list shows what the mod
            // holds now (a reinstalled mod may bring another thumbnail).
            state->render_interface.forget_image(name);
        }
    }
    // Once the game has started, a requested scan is skipped and the list is rebuilt from the mods
    // already known.
    if (scan && !talvex::is_game_started()) {
        talvex::scan_mods();
    }
    mod_details = talvex::mods::get_mod_details(game_mod_id);
    create_mod_list();
}

// Builds entries parallel to mod_details, so one index serves both. Spacers number two more than
// entries: spacer i lies directly above entry i, spacer n below the last entry, and spacer n + 1
// gives extra room at the bottom during a drag. Three mods give S0 E0 S1 E1 S2 E2 S3 S4.
void ModMenu::create_mod_list() {
    // The former entries are forgotten before they are destroyed: the blur
    // of a destroyed focused entry reports its old index, which must touch
    // nothing.
    entries.clear();
    spacers.clear();
    selection = -1;
    list->clear_children();

    const ContextId context = get_current_context();
    for (std::size_t i = 0; i < mod_details.size(); ++i) {
        const talvex::mods::ModDetails& details = mod_details[i];
        const std::vector<char>& bytes = talvex::mods::get_mod_thumbnail(details.mod_id);
        // A mod without thumbnail bytes queues no image and is not recorded for release, though
        // its card still refers to the name.
        if (!bytes.empty()) {
            const std::string name = get_mod_thumbnail_name(details.mod_id);
            queue_image_from_bytes(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            thumbnail_names.insert(name);
        }
        spacers.push_back(context.create_element<ModEntrySpacer>(list));
        auto* entry = context.create_element<ModEntryButton>(list, static_cast<std::int32_t>(i));
        // The callbacks carry an index, not a mod. They stay right after a reorder because the
        // entries keep their places and only their contents are rewritten.
        entry->set_mod_selected_callback([this](std::uint32_t index) { mod_selected(static_cast<std::int32_t>(index)); });
        entry->set_mod_drag_callback([this](std::uint32_t index, EventDrag drag) { mod_dragged(index, drag); });
        entry->get_view()->set_mod_details(details);
        entries.push_back(entry);
    }
    spacers.push_back(context.create_element<ModEntrySpacer>(list));
    spacers.push_back(context.create_element<ModEntrySpacer>(list));
    // Only sized here; the values are measured at the start of each drag, when the layout is
    // known.
    positions.resize(entries.size());

    if (entries.empty()) {
        body->set_display(Display::None);
        empty_message->set_display(Display::Flex);
    } else {
        body->set_display(Display::Flex);
        empty_message->set_display(Display::None);
        mod_selected(0);
    }
}

// Moves the checked style and the primary focus from the old entry to the new one and fills the
// details panel. A negative index only clears the selection and leaves the panel as it was.
void ModMenu::mod_selected(std::int32_t index) {
    // With entries already cleared by create_mod_list the size is 0, so a late blur from a
    // destroyed entry ends here.
    if (index >= static_cast<std::int32_t>(entries.size())) {
        return;
    }
    if (selection >= 0 && selection < static_cast<std::int32_t>(entries.size())) {
        entries[selection]->get_view()->set_style_enabled(mod_entry_checked, false);
        entries[selection]->set_as_primary_focus(false);
    }
    selection = index;
    if (index < 0) {
        return;
    }
    const talvex::mods::ModDetails& details = mod_details[index];
    const bool auto_enabled = talvex::mods::is_mod_auto_enabled(details.mod_id);
    const bool note_shown = auto_enabled || talvex::mods::is_mod_version_excluded(details.mod_id, details.version);
    // The toggle is locked for auto-enabled and version-excluded mods. Otherwise a mod that cannot
    // be toggled at run time is usable until the game starts: before that the bracket is false ||
    // true, afterwards false || false.
    const bool toggle_usable = !note_shown && (details.runtime_toggleable || !talvex::is_game_started());
    const bool configurable = !talvex::mods::get_mod_config_schema(details.mod_id).options.empty();
    const auto reason = static_cast<std::int32_t>(talvex::mods::get_mod_exclusion_reason(details.mod_id));
    details_panel->set_mod_details(details, get_mod_thumbnail_name(details.mod_id),
        talvex::mods::is_mod_enabled(details.mod_id) || auto_enabled, toggle_usable, note_shown, configurable, reason);
    entries[index]->get_view()->set_style_enabled(mod_entry_checked, true);
    entries[index]->set_as_primary_focus(true);
}

void ModMenu::mod_toggled(bool enabled) {
    if (selection < 0 || selection >= static_cast<std::int32_t>(mod_details.size())) {
        return;
    }
    talvex::mods::enable_mod(mod_details[selection].mod_id, enabled);
    // All cards are redone, not just the selected one, so a change in another mod's state that
    // came with the toggle is shown too.
    set_opacities();
}

void ModMenu::set_opacities() {
    for (std::size_t i = 0; i < entries.size() && i < mod_details.size(); ++i) {
        entries[i]->get_view()->set_mod_enabled(mod_is_active(mod_details[i].mod_id));
    }
}

// Finds the gap that stands for final position k while entry `dragged` is hidden. Past the old
// place the gap has to lie below entry k, since the entries in between move up by one. With three
// entries, dragging 0 to 2 uses spacer 3, under the last entry; dragging 2 to 0 uses spacer 0; k
// equal to `dragged` gives the gap at the old place.
ModEntrySpacer* ModMenu::drop_slot(std::uint32_t dragged, std::uint32_t k) const {
    return k > dragged ? spacers[k + 1] : spacers[k];
}

// Start swaps the entry for a gap and the floating card, Move shifts the card and the open gap,
// and End stores the new order. drop_index holds the would-be final position between these calls.
void ModMenu::mod_dragged(std::uint32_t dragged, EventDrag drag) {
    const std::size_t n = entries.size();
    if (dragged >= n) {
        return; // a callback of a list that a refresh has replaced
    }
    ModEntryButton* entry = entries[dragged];
    switch (drag.phase) {
    case DragPhase::Start: {
        const float menu_top = get_absolute_top();
        // Measured before the entry is hidden and any gap opens, so the positions describe the
        // undisturbed list. They are kept for the whole drag; measuring again during a move would
        // let the opening gaps influence which slot is chosen.
        for (std::size_t i = 0; i < n; ++i) {
            positions[i] = entries[i]->get_offset_top();
        }
        const float width = entry->get_client_width();
        const float height = entry->get_client_height();
        const float top = entry->get_absolute_top();
        // Size and position had to be read above, because a hidden element has no layout of its
        // own.
        entry->set_display(Display::None);
        entry->get_view()->set_style_enabled(mod_entry_focus, false);
        entry->get_view()->queue_update();
        drag_card->set_display(Display::Flex);
        drag_card->set_mod_details(mod_details[dragged]);
        drag_card->set_left(0.0f, Unit::Px);
        drag_card->set_top(top - menu_top, Unit::Px);
        drag_card->set_width(width, Unit::Px);
        drag_card->set_height(height, Unit::Px);
        drag_start_x = drag.x;
        drag_start_y = drag.y;
        drag_start_top = top;
        drop_index = dragged;
        // Opened without animation, since the gap replaces the entry hidden in the same step and
        // the rest of the list should not move.
        spacers[dragged]->set_height_now(mod_gap_open);
        spacers[dragged]->set_highlighted(true);
        spacers[n + 1]->set_height_now(mod_gap_open);
        break;
    }
    case DragPhase::Move: {
        const float menu_top = get_absolute_top();
        const float scroll = list->get_scroll_top();
        const float dy = drag.y - drag_start_y;
        drag_card->set_left(0.0f, Unit::Px);
        drag_card->set_top(drag_start_top + dy - menu_top, Unit::Px);
        // Converts the card's top into the list's scrolled coordinates before comparing. With the
        // menu at 100, scroll 50, a start top of 178 and dy = 150, the card is drawn at 228 and
        // looked up at 278; among {0, 128, 256, 384} the nearest is 256, so position 2.
        const std::uint32_t nearest = nearest_mod_position(positions, scroll + drag_start_top + dy - menu_top);
        // Leaving early while the slot is unchanged lets a running gap animation continue instead
        // of being restarted on every movement.
        if (nearest == drop_index) {
            break;
        }
        // The old slot has to be looked up before drop_index is overwritten, or its gap would stay
        // open and highlighted.
        ModEntrySpacer* old_slot = drop_slot(dragged, drop_index);
        old_slot->open_to(0.0f);
        old_slot->set_highlighted(false);
        drop_index = nearest;
        ModEntrySpacer* new_slot = drop_slot(dragged, drop_index);
        new_slot->open_to(mod_gap_open);
        new_slot->scroll_into_view(true);
        new_slot->set_highlighted(true);
        break;
    }
    case DragPhase::End: {
        entry->set_display(Display::Block);
        // Cleared by hand because the dragged entry need not be the selected one, and mod_selected
        // below only cleans up the entry it knows as the selection.
        entry->get_view()->set_style_enabled(mod_entry_checked, false);
        entry->set_as_primary_focus(false);
        ModEntrySpacer* slot = drop_slot(dragged, drop_index);
        // Closed at once, as the entry shown again above takes up the room.
        slot->set_height_now(0.0f);
        slot->set_highlighted(false);
        drag_card->set_display(Display::None);
        // The id must be read from the old order, so this comes before mod_details is reloaded.
        // The new order is then read back rather than worked out here, and the cards are refilled
        // from it.
        talvex::mods::set_mod_index(game_mod_id, mod_details[dragged].mod_id, drop_index);
        mod_details = talvex::mods::get_mod_details(game_mod_id);
        for (std::size_t i = 0; i < n && i < mod_details.size(); ++i) {
            entries[i]->get_view()->set_mod_details(mod_details[i]);
        }
        mod_selected(static_cast<std::int32_t>(drop_index));
        // Anything but the last position scrolls to its entry. For the last one, such as 3 of 4
        // entries, the spacer at the very bottom is the goal, and it is collapsed only after the
        // scroll call.
        if (drop_index + 1 < n) {
            entries[drop_index]->scroll_into_view(true);
        } else {
            spacers[n + 1]->scroll_into_view(true);
        }
        spacers[n + 1]->set_height_now(0.0f);
        break;
    }
    default:
        break;
    }
}

void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    if (refresh_pending) {
        // Both flags are copied and cleared before the rebuild, so a request made while it runs is
        // kept for the next update instead of being wiped.
        const bool scan = scan_on_refresh;
        refresh_pending = false;
        scan_on_refresh = false;
        refresh_mods(scan);
    }
    const bool started = talvex::is_game_started();
    if (started) {
        install_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    if (selection >= 0 && selection < static_cast<std::int32_t>(mod_details.size())) {
        const talvex::mods::ModDetails& details = mod_details[selection];
        // The negation of toggle_usable in mod_selected, checked again because the game may have
        // started since the mod was selected. It only ever disables; the toggle is set up afresh
        // on the next selection.
        if (talvex::mods::is_mod_auto_enabled(details.mod_id) || talvex::mods::is_mod_version_excluded(details.mod_id, details.version) ||
            (!details.runtime_toggleable && started)) {
            details_panel->disable_mod_toggle();
        }
    }
}

void ModMenu::request_refresh(bool scan) {
    // Requests made before the next update merge into one rebuild, and a scan asked for by any of
    // them is kept: request_refresh(true) followed by request_refresh(false) still scans.
    scan_on_refresh = (refresh_pending && scan_on_refresh) || scan;
    refresh_pending = true;
    queue_update();
}

void ModMenu::open_install_dialog() {
    // The callback captures nothing, so it does not depend on this menu still existing when the
    // dialog reports back. An unsuccessful dialog changes nothing.
    open_file_dialog_multiple([](bool success, const std::list<std::filesystem::path>& paths) {
        if (!success) {
            return;
        }
        // drop_files is called with no context open on this thread, and the one that was open is
        // restored afterwards.
        const ContextId previous = try_close_current_context();
        drop_files(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
        if (!previous.is_null()) {
            previous.open();
        }
    });
}

// Refills the one shared options modal for the selected mod: the header and body are cleared and
// built again on each call, so nothing of the mod shown before remains.
void ModMenu::mod_configure_requested() {
    const detail::ModMenuState& state = mod_menu_state();
    if (selection < 0 || selection >= static_cast<std::int32_t>(mod_details.size()) || state.options_modal == nullptr) {
        return;
    }
    const talvex::mods::ModDetails& details = mod_details[selection];
    Modal* modal = state.options_modal;
    Button* back = nullptr;
    {
        // This scope ends before modal->open(), so the modal is opened with the caller's context
        // current again. A second scope then returns to the options context to focus the Back
        // button.
        ScopedContextSwitch scope(state.options_context);
        modal->set_close_callback(mod_options_closed);
        Container* left = modal->get_header()->left;
        left->set_padding(16.0f);
        left->set_padding_left(20.0f);
        left->set_gap(24.0f);
        left->set_flex_grow(1.0f);
        left->set_flex_shrink(1.0f);
        left->set_flex_basis(100.0f, Unit::Percent);
        left->clear_children();
        back = state.options_context.create_element<Button>(left, std::string("Back"), ButtonStyle::Secondary, medium_button_size);
        back->add_pressed_callback([modal] { modal->close(); });
        // The first back action moves the focus to the Back button and a second one closes the
        // modal, so leaving an option takes two presses unless the button already has the focus.
        modal->set_menu_action(
            MenuAction::Back,
            [modal, back] {
                if (modal->get_context_id().get_focused_element() == back) {
                    modal->close();
                } else {
                    back->focus();
                }
            },
            std::string());
        state.options_context.create_element<Label>(left, std::string_view(details.display_name), Typography {2});
        Element* modal_body = modal->get_body();
        modal_body->clear_children();
        // A mod without a config gets an empty body; the header with its Back button works all the
        // same.
        if (talvex::config::Config* config = talvex::mods::get_mod_config(details.mod_id)) {
            state.options_context.create_element<ConfigPageOptionsMenu>(modal_body, *config, false);
        }
    }
    modal->open();
    ScopedContextSwitch scope(state.options_context);
    back->focus();
}

// Reached through mod_options_closed with the dialog's context open. It saves the config first,
// then hands the focus back to the configure button, which happens even without a config, and
// finally applies a texture pack switch if the schema has one.
void ModMenu::close_configuration() {
    if (selection < 0 || selection >= static_cast<std::int32_t>(mod_details.size())) {
        return;
    }
    const std::string mod_id = mod_details[selection].mod_id;
    talvex::config::Config* config = talvex::mods::get_mod_config(mod_id);
    if (config != nullptr) {
        config->save_config();
    }
    details_panel->get_configure_button()->focus();
    if (config == nullptr) {
        return;
    }
    for (const talvex::config::ConfigOption& option : talvex::mods::get_mod_config_schema(mod_id).options) {
        // Stops at the first option recognised as the texture pack switch; options after it are
        // not looked at.
        if (apply_texture_pack_option(option, config->get_option_value(option.id))) {
            break;
        }
    }
}

// The result says whether this option is the texture pack switch, not whether a pack was changed.
// It is true even without a valid selection or with a value of the wrong type, so that the caller
// stops searching.
bool ModMenu::apply_texture_pack_option(const talvex::config::ConfigOption& option, const talvex::config::ConfigValue& value) {
    if (!renderer::is_texture_pack_enable_option(option, true)) {
        return false;
    }
    if (selection < 0 || selection >= static_cast<std::int32_t>(mod_details.size())) {
        return true;
    }
    const std::string& mod_id = mod_details[selection].mod_id;
    if (option.type == talvex::config::ConfigOptionType::Bool) {
        if (const bool* on = std::get_if<bool>(&value)) {
            *on ? renderer::enable_texture_pack(mod_id) : renderer::disable_texture_pack(mod_id);
        }
    } else if (option.type == talvex::config::ConfigOptionType::Enum) {
        // Index 0 counts as off and every other choice as on, so a value of 2 enables the pack.
        if (const std::uint32_t* index = std::get_if<std::uint32_t>(&value)) {
            *index != 0 ? renderer::enable_texture_pack(mod_id) : renderer::disable_texture_pack(mod_id);
        }
    }
    return true;
}

// ---- Free functions ----------------------------------------------------------------------------

ModMenu* get_mod_menu() {
    // Takes no lock and opens no context, unlike update_mod_list. A caller that uses the result
    // needs the settings dialog's context open itself.
    return mod_menu_state().live_menu;
}

Modal* get_mod_config_modal() {
    return mod_menu_state().options_modal;
}

void update_mod_list(bool scan) {
    // Only records the request; the rebuild happens when the menu handles its next update. Without
    // a live menu the request is dropped.
    with_live_mod_menu([scan](ModMenu& menu) { menu.request_refresh(scan); });
}

void queue_mod_menu_update() {
    // Queues a plain update without asking for a rebuild, which is enough for process_event to
    // check again whether the game has started and to lock the buttons and the toggle.
    with_live_mod_menu([](ModMenu& menu) { menu.queue_update(); });
}

void open_mods_folder() {
    const std::filesystem::path folder = talvex::get_mods_folder_path();
    if (!platform::open_folder(folder)) {
        std::printf("Could not open the mods folder %s.\n", folder.string().c_str());
    }
}

namespace {

// The input layer's hooks must not throw.
void refresh_mod_menu_hook() {
    try {
        queue_mod_menu_update();
    } catch (const std::exception& e) {
        std::printf("[ERROR] The mod menu could not be refreshed: %s\n", e.what());
    }
}

void drop_files_hook(const std::vector<std::filesystem::path>& files) {
    drop_files(files);
}

} // namespace

void connect_mod_menu_hooks() {
    // Reads the current services, replaces two entries and writes the set back, so hooks installed
    // by others are kept.
    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.drop_files = &drop_files_hook;
    services.refresh_mod_menu = &refresh_mod_menu_hook;
    talvexinput::set_ui_services(services);
}

namespace config {

void create_mods_tab(const std::string& name) {
    create_tab(name, "mods", [](ContextId context, Element* parent) { context.create_element<ModMenu>(parent); }, {}, {});
    connect_mod_menu_hooks();
    // Concerns a menu that is already live, which then rebuilds its list without a scan; with
    // none, the call does nothing.
    update_mod_list(false);
}

} // namespace config

} // namespace talvexui
