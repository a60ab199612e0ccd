// The engine's own SVG reader and rasteriser (see svg_picture.h).
//
// Reading: a small XML parser builds an element tree; presentation
// attributes and `style` declarations give each element its properties.
// Drawing: every shape becomes a path of lines and cubic curves in user
// space, flattened to polygons finely enough for the device scale; a stroke
// becomes the union of one quad per segment plus its joins and caps; the
// polygons are filled by a scanline coverage rasteriser (16 sample rows per
// pixel, exact horizontal coverage) into a premultiplied float layer. Group
// and shape opacity composite through a layer of their own.
//
// [SECTIONS] in file order, each opened by a "// ---- Name" line:
//   XML: the element tree and the XML reader, entities decoded.
//   Values: points, affine transforms, number lists, lengths, colours,
//     transform lists.
//   Paths: path commands and data, arcs, rectangle and ellipse paths,
//     flattening to polylines.
//   Rasterising: edges, the scanline coverage rasteriser, float layers.
//   Painting: gradients, paints, styles, declared properties.
//   The picture: Picture, the SvgPicture of a parsed document (view box,
//     gradients, style inheritance, shapes, strokes, drawing).
//   Entry point: parse_svg.

#include "controls/svg_picture.h"

#include "uiengine/core.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

// Its own namespace: in a unity batch with the engine's other sources the
// helpers' names must not meet theirs.
namespace uiengine::detail::svg_reader {
namespace {

// ---- XML ------------------------------------------------------------------

struct Node {
    std::string tag;
    // Kept in document order with values already decoded. Nothing merges repeated names:
    // attribute() returns the first match, while declared_properties() writes them into a map,
    // where the last one stays.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Children are held by value, so a pointer to a node stays good only while the vector that
    // contains it is neither changed nor copied. Picture relies on this once the tree is complete.
    std::vector<Node> children;

    // The result points into this node and is null when the attribute is absent, so an empty value
    // and a missing one can be told apart.
    const std::string* attribute(std::string_view name) const {
        for (const auto& [k, v] : attributes) {
            if (k == name) {
                return &v;
            }
        }
        return nullptr;
    }
};

// Locale-independent, unlike std::isspace, and usable on a plain char with a negative value.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Runs on attribute values only, since the reader drops text content. A reference it cannot decode
// is copied through unchanged instead of failing the document.
std::string decode_entities(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // Without a later semicolon there can be no reference, so the ampersand stands for itself:
        // "a & b" comes out as it went in.
        const std::size_t end = s.find(';', i);
        if (end == std::string_view::npos) {
            out += s[i];
            continue;
        }
        const std::string_view name = s.substr(i + 1, end - i - 1);
        static const std::array<std::pair<std::string_view, char>, 5> named {
            {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
        bool done = false;
        for (const auto& [n, c] : named) {
            if (name == n) {
                out += c;
                done = true;
            }
        }
        // Numeric references are decoded only below 0x80, where one char holds the character:
        // "&#65;" and "&#x41;" both give "A". Higher codes would need a multi-byte encoding and
        // stay as written, for example "&#233;".
        if (!done && name.size() > 1 && name[0] == '#') {
            unsigned code = 0;
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10).ec == std::errc() && code < 0x80) {
                out += static_cast<char>(code);
                done = true;
            }
        }
        if (!done) {
            out.append(s.substr(i, end - i + 1));
        }
        // Continues after the semicolon. The decoded character is not scanned again, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        i = end;
    }
    return out;
}

// Reads a whole document in one forward pass. The text is only viewed, so it must outlive the
// reader; the nodes own copies of their names and values and do not depend on it afterwards.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : s_(text) {}

    // Jumps from one '<' to the next, so text between tags is passed over. Open elements wait on a
    // stack; when an element ends it moves into its parent's children, or becomes the root if
    // nothing is open. On failure the result is empty and `error` says why.
    std::optional<Node> read(std::string& error) {
        std::vector<Node> stack;
        std::optional<Node> root;
        while (pos_ < s_.size()) {
            const std::size_t lt = s_.find('<', pos_);
            if (lt == std::string_view::npos) {
                break;
            }
            pos_ = lt;
            // The order of these tests matters: comments and CDATA sections also begin with "<!",
            // and the declaration branch would end them at the first '>' outside brackets instead
            // of at their own terminator.
            if (starts("<!--")) {
                if (!skip_past("-->")) {
                    return fail(error, "a comment is not closed");
                }
            } else if (starts("<![CDATA[")) {
                if (!skip_past("]]>")) {
                    return fail(error, "a CDATA section is not closed");
                }
            } else if (starts("<?") || starts("<!")) {
                if (!skip_declaration()) {
                    return fail(error, "a declaration is not closed");
                }
            } else if (starts("</")) {
                // An end tag needs something on the stack, because stack.back() below is undefined
                // for an empty vector.
                const std::size_t gt = s_.find('>', pos_);
                if (gt == std::string_view::npos || stack.empty()) {
                    return fail(error, "an end tag has no element to close");
                }
                // The 2 skips "</". White space before '>' is allowed, so "</g >" still closes
                // <g>.
                std::string_view name = s_.substr(pos_ + 2, gt - pos_ - 2);
                while (!name.empty() && is_space(name.back())) {
                    name.remove_suffix(1);
                }
                if (name != stack.back().tag) {
                    return fail(error, "</" + std::string(name) + "> closes <" + stack.back().tag + ">");
                }
                pos_ = gt + 1;
                // Taken off the stack before close() runs, since close() treats whatever is on top
                // as the parent.
                Node done = std::move(stack.back());
                stack.pop_back();
                if (!close(stack, root, std::move(done))) {
                    return fail(error, "more than one root element");
                }
            } else {
                Node node;
                bool empty = false;
                if (!read_start_tag(node, empty, error)) {
                    return std::nullopt;
                }
                if (empty) {
                    if (!close(stack, root, std::move(node))) {
                        return fail(error, "more than one root element");
                    }
                } else {
                    stack.push_back(std::move(node));
                }
            }
        }
        // Reached at the end of the text. Anything still open was never attached to a parent, so
        // the tree would be incomplete; the innermost open element is the one reported.
        if (!stack.empty()) {
            return fail(error, "<" + stack.back().tag + "> is not closed");
        }
        if (!root) {
            return fail(error, "no root element");
        }
        return root;
    }

private:
    static std::optional<Node> fail(std::string& error, std::string message) {
        error = std::move(message);
        return std::nullopt;
    }

    // Hands a finished element to its parent, or makes it the root when the stack is empty.
    // Returns false for a second root and leaves the first in place.
    static bool close(std::vector<Node>& stack, std::optional<Node>& root, Node node) {
        if (!stack.empty()) {
            stack.back().children.push_back(std::move(node));
            return true;
        }
        if (root) {
            return false;
        }
        root = std::move(node);
        return true;
    }

    bool starts(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }

    // Moves to just after the terminator. If there is none, pos_ stays where it was and the caller
    // reports the error.
    bool skip_past(std::string_view end) {
        const std::size_t at = s_.find(end, pos_);
        if (at == std::string_view::npos) {
            return false;
        }
        pos_ = at + end.size();
        return true;
    }

    // <?...?> and <!DOCTYPE ...> with an internal subset in brackets.
    bool skip_declaration() {
        // Counts square brackets so that a '>' inside an internal subset does not end the
        // declaration. In <!DOCTYPE svg [<!ENTITY a "b">]> the first '>' is met at depth 1 and the
        // second at depth 0. Entities declared there are skipped, not recorded, so a reference to
        // one stays as written.
        int depth = 0;
        for (std::size_t i = pos_ + 2; i < s_.size(); ++i) {
            if (s_[i] == '[') {
                ++depth;
            } else if (s_[i] == ']') {
                --depth;
            } else if (s_[i] == '>' && depth <= 0) {
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }

    // Expects pos_ on the '<'. It works on the local index i and moves pos_ only on success, to
    // the character after the tag. `empty` is set for "<x/>" and otherwise left alone, so the
    // caller initialises it to false.
    bool read_start_tag(Node& node, bool& empty, std::string& error) {
        std::size_t i = pos_ + 1;
        auto name_end = [&](std::size_t from) {
            // Stopping at '=', '/' and '>' as well as white space lets names end without a
            // separator, as in "<g/>" or "a='1'".
            while (from < s_.size() && !is_space(s_[from]) && s_[from] != '>' && s_[from] != '/' && s_[from] != '=') {
                ++from;
            }
            return from;
        };
        std::size_t end = name_end(i);
        node.tag = std::string(s_.substr(i, end - i));
        if (node.tag.empty()) {
            error = "an element has no name";
            return false;
        }
        i = end;
        while (true) {
            while (i < s_.size() && is_space(s_[i])) {
                ++i;
            }
            if (i >= s_.size()) {
                error = "<" + node.tag + "> is cut off";
                return false;
            }
            if (s_[i] == '>') {
                pos_ = i + 1;
                return true;
            }
            // A '/' counts only as part of "/>". Elsewhere it makes name_end() return an empty
            // name, which is rejected below, so the loop cannot stall on it.
            if (s_[i] == '/' && i + 1 < s_.size() && s_[i + 1] == '>') {
                empty = true;
                pos_ = i + 2;
                return true;
            }
            end = name_end(i);
            std::string name(s_.substr(i, end - i));
            i = end;
            while (i < s_.size() && is_space(s_[i])) {
                ++i;
            }
            // An attribute without '=' is an error, as XML has no bare attributes.
            if (name.empty() || i >= s_.size() || s_[i] != '=') {
                error = "an attribute of <" + node.tag + "> has no value";
                return false;
            }
            ++i;
            while (i < s_.size() && is_space(s_[i])) {
                ++i;
            }
            if (i >= s_.size() || (s_[i] != '"' && s_[i] != '\'')) {
                error = "the value of " + name + " is not quoted";
                return false;
            }
            // Looks for the same quote that opened the value, so the other kind may appear inside
            // it, as in style="fill:url('#a')".
            const std::size_t close = s_.find(s_[i], i + 1);
            if (close == std::string_view::npos) {
                error = "the value of " + name + " is not closed";
                return false;
            }
            node.attributes.emplace_back(std::move(name), decode_entities(s_.substr(i + 1, close - i - 1)));
            i = close + 1;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// ---- Values ---------------------------------------------------------------

struct Point {
    double x = 0.0;
    double y = 0.0;
};
Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
Point operator*(Point a, double s) {
    return {a.x * s, a.y * s};
}
double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
// Positive when b lies clockwise from a on a screen whose y axis points down: (1,0) and (0,1) give
// 1. Arc angles, polygon orientation and the outer side of a join all depend on this sign.
double cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}
double length(Point a) {
    return std::sqrt(dot(a, a));
}

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This transform applied after `inner`.
    Affine operator*(const Affine& inner) const {
        // Matrix product with the inner transform on the right. Translate by 10 times scale by 2
        // sends x = 1 to 12: it is doubled first, then moved.
        return {a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d, b * inner.c + d * inner.d,
            a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
    }
    std::optional<Affine> inverse() const {
        // The determinant is the factor by which areas grow. Near zero the transform flattens the
        // plane onto a line or point and has no inverse, so callers must handle an empty result.
        const double det = a * d - b * c;
        if (std::abs(det) < 1e-12) {
            return std::nullopt;
        }
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // The new translation is the old one sent through the inverted linear part and negated, so
        // that the point (e, f) maps back to the origin.
        return Affine {ia, ib, ic, id, -(ia * e + ic * f), -(ib * e + id * f)};
    }
    // How far one user unit reaches on the device at most.
    double scale() const { return std::max(std::hypot(a, b), std::hypot(c, d)); }
};

// A tokenizer over numbers in attribute values: separators are white space
// and commas.
class Numbers {
public:
    explicit Numbers(std::string_view s) : s_(s) {}

    void skip_separators() {
        while (i_ < s_.size() && (is_space(s_[i_]) || s_[i_] == ',')) {
            ++i_;
        }
    }
    bool at_end() {
        skip_separators();
        return i_ >= s_.size();
    }
    // Skips separators first, so an advance() right after it steps over the character just
    // returned. The end of the text gives a null character.
    char peek() {
        skip_separators();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    void advance() { ++i_; }

    // Reads the longest number at the current position, so numbers may touch: "1-2" gives 1 and
    // -2, and "1.5.5" gives 1.5 and .5. When there is no digit it returns nothing and leaves the
    // position on the offending character, after any separators.
    std::optional<double> number() {
        skip_separators();
        std::size_t j = i_;
        if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) {
            ++j;
        }
        bool digits = false;
        while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
            ++j;
            digits = true;
        }
        if (j < s_.size() && s_[j] == '.') {
            ++j;
            while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
                ++j;
                digits = true;
            }
        }
        if (!digits) {
            return std::nullopt;
        }
        // The exponent is taken only if a digit follows, with or without a sign. "2em" therefore
        // reads as 2 and leaves "em" for parse_length to match as a unit.
        if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
            std::size_t k = j + 1;
            if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) {
                ++k;
            }
            if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
                j = k;
                while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
                    ++j;
                }
            }
        }
        // strtod needs a terminated string, which a view into the middle of an attribute is not,
        // hence the copy.
        const std::string text(s_.substr(i_, j - i_));
        i_ = j;
        return std::strtod(text.c_str(), nullptr);
    }

    // An arc flag: one digit 0 or 1, which may touch the next number.
    std::optional<bool> flag() {
        skip_separators();
        if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) {
            return s_[i_++] == '1';
        }
        return std::nullopt;
    }

    // What follows the last number read, with separators not yet skipped; used to look at a unit.
    std::string_view rest() const { return s_.substr(i_); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A length in user units; `reference` gives what 100% is.
std::optional<double> parse_length(std::string_view text, double reference) {
    Numbers n(text);
    const std::optional<double> v = n.number();
    if (!v) {
        return std::nullopt;
    }
    const std::string_view unit = trim(n.rest());
    // Absolute units are converted at 96 user units per inch, so "72pt" is 96 and "2.54cm" is
    // about 96. An em is a fixed 16, independent of any font-size in the document. An unlisted
    // unit makes the length unreadable.
    static const std::array<std::pair<std::string_view, double>, 8> units {
        {{"", 1.0}, {"px", 1.0}, {"pt", 96.0 / 72.0}, {"pc", 16.0}, {"in", 96.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}, {"em", 16.0}}};
    for (const auto& [name, factor] : units) {
        if (unit == name) {
            return *v * factor;
        }
    }
    if (unit == "%") {
        // A caller that measures in fractions passes 1 as the reference, so "50%" gives 0.5; with
        // a reference of 200 it gives 100.
        return *v / 100.0 * reference;
    }
    return std::nullopt;
}

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1; // straight, 0..1
};

// SVG's colour syntax is the engine's built-in one (hex forms, rgb(),
// rgba(), the basic names), not whatever parser a host installed.
std::optional<Rgba> parse_colour(std::string_view text) {
    Colour c;
    if (!parse_colour_builtin(text, c)) {
        return std::nullopt;
    }
    return Rgba {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// Reads a list such as "translate(10,0) scale(2)" into one transform. An unknown name, a wrong
// number of arguments or unbalanced brackets give no result at all, not the part read so far. An
// empty list is the identity.
std::optional<Affine> parse_transform(std::string_view text) {
    Affine result;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && (is_space(text[i]) || text[i] == ',')) {
            ++i;
        }
        if (i >= text.size()) {
            return result;
        }
        const std::size_t open = text.find('(', i), close = text.find(')', i);
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            return std::nullopt;
        }
        const std::string_view name = trim(text.substr(i, open - i));
        Numbers n(text.substr(open + 1, close - open - 1));
        std::vector<double> v;
        while (const std::optional<double> x = n.number()) {
            v.push_back(*x);
        }
        Affine t;
        if (name == "matrix" && v.size() == 6) {
            t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (v.size() == 1 || v.size() == 2)) {
            t.e = v[0];
            t.f = v.size() == 2 ? v[1] : 0.0;
        } else if (name == "scale" && (v.size() == 1 || v.size() == 2)) {
            // A single factor applies to both axes, whereas a single translate argument leaves y
            // at 0.
            t.a = v[0];
            t.d = v.size() == 2 ? v[1] : v[0];
        } else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
            const double r = v[0] * std::numbers::pi / 180.0;
            // Positive angles turn clockwise on screen, because y points down: rotate(90) sends
            // (1,0) to (0,1).
            const Affine turn {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
            if (v.size() == 3) {
                // Read from right to left: move the given centre to the origin, turn, then move
                // back, so the centre itself stays fixed.
                t = Affine {1, 0, 0, 1, v[1], v[2]} * turn * Affine {1, 0, 0, 1, -v[1], -v[2]};
            } else {
                t = turn;
            }
        } else if (name == "skewX" && v.size() == 1) {
            t.c = std::tan(v[0] * std::numbers::pi / 180.0);
        } else if (name == "skewY" && v.size() == 1) {
            t.b = std::tan(v[0] * std::numbers::pi / 180.0);
        } else {
            return std::nullopt;
        }
        // Each further item multiplies on the right, so the last one in the list reaches the point
        // first.
        result = result * t;
        i = close + 1;
    }
}

// ---- Paths ----------------------------------------------------------------

struct PathCommand {
    enum Kind { Move, Line, Cubic, Close } kind;
    // Move and Line use p[0] only. Cubic has its two control points in p[0] and p[1] and its end
    // in p[2]. Close uses none. The start of a segment is not stored; it is the end of the command
    // before.
    Point p[3];
};
using Path = std::vector<PathCommand>;

// Cubic curves for the arc from `p0` to `p1` (the endpoint form of path
// data), each spanning at most a quarter turn.
void append_arc(Path& path, Point p0, double rx, double ry, double angle_degrees, bool large, bool sweep, Point p1) {
    // Coinciding ends leave the ellipse undetermined, so nothing is drawn. A full turn has to be
    // built from several arcs, as ellipse_path does.
    if (std::abs(p0.x - p1.x) < 1e-12 && std::abs(p0.y - p1.y) < 1e-12) {
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx < 1e-12 || ry < 1e-12) {
        path.push_back({PathCommand::Line, {p1}});
        return;
    }
    const double phi = angle_degrees * std::numbers::pi / 180.0;
    const double cs = std::cos(phi), sn = std::sin(phi);
    const Point h = (p0 - p1) * 0.5;
    // Half the chord, turned into the ellipse's own axes. With the midpoint as origin, p0 lies at
    // q and p1 at -q, which the centre and angle formulas below rely on.
    const Point q {cs * h.x + sn * h.y, -sn * h.x + cs * h.y};
    // Above 1 the ellipse is too small to reach both ends, and both radii grow by the same factor
    // until it just does. For a chord of 10 with radii of 1, lambda is 25, so the radii become 5
    // and the centre falls on the middle of the chord.
    const double lambda = (q.x * q.x) / (rx * rx) + (q.y * q.y) / (ry * ry);
    if (lambda > 1.0) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * q.y * q.y - ry * ry * q.x * q.x;
    const double den = rx * rx * q.y * q.y + ry * ry * q.x * q.x;
    // The max() keeps rounding from putting a tiny negative number under the root when the radii
    // only just reach.
    double k = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Two ellipses of this size pass through both points, with centres on opposite sides of the
    // chord. The sign of k picks the one that fits the two flags.
    if (large == sweep) {
        k = -k;
    }
    const Point cq {k * rx * q.y / ry, -k * ry * q.x / rx};
    const Point mid = (p0 + p1) * 0.5;
    const Point centre {cs * cq.x - sn * cq.y + mid.x, sn * cq.x + cs * cq.y + mid.y};
    auto angle_of = [](Point u, Point v) {
        const double a = std::atan2(cross(u, v), dot(u, v));
        return a;
    };
    // The ends as seen from the centre, scaled onto the unit circle, so that plain angles between
    // them are the curve's parameters.
    const Point u {(q.x - cq.x) / rx, (q.y - cq.y) / ry};
    const Point v {(-q.x - cq.x) / rx, (-q.y - cq.y) / ry};
    const double start = angle_of({1, 0}, u);
    double delta = angle_of(u, v);
    // atan2 gives the shorter way round, between minus and plus pi. A full turn is added or taken
    // off when that runs against the sweep flag: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0) {
        delta -= 2 * std::numbers::pi;
    } else if (sweep && delta < 0) {
        delta += 2 * std::numbers::pi;
    }
    // The small subtraction keeps an exact quarter turn at one piece when rounding puts its angle
    // slightly above pi / 2.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / pieces;
    // The usual handle length for a cubic that follows a circular arc, about 0.5523 for a quarter
    // turn. It takes the sign of step, so the handles point the right way for either direction.
    const double t = 4.0 / 3.0 * std::tan(step / 4);
    auto on_ellipse = [&](double a) {
        const Point e {rx * std::cos(a), ry * std::sin(a)};
        return Point {cs * e.x - sn * e.y + centre.x, sn * e.x + cs * e.y + centre.y};
    };
    auto tangent = [&](double a) {
        const Point e {-rx * std::sin(a), ry * std::cos(a)};
        return Point {cs * e.x - sn * e.y, sn * e.x + cs * e.y};
    };
    for (int i = 0; i < pieces; ++i) {
        const double a0 = start + step * i, a1 = a0 + step;
        const Point e0 = on_ellipse(a0);
        // The last piece ends on p1 itself, not on a computed point, so rounding leaves no gap
        // before the next segment.
        const Point e1 = i + 1 == pieces ? p1 : on_ellipse(a1);
        path.push_back({PathCommand::Cubic, {e0 + tangent(a0) * t, e1 - tangent(a1) * t, e1}});
    }
}

// Path data ("d"); reading stops at the first error, keeping what came
// before it.
Path parse_path_data(std::string_view d) {
    Path path;
    Numbers n(d);
    // `current` is the pen position and `start` the point a close returns to. `last_control` has
    // meaning only when `previous` names a curve command, which is why the smooth commands test
    // that first.
    Point current, start, last_control;
    char previous = 0;
    char command = 0;
    while (!n.at_end()) {
        const char c = n.peek();
        // A letter replaces the command in force. Without one, the previous command repeats with
        // new numbers, as in "L 1 1 2 2".
        if (std::isalpha(static_cast<unsigned char>(c))) {
            command = c;
            n.advance();
        } else if (command == 0) {
            break;
        }
        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        // Fixed before the arguments are read, so in a relative curve the control points and the
        // end are all measured from the segment's start.
        const Point base = relative ? current : Point {};
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        auto point = [&]() -> std::optional<Point> {
            const auto x = n.number();
            // Evaluated in steps, since x must be consumed before y. A missing y leaves the pair
            // incomplete, and the segment is then dropped.
            const auto y = x ? n.number() : std::nullopt;
            if (!y) {
                return std::nullopt;
            }
            return Point {*x, *y} + base;
        };
        if (upper == 'Z') {
            path.push_back({PathCommand::Close, {}});
            current = start;
            previous = 'Z';
            // Close takes no arguments, so it must not repeat. With the command cleared, a number
            // straight after Z ends the reading; otherwise the loop would add closes without
            // consuming anything.
            command = 0;
            continue;
        }
        if (upper == 'M' || upper == 'L' || upper == 'T') {
            const auto p = point();
            if (!p) {
                break;
            }
            if (upper == 'M') {
                path.push_back({PathCommand::Move, {*p}});
                start = *p;
                // Further pairs after a move are lines: "m 1 1 2 0" moves to (1,1) and then draws
                // to (3,1).
                command = relative ? 'l' : 'L';
            } else if (upper == 'L') {
                path.push_back({PathCommand::Line, {*p}});
            } else {
                // The control point is the last one mirrored through the current point, which
                // keeps the direction smooth. After anything but a quadratic it is the current
                // point itself.
                const Point control = (previous == 'Q' || previous == 'T') ? current * 2 - last_control : current;
                // A quadratic is exactly a cubic whose handles lie two thirds of the way from each
                // end to the control point. From (0,0) through control (3,3) to (6,0), the handles
                // are (2,2) and (4,2).
                path.push_back({PathCommand::Cubic, {current + (control - current) * (2.0 / 3.0), *p + (control - *p) * (2.0 / 3.0), *p}});
                // Stores the quadratic control, not the cubic handles, because a following T has
                // to mirror the former.
                last_control = control;
            }
            // A move is recorded as a line: neither letter counts as a curve, so a smooth command
            // after it has nothing to mirror.
            previous = upper == 'M' ? 'L' : upper;
            current = *p;
        } else if (upper == 'H' || upper == 'V') {
            const auto v = n.number();
            if (!v) {
                break;
            }
            Point p = current;
            (upper == 'H' ? p.x : p.y) = *v + (relative ? (upper == 'H' ? current.x : current.y) : 0.0);
            path.push_back({PathCommand::Line, {p}});
            current = p;
            previous = upper;
        } else if (upper == 'C' || upper == 'S') {
            Point c1;
            if (upper == 'C') {
                const auto p = point();
                if (!p) {
                    break;
                }
                c1 = *p;
            } else {
                // Only a preceding cubic is mirrored. After a quadratic the first handle falls
                // back to the current point.
                c1 = (previous == 'C' || previous == 'S') ? current * 2 - last_control : current;
            }
            const auto c2 = point();
            const auto p = c2 ? point() : std::nullopt;
            if (!p) {
                break;
            }
            path.push_back({PathCommand::Cubic, {c1, *c2, *p}});
            last_control = *c2;
            current = *p;
            previous = upper;
        } else if (upper == 'Q') {
            const auto control = point();
            const auto p = control ? point() : std::nullopt;
            if (!p) {
                break;
            }
            path.push_back({PathCommand::Cubic, {current + (*control - current) * (2.0 / 3.0), *p + (*control - *p) * (2.0 / 3.0), *p}});
            last_control = *control;
            current = *p;
            previous = 'Q';
        } else if (upper == 'A') {
            const auto rx = n.number();
            const auto ry = rx ? n.number() : std::nullopt;
            const auto angle = ry ? n.number() : std::nullopt;
            // Flags are read as single digits, because compact data may run them together: in "a5
            // 5 0 0110 0" they are 0 and 1, and the end point starts at 10.
            const auto large = angle ? n.flag() : std::nullopt;
            const auto sweep = large ? n.flag() : std::nullopt;
            const auto p = sweep ? point() : std::nullopt;
            if (!p) {
                break;
            }
            append_arc(path, current, *rx, *ry, *angle, *large, *sweep, *p);
            current = *p;
            previous = 'A';
        } else {
            break;
        }
    }
    return path;
}

// A closed path round a rectangle, its corners rounded by rx, ry.
Path rect_path(double x, double y, double w, double h, double rx, double ry) {
    Path p;
    // A zero or negative radius in either direction means square corners. The caller limits the
    // radii to half the sides; beyond that the straight edges would run backwards.
    if (rx <= 0 || ry <= 0) {
        p.push_back({PathCommand::Move, {{x, y}}});
        p.push_back({PathCommand::Line, {{x + w, y}}});
        p.push_back({PathCommand::Line, {{x + w, y + h}}});
        p.push_back({PathCommand::Line, {{x, y + h}}});
        p.push_back({PathCommand::Close, {}});
        return p;
    }
    p.push_back({PathCommand::Move, {{x + rx, y}}});
    p.push_back({PathCommand::Line, {{x + w - rx, y}}});
    // Each corner is a quarter turn and so a single cubic. The outline runs clockwise on screen,
    // which is why sweep is true.
    append_arc(p, {x + w - rx, y}, rx, ry, 0, false, true, {x + w, y + ry});
    p.push_back({PathCommand::Line, {{x + w, y + h - ry}}});
    append_arc(p, {x + w, y + h - ry}, rx, ry, 0, false, true, {x + w - rx, y + h});
    p.push_back({PathCommand::Line, {{x + rx, y + h}}});
    append_arc(p, {x + rx, y + h}, rx, ry, 0, false, true, {x, y + h - ry});
    p.push_back({PathCommand::Line, {{x, y + ry}}});
    append_arc(p, {x, y + ry}, rx, ry, 0, false, true, {x + rx, y});
    p.push_back({PathCommand::Close, {}});
    return p;
}

Path ellipse_path(double cx, double cy, double rx, double ry) {
    Path p;
    // Begins at the rightmost point and takes four quarter arcs through the bottom, left and top.
    // One arc from a point back to itself would be empty.
    p.push_back({PathCommand::Move, {{cx + rx, cy}}});
    append_arc(p, {cx + rx, cy}, rx, ry, 0, false, true, {cx, cy + ry});
    append_arc(p, {cx, cy + ry}, rx, ry, 0, false, true, {cx - rx, cy});
    append_arc(p, {cx - rx, cy}, rx, ry, 0, false, true, {cx, cy - ry});
    append_arc(p, {cx, cy - ry}, rx, ry, 0, false, true, {cx + rx, cy});
    p.push_back({PathCommand::Close, {}});
    return p;
}

struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};

// Line pieces within `tolerance` (user units) of the curves.
std::vector<Polyline> flatten(const Path& path, double tolerance) {
    std::vector<Polyline> out;
    Point current, start;
    // Gives the polyline that a line or curve continues. After a close there is none open, so a
    // new one begins at the pen position, which Close has put back at the subpath's start. Path
    // data that lacks an initial move starts at the origin in the same way.
    auto open = [&]() -> Polyline& {
        if (out.empty() || out.back().closed || out.back().points.empty()) {
            if (out.empty() || !out.back().points.empty()) {
                out.emplace_back();
            }
            out.back().closed = false;
            out.back().points.push_back(current);
        }
        return out.back();
    };
    for (const PathCommand& c : path) {
        switch (c.kind) {
        case PathCommand::Move:
            current = start = c.p[0];
            out.emplace_back();
            out.back().points.push_back(current);
            break;
        case PathCommand::Line:
            open().points.push_back(c.p[0]);
            current = c.p[0];
            break;
        case PathCommand::Cubic: {
            Polyline& line = open();
            const Point p0 = current;
            // Second differences of the control points, a measure of how much the curve bends;
            // both are zero for a straight line with evenly spaced handles.
            const Point d1 = p0 - c.p[0] * 2 + c.p[1], d2 = c.p[0] - c.p[1] * 2 + c.p[2];
            const double m = std::max(length(d1), length(d2));
            // Splitting into n equal parameter steps keeps the chords within 0.75 * m / n² of the
            // curve. With m = 10 and a tolerance of 0.05, the root of 150 is 12.2, so 13 pieces.
            // The upper limit bounds the work, and beyond it the tolerance no longer holds.
            const int pieces = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * m / tolerance))), 1, 1000);
            for (int i = 1; i <= pieces; ++i) {
                const double t = static_cast<double>(i) / pieces, s = 1 - t;
                line.points.push_back(p0 * (s * s * s) + c.p[0] * (3 * s * s * t) + c.p[1] * (3 * s * t * t) + c.p[2] * (t * t * t));
            }
            current = c.p[2];
            break;
        }
        case PathCommand::Close:
            if (!out.empty() && !out.back().points.empty()) {
                // Only the flag is set; the first point is not repeated at the end. Polygon
                // filling wraps round by itself, and the stroker uses the flag to choose joins
                // over caps.
                out.back().closed = true;
            }
            current = start;
            break;
        }
    }
    std::erase_if(out, [](const Polyline& p) { return p.points.empty(); });
    return out;
}

// ---- Rasterising ----------------------------------------------------------

struct Edge {
    // Stored with y0 < y1, whichever way the polygon ran.
    double x0, y0, x1, y1;
    // 1 where the polygon went down the screen, -1 where it went up. The winding count adds these
    // up.
    int direction;
};

enum class FillRule { NonZero, EvenOdd };

// Coverage (0..1) of the device pixels by a set of closed polygons.
class Coverage {
public:
    Coverage(int width, int height) : width_(width), height_(height) {}

    // Adds one edge for each pair of neighbours and one from the last point to the first, so open
    // polylines are closed for filling. Successive calls add to the same shape, which is how holes
    // and the pieces of a stroke are combined under one fill rule.
    void add_polygon(const std::vector<Point>& points) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point a = points[i], b = points[(i + 1) % points.size()];
            // Horizontal edges cross no sample row, and dropping them avoids a division by zero
            // when crossings are computed. Edges with infinite or NaN coordinates are dropped too,
            // since they cannot be sorted or cast to pixels.
            if (a.y == b.y || !std::isfinite(a.x + a.y + b.x + b.y)) {
                continue;
            }
            if (a.y < b.y) {
                edges_.push_back({a.x, a.y, b.x, b.y, 1});
            } else {
                edges_.push_back({b.x, b.y, a.x, a.y, -1});
            }
        }
    }

    // Calls `row(y, coverage)` for every pixel row the polygons touch.
    template <typename RowFn>
    void rasterise(FillRule rule, RowFn&& row) {
        if (edges_.empty()) {
            return;
        }
        // Ordered by upper end, so each edge enters the active list once as the rows advance. The
        // active list points into edges_, which must not change until the loop ends.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
        double top = edges_.front().y0, bottom = top;
        for (const Edge& e : edges_) {
            bottom = std::max(bottom, e.y1);
        }
        const int y_first = std::max(0, static_cast<int>(std::floor(top)));
        const int y_last = std::min(height_, static_cast<int>(std::ceil(bottom)));
        // One element more than the width for cover and two for diff, because a span may end
        // exactly at the right border, where its end index equals width_.
        std::vector<float> cover(static_cast<std::size_t>(width_) + 1), diff(static_cast<std::size_t>(width_) + 2);
        std::vector<float> coverage(static_cast<std::size_t>(width_));
        std::vector<const Edge*> active;
        std::vector<std::pair<double, int>> crossings;
        std::size_t next = 0;
        constexpr int samples = 16;
        constexpr float weight = 1.0f / samples;
        for (int y = y_first; y < y_last; ++y) {
            // Takes in edges that start above the bottom of this row. On the first row that
            // includes those starting above the picture, and the line after removes the ones that
            // also end before it.
            while (next < edges_.size() && edges_[next].y0 < y + 1) {
                active.push_back(&edges_[next++]);
            }
            std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
            if (active.empty()) {
                continue;
            }
            std::fill(cover.begin(), cover.end(), 0.0f);
            std::fill(diff.begin(), diff.end(), 0.0f);
            for (int s = 0; s < samples; ++s) {
                // Sample rows lie in the middle of their sixteenth of the pixel, at y + 1/32, y +
                // 3/32 and so on.
                const double sy = y + (s + 0.5) / samples;
                crossings.clear();
                for (const Edge* e : active) {
                    // Half-open, so a vertex shared by two edges on one side of it counts once.
                    // Were both ends included, a sample row through a vertex would get an extra
                    // crossing and the fill would leak along the row.
                    if (e->y0 <= sy && sy < e->y1) {
                        crossings.emplace_back(e->x0 + (sy - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->direction);
                    }
                }
                std::sort(crossings.begin(), crossings.end());
                int winding = 0;
                for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                    // After adding crossing i, the winding holds for the stretch up to crossing i
                    // + 1. Two nested outlines running the same way reach 2 in the middle, which
                    // non-zero fills and even-odd leaves open.
                    winding += crossings[i].second;
                    const bool inside = rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
                    if (inside) {
                        add_span(cover, diff, crossings[i].first, crossings[i + 1].first, weight);
                    }
                }
            }
            float run = 0.0f;
            bool any = false;
            for (int x = 0; x < width_; ++x) {
                // Summing the differences gives the weight of spans covering whole pixels; cover
                // adds the partly covered ends. The clamp removes rounding overshoot.
                run += diff[static_cast<std::size_t>(x)];
                coverage[static_cast<std::size_t>(x)] = std::clamp(run + cover[static_cast<std::size_t>(x)], 0.0f, 1.0f);
                any = any || coverage[static_cast<std::size_t>(x)] > 0.0f;
            }
            if (any) {
                // The same vector is refilled for the next row, so the callback must use it at
                // once and not keep a reference.
                row(y, coverage);
            }
        }
    }

private:
    // Adds one horizontal span of one sample row. Whole pixels are noted only at their two ends in
    // diff, so the cost does not grow with the span. For 1.25 to 3.5, pixel 1 gets 0.75 of the
    // weight, pixel 2 all of it through diff, and pixel 3 half.
    void add_span(std::vector<float>& cover, std::vector<float>& diff, double xa, double xb, float weight) const {
        xa = std::max(xa, 0.0);
        xb = std::min(xb, static_cast<double>(width_));
        // Written as a negation so that NaN is rejected as well as empty spans and those outside
        // the picture.
        if (!(xb > xa)) {
            return;
        }
        const int ia = static_cast<int>(std::floor(xa)), ib = static_cast<int>(std::floor(xb));
        if (ia == ib) {
            cover[static_cast<std::size_t>(ia)] += static_cast<float>(xb - xa) * weight;
            return;
        }
        cover[static_cast<std::size_t>(ia)] += static_cast<float>(ia + 1 - xa) * weight;
        diff[static_cast<std::size_t>(ia) + 1] += weight;
        diff[static_cast<std::size_t>(ib)] -= weight;
        // A span clipped at the right border ends at index width_, where there is no pixel left to
        // cover in part.
        if (ib < width_) {
            cover[static_cast<std::size_t>(ib)] += static_cast<float>(xb - ib) * weight;
        }
    }

    int width_, height_;
    std::vector<Edge> edges_;
};

// Premultiplied RGBA floats.
struct Layer {
    int width = 0, height = 0;
    std::vector<float> data;
    // The vector starts at zero, which is fully transparent, so a new layer needs no clearing.
    Layer(int w, int h) : width(w), height(h), data(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {}
    float* at(int x, int y) {
        return &data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    }

    // Lays `top` over this layer, scaled by `opacity`. Both must have the same size, as one index
    // runs over both. Being premultiplied, colour and alpha take the same formula: half-opaque
    // white over opaque black gives 0.5 in each colour and alpha 1.
    void composite(const Layer& top, float opacity) {
        for (std::size_t i = 0; i < data.size(); i += 4) {
            const float a = top.data[i + 3] * opacity;
            if (a <= 0.0f) {
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                data[i + c] = top.data[i + c] * opacity + data[i + c] * (1.0f - a);
            }
        }
    }
};

// ---- Painting ---------------------------------------------------------------

struct GradientStop {
    // From 0 to 1, and never below that of the stop before it; resolve_gradient ensures this and
    // gradient_colour depends on it.
    double offset;
    Rgba colour;
};

struct Gradient {
    bool radial = false;
    // True when the geometry is in the user space of the painted shape, false when it is in
    // fractions of the shape's bounding box.
    bool user_space = false;
    Affine transform;
    std::array<double, 6> geometry {}; // x1 y1 x2 y2 | cx cy r fx fy
    std::vector<GradientStop> stops;
};

struct Paint {
    enum Kind { None, Solid, Current, Url } kind = None;
    Rgba colour;
    std::string id;
};

// An empty result means the text could not be read, and inherit() then keeps the inherited paint.
// That differs from Paint::None, which actively turns painting off.
std::optional<Paint> parse_paint(std::string_view text) {
    text = trim(text);
    if (text == "none") {
        return Paint {};
    }
    if (text == "currentColor") {
        return Paint {Paint::Current, {}, {}};
    }
    if (text.starts_with("url(")) {
        const std::size_t close = text.find(')');
        // Only what stands inside the brackets is used; text after them is ignored. Quotes round
        // the reference are removed, so url(#a) and url('#a') name the same gradient.
        std::string_view ref = trim(text.substr(4, close == std::string_view::npos ? std::string_view::npos : close - 4));
        if (ref.size() >= 2 && (ref.front() == '\'' || ref.front() == '"')) {
            ref = ref.substr(1, ref.size() - 2);
        }
        if (ref.starts_with('#')) {
            return Paint {Paint::Url, {}, std::string(ref.substr(1))};
        }
        // A reference that does not start with '#' is outside the document and paints nothing.
        return Paint {};
    }
    if (const auto c = parse_colour(text)) {
        return Paint {Paint::Solid, *c, {}};
    }
    return std::nullopt;
}

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// The inherited properties.
struct Style {
    // The initial values apply at the root: shapes are filled opaque black and not stroked unless
    // told otherwise.
    Paint fill {Paint::Solid, {0, 0, 0, 1}, {}};
    Paint stroke;
    double stroke_width = 1.0;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miter_limit = 4.0;
    double fill_opacity = 1.0;
    double stroke_opacity = 1.0;
    FillRule fill_rule = FillRule::NonZero;
    // What currentColor stands for. It starts as the colour given to Picture::rasterise and
    // changes where an element declares "color".
    Rgba colour;
};

// An element's declared properties: presentation attributes, then its style
// attribute's declarations over them.
std::map<std::string, std::string> declared_properties(const Node& node) {
    // Holds geometry as well as painting properties, so "width" or "d" is looked up here too and
    // can be overridden by a style declaration. Nothing inherited is included; inherit() adds that
    // for the properties that need it.
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : node.attributes) {
        out[k] = v;
    }
    if (const std::string* style = node.attribute("style")) {
        std::string_view rest = *style;
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            const std::string_view decl = rest.substr(0, semi);
            const std::size_t colon = decl.find(':');
            if (colon != std::string_view::npos) {
                // Later declarations replace earlier ones. A piece without a colon is skipped,
                // which also covers the empty one after a trailing semicolon.
                out[std::string(trim(decl.substr(0, colon)))] = std::string(trim(decl.substr(colon + 1)));
            }
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        }
    }
    return out;
}

double parse_unit_interval(const std::string& text, double fallback) {
    Numbers n(text);
    const std::optional<double> v = n.number();
    if (!v) {
        return fallback;
    }
    // Accepts both forms: "50%" and "0.5" give 0.5, and "1.5" is limited to 1.
    return std::clamp(trim(n.rest()) == "%" ? *v / 100.0 : *v, 0.0, 1.0);
}

// ---- The picture ------------------------------------------------------------

class Picture final : public SvgPicture {
public:
    explicit Picture(Node root) : root_(std::move(root)) {
        // Must run on root_ and not on the parameter: the map stores pointers into the tree, and
        // the parameter has been moved from by now.
        collect_gradients(root_);
        const std::map<std::string, std::string> p = declared_properties(root_);
        if (auto it = p.find("viewBox"); it != p.end()) {
            Numbers n(it->second);
            std::array<double, 4> v {};
            bool ok = true;
            for (double& x : v) {
                const auto y = n.number();
                ok = ok && y.has_value();
                x = y.value_or(0.0);
            }
            // All four numbers are needed, with a positive size. Otherwise the view box is treated
            // as absent, which also keeps the divisions in rasterise() away from zero.
            if (ok && v[2] > 0 && v[3] > 0) {
                view_box_ = v;
            }
        }
        if (auto it = p.find("preserveAspectRatio"); it != p.end()) {
            const std::string_view s = trim(it->second);
            if (s.starts_with("none")) {
                stretch_ = true;
            } else {
                // Expects the form "xMidYMax": three letters after 'x', three more after 'Y'.
                // "Min" puts the picture at the near edge and "Max" at the far one; anything else
                // centres it.
                if (s.size() >= 8 && s[0] == 'x') {
                    align_x_ = s.substr(1, 3) == "Min" ? 0.0 : s.substr(1, 3) == "Max" ? 1.0 : 0.5;
                    align_y_ = s.substr(5, 3) == "Min" ? 0.0 : s.substr(5, 3) == "Max" ? 1.0 : 0.5;
                }
                slice_ = s.find("slice") != std::string_view::npos;
            }
        }
        std::optional<double> w, h;
        // A percentage would refer to a surrounding page, which is not known here, so it counts as
        // not given and the view box decides the size.
        if (auto it = p.find("width"); it != p.end() && it->second.find('%') == std::string::npos) {
            w = parse_length(it->second, 0.0);
        }
        if (auto it = p.find("height"); it != p.end() && it->second.find('%') == std::string::npos) {
            h = parse_length(it->second, 0.0);
        }
        // Both sides are needed. With only one of them readable, the view box gives both, so width
        // and height keep its proportions.
        if (w && h) {
            intrinsic_ = {static_cast<float>(*w), static_cast<float>(*h)};
        } else if (view_box_) {
            intrinsic_ = {static_cast<float>((*view_box_)[2]), static_cast<float>((*view_box_)[3])};
        }
    }

    Vector2f intrinsic_size() const override { return intrinsic_; }

    // Draws the document afresh at the requested size and returns rows of straight RGBA bytes from
    // the top. A negative side counts as zero and gives an empty result. `colour` becomes the
    // initial currentColor. Working state is kept in members, so two calls on one picture must not
    // overlap.
    std::vector<std::uint8_t> rasterise(Vector2i pixels, Colour colour) override {
        const int w = std::max(0, pixels.x), h = std::max(0, pixels.y);
        Layer layer(w, h);
        // Without a view box the intrinsic size serves as one, so the document still scales to the
        // requested pixels.
        std::array<double, 4> box {0, 0, intrinsic_.x, intrinsic_.y};
        if (view_box_) {
            box = *view_box_;
        }
        Affine viewport;
        if (box[2] > 0 && box[3] > 0) {
            double sx = w / box[2], sy = h / box[3];
            if (!stretch_) {
                // The smaller factor fits the whole box in, the larger one fills the target and
                // cuts off the rest. A 100 by 50 box on 200 by 200 pixels gives factors 2 and 4:
                // fitting uses 2, slicing 4.
                sx = sy = slice_ ? std::max(sx, sy) : std::min(sx, sy);
            }
            // Brings the box's origin to zero, then shares out the space left over. In the example
            // above, fitting leaves 100 pixels of height, of which centring puts 50 above. When
            // slicing, the remainder is negative and the picture begins outside the target.
            viewport = {sx, 0, 0, sy, -box[0] * sx + (w - box[2] * sx) * (stretch_ ? 0.0 : align_x_),
                -box[1] * sy + (h - box[3] * sy) * (stretch_ ? 0.0 : align_y_)};
        }
        // Has to be set before drawing, as percentages in shapes and gradients are taken from it.
        viewport_size_ = {box[2], box[3]};
        Style style;
        style.colour = {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
        draw_node(root_, style, viewport, layer);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        // Through 8-bit premultiplied values, as a drawing surface of that
        // kind would hold them, then to straight alpha.
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // Pixels with zero alpha keep the zeros they were created with, which also avoids
            // dividing by zero below.
            const auto a = static_cast<std::uint32_t>(std::lround(std::clamp(layer.data[i + 3], 0.0f, 1.0f) * 255.0f));
            if (a == 0) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const auto p =
                    std::min<std::uint32_t>(a, static_cast<std::uint32_t>(std::lround(std::clamp(layer.data[i + c], 0.0f, 1.0f) * 255.0f)));
                // Undoes the premultiplication, rounding to nearest. With alpha 0.5 and
                // premultiplied red 0.25, a is 128 and p is 64, so red becomes (16320 + 64) / 128
                // = 128. Limiting p to a beforehand keeps rounding from producing a colour
                // brighter than full.
                rgba[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p * 255 + a / 2) / a));
            }
            rgba[i + 3] = static_cast<std::uint8_t>(a);
        }
        return rgba;
    }

private:
    void collect_gradients(const Node& node) {
        if (node.tag == "linearGradient" || node.tag == "radialGradient") {
            if (const std::string* id = node.attribute("id")) {
                // emplace keeps the first gradient when an id is repeated. The whole tree is
                // searched before drawing begins, so a shape may refer to a gradient defined after
                // it.
                gradients_.emplace(*id, &node);
            }
        }
        for (const Node& child : node.children) {
            collect_gradients(child);
        }
    }

    // Own attributes over those of the gradient it refers to by href.
    std::optional<Gradient> resolve_gradient(const std::string& id) const {
        std::vector<const Node*> chain;
        // Follows references from the requested gradient to those it builds on. The limit of 8
        // also ends a circular reference.
        for (auto it = gradients_.find(id); it != gradients_.end() && chain.size() < 8;) {
            chain.push_back(it->second);
            const std::string* href = it->second->attribute("href");
            if (!href) {
                href = it->second->attribute("xlink:href");
            }
            if (!href || !href->starts_with('#')) {
                break;
            }
            it = gradients_.find(href->substr(1));
        }
        if (chain.empty()) {
            return std::nullopt;
        }
        Gradient g;
        // The kind comes from the gradient that was asked for, even if its stops or coordinates
        // come from one further along the chain.
        g.radial = chain.front()->tag == "radialGradient";
        auto attribute = [&](std::string_view name) -> const std::string* {
            for (const Node* n : chain) {
                if (const std::string* v = n->attribute(name)) {
                    return v;
                }
            }
            return nullptr;
        };
        // Settled before any coordinate is read, because both the defaults and the meaning of a
        // percentage depend on it.
        if (const std::string* u = attribute("gradientUnits")) {
            g.user_space = *u == "userSpaceOnUse";
        }
        if (const std::string* t = attribute("gradientTransform")) {
            g.transform = parse_transform(*t).value_or(Affine {});
        }
        auto coordinate = [&](std::string_view name, double fallback, double reference) {
            const std::string* v = attribute(name);
            if (!v) {
                return fallback;
            }
            // In bounding-box units 100% is 1, so "50%" and "0.5" agree; in user space it is the
            // viewport side or diagonal passed in.
            return parse_length(*v, g.user_space ? reference : 1.0).value_or(fallback);
        };
        const double vw = viewport_size_.x, vh = viewport_size_.y;
        // The root mean square of the two sides, which is the reference for lengths that belong to
        // neither axis. A square viewport gives its side.
        const double diagonal = std::sqrt((vw * vw + vh * vh) / 2);
        if (g.radial) {
            const double cx = coordinate("cx", g.user_space ? vw / 2 : 0.5, vw);
            const double cy = coordinate("cy", g.user_space ? vh / 2 : 0.5, vh);
            const double r = coordinate("r", g.user_space ? diagonal / 2 : 0.5, diagonal);
            // The focus defaults to the centre just read, not to the middle of the box.
            g.geometry = {cx, cy, r, coordinate("fx", cx, vw), coordinate("fy", cy, vh), 0.0};
        } else {
            g.geometry = {coordinate("x1", 0.0, vw), coordinate("y1", 0.0, vh), coordinate("x2", g.user_space ? vw : 1.0, vw),
                coordinate("y2", 0.0, vh), 0.0, 0.0};
        }
        // Stops are not mixed: the first gradient in the chain that has some supplies them all.
        for (const Node* n : chain) {
            for (const Node& stop : n->children) {
                if (stop.tag != "stop") {
                    continue;
                }
                const std::map<std::string, std::string> p = declared_properties(stop);
                GradientStop s {0.0, {0, 0, 0, 1}};
                if (auto it = p.find("offset"); it != p.end()) {
                    s.offset = parse_unit_interval(it->second, 0.0);
                }
                if (!g.stops.empty()) {
                    // An offset smaller than the one before is raised to it: 0.6 followed by 0.4
                    // becomes 0.6 twice, a sudden change of colour.
                    s.offset = std::max(s.offset, g.stops.back().offset);
                }
                if (auto it = p.find("stop-color"); it != p.end()) {
                    if (it->second == "currentColor") {
                        // Set by fill() just before it calls here, so a stop takes the colour of
                        // the shape being painted.
                        s.colour = current_colour_;
                    } else {
                        s.colour = parse_colour(it->second).value_or(Rgba {0, 0, 0, 1});
                    }
                }
                if (auto it = p.find("stop-opacity"); it != p.end()) {
                    s.colour.a *= parse_unit_interval(it->second, 1.0);
                }
                g.stops.push_back(s);
            }
            if (!g.stops.empty()) {
                break;
            }
        }
        return g;
    }

    // Starts from a copy of the parent's style and replaces what the element declares. An absent
    // property or the word "inherit" leaves the parent's value. Opacity, display and transform are
    // not in here because they act on the element itself; draw_node handles those.
    static Style inherit(const Style& parent, const std::map<std::string, std::string>& p) {
        Style s = parent;
        auto get = [&](const char* name) -> const std::string* {
            const auto it = p.find(name);
            return it == p.end() || trim(it->second) == "inherit" ? nullptr : &it->second;
        };
        if (const std::string* v = get("color")) {
            if (const auto c = parse_colour(*v)) {
                s.colour = *c;
            }
        }
        if (const std::string* v = get("fill")) {
            s.fill = parse_paint(*v).value_or(s.fill);
        }
        if (const std::string* v = get("stroke")) {
            s.stroke = parse_paint(*v).value_or(s.stroke);
        }
        if (const std::string* v = get("stroke-width")) {
            s.stroke_width = std::max(0.0, parse_length(*v, 0.0).value_or(s.stroke_width));
        }
        if (const std::string* v = get("stroke-linecap")) {
            s.cap = *v == "round" ? LineCap::Round : *v == "square" ? LineCap::Square : LineCap::Butt;
        }
        if (const std::string* v = get("stroke-linejoin")) {
            s.join = *v == "round" ? LineJoin::Round : *v == "bevel" ? LineJoin::Bevel : LineJoin::Miter;
        }
        if (const std::string* v = get("stroke-miterlimit")) {
            // A miter is never shorter than the stroke width, so a limit below 1 would have no
            // meaning.
            s.miter_limit = std::max(1.0, Numbers(*v).number().value_or(4.0));
        }
        if (const std::string* v = get("fill-opacity")) {
            s.fill_opacity = parse_unit_interval(*v, 1.0);
        }
        if (const std::string* v = get("stroke-opacity")) {
            s.stroke_opacity = parse_unit_interval(*v, 1.0);
        }
        if (const std::string* v = get("fill-rule")) {
            s.fill_rule = *v == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
        }
        return s;
    }

    // Turns an element into a path in its own user space. An empty optional and an empty path both
    // end in nothing being drawn.
    std::optional<Path> shape_path(const Node& node, const std::map<std::string, std::string>& p) const {
        const double vw = viewport_size_.x, vh = viewport_size_.y;
        const double diagonal = std::sqrt((vw * vw + vh * vh) / 2);
        auto length = [&](const char* name, double reference) {
            const auto it = p.find(name);
            return it == p.end() ? std::optional<double>() : parse_length(it->second, reference);
        };
        if (node.tag == "path") {
            const auto it = p.find("d");
            return it == p.end() ? Path {} : parse_path_data(it->second);
        }
        if (node.tag == "rect") {
            const double w = length("width", vw).value_or(0), h = length("height", vh).value_or(0);
            if (w <= 0 || h <= 0) {
                return std::nullopt;
            }
            // One radius given alone serves for both directions, then each is limited to half its
            // side. A 20 by 10 rectangle with rx = 8 gets ry = 8 as well, cut to 5.
            std::optional<double> rx = length("rx", vw), ry = length("ry", vh);
            if (rx && !ry) {
                ry = rx;
            } else if (ry && !rx) {
                rx = ry;
            }
            return rect_path(length("x", vw).value_or(0), length("y", vh).value_or(0), w, h, std::min(rx.value_or(0), w / 2),
                std::min(ry.value_or(0), h / 2));
        }
        if (node.tag == "circle" || node.tag == "ellipse") {
            double rx, ry;
            if (node.tag == "circle") {
                rx = ry = length("r", diagonal).value_or(0);
            } else {
                rx = length("rx", vw).value_or(0);
                ry = length("ry", vh).value_or(0);
            }
            if (rx <= 0 || ry <= 0) {
                return std::nullopt;
            }
            return ellipse_path(length("cx", vw).value_or(0), length("cy", vh).value_or(0), rx, ry);
        }
        if (node.tag == "line") {
            Path path;
            path.push_back({PathCommand::Move, {{length("x1", vw).value_or(0), length("y1", vh).value_or(0)}}});
            path.push_back({PathCommand::Line, {{length("x2", vw).value_or(0), length("y2", vh).value_or(0)}}});
            return path;
        }
        if (node.tag == "polyline" || node.tag == "polygon") {
            const auto it = p.find("points");
            if (it == p.end()) {
                return std::nullopt;
            }
            Numbers n(it->second);
            Path path;
            while (true) {
                const auto x = n.number();
                // An odd coordinate at the end has no partner and is dropped; the points before it
                // are kept.
                const auto y = x ? n.number() : std::nullopt;
                if (!y) {
                    break;
                }
                path.push_back({path.empty() ? PathCommand::Move : PathCommand::Line, {{*x, *y}}});
            }
            if (node.tag == "polygon" && !path.empty()) {
                path.push_back({PathCommand::Close, {}});
            }
            return path;
        }
        return std::nullopt;
    }

    // Draws one element and, for groups, its children in document order, so later elements cover
    // earlier ones. `ctm` takes the parent's user space to device pixels.
    void draw_node(const Node& node, const Style& parent, const Affine& ctm, Layer& target) {
        const std::map<std::string, std::string> p = declared_properties(node);
        if (const auto it = p.find("display"); it != p.end() && trim(it->second) == "none") {
            return;
        }
        const bool group = node.tag == "svg" || node.tag == "g" || node.tag == "a";
        const bool shape = node.tag == "path" || node.tag == "rect" || node.tag == "circle" || node.tag == "ellipse" ||
            node.tag == "line" || node.tag == "polyline" || node.tag == "polygon";
        // Other elements are skipped together with their children. That keeps shapes inside defs
        // and similar containers from being drawn where they are defined.
        if (!group && !shape) {
            return;
        }
        const Style style = inherit(parent, p);
        Affine transform = ctm;
        // A transform on the root element is not applied; only the viewport mapping acts there.
        if (const auto it = p.find("transform"); it != p.end() && &node != &root_) {
            const std::optional<Affine> t = parse_transform(it->second);
            // An unreadable transform hides the element, since drawing it untransformed would put
            // it in the wrong place.
            if (!t) {
                return;
            }
            transform = ctm * *t;
        }
        double opacity = 1.0;
        if (const auto it = p.find("opacity"); it != p.end()) {
            opacity = parse_unit_interval(it->second, 1.0);
        }
        if (opacity <= 0.0) {
            return;
        }
        std::optional<Layer> own;
        // Partial opacity must act on the finished element, not on its parts: where two children
        // overlap, or a stroke lies on its fill, the lower one would otherwise show through. The
        // extra layer is as large as the target, so nested translucent groups each cost a full
        // buffer while they are drawn.
        if (opacity < 1.0) {
            own.emplace(target.width, target.height);
        }
        Layer& layer = own ? *own : target;
        if (group) {
            for (const Node& child : node.children) {
                draw_node(child, style, transform, layer);
            }
        } else if (const std::optional<Path> path = shape_path(node, p)) {
            draw_shape(*path, style, transform, layer, node.tag == "line" || node.tag == "polyline");
        }
        if (own) {
            // Happens after the element and its children are complete, and before the next sibling
            // is drawn onto the target.
            target.composite(*own, static_cast<float>(opacity));
        }
    }

    // Flattens once and uses the same polylines for the fill and the stroke. The fill goes first,
    // so the inner half of the stroke covers its edge.
    void draw_shape(const Path& path, const Style& style, const Affine& ctm, Layer& layer, bool open_shape) {
        constexpr double device_tolerance = 0.05;
        const double scale = std::max(ctm.scale(), 1e-9);
        // The tolerance is a distance in pixels, while flattening works in user units: at a scale
        // of 2, 0.05 pixels are 0.025 units. The lower limit on scale avoids a division by zero
        // for a collapsed transform.
        const std::vector<Polyline> lines = flatten(path, device_tolerance / scale);
        if (lines.empty()) {
            return;
        }
        // The box of the geometry alone, in user units and without the stroke's width. Gradients
        // in bounding-box units are fitted to it for the stroke as well as the fill.
        std::array<double, 4> bounds {1e300, 1e300, -1e300, -1e300};
        for (const Polyline& line : lines) {
            for (const Point& q : line.points) {
                bounds = {std::min(bounds[0], q.x), std::min(bounds[1], q.y), std::max(bounds[2], q.x), std::max(bounds[3], q.y)};
            }
        }
        if (!open_shape && style.fill.kind != Paint::None) {
            Coverage coverage(layer.width, layer.height);
            for (const Polyline& line : lines) {
                std::vector<Point> device;
                device.reserve(line.points.size());
                for (const Point& q : line.points) {
                    device.push_back(ctm.apply(q));
                }
                coverage.add_polygon(device);
            }
            fill(coverage, style.fill_rule, style.fill, style.fill_opacity, style, ctm, bounds, layer);
        }
        if (style.stroke.kind != Paint::None && style.stroke_width > 0) {
            Coverage coverage(layer.width, layer.height);
            // The outline is built in user space and transformed afterwards, so an uneven scale or
            // a skew also changes the stroke's thickness. A mirroring transform reverses the
            // polygons together, so they still agree in direction.
            for (std::vector<Point>& polygon : stroke_polygons(lines, style, device_tolerance / scale)) {
                for (Point& q : polygon) {
                    q = ctm.apply(q);
                }
                coverage.add_polygon(polygon);
            }
            fill(coverage, FillRule::NonZero, style.stroke, style.stroke_opacity, style, ctm, bounds, layer);
        }
    }

    // The stroke's outline as polygons of one orientation, so that their
    // union is what a non-zero fill covers.
    static std::vector<std::vector<Point>> stroke_polygons(const std::vector<Polyline>& lines, const Style& style, double tolerance) {
        std::vector<std::vector<Point>> out;
        const double hw = style.stroke_width / 2;
        // Twice the signed area tells the orientation, and negative polygons are reversed. If two
        // overlapping pieces ran opposite ways, their windings would cancel to 0 and leave a hole.
        auto add = [&](std::vector<Point> polygon) {
            double area = 0;
            for (std::size_t i = 0; i < polygon.size(); ++i) {
                area += cross(polygon[i], polygon[(i + 1) % polygon.size()]);
            }
            if (area < 0) {
                std::reverse(polygon.begin(), polygon.end());
            }
            out.push_back(std::move(polygon));
        };
        auto disc = [&](Point c) {
            // The angle whose chord strays from the circle by no more than the tolerance. For hw =
            // 1 and 0.05 it is about 0.635 radians, so ten sides. Below the tolerance acos would
            // leave its useful range, so a fixed step is used, and the clamp then gives 8 sides.
            const double step = hw > tolerance ? 2 * std::acos(1 - tolerance / hw) : std::numbers::pi / 2;
            const int n = std::clamp(static_cast<int>(std::ceil(2 * std::numbers::pi / step)), 8, 1024);
            std::vector<Point> polygon;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * std::numbers::pi * i / n;
                polygon.push_back({c.x + hw * std::cos(a), c.y + hw * std::sin(a)});
            }
            add(std::move(polygon));
        };
        for (const Polyline& line : lines) {
            std::vector<Point> pts;
            for (const Point& q : line.points) {
                // Repeated points are removed because direction() divides by the distance between
                // neighbours.
                if (pts.empty() || length(q - pts.back()) > 1e-9) {
                    pts.push_back(q);
                }
            }
            bool closed = line.closed;
            // Paths often return to their first point before closing. That last point would make a
            // segment of no length, so it goes too.
            if (closed && pts.size() > 1 && length(pts.front() - pts.back()) <= 1e-9) {
                pts.pop_back();
            }
            if (pts.size() == 1) {
                // A zero-length subpath shows only as its caps.
                if (style.cap == LineCap::Round) {
                    disc(pts[0]);
                } else if (style.cap == LineCap::Square) {
                    add({pts[0] + Point {-hw, -hw}, pts[0] + Point {hw, -hw}, pts[0] + Point {hw, hw}, pts[0] + Point {-hw, hw}});
                }
                continue;
            }
            // With two points the way back retraces the same segment, so the line is treated as
            // open and gets caps instead of joins.
            if (pts.size() == 2) {
                closed = false;
            }
            // A closed line has one more segment, from the last point back to the first; the index
            // in direction() and below wraps for it.
            const std::size_t segments = closed ? pts.size() : pts.size() - 1;
            auto direction = [&](std::size_t i) {
                const Point d = pts[(i + 1) % pts.size()] - pts[i];
                return d * (1.0 / length(d));
            };
            for (std::size_t i = 0; i < segments; ++i) {
                const Point d = direction(i);
                const Point n {-d.y * hw, d.x * hw};
                Point a = pts[i], b = pts[(i + 1) % pts.size()];
                // A square cap is made by lengthening the first and last segments by half the
                // width, so it needs no polygon of its own. A single segment is lengthened at both
                // ends.
                if (!closed && style.cap == LineCap::Square) {
                    if (i == 0) {
                        a = a - d * hw;
                    }
                    if (i + 1 == segments) {
                        b = b + d * hw;
                    }
                }
                add({a + n, b + n, b - n, a - n});
            }
            if (!closed && style.cap == LineCap::Round) {
                disc(pts.front());
                disc(pts.back());
            }
            // A closed line has a join at each point, an open one only at its inner points, as the
            // ends carry caps.
            const std::size_t first_join = closed ? 0 : 1;
            const std::size_t last_join = closed ? pts.size() : pts.size() - 1;
            for (std::size_t j = first_join; j < last_join; ++j) {
                const Point v = pts[j];
                const Point d1 = direction((j + pts.size() - 1) % pts.size()), d2 = direction(j);
                const double turn = cross(d1, d2);
                // No gap opens where the line goes straight on. A reversal also has a cross
                // product of zero, so the dot product is needed to tell them apart.
                if (std::abs(turn) < 1e-12 && dot(d1, d2) > 0) {
                    continue;
                }
                if (style.join == LineJoin::Round) {
                    disc(v);
                    continue;
                }
                // The quads of two segments overlap on the inside of a bend and leave a wedge on
                // the outside; this picks the outer side. Going right and then down, turn is 1 and
                // the normals point up and right.
                const double side = turn > 0 ? -1.0 : 1.0;
                const Point n1 = Point {-d1.y, d1.x} * (hw * side), n2 = Point {-d2.y, d2.x} * (hw * side);
                const double cos_turn = std::clamp(dot(d1, d2), -1.0, 1.0);
                // Miter length over stroke width, from the half-angle formula. A right angle gives
                // 1.414. At the default limit of 4 the cosine is -0.875, so bends of more than
                // about 151 degrees are cut off flat.
                const double ratio = std::sqrt(2.0 / std::max(1e-12, 1.0 + cos_turn));
                if (style.join == LineJoin::Miter && ratio <= style.miter_limit) {
                    const Point bisector = n1 + n2;
                    // The tip lies on the line between the two normals. For a right-angle bend at
                    // (10,0) with hw = 1, the normals (0,-1) and (1,0) give the tip (11,-1).
                    const Point tip = v + bisector * (hw * ratio / std::max(1e-12, length(bisector)));
                    add({v, v + n1, tip, v + n2});
                } else {
                    add({v, v + n1, v + n2});
                }
            }
        }
        return out;
    }

    // Settles the paint to either one colour or a gradient with its inverse transform, then blends
    // it into the layer wherever there is coverage. Returning early means the shape is not
    // painted.
    void fill(Coverage& coverage, FillRule rule, const Paint& paint, double paint_opacity, const Style& style, const Affine& ctm,
        const std::array<double, 4>& bounds, Layer& layer) {
        std::optional<Gradient> gradient;
        Rgba solid;
        if (paint.kind == Paint::Url) {
            // Must precede resolve_gradient, which reads it for stops declared as currentColor.
            // The gradient is resolved anew for each fill for the same reason.
            current_colour_ = style.colour;
            gradient = resolve_gradient(paint.id);
            if (!gradient || gradient->stops.empty()) {
                return;
            }
            // A single stop is a plain colour, and handling it here means gradient_colour has at
            // least two stops to work with.
            if (gradient->stops.size() == 1) {
                solid = gradient->stops[0].colour;
                gradient.reset();
            }
        } else {
            solid = paint.kind == Paint::Current ? style.colour : paint.colour;
        }
        // Device pixel centres back to the gradient's own coordinates.
        Affine to_gradient;
        if (gradient) {
            Affine space = ctm;
            if (!gradient->user_space) {
                const double bw = bounds[2] - bounds[0], bh = bounds[3] - bounds[1];
                // A perfectly horizontal or vertical line has a box without area, which cannot
                // carry a gradient in fractions of it, so nothing is painted.
                if (bw <= 0 || bh <= 0) {
                    return;
                }
                // Maps the unit square onto the bounding box: (0,0) goes to its upper left corner
                // and (1,1) to the opposite one.
                space = space * Affine {bw, 0, 0, bh, bounds[0], bounds[1]};
            }
            // From the inside out: the gradient's own transform, the bounding box, then the
            // shape's transform. The inverse of the product takes a pixel back in one step.
            const std::optional<Affine> inverse = (space * gradient->transform).inverse();
            if (!inverse) {
                return;
            }
            to_gradient = *inverse;
            if (gradient->radial) {
                // A focus outside the circle moves onto (just inside) its edge.
                auto& g = gradient->geometry;
                const Point c {g[0], g[1]}, f {g[3], g[4]};
                const double r = g[2], dist = length(f - c);
                // A circle without extent has no inside, so the whole shape lies beyond the last
                // stop and takes its colour.
                if (r <= 0) {
                    solid = gradient->stops.back().colour;
                    gradient.reset();
                } else if (dist > r * 0.999) {
                    // With the focus on or outside the circle, the quadratic in gradient_colour
                    // would no longer have exactly one usable solution for each point. Moving it
                    // to 0.999 of the radius keeps the direction towards it.
                    const Point moved = c + (f - c) * (r * 0.999 / dist);
                    g[3] = moved.x;
                    g[4] = moved.y;
                }
            } else {
                const auto& g = gradient->geometry;
                // Start and end coincide, so there is no axis to project on; the last stop's
                // colour is used, and gradient_colour is spared a division by zero.
                if (g[0] == g[2] && g[1] == g[3]) {
                    solid = gradient->stops.back().colour;
                    gradient.reset();
                }
            }
        }
        const auto opacity = static_cast<float>(paint_opacity);
        coverage.rasterise(rule, [&](int y, const std::vector<float>& row) {
            for (int x = 0; x < layer.width; ++x) {
                const float cov = row[static_cast<std::size_t>(x)];
                if (cov <= 0.0f) {
                    continue;
                }
                // Sampled at the pixel's centre, hence the halves. One sample serves the whole
                // pixel, while its edges are smoothed by the coverage.
                const Rgba c = gradient ? gradient_colour(*gradient, to_gradient.apply({x + 0.5, y + 0.5})) : solid;
                // Colour alpha, the fill or stroke opacity and the coverage multiply into one
                // alpha, and the straight colour is premultiplied by it as it goes into the layer.
                const float a = static_cast<float>(c.a) * opacity * cov;
                float* dst = layer.at(x, y);
                dst[0] = static_cast<float>(c.r) * a + dst[0] * (1.0f - a);
                dst[1] = static_cast<float>(c.g) * a + dst[1] * (1.0f - a);
                dst[2] = static_cast<float>(c.b) * a + dst[2] * (1.0f - a);
                dst[3] = a + dst[3] * (1.0f - a);
            }
        });
    }

    static Rgba gradient_colour(const Gradient& g, Point p) {
        double t;
        const auto& v = g.geometry;
        if (g.radial) {
            const Point c {v[0], v[1]}, f {v[3], v[4]};
            // Circles grow from the focus at t = 0 to the full circle at t = 1, with centre f + t
            // * cd and radius t * r. The wanted t is the one whose circle passes through p, which
            // gives a * t² - 2 * b * t + cc = 0.
            const Point cd = c - f, pd = p - f;
            const double a = dot(cd, cd) - v[2] * v[2], b = dot(pd, cd), cc = dot(pd, pd);
            const double disc = std::max(0.0, b * b - a * cc);
            // With the focus inside the circle a is negative, and this root is the one that is not
            // negative. For a centred focus, r = 10 and a point 5 away, a is -100, b is 0 and cc
            // is 25, so t = -50 / -100 = 0.5.
            t = std::abs(a) < 1e-12 ? (b != 0 ? cc / (2 * b) : 0.0) : (b - std::sqrt(disc)) / a;
        } else {
            const Point d {v[2] - v[0], v[3] - v[1]};
            // Projects the point on the axis from start to end: 0 at the start, 1 at the end, and
            // equal along lines perpendicular to the axis.
            t = dot(p - Point {v[0], v[1]}, d) / dot(d, d);
        }
        // Beyond either end the nearest stop's colour continues.
        t = std::clamp(t, 0.0, 1.0);
        const std::vector<GradientStop>& s = g.stops;
        if (t <= s.front().offset) {
            return s.front().colour;
        }
        for (std::size_t i = 1; i < s.size(); ++i) {
            // The first stop at or after t ends the interval. With stops at 0, 0.5, 0.5 and 1, t =
            // 0.5 takes the first of the pair and anything above starts from the second, which
            // gives a hard edge.
            if (t <= s[i].offset) {
                const double span = s[i].offset - s[i - 1].offset;
                const double k = span > 0 ? (t - s[i - 1].offset) / span : 1.0;
                const Rgba& a = s[i - 1].colour;
                const Rgba& b = s[i].colour;
                return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
            }
        }
        return s.back().colour;
    }

    // Owns the tree for the picture's lifetime and is not changed after construction, because
    // gradients_ points into it and draw_node recognises the root by its address.
    Node root_;
    std::map<std::string, const Node*> gradients_;
    std::optional<std::array<double, 4>> view_box_;
    bool stretch_ = false;
    bool slice_ = false;
    double align_x_ = 0.5;
    double align_y_ = 0.5;
    Vector2f intrinsic_;
    // Width and height of the user space shown, from the view box or the intrinsic size. Set by
    // each rasterise() call.
    Point viewport_size_;
    Rgba current_colour_;
};

} // namespace
} // namespace uiengine::detail::svg_reader

// ---- Entry point --------------------------------------------------------------

namespace uiengine::detail {

// Returns null and sets `error` if the XML cannot be read or the root is something else. The bytes
// need not outlive the call, as the tree holds its own strings. Faults in attribute values are not
// reported here; drawing falls back or skips the element.
std::unique_ptr<SvgPicture> parse_svg(std::string_view bytes, std::string& error) {
    using namespace svg_reader;
    std::optional<Node> root = XmlReader(bytes).read(error);
    if (!root) {
        return nullptr;
    }
    // Compared as written, prefix included, because the reader does not resolve namespaces.
    if (root->tag != "svg") {
        error = "the root element is <" + root->tag + ">, not <svg>";
        return nullptr;
    }
    return std::make_unique<Picture>(std::move(*root));
}

} // namespace uiengine::detail
