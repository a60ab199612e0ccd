#pragma once
// Text of a text node: the shaped glyphs (kept while the text and its font
// stay the same), its words for line breaking, and where layout put them.

#include "text/font_engine.h"
#include "uiengine/element.h"

#include <cstdint>
#include <string>
#include <vector>

namespace uiengine::detail {

struct PositionedGlyph {
    FontInstance* font = nullptr;
    std::uint32_t glyph = 0;
    float x = 0.0f;  // pen position relative to the run's origin
    float y = 0.0f;
};

// Glyphs placed on one line; the origin is on the baseline, relative to the
// border box of the text node's parent.
struct TextRun {
    Vector2f origin;
    std::vector<PositionedGlyph> glyphs;
    float width = 0.0f;
};

// A break unit: glyphs [begin, end), the last of which from `space_begin`
// are trailing spaces.
struct Word {
    std::uint32_t begin = 0;
    std::uint32_t space_begin = 0;
    std::uint32_t end = 0;
    float width = 0.0f;        // without the trailing spaces
    float space_width = 0.0f;  // the trailing spaces
    bool break_after = false;  // a kept line break follows
};

struct TextLayout {
    // Shaping cache.
    bool shaped = false;
    std::string shaped_text;
    FontInstance* font = nullptr;
    float letter_spacing = 0.0f;
    bool wrap = true;
    bool collapsible = true;
    std::vector<ShapedGlyph> glyphs;
    std::vector<Word> words;

    // Placement.
    std::vector<TextRun> runs;
    // Line pieces covered by this node, relative to the parent's border box.
    std::vector<Rectangle> fragments;
};

// Shapes the node's text with its computed font when anything changed.
TextLayout& shaped_text_of(Element& text_node);
// The font of an element's computed text (null without fonts).
FontInstance* font_of(const Element& e);

}  // namespace uiengine::detail
