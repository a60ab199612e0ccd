#pragma once
// Laid-out text of a text node: shaped runs positioned on lines.

#include "uiengine/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace uiengine::detail {

class FontInstance;

struct PositionedGlyph {
    std::uint32_t glyph = 0;
    float x = 0.0f;  // pen position relative to the run's origin
    float y = 0.0f;
};

// Glyphs of one font on one line, with their baseline origin relative to
// the border box of the text node's parent.
struct TextRun {
    FontInstance* font = nullptr;
    Vector2f origin;
    std::vector<PositionedGlyph> glyphs;
    float width = 0.0f;
};

struct TextLayout {
    std::vector<TextRun> runs;
    // Line boxes covered by this node, relative to the parent's border box
    // (for hit tests and geometry queries).
    std::vector<Rectangle> fragments;
};

}  // namespace uiengine::detail
