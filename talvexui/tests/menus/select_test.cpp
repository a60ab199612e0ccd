// Selects over the engine's select control (the starting value, change
// events that match one, two or no options, an empty list, the caret that
// turns while the list is open), options, and pill buttons of every size.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "menus_fixture.h"
#include "talvexui/menus/pill_button.h"
#include "talvexui/menus/select.h"

namespace talvexui::test {
namespace {

// Drives selects, their options and pill buttons under the fixture's root and reads back state,
// style flags and local properties. SelectTest builds its selects with make, whose callback logs
// what was chosen into calls, so a test can tell a reported choice from a silent one. Events go
// straight to handle_event where only the reaction matters. Clicks and keys that pass through the
// engine need a ui_frame afterwards before their effect is read. The pill button tests put the
// expected numbers in tables and create a new button for each row.
class SelectTest : public ShownContextTest {
protected:
    // The frame has to run while the context is closed. The context must be open on entry and is
    // open again on return, so a test can go on creating and reading elements.
    void ui_frame() {
        context.close();
        frame();
        context.open();
    }
    // The callback captures the fixture and writes to the one calls log, so two selects made in
    // the same test report into the same list.
    Select* make(std::vector<SelectOption> options, std::string value) {
        Select* select = context.create_element<Select>(root, std::move(options), std::move(value));
        select->add_change_callback([this](SelectOption& option, int index) { calls.emplace_back(option.text, index); });
        return select;
    }
    // Returns one flag per option, in list order. Each call also checks that the "active" style
    // agrees with is_active(), so a mark that changes only one of the two fails wherever the flags
    // are compared. EXPECT is used because ASSERT does not compile in a function that returns a
    // value.
    static std::vector<bool> active_flags(const Select* select) {
        std::vector<bool> flags;
        for (const Option* option : select->get_option_elements()) {
            flags.push_back(option->is_active());
            EXPECT_EQ(option->is_style_enabled("active"), option->is_active());
        }
        return flags;
    }

    // Text and index of each reported choice, oldest first. Nothing clears it during a test, so
    // expected lists are cumulative.
    std::vector<std::pair<std::string, int>> calls;
};

// Values, indices and data all differ, so mixing them up shows: the value "2" belongs to index 1
// and carries the data 8.
const std::vector<SelectOption> three = {{"One", "1", 7}, {"Two", "2", 8}, {"Three", "3", 9}};

// The starting value is looked up among the option values, not the indices or texts: "2" gives
// index 1.
TEST_F(SelectTest, StartsWithTheOptionOfItsValue) {
    Select* select = make(three, "2");
    EXPECT_EQ(select->get_selected(), 1);
    EXPECT_EQ(active_flags(select), (std::vector<bool> {false, true, false}));
    EXPECT_EQ(select->get_input_text(), "2");
    EXPECT_EQ(select->get_type_name(), "Select");
    ASSERT_EQ(select->get_option_elements().size(), 3u);
    EXPECT_EQ(select->get_option_elements()[2]->get_input_text(), "3");
    EXPECT_EQ(select->get_option_elements()[2]->get_option().data, 9);
    // The frame took the select's place under the parent.
    EXPECT_EQ(select->get_parent(), select->get_frame());
    // The frame sits between the select and the parent it was created under, so a walk up from the
    // select meets one more level before root.
    EXPECT_EQ(select->get_frame()->get_parent(), root);
    // The starting choice is not reported; callbacks are for later changes.
    EXPECT_TRUE(calls.empty());

    // A starting value that matches nothing leaves -1, since there is no earlier choice to keep.
    Select* unmatched = make(three, "4");
    EXPECT_EQ(unmatched->get_selected(), -1);
    EXPECT_EQ(active_flags(unmatched), (std::vector<bool> {false, false, false}));
    Select* empty_value = make(three, "");
    EXPECT_EQ(empty_value->get_selected(), -1);
}

TEST_F(SelectTest, ChangeEventsInTurn) {
    Select* select = make({{"A", "x", 0}, {"B", "y", 0}, {"C", "x", 0}}, "y");
    // The steps run in order on one select, and each expects the state its predecessor left. "z"
    // expects index 1 only because "y" chose it just before, and calls lists all reports so far.
    const struct {
        const char* value;
        int selected;
        std::vector<bool> active;
        std::vector<std::pair<std::string, int>> calls;
    } steps[] = {
        // One value twice: both active, the later index reported.
        {"x", 2, {true, false, true}, {{"C", 2}}},
        {"y", 1, {false, true, false}, {{"C", 2}, {"B", 1}}},
        // No match: the choice stays, every mark goes, no callback.
        {"z", 1, {false, false, false}, {{"C", 2}, {"B", 1}}},
    };
    for (const auto& step : steps) {
        select->handle_event(Event::text(step.value));
        EXPECT_EQ(select->get_selected(), step.selected) << step.value;
        EXPECT_EQ(active_flags(select), step.active) << step.value;
        EXPECT_EQ(calls, step.calls) << step.value;
    }

    // With no options nothing can match, so both events leave the index at -1. The two logged
    // calls are the "C" and "B" of the steps above.
    Select* empty = make({}, "x");
    empty->handle_event(Event::text("x"));
    empty->handle_event(Event::text(""));
    EXPECT_EQ(empty->get_selected(), -1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SelectTest, CaretTurnsWhileTheListIsOpen) {
    Select* select = make(three, "1");
    // One frame runs before the first reading, so the closed state is checked after a frame just
    // as the later states are.
    ui_frame();
    EXPECT_FALSE(select->is_list_open());
    EXPECT_FLOAT_EQ(rotation_of(select->get_caret()), 0.0f);
    // A click on the control opens its list; the next UI frame notices.
    select->get_rml_element()->click();
    ui_frame();
    EXPECT_TRUE(select->is_list_open());
    EXPECT_FLOAT_EQ(rotation_of(select->get_caret()), 180.0f);
    select->get_rml_element()->click();
    ui_frame();
    EXPECT_FALSE(select->is_list_open());
    EXPECT_FLOAT_EQ(rotation_of(select->get_caret()), 0.0f);
    // Opening and closing the list without picking an option is not a change.
    EXPECT_TRUE(calls.empty());
}

TEST_F(SelectTest, KeysOpenTheListAndChoose) {
    Select* select = make(three, "1");
    // Queued keys go to the focused element, so without the focus the rest of the test would mean
    // nothing; hence ASSERT.
    ASSERT_TRUE(select->focus());
    // Return opens the list (the control's click), Down focuses the next
    // option, and the focus stays there through the UI frame's input-mode
    // check; Return chooses it.
    queue(key_down(SDLK_RETURN, SDL_SCANCODE_RETURN));
    // Each key gets a frame of its own, so the list is open before Down arrives and the option has
    // the focus before the second Return.
    ui_frame();
    EXPECT_TRUE(select->is_list_open());
    queue(key_down(SDLK_DOWN, SDL_SCANCODE_DOWN));
    ui_frame();
    EXPECT_EQ(context.get_focused_element(), select->get_option_elements()[1]);
    queue(key_down(SDLK_RETURN, SDL_SCANCODE_RETURN));
    ui_frame();
    // The whole path from key to callback reports the choice exactly once.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>> {{"Two", 1}}));
    EXPECT_EQ(select->get_selected(), 1);
    EXPECT_FALSE(select->is_list_open());
    // Choosing closes the list and hands the focus back to the select, so the keyboard user is not
    // left on a hidden option.
    EXPECT_EQ(context.get_focused_element(), select);
}

TEST_F(SelectTest, DisabledSelectKeepsItsLookUnderThePointer) {
    Select* select = make(three, "1");
    // Taken before any hover, as the colour the disabled select has to show later.
    const Color rest = local_color(select, P::BackgroundColor);
    // The enabled select is hovered first to show what a hover does to the background; the hover
    // is ended again before disabling, so no style is left over from it.
    select->handle_event(Event::hover(true));
    EXPECT_EQ(local_color(select, P::BackgroundColor), theme(ThemeColor::Elevated));
    select->handle_event(Event::hover(false));
    select->set_enabled(false);
    select->handle_event(Event::hover(true));
    EXPECT_FALSE(select->is_style_enabled("hover"));
    EXPECT_EQ(local_color(select, P::BackgroundColor), rest);
    // A disabled border keeps its colour at a quarter of its alpha. The shift rounds down: 255
    // would become 63.
    const int quarter = get_theme_color(ThemeColor::ElevatedBorder).a >> 2;
    EXPECT_EQ(local_color(select, P::BorderTopColor), theme(ThemeColor::ElevatedBorder, quarter));
    // Options, disabled with it, take no hover either.
    Option* option = select->get_option_elements()[0];
    ::testing::internal::CaptureStdout();
    // The line is printed even for a disabled option; only the hover style is withheld.
    option->handle_event(Event::hover(true));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Option hovered: One\n");
    EXPECT_FALSE(option->is_style_enabled("hover"));
}

TEST_F(SelectTest, OptionHoverIsReported) {
    Select* select = make(three, "");
    Option* option = select->get_option_elements()[1];
    ::testing::internal::CaptureStdout();
    // Entering and leaving print the same line, so one pass of the pointer gives two.
    option->handle_event(Event::hover(true));
    // Kept in a variable and checked after the capture ends, because gtest prints failures to
    // stdout and a failed check here would land in the captured text.
    const bool hovered = option->is_style_enabled("hover");
    option->handle_event(Event::hover(false));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Option hovered: Two\nOption hovered: Two\n");
    EXPECT_TRUE(hovered);
    EXPECT_FALSE(option->is_style_enabled("hover"));
    EXPECT_EQ(option->get_type_name(), "Option");
}

// ---- PillButton ----------------------------------------------------------------------------------

class PillButtonTest : public ShownContextTest {
protected:
    // The icon file is written before a test body runs, so it exists when a pill button first
    // names it.
    void SetUp() override {
        ShownContextTest::SetUp();
        assets.write("plus.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    }
};

TEST_F(PillButtonTest, SizesSetSpacingAndIconHeight) {
    // Padding and icon height do not simply grow with the size: 32 has a 12 high icon, smaller
    // than the 16 of size 20, and 48 shares the padding of 72. Each size needs its own row.
    const struct {
        std::int32_t size;
        float padding;
        float icon;
    } cases[] = {{20, 2.0f, 16.0f}, {32, 6.0f, 12.0f}, {72, 16.0f, 40.0f}, {48, 16.0f, 32.0f}};
    const float border = theme_border_width;
    for (const auto& c : cases) {
        PillButton* pill =
            context.create_element<PillButton>(root, std::string("Add"), std::string("plus.svg"), ButtonStyle::Primary, c.size);
        // The size counts the border on both edges, so the height set on the element is what
        // remains. If the border were 1, size 32 would give a height of 30 and a radius of 15,
        // half the height, for round ends.
        const float inner = static_cast<float>(c.size) - 2.0f * border;
        EXPECT_FLOAT_EQ(local_float(pill, P::PaddingLeft), c.padding) << c.size;
        EXPECT_FLOAT_EQ(local_float(pill, P::PaddingRight), c.padding) << c.size;
        EXPECT_FLOAT_EQ(local_float(pill, P::Height), inner) << c.size;
        // The minimum width equals the height, so a pill with little content does not get narrower
        // than it is tall.
        EXPECT_FLOAT_EQ(local_float(pill, P::MinWidth), inner) << c.size;
        EXPECT_FLOAT_EQ(local_float(pill, P::BorderTopLeftRadius), inner / 2.0f) << c.size;
        ASSERT_NE(pill->get_icon(), nullptr);
        EXPECT_FLOAT_EQ(local_float(pill->get_icon(), P::Height), c.icon) << c.size;
        ASSERT_NE(pill->get_label(), nullptr);
        EXPECT_FLOAT_EQ(local_float(pill->get_label(), P::MarginLeft), 8.0f) << c.size;
    }
}

// A part whose text or file name is empty is not created at all, so code that uses get_icon() or
// get_label() has to allow for null.
TEST_F(PillButtonTest, IconOnlyAndTextOnly) {
    PillButton* icon_only = context.create_element<PillButton>(root, std::string(), std::string("plus.svg"), ButtonStyle::Tertiary, 32);
    EXPECT_NE(icon_only->get_icon(), nullptr);
    EXPECT_EQ(icon_only->get_label(), nullptr);
    PillButton* text_only = context.create_element<PillButton>(root, std::string("Add"), std::string(), ButtonStyle::Tertiary, 32);
    EXPECT_EQ(text_only->get_icon(), nullptr);
    ASSERT_NE(text_only->get_label(), nullptr);
    // The margin is there to part the label from an icon. Without an icon the property is not set,
    // rather than set to 0.
    EXPECT_EQ(local(text_only->get_label(), P::MarginLeft), nullptr);
    EXPECT_EQ(text_only->get_type_name(), "PillButton");
}

TEST_F(PillButtonTest, PaletteByStyleAndTint) {
    // The numbers are alphas put on the style's one colour: at rest 204 for the border and 13 for
    // the fill, about 80% and 5%. Basic shows neither until it is hovered.
    const struct {
        ButtonStyle style;
        ThemeColor color;
        int border;
        int background;
        int active_border;
    } cases[] = {
        {ButtonStyle::Primary, ThemeColor::Primary, 204, 13, 255},
        {ButtonStyle::Secondary, ThemeColor::Secondary, 204, 13, 255},
        {ButtonStyle::Tertiary, ThemeColor::Text, 204, 13, 255},
        {ButtonStyle::Success, ThemeColor::Success, 204, 13, 255},
        {ButtonStyle::Warning, ThemeColor::Warning, 204, 13, 255},
        {ButtonStyle::Danger, ThemeColor::Danger, 204, 13, 255},
        {ButtonStyle::Basic, ThemeColor::Text, 0, 0, 77},
    };
    for (const auto& c : cases) {
        PillButton* pill = context.create_element<PillButton>(root, std::string("Go"), std::string("plus.svg"), c.style, 32);
        const int style = static_cast<int>(c.style);
        EXPECT_EQ(local_color(pill, P::BorderTopColor), theme(c.color, c.border)) << style;
        EXPECT_EQ(local_color(pill, P::BackgroundColor), theme(c.color, c.background)) << style;
        pill->handle_event(Event::hover(true));
        EXPECT_EQ(local_color(pill, P::BorderTopColor), theme(c.color, c.active_border)) << style;
        // The hovered fill is 77 for all the styles, Basic included; only the border's alpha
        // differs.
        EXPECT_EQ(local_color(pill, P::BackgroundColor), theme(c.color, 77)) << style;
        // Untinted, the icon follows the text.
        EXPECT_EQ(local_color(pill->get_icon(), P::ImageColor), theme(ThemeColor::Text)) << style;
        EXPECT_EQ(local_color(pill, P::Color), theme(ThemeColor::Text)) << style;
        pill->handle_event(Event::hover(false));
        EXPECT_EQ(local_color(pill->get_icon(), P::ImageColor), theme(ThemeColor::TextDim)) << style;
    }

    PillButton* tinted = context.create_element<PillButton>(root, std::string("Go"), std::string("plus.svg"), ButtonStyle::Basic, 32);
    // After this call the text and the icon both take the given colour instead of the usual text
    // colours.
    tinted->apply_palette(ThemeColor::Danger, false, true);
    EXPECT_EQ(local_color(tinted, P::Color), theme(ThemeColor::Danger));
    EXPECT_EQ(local_color(tinted->get_icon(), P::ImageColor), theme(ThemeColor::Danger));
    // The focus must not bring the untinted icon colours back.
    tinted->handle_event(Event::focus(true));
    EXPECT_EQ(local_color(tinted->get_icon(), P::ImageColor), theme(ThemeColor::Danger));
}

TEST_F(PillButtonTest, PressesReachTheCallbacksWhileEnabled) {
    PillButton* pill = context.create_element<PillButton>(root, std::string("Go"), std::string(), ButtonStyle::Primary, 32);
    std::vector<int> presses;
    // Callbacks add up instead of replacing each other and run in the order they were added. They
    // hold a reference to the local presses, so no click may reach the pill after the test body
    // ends.
    pill->add_pressed_callback([&presses] { presses.push_back(1); });
    pill->add_pressed_callback([&presses] { presses.push_back(2); });
    pill->handle_event(Event::click(0, 0));
    EXPECT_EQ(presses, (std::vector<int> {1, 2}));
    pill->set_enabled(false);
    // The disabled pill drops the click before either callback, so the list stays at the first
    // click's {1, 2}.
    pill->handle_event(Event::click(0, 0));
    pill->handle_event(Event::hover(true));
    EXPECT_EQ(presses, (std::vector<int> {1, 2}));
    EXPECT_FALSE(pill->is_style_enabled("hover"));
    EXPECT_FLOAT_EQ(local_float(pill, P::Opacity), 0.5f);
}

} // namespace
} // namespace talvexui::test
