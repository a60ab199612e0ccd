// Flex containers (laid out as block flow for now).

#include "layout/layout_internal.h"

#include <algorithm>

namespace uiengine::detail {

float layout_flex(Element& e, float content_width, std::optional<float> content_height, const LayoutCtx& ctx) {
    return layout_block_flow(e, content_width, content_height, ctx);
}

float flex_max_content_width(Element& e, const LayoutCtx& ctx) {
    std::vector<Element*> children;
    layout_children(e, children);
    float w = 0.0f;
    for (Element* c : children) {
        if (!state_of(*c).is_text) {
            w = std::max(w, outer_max_content_width(*c, ctx));
        }
    }
    return w;
}

}  // namespace uiengine::detail
