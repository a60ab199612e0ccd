#pragma once
// Painting one element: background, border, its own content (text,
// image, icon, control) and the render hook of element classes.

#include "render/renderer.h"

namespace uiengine::detail {

void paint_element(RenderState& rs, const PaintEntry& entry);
// The hovered element's outline and box sizes (the debugging aid).
void paint_debugger(RenderState& rs, Context& context);

}  // namespace uiengine::detail
