#pragma once
// Layout entry points: laying out a document and reading the results.

#include "uiengine/document.h"

namespace uiengine::detail {

// Lays out the whole document in a viewport of that size (styles must be
// current). Counts one layout in the context's statistics.
void layout_document(Document& document, Vector2f viewport);
// Makes every box lay out again at its next layout: what layout measured
// outside the documents (an image's size, the fonts) may have changed.
void discard_layouts();
// Brings styles and layout of e's document up to date when stale.
void ensure_layout(const Element& e);
// Border-box top-left in window coordinates, after scrolling, before
// transforms.
Vector2f absolute_position(const Element& e);

}  // namespace uiengine::detail
