// Mouse, keyboard and text input of a context: hover, press, click, drag,
// wheel, focus and the default key actions (Tab, arrows, Return).

#include "context/context_state.h"

#include "core/engine_state.h"
#include "context/navigation.h"
#include "controls/controls.h"
#include "layout/layout_engine.h"
#include "layout/scroll.h"
#include "style/style_engine.h"

#include <algorithm>
#include <cmath>

namespace uiengine {

namespace detail {

namespace {

// Turns the host's mouse, key and text calls into element events and pseudo-class changes, with
// ContextState as the shared memory between calls. A mouse move hit-tests into st.hover, which the
// button and wheel calls reuse; a primary press records st.active and st.drag, moves feed them and
// the release clears them. Keys go to a focused element or the top document, and default actions
// follow only if the event was not stopped. Handlers can destroy elements or move the focus, so
// code that needs an element after a dispatch reads its handle again.
EventParameters mouse_parameters(const ContextState& st, int button) {
    EventParameters p;
    p.set("mouse_x", st.mouse.x);
    p.set("mouse_y", st.mouse.y);
    p.set("button", button);
    return p;
}

// Takes the class off old chain members that are not on the new path, then sets it from deepest up
// to the root, so shared ancestors never flicker. With an old chain of A, B, root and a new
// deepest C under B, only A loses the class. A null deepest clears the whole chain.
void set_chain(std::vector<Handle>& chain, Element* deepest, PseudoClass pseudo) {
    std::vector<Element*> next;
    for (Element* e = deepest; e; e = e->parent()) {
        next.push_back(e);
    }
    for (const auto& h : chain) {
        Element* e = get(h);
        if (e && std::find(next.begin(), next.end(), e) == next.end()) {
            e->set_pseudo_class(pseudo, false);
        }
    }
    chain.clear();
    for (Element* e : next) {
        e->set_pseudo_class(pseudo, true);
        chain.push_back(handle_of(e));
    }
}

// Tells the system interface about a cursor only when the name differs from the last one.
// cursor_known lets the first call through even if the name is empty, which is also the name used
// when nothing is hovered.
void update_cursor(Context& c) {
    ContextState& st = context_state(c);
    Element* hover = get(st.hover);
    std::string cursor = hover ? hover->computed().inherited.cursor : std::string();
    if (!st.cursor_known || cursor != st.cursor) {
        st.cursor = cursor;
        st.cursor_known = true;
        if (SystemInterface* s = engine().system) {
            s->set_mouse_cursor(cursor);
        }
    }
}

// Null gives false, so callers can pass get(handle) without a check of their own.
bool in_subtree(Element* e, Element& root) { return e && (e == &root || root.is_ancestor_of(e)); }

Element* scrollable_ancestor(Element* e, bool vertical) {
    for (; e; e = e->parent()) {
        // Layout is settled before can_scroll is asked, so the answer does not rest on old sizes.
        ensure_layout(*e);
        if (can_scroll(*e, vertical)) {
            return e;
        }
    }
    return nullptr;
}

Document* top_document(Context& c) {
    // The list runs bottom first, so its last entry is the topmost document.
    const auto docs = shown_documents(c);
    return docs.empty() ? nullptr : docs.back();
}

// Keys go to the focused element, or to the top shown document when nothing has focus.
Element* key_target(Context& c) {
    if (Element* focused = get(context_state(c).focus)) {
        return focused;
    }
    return top_document(c);
}

}  // namespace

// Updates the pseudo-classes and st.hover before it sends events, so handlers see the new state.
// With the mouse outside, the hit is null, which empties the hover chain.
void context_refresh_hover(Context& c) {
    ContextState& st = context_state(c);
    Element* hit = st.mouse_inside ? c.element_at_point(st.mouse) : nullptr;
    Element* old = get(st.hover);
    set_chain(st.hover_chain, hit, PseudoClass::Hover);
    st.hover = handle_of(hit);
    if (old != hit) {
        if (old) {
            old->dispatch_event(EventId::Mouseout, mouse_parameters(st, 0));
        }
        // The Mouseout handler may have destroyed the hit element or changed the hover, so
        // Mouseover goes out only if it is still the hovered one.
        if (hit && get(st.hover) == hit) {
            hit->dispatch_event(EventId::Mouseover, mouse_parameters(st, 0));
        }
    }
    update_cursor(c);
}

// A null element clears the focus. Any other must be visible, accept focus and belong to a shown
// document of this context, or the call returns false and changes nothing. True means the request
// was accepted; a blur handler may still have sent the focus elsewhere.
bool context_set_focus(Context& c, Element* e, bool focus_visible) {
    ContextState& st = context_state(c);
    if (e) {
        Document* d = e->owner_document();
        if (!d || d->owning_context() != &c || !d->is_shown()) {
            return false;
        }
        const ComputedValues& v = e->computed();
        if (v.inherited.focus == style::Focus::None || !e->is_visible()) {
            return false;
        }
    }
    Element* old = get(st.focus);
    if (old == e) {
        // Focusing the same element again can only change FocusVisible, and sends no events.
        if (e) {
            e->set_pseudo_class(PseudoClass::FocusVisible, focus_visible);
        }
        return true;
    }
    // The new focus is stored before Blur goes out, so a handler that sets another focus wins. The
    // handle also shows afterwards whether e survived, without touching the pointer.
    const Handle target = handle_of(e);
    st.focus = target;
    if (old) {
        old->set_pseudo_class(PseudoClass::Focus, false);
        old->set_pseudo_class(PseudoClass::FocusVisible, false);
        old->dispatch_event(EventId::Blur, {});
    }
    // A blur handler may have moved the focus elsewhere already.
    if (e && get(target) && get(st.focus) == e) {
        e->set_pseudo_class(PseudoClass::Focus, true);
        e->set_pseudo_class(PseudoClass::FocusVisible, focus_visible);
        e->dispatch_event(EventId::Focus, {});
    }
    return true;
}

// Must run while the subtree still exists, because it takes pseudo-classes off its elements. State
// is dropped quietly: no Mouseout, Blur or Dragend is sent from here.
void context_element_detached(Context& c, Element& root) {
    ContextState& st = context_state(c);
    auto prune = [&](std::vector<Handle>& chain, PseudoClass p) {
        for (auto it = chain.begin(); it != chain.end();) {
            Element* e = get(*it);
            // Handles whose element is already gone are swept out along with those in the subtree.
            if (!e || in_subtree(e, root)) {
                if (e) {
                    e->set_pseudo_class(p, false);
                }
                it = chain.erase(it);
            } else {
                ++it;
            }
        }
    };
    prune(st.hover_chain, PseudoClass::Hover);
    prune(st.active_chain, PseudoClass::Active);
    if (in_subtree(get(st.hover), root)) {
        st.hover.reset();
        // Something else may now lie under the mouse, so the next button press hit-tests again
        // before it uses the hover.
        st.hover_stale = true;
    }
    if (in_subtree(get(st.active), root)) {
        st.active.reset();
    }
    if (in_subtree(get(st.drag), root)) {
        st.drag.reset();
    }
    if (in_subtree(get(st.open_select), root)) {
        st.open_select.reset();
    }
    if (Element* f = get(st.focus); in_subtree(f, root)) {
        f->set_pseudo_class(PseudoClass::Focus, false);
        f->set_pseudo_class(PseudoClass::FocusVisible, false);
        Document* d = root.owner_document();
        // Focus falls back to the document that held the subtree, unless that document is itself
        // the root being detached or is not shown; then nothing has focus.
        st.focus = (d && d != &root && d->is_shown()) ? handle_of(d) : Handle();
        if (Element* nf = get(st.focus)) {
            nf->set_pseudo_class(PseudoClass::Focus, true);
        }
    }
}

// Expects d to be hidden already, so that top_document finds another one. Unlike a detach, this
// goes through context_set_focus and so sends Blur and Focus.
void context_document_hidden(Context& c, Document& d) {
    ContextState& st = context_state(c);
    if (in_subtree(get(st.open_select), d)) {
        st.open_select.reset();
    }
    if (in_subtree(get(st.focus), d)) {
        Document* top = top_document(c);
        context_set_focus(c, top, false);
        // The top document may refuse focus, which leaves it inside d; a null request is not
        // subject to those checks and clears it.
        if (in_subtree(get(st.focus), d)) {
            context_set_focus(c, nullptr, false);
        }
    }
}

void advance_document_scrolling(Document& d, double dt) {
    struct Walk {
        static void run(Element& e, double dt) {
            ElementState& s = state_of(e);
            if (s.scroll && s.scroll->smooth) {
                advance_smooth_scroll(e, dt);
                if (Context* c = e.context()) {
                    // Content slides under a mouse that may be standing still, so the stored hover
                    // can no longer be relied on.
                    context_state(*c).hover_stale = true;
                }
            }
            for (const auto& ch : ElementAccess::children(e)) {
                run(*ch, dt);
            }
        }
    };
    Walk::run(d, dt);
}

}  // namespace detail

using detail::context_state;
using detail::get;

// Refreshes the hover first, then feeds the pressed element, which keeps getting moves after the
// mouse has left it. True means the mouse is over no element.
bool Context::process_mouse_move(int x, int y, int modifiers) {
    detail::check_ui_thread("Context::process_mouse_move");
    auto& st = *state_;
    st.modifiers = modifiers;
    st.mouse = {static_cast<float>(x), static_cast<float>(y)};
    st.mouse_inside = true;
    detail::context_refresh_hover(*this);
    if (Element* active = get(st.active)) {
        detail::ElementAccess::pressed_move(*active, st.mouse);
        if (Element* drag = get(st.drag)) {
            // A drag begins with the first move after the press, with no minimum distance: that
            // move sends Dragstart and then Drag, later ones Drag alone.
            if (!st.drag_started) {
                st.drag_started = true;
                drag->dispatch_event(EventId::Dragstart, detail::mouse_parameters(st, 0));
            }
            // The Dragstart handler may have removed the element, so it is looked up again.
            if (Element* d = get(st.drag)) {
                d->dispatch_event(EventId::Drag, detail::mouse_parameters(st, 0));
            }
        }
    }
    return get(st.hover) == nullptr;
}

bool Context::process_mouse_button_down(int button, int modifiers) {
    detail::check_ui_thread("Context::process_mouse_button_down");
    auto& st = *state_;
    st.modifiers = modifiers;
    // Scrolling or a removed element since the last move can leave the hover out of date; without
    // a new hit test the press could land on the wrong element.
    if (st.hover_stale) {
        st.hover_stale = false;
        detail::context_refresh_hover(*this);
    }
    Element* hit = get(st.hover);
    detail::close_select_if_outside(*this, hit);
    if (button == mouse_button_primary) {
        const detail::Handle hit_handle = detail::handle_of(hit);
        // Focus the hit element or its nearest ancestor that takes focus.
        for (Element* e = hit; e; e = e->parent()) {
            // An element that refuses focus does not end the search; its parent is tried next.
            if (e->computed().inherited.focus == style::Focus::Auto && e->focus(false)) {
                break;
            }
            // Blur and focus handlers run inside focus() and may destroy the pressed element, and
            // the walk must not go on through its ancestors then.
            if (!get(hit_handle)) {
                break;
            }
        }
        hit = get(hit_handle);
        // If the pressed element is gone, this clears the active state, and no Mousedown follows.
        st.active = detail::handle_of(hit);
        detail::set_chain(st.active_chain, hit, PseudoClass::Active);
        st.drag.reset();
        st.drag_started = false;
        // The nearest element that allows dragging, starting with the pressed one, takes the drag.
        // It is only remembered here; process_mouse_move sends Dragstart.
        for (Element* e = hit; e; e = e->parent()) {
            if (e->computed().paint.drag != style::Drag::None) {
                st.drag = detail::handle_of(e);
                break;
            }
        }
    }
    if (hit) {
        hit->dispatch_event(EventId::Mousedown, detail::mouse_parameters(st, button));
    }
    return hit == nullptr;
}

// Sends Mouseup, then Dragend if a drag began, then Click. The active chain is cleared last, so
// those handlers still see the pressed state.
bool Context::process_mouse_button_up(int button, int modifiers) {
    detail::check_ui_thread("Context::process_mouse_button_up");
    auto& st = *state_;
    st.modifiers = modifiers;
    Element* hit = get(st.hover);
    const detail::Handle hit_handle = detail::handle_of(hit);
    if (hit) {
        hit->dispatch_event(EventId::Mouseup, detail::mouse_parameters(st, button));
    }
    if (button == mouse_button_primary) {
        Element* active = get(st.active);
        if (st.drag_started) {
            if (Element* d = get(st.drag)) {
                d->dispatch_event(EventId::Dragend, detail::mouse_parameters(st, 0));
            }
        }
        hit = get(hit_handle);
        // A click needs press and release on the very same element: pressing a child and releasing
        // over its parent gives none.
        if (hit && hit == active) {
            hit->dispatch_event(EventId::Click, detail::mouse_parameters(st, button));
        }
        detail::set_chain(st.active_chain, nullptr, PseudoClass::Active);
        st.active.reset();
        st.drag.reset();
        st.drag_started = false;
    }
    return get(hit_handle) == nullptr;
}

// Scrolls the nearest hovered ancestor that can move along the axis, sideways when Shift is held.
// True means nothing could scroll.
bool Context::process_mouse_wheel(float delta, int modifiers) {
    detail::check_ui_thread("Context::process_mouse_wheel");
    auto& st = *state_;
    st.modifiers = modifiers;
    const bool horizontal = (modifiers & modifier::shift) != 0;
    Element* target = detail::scrollable_ancestor(get(st.hover), !horizontal);
    if (!target) {
        return true;
    }
    const float line = std::max(target->computed().text.line_height, 1.0f);
    // One wheel unit moves three lines: a delta of 1 with a line height of 20 scrolls by 60. The
    // floor of 1 above keeps a zero line height from stopping the wheel.
    const float step = delta * line * 3.0f;
    const Vector2f offset{target->scroll_left(), target->scroll_top()};
    detail::scroll_to(*target, horizontal ? Vector2f{offset.x + step, offset.y} : Vector2f{offset.x, offset.y + step},
                      false);
    st.hover_stale = true;
    return false;
}

// With mouse_inside off, the refresh finds no element and clears the hover. A press or drag in
// progress is kept, and the next move sets the flag again.
void Context::process_mouse_leave() {
    detail::check_ui_thread("Context::process_mouse_leave");
    auto& st = *state_;
    st.mouse_inside = false;
    detail::context_refresh_hover(*this);
}

bool Context::process_key_down(Key key, int modifiers) {
    detail::check_ui_thread("Context::process_key_down");
    auto& st = *state_;
    st.modifiers = modifiers;
    Element* target = detail::key_target(*this);
    if (!target) {
        return true;
    }
    const detail::Handle handle = detail::handle_of(target);
    EventParameters p;
    p.set("key_identifier", static_cast<int>(key));
    p.set("ctrl_key", (modifiers & modifier::ctrl) ? 1 : 0);
    p.set("shift_key", (modifiers & modifier::shift) ? 1 : 0);
    p.set("alt_key", (modifiers & modifier::alt) ? 1 : 0);
    const bool propagating = target->dispatch_event(EventId::Keydown, std::move(p));
    target = get(handle);
    // A stopped event counts as used and skips the default action. This is how a text field keeps
    // Left and Right for its caret.
    if (!propagating || !target) {
        return false;
    }
    switch (key) {
    case Key::Tab:
        if (Element* next = find_next_focusable(target, (modifiers & modifier::shift) == 0)) {
            next->focus(true);
        }
        return false;
    case Key::Up:
    case Key::Right:
    case Key::Down:
    case Key::Left: {
        // These numbers index the nav array in navigate, so their order must match it.
        const int dir = key == Key::Up ? 0 : key == Key::Right ? 1 : key == Key::Down ? 2 : 3;
        if (Element* next = detail::navigate(*target, dir)) {
            next->focus(true);
            return false;
        }
        return true;
    }
    case Key::Return:
    case Key::NumpadEnter:
        target->click();
        return false;
    default:
        return true;
    }
}

// Keys released have no default action, so the result is simply whether the event went on
// propagating.
bool Context::process_key_up(Key key, int modifiers) {
    detail::check_ui_thread("Context::process_key_up");
    auto& st = *state_;
    st.modifiers = modifiers;
    Element* target = detail::key_target(*this);
    if (!target) {
        return true;
    }
    EventParameters p;
    p.set("key_identifier", static_cast<int>(key));
    return target->dispatch_event(EventId::Keyup, std::move(p));
}

// Text needs a focused element; unlike keys, it does not fall back to the top document.
bool Context::process_text_input(std::string_view text) {
    detail::check_ui_thread("Context::process_text_input");
    Element* target = get(state_->focus);
    if (!target || text.empty()) {
        return true;
    }
    EventParameters p;
    p.set("text", std::string(text));
    return target->dispatch_event(EventId::Textinput, std::move(p));
}

Element* Context::find_next_focusable(Element* from, bool forward) const {
    return from ? detail::find_next_tab_element(*from, forward) : nullptr;
}

}  // namespace uiengine
