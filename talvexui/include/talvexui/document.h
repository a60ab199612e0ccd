#pragma once
// The root element of a UI context: wraps the context's engine document, but
// unlike a plain wrapper owns its child elements. It moves keyboard and
// controller focus with the arrow keys, hands the menu actions of keys that
// reach it with nothing focused to its menus, and remembers the element that had
// focus at the last remember point and the last focusable element the mouse
// moved over, so that focus can come back when a context regains the top or
// the user switches from the mouse to the keyboard or a controller.
//
// Navigation: elements declare navigation containers (vertical and
// horizontal lists, grids of rows, spatial groups); at each arrow key the
// document rebuilds the containers' nav children below it for the focused
// element, climbs from the focused element through its containers until one
// can move along the key's axis (lists step or wrap, grids keep the column
// between rows, spatial containers pick by geometry), then descends from the
// target into the leaf that takes focus. Geometry is the elements' content
// boxes in window pixels, compared in single precision.
//
// Threads: the UI thread, during the event processing of the context, with
// the context open.

#include "talvexui/element.h"

namespace talvexui {

// One arrow key's search: the focused element, the step along the list (-1
// or +1), the axis (2 vertical, 3 horizontal) and the direction.
struct NavigationSearch {
    Element* start = nullptr;
    int step = 0;
    int axis = 0;
    NavDirection direction = NavDirection::Up;
};

class Document : public Element {
public:
    // Takes Focus, Update and Navigate events; width and height 100 %; a
    // navigation container of type Vertical; named "Document #<n>" with a
    // process-wide running number starting at 0.
    Document(ResourceId id, uiengine::Document* document);
    ~Document() override;

    // Arrow keys (key-down, bubble phase, still propagating): moves focus and
    // stops the event. A move that finds no target anywhere keeps the focus
    // and still counts as handled. Not handled (false, the event goes on):
    // other keys, no focused element, a focused element missing from its
    // container's nav children (it lies below something invisible), and an
    // entered container with nothing to pick.
    bool handle_key_navigation(uiengine::Event& event) override;
    // An Update while a remember is pending stores the context's focused
    // element (when there is one) as the remembered focus.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Document"; }

    // Remembers the element as the last hovered one when it can take focus
    // (focusability 1); returns its focusability.
    int note_hover(Element* element);
    // Queues one Update that records the focused element (once while one is
    // pending).
    void request_focus_remember();
    // A menu action of a key that came to the document itself, with no
    // element of it focused (the mouse took the focus away): it goes to the
    // elements that take menu actions on the way up from the remembered
    // focus, as the key would have had the focus stayed there, innermost
    // first; when that element is gone or not shown, to the first shown
    // element that takes them (the modal the document holds). So Escape
    // closes a menu whether or not anything in it has keyboard focus.
    void offer_menu_action(MenuAction action);
    // Forgets the element wherever it is remembered (before it is destroyed).
    void forget_element(Element* element);

    Element* get_remembered_focus() const { return remembered_focus; }
    Element* get_last_hovered() const { return last_hovered; }

private:
    Element* find_target(const NavigationSearch& search, Element* from, int column);
    Element* descend(const NavigationSearch& search, Element* node);

    Element* remembered_focus = nullptr;
    Element* last_hovered = nullptr;
    bool focus_remember_pending = false;
};

// The tab order over engine elements (only document children count). The
// first element of the subtree, in order forward or in reverse backward, that
// can take focus: none when `element` is invisible or its focus is none,
// the element itself when its tab-index is auto.
uiengine::Element* search_focus_subtree(uiengine::Element* element, bool forward);
// The next element after `current` in tab order (before it when backward),
// wrapping around its document; none when nothing can take focus.
uiengine::Element* find_next_tab_element(uiengine::Element* current, bool forward);

} // namespace talvexui
