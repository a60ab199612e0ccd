// Paint order, accumulated transforms and clips, and hit-testing.

#include "render/paint_order.h"

#include "context/context_state.h"
#include "layout/layout_internal.h"
#include "layout/scroll.h"
#include "text/text_layout.h"

#include <algorithm>
#include <cmath>

namespace uiengine::detail {

// Turns a document's element tree into a flat list of paint entries, back to front, and finds the
// element under a point by reading that list from its end. collect_paint_order makes an entry for
// the document and hands it to a Collector, whose stacking_context pushes a box, walks its in-flow
// descendants and recurses into the positioned ones by z-index. An entry is derived from its
// parent's entry, so position, scroll, transform, clip and opacity accumulate on the way down.
// Overlays are gathered in a shared list during the walk and appended once the tree is done.
Rectangle transformed_bounds(const Rectangle& r, const Matrix4f& m) {
    const Vector2f c[4] = {m.transform_point({r.x, r.y}), m.transform_point({r.right(), r.y}), m.transform_point({r.x, r.bottom()}),
        m.transform_point({r.right(), r.bottom()})};
    float l = c[0].x, t = c[0].y, rr = c[0].x, b = c[0].y;
    for (const auto& p : c) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        rr = std::max(rr, p.x);
        b = std::max(b, p.y);
    }
    return {l, t, rr - l, b - t};
}

namespace {

// The local transform of an element about the centre of its border box.
Matrix4f local_transform(const Transform& t, Vector2f position, Vector2f size, float dp) {
    const Vector2f origin = position + size * 0.5f;
    // The rightmost factor acts on a point first: the box centre moves to the origin, the
    // primitives run from the last listed to the first, and the centre moves back.
    Matrix4f m = Matrix4f::translate(origin.x, origin.y);
    for (const auto& p : t.primitives) {
        switch (p.kind) {
        case TransformPrimitive::Kind::Translate: {
            // Percentages refer to the box's own size: 50% on a 200 px wide box moves it 100 px.
            // 10dp at a ratio of 1.5 is 15 px, and a unit not handled here moves nothing.
            auto axis = [&](float v, Unit u, float extent) {
                switch (u) {
                case Unit::Percent: return v * extent / 100.0f;
                case Unit::Dp: return v * dp;
                case Unit::Px:
                case Unit::Number: return v;
                default: return 0.0f;
                }
            };
            m = m * Matrix4f::translate(axis(p.x, p.unit_x, size.x), axis(p.y, p.unit_y, size.y));
            break;
        }
        case TransformPrimitive::Kind::Scale:
            m = m * Matrix4f::scale(p.x, p.y);
            break;
        case TransformPrimitive::Kind::Rotate:
            m = m * Matrix4f::rotate_degrees(p.x);
            break;
        }
    }
    return m * Matrix4f::translate(-origin.x, -origin.y);
}


// Text nodes count as unpositioned, so they stay in the in-flow group of their parent.
bool is_positioned(const ElementState& s) {
    return !s.is_text && s.computed.box.position != style::Position::Static;
}

// A positioned box held back during the walk. Its entry is already complete, because clip and
// scroll come from its tree parent and not from the stacking context that paints it later.
struct Layer {
    int z;
    PaintEntry entry;
};

class Collector {
public:
    Collector(std::vector<PaintEntry>& out, std::vector<Element*>& overlays, float dp)
        : out_(out), overlays_(overlays), dp_(dp) {}

    // Needs a finished parent entry: the parent's child_clip, not its clip, becomes the child's
    // clip. Overlays pass parent_scrolls as false, so the owner's scroll offset does not move
    // them.
    PaintEntry child_entry(const PaintEntry& parent, Element& child, bool parent_scrolls) {
        const ElementState& ps = state_of(*parent.element);
        const ElementState& cs = state_of(child);
        PaintEntry e;
        e.element = &child;
        e.position = parent.position + cs.box.offset;
        e.scrolled = parent.scrolled;
        if (parent_scrolls && ps.scroll && !cs.fixed_to_parent) {
            e.position -= ps.scroll->offset;
            e.scrolled += ps.scroll->offset;
        }
        e.transform = parent.transform;
        e.transformed = parent.transformed;
        e.clip = parent.child_clip;
        e.clipped = parent.child_clipped;
        if (!cs.is_text && cs.computed.box.position == style::Position::Fixed) {
            // The viewport is a fixed box's containing block: no scrolling
            // around it moves it, and no overflow around it clips it.
            e.position += e.scrolled;
            // With a parent at y 100 scrolled by 30 and an offset of 50, position was 120 and is
            // now back at 150. Clearing the total keeps a fixed box nested inside from adding the
            // same scroll again.
            e.scrolled = {};
            e.clipped = false;
        }
        e.opacity = parent.opacity * (cs.is_text ? 1.0f : cs.computed.paint.opacity);
        finish(e);
        return e;
    }

    // Must run after position, transform and clip are set, since it builds on them. The element's
    // own transform goes in first, so that its overflow box is measured where it ends up in the
    // window.
    void finish(PaintEntry& e) {
        const ElementState& s = state_of(*e.element);
        if (!s.is_text && s.computed.paint.transform) {
            e.transform = e.transform * local_transform(*s.computed.paint.transform, e.position, s.box.size, dp_);
            e.transformed = true;
        }
        e.child_clip = e.clip;
        e.child_clipped = e.clipped;
        const auto& v = s.computed.box;
        // One non-visible axis is enough to clip both. The clip is the border box minus its
        // borders, held at zero size when the borders are wider than the box.
        if (!s.is_text && (v.overflow_x != style::Overflow::Visible || v.overflow_y != style::Overflow::Visible)) {
            Rectangle pad{e.position.x + s.box.border.left, e.position.y + s.box.border.top,
                          std::max(0.0f, s.box.size.x - s.box.border.horizontal()),
                          std::max(0.0f, s.box.size.y - s.box.border.vertical())};
            if (e.transformed) {
                pad = transformed_bounds(pad, e.transform);
            }
            e.child_clip = e.child_clipped ? e.child_clip.intersect(pad) : pad;
            e.child_clipped = true;
        }
    }

    // Paints `root` as a stacking context.
    void stacking_context(const PaintEntry& root) {
        out_.push_back(root);
        std::vector<Layer> layers;
        descend(root, layers);
        // Layers were gathered in tree order, and a stable sort keeps that order for equal
        // z-index.
        std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
        // Negative layers go below the in-flow content painted in descend().
        std::size_t insert_at = position_after_root_;
        for (const auto& l : layers) {
            if (l.z < 0) {
                std::vector<PaintEntry> sub;
                // A negative layer is built in its own list so that it can be inserted as one run;
                // the overlay list stays shared, so overlays inside it are still found.
                Collector c(sub, overlays_, dp_);
                c.stacking_context(l.entry);
                out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(insert_at), sub.begin(), sub.end());
                insert_at += sub.size();
            }
        }
        for (const auto& l : layers) {
            if (l.z >= 0) {
                stacking_context(l.entry);
            }
        }
    }

private:
    void descend(const PaintEntry& parent, std::vector<Layer>& layers) {
        position_after_root_ = out_.size();
        walk(parent, layers);
    }

    // Positioned boxes at any depth below in-flow elements join the same layers list and are not
    // walked here; their own stacking_context call does that.
    void walk(const PaintEntry& parent, std::vector<Layer>& layers) {
        for (const auto& c : ElementAccess::children(*parent.element)) {
            const ElementState& cs = state_of(*c);
            if (!cs.is_text && cs.computed.box.display == style::Display::None) {
                continue;
            }
            if (cs.out_of_flow_part && !cs.fixed_to_parent) {
                if (cs.box.placed) {
                    overlays_.push_back(c.get());
                }
                continue;
            }
            // Layout gave this element neither a box nor inline fragments, so it is left out with
            // its whole subtree.
            if (!cs.is_text && !cs.box.placed && cs.box.fragments.empty()) {
                continue;
            }
            PaintEntry e = child_entry(parent, *c, true);
            if (is_positioned(cs)) {
                layers.push_back({cs.computed.paint.z_index_auto ? 0 : cs.computed.paint.z_index, e});
                continue;
            }
            out_.push_back(e);
            if (!cs.is_text) {
                walk(e, layers);
            }
        }
    }

    std::vector<PaintEntry>& out_;
    std::vector<Element*>& overlays_;
    float dp_;
    std::size_t position_after_root_ = 0;
};

}  // namespace

void collect_paint_order(Document& document, std::vector<PaintEntry>& out) {
    out.clear();
    const ElementState& ds = state_of(document);
    if (ds.computed.box.display == style::Display::None) {
        return;
    }
    const float dp = ElementAccess::document_context(document)
                         ? ElementAccess::document_context(document)->density_independent_pixel_ratio()
                         : 1.0f;
    std::vector<Element*> overlays;
    Collector c(out, overlays, dp);
    PaintEntry root;
    root.element = &document;
    root.position = ds.box.offset;
    root.opacity = ds.computed.paint.opacity;
    // The document has no parent entry to derive from, so finish() is called directly to apply its
    // own transform and overflow clip.
    c.finish(root);
    c.stacking_context(root);
    // Overlays (an open list box): painted last, clipped by nothing.
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        Element* o = overlays[i];
        Element* owner = o->parent();
        PaintEntry owner_entry;
        for (const auto& e : out) {
            if (e.element == owner) {
                owner_entry = e;
                break;
            }
        }
        if (!owner_entry.element) {
            continue;
        }
        // Cleared before child_entry(), so that the clip the overlay hands to its children is not
        // cut by the owner's either.
        owner_entry.child_clipped = false;
        PaintEntry oe = c.child_entry(owner_entry, *o, false);
        oe.clipped = false;
        Collector sub(out, overlays, dp);
        sub.stacking_context(oe);
    }
}

// The clip is in window space and is tested with the point as given; only the box test uses the
// point mapped back through the inverse transform.
bool entry_contains(const PaintEntry& entry, Vector2f point) {
    if (entry.clipped && !entry.clip.contains(point)) {
        return false;
    }
    Vector2f p = point;
    if (entry.transformed) {
        Matrix4f inv;
        // A transform without an inverse, such as a scale of 0, leaves no area to hit.
        if (!entry.transform.inverse_2d(inv)) {
            return false;
        }
        p = inv.transform_point(point);
    }
    const ElementState& s = state_of(*entry.element);
    // Fragments are relative to the parent's origin. Taking the box offset off the position
    // recovers that origin with scrolling already applied.
    const Vector2f parent_origin = entry.position - s.box.offset;
    if (s.is_text) {
        if (!s.text_layout) {
            return false;
        }
        for (const auto& f : s.text_layout->fragments) {
            if (Rectangle{parent_origin.x + f.x, parent_origin.y + f.y, f.width, f.height}.contains(p)) {
                return true;
            }
        }
        return false;
    }
    if (!s.box.fragments.empty()) {
        for (const auto& f : s.box.fragments) {
            if (Rectangle{parent_origin.x + f.x, parent_origin.y + f.y, f.width, f.height}.contains(p)) {
                return true;
            }
        }
        return false;
    }
    return Rectangle{entry.position.x, entry.position.y, s.box.size.x, s.box.size.y}.contains(p);
}

Element* hit_test_document(Document& document, Vector2f point) {
    Context* c = ElementAccess::document_context(document);
    // Borrows the context's scratch list to reuse its memory; it has to be handed back at the end,
    // so avoid returning early in between.
    std::vector<PaintEntry> order = c ? std::move(context_state(*c).paint_scratch) : std::vector<PaintEntry>();
    collect_paint_order(document, order);
    Element* hit = nullptr;
    for (auto it = order.rbegin(); it != order.rend() && !hit; ++it) {
        Element* e = it->element;
        const ElementState& s = state_of(*e);
        // Such an element lets the point through to what was painted beneath it. Its children have
        // entries of their own and are judged by their own values.
        if (s.computed.inherited.pointer_events == style::PointerEvents::None ||
            s.computed.inherited.visibility != style::Visibility::Visible) {
            continue;
        }
        if (!entry_contains(*it, point)) {
            continue;
        }
        hit = s.is_text ? e->parent() : e;
    }
    if (c) {
        context_state(*c).paint_scratch = std::move(order);
    }
    return hit;
}

}  // namespace uiengine::detail
