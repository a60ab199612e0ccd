#pragma once
// Shared pieces of the formatting contexts (block, inline, flex) and of
// positioned layout.

#include "dom/element_state.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace uiengine::detail {

struct LayoutCtx {
    float dp = 1.0f;
    Vector2f viewport;
    // Out-of-flow boxes waiting for their containing block's size.
    std::vector<PendingAbsolute>* absolutes = nullptr;
    std::vector<PendingAbsolute>* fixed = nullptr;
    std::unordered_map<const Element*, float>* max_content_cache = nullptr;
    std::unordered_map<const Element*, float>* min_content_cache = nullptr;
    // Boxes whose size was known without laying out their content; what is
    // inside them is laid out at the end of the pass unless the box was laid
    // out again meanwhile (see layout_box).
    std::vector<Element*>* deferred = nullptr;
    // Scrolling boxes laid out; their offsets are limited at the end of the pass.
    std::vector<Element*>* scrolled = nullptr;
};

inline bool is_auto(const LengthValue& l) { return l.unit == Unit::Keyword; }
// px, dp or percent of `reference`; keywords and unitless values give 0.
float resolve(const LengthValue& l, float reference, float dp);
// Percent of an indefinite reference gives nothing (auto).
std::optional<float> resolve_optional(const LengthValue& l, std::optional<float> reference, float dp);

bool is_block_level(const ComputedValues& v);
bool is_out_of_flow(const ComputedValues& v);
bool is_flex_container(const ComputedValues& v);
// Children that take part in layout: document and non-document children
// alike, except display none and out-of-flow parts.
void layout_children(Element& e, std::vector<Element*>& out);

// Margins, borders and paddings for a containing-block width.
void compute_edges(Element& e, float cb_width, float dp, LayoutBox& box, bool auto_margin[4]);
// Converts a specified width/height to a border-box size.
float border_box_size(const ComputedValues& v, float specified, bool horizontal, const LayoutBox& box);
// Clamps a border-box size by min/max (given in the sizing of box-sizing).
float clamp_size(const ComputedValues& v, float border_size, bool horizontal, const LayoutBox& box,
                 std::optional<float> reference, float dp);
// The relative-position shift of a box.
Vector2f relative_shift(const ComputedValues& v, float cb_width, std::optional<float> cb_height, float dp);

// Lays out `e` with its border-box width fixed and its border-box height
// fixed or (nullopt) from content. Fills e's box except its offset.
void layout_box(Element& e, float border_width, std::optional<float> border_height, const LayoutCtx& ctx,
                std::optional<float> cb_content_height);
// The border-box height (and baseline) of `e` laid out at that border-box
// width with its height from its content. Known from an earlier layout while
// nothing in the subtree changed; otherwise `e` is laid out so (`laid_out`),
// and its boxes hold that layout.
struct ContentHeight {
    float height;
    float baseline;
    bool laid_out;
    bool closed = false; // known without a layout, and nothing inside waits for a containing block outside
};
ContentHeight content_height(Element& e, float border_width, const LayoutCtx& ctx, std::optional<float> cb_content_height);
// Border-box width when the box shrinks to fit `available`: its
// max-content width, at most `available`, but never less than its
// min-content width.
float shrink_to_fit_width(Element& e, float available, const LayoutCtx& ctx);
// The intrinsic widths: the content laid out on one line (no wrapping), or
// broken wherever it may be (the widest piece that cannot be broken).
enum class Intrinsic { Min, Max };
// Border-box intrinsic width.
float intrinsic_width(Element& e, Intrinsic kind, const LayoutCtx& ctx);
inline float max_content_width(Element& e, const LayoutCtx& ctx) {
    return intrinsic_width(e, Intrinsic::Max, ctx);
}
// Outer (margin-box) intrinsic width.
float outer_intrinsic_width(Element& e, Intrinsic kind, const LayoutCtx& ctx);
inline float outer_max_content_width(Element& e, const LayoutCtx& ctx) {
    return outer_intrinsic_width(e, Intrinsic::Max, ctx);
}

// Formatting contexts; each returns the height its content takes (with a
// definite content height too, so that an overflow is seen).
float layout_block_flow(Element& e, float content_width, std::optional<float> content_height, const LayoutCtx& ctx);
// Lays out inline-level items as lines starting at `at` inside the
// container's content box; returns the height of the lines.
float layout_inline_run(Element& container, const std::vector<Element*>& items, float content_width, Vector2f at,
                        const LayoutCtx& ctx);
float layout_flex(Element& e, float content_width, std::optional<float> content_height, const LayoutCtx& ctx);
// Max-content width of an inline run (sum of its items on one line).
float inline_run_max_width(Element& container, const std::vector<Element*>& items, const LayoutCtx& ctx);
// Min-content width of an inline run: its widest line when it breaks
// wherever the line layout may break it.
float inline_run_min_width(Element& container, const std::vector<Element*>& items, const LayoutCtx& ctx);
// Intrinsic content-box width of a flex container.
float flex_intrinsic_width(Element& e, Intrinsic kind, const LayoutCtx& ctx);

// Positions an out-of-flow box against its containing block: the padding
// box of `containing_block` less the room its scroll bars take (`bars`:
// the vertical bar's width, the horizontal bar's height), or the viewport
// for a fixed box.
void layout_absolute(const PendingAbsolute& pending, Element& containing_block, const LayoutCtx& ctx, Vector2f bars = {});

}  // namespace uiengine::detail
