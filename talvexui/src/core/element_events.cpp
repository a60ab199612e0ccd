// Element: engine events translated into the element's own events, and the
// bookkeeping that keyboard and controller navigation walks.

#include <algorithm>

#include "talvexui/document.h"
#include "talvexui/element.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"
#include "uiengine/document.h"

namespace talvexui {

namespace {

using uiengine::EventId;
using uiengine::EventPhase;

// Turns engine events into the element's own events and keeps the lists of children that
// directional navigation walks. ProcessEvent switches to the context of the target's document,
// picks a translation by event id and phase, passes it to handle_event and then puts the previous
// context back. Navigation lists are filled in two ways: set_as_navigation_container registers a
// container with its nearest container ancestor, while build_nav_children walks the tree and gives
// each nested container a list of its own. The tree walks sort elements by visibility, the enabled
// flag and the result of get_nav_focus_state.
float parameter_float(const uiengine::Event& event, const char* name) {
    return event.parameters().get_float(name, 0.0f);
}

// Mouse button events: none when "button" is absent or not below 3.
bool mouse_button_event(const uiengine::Event& event, bool pressed, Event& out) {
    // A missing parameter would read as 0 through the default below, which is the number input
    // translation gives the left button, so absence needs its own test.
    if (event.parameters().find("button") == nullptr) {
        return false;
    }
    const int button = event.parameters().get_int("button", 0);
    // Input translation numbers left, right and middle 0, 1 and 2 and gives 3 for other buttons,
    // so those end here and out stays untouched.
    if (button >= 3) {
        return false;
    }
    out = Event::mouse_button(
        parameter_float(event, "mouse_x"), parameter_float(event, "mouse_y"), static_cast<MouseButton>(button), pressed);
    return true;
}

} // namespace

void Element::ProcessEvent(uiengine::Event& event) {
    // Whatever context was open is closed first, so that handlers run in the one belonging to the
    // event's document. Each case of the switch leaves by break, not return, because the restore
    // after it has to run.
    const ContextId previous = try_close_current_context();
    ContextId context = get_context_from_document(event.target() != nullptr ? event.target()->owner_document() : nullptr);
    bool opened = false;
    if (!context.is_null()) {
        // Remembers whether this call did the opening; a context that was already open must not be
        // closed at the end.
        opened = context.open_if_not_already();
    }

    const bool target_phase = event.phase() == EventPhase::Target;
    const bool bubble_phase = event.phase() == EventPhase::Bubble;
    const bool capture_phase = event.phase() == EventPhase::Capture;
    const float x = parameter_float(event, "mouse_x");
    const float y = parameter_float(event, "mouse_y");
    Event translated;
    switch (event.id()) {
    case EventId::Click:
        // The bubble phase lets an element hear clicks on its descendants. Capture is left out, so
        // an element that receives both passes handles one click once.
        if (target_phase || bubble_phase) {
            handle_event(Event::click(x, y));
        }
        break;
    case EventId::Mousedown:
    case EventId::Mouseup:
        if ((target_phase || bubble_phase) && mouse_button_event(event, event.id() == EventId::Mousedown, translated)) {
            handle_event(translated);
        }
        break;
    case EventId::Drag:
        if (target_phase || bubble_phase) {
            handle_event(Event::drag(x, y, DragPhase::Move));
        }
        break;
    case EventId::Keydown:
        if (target_phase || bubble_phase) {
            const auto key = static_cast<uiengine::Key>(event.parameters().get_int("key_identifier", 0));
            bool handled = false;
            if (events_enabled & event_bit(EventType::Navigate)) {
                // Key navigation gets the first say, and a key it takes produces neither a
                // Navigate event nor a menu action. An arrow sent on as Navigate does not set
                // handled, so it can still become a menu action below.
                if (handle_key_navigation(event)) {
                    handled = true;
                } else if (key == uiengine::Key::Left) {
                    handle_event(Event::navigate(NavDirection::Left));
                } else if (key == uiengine::Key::Up) {
                    handle_event(Event::navigate(NavDirection::Up));
                } else if (key == uiengine::Key::Right) {
                    handle_event(Event::navigate(NavDirection::Right));
                } else if (key == uiengine::Key::Down) {
                    handle_event(Event::navigate(NavDirection::Down));
                }
            }
            if (!handled && (events_enabled & event_bit(EventType::MenuAction))) {
                const MenuAction action = get_menu_action_from_key(key);
                if (action != MenuAction::None) {
                    handle_event(Event::menu_action(action));
                }
            }
            // The key came to the root document itself: nothing in it has
            // keyboard focus, and its menus would not hear the key.
            if (!handled && target_phase && !context.is_null() && context.get_root_element() == this) {
                const MenuAction action = get_menu_action_from_key(key);
                if (action != MenuAction::None) {
                    context.get_root_element()->offer_menu_action(action);
                }
            }
        }
        break;
    case EventId::Mouseover:
    case EventId::Mouseout:
        // The pointer is on an element while it is on the element or on one
        // of its descendants (a row's label is on the row). Both events
        // bubble from the element the pointer came onto or left, and the
        // engine has moved its hover chain before it sends them, so the
        // chain says whether the pointer is within this element now; a move
        // between its own descendants changes nothing.
        if (target_phase || bubble_phase) {
            const bool within = base->is_pseudo_class_set(uiengine::PseudoClass::Hover);
            if (within != pointer_within) {
                pointer_within = within;
                handle_event(Event::hover(within));
                if (within && !context.is_null()) {
                    context.get_root_element()->note_hover(this);
                }
            }
        }
        break;
    case EventId::Focus:
        // The capture phase reaches only an element listening for focus
        // within it.
        if (target_phase || capture_phase) {
            handle_event(Event::focus(true));
            if (!context.is_null()) {
                Document* root = context.get_root_element();
                // The root asks for focus to be remembered when another element gains it; focus on
                // the root itself makes no such request.
                if (root != this) {
                    root->request_focus_remember();
                }
            }
        }
        break;
    case EventId::Blur:
        if (target_phase || capture_phase) {
            handle_event(Event::focus(false));
        }
        break;
    case EventId::Dragstart:
        // Start and End go to the dragged element alone, while Move above is also passed on in the
        // bubble phase.
        if (target_phase) {
            handle_event(Event::drag(x, y, DragPhase::Start));
        }
        break;
    case EventId::Dragend:
        if (target_phase) {
            handle_event(Event::drag(x, y, DragPhase::End));
        }
        break;
    case EventId::Change:
        if (target_phase && (events_enabled & event_bit(EventType::Text))) {
            if (const std::string* value = base->attribute("value")) {
                handle_event(Event::text(*value));
            }
        }
        break;
    default:
        break;
    }

    // Undoes the switch in reverse order: the document's context is closed, if it was opened here,
    // before the previous one is opened again.
    if (opened) {
        context.close();
    }
    if (!previous.is_null()) {
        previous.open();
    }
}

// ---- Navigation bookkeeping -------------------------------------------------------------------

void Element::set_as_navigation_container(NavigationType type) {
    nav_container = true;
    nav_type = type;
    // The search sees only ancestors already marked as containers, so this element must be
    // attached and its outer container marked before the call for it to be registered here.
    if (Element* container = get_nav_container()) {
        container->nav_children.push_back(this);
    }
}

// Starts at the parent, so a container does not find itself. Returns null for an element with no
// container above it.
Element* Element::get_nav_container() {
    for (Element* e = parent; e != nullptr; e = e->parent) {
        if (e->nav_container) {
            return e;
        }
    }
    return nullptr;
}

void Element::set_nav_wrapping(bool wrapping) {
    nav_wrapping = wrapping;
}

void Element::set_as_primary_focus(bool primary) {
    primary_focus = primary;
}

// Returns 2 for an element that is hidden, disabled or styled with focus none, 1 for one that can
// take focus (tab index auto), and 0 for one that cannot but whose descendants still may.
// collect_focusable_descendants depends on the difference between 0 and 2.
int Element::get_nav_focus_state() {
    if (!base->is_visible() || !enabled || base->computed().inherited.focus == uiengine::style::Focus::None) {
        return 2;
    }
    return base->computed().paint.tab_index == uiengine::style::TabIndex::Auto ? 1 : 0;
}

bool Element::has_focusable_state() {
    return get_nav_focus_state() == 1;
}

// Appends to the list of container, which stays the same throughout the recursion. State 2 drops
// the whole subtree, 1 takes the child without looking inside it, and 0 looks inside: a plain
// panel holding two focusable buttons adds two entries and not itself.
void Element::collect_focusable_descendants(Element* container) {
    for (Element* child : children) {
        const int state = child->get_nav_focus_state();
        if (state == 2) {
            continue;
        }
        if (state == 1) {
            container->nav_children.push_back(child);
        } else {
            child->collect_focusable_descendants(container);
        }
    }
}

// Appends without clearing the list of container, so the outermost caller has to start with the
// list it wants. For a container holding a plain panel with button A, then a nested container with
// button B, the outer list becomes A and the nested container, and the nested list becomes B.
void Element::build_nav_children(Element* container, Element* focused) {
    if (!base->is_visible()) {
        return;
    }
    for (Element* child : children) {
        // Tested before visibility and enabled, so the focused element keeps its place in the list
        // even when it has just been hidden or disabled. Its own subtree is not walked.
        if (child == focused) {
            container->nav_children.push_back(child);
            continue;
        }
        if (!child->base->is_visible() || !child->enabled) {
            continue;
        }
        if (child->has_focusable_state() || child->nav_container) {
            container->nav_children.push_back(child);
        }
        if (child->nav_container) {
            // The list may still hold entries from registration or an earlier build, which would
            // otherwise appear twice.
            child->nav_children.clear();
            child->build_nav_children(child, focused);
            if (child->nav_children.empty()) {
                child->collect_focusable_descendants(child);
            }
            if (child->nav_children.empty()) {
                // The nested calls append to the child's list and not to this one, so the last
                // entry here is still the child itself. An empty container is removed even if it
                // could take focus.
                container->nav_children.pop_back();
            }
        } else {
            // Descendants of an ordinary element join the same list, also when that element was
            // itself added just above.
            child->build_nav_children(container, focused);
        }
    }
}

} // namespace talvexui
