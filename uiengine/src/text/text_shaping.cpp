// Turning a text node into shaped words: white-space handling, text
// transforms, shaping and word splitting.

#include "text/text_layout.h"

#include "core/utf8.h"
#include "dom/element_state.h"

namespace uiengine::detail {

namespace {

// Covers ASCII and Latin-1 letters only, whose two cases lie 32 apart, so 0xE9 becomes 0xC9. Every
// other code point comes back unchanged.
std::uint32_t upper(std::uint32_t c) {
    if (c >= 'a' && c <= 'z') {
        return c - 32;
    }
    // 0xF7 is the division sign, which sits among the letters but has no case. 0xFF stays out of
    // the range because its capital is not 32 below it.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 32;
    }
    return c;
}

std::uint32_t lowercase(std::uint32_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c + 32;
    }
    // 0xD7 is the multiplication sign, the one non-letter in this range.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return c + 32;
    }
    return c;
}

// White-space processing. Kept line breaks stay as '\n'.
std::string process_white_space(std::string_view text, style::WhiteSpace ws) {
    using style::WhiteSpace;
    const bool keep_spaces = ws == WhiteSpace::Pre || ws == WhiteSpace::PreWrap;
    const bool keep_breaks = keep_spaces || ws == WhiteSpace::PreLine;
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (char c : text) {
        // Dropping carriage returns turns CRLF into a single '\n'.
        if (c == '\r') {
            continue;
        }
        if (c == '\n' && keep_breaks) {
            // With PreLine, a space already written before the break goes too: "a  \n b" becomes
            // "a\nb".
            if (!keep_spaces) {
                while (!out.empty() && out.back() == ' ') {
                    out.pop_back();
                }
            }
            out += '\n';
            in_space = !keep_spaces;  // spaces after a kept break collapse away
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f') {
            if (keep_spaces) {
                out += c == '\t' ? std::string(4, ' ') : std::string(1, ' ');
            } else if (!in_space) {
                // A run of white space leaves one space, also at the very start or end of the
                // text.
                out += ' ';
                in_space = true;
            }
            continue;
        }
        out += c;
        in_space = false;
    }
    return out;
}

// Works on whole code points, since a change of case may touch multi-byte characters.
std::string apply_transform(std::string_view text, style::TextTransform t) {
    if (t == style::TextTransform::None) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    bool word_start = true;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t cp = next_codepoint(text, i);
        switch (t) {
        case style::TextTransform::Uppercase: cp = upper(cp); break;
        case style::TextTransform::Lowercase: cp = lowercase(cp); break;
        case style::TextTransform::Capitalize:
            if (word_start) {
                cp = upper(cp);
            }
            break;
        case style::TextTransform::None: break;
        }
        // Only white space starts a new word, so Capitalize turns "foo-bar" into "Foo-bar".
        word_start = cp == ' ' || cp == '\n' || cp == '\t';
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace

FontInstance* font_of(const Element& e) {
    const auto& t = state_of(e).computed.text;
    return fonts().instance(t.font_family, t.font_weight, t.font_style == style::FontStyle::Italic, t.font_size);
}

TextLayout& shaped_text_of(Element& node) {
    ElementState& st = state_of(node);
    if (!st.text_layout) {
        st.text_layout = std::make_unique<TextLayout>();
    }
    TextLayout& tl = *st.text_layout;
    const auto& text_style = st.computed.text;
    FontInstance* font = font_of(node);
    // Runs on every call, before the cache check: a changed white-space or transform setting then
    // shows up as different text.
    const std::string processed =
        apply_transform(process_white_space(st.text, text_style.white_space), text_style.text_transform);
    using style::WhiteSpace;
    const bool wrap = text_style.white_space != WhiteSpace::Pre && text_style.white_space != WhiteSpace::NoWrap;
    const bool collapsible = text_style.white_space != WhiteSpace::Pre && text_style.white_space != WhiteSpace::PreWrap;
    // Family, weight, style and size need no comparison of their own, as they select the font
    // instance.
    if (tl.shaped && tl.font == font && tl.shaped_text == processed && tl.letter_spacing == text_style.letter_spacing &&
        tl.wrap == wrap && tl.collapsible == collapsible) {
        return tl;
    }
    // The key is stored before the font check, so a missing font is cached as an empty result
    // until font_of returns another pointer.
    tl.shaped = true;
    tl.font = font;
    tl.shaped_text = processed;
    tl.letter_spacing = text_style.letter_spacing;
    tl.wrap = wrap;
    tl.collapsible = collapsible;
    tl.glyphs.clear();
    tl.words.clear();
    if (!font) {
        return tl;
    }
    // Shape each line of kept breaks on its own.
    std::vector<ShapedGlyph> segment;
    std::size_t start = 0;
    // Text ending in '\n' gets a last pass with start equal to the size; that empty line adds no
    // word.
    while (start <= processed.size()) {
        std::size_t nl = processed.find('\n', start);
        const bool has_break = nl != std::string::npos;
        if (!has_break) {
            nl = processed.size();
        }
        const std::string_view line(processed.data() + start, nl - start);
        fonts().shape(font, line, text_style.letter_spacing, segment);
        // Words: non-space glyphs followed by trailing spaces.
        const auto base = static_cast<std::uint32_t>(tl.glyphs.size());
        Word w;
        w.begin = w.space_begin = base;
        bool in_spaces = false;
        for (std::size_t k = 0; k < segment.size(); ++k) {
            const ShapedGlyph& g = segment[k];
            // A cluster is used as a byte offset into this line.
            const bool space = g.cluster < line.size() && line[g.cluster] == ' ';
            const auto index = static_cast<std::uint32_t>(tl.glyphs.size());
            // The first glyph after spaces closes the word. With one glyph per character, "ab  cd"
            // gives [0,4) with space_begin 2, then [4,6). Leading spaces form a word of zero
            // width.
            if (!space && in_spaces) {
                w.end = index;
                tl.words.push_back(w);
                w = Word{};
                w.begin = w.space_begin = index;
                in_spaces = false;
            }
            if (space) {
                if (!in_spaces) {
                    w.space_begin = index;
                    in_spaces = true;
                }
                w.space_width += g.advance;
            } else {
                w.width += g.advance;
            }
            ShapedGlyph shifted = g;
            // Makes the offset relative to the whole processed text: in "ab\ncd", 'd' has cluster
            // 1 in its line and 4 here.
            shifted.cluster = static_cast<std::uint32_t>(g.cluster + start);
            tl.glyphs.push_back(shifted);
        }
        w.end = static_cast<std::uint32_t>(tl.glyphs.size());
        // Without trailing spaces, the space range must be empty, not start at the word's first
        // glyph.
        if (!in_spaces) {
            w.space_begin = w.end;
        }
        w.break_after = has_break;
        // A blank line still needs a word to carry its break: "a\n\nb" yields three, the middle
        // one without glyphs.
        if (w.end > w.begin || has_break) {
            tl.words.push_back(w);
        }
        if (!has_break) {
            break;
        }
        start = nl + 1;
    }
    return tl;
}

}  // namespace uiengine::detail
