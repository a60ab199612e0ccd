#pragma once
// Style properties: their ids, units, values and the keyword lists whose
// numbering callers (and mods, through the host) rely on.
//
// Keyword numbers are part of the interface: a keyword property stores the
// index of the keyword in its list (for example display: 5 is flex), and
// hosts pass these numbers through unchanged. Never reorder a list.

#include "uiengine/types.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace uiengine {

// Every longhand property the engine knows, in a fixed order (8-bit ids).
enum class PropertyId : std::uint8_t {
    Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight,
    Top, Right, Bottom, Left,
    MarginTop, MarginRight, MarginBottom, MarginLeft,
    PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
    BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
    BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
    BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius,
    Display, Position, ZIndex, BoxSizing, OverflowX, OverflowY, Visibility,
    FlexDirection, FlexWrap, FlexGrow, FlexShrink, FlexBasis, JustifyContent, AlignItems,
    RowGap, ColumnGap,
    BackgroundColor, Color, ImageColor, Opacity,
    FontFamily, FontSize, FontWeight, FontStyle, LineHeight, LetterSpacing,
    TextAlign, TextTransform, WhiteSpace,
    Cursor, Focus, TabIndex, PointerEvents, Drag,
    NavUp, NavRight, NavDown, NavLeft,
    Transform,
    Count
};
constexpr int property_count = static_cast<int>(PropertyId::Count);

// The unit of a property value. `None` is "no unit": a value that carries it
// is kept and reported as given, and resolves to 0 wherever a length is
// needed.
enum class Unit : std::uint8_t {
    None = 0,
    Number,
    Px,
    Dp,       // density-independent pixel: px = dp x the context's dp ratio
    Percent,
    Deg,
    Keyword,  // value is the int index into the property's keyword list
    Colour,
    String,
    Transform,
};

// One step of a 2D transform. Translations carry a unit per axis (px, dp, or
// percent of the element's own border box); scale is a plain factor; rotate
// keeps its angle in degrees in `x`.
struct TransformPrimitive {
    enum class Kind : std::uint8_t { Translate, Scale, Rotate };
    Kind kind = Kind::Translate;
    float x = 0.0f;
    float y = 0.0f;
    Unit unit_x = Unit::Px;
    Unit unit_y = Unit::Px;
    bool operator==(const TransformPrimitive&) const = default;

    static TransformPrimitive translate(float x, float y, Unit unit) { return {Kind::Translate, x, y, unit, unit}; }
    static TransformPrimitive scale(float x, float y) { return {Kind::Scale, x, y, Unit::Number, Unit::Number}; }
    static TransformPrimitive rotate(float degrees) { return {Kind::Rotate, degrees, 0.0f, Unit::Deg, Unit::Deg}; }
};

// An ordered list of primitives, applied first to last about the centre of
// the element's border box.
struct Transform {
    std::vector<TransformPrimitive> primitives;

    // Puts `p` in place of every primitive of the same kind; appends it when
    // there is none.
    void set_primitive(const TransformPrimitive& p);
    bool operator==(const Transform&) const = default;
};
using TransformPtr = std::shared_ptr<const Transform>;

// Where a property came from (style sheet name, line, rule text); shared by
// every property of one declaration block.
struct PropertySource {
    std::string url;
    int line = 0;
    std::string rule;
};

// Opaque per-property description owned by the engine (name, parser, flags).
struct PropertyDefinition;

using PropertyValue = std::variant<std::monostate, float, int, Colour, std::string, TransformPtr>;

// A property record: value, unit, where it came from and how it was parsed.
// Records built by code normally carry specificity -1, no definition, parser
// index -1 and no source.
struct Property {
    PropertyValue value;
    Unit unit = Unit::None;
    int specificity = -1;
    const PropertyDefinition* definition = nullptr;
    int parser_index = -1;
    std::shared_ptr<const PropertySource> source;

    Property() = default;
    Property(float v, Unit u) : value(v), unit(u) {}
    static Property keyword(int index) { Property p; p.value = index; p.unit = Unit::Keyword; return p; }
    static Property colour(Colour c) { Property p; p.value = c; p.unit = Unit::Colour; return p; }
    static Property string(std::string s, Unit u = Unit::String) { Property p; p.value = std::move(s); p.unit = u; return p; }
    static Property transform(TransformPtr t) { Property p; p.value = std::move(t); p.unit = Unit::Transform; return p; }

    // Numeric view: the float, or the int converted; 0 for other values.
    float as_float() const;
    // Integer view: the int, or the float truncated; 0 for other values.
    int as_int() const;
    // Same value and unit (the bookkeeping fields are not compared).
    bool same_value(const Property& o) const;
};

// Name of a property ("margin-left"), and the id of a name (case-sensitive,
// as in style sheets). Shorthands have no id.
const char* property_name(PropertyId id);
std::optional<PropertyId> find_property(std::string_view name);
// The keyword list of a property in index order ("none", "block", ...);
// empty for properties without keywords.
const std::vector<std::string>& property_keywords(PropertyId id);
// Whether a property inherits from the parent when an element does not set it.
bool property_inherits(PropertyId id);
// Whether a change of the property can move or resize boxes.
bool property_affects_layout(PropertyId id);

// Keyword indices of the properties, in the order the lists are numbered.
namespace style {
enum class Display : int { None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable,
                           TableRow, TableRowGroup, TableColumn, TableColumnGroup, TableCell };
enum class Position : int { Static, Relative, Absolute, Fixed };
enum class BoxSizing : int { ContentBox, BorderBox };
enum class Overflow : int { Visible, Hidden, Auto, Scroll };
enum class Visibility : int { Visible, Hidden };
enum class FlexDirection : int { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : int { NoWrap, Wrap, WrapReverse };
enum class JustifyContent : int { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : int { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class FontStyle : int { Normal, Italic };
enum class TextAlign : int { Left, Right, Center, Justify };
enum class TextTransform : int { None, Capitalize, Uppercase, Lowercase };
enum class WhiteSpace : int { Normal, Pre, NoWrap, PreWrap, PreLine };
enum class Drag : int { None, Drag, DragDrop, Block, Clone };
enum class PointerEvents : int { None, Auto };
enum class TabIndex : int { None, Auto };
enum class Focus : int { None, Auto };
enum class Nav : int { None, Auto };
// Keyword 0 of width, height, margins, insets, flex-basis and z-index.
constexpr int auto_keyword = 0;
// Keyword 0 of max-width and max-height.
constexpr int none_keyword = 0;
// font-weight stores the weight itself as its keyword value.
constexpr int font_weight_normal = 400;
constexpr int font_weight_bold = 700;
}  // namespace style

}  // namespace uiengine
