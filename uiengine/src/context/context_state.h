#pragma once
// The private state of a context and the hooks the element code calls when
// focus, tree membership or visibility change.

#include "uiengine/context.h"

#include "dom/element_state.h"
#include "render/paint_order.h"

#include <memory>
#include <string>
#include <vector>

namespace uiengine::detail {

using Handle = std::shared_ptr<Element*>;

inline Element* get(const Handle& h) { return h ? *h : nullptr; }
inline Handle handle_of(Element* e) { return e ? state_of(*e).alive : Handle(); }

struct ContextState {
    std::vector<std::unique_ptr<Document>> documents;
    int next_z = 0;

    Vector2f mouse{-1.0f, -1.0f};
    bool mouse_inside = false;
    int modifiers = 0;

    Handle hover;                      // deepest element under the mouse
    std::vector<Handle> hover_chain;   // elements carrying :hover
    Handle active;                     // element pressed with the primary button
    std::vector<Handle> active_chain;  // elements carrying :active
    Handle drag;                       // element receiving drag events
    bool drag_started = false;
    Handle focus;

    std::string cursor;
    bool cursor_known = false;
    bool debugger = false;
    double last_time = -1.0;
    bool hover_stale = false;

    std::vector<Handle> updaters;  // elements that asked for per-update calls
    Handle open_select;            // select whose list box is open

    ContextStatistics stats;
    std::vector<PaintEntry> paint_scratch;  // reused by render and hit tests
};

ContextState& context_state(Context& c);

// Focus changes, with blur and focus events. False when the element cannot
// take focus.
bool context_set_focus(Context& c, Element* element, bool focus_visible);
// An element left its document (removed, not yet destroyed): forget it as
// hovered, pressed, dragged or focused.
void context_element_detached(Context& c, Element& subtree_root);
// A document was hidden: move focus out of it.
void context_document_hidden(Context& c, Document& d);
void context_register_updater(Context& c, Element& e);

// Documents in drawing order (bottom first), shown ones only.
std::vector<Document*> shown_documents(const Context& c);
// Hit-tests the mouse position again and updates :hover and the cursor.
void context_refresh_hover(Context& c);
// Moves smooth scrolling on by `dt` seconds in one document.
void advance_document_scrolling(Document& d, double dt);

}  // namespace uiengine::detail
