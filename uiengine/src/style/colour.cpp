// The built-in colour parser: hex forms, rgb()/rgba() and the basic named
// colours. Hosts may replace it (set_colour_parser).

#include "uiengine/core.h"

#include "style/property_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace uiengine {

namespace {

// Turns colour text into 8-bit RGBA. parse_colour_builtin trims the text and picks a form: a
// leading '#' goes to parse_hex, text with an opening parenthesis to parse_rgb, and the rest is
// looked up by name. The parsers return false on bad input and write the result only on success,
// so the caller's earlier colour survives a failure. In the hex and rgb forms alpha is 255 unless
// given.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool parse_hex(std::string_view t, Colour& out) {
    // Relies on the caller having seen the '#': on empty text the unsigned subtraction would wrap.
    const std::size_t n = t.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8) {
        return false;
    }
    int d[8];
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = hex_digit(t[i + 1]);
        if (d[i] < 0) {
            return false;
        }
    }
    std::uint8_t c[4] = {0, 0, 0, 255};
    if (n <= 4) {
        for (std::size_t i = 0; i < n; ++i) {
            // A short digit counts as if written twice: f is 15 * 17 = 255, and 8 is 136, the same
            // as 88.
            c[i] = static_cast<std::uint8_t>(d[i] * 17);
        }
    } else {
        for (std::size_t i = 0; i < n / 2; ++i) {
            // The pair 80 gives 8 * 16 + 0 = 128.
            c[i] = static_cast<std::uint8_t>(d[2 * i] * 16 + d[2 * i + 1]);
        }
    }
    out = Colour{c[0], c[1], c[2], c[3]};
    return true;
}

// One channel: an integer 0-255 or a percentage.
bool channel(std::string_view s, bool alpha, std::uint8_t& out) {
    s = detail::trim(s);
    if (s.empty()) {
        return false;
    }
    // strtod needs a terminated string, which a view does not promise.
    const std::string text(s);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return false;
    }
    const std::string rest = std::string(detail::trim(end));
    // A percentage scales alike for colour and alpha, so 20% is 51. A bare alpha is a fraction
    // instead: 0.5 becomes 127.5 and rounds to 128.
    if (rest == "%") {
        v = v * 2.55;
    } else if (!rest.empty()) {
        return false;
    } else if (alpha) {
        v = v * 255.0;
    }
    // strtod also accepts inf and nan, and clamp would let nan through to the rounding.
    if (!std::isfinite(v)) {
        return false;
    }
    v = std::clamp(v, 0.0, 255.0);
    out = static_cast<std::uint8_t>(std::lround(v));
    return true;
}

bool parse_rgb(std::string_view t, Colour& out) {
    const std::size_t open = t.find('(');
    const std::size_t close = t.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    const std::string name = detail::to_lower(detail::trim(t.substr(0, open)));
    if (name != "rgb" && name != "rgba") {
        return false;
    }
    std::vector<std::string_view> parts;
    std::string_view args = t.substr(open + 1, close - open - 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= args.size(); ++i) {
        // The extra step at args.size() closes the last part. A trailing comma leaves an empty
        // part, which channel() refuses.
        if (i == args.size() || args[i] == ',') {
            parts.push_back(args.substr(start, i - start));
            start = i + 1;
        }
    }
    // The number of parts decides whether alpha is read, not the name: rgb() may carry four values
    // and rgba() three.
    if (parts.size() != 3 && parts.size() != 4) {
        return false;
    }
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!channel(parts[i], i == 3, c[i])) {
            return false;
        }
    }
    out = Colour{c[0], c[1], c[2], c[3]};
    return true;
}

struct Named {
    const char* name;
    Colour colour;
};

// Names are compared with lower-cased input, so an entry containing capitals would never match.
const Named named_colours[] = {
    {"black", {0, 0, 0, 255}},        {"silver", {192, 192, 192, 255}}, {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},   {"white", {255, 255, 255, 255}},  {"maroon", {128, 0, 0, 255}},
    {"red", {255, 0, 0, 255}},        {"orange", {255, 165, 0, 255}},   {"purple", {128, 0, 128, 255}},
    {"fuchsia", {255, 0, 255, 255}},  {"green", {0, 128, 0, 255}},      {"lime", {0, 255, 0, 255}},
    {"olive", {128, 128, 0, 255}},    {"yellow", {255, 255, 0, 255}},   {"navy", {0, 0, 128, 255}},
    {"blue", {0, 0, 255, 255}},       {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
    {"transparent", {0, 0, 0, 0}},
};

}  // namespace

bool parse_colour_builtin(std::string_view text, Colour& out) {
    text = detail::trim(text);
    if (text.empty()) {
        return false;
    }
    if (text[0] == '#') {
        return parse_hex(text, out);
    }
    if (text.size() > 3 && text.find('(') != std::string_view::npos) {
        return parse_rgb(text, out);
    }
    const std::string lower = detail::to_lower(text);
    for (const auto& n : named_colours) {
        if (lower == n.name) {
            out = n.colour;
            return true;
        }
    }
    return false;
}

}  // namespace uiengine
