#pragma once
// The theme in style sheets and markup.
//
// PropertyParserColorHack parses every colour value the engine reads (style
// sheets, inline styles, property text): "#rgb", "#rgba", "#rrggbb",
// "#rrggbbaa", "rgb(r, g, b)" and "rgba(r, g, b, a)" (channels as integers or
// percentages, alpha from 0 to 1 or a percentage), and names, case-insensitive:
// the basic HTML colours and the 93 theme colour names. The names map is
// rebuilt whenever a parser is built (once per UI start-up) with the theme's
// values at that moment: a theme colour changed later keeps its old value in
// style sheets, while the style setters read the new one.
//
// ElementColor is the element of the tag "talvex-color": an inline element
// whose text takes the theme's Primary, Secondary, Warning, Danger or Success
// colour when it carries the attribute "primary", "secondary", "warning",
// "danger" or "success" (names exact and case-sensitive; values unread).
//
// Threads: both are installed on the UI thread during UI start-up; the names
// map is only read afterwards.

#include <string_view>
#include <vector>

#include "talvexui/theme.h"
#include "uiengine/element.h"

namespace talvexui {

class PropertyParserColorHack {
public:
    // Fills the process-wide names map from the built-in colours and the
    // theme as it is now.
    PropertyParserColorHack();
    virtual ~PropertyParserColorHack() = default;
    // False when the text is not a colour; the colour otherwise.
    virtual bool parse_value(std::string_view text, Color& out) const;
};

class ElementColor : public uiengine::Element {
public:
    // Display inline.
    explicit ElementColor(const std::string& tag);
    ~ElementColor() override = default;

protected:
    void on_attribute_change(const std::vector<std::string>& changed) override;
};

// Makes ElementColor the element of the tag "talvex-color".
void register_color_element();
// Builds a parser (which refills the names map) and makes it the engine's
// colour parser. The parser lives until the process ends.
void install_color_parser_hack();

} // namespace talvexui
