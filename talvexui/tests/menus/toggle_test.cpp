// Toggles of both sizes on a hand-driven clock: the rest position from the
// start, the slide at 740 dp/s, a click that reverses a slide, set_checked
// without callbacks, disabled toggles, and the icons' opacities.

#include <gtest/gtest.h>

#include <vector>

#include "menus_fixture.h"
#include "talvexui/menus/toggle.h"

namespace talvexui::test {
namespace {

// Checks toggles of both sizes by sending events, moving the fixture's clock by hand and running a
// UI frame, in which a sliding knob moves on. The clock counts nanoseconds, and ms turns
// milliseconds into them. The tests run over size_cases, which holds the expected knob positions,
// and read the knob's Left property back through knob_left. Checked callbacks land in calls, which
// shows that clicks report and set_checked does not.
constexpr std::uint64_t ms = 1'000'000;

// Expected numbers for one toggle size; off and on are the knob's two rest positions in dp.
struct SizeCase {
    const char* name;
    ToggleSize size;
    float off;
    float on;
    // At 740 dp/s the knob covers 7.4 dp in 10 ms, so 6 becomes 13.4 and 8 becomes 15.4.
    float after_10ms; // from off toward on
    // 50 ms are worth 37 dp. The small knob would reach 43 and is held at its end, 34; the large
    // one is still under way at 45.
    float after_50ms;
    float icon;
};

const SizeCase size_cases[] = {
    {"small", ToggleSize::Small, 6.0f, 34.0f, 13.4f, 34.0f, 12.0f},
    {"large", ToggleSize::Large, 8.0f, 80.0f, 15.4f, 45.0f, 40.0f},
};

class ToggleTest : public ShownContextTest {
protected:
    // Needs the context open and leaves it open. Toggles get their Update during the frame, so
    // moving the clock alone does not move a knob.
    void ui_frame() {
        context.close();
        frame();
        context.open();
    }
    // Toggles of both sizes report into the same calls, so a test that loops over the sizes and
    // clicks has to clear it for each one.
    Toggle* make(const SizeCase& c) {
        Toggle* toggle = context.create_element<Toggle>(root, c.size);
        toggle->add_checked_callback([this](bool checked) { calls.push_back(checked); });
        return toggle;
    }
    // The knob's place must be set on the element itself and in dp. If it is missing, the check
    // fails and -1 is returned, which no case expects, instead of reading through null.
    static float knob_left(const Toggle* toggle) {
        const uiengine::Property* left = local(toggle->get_knob(), P::Left);
        EXPECT_NE(left, nullptr);
        if (left == nullptr) {
            return -1.0f;
        }
        EXPECT_EQ(left->unit, uiengine::Unit::Dp);
        return left->as_float();
    }
    // For styles that must be on: the toggle, its outline and its knob all need it. To show that a
    // style is off use any_part, since a negated all_parts would pass with the style left on one
    // or two parts.
    static bool all_parts(const Toggle* toggle, std::string_view name) {
        return toggle->is_style_enabled(name) && toggle->get_outline()->is_style_enabled(name) &&
            toggle->get_knob()->is_style_enabled(name);
    }
    static bool any_part(const Toggle* toggle, std::string_view name) {
        return toggle->is_style_enabled(name) || toggle->get_outline()->is_style_enabled(name) ||
            toggle->get_knob()->is_style_enabled(name);
    }

    std::vector<bool> calls;
};

TEST_F(ToggleTest, RestsAtTheOffPositionFromTheStart) {
    for (const SizeCase& c : size_cases) {
        Toggle* toggle = make(c);
        EXPECT_FLOAT_EQ(knob_left(toggle), c.off) << c.name;
        EXPECT_FALSE(toggle->is_checked());
        // The first Update the context sends leaves it there, however late.
        clock.advance_by(5000 * ms);
        // Five seconds would be enough for any slide to finish, so a toggle that wrongly took its
        // first Update for a slide would show it.
        ui_frame();
        EXPECT_FLOAT_EQ(knob_left(toggle), c.off) << c.name;
        EXPECT_EQ(local_color(toggle->get_knob(), P::BackgroundColor), theme(ThemeColor::TextDim)) << c.name;
        EXPECT_EQ(local_color(toggle->get_outline(), P::BorderTopColor), theme(ThemeColor::BW25)) << c.name;
        EXPECT_EQ(toggle->get_type_name(), "Toggle");
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(ToggleTest, ClickSlidesAtTheSpeedAndCallsOnce) {
    for (const SizeCase& c : size_cases) {
        calls.clear();
        Toggle* toggle = make(c);
        toggle->handle_event(Event::click(0, 0));
        EXPECT_TRUE(toggle->is_checked()) << c.name;
        EXPECT_EQ(calls, (std::vector<bool> {true})) << c.name;
        EXPECT_TRUE(all_parts(toggle, "checked")) << c.name;
        // The knob has not moved yet: it slides from where it is.
        EXPECT_FLOAT_EQ(knob_left(toggle), c.off) << c.name;
        EXPECT_EQ(local_color(toggle->get_knob(), P::BackgroundColor), theme(ThemeColor::Primary)) << c.name;

        clock.advance_by(10 * ms);
        ui_frame();
        EXPECT_NEAR(knob_left(toggle), c.after_10ms, 1e-3) << c.name;
        // Together with the first 10 ms this makes 50 ms since the click.
        clock.advance_by(40 * ms);
        ui_frame();
        EXPECT_NEAR(knob_left(toggle), c.after_50ms, 1e-3) << c.name;
        // Far more time than the slide needs: the knob stops exactly at its end, without
        // overshooting.
        clock.advance_by(1000 * ms);
        ui_frame();
        EXPECT_FLOAT_EQ(knob_left(toggle), c.on) << c.name;
        // The callback came with the click; the end of the slide adds no second one.
        EXPECT_EQ(calls, (std::vector<bool> {true})) << c.name;
    }
}

TEST_F(ToggleTest, AClickDuringASlideReversesFromWhereTheKnobIs) {
    for (const SizeCase& c : size_cases) {
        calls.clear();
        Toggle* toggle = make(c);
        toggle->handle_event(Event::click(0, 0));
        clock.advance_by(10 * ms);
        ui_frame();
        ASSERT_NEAR(knob_left(toggle), c.after_10ms, 1e-3) << c.name;
        toggle->handle_event(Event::click(0, 0));
        EXPECT_FALSE(toggle->is_checked());
        EXPECT_NEAR(knob_left(toggle), c.after_10ms, 1e-3) << c.name;
        // 5 ms back at the same speed are 3.7 dp: the small knob goes from 13.4 to 9.7, the large
        // one from 15.4 to 11.7. A slide that started again from the on position would fail here.
        clock.advance_by(5 * ms);
        ui_frame();
        EXPECT_NEAR(knob_left(toggle), c.after_10ms - 3.7f, 1e-3) << c.name;
        clock.advance_by(1000 * ms);
        ui_frame();
        EXPECT_FLOAT_EQ(knob_left(toggle), c.off) << c.name;
        EXPECT_EQ(calls, (std::vector<bool> {true, false})) << c.name;
    }
}

TEST_F(ToggleTest, SetCheckedShowsAValueWithoutCallbacks) {
    for (const SizeCase& c : size_cases) {
        calls.clear();
        Toggle* toggle = make(c);
        // The current state: nothing at all.
        ui_frame();
        // Counted after a frame, so that Updates asked for during creation do not blur the
        // baseline. An unchanged count afterwards means that set_checked queued no Update and so
        // began no slide.
        const std::size_t idle_updates = test_hooks::pending_update_count(context);
        toggle->set_checked(false);
        EXPECT_EQ(test_hooks::pending_update_count(context), idle_updates) << c.name;
        EXPECT_FALSE(any_part(toggle, "checked"));

        // A new state: at once, no slide, no callback.
        toggle->set_checked(true);
        // Read without a frame in between: the knob has to be in place as soon as set_checked
        // returns.
        EXPECT_FLOAT_EQ(knob_left(toggle), c.on) << c.name;
        EXPECT_FLOAT_EQ(toggle->get_knob_position(), c.on) << c.name;
        EXPECT_TRUE(all_parts(toggle, "checked")) << c.name;
        EXPECT_EQ(test_hooks::pending_update_count(context), idle_updates) << c.name;
        EXPECT_TRUE(calls.empty()) << c.name;
    }
}

TEST_F(ToggleTest, DisabledTogglesTakeNoClickAndNoHoverLook) {
    for (const SizeCase& c : size_cases) {
        calls.clear();
        Toggle* toggle = make(c);
        toggle->set_enabled(false);
        EXPECT_TRUE(all_parts(toggle, "disabled")) << c.name;
        // Dropped entirely: neither the state nor the callbacks see a click on a disabled toggle.
        toggle->handle_event(Event::click(0, 0));
        EXPECT_FALSE(toggle->is_checked()) << c.name;
        EXPECT_TRUE(calls.empty()) << c.name;
        toggle->handle_event(Event::hover(true));
        EXPECT_FALSE(any_part(toggle, "hover")) << c.name;
        // The disabled knob at half strength.
        EXPECT_EQ(local_color(toggle->get_knob(), P::BackgroundColor), theme(ThemeColor::TextDim, 128)) << c.name;

        // Enabled again, the same hover shows.
        toggle->set_enabled(true);
        toggle->handle_event(Event::hover(true));
        EXPECT_TRUE(all_parts(toggle, "hover")) << c.name;
        EXPECT_EQ(local_color(toggle, P::BackgroundColor), theme(ThemeColor::WhiteA5)) << c.name;
    }
}

TEST_F(ToggleTest, IconOpacitiesFollowTheState) {
    assets.write("left.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    assets.write("right.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    for (const SizeCase& c : size_cases) {
        IconToggle* toggle = context.create_element<IconToggle>(root, "left.svg", "right.svg", c.size);
        EXPECT_EQ(toggle->get_type_name(), "IconToggle");
        // Left icon first, then right. The exact comparison of floats works because 0.5 and 1 have
        // exact binary forms.
        const auto opacities = [toggle] {
            return std::pair {local_float(toggle->get_left_icon(), P::Opacity), local_float(toggle->get_right_icon(), P::Opacity)};
        };
        EXPECT_EQ(opacities(), (std::pair {1.0f, 0.5f})) << c.name;
        EXPECT_FLOAT_EQ(local_float(toggle->get_left_icon(), P::Width), c.icon) << c.name;
        // The IconToggle's own off colours, from the start.
        EXPECT_EQ(local_color(toggle->get_knob(), P::BackgroundColor), theme(ThemeColor::Secondary)) << c.name;
        EXPECT_EQ(local_color(toggle->get_outline(), P::BorderTopColor), theme(ThemeColor::Secondary)) << c.name;
        // The icon of the current side is at full strength: left while off, right while on.
        toggle->set_checked(true);
        EXPECT_EQ(opacities(), (std::pair {0.5f, 1.0f})) << c.name;
        EXPECT_EQ(local_color(toggle->get_knob(), P::BackgroundColor), theme(ThemeColor::Primary)) << c.name;
        // The click turns it off again, and icons and colours change at once, without waiting for
        // the knob's slide.
        toggle->handle_event(Event::click(0, 0));
        EXPECT_EQ(opacities(), (std::pair {1.0f, 0.5f})) << c.name;
        EXPECT_EQ(local_color(toggle->get_knob(), P::BackgroundColor), theme(ThemeColor::Secondary)) << c.name;
    }
}

} // namespace
} // namespace talvexui::test
