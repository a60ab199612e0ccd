#pragma once
// The engine-side state of an element (style, listeners, layout results)
// and the one door through which engine code reaches element internals.

#include "uiengine/context.h"
#include "uiengine/document.h"
#include "uiengine/element.h"

#include "style/stylesheet_data.h"

#include <cstdint>
#include <memory>
#include <optional>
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
    bool operator==(const Edges&) const = default;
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

// A box whose position waits for its containing block's size.
struct PendingAbsolute {
    Element* element;
    Vector2f static_position; // relative to the element's parent's border box
};

// What a box was last laid out with: its border-box width, its fixed
// border-box height (or none), the containing block's content height (or
// none), the pixel ratio, the borders and paddings its parent gave it, and
// the layout generation.
struct LayoutInputs {
    float width = 0.0f;
    std::optional<float> height;
    std::optional<float> cb_content_height;
    float dp = 0.0f;
    Edges border;
    Edges padding;
    std::uint64_t generation = 0; // see discard_layouts()
    bool operator==(const LayoutInputs&) const = default;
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
    // A box is laid out again only when its subtree changed since its last
    // layout (`layout_stale`, set on the element and every ancestor by a
    // change) or it is given other inputs; otherwise its boxes, and those of
    // its subtree, stand as they are. The out-of-flow boxes its subtree hands
    // to containing blocks outside it are kept to be handed on again.
    bool layout_stale = true;
    bool laid_out = false;
    LayoutInputs layout_inputs;
    std::vector<PendingAbsolute> escaped_absolutes;
    std::vector<PendingAbsolute> escaped_fixed;
    // The border-box height and baseline of the last two layouts with the
    // height from the content (at two widths: a scrolling box lays its
    // content out with and without its bar), while nothing in the subtree
    // changed since.
    struct Measure {
        bool valid = false;
        LayoutInputs inputs;
        float height = 0.0f;
        float baseline = 0.0f;
    };
    Measure measures[2];
    int next_measure = 0;
    // The box was given a size known from its unchanged content, which is
    // laid out with these inputs at the end of the layout pass unless the
    // box is laid out again before.
    bool layout_deferred = false;
    LayoutInputs deferred_inputs;
    Vector2f laid_out_size; // the size and baseline of the layout the subtree holds
    float laid_out_baseline = 0.0f;
    std::unique_ptr<TextLayout> text_layout;
    std::unique_ptr<ScrollData> scroll;
    // Scroll bars and other parts that stay put while their parent scrolls.
    bool fixed_to_parent = false;
    // Parts that take no part in their parent's flow (a select's list box).
    bool out_of_flow_part = false;
    // The element's render hook draws only inside its border box (an image,
    // an SVG picture): out of its clip, the hook is not called.
    bool render_hook_in_box = false;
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
