// Style: what each setter stores (value, unit, record fields), the
// out-of-range enumeration values, the display memory, theme colours,
// typography presets and transform primitives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "talvexui/process_state.h"
#include "talvexui/style.h"

namespace talvexui {
namespace {

using uiengine::Property;
using P = uiengine::PropertyId;
using EU = uiengine::Unit;

// gtest builds a new fixture object for each test, so `style` starts every test without overrides
// from another one. Theme colours and typography presets live in process-wide state instead, which
// is why the reset runs after each test, even when an ASSERT has left the body early.
class StyleTest : public ::testing::Test {
protected:
    // Some tests change the theme.
    void TearDown() override { test_hooks::reset_process_state(); }

    // Hands out the map's own entry, not a copy, so fetch it again after calling a setter instead
    // of keeping it. Null means that nothing is stored for the property, which some tests check
    // for on purpose.
    const Property* get(P id) const {
        const auto& map = style.get_property_overrides();
        const auto found = map.find(id);
        return found != map.end() ? &found->second : nullptr;
    }
    // Checks the unit as well as the number, so a length of 0 cannot pass for keyword 0. EXPECT is
    // used because gtest's ASSERT macros need a function returning void; a missing property
    // therefore gives failures and -1, a value no caller expects, and not a null dereference.
    int keyword(P id) const {
        const Property* p = get(id);
        EXPECT_NE(p, nullptr) << uiengine::property_name(id);
        EXPECT_EQ(p ? p->unit : EU::None, EU::Keyword) << uiengine::property_name(id);
        return p ? p->as_int() : -1;
    }

    Style style {ResourceId {7}};
};

// Values outside an enumeration end in one of two ways: the setter stores nothing (position 2,
// flex-direction 4), or it stores keyword 0 (justify-content 9, tab-index 7). Which one applies
// differs by property, so a new setter needs its own row here.
TEST_F(StyleTest, EnumerationsOutsideTheirRange) {
    struct Case {
        const char* what;
        std::function<void(Style&)> set;
        P property;
        int expected; // -1: nothing stored
    };
    // The stored keyword need not equal the enumerator's number: Absolute, 0 by its label, is
    // stored as 2. Font weight keeps only its low 16 bits, so 0x10190 becomes 0x190, which is 400.
    const Case cases[] = {
        {"position 2", [](Style& s) { s.set_position(static_cast<Position>(2)); }, P::Position, -1},
        {"position 0 absolute", [](Style& s) { s.set_position(Position::Absolute); }, P::Position, 2},
        {"position 1 relative", [](Style& s) { s.set_position(Position::Relative); }, P::Position, 1},
        {"visibility 2", [](Style& s) { s.set_visibility(static_cast<Visibility>(2)); }, P::Visibility, -1},
        {"justify-content 9", [](Style& s) { s.set_justify_content(static_cast<JustifyContent>(9)); }, P::JustifyContent, 0},
        {"justify-content 5", [](Style& s) { s.set_justify_content(JustifyContent::SpaceEvenly); }, P::JustifyContent, 5},
        {"align-items 5", [](Style& s) { s.set_align_items(static_cast<AlignItems>(5)); }, P::AlignItems, 0},
        {"flex-direction column", [](Style& s) { s.set_flex_direction(FlexDirection::Column); }, P::FlexDirection, 2},
        {"flex-direction row-reverse", [](Style& s) { s.set_flex_direction(FlexDirection::RowReverse); }, P::FlexDirection, 1},
        {"flex-direction 4", [](Style& s) { s.set_flex_direction(static_cast<FlexDirection>(4)); }, P::FlexDirection, -1},
        {"white-space 5", [](Style& s) { s.set_white_space(static_cast<WhiteSpace>(5)); }, P::WhiteSpace, 0},
        {"drag 4", [](Style& s) { s.set_drag(Drag::Clone); }, P::Drag, 4},
        {"font-style 2", [](Style& s) { s.set_font_style(static_cast<FontStyle>(2)); }, P::FontStyle, -1},
        {"pointer-events 3", [](Style& s) { s.set_pointer_events(static_cast<PointerEvents>(3)); }, P::PointerEvents, -1},
        {"tab-index 7", [](Style& s) { s.set_tab_index(static_cast<TabIndex>(7)); }, P::TabIndex, 0},
        {"font-weight 0x10190", [](Style& s) { s.set_font_weight(0x10190); }, P::FontWeight, 400},
        {"focus false", [](Style& s) { s.set_focus(false); }, P::Focus, 0},
    };
    for (const Case& c : cases) {
        // A new Style for each case makes the empty-map check strict: a rejected value must not
        // leave an entry under any property, not just the one named in the row.
        Style s {ResourceId {1}};
        c.set(s);
        const auto& map = s.get_property_overrides();
        if (c.expected < 0) {
            EXPECT_TRUE(map.empty()) << c.what;
        } else {
            // Guards the at() calls below, which throw on a missing key. A failure here ends the
            // whole test, so later rows are not run.
            ASSERT_EQ(map.count(c.property), 1u) << c.what;
            EXPECT_EQ(map.at(c.property).unit, EU::Keyword) << c.what;
            EXPECT_EQ(map.at(c.property).as_int(), c.expected) << c.what;
        }
    }
}

TEST_F(StyleTest, LengthsCarryTheirUnitAndARecordOfCode) {
    // The cast unit 3 is stored as no unit at all, while the number 10 is kept unchanged.
    style.set_width(10.0f, static_cast<Unit>(3));
    style.set_height(50.0f, Unit::Percent);
    style.set_left(4.0f, Unit::Px);
    style.set_font_family("Inter Variable");
    style.set_cursor(Cursor::Pointer);
    ASSERT_NE(get(P::Width), nullptr);
    EXPECT_EQ(get(P::Width)->unit, EU::None);
    EXPECT_EQ(get(P::Width)->as_float(), 10.0f);
    EXPECT_EQ(get(P::Height)->unit, EU::Percent);
    EXPECT_EQ(get(P::Left)->unit, EU::Px);
    EXPECT_EQ(get(P::FontFamily)->unit, EU::None);
    EXPECT_EQ(std::get<std::string>(get(P::FontFamily)->value), "Inter Variable");
    // The cursor is stored as its style sheet name, not as a keyword number, so keyword() cannot
    // be used on it.
    EXPECT_EQ(std::get<std::string>(get(P::Cursor)->value), "pointer");
    // Covers all five overrides set above, numbers and strings alike: a value set from code
    // carries no specificity, definition, parser index or source.
    for (const auto& [id, property] : style.get_property_overrides()) {
        EXPECT_EQ(property.specificity, -1);
        EXPECT_EQ(property.definition, nullptr);
        EXPECT_EQ(property.parser_index, -1);
        EXPECT_EQ(property.source, nullptr);
    }
}

TEST_F(StyleTest, GroupsAndAutoAndFlex) {
    // The order matters: the group setter writes all four sides, then the auto call replaces only
    // the top one. Swapped, the 3dp margin would overwrite the auto.
    style.set_margin(3.0f, Unit::Dp);
    style.set_margin_top_auto();
    style.set_flex(2.0f, 0.5f);
    for (P p : {P::MarginLeft, P::MarginRight, P::MarginBottom}) {
        EXPECT_EQ(get(p)->as_float(), 3.0f);
        EXPECT_EQ(get(p)->unit, EU::Dp);
    }
    EXPECT_EQ(keyword(P::MarginTop), 0);
    EXPECT_EQ(get(P::FlexGrow)->unit, EU::Number);
    EXPECT_EQ(get(P::FlexShrink)->as_float(), 0.5f);
    // Without a basis argument, set_flex stores auto, which is keyword 0 here as it is for the
    // margin.
    EXPECT_EQ(keyword(P::FlexBasis), 0);
    // The longer form replaces the auto keyword left by the first call with a length of 25
    // percent.
    style.set_flex(1.0f, 1.0f, 25.0f, Unit::Percent);
    EXPECT_EQ(get(P::FlexBasis)->unit, EU::Percent);
}

TEST_F(StyleTest, DisplayMemory) {
    // 0 is never remembered: show brings back block on a fresh style.
    style.set_display(Display::None);
    EXPECT_EQ(style.get_display(), Display::None);
    style.show();
    EXPECT_EQ(keyword(P::Display), 1);

    // hide, hide, show: the display before the first hide.
    style.set_display(Display::Flex);
    style.hide();
    EXPECT_EQ(keyword(P::Display), 0);
    // The second hide finds the display already none and must not remember that, or show would
    // bring back none instead of flex (5).
    style.hide();
    style.show();
    EXPECT_EQ(keyword(P::Display), 5);

    // Out of range: block stored, the value itself remembered.
    style.set_display(static_cast<Display>(20));
    EXPECT_EQ(keyword(P::Display), 1);
    style.hide();
    style.show();
    EXPECT_EQ(keyword(P::Display), 1);

    // With nothing stored yet, get_display still answers block.
    Style fresh {ResourceId {2}};
    EXPECT_EQ(fresh.get_display(), Display::Block);
    fresh.hide();
    EXPECT_EQ(fresh.get_display(), Display::None);
}

TEST_F(StyleTest, ThemeColourAlpha) {
    set_theme_color(ThemeColor {3}, Color {10, 20, 30, 200});
    struct Case {
        int alpha;
        std::uint8_t expected;
    };
    // Alpha -1 keeps the theme colour's own 200, while 0 is a real alpha and gives full
    // transparency. Larger values wrap to eight bits and are not clamped: 300 - 256 = 44.
    for (const Case c : {Case {-1, 200}, Case {0, 0}, Case {300, 44}, Case {128, 128}}) {
        style.set_background_color(ThemeColor {3}, c.alpha);
        const auto colour = std::get<uiengine::Colour>(get(P::BackgroundColor)->value);
        EXPECT_EQ(colour, (uiengine::Colour {10, 20, 30, c.expected})) << "alpha " << c.alpha;
    }
    // One call must reach all four sides, since each side is stored as a property of its own.
    style.set_border_color(ThemeColor {3}, 1);
    for (P p : {P::BorderTopColor, P::BorderBottomColor, P::BorderLeftColor, P::BorderRightColor}) {
        EXPECT_EQ(std::get<uiengine::Colour>(get(p)->value), (uiengine::Colour {10, 20, 30, 1}));
    }
}

TEST_F(StyleTest, TypographyPreset) {
    // Line height follows the size, letter spacing is a factor of it.
    set_typography_preset(Typography {5}, 20.0f, 0.25f, 700, 1);
    style.set_typography(Typography {5});
    // Resetting before the checks proves that set_typography copied the preset's values into the
    // style; a lookup at read time would no longer find this preset.
    test_hooks::reset_process_state();
    EXPECT_EQ(get(P::FontSize)->as_float(), 20.0f);
    EXPECT_EQ(get(P::FontSize)->unit, EU::Dp);
    EXPECT_EQ(get(P::LineHeight)->as_float(), 20.0f);
    // 20 * 0.25 = 5, and all three numbers are exact in binary, so comparing floats for equality
    // is sound.
    EXPECT_EQ(get(P::LetterSpacing)->as_float(), 5.0f);
    EXPECT_EQ(keyword(P::FontWeight), 700);
    EXPECT_EQ(keyword(P::FontStyle), 1);
}

TEST_F(StyleTest, TransformPrimitivesReplacedByKind) {
    style.set_rotation(30.0f);
    style.set_translate_2D(5.0f, 5.0f, Unit::Px);
    // The second rotation replaces the first in its place: the list keeps two entries, with 45
    // degrees at index 0 and the translation still behind it. Appending it instead would change
    // the result, because transforms do not commute.
    style.set_rotation(45.0f);
    const auto transform = std::get<uiengine::TransformPtr>(get(P::Transform)->value);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(get(P::Transform)->unit, EU::Transform);
    ASSERT_EQ(transform->primitives.size(), 2u);
    EXPECT_EQ(transform->primitives[0], uiengine::TransformPrimitive::rotate(45.0f));
    EXPECT_EQ(transform->primitives[1], uiengine::TransformPrimitive::translate(5.0f, 5.0f, EU::Px));
}

TEST_F(StyleTest, NavigationDirections) {
    style.set_nav_auto(NavDirection::Down);
    style.set_nav_none(NavDirection::Left);
    style.set_nav_manual(NavDirection::Right, "#other");
    // Direction 4 matches no side and stores nothing, which the count of three below confirms.
    style.set_nav_auto(static_cast<NavDirection>(4));
    EXPECT_EQ(keyword(P::NavDown), 1);
    EXPECT_EQ(keyword(P::NavLeft), 0);
    EXPECT_EQ(std::get<std::string>(get(P::NavRight)->value), "#other");
    EXPECT_EQ(style.get_property_overrides().size(), 3u);
    style.clear_property(P::NavDown);
    // Clearing a property that is already gone is allowed and changes nothing.
    style.clear_property(P::NavDown);
    EXPECT_EQ(get(P::NavDown), nullptr);
}

} // namespace
} // namespace talvexui
