// Drop-down selects and their options.

#include "talvexui/menus/select.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "talvexui/button.h"
#include "talvexui/container.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Builds a styled drop-down on top of a select control, with one Option child per entry of the
// options list. The Select sits in a frame that it creates in its own place, beside a focus border
// and a caret drawn as an icon. A choice comes in as a Text event, which is matched against the
// option values, moves the active mark and then runs the change callbacks. The options list and
// the list of Option elements share their indexes, so they have to be rebuilt together. Whether
// the list is open is polled on Update events, which turns the caret.
constexpr std::uint32_t option_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);
constexpr std::uint32_t select_events = option_events | event_bit(EventType::Text);

} // namespace

// ---- Option ---------------------------------------------------------------------------------------

Option::Option(ResourceId id, Element* parent, const SelectOption& select_option)
    : Element(id, parent, option_events, "option", false), option(select_option) {
    // The attribute holds the same string that Select::process_event later compares with the text
    // of a choice.
    set_attribute("value", option.value);
    set_position(Position::Relative);
    Label* label = get_current_context().create_element<Label>(this, std::string_view(option.text), Typography {6});
    label->set_padding_left(8.0f);

    // The border has its full width from the start and is merely transparent. The states below
    // change its colour, not its width, so the text does not shift sideways when one of them
    // applies.
    set_border_left_width(4.0f);
    set_border_left_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
    set_padding(12.0f);
    set_height_auto();
    set_width_auto();
    set_overflow_x(Overflow::Hidden);
    set_overflow_y(Overflow::Hidden);
    set_min_width(128.0f);
    set_typography(Typography {6});
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    // The open list moves the focus through its options with the arrow
    // keys; the UI frame keeps keyboard focus only on tab stops (it would
    // take it back to the select at once).
    set_tab_index_auto();

    // Pointer and keyboard share one look, so an option looks the same however it was reached.
    for (Style* active_look : {&hover_style, &focus_style}) {
        active_look->set_color(ThemeColor::TextActive);
        active_look->set_background_color(ThemeColor::Elevated);
        active_look->set_border_left_color(ThemeColor::Elevated);
    }
    // The second argument is the alpha: 128 of 255 is about half.
    disabled_style.set_color(ThemeColor::TextDim, 128);
    disabled_style.set_background_color(ThemeColor::Transparent);
    disabled_style.set_border_left_color(ThemeColor::Transparent);
    disabled_style.set_cursor(Cursor::None);
    // The chosen option sets no background here, which leaves that property to the hover and focus
    // looks.
    active_style.set_border_left_color(ThemeColor::PrimaryL);
    active_style.set_color(ThemeColor::PrimaryL);
    // process_event and set_active switch these looks by the same strings, so a name changed here
    // has to change there too.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&active_style, "active");
}

// Marks the option as the chosen one, apart from hover and focus. It does not touch its siblings:
// Select clears their marks itself.
void Option::set_active(bool is_active_now) {
    active = is_active_now;
    set_style_enabled("active", is_active_now);
}

// Handles looks and nothing else. Click has no case here, because Select learns of a choice from
// its own Text event.
void Option::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.variant).active);
        break;
    case EventType::Hover: {
        const bool entered = std::get<EventHover>(event.variant).active;
        std::printf("Option hovered: %s\n", option.text.c_str());
        // A disabled option does not take the hover look, while a leave event clears it whether
        // the option is enabled or not.
        set_style_enabled("hover", entered && is_enabled());
        break;
    }
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        break;
    default:
        break;
    }
}

// ---- Select ----------------------------------------------------------------------------------------

Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> select_options, std::string select_value)
    : Element(id, parent, select_events, "select", false), value(std::move(select_value)), options(std::move(select_options)) {
    const float border = theme_border_width;
    ContextId context = get_current_context();

    // The frame takes the select's place and holds it, the focus border and
    // the caret.
    frame = context.create_element<Element>(parent);
    // The select was constructed under the given parent. Moving it into the frame makes it a
    // sibling of the focus border and the caret, so they can be placed around and over it.
    set_parent(frame);
    frame->set_display(Display::Block);
    frame->set_height(48.0f);
    frame->set_width(100.0f, Unit::Percent);
    frame->set_position(Position::Relative);
    FocusBorder* focus_border = context.create_element<FocusBorder>(frame, true);
    // The radius grows by four border widths over the select's own radius, so the outer corner is
    // rounder than the inner one.
    focus_border->set_border_radius(4.0f * border + theme_border_radius_medium);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_right(16.0f);
    set_padding_left(16.0f);
    set_height(48.0f);
    set_width(100.0f, Unit::Percent);
    set_min_width(192.0f);
    set_border_width(border);
    set_border_radius(theme_border_radius_medium);
    set_border_color(ThemeColor::ElevatedBorder);
    set_typography(Typography {7});
    // Keyboard and controller navigation land on the select itself: its
    // options live in the list and are only reached while it is open.
    enable_focus();
    set_color(ThemeColor::Text);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);

    hover_style.set_color(ThemeColor::TextActive);
    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_border_color(ThemeColor::ElevatedBorder);
    focus_style.set_color(ThemeColor::TextActive);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_border_color(ThemeColor::ElevatedBorderHard);
    // A shift by two keeps a quarter of the theme colour's own alpha: 255 becomes 63. The border
    // thus stays fainter than the text, which gets 128.
    const int faint_border = get_theme_color(ThemeColor::ElevatedBorder).a >> 2;
    for (Style* disabled : {&disabled_style, &hover_disabled_style}) {
        disabled->set_color(ThemeColor::TextDim, 128);
        disabled->set_background_color(ThemeColor::Transparent);
        disabled->set_border_color(ThemeColor::ElevatedBorder, faint_border);
        disabled->set_cursor(Cursor::None);
    }

    // The list, the shown value and the arrow are the control's own parts, not elements created
    // here. They are fetched by tag and styled through local handles.
    Element list = get_select_child_by_tag("selectbox");
    list.set_margin_top(4.0f);
    list.set_width_auto();
    list.set_padding_top(8.0f);
    list.set_padding_bottom(8.0f);
    list.set_background_color(ThemeColor::Background3);
    list.set_border_width(border);
    list.set_border_radius(theme_border_radius_small);
    list.set_border_color(ThemeColor::BorderSoft);
    Element shown_value = get_select_child_by_tag("selectvalue");
    shown_value.set_display(Display::Block);
    shown_value.set_position(Position::Absolute);
    // Together with the shift of -50% below, this centres the value vertically. A 20 high text in
    // the 48 high select starts at 24, moves up by 10 and covers 14 to 34. The left offset repeats
    // the select's left padding.
    shown_value.set_top(50.0f, Unit::Percent);
    shown_value.set_left(16.0f);
    shown_value.set_width_auto();
    shown_value.set_height_auto();
    shown_value.set_translate_2D(0.0f, -50.0f, Unit::Percent);
    Element arrow = get_select_child_by_tag("selectarrow");
    // The control's arrow is hidden because the caret created below takes over its role.
    arrow.set_display(Display::None);

    // Needs value and options to be stored already, which the initialiser list has done.
    rebuild_options();

    caret = context.create_element<Svg>(frame, "icons/Caret.svg");
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50.0f, Unit::Percent);
    caret->set_right(16.0f);
    caret->set_translate_2D(0.0f, -50.0f, Unit::Percent);
    caret->set_width(24.0f);
    caret->set_height(24.0f);
    caret->set_color(ThemeColor::TextDim);
    // The caret lies over the select, so without this it would catch clicks meant for the select
    // beneath it.
    caret->set_pointer_events(PointerEvents::None);

    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // A disabled select keeps its disabled look under the pointer.
    add_style(&hover_disabled_style, {"hover", "disabled"});
    // This style is given no properties here. Registering it gives the frame a "focus" state that
    // process_event can switch.
    frame->add_style(&frame_focus_style, "focus");
}

// Callbacks run in the order they were added, with the stored option by reference and its index.
// The initial value set by rebuild_options does not run them.
void Select::add_change_callback(std::function<void(SelectOption&, int)> callback) {
    change_callbacks.push_back(std::move(callback));
}

// Replaces the option elements with one per entry, in the same order, so index i means the same
// option in both lists. The old pointers are dropped along with the old children. An empty value
// preselects nothing, even if some option has an empty value.
void Select::rebuild_options() {
    clear_children();
    option_elements.clear();
    ContextId context = get_current_context();
    for (std::size_t i = 0; i < options.size(); ++i) {
        Option* element = context.create_element<Option>(this, options[i]);
        option_elements.push_back(element);
        if (!value.empty() && value == options[i].value) {
            set_select_value(value);
            selected = static_cast<std::int32_t>(i);
            element->set_active(true);
        }
    }
}

void Select::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        // The frame's focus border pulses while the name is set.
        frame->set_style_enabled("focus", active);
        break;
    }
    case EventType::Hover:
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        break;
    case EventType::Text: {
        const std::string& chosen = std::get<EventText>(event.variant).text;
        // The smaller size bounds the loop, so an event that arrives while rebuild_options is
        // partway through does not index past the elements made so far.
        const std::size_t count = std::min(option_elements.size(), options.size());
        if (count == 0) {
            break;
        }
        int matched = -1;
        for (std::size_t i = 0; i < count; ++i) {
            const bool match = options[i].value == chosen;
            // The loop runs to the end instead of stopping at the match, since it also has to
            // clear the previous mark. With the values a, b, b and the choice b, both b options
            // are marked and index 2 is kept.
            option_elements[i]->set_active(match);
            if (match) {
                matched = static_cast<int>(i);
            }
        }
        // Text that matches no option leaves the stored index alone and runs no callback.
        if (matched >= 0) {
            selected = matched;
            // By index: a callback may add another.
            for (std::size_t i = 0; i < change_callbacks.size(); ++i) {
                change_callbacks[i](options[static_cast<std::size_t>(selected)], selected);
            }
        }
        break;
    }
    case EventType::Update: {
        // The control marks its shown value :checked while the list is open.
        const bool list_open = get_select_child_by_tag("selectvalue").is_pseudo_class_set("checked");
        // The caret is turned when the state flips, not on each update.
        if (list_open != open) {
            open = list_open;
            caret->set_rotation(open ? 180.0f : 0.0f);
        }
        // Queues the next update, which keeps the polling of the list's state going.
        queue_update();
        break;
    }
    default:
        break;
    }
}

} // namespace talvexui
