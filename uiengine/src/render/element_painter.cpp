// Painting one element.

#include "render/element_painter.h"

#include "dom/element_state.h"
#include "uiengine/painter.h"

namespace uiengine::detail {

void paint_element(RenderState& rs, const PaintEntry& entry) {
    Element& e = *entry.element;
    const ElementState& s = state_of(e);
    if (s.is_text || s.computed.inherited.visibility != style::Visibility::Visible) {
        return;
    }
    Painter painter(rs);
    ElementAccess::render_hook(e, painter);
}

void paint_debugger(RenderState& rs, Context& context) {
    (void)rs;
    (void)context;
}

}  // namespace uiengine::detail
