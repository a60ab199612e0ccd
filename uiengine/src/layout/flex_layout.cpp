// Flex containers on one line: flex base sizes, growing and shrinking with
// min/max limits (shrinking weighed by each item's base size without its
// padding and border), gaps, justify-content, align-items (stretch and
// baseline included), auto margins and reversed directions.
//
// Runs of text directly inside a flex container form anonymous items laid
// out as lines of text. Items do not shrink below zero (their automatic
// minimum size is 0).

#include "layout/layout_internal.h"

#include "text/text_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace uiengine::detail {

namespace {

struct Item {
    Element* element = nullptr;           // null for an anonymous text item
    std::vector<Element*> anonymous;      // the text run of an anonymous item
    float base = 0.0f;                    // flex base size (border box)
    float inner_base = 0.0f;              // the same without padding and border, which weighs shrinking
    float hypothetical = 0.0f;            // base clamped by min/max
    float target = 0.0f;                  // final main size (border box)
    float margin_main_start = 0.0f, margin_main_end = 0.0f;
    float margin_cross_start = 0.0f, margin_cross_end = 0.0f;
    bool auto_main_start = false, auto_main_end = false;
    bool auto_cross_start = false, auto_cross_end = false;
    float grow = 0.0f;
    float shrink = 1.0f;
    bool frozen = false;
    float cross = 0.0f;                   // border-box cross size
    float baseline = 0.0f;                // from the margin-box cross start
    float main_position = 0.0f;
    float cross_position = 0.0f;
    float measured_width = -1.0f;         // width of a layout made to measure the base size
    float measured_height = 0.0f;         // and the height it gave
    bool measure_laid_out = false;        // the measure laid the item out (not known from before)
    bool content_cross = false;           // a row item measured with its height from the content
};

bool whitespace_text(const Element& e) {
    const ElementState& s = state_of(e);
    if (!s.is_text) {
        return false;
    }
    for (char c : s.text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

float clamp_main(Element& e, float size, bool row, std::optional<float> reference, float dp) {
    const ElementState& s = state_of(e);
    return clamp_size(s.computed, size, row, s.box, reference, dp);
}

// One flex container's line as it is laid out: the container, its axes and
// its items.
struct FlexLine {
    Element& e;
    ElementState& es;
    const ComputedValues::Box& v;
    const LayoutCtx& ctx;
    float cw;
    std::optional<float> ch;
    bool row;
    bool reverse;
    std::optional<float> main_size;
    std::optional<float> cross_size;
    float gap;
    float gaps; // all the gaps between the items
    Vector2f origin;
    std::vector<Item> items;
};

style::AlignItems align_of(const FlexLine& f, const Item&) {
    return f.v.align_items;
}

// The items: element children in flow, and each run of non-blank text (and
// inline elements) between them as one anonymous item. Out-of-flow children
// join the positioned lists; blank text is not placed.
void collect_items(FlexLine& f) {
    std::vector<Element*> children;
    layout_children(f.e, children);
    std::vector<Element*> text_run;
    auto flush_text = [&]() {
        if (text_run.empty()) {
            return;
        }
        Item it;
        it.anonymous = text_run;
        it.grow = 0.0f;
        it.shrink = 1.0f;
        f.items.push_back(std::move(it));
        text_run.clear();
    };
    for (Element* c : children) {
        ElementState& cs = state_of(*c);
        if (!cs.is_text && is_out_of_flow(cs.computed)) {
            auto* list = cs.computed.box.position == style::Position::Fixed && f.ctx.fixed ? f.ctx.fixed : f.ctx.absolutes;
            if (list) {
                list->push_back({c, f.origin});
            }
            continue;
        }
        if (cs.is_text || cs.computed.box.display == style::Display::Inline) {
            if (!whitespace_text(*c)) {
                text_run.push_back(c);
            } else {
                cs.box.placed = false;
                if (cs.text_layout) {
                    cs.text_layout->runs.clear();
                    cs.text_layout->fragments.clear();
                }
            }
            continue;
        }
        flush_text();
        Item it;
        it.element = c;
        f.items.push_back(std::move(it));
    }
    flush_text();
}

// An element item's margins along the two axes, from the box's edges and
// which of them are auto (both top, right, bottom, left). A reversed
// direction starts its main axis at the right or bottom edge, so there an
// item's right or bottom margin comes first.
void take_margins(const FlexLine& f, Item& it, const LayoutBox& box, const bool (&am)[4]) {
    const float margins[4] = {box.margin.top, box.margin.right, box.margin.bottom, box.margin.left};
    // The edges of the main axis's start and end, then the cross axis's.
    const int main_start = f.row ? (f.reverse ? 1 : 3) : (f.reverse ? 2 : 0);
    const int main_end = f.row ? (f.reverse ? 3 : 1) : (f.reverse ? 0 : 2);
    const int cross_start = f.row ? 0 : 3;
    const int cross_end = f.row ? 2 : 1;
    it.margin_main_start = margins[main_start];
    it.margin_main_end = margins[main_end];
    it.margin_cross_start = margins[cross_start];
    it.margin_cross_end = margins[cross_end];
    it.auto_main_start = am[main_start];
    it.auto_main_end = am[main_end];
    it.auto_cross_start = am[cross_start];
    it.auto_cross_end = am[cross_end];
}

// A column item's border-box width: given, stretched over `available` (the
// container's width less the item's margins) or shrunk to fit it, within
// the item's limits.
float column_item_width(const FlexLine& f, Element& c, bool stretch, float available) {
    ElementState& cs = state_of(c);
    const ComputedValues& cv = cs.computed;
    LayoutBox& box = cs.box;
    float w;
    if (!is_auto(cv.box.width)) {
        w = border_box_size(cv, resolve(cv.box.width, f.cw, f.ctx.dp), true, box);
    } else if (stretch) {
        w = std::max(0.0f, available);
    } else {
        w = shrink_to_fit_width(c, std::max(0.0f, available), f.ctx);
    }
    return clamp_size(cv, w, true, box, f.cw, f.ctx.dp);
}

// A column item's base size with neither basis nor height: the content
// height at the width the item will get (the measure is kept for the cross
// sizes).
float measured_column_base(const FlexLine& f, Item& it, const bool (&am)[4]) {
    Element& c = *it.element;
    const bool stretch = f.v.align_items == style::AlignItems::Stretch && !am[1] && !am[3];
    const float w = column_item_width(f, c, stretch, f.cw - state_of(c).box.margin.horizontal());
    const ContentHeight measured = content_height(c, w, f.ctx, f.ch);
    it.measured_width = w;
    it.measured_height = measured.height;
    it.measure_laid_out = measured.laid_out;
    return measured.height;
}

// Flex base sizes and hypothetical main sizes; an element item also gets
// its edges, margins and flex factors.
void measure_base_sizes(FlexLine& f) {
    for (Item& it : f.items) {
        if (!it.element) {
            const float w = inline_run_max_width(f.e, it.anonymous, f.ctx);
            if (f.row) {
                it.base = w;
            } else {
                it.base = layout_inline_run(f.e, it.anonymous, f.cw, {0.0f, 0.0f}, f.ctx);
            }
            it.inner_base = it.base;
            it.hypothetical = it.base;
            continue;
        }
        Element& c = *it.element;
        ElementState& cs = state_of(c);
        const ComputedValues& cv = cs.computed;
        LayoutBox& box = cs.box;
        bool am[4];
        compute_edges(c, f.cw, f.ctx.dp, box, am);
        it.grow = cv.box.flex_grow;
        it.shrink = cv.box.flex_shrink;
        take_margins(f, it, box, am);
        const LengthValue& size_prop = f.row ? cv.box.width : cv.box.height;
        std::optional<float> base;
        if (!is_auto(cv.box.flex_basis)) {
            if (auto b = resolve_optional(cv.box.flex_basis, f.main_size, f.ctx.dp)) {
                base = border_box_size(cv, *b, f.row, box);
            }
        }
        if (!base) {
            if (auto s = resolve_optional(size_prop, f.main_size, f.ctx.dp)) {
                base = border_box_size(cv, *s, f.row, box);
            }
        }
        if (!base) {
            base = f.row ? max_content_width(c, f.ctx) : measured_column_base(f, it, am);
        }
        it.base = *base;
        const float edges = f.row ? box.border.horizontal() + box.padding.horizontal() : box.border.vertical() + box.padding.vertical();
        it.inner_base = std::max(0.0f, it.base - edges);
        it.hypothetical = clamp_main(c, it.base, f.row, f.main_size, f.ctx.dp);
    }
}

// One round of distributing the free space over the unfrozen items, which
// then take their limits; freezes the items whose limits were hit in the
// direction of the total violation. False when no item froze or none is
// left unfrozen.
bool flex_round(FlexLine& f, bool growing, float initial_free) {
    float free = *f.main_size - f.gaps;
    float factors = 0.0f;
    float scaled_shrink = 0.0f;
    bool any = false;
    for (const Item& it : f.items) {
        free -= (it.frozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
        if (!it.frozen) {
            any = true;
            factors += growing ? it.grow : it.shrink;
            scaled_shrink += it.shrink * it.inner_base;
        }
    }
    if (!any) {
        return false;
    }
    if (factors < 1.0f) {
        const float limited = initial_free * factors;
        if (std::fabs(limited) < std::fabs(free)) {
            free = limited;
        }
    }
    // An unfrozen item's size with its share of the free space, before its limits apply.
    auto flexed = [&](const Item& it) {
        float t = it.base;
        if (growing && factors > 0.0f) {
            t += free * it.grow / factors;
        } else if (!growing && scaled_shrink > 0.0f) {
            t += free * (it.shrink * it.inner_base) / scaled_shrink;
        }
        return t;
    };
    float violation = 0.0f;
    for (Item& it : f.items) {
        if (it.frozen) {
            continue;
        }
        const float t = flexed(it);
        const float clamped = it.element ? clamp_main(*it.element, std::max(0.0f, t), f.row, f.main_size, f.ctx.dp) : std::max(0.0f, t);
        violation += clamped - t;
        it.target = clamped;
    }
    bool froze = false;
    for (Item& it : f.items) {
        if (it.frozen) {
            continue;
        }
        const float diff = it.target - flexed(it);
        if (std::fabs(violation) < 0.001f || (violation > 0.0f && diff > 0.0f) || (violation < 0.0f && diff < 0.0f)) {
            it.frozen = true;
            froze = true;
        }
    }
    return froze;
}

// The items' main sizes: their hypothetical sizes, grown or shrunk into a
// definite main size.
void resolve_flexible_lengths(FlexLine& f) {
    for (Item& it : f.items) {
        it.target = it.hypothetical;
        it.frozen = false;
    }
    if (!f.main_size || f.items.empty()) {
        return;
    }
    float used = f.gaps;
    for (const Item& it : f.items) {
        used += it.hypothetical + it.margin_main_start + it.margin_main_end;
    }
    const bool growing = used < *f.main_size;
    for (Item& it : f.items) {
        const float factor = growing ? it.grow : it.shrink;
        if (factor == 0.0f || (growing && it.base > it.hypothetical) || (!growing && it.base < it.hypothetical)) {
            it.frozen = true;
            it.target = it.hypothetical;
        }
    }
    float initial_free = *f.main_size - f.gaps;
    for (const Item& it : f.items) {
        initial_free -= (it.frozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
    }
    for (int round = 0; round < static_cast<int>(f.items.size()) + 1; ++round) {
        if (!flex_round(f, growing, initial_free)) {
            break;
        }
    }
}

// A row item's cross size: a given or stretched height lays it out at once;
// otherwise the height comes from its content. False when the item keeps
// its content's height (its baseline is set then).
bool row_item_cross(const FlexLine& f, Item& it) {
    Element& c = *it.element;
    ElementState& cs = state_of(c);
    const ComputedValues& cv = cs.computed;
    LayoutBox& box = cs.box;
    std::optional<float> h;
    if (auto given = resolve_optional(cv.box.height, f.ch, f.ctx.dp)) {
        h = clamp_size(cv, border_box_size(cv, *given, false, box), false, box, f.ch, f.ctx.dp);
    } else if (f.cross_size && align_of(f, it) == style::AlignItems::Stretch && !it.auto_cross_start && !it.auto_cross_end) {
        // The line's height is known: stretch at once instead of laying out twice.
        h = clamp_size(cv, std::max(0.0f, *f.cross_size - it.margin_cross_start - it.margin_cross_end), false, box, f.cross_size, f.ctx.dp);
    }
    if (h) {
        layout_box(c, it.target, h, f.ctx, f.ch);
        it.cross = box.size.y;
        return true;
    }
    // The height from the content; the item is laid out so only when that
    // is not known from before, or when it keeps it.
    const ContentHeight measured = content_height(c, it.target, f.ctx, f.ch);
    it.cross = measured.height;
    it.content_cross = true;
    it.measure_laid_out = measured.laid_out;
    it.baseline = it.margin_cross_start + (measured.baseline > 0.0f ? measured.baseline : measured.height);
    return false;
}

// A column item's cross size: its width, given, stretched or shrunk to fit,
// and its layout at that width and its main size.
void column_item_cross(const FlexLine& f, Item& it) {
    Element& c = *it.element;
    const LayoutBox& box = state_of(c).box;
    const bool stretch = align_of(f, it) == style::AlignItems::Stretch && !it.auto_cross_start && !it.auto_cross_end;
    const float w = column_item_width(f, c, stretch, f.cw - it.margin_cross_start - it.margin_cross_end);
    // Measuring the base size laid the item out at this width already
    // (or found that layout unchanged); when flexing left its height as
    // it was, that layout stands.
    if (!(it.measured_width >= 0.0f && std::fabs(it.measured_width - w) < 0.01f && std::fabs(it.measured_height - it.target) < 0.01f)) {
        layout_box(c, w, it.target, f.ctx, f.ch);
    } else if (!it.measure_laid_out) {
        layout_box(c, it.measured_width, std::nullopt, f.ctx, f.ch);
    }
    it.cross = box.size.x;
}

// Every item's cross size and baseline.
void measure_cross_sizes(FlexLine& f) {
    for (Item& it : f.items) {
        if (!it.element) {
            if (f.row) {
                const float w = it.target;
                it.cross = layout_inline_run(f.e, it.anonymous, w, {0.0f, 0.0f}, f.ctx);
                it.baseline = it.cross;
            } else {
                it.cross = std::min(f.cw, inline_run_max_width(f.e, it.anonymous, f.ctx));
            }
            continue;
        }
        if (f.row) {
            if (!row_item_cross(f, it)) {
                continue;
            }
        } else {
            column_item_cross(f, it);
        }
        const LayoutBox& box = state_of(*it.element).box;
        it.baseline = it.margin_cross_start + (box.baseline > 0.0f ? box.baseline : box.size.y);
    }
}

// The line's cross size: the largest item, room for the baseline-aligned
// items above and below their baseline, or the container's definite cross
// size. `max_above` receives the largest baseline of the baseline-aligned
// row items.
float line_cross_size(const FlexLine& f, float& max_above) {
    float line_cross = 0.0f;
    max_above = 0.0f;
    float max_below = 0.0f;
    for (const Item& it : f.items) {
        const float outer = it.cross + it.margin_cross_start + it.margin_cross_end;
        line_cross = std::max(line_cross, outer);
        if (f.row && align_of(f, it) == style::AlignItems::Baseline) {
            max_above = std::max(max_above, it.baseline);
            max_below = std::max(max_below, outer - it.baseline);
        }
    }
    line_cross = std::max(line_cross, max_above + max_below);
    if (f.cross_size) {
        line_cross = *f.cross_size;
    }
    return line_cross;
}

// Stretches the row items whose cross size is automatic to the line, then
// lays out the items that keep the height of their content (that layout
// stands).
void stretch_items(FlexLine& f, float line_cross) {
    for (Item& it : f.items) {
        if (!it.element || align_of(f, it) != style::AlignItems::Stretch || it.auto_cross_start || it.auto_cross_end) {
            continue;
        }
        Element& c = *it.element;
        ElementState& cs = state_of(c);
        const ComputedValues& cv = cs.computed;
        if (f.row && is_auto(cv.box.height)) {
            const float h = clamp_size(
                cv, std::max(0.0f, line_cross - it.margin_cross_start - it.margin_cross_end), false, cs.box, f.cross_size, f.ctx.dp);
            if (std::fabs(h - it.cross) > 0.01f) {
                layout_box(c, it.target, h, f.ctx, f.cross_size);
                it.cross = cs.box.size.y;
                it.content_cross = false;
            }
        }
    }
    for (Item& it : f.items) {
        if (it.element && it.content_cross && !it.measure_laid_out) {
            layout_box(*it.element, it.target, std::nullopt, f.ctx, f.ch);
        }
    }
}

// The free main space to the auto margins, else where the first item
// starts and the space between items as justify-content puts them.
void justify(const FlexLine& f, float remaining, float& start, float& between) {
    start = 0.0f;
    between = f.gap;
    const auto n = static_cast<float>(f.items.size());
    switch (f.v.justify_content) {
    case style::JustifyContent::FlexStart: break;
    case style::JustifyContent::FlexEnd: start = remaining; break;
    case style::JustifyContent::Center: start = remaining / 2.0f; break;
    case style::JustifyContent::SpaceBetween:
        if (remaining > 0.0f && f.items.size() > 1) {
            between += remaining / (n - 1.0f);
        }
        break;
    case style::JustifyContent::SpaceAround:
        if (remaining > 0.0f && !f.items.empty()) {
            between += remaining / n;
            start = remaining / n / 2.0f;
        } else {
            start = remaining / 2.0f;
        }
        break;
    case style::JustifyContent::SpaceEvenly:
        if (remaining > 0.0f && !f.items.empty()) {
            between += remaining / (n + 1.0f);
            start = remaining / (n + 1.0f);
        } else {
            start = remaining / 2.0f;
        }
        break;
    }
}

// Main axis: auto margins, then justify-content. Returns the main size the
// items and gaps use.
float place_main_axis(FlexLine& f) {
    float used = f.gaps;
    int auto_margins = 0;
    for (const Item& it : f.items) {
        used += it.target + it.margin_main_start + it.margin_main_end;
        auto_margins += static_cast<int>(it.auto_main_start) + static_cast<int>(it.auto_main_end);
    }
    const float container_main = f.main_size ? *f.main_size : used;
    float remaining = container_main - used;
    if (remaining > 0.0f && auto_margins > 0) {
        const float each = remaining / static_cast<float>(auto_margins);
        for (Item& it : f.items) {
            if (it.auto_main_start) {
                it.margin_main_start = each;
            }
            if (it.auto_main_end) {
                it.margin_main_end = each;
            }
        }
        remaining = 0.0f;
    }
    float start = 0.0f;
    float between = 0.0f;
    justify(f, remaining, start, between);
    float pos = start;
    for (Item& it : f.items) {
        pos += it.margin_main_start;
        it.main_position = f.reverse ? container_main - pos - it.target : pos;
        pos += it.target + it.margin_main_end + between;
    }
    return used;
}

// Cross axis: auto margins, else align-items.
void place_cross_axis(FlexLine& f, float line_cross, float max_above) {
    for (Item& it : f.items) {
        const float outer = it.cross + it.margin_cross_start + it.margin_cross_end;
        float offset = 0.0f;
        if (it.auto_cross_start || it.auto_cross_end) {
            const float free = line_cross - outer;
            if (it.auto_cross_start && it.auto_cross_end) {
                offset = free / 2.0f;
            } else if (it.auto_cross_start) {
                offset = free;
            }
        } else {
            switch (align_of(f, it)) {
            case style::AlignItems::FlexStart:
            case style::AlignItems::Stretch: break;
            case style::AlignItems::FlexEnd: offset = line_cross - outer; break;
            case style::AlignItems::Center: offset = (line_cross - outer) / 2.0f; break;
            case style::AlignItems::Baseline:
                offset = f.row ? max_above - it.baseline : 0.0f;
                break;
            }
        }
        it.cross_position = offset + it.margin_cross_start;
    }
}

// Places every item at its positions (text items laid out there), then
// takes the container's baseline from its first item.
void place_items(FlexLine& f) {
    for (Item& it : f.items) {
        const Vector2f at = f.row ? Vector2f {it.main_position, it.cross_position} : Vector2f {it.cross_position, it.main_position};
        if (!it.element) {
            const float w = f.row ? it.target : it.cross;
            const float saved = f.es.box.baseline;
            layout_inline_run(f.e, it.anonymous, w, at, f.ctx);
            f.es.box.baseline = saved;
            continue;
        }
        ElementState& cs = state_of(*it.element);
        cs.box.offset = f.origin + at + relative_shift(cs.computed, f.cw, f.ch, f.ctx.dp);
    }
    f.es.box.baseline = 0.0f;
    if (f.items.empty()) {
        return;
    }
    const Item& first = f.items.front();
    if (first.element) {
        const LayoutBox& b = state_of(*first.element).box;
        f.es.box.baseline = b.offset.y + (b.baseline > 0.0f ? b.baseline : b.size.y);
    } else {
        f.es.box.baseline = f.origin.y + (f.row ? first.cross_position + first.baseline : first.main_position);
    }
}

// How far down the items reach from the top of the content box (their
// margin boxes, before relative shifts): with a definite height, what
// tells whether the content overflows it.
float content_extent(const FlexLine& f) {
    float bottom = 0.0f;
    for (const Item& it : f.items) {
        const float top = f.row ? it.cross_position : it.main_position;
        if (it.element) {
            const LayoutBox& b = state_of(*it.element).box;
            bottom = std::max(bottom, top + b.size.y + b.margin.bottom);
        } else {
            bottom = std::max(bottom, top + (f.row ? it.cross : it.target));
        }
    }
    return bottom;
}

} // namespace

float layout_flex(Element& e, float cw, std::optional<float> ch, const LayoutCtx& ctx) {
    ElementState& es = state_of(e);
    const auto& v = es.computed.box;
    const bool row = v.flex_direction == style::FlexDirection::Row || v.flex_direction == style::FlexDirection::RowReverse;
    const bool reverse = v.flex_direction == style::FlexDirection::RowReverse || v.flex_direction == style::FlexDirection::ColumnReverse;
    const float gap = std::max(0.0f, row ? resolve(v.column_gap, cw, ctx.dp) : resolve(v.row_gap, ch ? *ch : 0.0f, ctx.dp));
    FlexLine f {e, es, v, ctx, cw, ch, row, reverse, row ? std::optional<float>(cw) : ch, row ? ch : std::optional<float>(cw), gap, 0.0f,
        es.box.content_offset(), {}};

    collect_items(f);
    measure_base_sizes(f);
    f.gaps = f.items.empty() ? 0.0f : gap * static_cast<float>(f.items.size() - 1);
    resolve_flexible_lengths(f);
    measure_cross_sizes(f);
    float max_above = 0.0f;
    const float line_cross = line_cross_size(f, max_above);
    stretch_items(f, line_cross);
    const float used = place_main_axis(f);
    place_cross_axis(f, line_cross, max_above);
    place_items(f);
    if (ch) {
        // The box's height is given; what the content takes decides whether
        // a scrolling box needs its bar (and lays the items out beside it).
        return content_extent(f);
    }
    return row ? line_cross : used;
}

float flex_intrinsic_width(Element& e, Intrinsic kind, const LayoutCtx& ctx) {
    const auto& v = state_of(e).computed.box;
    const bool row = v.flex_direction == style::FlexDirection::Row || v.flex_direction == style::FlexDirection::RowReverse;
    std::vector<Element*> children;
    layout_children(e, children);
    float total = 0.0f;
    float widest = 0.0f;
    int count = 0;
    std::vector<Element*> text_run;
    auto flush = [&]() {
        if (!text_run.empty()) {
            const float w = kind == Intrinsic::Max ? inline_run_max_width(e, text_run, ctx) : inline_run_min_width(e, text_run, ctx);
            total += w;
            widest = std::max(widest, w);
            ++count;
            text_run.clear();
        }
    };
    for (Element* c : children) {
        const ElementState& cs = state_of(*c);
        if (!cs.is_text && is_out_of_flow(cs.computed)) {
            continue;
        }
        if (cs.is_text || cs.computed.box.display == style::Display::Inline) {
            if (!whitespace_text(*c)) {
                text_run.push_back(c);
            }
            continue;
        }
        flush();
        float w = outer_intrinsic_width(*c, kind, ctx);
        const auto& cv = cs.computed.box;
        if (row && !is_auto(cv.flex_basis) && cv.flex_basis.unit != Unit::Percent) {
            LayoutBox box;
            bool am[4];
            compute_edges(*c, 0.0f, ctx.dp, box, am);
            w = border_box_size(cs.computed, resolve(cv.flex_basis, 0.0f, ctx.dp), true, box) + box.margin.horizontal();
        }
        total += w;
        widest = std::max(widest, w);
        ++count;
    }
    flush();
    // A line does not wrap: a row is as wide as all its items side by side,
    // a column as its widest item.
    if (!row) {
        return widest;
    }
    const float gap = std::max(0.0f, resolve(v.column_gap, 0.0f, ctx.dp));
    return total + (count > 1 ? gap * static_cast<float>(count - 1) : 0.0f);
}

}  // namespace uiengine::detail
