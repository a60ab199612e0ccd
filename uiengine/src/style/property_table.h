#pragma once
// Internal description of every property: how its value text is parsed,
// its keyword list, whether it inherits and whether it affects layout; and
// the shorthand expansion used by style sheets and inline style.

#include "uiengine/property.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uiengine {

// How a property's value text is read. The parser index stored in a
// property record is the number of the parser that produced it.
enum class ValueKind : std::uint8_t {
    Length,          // px, dp, %
    LengthAuto,      // auto | length
    LengthNone,      // none | length
    Number,
    Colour,
    Keyword,
    FontFamily,      // text, quotes removed
    CursorName,      // text
    Transform,       // none | translate()/scale()/rotate() list
    LineHeight,      // number | length
    FontWeight,      // normal | bold | 1..1000, stored as a keyword value
    ZIndex,          // auto | integer
    Nav,             // none | auto | "#id"
};

struct PropertyDefinition {
    PropertyId id;
    const char* name;
    ValueKind kind;
    bool inherited;
    bool affects_layout;
    std::vector<std::string> keywords;
};

namespace detail {

const PropertyDefinition& property_definition(PropertyId id);

// Parser indices recorded in property records.
enum ParserIndex : int { parser_keyword = 0, parser_number = 1, parser_length = 2, parser_colour = 3,
                         parser_string = 4, parser_transform = 5 };

// Parses the value text of one longhand property into `out` (value, unit,
// definition and parser index set). False when the text is not a valid
// value of the property.
bool parse_property_value(PropertyId id, std::string_view text, Property& out);

// Parses "name: value" for a longhand or shorthand into longhand records,
// appended to `out` in the shorthand's order. False (nothing appended) when
// the name is unknown or the value invalid.
bool parse_declaration(std::string_view name, std::string_view value,
                       std::vector<std::pair<PropertyId, Property>>& out);

// Whether a property can hold a record with this unit (Element::set_property
// refuses others).
bool property_accepts_unit(PropertyId id, Unit unit);

// Follows quotes and parentheses while text is read one character at a time.
struct BracketScanner {
    int depth = 0;
    char quote = 0;

    // Takes the next character; true when it stands outside quotes and
    // parentheses and is none of them itself.
    bool outside(char c);
};

// Splits value text at whitespace outside parentheses and quotes.
std::vector<std::string_view> split_value_tokens(std::string_view text);
std::string_view trim(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace detail
}  // namespace uiengine
