#pragma once
// The root element of a UI context: wraps the context's engine document, but
// unlike a plain wrapper owns its child elements. It remembers the element
// that had focus at the last remember point and the last focusable element the
// mouse moved over, so that focus can come back when a context regains the
// top or the user switches from the mouse to the keyboard or a controller.
//
// Moving focus with the arrow keys (the navigation search over the
// containers' nav children) belongs to the document's navigation, which is
// not built yet: handle_key_navigation answers "not handled", so arrow keys
// reach elements as Navigate events and the engine's own arrow-key default.

#include "talvexui/element.h"

namespace talvexui {

class Document : public Element {
public:
    // Takes Focus, Update and Navigate events; width and height 100 %; a
    // navigation container of type Vertical; named "Document #<n>" with a
    // process-wide running number.
    Document(ResourceId id, uiengine::Document* document);
    ~Document() override;

    bool handle_key_navigation(uiengine::Event& event) override;
    // An Update while a remember is pending stores the context's focused
    // element (when there is one) as the remembered focus.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Document"; }

    // Remembers the element as the last hovered one when it can take focus
    // (its focus state is 1); returns that focus state.
    int note_hover(Element* element);
    // Queues one Update that records the focused element.
    void request_focus_remember();
    // Forgets the element wherever it is remembered (before it is destroyed).
    void forget_element(Element* element);

    Element* get_remembered_focus() const { return remembered_focus; }
    Element* get_last_hovered() const { return last_hovered; }

private:
    Element* remembered_focus = nullptr;
    Element* last_hovered = nullptr;
    bool focus_remember_pending = false;
};

} // namespace talvexui
