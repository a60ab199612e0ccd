#pragma once
// The order in which elements are painted (and, reversed, hit-tested),
// with each element's window position, transform, clip and opacity.
//
// Within a stacking context: the root's own box, positioned descendants
// with a negative z-index, the in-flow descendants in tree order, then
// positioned descendants with z-index auto or 0 and positive ones, each
// group in tree order within equal z-index. Every positioned box paints as
// its own group. An open select's list box comes last, above everything.

#include "uiengine/document.h"

#include <vector>

namespace uiengine::detail {

struct PaintEntry {
    Element* element = nullptr;
    Vector2f position;          // border-box top-left, window pixels, before transform
    Matrix4f transform;         // accumulated transform (identity when !transformed)
    bool transformed = false;
    Rectangle clip;             // window pixels
    bool clipped = false;
    float opacity = 1.0f;
    // Clip for this element's children (its own clip and overflow box).
    Rectangle child_clip;
    bool child_clipped = false;
    // How far the scrolling of the boxes around it moved `position` (a
    // fixed box takes it back: the viewport alone places it).
    Vector2f scrolled;
};

// Window-space bounding box of a rectangle under a transform.
Rectangle transformed_bounds(const Rectangle& r, const Matrix4f& m);

void collect_paint_order(Document& document, std::vector<PaintEntry>& out);
// The topmost element of the document under the point, or null.
Element* hit_test_document(Document& document, Vector2f point);

// Whether the element's own box (or inline fragments) contains the point,
// given its paint entry.
bool entry_contains(const PaintEntry& entry, Vector2f point);

}  // namespace uiengine::detail
