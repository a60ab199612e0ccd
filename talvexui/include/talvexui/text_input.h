#pragma once
// TextInput: the single-line text field, plain or password. It wraps an
// engine "input" control and keeps a copy of the text the control last
// reported. Its border turns Primary while it has focus.
//
// Created as a resource of the context open on the calling thread
// (ContextId::create_element); events and callbacks run on the UI thread.

#include <functional>
#include <string>
#include <vector>

#include "talvexui/element.h"

namespace talvexui {

class TextInput : public Element {
public:
    using TextChangedCallback = std::function<void(const std::string& text)>;

    // `text_visible` false makes a password input (attribute type
    // "password"); nothing else differs.
    TextInput(ResourceId id, Element* parent, bool text_visible);

    // Stores the text and writes it unchanged (no markup escaping) into the
    // control's "value" attribute. Calls no text-changed callback.
    void set_text(std::string_view text) override;
    void add_text_changed_callback(TextChangedCallback callback);
    void set_focus_callback(std::function<void(bool active)> callback);
    const std::string& get_text() const { return text; }

    // Focus switches the "focus" style (after the focus callback); a Text
    // event stores the control's text and calls the text-changed callbacks.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TextInput"; }

private:
    std::string text;
    std::vector<TextChangedCallback> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style {ResourceId {}};
};

} // namespace talvexui
