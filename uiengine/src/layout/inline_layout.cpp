// Inline formatting: atomic inline-level boxes placed on lines.

#include "layout/layout_internal.h"

#include <algorithm>

namespace uiengine::detail {

namespace {

bool is_atomic(const ElementState& s) {
    return !s.is_text && s.computed.box.display != style::Display::Inline;
}

}  // namespace

float layout_inline_run(Element& container, const std::vector<Element*>& items, float cw, float y,
                        const LayoutCtx& ctx) {
    const Vector2f origin = state_of(container).box.content_offset();
    float x = 0.0f;
    float line_top = 0.0f;
    float line_height = 0.0f;
    for (Element* item : items) {
        ElementState& s = state_of(*item);
        if (!is_atomic(s)) {
            s.box.placed = false;
            continue;
        }
        const ComputedValues& v = s.computed;
        LayoutBox& box = s.box;
        bool am[4];
        compute_edges(*item, cw, ctx.dp, box, am);
        const float mh = box.margin.left + box.margin.right;
        float w = !is_auto(v.box.width) ? border_box_size(v, resolve(v.box.width, cw, ctx.dp), true, box)
                                        : shrink_to_fit_width(*item, std::max(0.0f, cw - mh), ctx);
        w = clamp_size(v, w, true, box, cw, ctx.dp);
        std::optional<float> h;
        if (auto spec = resolve_optional(v.box.height, std::nullopt, ctx.dp)) {
            h = clamp_size(v, border_box_size(v, *spec, false, box), false, box, std::nullopt, ctx.dp);
        }
        layout_box(*item, w, h, ctx, std::nullopt);
        if (x > 0.0f && x + w + mh > cw) {
            line_top += line_height;
            line_height = 0.0f;
            x = 0.0f;
        }
        box.offset = Vector2f{origin.x + x + box.margin.left, origin.y + y + line_top + box.margin.top} +
                     relative_shift(v, cw, std::nullopt, ctx.dp);
        x += w + mh;
        line_height = std::max(line_height, box.size.y + box.margin.vertical());
    }
    return line_top + line_height;
}

float inline_run_max_width(Element& container, const std::vector<Element*>& items, const LayoutCtx& ctx) {
    (void)container;
    float w = 0.0f;
    for (Element* item : items) {
        if (is_atomic(state_of(*item))) {
            w += outer_max_content_width(*item, ctx);
        }
    }
    return w;
}

}  // namespace uiengine::detail
