// The theme-aware colour parser and the "talvex-color" element.

#include "talvexui/color_parser.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "state/style_state.h"
#include "talvexui/element.h"
#include "uiengine/core.h"

namespace talvexui {

namespace {

// Resolves colour text for the engine and gives theme colours an element form. Constructing a
// PropertyParserColorHack fills the named-colour map in the shared style state, and parse_value
// then sends text to the engine's hex reader, to parse_rgb or to a lookup in that map, depending
// on how it starts. install_color_parser_hack builds a parser, keeps it in the process state and
// gives the engine a callback into it. ElementColor works apart from all this and takes its colour
// from attribute names.
std::unordered_map<std::string, Color>& named_colors() {
    return detail::style_state().named_colors;
}

// Only A to Z change, whatever the locale; other bytes, such as those of UTF-8 letters, pass
// through.
std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Leading spaces and a plus sign go, as a C library number reading skips
// them.
std::string_view number_start(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    // std::from_chars accepts a minus sign but no plus, so one plus is dropped here. A second one
    // makes the number unreadable, and "++5" gives 0.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return text;
}

// A decimal number from the start of the text; reading stops at the first
// character that does not belong. 0 when there is none; a number too large
// to hold reads as the largest of its sign.
float read_float(std::string_view text) {
    text = number_start(text);
    float value = 0.0f;
    // from_chars leaves value as it was when nothing can be read, so the 0 set above stands for
    // empty or unreadable text.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range) {
        value = !text.empty() && text.front() == '-' ? -FLT_MAX : FLT_MAX;
    }
    return value;
}

// Follows read_float for whole numbers: "12.7" gives 12, since reading stops at the point, and an
// overflowing number becomes the end of the long long range on its sign's side.
long long read_integer(std::string_view text) {
    text = number_start(text);
    long long value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range) {
        value = !text.empty() && text.front() == '-' ? LLONG_MIN : LLONG_MAX;
    }
    return value;
}

std::uint8_t clamp_channel(long long value) {
    return static_cast<std::uint8_t>(std::clamp<long long>(value, 0, 255));
}

// A value ending in '%' is a percentage of 255; otherwise `alpha` values
// run from 0 to 1 and colour channels from 0 to 255.
std::uint8_t parse_channel(std::string_view value, bool alpha) {
    if (!value.empty() && value.back() == '%') {
        const float percent = read_float(value.substr(0, value.size() - 1));
        // Clamping comes before the cast because converting a float too large for the integer type
        // is undefined. The fraction is cut, not rounded: "50%" gives about 127.5 and is stored as
        // 127.
        return clamp_channel(static_cast<long long>(std::clamp(percent * 2.55f, -1.0f, 256.0f)));
    }
    if (alpha) {
        // A plain alpha is a fraction of 1: "0.5" gives 127.5 and is stored as 127, while "2"
        // gives 510, is clamped to 256 and ends as 255.
        return clamp_channel(static_cast<long long>(std::clamp(read_float(value) * 255.0f, -1.0f, 256.0f)));
    }
    return clamp_channel(read_integer(value));
}

// The output is written only once the number of values has been checked, so a false return leaves
// it untouched.
bool parse_rgb(std::string_view text, Color& out) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) {
        return false;
    }
    const std::size_t close = text.rfind(')');
    std::string_view inside = text.substr(open + 1);
    // A missing closing bracket is tolerated: everything after the opening one is then read as
    // values.
    if (close != std::string_view::npos && close > open) {
        inside = text.substr(open + 1, close - open - 1);
    }
    std::vector<std::string_view> values;
    // Empty pieces are kept, so "rgb(1,,3)" still has three values and its green reads as 0.
    for (;;) {
        const std::size_t comma = inside.find(',');
        values.push_back(inside.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        inside.remove_prefix(comma + 1);
    }
    // The fourth character decides the count: "rgba(" needs exactly four values, while other text
    // needs exactly three and gets an alpha of 255.
    const bool with_alpha = text.size() > 3 && text[3] == 'a';
    if (values.size() != (with_alpha ? 4u : 3u)) {
        return false;
    }
    out.r = parse_channel(values[0], false);
    out.g = parse_channel(values[1], false);
    out.b = parse_channel(values[2], false);
    out.a = with_alpha ? parse_channel(values[3], true) : 255;
    return true;
}

struct HtmlColor {
    const char* name;
    Color color;
};

// Names have to be lower case here, because parse_value lowers the text before looking it up. Both
// spellings of gray are listed so that either one resolves.
constexpr std::array<HtmlColor, 20> html_colors {{
    {"black", {0x00, 0x00, 0x00, 0xFF}},
    {"silver", {0xC0, 0xC0, 0xC0, 0xFF}},
    {"gray", {0x80, 0x80, 0x80, 0xFF}},
    {"grey", {0x80, 0x80, 0x80, 0xFF}},
    {"white", {0xFF, 0xFF, 0xFF, 0xFF}},
    {"maroon", {0x80, 0x00, 0x00, 0xFF}},
    {"red", {0xFF, 0x00, 0x00, 0xFF}},
    {"orange", {0xFF, 0xA5, 0x00, 0xFF}},
    {"purple", {0x80, 0x00, 0x80, 0xFF}},
    {"fuchsia", {0xFF, 0x00, 0xFF, 0xFF}},
    {"green", {0x00, 0x80, 0x00, 0xFF}},
    {"lime", {0x00, 0xFF, 0x00, 0xFF}},
    {"olive", {0x80, 0x80, 0x00, 0xFF}},
    {"yellow", {0xFF, 0xFF, 0x00, 0xFF}},
    {"navy", {0x00, 0x00, 0x80, 0xFF}},
    {"blue", {0x00, 0x00, 0xFF, 0xFF}},
    {"teal", {0x00, 0x80, 0x80, 0xFF}},
    {"aqua", {0x00, 0xFF, 0xFF, 0xFF}},
    {"transparent", {0x00, 0x00, 0x00, 0x00}},
    {"whitesmoke", {0xF5, 0xF5, 0xF5, 0xFF}},
}};

} // namespace

// The map is shared, so constructing another parser writes the same keys again and replaces their
// values instead of adding entries.
PropertyParserColorHack::PropertyParserColorHack() {
    auto& map = named_colors();
    for (const HtmlColor& html : html_colors) {
        map[html.name] = html.color;
    }
    // Theme names last: "white" and "transparent" take the theme's values.
    for (int i = 0; i < theme_color_count; ++i) {
        const auto index = static_cast<ThemeColor>(i);
        map[to_lower_ascii(get_theme_color_name(index))] = get_theme_color(index);
    }
}

// The start of the text picks one reader and its answer is final: text beginning with "rgb" that
// parse_rgb rejects is not tried as a name.
bool PropertyParserColorHack::parse_value(std::string_view text, Color& out) const {
    if (text.empty()) {
        return false;
    }
    if (text.front() == '#') {
        // #rgb, #rgba, #rrggbb, #rrggbbaa: the engine's own hex reading.
        return uiengine::parse_colour_builtin(text, out);
    }
    if (text.substr(0, 3) == "rgb") {
        return parse_rgb(text, out);
    }
    const auto& map = named_colors();
    const auto found = map.find(to_lower_ascii(text));
    if (found == map.end()) {
        return false;
    }
    out = found->second;
    return true;
}

// ---- "talvex-color" ----------------------------------------------------------------------------

ElementColor::ElementColor(const std::string& tag) : uiengine::Element(tag) {
    set_property(uiengine::PropertyId::Display, uiengine::Property::keyword(static_cast<int>(uiengine::style::Display::Inline)));
}

// Only the attribute names count, their values are not read. When one change lists two colour
// names, both are applied in list order.
void ElementColor::on_attribute_change(const std::vector<std::string>& changed) {
    uiengine::Element::on_attribute_change(changed);
    for (const std::string& name : changed) {
        ThemeColor color;
        if (name == "primary") {
            color = ThemeColor::Primary;
        } else if (name == "secondary") {
            color = ThemeColor::Secondary;
        } else if (name == "warning") {
            color = ThemeColor::Warning;
        } else if (name == "danger") {
            color = ThemeColor::Danger;
        } else if (name == "success") {
            color = ThemeColor::Success;
        } else {
            // Skipping other attributes also keeps `color` from being used unset.
            continue;
        }
        // An inline style of the element, set as any element's colour is.
        talvexui::Element wrapper(ResourceId {0}, this);
        // The wrapper is a shim, whose destructor leaves the engine element alone, so the colour
        // outlives this temporary.
        wrapper.set_color(color);
    }
}

void register_color_element() {
    uiengine::register_element_type<ElementColor>("talvex-color");
}

void install_color_parser_hack() {
    // Kept in the process state: the engine's parser refers to it.
    detail::StyleState& styles = detail::style_state();
    const std::lock_guard lock(styles.parsers_mutex);
    // Each parser sits in its own allocation, so the raw pointer taken below stays valid when a
    // later install makes the vector move its storage.
    styles.parsers.push_back(std::make_unique<PropertyParserColorHack>());
    const PropertyParserColorHack* parser = styles.parsers.back().get();
    // The callback holds a plain pointer and owns nothing; it depends on the entry staying in the
    // list for as long as the engine may parse colours.
    uiengine::set_colour_parser([parser](std::string_view text, Color& out) { return parser->parse_value(text, out); });
}

} // namespace talvexui
