// Game input names and descriptions, and the display text of a binding.

#include "input_fixture.h"

#include "talvexinput/game_input.h"
#include "talvexinput/input_field.h"
#include "talvexinput/input_state.h"

#include <functional>
#include <stdexcept>

namespace {

using namespace talvexinput;
using input_test::InputTest;

// The names and descriptions are global and can be changed, so the test that edits them uses the
// input fixture. The tests that just query fixed rules use plain TEST.
class GameInputTest : public InputTest {};

// The type selects the table and the id the entry: type 1 takes a scancode, 3 a controller button,
// 4 a signed axis. For {4, -2} the axis is 2 - 1 = 1, the left stick's Y, and the minus sign means
// up. Axis ids are valid from 1 to 6 in either direction, so 0, 7 and -7 have no text of their
// own.
TEST(BindingTextTest, GlyphsAndPlainTexts) {
    const struct {
        InputField field;
        const char* expected;
    } cases[] = {
        {{0, 0}, ""},
        {{0, 7}, ""},                 // the id of an empty binding is not used
        {{2, 4}, "UNKNOWN"},          // type 2 has no producer and no glyph
        {{5, 1}, "UNKNOWN"},
        {{4, -2}, "\u21BE"},          // left stick up
        {{4, 2}, "\u21C2"},           // left stick down
        {{4, 5}, "\u2196"},           // left trigger
        {{4, -6}, "\u21DD"},
        {{4, 0}, "UNKNOWN"},
        {{4, 7}, "UNKNOWN"},
        {{4, -7}, "UNKNOWN"},
        {{3, 0}, "\u21A7"},           // A
        {{3, 14}, "\u21A0"},          // D-pad right
        {{3, 20}, "\u21E7"},          // touchpad
        {{3, 21}, "UNKNOWN"},
        {{3, -1}, "UNKNOWN"},
        {{1, 4}, "\uFF21"},           // A
        {{1, 29}, "\uFF3A"},          // Z
        {{1, 30}, "\uFF11"},          // 1
        {{1, 39}, "\uFF10"},          // 0
        {{1, 40}, "\u242E"},          // Return
        {{1, 58}, "\u2460"},          // F1
        {{1, 69}, "\u246B"},          // F12
        {{1, 82}, "\u23F6"},          // Up
        {{1, 83}, "\u2433"},          // Num Lock
        {{1, 104}, "F13"},
        {{1, 115}, "F24"},
        {{1, 225}, "L\u2429"},        // Left Shift
        {{1, 229}, "R\u2429"},
        {{1, 45}, "UNKNOWN"},         // minus: no glyph
        {{1, 224}, "UNKNOWN"},        // Left Ctrl
        {{1, -1}, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        // The type and id are added to the message because many rows expect the same "UNKNOWN".
        EXPECT_EQ(c.field.to_string(), c.expected) << c.field.input_type << ", " << c.field.input_id;
    }
    // Each glyph is one code point of three UTF-8 bytes.
    EXPECT_EQ(InputField({4, -2}).to_string(), std::string("\xE2\x86\xBE"));
}

TEST_F(GameInputTest, NamesAndDescriptions) {
    EXPECT_EQ(get_game_input_name(0), "Up");
    EXPECT_EQ(get_game_input_name(10), "C Up");
    EXPECT_EQ(get_game_input_name(16), "D-Pad Left");
    EXPECT_EQ(get_game_input_name(19), "Accept (Menu)");
    EXPECT_EQ(get_game_input_name(23), "Tab Right (Menu)");

    // This input has no built-in description, which reads as empty text and not as an error.
    EXPECT_EQ(get_game_input_description(5), "");
    EXPECT_EQ(get_game_input_description(18), "Open or close this configuration menu from in game.");
    EXPECT_EQ(get_game_input_description(20), "In the talvex interface, returns to the header or backs out to a previous menu.");
    set_game_input_description(5, "Fire");
    EXPECT_EQ(get_game_input_description(5), "Fire");
    set_game_input_name(23, "Next tab");
    EXPECT_EQ(get_game_input_name(23), "Next tab");
    // The display name and the name used as the key in the file are separate. Renaming an input
    // for the player must not change how its bindings are saved.
    EXPECT_EQ(get_game_input_enum_name(23), "TAB_RIGHT_MENU") << "the file's key stays";
    talvexinput::test_hooks::reset_input_state();
    EXPECT_EQ(get_game_input_name(23), "Tab Right (Menu)") << "the reset restores the built-in names";

    // 24 is one past the last input. Getters and setters alike check the number and throw, rather
    // than ignoring it.
    const std::function<void()> past_the_table[] = {
        [] { (void)get_game_input_name(24); },
        [] { (void)get_game_input_description(24); },
        [] { set_game_input_description(24, "x"); },
        [] { set_game_input_name(24, "x"); },
    };
    for (const auto& call : past_the_table) {
        EXPECT_THROW(call(), std::out_of_range);
    }
}

TEST(GameInputKindsTest, MenuInputsAndClearableInputs) {
    // The menu inputs are the closed range 18 to 23, tested at both ends and one step outside
    // each.
    EXPECT_FALSE(is_menu_input(17));
    EXPECT_TRUE(is_menu_input(18));
    EXPECT_TRUE(is_menu_input(23));
    EXPECT_FALSE(is_menu_input(24));
    // Numbers outside the table, -1 and 24, are answered as clearable here and do not throw,
    // unlike in the name functions. Just the menu toggle (18) and accept (19) are refused.
    for (const std::int32_t input : {-1, 0, 17, 20, 21, 23, 24}) {
        EXPECT_TRUE(can_clear_game_input(input)) << input;
    }
    EXPECT_FALSE(can_clear_game_input(18));
    EXPECT_FALSE(can_clear_game_input(19));
}

} // namespace
