#pragma once
// Drawing glyphs from the atlas.

#include "text/text_layout.h"
#include "uiengine/painter.h"

namespace uiengine::detail {

// Draws glyphs placed relative to `origin` (a baseline point in window
// pixels), one draw per atlas page. Glyphs reaching outside [clip_left,
// clip_right] are left out (for fields that scroll their text).
void draw_glyphs(Painter& painter, const std::vector<PositionedGlyph>& glyphs, Vector2f origin, Colour colour,
                 float clip_left = -1e30f, float clip_right = 1e30f);

}  // namespace uiengine::detail
