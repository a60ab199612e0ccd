// The theme in use: the colour parser the UI start-up installs, the
// "talvex-color" element and the base style sheet text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "talvexui/base_styles.h"
#include "talvexui/process_state.h"
#include "talvexui/theme.h"
#include "ui_fixture.h"
#include "uiengine/core.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

using uiengine::Colour;

// Eight digits and the terminating zero fill the buffer exactly. Each channel takes two digits, so
// a colour reads as RRGGBBAA, the form used in the case table.
std::string hex(const Colour& c) {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
    return text;
}

class ThemeTest : public UiTest {};

TEST_F(ThemeTest, ColourParserForms) {
    const Colour primary = get_theme_color(ThemeColor::Primary);
    struct Case {
        const char* text;
        const char* expected; // RRGGBBAA, or null when not a colour
    };
    // Short hex forms double each digit, and a missing alpha means FF. Fractions truncate: 0.5 *
    // 255 = 127.5 gives 7F, for percentages too. Channels outside the range are clamped, so 300
    // becomes FF and -5 becomes 00, and even numbers too large for an integer end at FF. The
    // argument count must fit the function name.
    const Case cases[] = {
        {"#ABC", "AABBCCFF"},
        {"#abcd", "AABBCCDD"},
        {"#a1B2c3", "A1B2C3FF"},
        {"#a1B2c3d4", "A1B2C3D4"},
        {"#12345", nullptr}, // six characters
        {"#12345G", nullptr},
        {"#", nullptr},
        {"", nullptr},
        {"rgb(255, 0, 0)", "FF0000FF"},
        {"rgba(255,0,0,0.5)", "FF00007F"},
        {"rgb(50%,0,0)", "7F0000FF"},
        {"rgb(300,-5,0)", "FF0000FF"},
        {"rgba(0,0,0,50%)", "0000007F"},
        {"rgba( +5, 99999999999999999999, 1e40%, 2)", "05FFFFFF"},
        {"rgb(1,2)", nullptr},
        {"rgba(1,2,3)", nullptr},
        {"rgb(1,2,3,4)", nullptr},
        {"rgb 1,2,3", nullptr},
        {"whitesmoke", "F5F5F5FF"},
        {"Red", "FF0000FF"},
        {"nocolour", nullptr},
    };
    for (const Case& c : cases) {
        // Starts from a colour that no row expects, so a parser that reports success without
        // writing its result is caught.
        Colour out {1, 2, 3, 4};
        const bool parsed = uiengine::parse_colour(c.text, out);
        EXPECT_EQ(parsed, c.expected != nullptr) << '"' << c.text << '"';
        if (parsed && c.expected != nullptr) {
            EXPECT_EQ(hex(out), c.expected) << '"' << c.text << '"';
        }
    }
    // Theme names match in any letter case, unlike the attribute names of the "talvex-color"
    // element tested further down.
    for (const char* name : {"Primary", "primary", "PRIMARY"}) {
        Colour out;
        ASSERT_TRUE(uiengine::parse_colour(name, out)) << name;
        EXPECT_EQ(out, primary) << name;
    }
}

TEST_F(ThemeTest, NamesTakeTheThemeAsItWasAtUiStart) {
    // The shell's palette set before the UI starts: "white" and
    // "transparent" follow the theme.
    shutdown_hook();
    set_theme_color(ThemeColor::White, Color {250, 251, 252, 255});
    set_theme_color(ThemeColor::Transparent, Color {1, 2, 3, 0});
    // Starting the UI again is what makes the parser take up the palette set above, so both
    // colours have to be set before this call.
    init_hook(nullptr, nullptr);
    Colour out;
    ASSERT_TRUE(uiengine::parse_colour("white", out));
    EXPECT_EQ(out, (Colour {250, 251, 252, 255}));
    ASSERT_TRUE(uiengine::parse_colour("transparent", out));
    EXPECT_EQ(out, (Colour {1, 2, 3, 0}));

    // Changed after the start: style sheets keep the old value, setters see
    // the new one.
    const Colour before = get_theme_color(ThemeColor::Danger);
    set_theme_color(ThemeColor::Danger, Color {9, 8, 7, 255});
    ASSERT_TRUE(uiengine::parse_colour("danger", out));
    EXPECT_EQ(out, before);
    ContextId context = create_context();
    context.open();
    Element* element = context.create_element<Element>(context.get_root_element());
    // The setter reads the current theme, whereas the text "Danger" set below goes through the
    // parser and yields the colour from UI start. The same role thus gives two different colours
    // on one element.
    element->set_color(ThemeColor::Danger);
    EXPECT_EQ(element->get_rml_element()->computed().inherited.color, (Colour {9, 8, 7, 255}));
    element->get_rml_element()->set_property("color", "Danger");
    EXPECT_EQ(element->get_rml_element()->computed().inherited.color, before);
    context.close();
}

TEST_F(ThemeTest, ColourElementTakesTheRoleOfItsAttribute) {
    ContextId context = create_context();
    uiengine::Document* document = context.get_document();
    // Appends a new element for each call, so one role cannot leak into the next check, and
    // returns its computed colour. The role comes from the attribute's name; its value is ignored,
    // as "anything" shows.
    const auto make = [document](const char* attribute, const char* value) {
        uiengine::Element* e = document->append_child(document->create_element("talvex-color"));
        e->set_attribute(attribute, value);
        return e->computed().inherited.color;
    };
    EXPECT_EQ(make("danger", ""), get_theme_color(ThemeColor::Danger));
    EXPECT_EQ(make("success", "anything"), get_theme_color(ThemeColor::Success));
    EXPECT_EQ(make("primary", ""), get_theme_color(ThemeColor::Primary));
    // Not a role name: the body's colour stays.
    EXPECT_EQ(make("Danger", ""), get_theme_color(ThemeColor::Text));
    EXPECT_EQ(document->child(0)->computed().box.display, uiengine::style::Display::Inline);
}

// The base style text alone: no UI start-up builds it first.
class BaseStylesTest : public UiTest {
protected:
    // Set in the constructor because gtest runs that before SetUp.
    BaseStylesTest() { start_ui = false; }
};

TEST_F(BaseStylesTest, BaseStyleSheetText) {
    // The application shell's body typography and primary font.
    set_typography_preset(Typography {7}, 20.0f, 0.0f, 400, 0);
    register_primary_font("InterVariable.ttf", "Inter Variable");
    // Binary mode keeps line endings untranslated, so the sheet is compared byte for byte.
    std::ifstream golden(std::string(TALVEXUI_TEST_DATA) + "/base_styles.rcss", std::ios::binary);
    ASSERT_TRUE(golden.is_open());
    std::ostringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(get_base_rcss(), expected.str());

    // Sizes truncate; the text is built once.
    test_hooks::reset_process_state();
    // The last factor is spacing divided by size, so multiplying by 18.9 gives about 1.26 again,
    // written as 1dp. The size 18.9 becomes 18dp, not 19dp. The reset above is needed first, as
    // the text built earlier would otherwise be returned again.
    set_typography_preset(Typography {7}, 18.9f, 1.26f / 18.9f, 700, 1);
    register_primary_font("InterVariable.ttf", "Inter Variable");
    const std::string first = get_base_rcss();
    // Cuts the text at the first closing brace, so the lines below must stand in the first rule; a
    // match in a later rule does not count.
    const std::string body = first.substr(0, first.find('}'));
    for (const char* line : {"  font-size: 18dp;\n", "  letter-spacing: 1dp;\n", "  line-height: 18dp;\n", "  font-style: italic;\n",
             "  font-weight: 700;\n", "  font-family: \"Inter Variable\";\n"}) {
        EXPECT_NE(body.find(line), std::string::npos) << line;
    }
    // A preset changed after the text was built has no effect on it, so presets and the primary
    // font must be set before the first get_base_rcss call.
    set_typography_preset(Typography {7}, 30.0f, 0.0f, 400, 0);
    EXPECT_EQ(get_base_rcss(), first);
}

} // namespace
} // namespace talvexui::test
