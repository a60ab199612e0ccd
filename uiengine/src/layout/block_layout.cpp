// Box sizing, block flow, out-of-flow boxes and document layout.

#include "layout/layout_engine.h"
#include "layout/layout_internal.h"

#include "context/context_state.h"
#include "core/engine_state.h"
#include "layout/scroll.h"
#include "style/style_engine.h"
#include "text/text_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace uiengine::detail {

// Gives pixels: 25 percent of a reference of 200 is 50, and 10 dp at a ratio of 1.5 is 15. Units
// not listed give 0, so a caller that must tell auto from zero tests is_auto first or uses
// resolve_optional.
float resolve(const LengthValue& l, float reference, float dp) {
    switch (l.unit) {
    case Unit::Px:
    case Unit::Number:
        return l.value;
    case Unit::Dp:
        return l.value * dp;
    case Unit::Percent:
        return l.value * reference / 100.0f;
    default:
        return 0.0f;
    }
}

// None means there is no definite size: the length is auto, or it is a percentage of something not
// yet known. A height of 50 percent inside a parent whose height comes from its content is
// therefore treated like an automatic height by the callers.
std::optional<float> resolve_optional(const LengthValue& l, std::optional<float> reference, float dp) {
    if (is_auto(l)) {
        return std::nullopt;
    }
    if (l.unit == Unit::Percent) {
        if (!reference) {
            return std::nullopt;
        }
        return l.value * *reference / 100.0f;
    }
    // Percentages were dealt with above, so the reference of 0 has no effect here.
    return resolve(l, 0.0f, dp);
}

bool is_block_level(const ComputedValues& v) {
    using style::Display;
    switch (v.box.display) {
    case Display::Inline:
    case Display::InlineBlock:
    case Display::InlineFlex:
    case Display::InlineTable:
    case Display::None:
        return false;
    default:
        return true;
    }
}

bool is_out_of_flow(const ComputedValues& v) {
    return v.box.position == style::Position::Absolute || v.box.position == style::Position::Fixed;
}

bool is_flex_container(const ComputedValues& v) {
    return v.box.display == style::Display::Flex || v.box.display == style::Display::InlineFlex;
}

// Gathers the children a layout has to deal with, replacing what `out` held. Absolute and fixed
// children are included and the callers sort them out; parts flagged out_of_flow_part are left
// out, and layout_open_parts handles the ones that open below their owner.
void layout_children(Element& e, std::vector<Element*>& out) {
    out.clear();
    for (const auto& c : ElementAccess::children(e)) {
        const ElementState& s = state_of(*c);
        if (s.out_of_flow_part) {
            continue;
        }
        if (!s.is_text && s.computed.box.display == style::Display::None) {
            // The child may have been shown in an earlier layout, so its old placement has to be
            // withdrawn.
            state_of(*c).box.placed = false;
            continue;
        }
        out.push_back(c.get());
    }
}

// The four sides run top, right, bottom, left, so auto_margin[1] is the right side and
// auto_margin[3] the left. Percentages of margin and padding refer to the width of the containing
// block, for top and bottom as well. Auto margins become 0 here, and the caller shares out free
// space afterwards. When `box` is the element's own, this must run before layout_box, which reads
// border and padding from it.
void compute_edges(Element& e, float cb_width, float dp, LayoutBox& box, bool auto_margin[4]) {
    const auto& v = state_of(e).computed.box;
    float* m[4] = {&box.margin.top, &box.margin.right, &box.margin.bottom, &box.margin.left};
    float* p[4] = {&box.padding.top, &box.padding.right, &box.padding.bottom, &box.padding.left};
    float* b[4] = {&box.border.top, &box.border.right, &box.border.bottom, &box.border.left};
    for (int i = 0; i < 4; ++i) {
        auto_margin[i] = is_auto(v.margin[i]);
        *m[i] = auto_margin[i] ? 0.0f : resolve(v.margin[i], cb_width, dp);
        *p[i] = std::max(0.0f, resolve(v.padding[i], cb_width, dp));
        // Border widths do not take percentages. A border narrower than a
        // pixel is one pixel wide: a thinner straight edge covers no pixel
        // centre and is not drawn at all (only slanted corner pieces are).
        const float width = v.border_width[i].unit == Unit::Percent ? 0.0f : std::max(0.0f, resolve(v.border_width[i], 0.0f, dp));
        *b[i] = width > 0.0f ? std::max(width, 1.0f) : 0.0f;
    }
}

// Turns a specified size into a border-box size. A width of 100 with padding 10 and border 1 on
// both sides gives 122 for a content box and stays 100 for a border box. A border-box size smaller
// than its edges grows to them, so the content size does not go below zero.
float border_box_size(const ComputedValues& v, float specified, bool horizontal, const LayoutBox& box) {
    if (v.box.box_sizing == style::BoxSizing::BorderBox) {
        const float edges = horizontal ? box.border.horizontal() + box.padding.horizontal()
                                       : box.border.vertical() + box.padding.vertical();
        return std::max(specified, edges);
    }
    return std::max(0.0f, specified) + (horizontal ? box.border.horizontal() + box.padding.horizontal()
                                                   : box.border.vertical() + box.padding.vertical());
}

// The maximum is applied first and the minimum second, so the minimum wins a conflict: min 200
// with max 100 gives 200. A percentage limit without a known reference is ignored. The result is
// at least as large as border and padding together.
float clamp_size(const ComputedValues& v, float border_size, bool horizontal, const LayoutBox& box,
                 std::optional<float> reference, float dp) {
    const LengthValue& min_l = horizontal ? v.box.min_width : v.box.min_height;
    const LengthValue& max_l = horizontal ? v.box.max_width : v.box.max_height;
    const float edges = horizontal ? box.border.horizontal() + box.padding.horizontal()
                                   : box.border.vertical() + box.padding.vertical();
    // Limits are specified in the same box as the size, so content-box limits need the edges added
    // before they can be compared with a border-box size.
    auto to_border = [&](float specified) {
        return v.box.box_sizing == style::BoxSizing::BorderBox ? specified : specified + edges;
    };
    if (!is_auto(max_l)) {
        if (auto mx = resolve_optional(max_l, reference, dp)) {
            border_size = std::min(border_size, to_border(*mx));
        }
    }
    if (auto mn = resolve_optional(min_l, reference, dp)) {
        border_size = std::max(border_size, to_border(*mn));
    }
    return std::max(border_size, edges);
}

// Left wins over right and top over bottom; right 10 gives a shift of -10. A top percentage
// without a known height counts as absent, and bottom is tried instead. The shift changes where
// the box is put, not the space it takes in the flow.
Vector2f relative_shift(const ComputedValues& v, float cb_width, std::optional<float> cb_height, float dp) {
    if (v.box.position != style::Position::Relative) {
        return {};
    }
    Vector2f s;
    if (!is_auto(v.box.left)) {
        s.x = resolve(v.box.left, cb_width, dp);
    } else if (!is_auto(v.box.right)) {
        s.x = -resolve(v.box.right, cb_width, dp);
    }
    if (auto t = resolve_optional(v.box.top, cb_height, dp)) {
        s.y = *t;
    } else if (auto b = resolve_optional(v.box.bottom, cb_height, dp)) {
        s.y = -*b;
    }
    return s;
}

namespace {

// The document counts whatever its position is, so absolute boxes without a positioned ancestor
// are placed against it.
bool establishes_containing_block(const Element& e, const ComputedValues& v) {
    return v.box.position != style::Position::Static || v.paint.transform || dynamic_cast<const Document*>(&e);
}

// Empty text counts as white space too. Under PreLine a newline makes a line break, so text
// holding one must be laid out.
bool collapsible_whitespace_only(const Element& e) {
    const ElementState& s = state_of(e);
    if (!s.is_text) {
        return false;
    }
    const auto ws = s.computed.text.white_space;
    if (ws == style::WhiteSpace::Pre || ws == style::WhiteSpace::PreWrap) {
        return false;
    }
    for (char c : s.text) {
        if (!std::isspace(static_cast<unsigned char>(c)) || (c == '\n' && ws == style::WhiteSpace::PreLine)) {
            return false;
        }
    }
    return true;
}

// Content height of a replaced element from its intrinsic size.
bool intrinsic_dimensions(Element& e, const LayoutBox& box, std::optional<float> border_width,
                          Vector2f& content) {
    Vector2f size;
    float ratio = 0.0f;
    if (!ElementAccess::intrinsic_size(e, size, ratio)) {
        return false;
    }
    content = size;
    // A given width overrides the intrinsic one and the height follows by the ratio of width to
    // height: a border width of 220 with padding 10 on both sides and ratio 2 gives content of 200
    // by 100.
    if (border_width && ratio > 0.0f) {
        content.x = std::max(0.0f, *border_width - box.border.horizontal() - box.padding.horizontal());
        content.y = content.x / ratio;
    }
    return true;
}

// Called by lay_out_box after the size of the box is settled.
void update_scroll_extent(Element& e, const LayoutCtx& ctx) {
    ElementState& st = state_of(e);
    const auto& v = st.computed.box;
    if (v.overflow_x == style::Overflow::Visible && v.overflow_y == style::Overflow::Visible) {
        // The bars stay as parts of the element (they are made once) but
        // leave the view, and the content is no longer scrolled.
        hide_scrollbars(e);
        if (st.scroll) {
            st.scroll->offset = st.scroll->target = {};
            st.scroll->smooth = false;
            st.scroll->vertical_bar = st.scroll->horizontal_bar = false;
            st.scroll->client_size = st.scroll->scroll_size = {};
        }
        return;
    }
    // Scroll data is made on first need and kept from then on, so a scroll offset survives later
    // layouts.
    if (!st.scroll) {
        st.scroll = std::make_unique<ScrollData>();
    }
    layout_scrollbars(e, ctx.dp);
    // The offset is not clamped here: layout_document does that at the end of the pass, when
    // deferred content has been laid out as well.
    if (ctx.scrolled) {
        ctx.scrolled->push_back(&e);
    }
}

// Out-of-flow parts that are showing (an open select's list box) sit just
// below their owner, as wide as it unless they set their own width.
void layout_open_parts(Element& e, const LayoutCtx& ctx) {
    // Needs the final size of the owner, since the width of a part and its place below are taken
    // from it.
    const LayoutBox& owner = state_of(e).box;
    for (const auto& c : ElementAccess::children(e)) {
        ElementState& cs = state_of(*c);
        // Parts fixed to the parent are not opened below it and are skipped here.
        if (!cs.out_of_flow_part || cs.fixed_to_parent) {
            continue;
        }
        if (!cs.part_open || cs.computed.box.display == style::Display::None) {
            cs.box.placed = false;
            continue;
        }
        const ComputedValues& v = cs.computed;
        LayoutBox& box = cs.box;
        bool am[4];
        compute_edges(*c, owner.size.x, ctx.dp, box, am);
        // An owner 200 wide and side margins of 5 give an automatic width of 190.
        float w = is_auto(v.box.width) ? owner.size.x - box.margin.horizontal()
                                       : border_box_size(v, resolve(v.box.width, owner.size.x, ctx.dp), true, box);
        w = clamp_size(v, w, true, box, owner.size.x, ctx.dp);
        std::optional<float> h;
        // No reference is given, so a percentage height behaves as automatic and the part takes
        // its height from its content.
        if (auto specified = resolve_optional(v.box.height, std::nullopt, ctx.dp)) {
            h = clamp_size(v, border_box_size(v, *specified, false, box), false, box, std::nullopt, ctx.dp);
        }
        layout_box(*c, w, h, ctx, std::nullopt);
        box.offset = {box.margin.left, owner.size.y + box.margin.top};
    }
}

}  // namespace

namespace {

void lay_out_box(
    Element& e, float border_width, std::optional<float> border_height, const LayoutCtx& ctx, std::optional<float> cb_content_height);

const ElementState::Measure* known_measure(const ElementState& st, const LayoutInputs& inputs);

// The height a block flow would take at a content width, and the baseline it
// would give its box, when that is known without laying anything out: every
// child in the flow is block-level (white space between them aside) and its
// height at that width is known from an earlier layout of its unchanged
// subtree, or is fixed.
struct FlowHeight {
    // Content height, without the border and padding of the flow's own box.
    float height;
    // Measured like the offsets of the children, from the corner of the parent's border box; 0
    // stands for no baseline found.
    float baseline;
    bool closed; // no out-of-flow box inside waits for a containing block outside
};
std::optional<FlowHeight> known_flow_height(Element& e, float cw, std::optional<float> ch, const LayoutCtx& ctx);

} // namespace

namespace {

// The inputs of a layout of `st` with the edges in `box`. The containing
// block's height reaches a box only through a percentage min-height or
// max-height of an automatic height; otherwise it is left out, so that a
// box measured inside a parent of unknown height and laid out inside the
// same parent of known height keeps its layout.
LayoutInputs inputs_of(const ElementState& st, const LayoutBox& box, float border_width, std::optional<float> border_height,
    std::optional<float> cb_content_height, float dp) {
    // Equal inputs are what allows an earlier result to be used again, so a new value that
    // influences the layout of an unchanged subtree must be added here. The generation is included
    // so that discard_layouts can make older results stop matching.
    const auto& v = st.computed.box;
    // With a given height lay_out_box applies no minimum or maximum, so the height of the
    // containing block plays no part in that case.
    const bool uses_cb_height = !border_height && (v.min_height.unit == Unit::Percent || v.max_height.unit == Unit::Percent);
    return {border_width, border_height, uses_cb_height ? cb_content_height : std::nullopt, dp, box.border, box.padding,
        engine().layout_generation};
}

// There are two slots, written in turn, so a box measured at two widths, such as with and without
// a scroll bar beside it, keeps both results. An entry with the same inputs is overwritten where
// it is, which avoids holding one result twice.
void remember_measure(ElementState& st, const LayoutInputs& inputs, float height, float baseline) {
    ElementState::Measure* slot = &st.measures[st.next_measure];
    for (auto& m : st.measures) {
        if (m.valid && m.inputs == inputs) {
            slot = &m;
        }
    }
    // The turn passes on when the slot that was due has been used; refreshing the other slot
    // leaves the due one due.
    if (slot == &st.measures[st.next_measure]) {
        st.next_measure = 1 - st.next_measure;
    }
    *slot = {true, inputs, height, baseline};
}

// The border-box height and baseline layout_box would give `e` at that
// width with its height from its content, worked out without laying
// anything out when the heights of its children are known.
std::optional<ContentHeight> known_content_height(
    Element& e, float border_width, const LayoutCtx& ctx, std::optional<float> cb_content_height) {
    // Border and padding are read from the element's box, so compute_edges must have filled them
    // for the current containing block beforehand.
    const ElementState& st = state_of(e);
    const LayoutBox& box = st.box;
    const ComputedValues& v = st.computed;
    // Flex containers do not stack their children, so adding up known heights would not give their
    // height.
    if (is_flex_container(v)) {
        return std::nullopt;
    }
    const float content_w = std::max(0.0f, border_width - box.border.horizontal() - box.padding.horizontal());
    const bool auto_y = v.box.overflow_y == style::Overflow::Auto;
    // A bar with overflow set to scroll takes its room in advance. An automatic bar is not counted
    // yet, as it depends on the height worked out here.
    const float bar_w = v.box.overflow_y == style::Overflow::Scroll ? scrollbar_thickness(e, true, ctx.dp) : 0.0f;
    const auto known = known_flow_height(e, std::max(0.0f, content_w - bar_w), std::nullopt, ctx);
    if (!known) {
        return std::nullopt;
    }
    Vector2f intrinsic;
    float used = known->height;
    if (intrinsic_dimensions(e, box, border_width, intrinsic)) {
        used = std::max(used, intrinsic.y);
    }
    // These steps follow final_height in lay_out_box and must stay in agreement with it; otherwise
    // a deferred box would change size when its content is finally laid out, after its
    // surroundings were placed.
    float bh = used + box.border.vertical() + box.padding.vertical();
    bh = clamp_size(v, bh, false, box, cb_content_height, ctx.dp);
    const float final_h = bh - box.border.vertical() - box.padding.vertical();
    // Overflowing content would be laid out a second time beside the bar, and layout_block_flow
    // sets a baseline as long as it is still 0. That second layout could therefore supply a
    // baseline which is not known here.
    if (auto_y && bar_w == 0.0f && used > final_h + 0.5f && known->baseline == 0.0f && scrollbar_thickness(e, true, ctx.dp) > 0.0f) {
        return std::nullopt; // the baseline would come from the layout beside the bar
    }
    // The third value, false, tells that nothing was laid out to get this.
    return ContentHeight {final_h + box.border.vertical() + box.padding.vertical(), known->baseline, false, known->closed};
}

} // namespace

// Ends in one of three ways: the previous layout is reused, the size is taken from known heights
// and the content deferred, or the subtree is laid out by lay_out_box. The caller must have set
// border and padding in the box, and sets the offset itself afterwards. Without `border_height`
// the height comes from the content.
void layout_box(Element& e, float border_width, std::optional<float> border_height, const LayoutCtx& ctx,
                std::optional<float> cb_content_height) {
    ElementState& st = state_of(e);
    LayoutBox& box = st.box;
    const LayoutInputs inputs = inputs_of(st, box, border_width, border_height, cb_content_height, ctx.dp);
    if (st.laid_out && !st.layout_stale && st.layout_inputs == inputs) {
        // Nothing in the subtree changed and the box gets what it got last
        // time: its layout stands.
        if (st.layout_deferred) {
            // A size given meanwhile from what was known gives way.
            box.size = st.laid_out_size;
            box.baseline = st.laid_out_baseline;
            st.layout_deferred = false;
        }
        box.placed = true;
        // Positioned boxes inside that wait for an outer containing block must be handed on even
        // though nothing is laid out, because the lists of the outer blocks are built anew in this
        // pass.
        if (ctx.absolutes) {
            ctx.absolutes->insert(ctx.absolutes->end(), st.escaped_absolutes.begin(), st.escaped_absolutes.end());
        }
        if (ctx.fixed) {
            ctx.fixed->insert(ctx.fixed->end(), st.escaped_fixed.begin(), st.escaped_fixed.end());
        }
        return;
    }
    // The list of deferred boxes is null in the last round of layout_document, which forces a real
    // layout there.
    if (!border_height && ctx.deferred) {
        // A box given a height from its content is often laid out again in
        // the same pass (a flex item measured, a parent measured first);
        // when that height is known, its content waits for the end of the
        // pass and is laid out only if the box is not laid out again.
        if (const auto known = known_content_height(e, border_width, ctx, cb_content_height); known && known->closed) {
            remember_measure(st, inputs, known->height, known->baseline);
            // Saved at the first deferral and not at later ones, so that a provisional size cannot
            // replace the result of the last real layout, which the reuse branch above restores.
            if (!st.layout_deferred) {
                st.laid_out_size = box.size;
                st.laid_out_baseline = box.baseline;
            }
            box.placed = true;
            box.fragments.clear();
            box.size = {border_width, known->height};
            box.baseline = known->baseline;
            st.layout_deferred = true;
            // Kept apart from layout_inputs, which go on describing the layout the subtree really
            // has.
            st.deferred_inputs = inputs;
            ctx.deferred->push_back(&e);
            return;
        }
    }
    // The box may still be listed in ctx.deferred; clearing the flag makes layout_document pass
    // over that entry.
    st.layout_deferred = false;
    if (Document* d = e.owner_document(); d && ElementAccess::document_context(*d)) {
        ++context_state(*ElementAccess::document_context(*d)).stats.boxes_laid_out;
    }
    // Sizes are noted, not iterators, because the lists may reallocate as they grow. Entries from
    // these indices on were added by this subtree and become its escaped lists, for use when the
    // layout is reused.
    const std::size_t absolutes_before = ctx.absolutes ? ctx.absolutes->size() : 0;
    const std::size_t fixed_before = ctx.fixed ? ctx.fixed->size() : 0;
    lay_out_box(e, border_width, border_height, ctx, cb_content_height);
    st.escaped_absolutes.clear();
    if (ctx.absolutes) {
        st.escaped_absolutes.assign(ctx.absolutes->begin() + static_cast<std::ptrdiff_t>(absolutes_before), ctx.absolutes->end());
    }
    st.escaped_fixed.clear();
    if (ctx.fixed) {
        st.escaped_fixed.assign(ctx.fixed->begin() + static_cast<std::ptrdiff_t>(fixed_before), ctx.fixed->end());
    }
    st.layout_inputs = inputs;
    st.laid_out = true;
    st.layout_stale = false;
    // A given height says nothing about the height the content would take, so it is not remembered
    // as a measure.
    if (!border_height) {
        remember_measure(st, inputs, box.size.y, box.baseline);
    }
}

namespace {

const ElementState::Measure* known_measure(const ElementState& st, const LayoutInputs& inputs) {
    for (const auto& m : st.measures) {
        if (m.valid && m.inputs == inputs) {
            return &m;
        }
    }
    return nullptr;
}

} // namespace

// Tries the cheapest source first: a remembered measure, then a sum of known child heights, then a
// full layout. The first two leave the size stored in the box of `e` as it was. Its border and
// padding must be set before the call.
ContentHeight content_height(Element& e, float border_width, const LayoutCtx& ctx, std::optional<float> cb_content_height) {
    ElementState& st = state_of(e);
    const LayoutInputs inputs = inputs_of(st, st.box, border_width, std::nullopt, cb_content_height, ctx.dp);
    if (const ElementState::Measure* m = known_measure(st, inputs)) {
        return {m->height, m->baseline, false};
    }
    if (const auto known = known_content_height(e, border_width, ctx, cb_content_height)) {
        remember_measure(st, inputs, known->height, known->baseline);
        return *known;
    }
    layout_box(e, border_width, std::nullopt, ctx, cb_content_height);
    // Here the third value is true: the box now holds a layout at this width, so a caller relying
    // on its earlier contents has to lay it out again.
    return {st.box.size.y, st.box.baseline, true};
}

namespace {

// Performs the layout behind layout_box. The content comes first because it can decide the height;
// positioned boxes, open parts and scroll bars follow because they depend on the final size.
void lay_out_box(
    Element& e, float border_width, std::optional<float> border_height, const LayoutCtx& ctx, std::optional<float> cb_content_height) {
    ElementState& st = state_of(e);
    LayoutBox& box = st.box;
    const ComputedValues& v = st.computed;
    box.placed = true;
    box.fragments.clear();
    // Zero means not found yet. layout_block_flow fills the baseline in while it is zero, so a
    // value left from an earlier layout would block the new one.
    box.baseline = 0.0f;
    box.size.x = border_width;
    const float content_w = std::max(0.0f, border_width - box.border.horizontal() - box.padding.horizontal());
    std::optional<float> content_h;
    if (border_height) {
        content_h = std::max(0.0f, *border_height - box.border.vertical() - box.padding.vertical());
    }

    // If this element is a containing block, absolute boxes from its subtree gather here and are
    // placed at the end of this function. Otherwise the copied context keeps pointing at the list
    // of an outer block. The other lists and caches stay shared with the caller in both cases.
    std::vector<PendingAbsolute> own_absolutes;
    LayoutCtx child_ctx = ctx;
    if (establishes_containing_block(e, v)) {
        child_ctx.absolutes = &own_absolutes;
    }

    // Scroll bars take room from the content box.
    const bool scroll_y = v.box.overflow_y == style::Overflow::Scroll;
    const bool auto_y = v.box.overflow_y == style::Overflow::Auto;
    const bool scroll_x = v.box.overflow_x == style::Overflow::Scroll;
    float bar_w = scroll_y ? scrollbar_thickness(e, true, ctx.dp) : 0.0f;
    const float bar_h = scroll_x ? scrollbar_thickness(e, false, ctx.dp) : 0.0f;

    // May run twice, at full width and again beside a bar. The list is cleared first so that
    // positioned boxes found by the first attempt are not placed a second time.
    auto lay_content = [&](float width) -> float {
        own_absolutes.clear();
        std::optional<float> inner_h = content_h;
        // A horizontal bar reduces the height offered to the content, but just when that height is
        // definite; a height taken from the content stays open.
        if (inner_h && bar_h > 0.0f) {
            inner_h = std::max(0.0f, *inner_h - bar_h);
        }
        if (is_flex_container(v)) {
            return layout_flex(e, width, inner_h, child_ctx);
        }
        return layout_block_flow(e, width, inner_h, child_ctx);
    };
    Vector2f intrinsic;
    const bool has_intrinsic = intrinsic_dimensions(e, box, border_width, intrinsic);
    // Gives the content height of the box. A height chosen by the caller is kept as it is; a
    // height from the content goes through the minimum and maximum as a border-box size and is
    // then converted back.
    auto final_height = [&](float used) {
        if (has_intrinsic) {
            used = std::max(used, intrinsic.y);
        }
        float final_h = content_h ? *content_h : used;
        if (!border_height) {
            float bh = final_h + box.border.vertical() + box.padding.vertical();
            bh = clamp_size(v, bh, false, box, cb_content_height, ctx.dp);
            final_h = bh - box.border.vertical() - box.padding.vertical();
        }
        return final_h;
    };
    // Half a pixel of slack keeps rounding from bringing up a bar: content of 100.4 in a height of
    // 100 does not overflow, content of 101 does.
    auto overflows = [&](float used, float final_h) { return (has_intrinsic ? std::max(used, intrinsic.y) : used) > final_h + 0.5f; };

    // An auto bar appears when the content does not fit at the full width;
    // the content is then laid out again, narrower. When earlier layouts of
    // the unchanged children tell that it will not fit, it is laid out once,
    // beside the bar (keeping the baseline the full width gives).
    std::optional<FlowHeight> known;
    if (auto_y && bar_w == 0.0f && !is_flex_container(v)) {
        std::optional<float> inner_h = content_h;
        if (inner_h && bar_h > 0.0f) {
            inner_h = std::max(0.0f, *inner_h - bar_h);
        }
        known = known_flow_height(e, content_w, inner_h, child_ctx);
    }
    float final_content_h;
    // A bar without thickness takes no room, so the content does not need the narrower width and
    // the ordinary path below serves.
    if (known && overflows(known->height, final_height(known->height)) && scrollbar_thickness(e, true, ctx.dp) > 0.0f) {
        final_content_h = final_height(known->height);
        bar_w = scrollbar_thickness(e, true, ctx.dp);
        // Set before the content is laid out: layout_block_flow leaves a baseline that is not zero
        // alone, so the one from the full width survives the narrower layout.
        box.baseline = known->baseline;
        lay_content(std::max(0.0f, content_w - bar_w));
    } else {
        const float used = lay_content(std::max(0.0f, content_w - bar_w));
        final_content_h = final_height(used);
        // The height was settled at full width, and the repeated layout below does not change it
        // although narrower content may be taller. The excess is what the bar scrolls through.
        if (auto_y && bar_w == 0.0f && overflows(used, final_content_h)) {
            bar_w = scrollbar_thickness(e, true, ctx.dp);
            if (bar_w > 0.0f) {
                lay_content(std::max(0.0f, content_w - bar_w));
            }
        }
    }
    box.size.y = final_content_h + box.border.vertical() + box.padding.vertical();

    // The scroll bars are not part of the containing block of the boxes
    // positioned against this one.
    for (const auto& p : own_absolutes) {
        layout_absolute(p, e, child_ctx, {bar_w, bar_h});
    }
    layout_open_parts(e, ctx);
    // Existing scroll data is tested as well, so that an element whose overflow has gone back to
    // visible has its bars hidden and its offset reset.
    if (st.scroll || v.box.overflow_x != style::Overflow::Visible || v.box.overflow_y != style::Overflow::Visible) {
        update_scroll_extent(e, ctx);
    }
}

} // namespace

namespace {

// Whether a block-level box is among the children in the flow (white space
// between blocks then takes no lines).
bool has_block_child(const std::vector<Element*>& children) {
    // Out-of-flow boxes do not count: white space beside nothing but an absolute box is still laid
    // out as a line.
    return std::any_of(children.begin(), children.end(), [](const Element* c) {
        const ElementState& s = state_of(*c);
        return !s.is_text && !is_out_of_flow(s.computed) && is_block_level(s.computed);
    });
}

// The border-box width and fixed border-box height (none: from the content)
// of a block-level child in a block flow of that content size; its edges go
// to `box`, auto side margins taking the free width.
std::pair<float, std::optional<float>> size_in_flow(Element& c, float cw, std::optional<float> ch, const LayoutCtx& ctx, LayoutBox& box) {
    // Writes to the `box` it is given instead of the child's own, which lets known_flow_height try
    // out sizes without disturbing a layout.
    const ComputedValues& v = state_of(c).computed;
    bool am[4];
    compute_edges(c, cw, ctx.dp, box, am);
    float w;
    std::optional<float> specified_h = resolve_optional(v.box.height, ch, ctx.dp);
    if (!is_auto(v.box.width)) {
        w = border_box_size(v, resolve(v.box.width, cw, ctx.dp), true, box);
    } else {
        Vector2f isize;
        float ratio = 0.0f;
        if (ElementAccess::intrinsic_size(c, isize, ratio)) {
            float iw = isize.x;
            if (specified_h && ratio > 0.0f) {
                // A specified height determines the width through the ratio: a content height of
                // 50 with ratio 2 gives a content width of 100.
                iw = (border_box_size(v, *specified_h, false, box) - box.border.vertical() - box.padding.vertical()) * ratio;
            }
            w = iw + box.border.horizontal() + box.padding.horizontal();
        } else {
            // An automatic width fills the line: 300 less margins of 10 and 20 leaves 270. Auto
            // margins are 0 at this point and take nothing away.
            w = std::max(0.0f, cw - box.margin.left - box.margin.right);
        }
    }
    w = clamp_size(v, w, true, box, cw, ctx.dp);
    // Worked out after clamping, because a maximum width can leave space over. A box of 300 in a
    // width of 400 with both side margins auto gets 50 on either side, which centres it. If the
    // box is too wide, free space is negative and auto margins stay 0.
    const float free = cw - w - box.margin.left - box.margin.right;
    if (am[3] && am[1]) {
        box.margin.left = box.margin.right = std::max(0.0f, free / 2.0f);
    } else if (am[3]) {
        box.margin.left = std::max(0.0f, free);
    } else if (am[1]) {
        box.margin.right = std::max(0.0f, free);
    }
    std::optional<float> h;
    if (specified_h) {
        h = clamp_size(v, border_box_size(v, *specified_h, false, box), false, box, ch, ctx.dp);
    }
    return {w, h};
}

// Goes through the same steps as layout_block_flow without laying out the children. Both must
// agree on heights, margins and the choice of baseline, because boxes are sized and scroll bars
// chosen from this answer before the content is laid out.
std::optional<FlowHeight> known_flow_height(Element& e, float cw, std::optional<float> ch, const LayoutCtx& ctx) {
    std::vector<Element*> children;
    layout_children(e, children);
    const bool has_block = has_block_child(children);
    const Vector2f origin = state_of(e).box.content_offset();
    float y = 0.0f;
    float baseline = 0.0f;
    bool closed = true;
    for (Element* c : children) {
        const ElementState& s = state_of(*c);
        const ComputedValues& v = s.computed;
        if (!s.is_text && is_out_of_flow(v)) {
            // It adds no height, but it has to be handed to a containing block, which happens in a
            // real layout.
            closed = false;
            continue;
        }
        if (s.is_text || !is_block_level(v)) {
            // Only white space between blocks takes no lines.
            if (has_block && collapsible_whitespace_only(*c)) {
                continue;
            }
            return std::nullopt;
        }
        LayoutBox box; // the child's own box keeps its layout
        const auto [w, h] = size_in_flow(*c, cw, ch, ctx, box);
        // Built from the trial edges in the same way as layout_box does, so that a match here
        // means the child would get the same layout.
        const LayoutInputs inputs = inputs_of(s, box, w, h, ch, ctx.dp);
        float height = 0.0f;
        std::optional<float> child_baseline;
        // An empty child hands on no box; one unchanged since its last
        // layout hands on what that layout handed on.
        const bool leaf = ElementAccess::children(*c).empty();
        closed = closed && (leaf || (!s.layout_stale && s.escaped_absolutes.empty() && s.escaped_fixed.empty()));
        // The last layout is tried first because it also serves a child with a fixed height;
        // measures hold heights taken from content.
        if (s.laid_out && !s.layout_stale && s.layout_inputs == inputs) {
            height = s.box.size.y;
            child_baseline = s.box.baseline;
        } else if (!h) {
            const ElementState::Measure* m = known_measure(s, inputs);
            if (!m) {
                return std::nullopt;
            }
            height = m->height;
            child_baseline = m->baseline;
        } else {
            // A fixed height is the height (as layout_box works it out); an
            // empty box has no baseline.
            const float content = std::max(0.0f, *h - box.border.vertical() - box.padding.vertical());
            height = content + box.border.vertical() + box.padding.vertical();
            if (leaf) {
                child_baseline = 0.0f;
            }
        }
        // The first child with a baseline supplies it. An unknown baseline before that point makes
        // the whole answer unknown, since that child might be the one; after that point it no
        // longer matters.
        if (baseline == 0.0f) {
            if (!child_baseline) {
                return std::nullopt;
            }
            const Vector2f offset =
                Vector2f {origin.x + box.margin.left, origin.y + y + box.margin.top} + relative_shift(v, cw, ch, ctx.dp);
            if (*child_baseline > 0.0f) {
                baseline = offset.y + *child_baseline;
            }
        }
        // Margins of neighbours add up and do not collapse: a bottom margin of 10 followed by a
        // top margin of 20 leaves a gap of 30. layout_block_flow does the same.
        y += box.margin.top + height + box.margin.bottom;
    }
    return FlowHeight {y, baseline, closed};
}

} // namespace

// Stacks block-level children from top to bottom and returns the content height. Neighbouring text
// and inline children are collected in `run` and laid out together as lines when a block or the
// end is reached. The baseline of the parent must have been reset before the call.
float layout_block_flow(Element& e, float cw, std::optional<float> ch, const LayoutCtx& ctx) {
    std::vector<Element*> children;
    layout_children(e, children);
    LayoutBox& pbox = state_of(e).box;
    const Vector2f origin = pbox.content_offset();
    float y = 0.0f;
    std::vector<Element*> run;
    const bool has_block = has_block_child(children);
    auto flush = [&]() {
        if (run.empty()) {
            return;
        }
        // White space between blocks is dropped, and its previous text layout with it, so nothing
        // from an earlier layout is left showing. Without a block among the children the same
        // white space goes through inline layout.
        if (has_block && std::all_of(run.begin(), run.end(), [](Element* t) { return collapsible_whitespace_only(*t); })) {
            for (Element* t : run) {
                state_of(*t).text_layout.reset();
                state_of(*t).box.placed = false;
            }
            run.clear();
            return;
        }
        y += layout_inline_run(e, run, cw, {0.0f, y}, ctx);
        run.clear();
    };
    for (Element* c : children) {
        ElementState& s = state_of(*c);
        const ComputedValues& v = s.computed;
        if (!s.is_text && is_out_of_flow(v)) {
            // Records where the box would have stood in the flow, relative to the border box of
            // `e`. layout_absolute falls back on this along an axis where no offset is given. The
            // box does not advance `y`.
            PendingAbsolute p{c, {origin.x, origin.y + y}};
            // Fixed boxes go to the list that layout_document places against the viewport; without
            // such a list they are treated like absolute ones.
            auto* list = v.box.position == style::Position::Fixed && ctx.fixed ? ctx.fixed : ctx.absolutes;
            if (list) {
                list->push_back(p);
            }
            continue;
        }
        if (s.is_text || !is_block_level(v)) {
            run.push_back(c);
            continue;
        }
        // Pending lines must take their height before the block is placed, or the block would land
        // on top of them.
        flush();
        LayoutBox& box = s.box;
        // The child's own box is passed this time, because layout_box reads border and padding
        // from it.
        const auto [w, h] = size_in_flow(*c, cw, ch, ctx, box);
        layout_box(*c, w, h, ctx, ch);
        // The shift is added to the offset but not to `y`, so the siblings below stay where they
        // would be without it.
        box.offset = Vector2f{origin.x + box.margin.left, origin.y + y + box.margin.top} +
                     relative_shift(v, cw, ch, ctx.dp);
        // The first block child with a baseline gives the parent its own, converted from the
        // child's box to the parent's.
        if (pbox.baseline == 0.0f && box.baseline > 0.0f) {
            pbox.baseline = box.offset.y + box.baseline;
        }
        y += box.margin.top + box.size.y + box.margin.bottom;
    }
    flush();
    return y;
}

// Returns the border-box width `e` asks for by its content alone, without regard to the space
// available. A fixed width wins, then an intrinsic size, then the children. A percentage width has
// nothing to refer to here and falls through to the content. Results are cached by kind, as
// minimum and maximum differ for the same element.
float intrinsic_width(Element& e, Intrinsic kind, const LayoutCtx& ctx) {
    auto* cache = kind == Intrinsic::Max ? ctx.max_content_cache : ctx.min_content_cache;
    if (cache) {
        if (auto it = cache->find(&e); it != cache->end()) {
            return it->second;
        }
    }
    ElementState& st = state_of(e);
    const ComputedValues& v = st.computed;
    // A scratch box keeps the real edges intact, since percentage padding is resolved against 0
    // here.
    LayoutBox box;
    bool am[4];
    compute_edges(e, 0.0f, ctx.dp, box, am);
    float result;
    Vector2f isize;
    float ratio = 0.0f;
    if (!is_auto(v.box.width) && v.box.width.unit != Unit::Percent) {
        result = border_box_size(v, resolve(v.box.width, 0.0f, ctx.dp), true, box);
    } else if (ElementAccess::intrinsic_size(e, isize, ratio)) {
        float iw = isize.x;
        if (!is_auto(v.box.height) && v.box.height.unit != Unit::Percent && ratio > 0.0f) {
            iw = (border_box_size(v, resolve(v.box.height, 0.0f, ctx.dp), false, box) - box.border.vertical() -
                  box.padding.vertical()) * ratio;
        }
        result = iw + box.border.horizontal() + box.padding.horizontal();
    } else if (is_flex_container(v)) {
        result = flex_intrinsic_width(e, kind, ctx) + box.border.horizontal() + box.padding.horizontal();
    } else {
        std::vector<Element*> children;
        layout_children(e, children);
        // Blocks and inline runs stand below one another, so the widest decides instead of the
        // sum: blocks of 80 and 120 and a run of 100 give 120.
        float widest = 0.0f;
        std::vector<Element*> run;
        auto flush = [&]() {
            if (!run.empty()) {
                widest = std::max(widest, kind == Intrinsic::Max ? inline_run_max_width(e, run, ctx) : inline_run_min_width(e, run, ctx));
                run.clear();
            }
        };
        for (Element* c : children) {
            const ElementState& s = state_of(*c);
            if (!s.is_text && is_out_of_flow(s.computed)) {
                continue;
            }
            if (s.is_text || !is_block_level(s.computed)) {
                run.push_back(c);
                continue;
            }
            flush();
            widest = std::max(widest, outer_intrinsic_width(*c, kind, ctx));
        }
        flush();
        // Reserves room for a vertical bar recorded in the scroll data, so that the bar does not
        // squeeze content sized by this width.
        if (st.scroll && st.scroll->vertical_bar) {
            widest += st.scroll->bar_width;
        }
        result = widest + box.border.horizontal() + box.padding.horizontal();
    }
    // Percentage limits are ignored for want of a reference.
    result = clamp_size(v, result, true, box, std::nullopt, ctx.dp);
    if (cache) {
        (*cache)[&e] = result;
    }
    return result;
}

// Auto margins and percentage margins count as 0, as there is no containing width to resolve them
// against.
float outer_intrinsic_width(Element& e, Intrinsic kind, const LayoutCtx& ctx) {
    LayoutBox box;
    bool am[4];
    compute_edges(e, 0.0f, ctx.dp, box, am);
    return intrinsic_width(e, kind, ctx) + box.margin.left + box.margin.right;
}

// With a maximum of 300 and a minimum of 120, 500 available gives 300, 200 gives 200 and 80 gives
// 120. The minimum is worked out just when the maximum does not fit, which saves measuring the
// content twice.
float shrink_to_fit_width(Element& e, float available, const LayoutCtx& ctx) {
    const float max_w = max_content_width(e, ctx);
    if (available >= max_w) {
        return max_w;
    }
    return std::max(0.0f, std::max(intrinsic_width(e, Intrinsic::Min, ctx), available));
}

// Sizes and places one positioned box. The size of `cb` and the offsets of the boxes between it
// and the element must be final, which is why the callers do this after laying out the content.
void layout_absolute(const PendingAbsolute& pending, Element& cb, const LayoutCtx& ctx, Vector2f bars) {
    Element& e = *pending.element;
    ElementState& st = state_of(e);
    const ComputedValues& v = st.computed;
    LayoutBox& box = st.box;
    const LayoutBox& cbox = state_of(cb).box;
    const bool fixed = v.box.position == style::Position::Fixed;
    // Absolute boxes refer to the padding box of `cb` less its scroll bars: a width of 300 with
    // borders of 2 and a bar of 10 leaves 286. Fixed boxes refer to the viewport.
    const float pw = fixed ? ctx.viewport.x : std::max(0.0f, cbox.size.x - cbox.border.horizontal() - bars.x);
    const float ph = fixed ? ctx.viewport.y : std::max(0.0f, cbox.size.y - cbox.border.vertical() - bars.y);
    bool am[4];
    compute_edges(e, pw, ctx.dp, box, am);
    const auto l = resolve_optional(v.box.left, pw, ctx.dp);
    const auto r = resolve_optional(v.box.right, pw, ctx.dp);
    const auto t = resolve_optional(v.box.top, ph, ctx.dp);
    const auto b = resolve_optional(v.box.bottom, ph, ctx.dp);
    const float mh = box.margin.left + box.margin.right;
    const float mv = box.margin.top + box.margin.bottom;

    float w;
    if (!is_auto(v.box.width)) {
        w = border_box_size(v, resolve(v.box.width, pw, ctx.dp), true, box);
    } else if (l && r) {
        // With both sides given, the box stretches between them: 400 less left 10 and right 20
        // makes 370, before margins.
        w = std::max(0.0f, pw - *l - *r - mh);
    } else {
        // Otherwise the content decides the width, limited to what the given offset and the
        // margins leave over.
        w = shrink_to_fit_width(e, std::max(0.0f, pw - (l ? *l : 0.0f) - (r ? *r : 0.0f) - mh), ctx);
    }
    w = clamp_size(v, w, true, box, pw, ctx.dp);
    std::optional<float> h;
    if (auto specified = resolve_optional(v.box.height, ph, ctx.dp)) {
        h = border_box_size(v, *specified, false, box);
    } else if (t && b) {
        // Top and bottom together fix the height in the same way. With one of them or neither, it
        // stays open and layout_box takes it from the content.
        h = std::max(0.0f, ph - *t - *b - mv);
    }
    if (h) {
        h = clamp_size(v, *h, false, box, ph, ctx.dp);
    }
    // Comes before the position is worked out, because placing from the right or the bottom needs
    // the final size of the box.
    layout_box(e, w, h, ctx, ph);

    // Where the parent's border box sits inside the containing block's.
    Vector2f parent_in_cb;
    for (Element* a = e.parent(); a && a != &cb; a = a->parent()) {
        parent_in_cb += state_of(*a).box.offset;
    }
    // The recorded position is relative to the parent's border box. Adding the parent's place and
    // taking off the border of `cb` expresses it in the padding box, like the offsets below.
    const Vector2f static_in_padding = pending.static_position + parent_in_cb - Vector2f{cbox.border.left, cbox.border.top};
    float x;
    // Left decides if both sides are given, so a box too wide for the space runs over on the
    // right; top has the same precedence.
    if (l) {
        x = *l + box.margin.left;
    } else if (r) {
        x = pw - *r - box.margin.right - box.size.x;
    } else {
        x = static_in_padding.x + box.margin.left;
    }
    float y;
    if (t) {
        y = *t + box.margin.top;
    } else if (b) {
        y = ph - *b - box.margin.bottom - box.size.y;
    } else {
        y = static_in_padding.y + box.margin.top;
    }
    // Offsets are stored relative to the parent even when another box is the containing block, so
    // the parent's place is subtracted. With a border of 2, left 10 and a parent at 50 inside
    // `cb`, the offset is -38, and adding up the offsets leads back to 12.
    box.offset = Vector2f{cbox.border.left + x, cbox.border.top + y} - parent_in_cb;
}

// The generation is part of LayoutInputs, so raising it makes stored layouts and measures stop
// matching without a walk over the elements.
void discard_layouts() {
    ++engine().layout_generation;
}

// Runs one pass in a fixed order: the document's flow, fixed boxes, content that was deferred,
// then scroll offsets. Later steps rely on sizes and offsets set by the earlier ones.
void layout_document(Document& doc, Vector2f viewport) {
    ElementState& st = state_of(doc);
    const ComputedValues& v = st.computed;
    const float dp = dp_ratio_of(doc);
    // These caches last for one pass, since intrinsic widths can change with styles or text
    // between passes.
    std::unordered_map<const Element*, float> cache;
    std::unordered_map<const Element*, float> min_cache;
    std::vector<PendingAbsolute> fixed;
    LayoutCtx ctx;
    ctx.dp = dp;
    ctx.viewport = viewport;
    ctx.fixed = &fixed;
    ctx.max_content_cache = &cache;
    ctx.min_content_cache = &min_cache;
    LayoutBox& box = st.box;
    bool am[4];
    compute_edges(doc, viewport.x, dp, box, am);
    float w = is_auto(v.box.width) ? viewport.x - box.margin.left - box.margin.right
                                   : border_box_size(v, resolve(v.box.width, viewport.x, dp), true, box);
    w = clamp_size(v, w, true, box, viewport.x, dp);
    std::optional<float> h;
    // A percentage height of the document refers to the viewport; an automatic one leaves the
    // height to the content.
    if (auto specified = resolve_optional(v.box.height, viewport.y, dp)) {
        h = clamp_size(v, border_box_size(v, *specified, false, box), false, box, viewport.y, dp);
    }
    std::vector<Element*> deferred;
    std::vector<Element*> scrolled;
    ctx.deferred = &deferred;
    ctx.scrolled = &scrolled;
    layout_box(doc, w, h, ctx, viewport.y);
    box.offset = {box.margin.left, box.margin.top};
    // Placed after the document, when the offsets of their parents are known, which
    // layout_absolute subtracts.
    for (const auto& p : fixed) {
        layout_absolute(p, doc, ctx);
    }
    // The content of boxes sized from what was known, unless laid out since.
    // Nothing inside them waits for a containing block outside.
    for (std::size_t i = 0; i < deferred.size(); ++i) {
        Element& e = *deferred[i];
        ElementState& es = state_of(e);
        // A box can be listed more than once or have had a real layout after it was deferred; in
        // both cases the cleared flag avoids doing it again.
        if (!es.layout_deferred) {
            continue;
        }
        const LayoutInputs in = es.deferred_inputs;
        // layout_box builds its inputs from the edges in the box, and later measuring may have
        // changed them. They are put back to those the provisional size was based on.
        es.box.border = in.border;
        es.box.padding = in.padding;
        std::vector<PendingAbsolute> none;
        LayoutCtx inner = ctx;
        inner.absolutes = &none;
        // Without a list to defer to, layout_box has to lay out this content now.
        inner.deferred = nullptr;
        layout_box(e, in.width, std::nullopt, inner, in.cb_content_height);
    }
    // Waits for the deferred content, so that offsets are limited by the extents of finished
    // layouts.
    for (Element* e : scrolled) {
        clamp_scroll_offset(*e);
    }
    if (Context* c = ElementAccess::document_context(doc)) {
        ++context_state(*c).stats.layouts;
        // Boxes may have moved under a pointer that did not, so the hovered element has to be
        // determined again.
        context_state(*c).hover_stale = true;
    }
}

// Brings styles and layout up to date before geometry is read. Styles go first because updating
// them can mark the layout dirty. An element outside a document has no layout to update.
void ensure_layout(const Element& ce) {
    Document* d = ce.owner_document();
    if (!d) {
        return;
    }
    update_document_styles(*d);
    if (!ElementAccess::document_layout_dirty(*d)) {
        return;
    }
    // Cleared before the layout runs, so a change marked during it is kept for the next call.
    ElementAccess::document_layout_dirty(*d) = false;
    Context* c = ElementAccess::document_context(*d);
    // A document without a context is laid out in a viewport of zero size.
    const Vector2i dims = c ? c->dimensions() : Vector2i{};
    layout_document(*d, Vector2f{static_cast<float>(dims.x), static_cast<float>(dims.y)});
}

// Adds up the offsets to the root and takes off the scrolling of the boxes passed: an offset of
// 500 inside a box at 100 that is scrolled by 50 gives 550. It reads stored boxes and does not
// bring the layout up to date itself.
Vector2f absolute_position(const Element& e) {
    Vector2f pos = state_of(e).box.offset;
    const Element* child = &e;
    // A fixed box is placed by the viewport alone: the scrolling of the
    // boxes around it moves neither it nor what it holds.
    bool scrolled = true;
    for (const Element* p = e.parent(); p; p = p->parent()) {
        const ElementState& cs = state_of(*child);
        // Tested on the child before the parent's scrolling is applied, so a fixed box that
        // scrolls still moves its own content, while scrolling further out no longer counts.
        if (!cs.is_text && cs.computed.box.position == style::Position::Fixed) {
            scrolled = false;
        }
        const ElementState& ps = state_of(*p);
        pos += ps.box.offset;
        // Parts fixed to their parent stay in place while the parent's content scrolls, so its
        // offset is not taken off for them.
        if (scrolled && ps.scroll && !cs.fixed_to_parent) {
            pos -= ps.scroll->offset;
        }
        child = p;
    }
    return pos;
}

}  // namespace uiengine::detail
