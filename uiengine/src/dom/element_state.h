#pragma once
// The engine-side state of an element (style, listeners, layout results)
// and the one door through which engine code reaches element internals.

#include "uiengine/context.h"
#include "uiengine/document.h"
#include "uiengine/element.h"

#include "style/stylesheet_data.h"

#include <memory>
#include <vector>

namespace uiengine::detail {

struct TextLayout;
struct ScrollData;
struct ContextState;

struct ListenerEntry {
    EventId id;
    EventListener* listener;
    bool capture;
};

struct Edges {
    float top = 0.0f, right = 0.0f, bottom = 0.0f, left = 0.0f;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// Result of layout for one element.
struct LayoutBox {
    bool placed = false;       // laid out this pass (false: display none or never laid out)
    Vector2f offset;           // border-box top-left, relative to the parent's border-box top-left
    Vector2f size;             // border-box size
    Edges margin;
    Edges border;
    Edges padding;
    // Inline elements: their border-box pieces, one per line, relative to
    // the parent's border box. Empty for boxes.
    std::vector<Rectangle> fragments;
    float baseline = 0.0f;     // first-line baseline from the border-box top (0: none)

    Vector2f content_offset() const { return {border.left + padding.left, border.top + padding.top}; }
    Vector2f content_size() const {
        return {std::max(0.0f, size.x - border.horizontal() - padding.horizontal()),
                std::max(0.0f, size.y - border.vertical() - padding.vertical())};
    }
};

struct ElementState {
    ElementState();
    ~ElementState();

    // Style.
    PropertyList inline_properties;  // ascending id
    std::shared_ptr<const Definition> definition;
    ComputedValues computed;
    std::uint8_t pseudo = 0;
    bool definition_dirty = true;
    bool values_dirty = true;
    bool descendant_dirty = true;
    bool computed_once = false;

    // Text nodes.
    bool is_text = false;
    std::string text;

    // Events.
    std::vector<ListenerEntry> listeners;
    std::vector<std::pair<EventId, EventListener*>> attribute_listeners;  // from on<event> attributes

    // Set to null when the element dies; dispatch and the context keep
    // copies to notice deaths during callbacks.
    std::shared_ptr<Element*> alive;
    bool wants_updates = false;
    bool notified_create = false;

    // Layout.
    LayoutBox box;
    std::unique_ptr<TextLayout> text_layout;
    std::unique_ptr<ScrollData> scroll;
    // Scroll bars and other parts that stay put while their parent scrolls.
    bool fixed_to_parent = false;
    // Parts that take no part in their parent's flow (a select's list box).
    bool out_of_flow_part = false;
    // An out-of-flow part that is showing (an open list box).
    bool part_open = false;
};

struct ElementAccess {
    static ElementState& state(Element& e) { return *e.state_; }
    static const ElementState& state(const Element& e) { return *e.state_; }
    static const std::vector<ElementPtr>& children(const Element& e) { return e.children_; }
    static int dom_child_count(const Element& e) { return e.dom_child_count_; }
    static void default_action(Element& e, Event& ev) { e.on_default_action(ev); }
    static bool intrinsic_size(Element& e, Vector2f& size, float& ratio) { return e.intrinsic_size(size, ratio); }
    static void render_hook(Element& e, Painter& p) { e.on_render(p); }
    static void update_hook(Element& e, double time) { e.on_update(time); }
    static void pressed_move(Element& e, Vector2f mouse) { e.on_pressed_move(mouse); }
    static Context* document_context(const Document& d) { return d.context_; }
    static ContextState& context(Context& c) { return *c.state_; }
    static bool& document_style_dirty(Document& d) { return d.style_dirty_; }
    static bool& document_layout_dirty(Document& d) { return d.layout_dirty_; }
    static int& document_z(Document& d) { return d.z_order_; }
    static bool document_closing(const Document& d) { return d.closing_; }
};

inline ElementState& state_of(Element& e) { return ElementAccess::state(e); }
inline const ElementState& state_of(const Element& e) { return ElementAccess::state(e); }

}  // namespace uiengine::detail
