// Radio group and its options.

#include "talvexui/radio.h"

#include <utility>
#include <variant>

#include "pseudo_classes.h"
#include "talvexui/button.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Lays out a row of text options of which one is checked. Each RadioOption turns its events into
// style changes and callbacks, and add_option connects those callbacks to the group. The group's
// set_index_internal moves the checked style and the primary focus, stores the index and, when
// asked, tells the listeners. An option's index is its position in the options list. Neighbours
// are linked for left and right navigation as they are added, while navigation set on the group is
// passed on to the options at its edges.
constexpr std::uint32_t option_events = event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
    event_bit(EventType::Enable) | event_bit(EventType::Update) | event_bit(EventType::MouseButton);
// The group asks for neither clicks nor hovering, since its options handle both.
constexpr std::uint32_t radio_events = event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update);

} // namespace

// ---- RadioOption -----------------------------------------------------------------------------

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view text, std::uint32_t index)
    : Element(id, parent, option_events, "label", true), option_index(index) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_typography(Typography {5});
    set_border_color(ThemeColor::Text, 0);
    // The width is set here once, and the checked and focus styles change just the border's
    // colour, so a change of state does not move the text.
    set_border_bottom_width(theme_border_width);
    set_color(ThemeColor::TextInactive);
    set_padding_top(8.0f);
    // The border takes its width out of the bottom padding: with a border of 1, padding 7 plus
    // border 1 matches the 8 above the text.
    set_padding_bottom(8.0f - theme_border_width);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1.0f);

    hover_style.set_color(ThemeColor::WhiteA80);
    checked_style.set_color(ThemeColor::White);
    checked_style.set_border_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::SecondaryA80);
    disabled_style.set_color(ThemeColor::TextInactive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // Styles are registered by address and name; process_event and the group later switch them
    // through the same names.
    add_style(&hover_style, hover_name);
    add_style(&checked_style, checked_name);
    add_style(&focus_style, focus_name);
    add_style(&disabled_style, disabled_name);
}

void RadioOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (selected_callback) {
            selected_callback(option_index);
        }
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled(focus_name, active);
        // Queues the Update event whose handler below pulses the focus style.
        if (active) {
            queue_update();
        }
        if (focus_callback) {
            focus_callback(active);
        }
        break;
    }
    case EventType::Hover:
        set_style_enabled(hover_name, std::get<EventHover>(event.variant).active);
        break;
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        break;
    case EventType::Update:
        pulse_focus_style(*this, focus_style);
        break;
    default:
        break;
    }
}

// ---- Radio ---------------------------------------------------------------------------------------

Radio::Radio(ResourceId id, Element* parent) : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart, radio_events) {
    set_gap(24.0f);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::Horizontal);
}

// Needs a context open on the calling thread, because the option is created in the current one.
// The index is the list's size before the option joins it, so the first option gets 0.
void Radio::add_option(std::string_view text) {
    const ContextId context = get_current_context();
    RadioOption* option = context.create_element<RadioOption>(this, text, static_cast<std::uint32_t>(options.size()));
    option->mark_as_part();
    // A click focuses the option and then selects it with notification. Clicking the option
    // already selected moves the focus but calls no listener, because the index has not changed.
    option->set_selected_callback([this, option](std::uint32_t index) {
        option->focus();
        set_index_internal(index, false, true);
    });
    option->set_focus_callback([this](bool active) {
        if (focus_callback) {
            focus_callback(active);
        }
    });
    options.push_back(option);
    if (options.size() == 1) {
        // Forced, because a selected index already at 0 would otherwise return early and leave the
        // first option unchecked. Listeners are not told about this initial choice.
        set_index_internal(0, true, false);
    } else {
        // Links the new option with the one before it in both directions: adding C after A and B
        // sets B's right to C and C's left to B.
        RadioOption* previous = options[options.size() - 2];
        previous->Element::set_nav(NavDirection::Right, option);
        option->Element::set_nav(NavDirection::Left, previous);
    }
}

// An index without an option is accepted: with three options, index 5 unchecks the current one,
// checks none, and is stored and reported as 5.
void Radio::set_index_internal(std::uint32_t index, bool force, bool notify) {
    if (index == selected_index && !force) {
        return;
    }
    if (selected_index < options.size()) {
        options[selected_index]->set_style_enabled(checked_name, false);
        options[selected_index]->set_as_primary_focus(false);
    }
    if (index < options.size()) {
        options[index]->set_style_enabled(checked_name, true);
        options[index]->set_as_primary_focus(true);
    }
    selected_index = index;
    if (notify) {
        for (const auto& callback : index_changed_callbacks) {
            callback(index);
        }
    }
}

void Radio::add_index_changed_callback(std::function<void(std::uint32_t index)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}

void Radio::set_focus_callback(std::function<void(bool active)> callback) {
    focus_callback = std::move(callback);
}

// Applies a navigation setting to the group and then to the options on that side: each option for
// up and down, the last for right, the first for left. Links between neighbours inside the row are
// therefore left alone.
template <typename Apply>
void Radio::forward_nav(NavDirection direction, Apply apply) {
    apply(static_cast<Element*>(this));
    if (options.empty()) {
        return;
    }
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* option : options) {
            apply(option);
        }
        break;
    case NavDirection::Right:
        apply(options.back());
        break;
    case NavDirection::Left:
        apply(options.front());
        break;
    }
}

void Radio::set_nav_auto(NavDirection direction) {
    // The qualified call reaches Element's version even when the element is the group itself, so
    // forwarding cannot re-enter this method. The three setters below rely on the same thing.
    forward_nav(direction, [direction](Element* e) { e->Element::set_nav_auto(direction); });
}

void Radio::set_nav_none(NavDirection direction) {
    forward_nav(direction, [direction](Element* e) { e->Element::set_nav_none(direction); });
}

void Radio::set_nav(NavDirection direction, Element* target) {
    forward_nav(direction, [direction, target](Element* e) { e->Element::set_nav(direction, target); });
}

void Radio::set_nav_manual(NavDirection direction, std::string_view target) {
    forward_nav(direction, [direction, target](Element* e) { e->Element::set_nav_manual(direction, target); });
}

void Radio::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(event.variant).active;
        // Enabling or disabling the group passes to the options, which switch their own styles.
        for (RadioOption* option : options) {
            option->set_enabled(active);
        }
        break;
    }
    case EventType::Focus:
        if (!options.empty() && focus_callback) {
            focus_callback(std::get<EventFocus>(event.variant).active);
        }
        break;
    default:
        break;
    }
}

ElementValue Radio::get_value() {
    return selected_index;
}

void Radio::set_value(const ElementValue& value) {
    // An empty value leaves the selection as it is.
    if (std::holds_alternative<std::monostate>(value)) {
        return;
    }
    set_index(value_as_u32(value));
}

} // namespace talvexui
