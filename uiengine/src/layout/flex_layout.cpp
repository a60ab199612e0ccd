// Flex containers on one line: flex base sizes, growing and shrinking with
// min/max limits, gaps, justify-content, align-items (stretch and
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

}  // namespace

float layout_flex(Element& e, float cw, std::optional<float> ch, const LayoutCtx& ctx) {
    ElementState& es = state_of(e);
    const auto& v = es.computed.box;
    const bool row = v.flex_direction == style::FlexDirection::Row || v.flex_direction == style::FlexDirection::RowReverse;
    const bool reverse = v.flex_direction == style::FlexDirection::RowReverse ||
                         v.flex_direction == style::FlexDirection::ColumnReverse;
    const std::optional<float> main_size = row ? std::optional<float>(cw) : ch;
    const std::optional<float> cross_size = row ? ch : std::optional<float>(cw);
    const float gap = std::max(0.0f, row ? resolve(v.column_gap, cw, ctx.dp)
                                         : resolve(v.row_gap, ch ? *ch : 0.0f, ctx.dp));
    const Vector2f origin = es.box.content_offset();

    // Items.
    std::vector<Element*> children;
    layout_children(e, children);
    std::vector<Item> items;
    std::vector<Element*> text_run;
    auto flush_text = [&]() {
        if (text_run.empty()) {
            return;
        }
        Item it;
        it.anonymous = text_run;
        it.grow = 0.0f;
        it.shrink = 1.0f;
        items.push_back(std::move(it));
        text_run.clear();
    };
    for (Element* c : children) {
        ElementState& cs = state_of(*c);
        if (!cs.is_text && is_out_of_flow(cs.computed)) {
            auto* list = cs.computed.box.position == style::Position::Fixed && ctx.fixed ? ctx.fixed : ctx.absolutes;
            if (list) {
                list->push_back({c, origin});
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
        items.push_back(std::move(it));
    }
    flush_text();

    // Flex base sizes.
    for (Item& it : items) {
        if (!it.element) {
            const float w = inline_run_max_width(e, it.anonymous, ctx);
            if (row) {
                it.base = w;
            } else {
                it.base = layout_inline_run(e, it.anonymous, cw, {0.0f, 0.0f}, ctx);
            }
            it.hypothetical = it.base;
            continue;
        }
        Element& c = *it.element;
        ElementState& cs = state_of(c);
        const ComputedValues& cv = cs.computed;
        LayoutBox& box = cs.box;
        bool am[4];
        compute_edges(c, cw, ctx.dp, box, am);
        it.grow = cv.box.flex_grow;
        it.shrink = cv.box.flex_shrink;
        if (row) {
            it.margin_main_start = box.margin.left;
            it.margin_main_end = box.margin.right;
            it.margin_cross_start = box.margin.top;
            it.margin_cross_end = box.margin.bottom;
            it.auto_main_start = am[3];
            it.auto_main_end = am[1];
            it.auto_cross_start = am[0];
            it.auto_cross_end = am[2];
        } else {
            it.margin_main_start = box.margin.top;
            it.margin_main_end = box.margin.bottom;
            it.margin_cross_start = box.margin.left;
            it.margin_cross_end = box.margin.right;
            it.auto_main_start = am[0];
            it.auto_main_end = am[2];
            it.auto_cross_start = am[3];
            it.auto_cross_end = am[1];
        }
        const LengthValue& size_prop = row ? cv.box.width : cv.box.height;
        std::optional<float> base;
        if (!is_auto(cv.box.flex_basis)) {
            if (auto b = resolve_optional(cv.box.flex_basis, main_size, ctx.dp)) {
                base = border_box_size(cv, *b, row, box);
            }
        }
        if (!base) {
            if (auto s = resolve_optional(size_prop, main_size, ctx.dp)) {
                base = border_box_size(cv, *s, row, box);
            }
        }
        if (!base) {
            if (row) {
                base = max_content_width(c, ctx);
            } else {
                // The content height at the width the item will get.
                float w;
                if (!is_auto(cv.box.width)) {
                    w = border_box_size(cv, resolve(cv.box.width, cw, ctx.dp), true, box);
                } else if (v.align_items == style::AlignItems::Stretch && !am[1] && !am[3]) {
                    w = std::max(0.0f, cw - box.margin.horizontal());
                } else {
                    w = shrink_to_fit_width(c, std::max(0.0f, cw - box.margin.horizontal()), ctx);
                }
                w = clamp_size(cv, w, true, box, cw, ctx.dp);
                const ContentHeight measured = content_height(c, w, ctx, ch);
                it.measured_width = w;
                it.measured_height = measured.height;
                it.measure_laid_out = measured.laid_out;
                base = measured.height;
            }
        }
        it.base = *base;
        it.hypothetical = clamp_main(c, it.base, row, main_size, ctx.dp);
    }

    const float gaps = items.empty() ? 0.0f : gap * static_cast<float>(items.size() - 1);

    // Resolve the flexible lengths.
    for (Item& it : items) {
        it.target = it.hypothetical;
        it.frozen = false;
    }
    if (main_size && !items.empty()) {
        float used = gaps;
        for (const Item& it : items) {
            used += it.hypothetical + it.margin_main_start + it.margin_main_end;
        }
        const bool growing = used < *main_size;
        for (Item& it : items) {
            const float factor = growing ? it.grow : it.shrink;
            if (factor == 0.0f || (growing && it.base > it.hypothetical) || (!growing && it.base < it.hypothetical)) {
                it.frozen = true;
                it.target = it.hypothetical;
            }
        }
        float initial_free = *main_size - gaps;
        for (const Item& it : items) {
            initial_free -= (it.frozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
        }
        for (int round = 0; round < static_cast<int>(items.size()) + 1; ++round) {
            float free = *main_size - gaps;
            float factors = 0.0f;
            float scaled_shrink = 0.0f;
            bool any = false;
            for (const Item& it : items) {
                free -= (it.frozen ? it.target : it.base) + it.margin_main_start + it.margin_main_end;
                if (!it.frozen) {
                    any = true;
                    factors += growing ? it.grow : it.shrink;
                    scaled_shrink += it.shrink * it.base;
                }
            }
            if (!any) {
                break;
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
                    t += free * (it.shrink * it.base) / scaled_shrink;
                }
                return t;
            };
            float violation = 0.0f;
            for (Item& it : items) {
                if (it.frozen) {
                    continue;
                }
                const float t = flexed(it);
                const float clamped = it.element ? clamp_main(*it.element, std::max(0.0f, t), row, main_size, ctx.dp)
                                                 : std::max(0.0f, t);
                violation += clamped - t;
                it.target = clamped;
            }
            // Freeze the items whose limits were hit in the direction of the total violation.
            bool froze = false;
            for (Item& it : items) {
                if (it.frozen) {
                    continue;
                }
                const float diff = it.target - flexed(it);
                if (std::fabs(violation) < 0.001f || (violation > 0.0f && diff > 0.0f) || (violation < 0.0f && diff < 0.0f)) {
                    it.frozen = true;
                    froze = true;
                }
            }
            if (!froze) {
                break;
            }
        }
    }

    // Cross sizes.
    const auto align_of = [&](const Item&) { return v.align_items; };
    for (Item& it : items) {
        if (!it.element) {
            if (row) {
                const float w = it.target;
                it.cross = layout_inline_run(e, it.anonymous, w, {0.0f, 0.0f}, ctx);
                it.baseline = it.cross;
            } else {
                it.cross = std::min(cw, inline_run_max_width(e, it.anonymous, ctx));
            }
            continue;
        }
        Element& c = *it.element;
        ElementState& cs = state_of(c);
        const ComputedValues& cv = cs.computed;
        LayoutBox& box = cs.box;
        if (row) {
            std::optional<float> h;
            if (auto given = resolve_optional(cv.box.height, ch, ctx.dp)) {
                h = clamp_size(cv, border_box_size(cv, *given, false, box), false, box, ch, ctx.dp);
            } else if (cross_size && align_of(it) == style::AlignItems::Stretch && !it.auto_cross_start &&
                       !it.auto_cross_end) {
                // The line's height is known: stretch at once instead of laying out twice.
                h = clamp_size(cv, std::max(0.0f, *cross_size - it.margin_cross_start - it.margin_cross_end), false, box,
                               cross_size, ctx.dp);
            }
            if (h) {
                layout_box(c, it.target, h, ctx, ch);
                it.cross = box.size.y;
            } else {
                // The height from the content; the item is laid out so only
                // when that is not known from before, or when it keeps it.
                const ContentHeight measured = content_height(c, it.target, ctx, ch);
                it.cross = measured.height;
                it.content_cross = true;
                it.measure_laid_out = measured.laid_out;
                it.baseline = it.margin_cross_start + (measured.baseline > 0.0f ? measured.baseline : measured.height);
                continue;
            }
        } else {
            float w;
            if (!is_auto(cv.box.width)) {
                w = border_box_size(cv, resolve(cv.box.width, cw, ctx.dp), true, box);
            } else if (align_of(it) == style::AlignItems::Stretch && !it.auto_cross_start && !it.auto_cross_end) {
                w = std::max(0.0f, cw - it.margin_cross_start - it.margin_cross_end);
            } else {
                w = shrink_to_fit_width(c, std::max(0.0f, cw - it.margin_cross_start - it.margin_cross_end), ctx);
            }
            w = clamp_size(cv, w, true, box, cw, ctx.dp);
            // Measuring the base size laid the item out at this width already
            // (or found that layout unchanged); when flexing left its height as
            // it was, that layout stands.
            if (!(it.measured_width >= 0.0f && std::fabs(it.measured_width - w) < 0.01f &&
                    std::fabs(it.measured_height - it.target) < 0.01f)) {
                layout_box(c, w, it.target, ctx, ch);
            } else if (!it.measure_laid_out) {
                layout_box(c, it.measured_width, std::nullopt, ctx, ch);
            }
            it.cross = box.size.x;
        }
        it.baseline = it.margin_cross_start + (box.baseline > 0.0f ? box.baseline : box.size.y);
    }

    // The line's cross size.
    float line_cross = 0.0f;
    float max_above = 0.0f;
    float max_below = 0.0f;
    for (const Item& it : items) {
        const float outer = it.cross + it.margin_cross_start + it.margin_cross_end;
        line_cross = std::max(line_cross, outer);
        if (row && align_of(it) == style::AlignItems::Baseline) {
            max_above = std::max(max_above, it.baseline);
            max_below = std::max(max_below, outer - it.baseline);
        }
    }
    line_cross = std::max(line_cross, max_above + max_below);
    if (cross_size) {
        line_cross = *cross_size;
    }

    // Stretch items whose cross size is automatic.
    for (Item& it : items) {
        if (!it.element || align_of(it) != style::AlignItems::Stretch || it.auto_cross_start || it.auto_cross_end) {
            continue;
        }
        Element& c = *it.element;
        ElementState& cs = state_of(c);
        const ComputedValues& cv = cs.computed;
        if (row && is_auto(cv.box.height)) {
            const float h = clamp_size(cv, std::max(0.0f, line_cross - it.margin_cross_start - it.margin_cross_end),
                                       false, cs.box, cross_size, ctx.dp);
            if (std::fabs(h - it.cross) > 0.01f) {
                layout_box(c, it.target, h, ctx, cross_size);
                it.cross = cs.box.size.y;
                it.content_cross = false;
            }
        }
    }
    // Items that keep the height of their content: that layout stands.
    for (Item& it : items) {
        if (it.element && it.content_cross && !it.measure_laid_out) {
            layout_box(*it.element, it.target, std::nullopt, ctx, ch);
        }
    }

    // Main axis: auto margins, then justify-content.
    float used = gaps;
    int auto_margins = 0;
    for (const Item& it : items) {
        used += it.target + it.margin_main_start + it.margin_main_end;
        auto_margins += static_cast<int>(it.auto_main_start) + static_cast<int>(it.auto_main_end);
    }
    const float container_main = main_size ? *main_size : used;
    float remaining = container_main - used;
    if (remaining > 0.0f && auto_margins > 0) {
        const float each = remaining / static_cast<float>(auto_margins);
        for (Item& it : items) {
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
    float between = gap;
    const auto n = static_cast<float>(items.size());
    switch (v.justify_content) {
    case style::JustifyContent::FlexStart: break;
    case style::JustifyContent::FlexEnd: start = remaining; break;
    case style::JustifyContent::Center: start = remaining / 2.0f; break;
    case style::JustifyContent::SpaceBetween:
        if (remaining > 0.0f && items.size() > 1) {
            between += remaining / (n - 1.0f);
        }
        break;
    case style::JustifyContent::SpaceAround:
        if (remaining > 0.0f && !items.empty()) {
            between += remaining / n;
            start = remaining / n / 2.0f;
        } else {
            start = remaining / 2.0f;
        }
        break;
    case style::JustifyContent::SpaceEvenly:
        if (remaining > 0.0f && !items.empty()) {
            between += remaining / (n + 1.0f);
            start = remaining / (n + 1.0f);
        } else {
            start = remaining / 2.0f;
        }
        break;
    }
    float pos = start;
    for (Item& it : items) {
        pos += it.margin_main_start;
        it.main_position = reverse ? container_main - pos - it.target : pos;
        pos += it.target + it.margin_main_end + between;
    }

    // Cross axis.
    for (Item& it : items) {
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
            switch (align_of(it)) {
            case style::AlignItems::FlexStart:
            case style::AlignItems::Stretch: break;
            case style::AlignItems::FlexEnd: offset = line_cross - outer; break;
            case style::AlignItems::Center: offset = (line_cross - outer) / 2.0f; break;
            case style::AlignItems::Baseline: offset = row ? max_above - it.baseline : 0.0f; break;
            }
        }
        it.cross_position = offset + it.margin_cross_start;
    }

    // Place.
    for (Item& it : items) {
        const Vector2f at = row ? Vector2f{it.main_position, it.cross_position} : Vector2f{it.cross_position, it.main_position};
        if (!it.element) {
            const float w = row ? it.target : it.cross;
            const float saved = es.box.baseline;
            layout_inline_run(e, it.anonymous, w, at, ctx);
            es.box.baseline = saved;
            continue;
        }
        ElementState& cs = state_of(*it.element);
        cs.box.offset = origin + at + relative_shift(cs.computed, cw, ch, ctx.dp);
    }
    // The container's baseline: its first item's.
    es.box.baseline = 0.0f;
    for (const Item& it : items) {
        if (it.element) {
            const LayoutBox& b = state_of(*it.element).box;
            es.box.baseline = b.offset.y + (b.baseline > 0.0f ? b.baseline : b.size.y);
        } else {
            es.box.baseline = origin.y + (row ? it.cross_position + it.baseline : it.main_position);
        }
        break;
    }
    if (row) {
        return ch ? *ch : line_cross;
    }
    return ch ? *ch : used;
}

float flex_max_content_width(Element& e, const LayoutCtx& ctx) {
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
            const float w = inline_run_max_width(e, text_run, ctx);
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
        float w = outer_max_content_width(*c, ctx);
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
    if (!row) {
        return widest;
    }
    const float gap = std::max(0.0f, resolve(v.column_gap, 0.0f, ctx.dp));
    return total + (count > 1 ? gap * static_cast<float>(count - 1) : 0.0f);
}

}  // namespace uiengine::detail
