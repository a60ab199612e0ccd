// TextInput: the single-line text field.

#include "talvexui/text_input.h"

#include "pseudo_classes.h"

#include <utility>
#include <variant>

namespace talvexui {

// Builds a focusable text field with its theme look, then keeps its own copy of the text in step
// with the element's events. A Text event updates that copy and passes it to the registered
// callbacks, while a Focus event informs one optional callback and switches the focus style.
TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Text), "input", false) {
    if (!text_visible) {
        set_attribute("type", "password");
    }
    set_min_width(60.0f);
    set_border_color(ThemeColor::TextA50);
    set_border_width(theme_border_width);
    // Border and padding together take 8 units a side: with a width of 1.1 the padding is 6.9.
    set_padding(8.0f - theme_border_width);
    set_border_radius(theme_border_radius_small);
    set_focus(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();

    focus_style.set_border_color(ThemeColor::Primary);
    add_style(&focus_style, focus_name);
}

void TextInput::set_text(std::string_view new_text) {
    // Updates the copy and the element's input; the change callbacks are not called from here.
    text = std::string(new_text);
    set_input_text(new_text);
}

void TextInput::add_text_changed_callback(TextChangedCallback callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool active)> callback) {
    focus_callback = std::move(callback);
}

void TextInput::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        // Calling an empty std::function throws, so a field without a focus callback is checked
        // for.
        if (focus_callback) {
            focus_callback(active);
        }
        set_style_enabled(focus_name, active);
        break;
    }
    case EventType::Text:
        // Stored before the loop, so each callback gets the new text, in order of registration.
        text = std::get<EventText>(event.variant).text;
        for (const TextChangedCallback& callback : text_changed_callbacks) {
            callback(text);
        }
        break;
    default:
        break;
    }
}

} // namespace talvexui
