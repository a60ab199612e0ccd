// Geometry queries of elements; each brings the layout up to date first.

#include "dom/element_state.h"

#include "layout/layout_engine.h"
#include "layout/scroll.h"

#include <algorithm>

namespace uiengine {

using detail::state_of;

namespace {

// Answers questions about an element's position, size and scrolling from the box that layout
// stored in its state, and moves scroll offsets. The border box is the reference: other areas are
// found by adding or subtracting edges. The helpers read stored results as they are, so the public
// methods call ensure_layout() before using them. Scroll queries go through scroll_of() and fall
// back to zero or to the padding box when it gives null.
Vector2f area_offset(const detail::LayoutBox& b, BoxArea area) {
    switch (area) {
    case BoxArea::Margin: return {-b.margin.left, -b.margin.top};
    case BoxArea::Border: return {};
    case BoxArea::Padding: return {b.border.left, b.border.top};
    case BoxArea::Content: return {b.border.left + b.padding.left, b.border.top + b.padding.top};
    }
    return {};
}

// Scroll data of an element whose overflow is not visible (null otherwise).
const detail::ScrollData* scroll_of(const Element& e) {
    const detail::ElementState& s = state_of(e);
    const auto& v = s.computed.box;
    // One axis that is not visible is enough to count as scrolling. Scroll data may exist while
    // both axes are visible, and it is then ignored.
    if (!s.scroll || (v.overflow_x == style::Overflow::Visible && v.overflow_y == style::Overflow::Visible)) {
        return nullptr;
    }
    return s.scroll.get();
}

Rectangle border_rect(const Element& e) {
    const Vector2f p = detail::absolute_position(e);
    const auto& b = state_of(e).box;
    return {p.x, p.y, b.size.x, b.size.y};
}

}  // namespace

Vector2f Element::absolute_offset(BoxArea area) const {
    detail::ensure_layout(*this);
    // With a left border of 2 and a left padding of 5, the content area starts 7 to the right of
    // the border box.
    return detail::absolute_position(*this) + area_offset(state_->box, area);
}

Vector2f Element::box_size(BoxArea area) const {
    detail::ensure_layout(*this);
    const auto& b = state_->box;
    switch (area) {
    case BoxArea::Margin: return {b.size.x + b.margin.horizontal(), b.size.y + b.margin.vertical()};
    case BoxArea::Border: return b.size;
    case BoxArea::Padding: return {b.size.x - b.border.horizontal(), b.size.y - b.border.vertical()};
    case BoxArea::Content: return b.content_size();
    }
    return {};
}

float Element::offset_top() const {
    detail::ensure_layout(*this);
    // The stored offset runs between border boxes, so taking off the parent's border measures from
    // its padding edge: 12 with a border of 2 gives 10. Without a parent the offset stands.
    return state_->box.offset.y - (parent_ ? state_of(*parent_).box.border.top : 0.0f);
}

float Element::offset_left() const {
    detail::ensure_layout(*this);
    return state_->box.offset.x - (parent_ ? state_of(*parent_).box.border.left : 0.0f);
}

Element* Element::offset_parent() const { return parent_; }

float Element::scroll_top() const {
    detail::ensure_layout(*this);
    return scroll_of(*this) ? scroll_of(*this)->offset.y : 0.0f;
}

float Element::scroll_left() const {
    detail::ensure_layout(*this);
    return scroll_of(*this) ? scroll_of(*this)->offset.x : 0.0f;
}

void Element::set_scroll_top(float value) {
    detail::ensure_layout(*this);
    if (!scroll_of(*this)) {
        return;
    }
    // scroll_to() takes both axes, so the current x is passed along to change only y.
    const float x = state_->scroll->offset.x;
    detail::scroll_to(*this, {x, value}, false);
}

void Element::set_scroll_left(float value) {
    detail::ensure_layout(*this);
    if (!scroll_of(*this)) {
        return;
    }
    const float y = state_->scroll->offset.y;
    detail::scroll_to(*this, {value, y}, false);
}

float Element::scroll_width() const {
    detail::ensure_layout(*this);
    // Without scrolling this is the padding box width, the same value client_width() gives.
    return scroll_of(*this) ? scroll_of(*this)->scroll_size.x : box_size(BoxArea::Padding).x;
}

float Element::scroll_height() const {
    detail::ensure_layout(*this);
    return scroll_of(*this) ? scroll_of(*this)->scroll_size.y : box_size(BoxArea::Padding).y;
}

float Element::client_width() const {
    detail::ensure_layout(*this);
    return scroll_of(*this) ? scroll_of(*this)->client_size.x : box_size(BoxArea::Padding).x;
}

float Element::client_height() const {
    detail::ensure_layout(*this);
    return scroll_of(*this) ? scroll_of(*this)->client_size.y : box_size(BoxArea::Padding).y;
}

void Element::scroll_into_view(ScrollAlignment vertical, ScrollAlignment horizontal, ScrollBehavior behavior) {
    detail::ensure_layout(*this);
    Rectangle r = border_rect(*this);
    // Distance to scroll on one axis, positive towards the end. Centering 300 to 340 in a view
    // from 0 to 200 gives 320 - 100 = 220.
    auto delta = [](float start, float end, float client_start, float client_end, ScrollAlignment a) {
        switch (a) {
        case ScrollAlignment::Start: return start - client_start;
        case ScrollAlignment::End: return end - client_end;
        case ScrollAlignment::Center: return (start + end) / 2.0f - (client_start + client_end) / 2.0f;
        case ScrollAlignment::Nearest:
            if (start < client_start) {
                return start - client_start;
            }
            if (end > client_end) {
                // The smaller distance keeps the start of an oversized element in view: 150 to 450
                // in a view from 0 to 200 gives min(250, 150) = 150.
                return std::min(end - client_end, start - client_start);
            }
            return 0.0f;
        }
        return 0.0f;
    };
    for (Element* a = parent_; a; a = a->parent()) {
        detail::ElementState& as = state_of(*a);
        if (!scroll_of(*a)) {
            continue;
        }
        const Vector2f ap = detail::absolute_position(*a);
        // The visible area begins inside the ancestor's borders.
        const Rectangle client{ap.x + as.box.border.left, ap.y + as.box.border.top, as.scroll->client_size.x,
                               as.scroll->client_size.y};
        const Vector2f dv{delta(r.x, r.right(), client.x, client.right(), horizontal),
                          delta(r.y, r.bottom(), client.y, client.bottom(), vertical)};
        const Vector2f from = as.scroll->smooth ? as.scroll->target : as.scroll->offset;
        detail::scroll_to(*a, from + dv, behavior == ScrollBehavior::Smooth);
        // The distance is read back from the scroll data instead of taken from dv, so r follows
        // what the ancestor really took. A smooth scroll has not arrived yet, so its target
        // counts. Ancestors further out then see the element at its shifted place.
        const Vector2f applied = (behavior == ScrollBehavior::Smooth ? as.scroll->target : as.scroll->offset) - from;
        r.x -= applied.x;
        r.y -= applied.y;
    }
}

}  // namespace uiengine
