// The root element of a UI context: focus memory, arrow-key navigation and
// the tab order.

#include "talvexui/document.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "state/context_state.h"
#include "talvexui/ui_context.h"
#include "uiengine/document.h"
#include "uiengine/input.h"

namespace talvexui {

namespace {

// Moves the focus by arrow key, remembers where it was and finds tab stops. An arrow key rebuilds
// the lists of navigable children, find_target climbs from the focused element to pick a
// destination, and descend goes down from there to the leaf that gets the focus. The move then
// asks for an Update, which stores the focused element, and offer_menu_action starts from that
// stored element. The tab functions at the end stand apart: they walk engine elements and use none
// of this state.
constexpr std::uint32_t document_events = event_bit(EventType::Focus) | event_bit(EventType::Update) | event_bit(EventType::Navigate);

// find_target also compares these numbers with NavigationType values when it tests for wrapping,
// so they and that enum have to change together.
constexpr int vertical_axis = 2;
constexpr int horizontal_axis = 3;

// The axis a container type moves along; 0 (none) for Spatial.
int axis_of(NavigationType type) {
    switch (type) {
    case NavigationType::Vertical:
    case NavigationType::VerticalGrid:
        return vertical_axis;
    case NavigationType::Horizontal:
    case NavigationType::HorizontalGrid:
        return horizontal_axis;
    case NavigationType::Spatial:
        break;
    }
    return 0;
}

bool is_grid(NavigationType type) {
    return type == NavigationType::VerticalGrid || type == NavigationType::HorizontalGrid;
}

// Fills step, axis and direction together for the four arrow keys. For any other key it returns
// false and leaves the search as it was.
bool search_for(uiengine::Key key, NavigationSearch& search) {
    switch (key) {
    case uiengine::Key::Left:
        search.step = -1;
        search.axis = horizontal_axis;
        search.direction = NavDirection::Left;
        return true;
    case uiengine::Key::Up:
        search.step = -1;
        search.axis = vertical_axis;
        search.direction = NavDirection::Up;
        return true;
    case uiengine::Key::Right:
        search.step = 1;
        search.axis = horizontal_axis;
        search.direction = NavDirection::Right;
        return true;
    case uiengine::Key::Down:
        search.step = 1;
        search.axis = vertical_axis;
        search.direction = NavDirection::Down;
        return true;
    default:
        return false;
    }
}

// An element's content box in window pixels.
struct Box {
    float left;
    float top;
    float right;
    float bottom;
};

Box content_box(Element* element) {
    const uiengine::Element* engine = element->get_rml_element();
    const uiengine::Vector2f offset = engine->absolute_offset(uiengine::BoxArea::Content);
    const uiengine::Vector2f size = engine->box_size(uiengine::BoxArea::Content);
    return Box {offset.x, offset.y, offset.x + size.x, offset.y + size.y};
}

// Edge distances between two boxes along one axis: the gap between the near
// edges whichever side the other box is on.
float horizontal_gap(const Box& p, const Box& q) {
    // With p from 0 to 10 and q from 30 to 40 this is min(20, 40) = 20. It is no overlap test: 0
    // to 10 against 5 to 15 still gives 5.
    return std::min(std::fabs(p.right - q.left), std::fabs(p.left - q.right));
}

float vertical_gap(const Box& p, const Box& q) {
    return std::min(std::fabs(p.bottom - q.top), std::fabs(p.top - q.bottom));
}

// Among the list's entries wholly on the move's side of `from`: the one
// nearest along the move, then across it, then the earlier one.
Element* spatial_pick(Element* from, const std::vector<Element*>& list, NavDirection direction) {
    const Box p = content_box(from);
    const bool vertical = direction == NavDirection::Up || direction == NavDirection::Down;
    Element* best = nullptr;
    float best_primary = FLT_MAX;
    float best_secondary = FLT_MAX;
    for (Element* candidate : list) {
        if (candidate == from) {
            continue;
        }
        const Box q = content_box(candidate);
        bool beside = false;
        switch (direction) {
        case NavDirection::Up:
            // y grows downwards, so a candidate above ends at or before p's top. Touching edges
            // count as beside; overlapping ones do not.
            beside = q.bottom <= p.top;
            break;
        case NavDirection::Down:
            beside = q.top >= p.bottom;
            break;
        case NavDirection::Left:
            beside = q.right <= p.left;
            break;
        case NavDirection::Right:
            beside = q.left >= p.right;
            break;
        }
        if (!beside) {
            continue;
        }
        const float primary = vertical ? vertical_gap(p, q) : horizontal_gap(p, q);
        const float secondary = vertical ? horizontal_gap(p, q) : vertical_gap(p, q);
        // The distance across counts only when the distances along the move are exactly equal:
        // going down, an entry 10 below and far to the side beats one 11 below and straight ahead.
        // The strict comparisons keep the earlier entry on a full tie.
        if (primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = candidate;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    return best;
}

// The entry of the list (other than `reference`) with the smallest edge
// distance to it in any direction; the earlier one on a tie.
Element* nearest(Element* reference, const std::vector<Element*>& list) {
    const Box r = content_box(reference);
    Element* best = nullptr;
    float best_distance = FLT_MAX;
    for (Element* candidate : list) {
        if (candidate == reference) {
            continue;
        }
        const Box q = content_box(candidate);
        const float distance =
            std::min({std::fabs(r.left - q.right), std::fabs(r.right - q.left), std::fabs(r.top - q.bottom), std::fabs(r.bottom - q.top)});
        // The null test lets the first candidate in whatever its distance, so the result is null
        // only when the list holds nothing but the reference.
        if (best == nullptr || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace

Document::Document(ResourceId id, uiengine::Document* document) : Element(id, document) {
    // The wrapping constructor marks the element as a shim. Clearing the mark makes ~Element
    // destroy the children and keeps them from being added as root children of the context.
    shim = false;
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_as_navigation_container(NavigationType::Vertical);
    // fetch_add is atomic, so two documents made at the same time still get different numbers.
    name = "Document #" + std::to_string(detail::context_state().document_count.fetch_add(1));
    register_event_listeners(document_events);
}

Document::~Document() {
    // The engine document outlives the root element: take the listeners off
    // it before they go away.
    using uiengine::EventId;
    // These are the engine events that register_event_listeners attaches for document_events;
    // Update attaches none. A bit added to that mask needs its engine events added here too.
    for (EventId event : {EventId::Focus, EventId::Blur, EventId::Keydown}) {
        base->remove_event_listener(event, &listener, false);
    }
}

// ---- Arrow keys ----------------------------------------------------------------------------------

bool Document::handle_key_navigation(uiengine::Event& event) {
    // Elements below see the key before it bubbles up to here. One that stopped the event has used
    // the key, so it must not move the focus as well.
    if (event.id() != uiengine::EventId::Keydown || event.phase() != uiengine::EventPhase::Bubble || !event.is_propagating()) {
        return false;
    }
    const auto key = static_cast<uiengine::Key>(event.parameters().get_int("key_identifier", 0));
    NavigationSearch search;
    if (!search_for(key, search)) {
        return false;
    }
    Element* focused = get_current_context().get_focused_element();
    search.start = focused;
    // find_target and descend read the lists of navigable children, so the rebuild has to come
    // before both. Doing it for each arrow key keeps the lists in step with the present tree.
    nav_children.clear();
    build_nav_children(this, focused);
    if (focused == nullptr) {
        return false;
    }

    // -1 means that no grid column is being carried yet.
    Element* target = find_target(search, focused, -1);
    if (target == nullptr) {
        return false;
    }
    // The climb ends at the element with no container above it, so getting the document back means
    // that no level on the way offered a move.
    if (target == this) {
        // Nowhere to go: the key is used up and focus stays.
        event.stop_propagation();
        return true;
    }
    Element* leaf = descend(search, target);
    if (leaf == nullptr) {
        return false;
    }
    event.stop_propagation();
    leaf->focus();
    request_focus_remember();
    return true;
}

// Climbs through the navigation containers until one offers a place in the key's direction. p is
// the entry to move from at the present level, and c is the column noted in a grid row just left,
// or -1. Each pass either returns or moves p up by one container, so the walk ends at an element
// without a container, which is returned itself.
Element* Document::find_target(const NavigationSearch& search, Element* from, int column) {
    Element* p = from;
    int c = column;
    for (;;) {
        Element* container = p->get_nav_container();
        if (container == nullptr) {
            return p;
        }
        const std::vector<Element*>& list = container->get_nav_children();
        const auto found = std::find(list.begin(), list.end(), p);
        if (found == list.end()) {
            // The rebuild skipped p (it lies below an invisible element):
            // there is no place to move from.
            return nullptr;
        }
        const auto i = static_cast<std::ptrdiff_t>(found - list.begin());
        const std::ptrdiff_t next = i + search.step;
        const bool next_inside = next >= 0 && next < static_cast<std::ptrdiff_t>(list.size());
        const NavigationType type = container->get_navigation_type();
        const NavigationType own_type = p->get_navigation_type();

        // Between the rows of a grid the column travels along.
        if (c >= 0 && is_grid(type) && is_grid(own_type) && own_type != type && next_inside) {
            Element* row = list[static_cast<std::size_t>(next)];
            const std::vector<Element*>& cells = row->get_nav_children();
            if (cells.empty()) {
                return row;
            }
            // A shorter row gives its last cell: from column 4 into a row of three cells the index
            // is min(4, 2) = 2.
            return cells[std::min(static_cast<std::size_t>(c), cells.size() - 1)];
        }

        if (axis_of(type) == search.axis) {
            if (next_inside) {
                return list[static_cast<std::size_t>(next)];
            }
            // Reached only past an end of the list. In a wrapping list of three, a forward step
            // from index 2 gives 3, which is outside, and returns the first entry.
            if (static_cast<int>(type) == search.axis && container->get_nav_wrapping()) {
                return search.step > 0 ? list.front() : list.back();
            }
            // At the end without wrapping, the container becomes the entry to move from one level
            // up, and any column is dropped.
            p = container;
            c = -1;
            continue;
        }

        // The key crosses this grid row, so its index is noted before climbing: Down from the
        // third cell carries column 2 to the container above, which then picks the row.
        if (is_grid(type)) {
            p = container;
            c = static_cast<int>(i);
            continue;
        }
        if (type == NavigationType::Spatial) {
            if (Element* picked = spatial_pick(p, list, search.direction)) {
                return picked;
            }
        }
        // Reached when a spatial container has nothing on that side, or when a plain list runs
        // across the key's axis.
        p = container;
        c = -1;
    }
}

// Goes down until an element has no navigable children. A container along the key's axis is
// entered from the near end: Down takes the first entry of a vertical list, Up the last. Any other
// container gives its primary-focus child, or else the child nearest to where the move began.
Element* Document::descend(const NavigationSearch& search, Element* node) {
    while (!node->get_nav_children().empty()) {
        const std::vector<Element*>& children = node->get_nav_children();
        if (axis_of(node->get_navigation_type()) == search.axis) {
            node = search.step > 0 ? children.front() : children.back();
            continue;
        }
        const auto primary = std::find_if(children.begin(), children.end(), [](Element* e) { return e->is_primary_focus(); });
        if (primary != children.end()) {
            node = *primary;
        } else {
            // Distance is measured from the element focused when the key was pressed, at every
            // depth. It is not null here, since handle_key_navigation returns earlier when nothing
            // has the focus.
            node = nearest(search.start, children);
            if (node == nullptr) {
                // The container holds nothing but the start element.
                return nullptr;
            }
        }
    }
    return node;
}

// ---- Focus memory ------------------------------------------------------------------------------------

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_remember_pending) {
        return;
    }
    focus_remember_pending = false;
    // With nothing focused, the element remembered earlier is kept.
    if (Element* focused = get_current_context().get_focused_element()) {
        remembered_focus = focused;
    }
}

// Only state 1 updates the record; any other state leaves the previous element in place. The state
// is returned either way.
int Document::note_hover(Element* element) {
    const int state = element->get_nav_focus_state();
    if (state == 1) {
        last_hovered = element;
    }
    return state;
}

// Several requests before the next Update queue only one: the flag stays set until process_event
// clears it.
void Document::request_focus_remember() {
    if (focus_remember_pending) {
        return;
    }
    focus_remember_pending = true;
    queue_update();
}

namespace {

// Whether the element and every element above it up to `root` are shown.
bool shown_up_to(const Element* element, const Element* root) {
    // The root itself is not tested, only what lies below it on the way up.
    for (const Element* e = element; e != nullptr && e != root; e = e->get_parent()) {
        if (!e->get_rml_element()->is_visible()) {
            return false;
        }
    }
    return true;
}

// The first shown element below `element`, in document order, that takes
// menu actions (its own descendants are not searched).
Element* first_menu_below(Element* element) {
    for (Element* child : element->get_children()) {
        // A hidden child is skipped with everything below it, even if a descendant would take menu
        // actions.
        if (!child->get_rml_element()->is_visible()) {
            continue;
        }
        if ((child->get_events_enabled() & event_bit(EventType::MenuAction)) != 0) {
            return child;
        }
        if (Element* found = first_menu_below(child)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// The remembered element and its ancestors below the document get the action, innermost first, if
// they listen for it. When nothing is remembered, the path is hidden or no one on it listens, a
// single fallback is chosen: the first shown listener in the tree.
void Document::offer_menu_action(MenuAction action) {
    std::vector<Element*> receivers;
    if (remembered_focus != nullptr && shown_up_to(remembered_focus, this)) {
        for (Element* e = remembered_focus; e != nullptr && e != this; e = e->get_parent()) {
            if ((e->get_events_enabled() & event_bit(EventType::MenuAction)) != 0) {
                receivers.push_back(e);
            }
        }
    }
    if (receivers.empty()) {
        if (Element* menu = first_menu_below(this)) {
            receivers.push_back(menu);
        }
    }
    // The receivers are gathered before the first one is called, so a handler that changes
    // remembered_focus does not alter who else gets the action.
    for (Element* receiver : receivers) {
        receiver->handle_event(Event::menu_action(action));
    }
}

// Both members are plain pointers that own nothing, so this has to be called before an element is
// destroyed; otherwise offer_menu_action could follow a dangling one.
void Document::forget_element(Element* element) {
    if (remembered_focus == element) {
        remembered_focus = nullptr;
    }
    if (last_hovered == element) {
        last_hovered = nullptr;
    }
}

// ---- Tab order ---------------------------------------------------------------------------------------

namespace {

// A blocked element also closes off its subtree, because search_focus_subtree returns before
// looking at the children.
bool blocks_focus(const uiengine::Element& element) {
    return !element.is_visible() || element.computed().inherited.focus == uiengine::style::Focus::None;
}

bool is_tab_stop(const uiengine::Element& element) {
    return element.computed().paint.tab_index == uiengine::style::TabIndex::Auto;
}

} // namespace

namespace {

// The first hit among the element's document children, first to last
// forward, last to first backward.
uiengine::Element* search_children(uiengine::Element* element, bool forward) {
    const int count = element->child_count();
    for (int k = 0; k < count; ++k) {
        // With four children, k = 0 reads child 0 going forward and child 3 going backward.
        if (uiengine::Element* hit = search_focus_subtree(element->child(forward ? k : count - 1 - k), forward)) {
            return hit;
        }
    }
    return nullptr;
}

} // namespace

// In both directions an element is tested before its children, and a tab stop ends the search, so
// stops nested in it are not reached from here.
uiengine::Element* search_focus_subtree(uiengine::Element* element, bool forward) {
    if (blocks_focus(*element)) {
        return nullptr;
    }
    if (is_tab_stop(*element)) {
        return element;
    }
    return search_children(element, forward);
}

// Searches outward: below the current element when going forward, then the siblings beyond it and
// beyond each ancestor, then the document itself, then round from the other end. The last step can
// come back to the current element when it is the only stop; null means that none was found.
uiengine::Element* find_next_tab_element(uiengine::Element* current, bool forward) {
    // Descendants follow an element in document order, so going backward leaves them out.
    if (forward) {
        if (uiengine::Element* hit = search_children(current, true)) {
            return hit;
        }
    }
    uiengine::Document* document = current->owner_document();
    uiengine::Element* child = current;
    // The climb stops once child is the document, so nothing beside or above the document is
    // searched.
    for (uiengine::Element* parent = current->parent(); parent != nullptr && child != document; child = parent, parent = parent->parent()) {
        const int count = parent->child_count();
        int index = -1;
        for (int i = 0; i < count; ++i) {
            if (parent->child(i) == child) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            // A non-document child (a control's own part): nothing beside it
            // is in the tab order at this level.
            continue;
        }
        if (forward) {
            for (int i = index + 1; i < count; ++i) {
                if (uiengine::Element* hit = search_focus_subtree(parent->child(i), true)) {
                    return hit;
                }
            }
        } else {
            for (int i = index - 1; i >= 0; --i) {
                if (uiengine::Element* hit = search_focus_subtree(parent->child(i), false)) {
                    return hit;
                }
            }
        }
    }
    if (document == nullptr) {
        return nullptr;
    }
    // The document can be a stop itself and is offered before wrapping round. When it is already
    // the current element it is passed over, or the search would not move on.
    if (current != document && !blocks_focus(*document) && is_tab_stop(*document)) {
        return document;
    }
    // Round again from the other end of the document.
    return search_children(document, forward);
}

} // namespace talvexui
