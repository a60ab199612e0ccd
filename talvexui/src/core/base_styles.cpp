// The base style sheet text.

#include "talvexui/base_styles.h"

#include <mutex>

#include "state/style_state.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"

namespace talvexui {

namespace {

// Follows the body rule; begins with a line break.
constexpr const char* fixed_rules = R"(
*, *:before, *:after {
  box-sizing: border-box;
}

div, p, h1 {
  display: block;
}

em {
  font-style: italic;
}

strong {
  font-weight: bold;
}

select {
  text-align: left;
}

p {
  text-align: left;
}

input.text, input.password, select, textarea {
  height: auto;
}

input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}

scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}

scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}

scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}

scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}

scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}

scrollbarvertical {
  width: 12dp;
}

scrollbarvertical slidertrack {
  width: 12dp;
}

scrollbarvertical sliderbar {
  width: 12dp;
}

scrollbarhorizontal {
  height: 12dp;
}

scrollbarhorizontal slidertrack {
  height: 12dp;
}

scrollbarhorizontal sliderbar {
  height: 12dp;
}
)";

// Truncated toward zero.
std::string whole(float value) {
    // The cast drops the fraction, so 16.9 gives "16"; std::to_string on the float itself would
    // write six decimals.
    return std::to_string(static_cast<long long>(value));
}

} // namespace

// Builds the sheet on the first call and returns the same stored string afterwards. The body rule
// takes its numbers from typography preset 7 and its family from the primary font, and the fixed
// rules follow it. While the stored text is not empty, a later change of font or preset does not
// show up in what this returns.
const std::string& get_base_rcss() {
    detail::StyleState& styles = detail::style_state();
    // Held through the whole build, so two threads making the first call cannot both write the
    // text. The returned reference outlives the lock, so the string must stay unchanged while
    // callers read it.
    const std::lock_guard lock(styles.base_text_mutex);
    std::string* const text = &styles.base_text;
    // Non-empty doubles as the "already built" mark, which works because a built sheet starts with
    // the body rule.
    if (!text->empty()) {
        return *text;
    }
    const TypographyPreset& body = get_typography_preset(Typography {7});
    std::string rcss = "body {\n";
    // Appends one indented line to the open rule, such as "  width: 100%;".
    const auto declare = [&rcss](const char* property, const std::string& value) {
        rcss += "  ";
        rcss += property;
        rcss += ": ";
        rcss += value;
        rcss += ";\n";
    };
    declare("width", "100%");
    declare("height", "100%");
    declare("color", "Text");
    declare("font-size", whole(body.font_size) + "dp");
    declare("letter-spacing", whole(body.letter_spacing) + "dp");
    declare("line-height", whole(body.line_height) + "dp");
    declare("font-style", body.font_style != 0 ? "italic" : "normal");
    declare("font-weight", std::to_string(body.font_weight));
    // The quotes keep a family name that contains spaces together as one name.
    declare("font-family", "\"" + get_primary_font_family() + "\"");
    rcss += "}\n";
    rcss += "\n";
    rcss += fixed_rules;
    *text = std::move(rcss);
    return *text;
}

} // namespace talvexui
