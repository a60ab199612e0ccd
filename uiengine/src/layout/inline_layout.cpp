// Inline formatting: words, inline elements, atomic boxes and line breaks
// placed on lines with wrapping, alignment and baseline alignment.
//
// Positions are worked out in the coordinates of the block that holds the
// lines (its border box) and converted at the end to each element's
// parent, which for text inside inline elements is the inline element
// (whose box is the bounding box of its line pieces).

#include "layout/layout_internal.h"

#include "text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace uiengine::detail {

namespace {

// Word and Atomic are the kinds that count as line content. Start and End carry only the edge
// widths of an inline element, and Break closes the current line without taking any width.
enum class PieceKind { Word, Atomic, Start, End, Break };

// One step of the flattened run. The order of the pieces is document order, and the line breaker
// reads nothing but these fields to decide where lines end.
struct Piece {
    PieceKind kind;
    Element* element;   // text node, atomic box, inline element or br
    int word = -1;      // index into the node's words
    // For an atomic box this is the outer width, margins included. For Start and End it is margin,
    // border and padding on that side.
    float width = 0.0f; // advance taken (word: without trailing spaces)
    float space = 0.0f; // trailing space of a word
    // For words this comes from their own text node, for atomic boxes from the container. Start
    // and End carry false, and nothing breaks before them.
    bool wrap = true;   // a break may come before this piece
    bool collapsible = true;
};

// x is measured from the start of the line, before alignment and justification are added.
struct Placed {
    const Piece* piece;
    float x;
};

struct Metrics {
    float above = 0.0f;  // from the top of the line box contribution to the baseline
    float below = 0.0f;
};

// Where the line box of an element with this font and line height sits
// around the baseline (half-leading above and below the font's box).
Metrics strut(const Element& e) {
    // With no font, ascent and descent fall back to 0.8 and 0.2 of the font size. At size 16 and
    // line height 24 that gives 12.8 and 3.2, so the half-leading is 4, above is 16.8 and below is
    // 7.2. The two always add up to the line height. A line height smaller than the font makes the
    // half-leading negative.
    const auto& t = state_of(e).computed.text;
    FontInstance* f = font_of(e);
    const float ascent = f ? f->ascent() : t.font_size * 0.8f;
    const float descent = f ? f->descent() : t.font_size * 0.2f;
    const float half_leading = (t.line_height - (ascent + descent)) / 2.0f;
    return {ascent + half_leading, t.line_height - (ascent + half_leading)};
}

// This is also true for an element with display None, so callers test for None before they ask.
bool is_atomic(const ElementState& s) {
    return !s.is_text && s.computed.box.display != style::Display::Inline;
}

bool is_line_break(const Element& e) { return !e.is_text_node() && e.tag() == "br"; }

// Works in two steps: flatten() is called for each item to build the piece list, then run() is
// called once to fill lines, place them and convert the coordinates. The height, line count and
// open elements build up across lines and are not reset, so an object serves a single run.
class InlineLayout {
public:
    InlineLayout(Element& root, float width, Vector2f origin, const LayoutCtx& ctx)
        : root_(root), width_(width), origin_(origin), ctx_(ctx) {}

    void flatten(Element& e) {
        ElementState& s = state_of(e);
        if (s.is_text) {
            TextLayout& tl = shaped_text_of(e);
            // Runs and fragments are appended line by line later on, so those of an earlier layout
            // have to go first or they would pile up.
            tl.runs.clear();
            tl.fragments.clear();
            s.box.placed = true;
            s.box.offset = {};
            s.box.size = {};
            for (std::size_t i = 0; i < tl.words.size(); ++i) {
                const Word& w = tl.words[i];
                pieces_.push_back({PieceKind::Word, &e, static_cast<int>(i), w.width, w.space_width, tl.wrap,
                                   tl.collapsible});
                // A break inside text carries the text node as its element. That tells it apart
                // from a br, which has a box of its own to position.
                if (w.break_after) {
                    pieces_.push_back({PieceKind::Break, &e, -1, 0.0f, 0.0f, true, true});
                }
            }
            return;
        }
        if (s.computed.box.display == style::Display::None) {
            s.box.placed = false;
            return;
        }
        if (is_line_break(e)) {
            s.box.placed = true;
            s.box.fragments.clear();
            s.box.size = {};
            pieces_.push_back({PieceKind::Break, &e, -1, 0.0f, 0.0f, true, true});
            return;
        }
        // Out-of-flow boxes take no room on a line. They are kept aside until settle() knows the
        // origins of their parents.
        if (is_out_of_flow(s.computed)) {
            absolutes_.push_back(&e);
            return;
        }
        const bool wrap = root_wraps();
        if (is_atomic(s)) {
            LayoutBox& box = s.box;
            const ComputedValues& v = s.computed;
            bool am[4];
            compute_edges(e, width_, ctx_.dp, box, am);
            const float mh = box.margin.left + box.margin.right;
            // An auto width shrinks to fit what is left after the margins; any other width is
            // turned into a border-box width. Both then go through the same clamping.
            float w = !is_auto(v.box.width) ? border_box_size(v, resolve(v.box.width, width_, ctx_.dp), true, box)
                                            : shrink_to_fit_width(e, std::max(0.0f, width_ - mh), ctx_);
            w = clamp_size(v, w, true, box, width_, ctx_.dp);
            // Stays empty when the height does not resolve without a reference height, which
            // leaves the height to the box's own layout.
            std::optional<float> h;
            if (auto specified = resolve_optional(v.box.height, std::nullopt, ctx_.dp)) {
                h = clamp_size(v, border_box_size(v, *specified, false, box), false, box, std::nullopt, ctx_.dp);
            }
            // The box must be laid out before lines are built, because atomic_metrics() reads its
            // size and baseline when its line is finished.
            layout_box(e, w, h, ctx_, std::nullopt);
            pieces_.push_back({PieceKind::Atomic, &e, -1, w + mh, 0.0f, wrap, true});
            return;
        }
        // An inline element: its edges open and close around its content.
        LayoutBox& box = s.box;
        bool am[4];
        compute_edges(e, width_, ctx_.dp, box, am);
        box.placed = true;
        // add_fragment() appends one rectangle per line, so the list has to start empty for each
        // layout.
        box.fragments.clear();
        // The opening edge goes before the children and the closing edge after them, so nested
        // elements give properly nested Start and End pieces.
        pieces_.push_back({PieceKind::Start, &e, -1, box.margin.left + box.border.left + box.padding.left, 0.0f, false,
                           true});
        for (const auto& c : ElementAccess::children(e)) {
            if (!state_of(*c).out_of_flow_part) {
                flatten(*c);
            }
        }
        pieces_.push_back({PieceKind::End, &e, -1, box.margin.right + box.border.right + box.padding.right, 0.0f,
                           false, true});
    }

    // Fills lines greedily: each piece goes on the current line unless it may wrap and does not
    // fit. y is where the run starts below the origin, and the result is the summed height of its
    // lines. Placed entries point into pieces_, so nothing may be added to that list from here on.
    float run(float y) {
        y_ = y;
        std::vector<Placed> line;
        float x = 0.0f;
        bool prev_space = true;  // a collapsible space at the start of a line is dropped
        for (const Piece& p : pieces_) {
            switch (p.kind) {
            case PieceKind::Break:
                finish(line, true, p.element);
                line.clear();
                x = 0.0f;
                prev_space = true;
                break;
            case PieceKind::Word: {
                if (p.width == 0.0f && p.collapsible && prev_space) {
                    break;  // a collapsed space with nothing before it on the line
                }
                // Only the word itself has to fit, not its trailing space, and 0.01 absorbs
                // rounding. At a width of 100 with x at 60, a word of 40.005 stays and one of 40.5
                // wraps. Without the content test, a word wider than the line would leave an empty
                // line before it.
                if (p.wrap && has_content(line) && x + p.width > width_ + 0.01f) {
                    finish(line, false, nullptr);
                    line.clear();
                    x = 0.0f;
                    // A collapsed space that caused the wrap is used up by it and does not indent
                    // the new line.
                    if (p.width == 0.0f && p.collapsible) {
                        prev_space = true;
                        break;
                    }
                }
                line.push_back({&p, x});
                x += p.width + p.space;
                // Remembered so that a collapsed space in the next text node is dropped after this
                // one, even across element boundaries.
                prev_space = p.space > 0.0f;
                break;
            }
            case PieceKind::Atomic:
                if (p.wrap && has_content(line) && x + p.width > width_ + 0.01f) {
                    finish(line, false, nullptr);
                    line.clear();
                    x = 0.0f;
                }
                line.push_back({&p, x});
                x += p.width;
                prev_space = false;
                break;
            case PieceKind::Start:
            case PieceKind::End:
                // Edges leave prev_space alone, so a space just inside an inline element still
                // collapses with one just before it.
                line.push_back({&p, x});
                x += p.width;
                break;
            }
        }
        // After a final break the line is empty and no further line is made: text followed by one
        // br is one line high. A line that holds only element edges does count.
        if (!line.empty()) {
            finish(line, true, nullptr);
        }
        settle();
        return height_;
    }

    float first_baseline() const { return first_baseline_; }

private:
    bool root_wraps() const {
        const auto ws = state_of(root_).computed.text.white_space;
        return ws != style::WhiteSpace::Pre && ws != style::WhiteSpace::NoWrap;
    }

    // Edges do not count as content, so at the start of a line the first word cannot be parted
    // from the opening edge before it.
    static bool has_content(const std::vector<Placed>& line) {
        for (const auto& p : line) {
            if (p.piece->kind == PieceKind::Word || p.piece->kind == PieceKind::Atomic) {
                return true;
            }
        }
        return false;
    }

    Metrics atomic_metrics(const Element& e) const {
        const LayoutBox& b = state_of(e).box;
        const float outer = b.size.y + b.margin.vertical();
        // A baseline of 0 means the box has none, and its bottom margin edge then sits on the
        // line's baseline. With a height of 50, margins of 4 above and below and a baseline at 30,
        // outer is 58, above is 34 and below is 24.
        if (b.baseline > 0.0f) {
            const float above = b.margin.top + b.baseline;
            return {above, outer - above};
        }
        return {outer, 0.0f};
    }

    // Closes one line in three steps: measure its width for alignment, find its height and
    // baseline, then place each piece. forced is true for a line ended by a break or by the end of
    // the run; such lines are not justified.
    void finish(const std::vector<Placed>& line, bool forced, Element* break_element) {
        // Trailing spaces hang past the end; they take no part in alignment.
        float content_width = 0.0f;
        int gaps = 0;
        int last_word = -1;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Piece& p = *line[i].piece;
            content_width = std::max(content_width, line[i].x + p.width);
            if (p.kind == PieceKind::Word) {
                last_word = static_cast<int>(i);
            }
        }
        // Only spaces before the last word can stretch. The placing loop below steps gap_index by
        // the same rule, and the two must agree for the last word to reach the right edge.
        for (int i = 0; i < last_word; ++i) {
            if (line[static_cast<std::size_t>(i)].piece->kind == PieceKind::Word &&
                line[static_cast<std::size_t>(i)].piece->space > 0.0f) {
                ++gaps;
            }
        }
        float offset = 0.0f;
        float extra = 0.0f;
        switch (state_of(root_).computed.text.text_align) {
        case style::TextAlign::Left: break;
        case style::TextAlign::Right: offset = width_ - content_width; break;
        case style::TextAlign::Center: offset = (width_ - content_width) / 2.0f; break;
        case style::TextAlign::Justify:
            if (!forced && gaps > 0 && content_width < width_) {
                // For example, 180 of content in a width of 200 with 4 gaps gives 5 extra per gap,
                // so the word after the third gap moves right by 15.
                extra = (width_ - content_width) / static_cast<float>(gaps);
            }
            break;
        }
        // A line wider than the container starts at the left edge under every alignment: 120 of
        // content in 100, right-aligned, would give -20 and becomes 0.
        offset = std::max(0.0f, offset);

        // Heights around the baseline.
        Metrics m = strut(root_);
        for (const auto& pl : line) {
            const Piece& p = *pl.piece;
            Metrics q;
            switch (p.kind) {
            case PieceKind::Word: q = strut(*p.element->parent()); break;
            case PieceKind::Start: q = strut(*p.element); break;
            case PieceKind::Atomic: q = atomic_metrics(*p.element); break;
            // End and Break add no height. An element's strut was already counted at its Start, or
            // is counted through the words directly inside it.
            default: continue;
            }
            m.above = std::max(m.above, q.above);
            m.below = std::max(m.below, q.below);
        }
        if (break_element && !break_element->is_text_node()) {
            // A br sits at the end of its line's content. The offset is still in root coordinates
            // here, and settle() makes it relative to the parent.
            state_of(*break_element).box.offset = {origin_.x + offset + (line.empty() ? 0.0f : content_width),
                                                   origin_.y + y_ + height_};
        }
        const float top = origin_.y + y_ + height_;
        const float baseline = top + m.above;
        if (lines_ == 0) {
            first_baseline_ = baseline;
        }

        // Place the pieces.
        int gap_index = 0;
        // Elements left open by the previous line carry on at the aligned left edge of this one.
        // Those opened on this line get their own start when their Start piece is reached.
        std::vector<Element*> open = open_;
        std::map<Element*, float> starts;
        for (Element* e : open) {
            starts[e] = origin_.x + offset;
        }
        float line_end = origin_.x + offset;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Piece& p = *line[i].piece;
            // Alignment moves the whole line, while the justification share grows with the number
            // of gaps already passed.
            const float x = origin_.x + offset + line[i].x + extra * static_cast<float>(gap_index);
            switch (p.kind) {
            case PieceKind::Word: {
                TextLayout& tl = *state_of(*p.element).text_layout;
                const Word& w = tl.words[static_cast<std::size_t>(p.word)];
                TextRun run;
                run.origin = {x, baseline};
                float pen = 0.0f;
                // Glyph positions are relative to the run's origin on the baseline. pen adds up
                // advances only, so a glyph's offset moves that glyph and not the ones after it.
                // The y offset is negated because y grows downwards here.
                for (std::uint32_t g = w.begin; g < w.end; ++g) {
                    const ShapedGlyph& sg = tl.glyphs[g];
                    run.glyphs.push_back({sg.font, sg.glyph, pen + sg.x_offset, -sg.y_offset});
                    pen += sg.advance;
                }
                run.width = w.width;
                tl.runs.push_back(std::move(run));
                const Metrics fm = strut(*p.element->parent());
                // The rectangle takes in the trailing space except after the last word of the
                // line, where the space hangs past the end.
                text_fragment(tl, {x, baseline - fm.above, w.width + (static_cast<int>(i) == last_word ? 0.0f : w.space_width),
                                   fm.above + fm.below});
                if (p.space > 0.0f && static_cast<int>(i) < last_word) {
                    ++gap_index;
                }
                line_end = std::max(line_end, x + p.width);
                break;
            }
            case PieceKind::Atomic: {
                LayoutBox& b = state_of(*p.element).box;
                const Metrics am = atomic_metrics(*p.element);
                // The relative shift is added only to the final offset, so it moves the box
                // without changing the line or its neighbours.
                b.offset = Vector2f{x + b.margin.left, baseline - am.above + b.margin.top} +
                           relative_shift(state_of(*p.element).computed, width_, std::nullopt, ctx_.dp);
                line_end = std::max(line_end, x + p.width);
                break;
            }
            case PieceKind::Start:
                open.push_back(p.element);
                // The fragment starts at the border edge: the margin takes room on the line but is
                // not part of the box.
                starts[p.element] = x + state_of(*p.element).box.margin.left;
                line_end = std::max(line_end, x + p.width);
                break;
            case PieceKind::End: {
                const float end = x + p.width - state_of(*p.element).box.margin.right;
                // The start is the one noted on this line: the element's own start if it opened
                // here, else the line's left edge. An element spanning three lines thus gets three
                // fragments.
                add_fragment(*p.element, starts[p.element], end, baseline);
                open.erase(std::remove(open.begin(), open.end(), p.element), open.end());
                line_end = std::max(line_end, x + p.width);
                break;
            }
            case PieceKind::Break: break;
            }
        }
        // Elements still open continue on the next line.
        for (Element* e : open) {
            add_fragment(*e, starts[e], line_end, baseline);
        }
        open_ = open;
        // The next line starts exactly below this one, since its top is taken from height_.
        height_ += m.above + m.below;
        ++lines_;
    }

    void text_fragment(TextLayout& tl, Rectangle r) {
        if (!tl.fragments.empty()) {
            Rectangle& last = tl.fragments.back();
            // Same top and height within 0.01 means same line, so neighbouring words grow one
            // rectangle, including the space between them. A word on the next line has another top
            // and starts a new one.
            if (std::fabs(last.y - r.y) < 0.01f && std::fabs(last.height - r.height) < 0.01f) {
                const float right = std::max(last.right(), r.right());
                last.x = std::min(last.x, r.x);
                last.width = right - last.x;
                return;
            }
        }
        tl.fragments.push_back(r);
    }

    void add_fragment(Element& e, float start, float end, float baseline) {
        LayoutBox& b = state_of(e).box;
        FontInstance* f = font_of(e);
        const float ascent = f ? f->ascent() : state_of(e).computed.text.font_size * 0.8f;
        const float descent = f ? f->descent() : state_of(e).computed.text.font_size * 0.2f;
        // The height comes from the font and the vertical padding and border, not from the line
        // height. Vertical padding therefore extends the box past its line without pushing lines
        // apart.
        const Rectangle r{start, baseline - ascent - b.padding.top - b.border.top, std::max(0.0f, end - start),
                          ascent + descent + b.padding.vertical() + b.border.vertical()};
        b.fragments.push_back(r);
        // An element gets a fragment on each line it touches but must be listed once, or settle()
        // would subtract its parent's origin twice.
        if (std::find(inline_elements_.begin(), inline_elements_.end(), &e) == inline_elements_.end()) {
            inline_elements_.push_back(&e);
        }
    }

    // Root-coordinate origin of an element inside the run (the root: 0, 0).
    Vector2f origin_of(Element* e) {
        // The container is the origin of the run's coordinates, so its direct children need no
        // conversion.
        if (!e || e == &root_) {
            return {};
        }
        auto it = origins_.find(e);
        return it == origins_.end() ? Vector2f{} : it->second;
    }

    // Converts everything from root coordinates to parent coordinates.
    void settle() {
        // Inline elements, outermost first (they were opened in that order).
        for (Element* e : inline_elements_) {
            LayoutBox& b = state_of(*e).box;
            // front() is valid because an element enters the list only after a fragment was added
            // to it.
            Rectangle bounds = b.fragments.front();
            for (const auto& f : b.fragments) {
                const float r = std::max(bounds.right(), f.right());
                const float bt = std::max(bounds.bottom(), f.bottom());
                bounds.x = std::min(bounds.x, f.x);
                bounds.y = std::min(bounds.y, f.y);
                bounds.width = r - bounds.x;
                bounds.height = bt - bounds.y;
            }
            origins_[e] = {bounds.x, bounds.y};
            b.size = {bounds.width, bounds.height};
        }
        // A second pass, because an offset needs the parent's origin. With all origins known
        // first, the result does not depend on the order of the list, in which an inner element
        // that closes first comes before its outer one.
        for (Element* e : inline_elements_) {
            LayoutBox& b = state_of(*e).box;
            const Vector2f parent = origin_of(e->parent());
            const Vector2f own = origins_[e];
            b.offset = own - parent;
            for (auto& f : b.fragments) {
                f.x -= parent.x;
                f.y -= parent.y;
            }
            b.fragments.shrink_to_fit();
        }
        for (const Piece& p : pieces_) {
            if (p.kind == PieceKind::Atomic) {
                state_of(*p.element).box.offset -= origin_of(p.element->parent());
            } else if (p.kind == PieceKind::Word && p.word == 0) {
                // Runs and fragments belong to the whole text node, which has one piece per word.
                // Doing this only at word 0 subtracts the parent's origin once.
                TextLayout& tl = *state_of(*p.element).text_layout;
                const Vector2f parent = origin_of(p.element->parent());
                for (auto& r : tl.runs) {
                    r.origin -= parent;
                }
                for (auto& f : tl.fragments) {
                    f.x -= parent.x;
                    f.y -= parent.y;
                }
            } else if (p.kind == PieceKind::Break && !p.element->is_text_node()) {
                state_of(*p.element).box.offset -= origin_of(p.element->parent());
            }
        }
        // Out-of-flow boxes met in the run take the line start as their static position.
        for (Element* e : absolutes_) {
            // The static position is the left edge and top of the whole run, not of the line on
            // which the element was met.
            PendingAbsolute pa{e, Vector2f{origin_.x, origin_.y + y_} - origin_of(e->parent())};
            // Fixed boxes go to their own list if the context has one, otherwise to the absolute
            // ones. With no list at all, the box is not queued.
            auto* list = state_of(*e).computed.box.position == style::Position::Fixed && ctx_.fixed ? ctx_.fixed
                                                                                                  : ctx_.absolutes;
            if (list) {
                list->push_back(pa);
            }
        }
    }

    Element& root_;
    float width_;
    Vector2f origin_;
    // Held by reference, so the context has to outlive this object.
    const LayoutCtx& ctx_;
    std::vector<Piece> pieces_;
    std::vector<Element*> absolutes_;
    // Inline elements not yet closed at the end of the last finished line, outermost first.
    std::vector<Element*> open_;
    std::vector<Element*> inline_elements_;
    std::map<Element*, Vector2f> origins_;
    float y_ = 0.0f;
    // Total height of the lines finished so far, and so also the top of the next line relative to
    // y_.
    float height_ = 0.0f;
    int lines_ = 0;
    float first_baseline_ = 0.0f;
};

}  // namespace

// Lays out consecutive inline items of a container in a content width of cw and returns the height
// they take. The horizontal part of at goes into the origin, while the vertical part is handed to
// run().
float layout_inline_run(Element& container, const std::vector<Element*>& items, float cw, Vector2f at,
                        const LayoutCtx& ctx) {
    InlineLayout il(container, cw, state_of(container).box.content_offset() + Vector2f{at.x, 0.0f}, ctx);
    for (Element* item : items) {
        il.flatten(*item);
    }
    const float h = il.run(at.y);
    LayoutBox& box = state_of(container).box;
    // A baseline of 0 stands for none yet, so a baseline already set, such as by an earlier run in
    // the same container, is kept.
    if (box.baseline == 0.0f && il.first_baseline() > 0.0f) {
        box.baseline = il.first_baseline();
    }
    return h;
}

// Adds up widths without placing anything. It follows the same rules for collapsed spaces as
// InlineLayout::run and has to stay in step with it, or boxes sized by this result would wrap
// unexpectedly.
float inline_run_max_width(Element& container, const std::vector<Element*>& items, const LayoutCtx& ctx) {
    (void)container;
    // The widest line when lines break only where they must.
    struct Walk {
        float widest = 0.0f;
        float line = 0.0f;
        float trailing = 0.0f;  // trailing space of the line so far
        bool prev_space = true;
        const LayoutCtx& ctx;

        void end_line() {
            // The space after the last word does not count: words of 10 and 20, each followed by a
            // space of 5, add up to 40 and give 35.
            widest = std::max(widest, line - trailing);
            line = trailing = 0.0f;
            prev_space = true;
        }
        void run(Element& e) {
            ElementState& s = state_of(e);
            if (s.is_text) {
                TextLayout& tl = shaped_text_of(e);
                for (const Word& w : tl.words) {
                    if (!(w.width == 0.0f && tl.collapsible && prev_space)) {
                        line += w.width + w.space_width;
                        trailing = w.space_width;
                        prev_space = w.space_width > 0.0f;
                    }
                    if (w.break_after) {
                        end_line();
                    }
                }
                return;
            }
            if (s.computed.box.display == style::Display::None || is_out_of_flow(s.computed)) {
                return;
            }
            if (e.tag() == "br") {
                end_line();
                return;
            }
            if (is_atomic(s)) {
                line += outer_max_content_width(e, ctx);
                trailing = 0.0f;
                prev_space = false;
                return;
            }
            // A scratch box: measuring must not overwrite the edges stored by layout. The
            // container's width is not known yet, so edges are worked out against a width of 0.
            LayoutBox box;
            bool am[4];
            compute_edges(e, 0.0f, ctx.dp, box, am);
            line += box.margin.left + box.border.left + box.padding.left;
            for (const auto& c : ElementAccess::children(e)) {
                run(*c);
            }
            line += box.margin.right + box.border.right + box.padding.right;
        }
    };
    Walk walk{0.0f, 0.0f, 0.0f, true, ctx};
    for (Element* item : items) {
        walk.run(*item);
    }
    // The last line has no break to close it, so it is counted here.
    walk.end_line();
    // Rounded up so that the content fits the width it is given. The small subtraction keeps
    // rounding noise from costing a whole unit: 100.0004 gives 100, while 100.2 gives 101.
    return std::ceil(walk.widest - 0.001f);
}

float inline_run_min_width(Element& container, const std::vector<Element*>& items, const LayoutCtx& ctx) {
    // The lines InlineLayout::run makes at a width of 0: a new line before
    // every word that may wrap and every atomic box (when the container
    // wraps) that follows something on the line; an inline element's edges
    // stay with what they open or close.
    struct Walk {
        float widest = 0.0f;
        float line = 0.0f;
        float trailing = 0.0f;
        // Plays the part of has_content() in the line breaker: set by words and atomic boxes, not
        // by element edges.
        bool content = false;
        bool prev_space = true;
        bool wraps;
        const LayoutCtx& ctx;

        void end_line() {
            widest = std::max(widest, line - trailing);
            line = trailing = 0.0f;
            content = false;
            prev_space = true;
        }
        void run(Element& e) {
            ElementState& s = state_of(e);
            if (s.is_text) {
                TextLayout& tl = shaped_text_of(e);
                for (const Word& w : tl.words) {
                    const bool blank = w.width == 0.0f && tl.collapsible;
                    // Dropping the space does not end the line. content stays set, so the next
                    // word that may wrap, or the next atomic box if the container wraps, ends it.
                    if (blank && (prev_space || (tl.wrap && content))) {
                        // Dropped: a collapsed space with nothing before it,
                        // or one that would start the next line.
                        prev_space = true;
                    } else {
                        // Words of 10 and 20 with a space of 5 between them end up on separate
                        // lines, so the result is 20, where the maximum width would be 35. Text
                        // that may not wrap keeps adding to the same line.
                        if (tl.wrap && content) {
                            end_line();
                        }
                        line += w.width + w.space_width;
                        trailing = w.space_width;
                        prev_space = w.space_width > 0.0f;
                        content = true;
                    }
                    if (w.break_after) {
                        end_line();
                    }
                }
                return;
            }
            if (s.computed.box.display == style::Display::None || is_out_of_flow(s.computed)) {
                return;
            }
            if (e.tag() == "br") {
                end_line();
                return;
            }
            if (is_atomic(s)) {
                // Breaks around atomic boxes follow the container's white-space setting, as in
                // flatten(), while words follow their own text node.
                if (wraps && content) {
                    end_line();
                }
                // The box is counted at its narrowest, unlike in the maximum-width walk, so its
                // own content may wrap too.
                line += outer_intrinsic_width(e, Intrinsic::Min, ctx);
                trailing = 0.0f;
                prev_space = false;
                content = true;
                return;
            }
            LayoutBox box;
            bool am[4];
            compute_edges(e, 0.0f, ctx.dp, box, am);
            line += box.margin.left + box.border.left + box.padding.left;
            for (const auto& c : ElementAccess::children(e)) {
                run(*c);
            }
            line += box.margin.right + box.border.right + box.padding.right;
        }
    };
    const auto ws = state_of(container).computed.text.white_space;
    // The initial values follow the order of the fields: no content yet, and prev_space true so
    // that a leading collapsed space is dropped.
    Walk walk {0.0f, 0.0f, 0.0f, false, true, ws != style::WhiteSpace::Pre && ws != style::WhiteSpace::NoWrap, ctx};
    for (Element* item : items) {
        walk.run(*item);
    }
    walk.end_line();
    return std::ceil(walk.widest - 0.001f);
}

}  // namespace uiengine::detail
