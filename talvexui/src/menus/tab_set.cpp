// Tab buttons and the row that holds them.

#include "talvexui/menus/tab_set.h"

#include <utility>
#include <variant>

#include "talvexui/button.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Implements a row of tabs with one selected at a time. A Tab reports a click with its index
// through the callback it got from the TabSet; select_tab then updates the selected flag of each
// tab and tells the owner. While a tab has the focus it requeues its own update to pulse its
// colours, and it returns to a resting look when the focus leaves. Tab indexes are positions in
// the TabSet's list, which grows at its end.
constexpr std::uint32_t tab_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

// The focus highlight's period.
constexpr std::uint32_t tab_pulse_period_ms = 750;

} // namespace

// ---- Tab ----------------------------------------------------------------------------------------

Tab::Tab(ResourceId id, Element* parent, int tab_index, std::string_view name, std::function<void(int)> on_click)
    : Element(id, parent, tab_events, "button", false), index(tab_index), click_callback(std::move(on_click)) {
    // The styles are filled here and registered by address below. Update later edits focus_style
    // in place, so they must live as long as the tab.
    hover_style.set_color(ThemeColor::WhiteA50);
    checked_style.set_color(ThemeColor::White);
    focus_style.set_color(ThemeColor::WhiteA50);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_opacity(0.5f);

    set_focus(true);
    set_display(Display::Block);
    set_position(Position::Relative);
    set_margin(0.0f);
    set_padding_top(20.0f);
    set_padding_bottom(20.0f);
    set_padding_left(24.0f);
    set_padding_right(24.0f);
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::TextInactive);
    set_background_color(ThemeColor::Transparent);
    set_opacity(1.0f);

    ContextId context = get_current_context();
    label = context.create_element<Label>(this, name, Typography {2});
    // The underline is absolutely positioned, so it takes no room from the label. Zero offsets on
    // the left and right stretch it over the tab's width, and it stays transparent until the tab
    // is selected.
    indicator = context.create_element<Element>(this);
    indicator->set_display(Display::Block);
    indicator->set_position(Position::Absolute);
    indicator->set_height(2.0f);
    indicator->set_bottom(2.0f);
    indicator->set_left(0.0f);
    indicator->set_right(0.0f);
    indicator->set_background_color(ThemeColor::Transparent);

    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

// The flag has to be stored first, because show_resting_indicator reads it. The primary focus
// moves with the selection.
void Tab::set_selected(bool selected) {
    is_selected = selected;
    set_as_primary_focus(selected);
    set_style_enabled("checked", selected);
    show_resting_indicator();
}

// Gives the underline its look without a pulse. Selecting, losing focus and being enabled again
// all end here.
void Tab::show_resting_indicator() {
    indicator->set_background_color(is_selected ? ThemeColor::BorderSolid : ThemeColor::Transparent);
}

void Tab::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // Calls without a check, so a Tab must be built with a non-empty callback; an empty
        // std::function would throw.
        click_callback(index);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        if (active) {
            // Starts the pulse. From here the Update case requeues itself as long as the focus
            // style is on.
            queue_update();
        } else {
            // The pulse stops with the focus: the underline goes back to
            // its resting look instead of keeping the last pulse colour.
            show_resting_indicator();
        }
        break;
    }
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active);
        break;
    case EventType::Enable:
        if (std::get<EventEnable>(event.variant).active) {
            set_style_enabled("disabled", false);
            // Only the selected tab carries the underline.
            show_resting_indicator();
        } else {
            set_style_enabled("disabled", true);
            // A disabled tab hides its underline even when selected. The selected flag is kept, so
            // enabling the tab brings the underline back.
            indicator->set_background_color(ThemeColor::Transparent);
        }
        break;
    case EventType::Update:
        // Once the focus style is off, nothing is queued here and the pulse loop ends.
        if (is_style_enabled("focus")) {
            // One value is taken for both text and underline, so they pulse in step. An unselected
            // tab pulses its text alone.
            const Color pulse = pulse_color_value(tab_pulse_period_ms);
            focus_style.set_color(pulse);
            if (is_selected) {
                indicator->set_background_color(pulse);
            } else {
                indicator->set_background_color(ThemeColor::Transparent);
            }
            // The colour was changed inside a style that is already registered, so the styles are
            // applied again to show it.
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- TabSet -------------------------------------------------------------------------------------

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    // The row subscribes to no events of its own; the tabs handle them and call back.
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0.0f);
    set_as_navigation_container(NavigationType::Horizontal);
}

// Appends a tab and returns its index: 0 for the first, 1 for the second. The first tab becomes
// the selected one without a call to the change callback.
int TabSet::add_tab(std::string_view name) {
    const int index = static_cast<int>(tabs.size());
    // The callback holds a raw pointer to this TabSet, which must therefore stay in place for as
    // long as its tabs can be clicked. Clicks ask for the owner to be notified.
    Tab* tab = get_current_context().create_element<Tab>(this, index, name, [this](int clicked) { select_tab(clicked, true); });
    tabs.push_back(tab);
    // -1 stands for an empty row with nothing selected.
    if (selected_index == -1) {
        selected_index = 0;
        tab->set_selected(true);
    } else {
        tab->set_selected(false);
    }
    return index;
}

// Selects a tab by index. Choosing the current tab again returns early, so the owner hears of real
// changes. Pass notify as false to change the selection silently.
void TabSet::select_tab(int index, bool notify) {
    // A negative index is out of range as much as one past the end: it must
    // not deselect every tab and report "tab -1" to the owner.
    if (index < 0 || index >= static_cast<int>(tabs.size()) || index == selected_index) {
        return;
    }
    // Stored before the callback runs, so an owner that asks for the selection sees the new one.
    selected_index = index;
    for (Tab* tab : tabs) {
        tab->set_selected(tab->get_index() == index);
    }
    if (notify && change_callback) {
        change_callback(selected_index);
    }
}

// Does nothing while the row is empty, as the index is then -1.
void TabSet::focus_selected_tab() {
    if (selected_index >= 0 && selected_index < static_cast<int>(tabs.size())) {
        tabs[static_cast<std::size_t>(selected_index)]->focus();
    }
}

// Computes a neighbour without selecting it, and returns -1 for an empty row. Passing an end lands
// on the opposite end, whatever the step's size: with three tabs, 2 + 1 gives 0 and 0 - 1 gives 2.
int TabSet::get_next_tab_index(int from, int step) const {
    const int count = static_cast<int>(tabs.size());
    if (count == 0) {
        return -1;
    }
    const int next = from + step;
    if (next < 0) {
        return count - 1;
    }
    if (next >= count) {
        return 0;
    }
    return next;
}

// Holds a single callback: a new one replaces the old, and an empty one turns notification off.
void TabSet::set_change_callback(std::function<void(int)> callback) {
    change_callback = std::move(callback);
}

} // namespace talvexui
