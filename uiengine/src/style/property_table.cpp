// The property table: names, keyword lists (their order is a public
// numbering), inheritance and layout flags, and the value parsers.

#include "style/property_table.h"

#include "uiengine/core.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace uiengine {

namespace {

using K = ValueKind;
using P = PropertyId;

// Returned by reference from property_keywords for an id outside the table, so it has to outlive
// the caller; a local empty vector would dangle.
const std::vector<std::string> kw_none;
const std::vector<std::string> kw_auto{"auto"};
const std::vector<std::string> kw_none_only{"none"};

// Row order is part of the contract: property_name, property_keywords and property_definition use
// the numeric PropertyId as an index into this vector. A row added out of enum order makes those
// lookups return another property's definition, so a new property needs its row at the position of
// its id.
std::vector<PropertyDefinition> build_table() {
    std::vector<PropertyDefinition> t;
    t.reserve(property_count);
    // The two flags are easy to swap: inherited comes first, then layout. Colours, for example,
    // pass false for layout, and color also passes true for inherited. Properties without keywords
    // leave the last argument out and get an empty list.
    auto add = [&](P id, const char* name, K kind, bool inherited, bool layout, std::vector<std::string> kws = {}) {
        t.push_back(PropertyDefinition{id, name, kind, inherited, layout, std::move(kws)});
    };
    add(P::Width, "width", K::LengthAuto, false, true, kw_auto);
    add(P::Height, "height", K::LengthAuto, false, true, kw_auto);
    add(P::MinWidth, "min-width", K::Length, false, true);
    add(P::MinHeight, "min-height", K::Length, false, true);
    add(P::MaxWidth, "max-width", K::LengthNone, false, true, kw_none_only);
    add(P::MaxHeight, "max-height", K::LengthNone, false, true, kw_none_only);
    add(P::Top, "top", K::LengthAuto, false, true, kw_auto);
    add(P::Right, "right", K::LengthAuto, false, true, kw_auto);
    add(P::Bottom, "bottom", K::LengthAuto, false, true, kw_auto);
    add(P::Left, "left", K::LengthAuto, false, true, kw_auto);
    add(P::MarginTop, "margin-top", K::LengthAuto, false, true, kw_auto);
    add(P::MarginRight, "margin-right", K::LengthAuto, false, true, kw_auto);
    add(P::MarginBottom, "margin-bottom", K::LengthAuto, false, true, kw_auto);
    add(P::MarginLeft, "margin-left", K::LengthAuto, false, true, kw_auto);
    add(P::PaddingTop, "padding-top", K::Length, false, true);
    add(P::PaddingRight, "padding-right", K::Length, false, true);
    add(P::PaddingBottom, "padding-bottom", K::Length, false, true);
    add(P::PaddingLeft, "padding-left", K::Length, false, true);
    add(P::BorderTopWidth, "border-top-width", K::Length, false, true);
    add(P::BorderRightWidth, "border-right-width", K::Length, false, true);
    add(P::BorderBottomWidth, "border-bottom-width", K::Length, false, true);
    add(P::BorderLeftWidth, "border-left-width", K::Length, false, true);
    add(P::BorderTopColor, "border-top-color", K::Colour, false, false);
    add(P::BorderRightColor, "border-right-color", K::Colour, false, false);
    add(P::BorderBottomColor, "border-bottom-color", K::Colour, false, false);
    add(P::BorderLeftColor, "border-left-color", K::Colour, false, false);
    add(P::BorderTopLeftRadius, "border-top-left-radius", K::Length, false, false);
    add(P::BorderTopRightRadius, "border-top-right-radius", K::Length, false, false);
    add(P::BorderBottomRightRadius, "border-bottom-right-radius", K::Length, false, false);
    add(P::BorderBottomLeftRadius, "border-bottom-left-radius", K::Length, false, false);
    // parse_keyword stores the position in the list, so here "none" is 0, "block" is 1 and "flex"
    // is 5. Inserting a name in the middle shifts the stored number of each one after it; append
    // instead.
    add(P::Display, "display", K::Keyword, false, true,
        {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table", "inline-table",
         "table-row", "table-row-group", "table-column", "table-column-group", "table-cell"});
    add(P::Position, "position", K::Keyword, false, true, {"static", "relative", "absolute", "fixed"});
    add(P::ZIndex, "z-index", K::ZIndex, false, false, kw_auto);
    add(P::BoxSizing, "box-sizing", K::Keyword, false, true, {"content-box", "border-box"});
    add(P::OverflowX, "overflow-x", K::Keyword, false, true, {"visible", "hidden", "auto", "scroll"});
    add(P::OverflowY, "overflow-y", K::Keyword, false, true, {"visible", "hidden", "auto", "scroll"});
    add(P::Visibility, "visibility", K::Keyword, true, false, {"visible", "hidden"});
    add(P::FlexDirection, "flex-direction", K::Keyword, false, true, {"row", "row-reverse", "column", "column-reverse"});
    add(P::FlexWrap, "flex-wrap", K::Keyword, false, true, {"nowrap", "wrap", "wrap-reverse"});
    add(P::FlexGrow, "flex-grow", K::Number, false, true);
    add(P::FlexShrink, "flex-shrink", K::Number, false, true);
    add(P::FlexBasis, "flex-basis", K::LengthAuto, false, true, kw_auto);
    add(P::JustifyContent, "justify-content", K::Keyword, false, true,
        {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"});
    add(P::AlignItems, "align-items", K::Keyword, false, true, {"flex-start", "flex-end", "center", "baseline", "stretch"});
    add(P::RowGap, "row-gap", K::Length, false, true);
    add(P::ColumnGap, "column-gap", K::Length, false, true);
    add(P::BackgroundColor, "background-color", K::Colour, false, false);
    add(P::Color, "color", K::Colour, true, false);
    add(P::ImageColor, "image-color", K::Colour, false, false);
    add(P::Opacity, "opacity", K::Number, false, false);
    add(P::FontFamily, "font-family", K::FontFamily, true, true);
    add(P::FontSize, "font-size", K::Length, true, true);
    // These two names are listed for property_keywords, but the positions 0 and 1 are not what
    // parsing stores: the FontWeight case of parse_property_value matches the words itself and
    // stores a weight.
    add(P::FontWeight, "font-weight", K::FontWeight, true, true, {"normal", "bold"});
    add(P::FontStyle, "font-style", K::Keyword, true, true, {"normal", "italic"});
    add(P::LineHeight, "line-height", K::LineHeight, true, true);
    add(P::LetterSpacing, "letter-spacing", K::Length, true, true);
    add(P::TextAlign, "text-align", K::Keyword, true, true, {"left", "right", "center", "justify"});
    add(P::TextTransform, "text-transform", K::Keyword, true, true, {"none", "capitalize", "uppercase", "lowercase"});
    add(P::WhiteSpace, "white-space", K::Keyword, true, true, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"});
    add(P::Cursor, "cursor", K::CursorName, true, false);
    add(P::Focus, "focus", K::Keyword, true, false, {"none", "auto"});
    add(P::TabIndex, "tab-index", K::Keyword, false, false, {"none", "auto"});
    add(P::PointerEvents, "pointer-events", K::Keyword, true, false, {"none", "auto"});
    add(P::Drag, "drag", K::Keyword, false, false, {"none", "drag", "drag-drop", "block", "clone"});
    // The list holds just the fixed words; the Nav kind also takes a "#name" string, which
    // parse_property_value handles after the keywords fail.
    add(P::NavUp, "nav-up", K::Nav, false, false, {"none", "auto"});
    add(P::NavRight, "nav-right", K::Nav, false, false, {"none", "auto"});
    add(P::NavDown, "nav-down", K::Nav, false, false, {"none", "auto"});
    add(P::NavLeft, "nav-left", K::Nav, false, false, {"none", "auto"});
    add(P::Transform, "transform", K::Transform, false, false, kw_none_only);
    return t;
}

// Built on the first call and constant from then on. Element addresses therefore stay stable,
// which matters because each successfully parsed Property keeps a pointer to its row in its
// definition field.
const std::vector<PropertyDefinition>& table() {
    static const std::vector<PropertyDefinition> t = build_table();
    return t;
}

// The keys are views of the name literals passed to add, so nothing is copied and they stay valid
// for the whole run. Lookup is case-sensitive: "width" is found and "Width" is not, unlike keyword
// values, which go through ieq.
const std::unordered_map<std::string_view, PropertyId>& name_map() {
    static const std::unordered_map<std::string_view, PropertyId> m = [] {
        std::unordered_map<std::string_view, PropertyId> r;
        for (const auto& d : table()) {
            r.emplace(d.name, d.id);
        }
        return r;
    }();
    return m;
}

// Compares byte by byte. The casts to unsigned char are needed because std::tolower has undefined
// behaviour for negative values, which a plain char can hold for non-ASCII bytes.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Reads a number and the unit text after it. False when the text does not
// start with a number.
bool split_number(std::string_view text, float& number, std::string_view& unit) {
    // The index only scans here; conversion happens later on the prefix it has covered. After the
    // scan, text before i is the number and text from i on is the unit.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Set by a digit on either side of the point, so "5." and ".5" are numbers while "+", "." and
    // "px" are refused.
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            digits = true;
        }
    }
    if (!digits) {
        return false;
    }
    // Exponent only when followed by a digit ("1e3"), so units starting with e stay units.
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E') &&
        (std::isdigit(static_cast<unsigned char>(text[i + 1])) ||
         ((text[i + 1] == '-' || text[i + 1] == '+') && i + 2 < text.size() &&
          std::isdigit(static_cast<unsigned char>(text[i + 2]))))) {
        // Steps over the e and the character after it, which is a digit or a sign. For "1e-3px" i
        // goes from 1 to 3, the loop takes the 3, and the unit is "px". For "2em" the condition
        // fails and the unit is "em".
        i += 2;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
    }
    // strtof needs a terminated string and a string_view gives none, hence the copy. Cutting it at
    // i also keeps strtof from reading forms the scan did not accept: "0x10" is the number 0 with
    // the unit "x10".
    const std::string number_text(text.substr(0, i));
    char* end = nullptr;
    const float v = std::strtof(number_text.c_str(), &end);
    // A value too large for a float, such as "1e99", comes back as infinity and is refused. The
    // outputs are still untouched at this point.
    if (!std::isfinite(v)) {
        return false;
    }
    number = v;
    unit = text.substr(i);
    return true;
}

// A length: px, dp, % or a bare number (taken as px).
bool parse_length(std::string_view text, Property& out) {
    float v = 0;
    std::string_view unit;
    if (!split_number(text, v, unit)) {
        return false;
    }
    Unit u;
    // The unit must follow the number directly: "10 px" yields the unit " px", which matches no
    // branch and fails.
    if (unit.empty() || ieq(unit, "px")) {
        u = Unit::Px;
    } else if (ieq(unit, "dp")) {
        u = Unit::Dp;
    } else if (unit == "%") {
        u = Unit::Percent;
    } else {
        return false;
    }
    // The value is stored as a float. The length lambda in parse_transform_function reads it back
    // with std::get<float>, which would throw if this became another type.
    out.value = v;
    out.unit = u;
    out.parser_index = detail::parser_length;
    return true;
}

// Any text after the number is a failure, so "10px" is refused here. Callers use that to try a
// plain number first and fall back to a length. As with parse_length, out is untouched on failure.
bool parse_number(std::string_view text, Property& out) {
    float v = 0;
    std::string_view unit;
    if (!split_number(text, v, unit) || !unit.empty()) {
        return false;
    }
    out.value = v;
    out.unit = Unit::Number;
    out.parser_index = detail::parser_number;
    return true;
}

// Yields the position of the match as an int, so "inline-block" for display gives 3. A miss leaves
// out unchanged, which lets callers chain another parser on the same Property.
bool parse_keyword(const PropertyDefinition& def, std::string_view text, Property& out) {
    for (std::size_t i = 0; i < def.keywords.size(); ++i) {
        if (ieq(text, def.keywords[i])) {
            out.value = static_cast<int>(i);
            out.unit = Unit::Keyword;
            out.parser_index = detail::parser_keyword;
            return true;
        }
    }
    return false;
}

std::string unquote(std::string_view text) {
    text = detail::trim(text);
    // The size test keeps a single quote character from counting as both ends of a pair, where
    // size() - 2 would wrap around. Text with different or missing end quotes is returned with its
    // quotes, and just one pair is removed.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        return std::string(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

// "A, 'B C'" -> "A, B C"
std::string parse_family_list(std::string_view text) {
    std::string result;
    std::size_t start = 0;
    bool in_quote = false;
    char quote = 0;
    // Runs one step past the end and treats that step as a comma, so the last name is flushed by
    // the same branch as the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        // Inside quotes only the same quote character matters, so a comma or the other kind of
        // quote stays part of the name.
        if (in_quote) {
            if (c == quote) {
                in_quote = false;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            in_quote = true;
            quote = c;
        } else if (c == ',') {
            const std::string name = unquote(text.substr(start, i - start));
            // Empty entries are dropped, so "A,,B" becomes "A, B", and a text of commas alone
            // gives an empty string.
            if (!name.empty()) {
                if (!result.empty()) {
                    result += ", ";
                }
                result += name;
            }
            start = i + 1;
        }
    }
    return result;
}

// One transform function "name(args)".
bool parse_transform_function(std::string_view name, std::string_view args, Transform& t) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The step at args.size() closes the last part. Empty arguments therefore give one empty part,
    // not zero parts, and the number parsers below then refuse it.
    for (std::size_t i = 0; i <= args.size(); ++i) {
        if (i == args.size() || args[i] == ',') {
            parts.push_back(detail::trim(args.substr(start, i - start)));
            start = i + 1;
        }
    }
    // Arguments may also be separated by spaces: "10px 20px" holds no comma, arrives as one part
    // and is split again here. Once a comma has split the list, the parts are left alone.
    if (parts.size() == 1 && parts[0].find(' ') != std::string_view::npos) {
        parts = detail::split_value_tokens(parts[0]);
    }
    // Parses into a temporary Property and copies out the number and unit, so the primitive's
    // fields change only on success.
    auto length = [](std::string_view s, float& v, Unit& u) {
        Property p;
        if (!parse_length(s, p)) {
            return false;
        }
        v = std::get<float>(p.value);
        u = p.unit;
        return true;
    };
    auto number = [](std::string_view s, float& v) {
        Property p;
        if (!parse_number(s, p)) {
            return false;
        }
        v = std::get<float>(p.value);
        return true;
    };
    const std::string n = detail::to_lower(name);
    TransformPrimitive p;
    // With one argument, or with the single-axis forms, the other axis keeps the default of
    // TransformPrimitive. The single-axis forms take exactly one argument.
    if (n == "translate" || n == "translatex" || n == "translatey") {
        p.kind = TransformPrimitive::Kind::Translate;
        if (n == "translate") {
            if (parts.empty() || parts.size() > 2 || !length(parts[0], p.x, p.unit_x)) {
                return false;
            }
            if (parts.size() == 2 && !length(parts[1], p.y, p.unit_y)) {
                return false;
            }
        } else if (parts.size() != 1 || !length(parts[0], n == "translatex" ? p.x : p.y,
                                                n == "translatex" ? p.unit_x : p.unit_y)) {
            return false;
        }
    } else if (n == "scale" || n == "scalex" || n == "scaley") {
        p.kind = TransformPrimitive::Kind::Scale;
        // Both factors start at 1 so that the single-axis forms leave the other axis unscaled:
        // "scalex(2)" gives x 2 and y 1.
        p.unit_x = p.unit_y = Unit::Number;
        p.x = p.y = 1.0f;
        if (n == "scale") {
            if (parts.empty() || parts.size() > 2 || !number(parts[0], p.x)) {
                return false;
            }
            // One factor applies to both axes, and a second one then overwrites y: "scale(2)"
            // gives 2 and 2, "scale(2, 3)" gives 2 and 3.
            p.y = p.x;
            if (parts.size() == 2 && !number(parts[1], p.y)) {
                return false;
            }
        } else if (parts.size() != 1 || !number(parts[0], n == "scalex" ? p.x : p.y)) {
            return false;
        }
    } else if (n == "rotate") {
        p.kind = TransformPrimitive::Kind::Rotate;
        // The angle is kept in x and in degrees, whatever unit was written.
        p.unit_x = p.unit_y = Unit::Deg;
        float v = 0;
        std::string_view unit;
        if (parts.size() != 1 || !split_number(parts[0], v, unit)) {
            return false;
        }
        if (unit.empty() || ieq(unit, "deg")) {
            p.x = v;
        } else if (ieq(unit, "rad")) {
            // Multiplies by 180/pi, so 3.14159rad is stored as about 180.
            p.x = v * 57.29577951308232f;
        } else {
            return false;
        }
    } else {
        return false;
    }
    // Appended after all arguments have been accepted, so a refused function adds nothing to the
    // list. Primitives keep the order in which they were written.
    t.primitives.push_back(p);
    return true;
}

// "none" yields a Transform with an empty list, not a null pointer. The list is built in a fresh
// object and handed to out at the end, so an error in a later function leaves out as it was.
bool parse_transform(std::string_view text, Property& out) {
    auto t = std::make_shared<Transform>();
    if (!ieq(text, "none")) {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            if (i >= text.size()) {
                break;
            }
            // The function name is whatever lies between i and the next opening bracket. Trailing
            // text without a bracket, as in "rotate(5deg) x", fails the whole value.
            const std::size_t open = text.find('(', i);
            if (open == std::string_view::npos) {
                return false;
            }
            // Takes the first closing bracket, so arguments cannot contain brackets of their own.
            const std::size_t close = text.find(')', open);
            if (close == std::string_view::npos) {
                return false;
            }
            if (!parse_transform_function(detail::trim(text.substr(i, open - i)),
                                          text.substr(open + 1, close - open - 1), *t)) {
                return false;
            }
            i = close + 1;
        }
    }
    out.value = TransformPtr(std::move(t));
    out.unit = Unit::Transform;
    out.parser_index = detail::parser_transform;
    return true;
}

}  // namespace

// An id outside the table gives an empty string, never null, so the result can be used as a C
// string without a check.
const char* property_name(PropertyId id) {
    const int i = static_cast<int>(id);
    return i >= 0 && i < property_count ? table()[static_cast<std::size_t>(i)].name : "";
}

// Finds single properties only. Shorthand names such as "margin" have no row and return nullopt;
// parse_declaration deals with them.
std::optional<PropertyId> find_property(std::string_view name) {
    const auto& m = name_map();
    const auto it = m.find(name);
    if (it == m.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The reference points into the static table or at kw_none, so callers may keep it. A keyword's
// position in it is the number parse_keyword stores.
const std::vector<std::string>& property_keywords(PropertyId id) {
    const int i = static_cast<int>(id);
    return i >= 0 && i < property_count ? table()[static_cast<std::size_t>(i)].keywords : kw_none;
}

// Unlike the two lookups above that check the id, this and the next function index the table
// directly and need a valid id.
bool property_inherits(PropertyId id) { return detail::property_definition(id).inherited; }
bool property_affects_layout(PropertyId id) { return detail::property_definition(id).affects_layout; }

// Overwrites in place each primitive of the same kind, which keeps its position in the list, and
// appends when there is none. Position matters because transforms are generally not commutative.
// With translate, rotate, translate in the list, setting a translate changes both the first and
// the third.
void Transform::set_primitive(const TransformPrimitive& p) {
    bool replaced = false;
    for (auto& q : primitives) {
        if (q.kind == p.kind) {
            q = p;
            replaced = true;
        }
    }
    if (!replaced) {
        primitives.push_back(p);
    }
}

// Integer values, keyword positions included, are converted; strings, colours and transforms give
// 0.
float Property::as_float() const {
    if (const float* f = std::get_if<float>(&value)) {
        return *f;
    }
    if (const int* i = std::get_if<int>(&value)) {
        return static_cast<float>(*i);
    }
    return 0.0f;
}

int Property::as_int() const {
    if (const int* i = std::get_if<int>(&value)) {
        return *i;
    }
    if (const float* f = std::get_if<float>(&value)) {
        // Truncation toward zero, kept inside the int range.
        const float v = *f;
        // Written as a negated comparison so that NaN, which fails every ordered comparison, also
        // lands here and becomes 0. The bound is exactly INT32_MIN, so that value and anything
        // lower return INT32_MIN.
        if (!(v > -2147483648.0f)) {
            return v != v ? 0 : INT32_MIN;
        }
        // The bound is 2^31, one above INT32_MAX, because INT32_MAX itself has no exact float.
        // Without these two checks the cast below would be undefined for values outside the int
        // range.
        if (!(v < 2147483648.0f)) {
            return INT32_MAX;
        }
        return static_cast<int>(v);
    }
    return 0;
}

// The unit is compared first, so 10px and 10dp differ even though both hold 10. The definition and
// parser_index fields play no part in the result.
bool Property::same_value(const Property& o) const {
    if (unit != o.unit) {
        return false;
    }
    if (const auto* a = std::get_if<TransformPtr>(&value)) {
        const auto* b = std::get_if<TransformPtr>(&o.value);
        if (!b) {
            return false;
        }
        // Same pointer, or both null, means equal without looking inside. Otherwise the pointed-to
        // transforms are compared, since plain variant equality would compare addresses and call
        // two separately parsed copies of one transform different.
        if (*a == *b) {
            return true;
        }
        return *a && *b && **a == **b;
    }
    // Variant equality also requires the same stored type, so an int 1 and a float 1 are not the
    // same value.
    return value == o.value;
}

namespace detail {

// There is no range check: the id must be a real property. Callers that might hold an invalid id
// have to test it first, as property_name does.
const PropertyDefinition& property_definition(PropertyId id) {
    return table()[static_cast<std::size_t>(id)];
}

// Returns a view into the caller's text, so the result lives no longer than that text. Text of
// spaces alone becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string to_lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Must be fed each character in order, since quote and depth carry the state between calls. It
// returns true for characters outside quotes and brackets; the delimiters themselves return false.
// For "a(b)c" the answers are true, false, false, false, true.
bool BracketScanner::outside(char c) {
    // Quotes are tested before brackets, so a bracket inside a quoted string does not change the
    // depth.
    if (quote) {
        if (c == quote) {
            quote = 0;
        }
        return false;
    }
    if (c == '"' || c == '\'') {
        quote = c;
        return false;
    }
    if (c == '(') {
        ++depth;
        return false;
    }
    // A closing bracket with nothing open does not push the depth below zero; it counts as
    // ordinary text and returns true.
    if (c == ')' && depth > 0) {
        --depth;
        return false;
    }
    return depth == 0;
}

// Splits on white space outside quotes and brackets, so "rgb(1, 2, 3) 4px" is two tokens. The
// tokens are views into text and must not outlive it. Runs of spaces produce no empty tokens.
std::vector<std::string_view> split_value_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    BracketScanner scan;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The scanner call has to stand first in the condition. Behind the isspace test it would
        // see only spaces and would miss the quotes and brackets it needs to track.
        if (scan.outside(c) && std::isspace(static_cast<unsigned char>(c))) {
            if (start != std::string_view::npos) {
                tokens.push_back(text.substr(start, i - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = i;
        }
    }
    if (start != std::string_view::npos) {
        tokens.push_back(text.substr(start));
    }
    return tokens;
}

// The single entry point for one property's text. It works on a local Property and writes out only
// after success, so a failed parse leaves the caller's old value intact. Empty text fails for
// every kind.
bool parse_property_value(PropertyId id, std::string_view text, Property& out) {
    const PropertyDefinition& def = property_definition(id);
    text = trim(text);
    if (text.empty()) {
        return false;
    }
    Property p;
    bool ok = false;
    switch (def.kind) {
    case ValueKind::Length:
        ok = parse_length(text, p);
        break;
    case ValueKind::LengthAuto:
    case ValueKind::LengthNone:
        // The accepted words come from the table row, "auto" or "none" here. parse_keyword leaves
        // p untouched on a miss, so parse_length can use the same p.
        ok = parse_keyword(def, text, p) || parse_length(text, p);
        break;
    case ValueKind::Number:
        ok = parse_number(text, p);
        break;
    case ValueKind::Colour: {
        Colour c;
        ok = parse_colour(text, c);
        if (ok) {
            p.value = c;
            p.unit = Unit::Colour;
            p.parser_index = parser_colour;
        }
        break;
    }
    case ValueKind::Keyword:
        ok = parse_keyword(def, text, p);
        break;
    case ValueKind::FontFamily:
        // Any non-empty text is accepted, and cursor names below work the same way: nothing here
        // checks that the font or cursor exists.
        p.value = parse_family_list(text);
        p.unit = Unit::String;
        p.parser_index = parser_string;
        ok = true;
        break;
    case ValueKind::CursorName:
        p.value = unquote(text);
        p.unit = Unit::String;
        p.parser_index = parser_string;
        ok = true;
        break;
    case ValueKind::Transform:
        ok = parse_transform(text, p);
        break;
    case ValueKind::LineHeight:
        // The order decides the meaning of a bare number: "1.5" is kept with Unit::Number. With
        // parse_length first it would turn into 1.5px.
        ok = parse_number(text, p) || parse_length(text, p);
        break;
    case ValueKind::FontWeight: {
        if (ieq(text, "normal")) {
            // The stored integer is the weight, not a position in the keyword list, although the
            // unit is Keyword. Code reading a font weight must not use it as an index.
            p = Property::keyword(style::font_weight_normal);
            ok = true;
        } else if (ieq(text, "bold")) {
            p = Property::keyword(style::font_weight_bold);
            ok = true;
        } else {
            Property n;
            if (parse_number(text, n)) {
                const float w = std::get<float>(n.value);
                // The range is tested on the float before the cast, which drops any fraction:
                // "450.7" is stored as 450, while "0" and "1001" are refused.
                if (w >= 1.0f && w <= 1000.0f) {
                    p = Property::keyword(static_cast<int>(w));
                    ok = true;
                }
            }
        }
        if (ok) {
            p.parser_index = parser_keyword;
        }
        break;
    }
    case ValueKind::ZIndex:
        ok = parse_keyword(def, text, p);
        if (!ok) {
            // Only whole numbers pass: "3", "3.0" and "-1" do, "1.5" does not. The value stays a
            // float with Unit::Number, so readers get the integer through as_int.
            ok = parse_number(text, p) && std::get<float>(p.value) == std::floor(std::get<float>(p.value));
        }
        break;
    case ValueKind::Nav:
        if (parse_keyword(def, text, p)) {
            ok = true;
        } else {
            const std::string s = unquote(text);
            // The length test refuses a lone "#". The stored string keeps its "#", and quotes
            // around it are already gone.
            if (s.size() > 1 && s[0] == '#') {
                p.value = s;
                p.unit = Unit::String;
                p.parser_index = parser_string;
                ok = true;
            }
        }
        break;
    }
    if (!ok) {
        return false;
    }
    // Set last because some branches above assign a whole new Property to p, which would wipe an
    // earlier value. The row it points to belongs to the static table, so the pointer never needs
    // freeing.
    p.definition = &def;
    out = std::move(p);
    return true;
}

// Judges the unit alone and does not look at the value. It is a little wider than the parser:
// length kinds take Unit::Number here, although parse_length records a bare number as Px. A new
// unit in parse_property_value needs a matching entry here.
bool property_accepts_unit(PropertyId id, Unit unit) {
    const PropertyDefinition& def = property_definition(id);
    // "No unit" records are kept as given (hosts may pass an unknown unit).
    if (unit == Unit::None) {
        return true;
    }
    switch (def.kind) {
    case ValueKind::Length:
        return unit == Unit::Px || unit == Unit::Dp || unit == Unit::Percent || unit == Unit::Number;
    case ValueKind::LengthAuto:
    case ValueKind::LengthNone:
        return unit == Unit::Px || unit == Unit::Dp || unit == Unit::Percent || unit == Unit::Number ||
               unit == Unit::Keyword;
    case ValueKind::Number:
        return unit == Unit::Number;
    case ValueKind::Colour:
        return unit == Unit::Colour;
    case ValueKind::Keyword:
    case ValueKind::FontWeight:
        return unit == Unit::Keyword;
    case ValueKind::FontFamily:
    case ValueKind::CursorName:
        return unit == Unit::String;
    case ValueKind::Transform:
        return unit == Unit::Transform;
    case ValueKind::LineHeight:
        return unit == Unit::Number || unit == Unit::Px || unit == Unit::Dp || unit == Unit::Percent;
    case ValueKind::ZIndex:
        return unit == Unit::Keyword || unit == Unit::Number;
    case ValueKind::Nav:
        return unit == Unit::Keyword || unit == Unit::String;
    }
    return false;
}

namespace {

using Out = std::vector<std::pair<PropertyId, Property>>;

// Expands 1-4 values into top, right, bottom, left in CSS order.
bool four_sides(std::string_view value, const std::array<PropertyId, 4>& ids, Out& out) {
    const auto tokens = split_value_tokens(value);
    if (tokens.empty() || tokens.size() > 4) {
        return false;
    }
    // A missing side copies the opposite one, and a missing right copies top: "1px 2px 3px" gives
    // top 1, right 2, bottom 3 and left 2.
    std::array<std::string_view, 4> v;
    switch (tokens.size()) {
    case 1: v = {tokens[0], tokens[0], tokens[0], tokens[0]}; break;
    case 2: v = {tokens[0], tokens[1], tokens[0], tokens[1]}; break;
    case 3: v = {tokens[0], tokens[1], tokens[2], tokens[1]}; break;
    default: v = {tokens[0], tokens[1], tokens[2], tokens[3]}; break;
    }
    // Results are collected here first, so a bad fourth value does not leave three sides already
    // appended to out.
    Out parsed;
    for (int i = 0; i < 4; ++i) {
        Property p;
        if (!parse_property_value(ids[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i)], p)) {
            return false;
        }
        parsed.emplace_back(ids[static_cast<std::size_t>(i)], std::move(p));
    }
    out.insert(out.end(), parsed.begin(), parsed.end());
    return true;
}

// "border" and "border-<side>": widths and a colour in any order; style
// keywords are accepted and ignored ("none" and "hidden" give width 0).
bool border_shorthand(std::string_view value, const std::vector<int>& sides, Out& out) {
    // Both arrays use the side numbers 0 top, 1 right, 2 bottom, 3 left. parse_declaration passes
    // those numbers in sides, so the three places must agree.
    static const PropertyId widths[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth};
    static const PropertyId colours[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor};
    static const char* const styles[] = {"solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset"};
    Property width;
    Property colour;
    bool has_width = false;
    bool has_colour = false;
    for (std::string_view tok : split_value_tokens(value)) {
        Property p;
        // The top side stands in for all sides while parsing. Once a width is set this branch is
        // skipped, so in "1px 2px" the second length is not taken as another width.
        if (!has_width && parse_property_value(P::BorderTopWidth, tok, p)) {
            width = p;
            has_width = true;
        } else if (!has_colour && parse_property_value(P::BorderTopColor, tok, p)) {
            colour = p;
            has_colour = true;
        } else if (ieq(tok, "none") || ieq(tok, "hidden")) {
            // This branch does not look at has_width, so "2px none" ends with width 0. The
            // Property is built by hand, so the definition and parser index that parsing would
            // have filled in are set here.
            width = Property(0.0f, Unit::Px);
            width.definition = &property_definition(P::BorderTopWidth);
            width.parser_index = parser_length;
            has_width = true;
        } else {
            bool style_keyword = false;
            for (const char* s : styles) {
                style_keyword = style_keyword || ieq(tok, s);
            }
            if (!style_keyword) {
                return false;
            }
        }
    }
    // A style word alone, as in "solid", sets neither part, so the declaration is refused instead
    // of succeeding with no output.
    if (!has_width && !has_colour) {
        return false;
    }
    // Only the parts that were given are emitted: a colour alone leaves the widths out of the
    // result. Each copy gets its own side's definition, because the parsed one still points to the
    // top side. Widths for all sides come before the colours.
    for (int s : sides) {
        if (has_width) {
            Property w = width;
            w.definition = &property_definition(widths[s]);
            out.emplace_back(widths[s], w);
        }
    }
    for (int s : sides) {
        if (has_colour) {
            Property c = colour;
            c.definition = &property_definition(colours[s]);
            out.emplace_back(colours[s], c);
        }
    }
    return true;
}

bool flex_shorthand(std::string_view value, Out& out) {
    const auto tokens = split_value_tokens(value);
    // The starting values are grow 0, shrink 1, basis auto. "none" then gives 0 0 auto and "auto"
    // gives 1 1 auto.
    Property grow(0.0f, Unit::Number);
    Property shrink(1.0f, Unit::Number);
    Property basis = Property::keyword(style::auto_keyword);
    if (tokens.size() == 1 && ieq(tokens[0], "none")) {
        shrink = Property(0.0f, Unit::Number);
    } else if (tokens.size() == 1 && ieq(tokens[0], "auto")) {
        grow = Property(1.0f, Unit::Number);
    } else if (tokens.empty() || tokens.size() > 3) {
        return false;
    } else {
        std::size_t i = 0;
        Property p;
        if (parse_number(tokens[0], p)) {
            grow = p;
            ++i;
            // A leading number changes the default basis from auto to 0px: "2" gives 2 1 0px. A
            // second plain number is read as shrink, so "1 5" means shrink 5, not a basis of 5px.
            basis = Property(0.0f, Unit::Px);
            if (i < tokens.size() && parse_number(tokens[i], p)) {
                shrink = p;
                ++i;
            }
        } else {
            // The value starts with a basis, as in "100px", which gives 1 1 100px. Nothing may
            // follow it, because i stays at 0 and the basis is the last token read.
            grow = Property(1.0f, Unit::Number);
        }
        if (i < tokens.size()) {
            if (!parse_property_value(P::FlexBasis, tokens[i], p)) {
                return false;
            }
            basis = p;
            ++i;
        }
        // Refuses leftovers in the wrong order: in "1 10px 2" the basis is token two, i stops at 2
        // and the size is 3.
        if (i != tokens.size()) {
            return false;
        }
    }
    // Needed for parsed values as well as defaults, since parse_number does not set the
    // definition. The basis may be a keyword or a length, so its parser index follows its unit.
    grow.definition = &property_definition(P::FlexGrow);
    shrink.definition = &property_definition(P::FlexShrink);
    basis.definition = &property_definition(P::FlexBasis);
    grow.parser_index = shrink.parser_index = parser_number;
    basis.parser_index = basis.unit == Unit::Keyword ? parser_keyword : parser_length;
    out.emplace_back(P::FlexGrow, grow);
    out.emplace_back(P::FlexShrink, shrink);
    out.emplace_back(P::FlexBasis, basis);
    return true;
}

bool two_values(std::string_view value, PropertyId a, PropertyId b, Out& out) {
    const auto tokens = split_value_tokens(value);
    if (tokens.empty() || tokens.size() > 2) {
        return false;
    }
    Property pa;
    Property pb;
    // One value serves both properties. Both are parsed before either is appended, so a failure
    // leaves out unchanged.
    if (!parse_property_value(a, tokens[0], pa) || !parse_property_value(b, tokens.size() == 2 ? tokens[1] : tokens[0], pb)) {
        return false;
    }
    out.emplace_back(a, pa);
    out.emplace_back(b, pb);
    return true;
}

}  // namespace

// Turns one name and value pair into one or more longhand properties appended to out, keeping what
// is already there. Single properties are tried first through find_property, then the shorthands
// by name. False means an unknown name or a bad value, and in both cases nothing was appended.
bool parse_declaration(std::string_view name, std::string_view value, Out& out) {
    name = trim(name);
    value = trim(value);
    if (const auto id = find_property(name)) {
        Property p;
        if (!parse_property_value(*id, value, p)) {
            return false;
        }
        out.emplace_back(*id, std::move(p));
        return true;
    }
    if (name == "margin") {
        return four_sides(value, {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft}, out);
    }
    if (name == "padding") {
        return four_sides(value, {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft}, out);
    }
    if (name == "border-width") {
        return four_sides(value, {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth}, out);
    }
    if (name == "border-color") {
        return four_sides(value, {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor}, out);
    }
    if (name == "border-radius") {
        // CSS corner order: top-left, top-right, bottom-right, bottom-left.
        return four_sides(value,
                          {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                           P::BorderBottomLeftRadius},
                          out);
    }
    if (name == "border") {
        return border_shorthand(value, {0, 1, 2, 3}, out);
    }
    if (name == "border-top") {
        return border_shorthand(value, {0}, out);
    }
    if (name == "border-right") {
        return border_shorthand(value, {1}, out);
    }
    if (name == "border-bottom") {
        return border_shorthand(value, {2}, out);
    }
    if (name == "border-left") {
        return border_shorthand(value, {3}, out);
    }
    if (name == "background") {
        Property p;
        // These words become a colour with zero alpha without going through the parser, so the
        // parser index and definition are filled in by hand. Other values are parsed whole as a
        // single background-color.
        if (ieq(value, "none") || ieq(value, "transparent")) {
            p = Property::colour(Colour{0, 0, 0, 0});
            p.parser_index = parser_colour;
            p.definition = &property_definition(P::BackgroundColor);
        } else if (!parse_property_value(P::BackgroundColor, value, p)) {
            return false;
        }
        out.emplace_back(P::BackgroundColor, std::move(p));
        return true;
    }
    if (name == "flex") {
        return flex_shorthand(value, out);
    }
    if (name == "gap") {
        // The first value is the row gap and the second the column gap: "4px 8px" gives row 4px
        // and column 8px.
        return two_values(value, P::RowGap, P::ColumnGap, out);
    }
    if (name == "overflow") {
        // The order is x, then y: "hidden scroll" hides horizontally and scrolls vertically.
        return two_values(value, P::OverflowX, P::OverflowY, out);
    }
    return false;
}

}  // namespace detail
}  // namespace uiengine
