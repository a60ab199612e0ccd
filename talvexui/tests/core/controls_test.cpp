// The basic controls: Clickable, Button, IconButton, the focus pulse, the
// borders and the scroll container.

#include <gtest/gtest.h>

#include "nucleon/timers.h"
#include "talvexui/button.h"
#include "talvexui/clickable.h"
#include "talvexui/container.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

using P = uiengine::PropertyId;
using uiengine::Colour;

// Fixture for the control tests, built on a shown context that is open while a test body runs. The
// helpers read results at two depths: length() looks at the overrides recorded on the talvexui
// element, shown_colour() at the property that reached the engine element. A colour that depends
// on hover, focus or the enabled state has to be checked with shown_colour().
class ControlsTest : public ShownContextTest {
protected:
    // at() throws when the element never set the property, so a missing override fails the test
    // instead of reading as 0.
    static float length(Element* e, P property) { return e->get_property_overrides().at(property).as_float(); }
    static Colour colour(Style& s, P property) { return std::get<Colour>(s.get_property_overrides().at(property).value); }
    // Expects the property to be set locally on the engine element; a colour that is merely
    // inherited is not found here.
    static Colour shown_colour(Element* e, P property) { return std::get<Colour>(e->get_rml_element()->local_property(property)->value); }
    static Colour theme(ThemeColor c, int alpha) { return theme_color_with_alpha(c, alpha); }

    // One UI frame with the context closed, as the frame hook runs.
    void ui_frame() {
        // The context is opened again after the frame so that the test can go on creating and
        // changing elements right away.
        context.close();
        frame();
        context.open();
    }
    // Moves the clock so that the milliseconds since start are a multiple of
    // the period plus `offset_ms`.
    void clock_to_phase(std::int64_t period_ms, std::int64_t offset_ms) {
        const std::int64_t ms = nucleon::time_since_start() / 1'000'000;
        // Distance to the next multiple of the period, plus the offset, wrapped to less than one
        // period. With period 750, offset 375 and ms = 1000: 1000 % 750 = 250, 750 - 250 = 500,
        // 500 + 375 = 875, 875 % 750 = 125, and 1125 is indeed 375 past a multiple of 750. The
        // inner modulo turns a full period into 0 when ms is already on a multiple.
        const std::int64_t wait = ((period_ms - ms % period_ms) % period_ms + offset_ms) % period_ms;
        // The extra 1 makes the clock move even when the wait is 0; it is far below a millisecond,
        // so the phase stays as computed.
        clock.advance_by(static_cast<std::uint64_t>(wait) * 1'000'000 + 1);
    }
};

TEST_F(ControlsTest, ClickableReportsLeftPressesAndDragsWhileEnabled) {
    // The last constructor argument decides whether dragging is set up: with true the Drag event
    // bit and the Drag property are both present, with false neither is.
    Clickable* knob = context.create_element<Clickable>(root, true);
    Clickable* plain = context.create_element<Clickable>(root, false);
    std::vector<std::string> calls;
    knob->add_pressed_callback(
        [&calls](float x, float y) { calls.push_back("press " + std::to_string(int(x)) + "," + std::to_string(int(y))); });
    knob->add_dragged_callback([&calls](float x, float, DragPhase phase) {
        calls.push_back("drag " + std::to_string(int(x)) + " " + std::to_string(static_cast<int>(phase)));
    });
    EXPECT_TRUE(knob->get_events_enabled() & event_bit(EventType::Drag));
    EXPECT_EQ(knob->get_property_overrides().at(P::Drag).as_int(), static_cast<int>(Drag::Drag));
    EXPECT_FALSE(plain->get_events_enabled() & event_bit(EventType::Drag));
    EXPECT_EQ(plain->get_property_overrides().count(P::Drag), 0u);

    // A right press and a left release come first and must leave no trace, so the list below
    // starts with the left press. The 2 in "drag 7 2" is the numeric value of DragPhase::Move.
    knob->handle_event(Event::mouse_button(3, 4, MouseButton::Right, true));
    knob->handle_event(Event::mouse_button(3, 4, MouseButton::Left, false));
    knob->handle_event(Event::mouse_button(5, 6, MouseButton::Left, true));
    knob->handle_event(Event::drag(7, 8, DragPhase::Move));
    EXPECT_EQ(calls, (std::vector<std::string> {"press 5,6", "drag 7 2"}));

    // Disabling has to silence the callbacks and the hover style together, so the count stays at
    // the 2 calls made before. Focus state 2 is what an element that cannot take focus reports.
    knob->set_enabled(false);
    knob->handle_event(Event::mouse_button(5, 6, MouseButton::Left, true));
    knob->handle_event(Event::drag(7, 8, DragPhase::End));
    knob->handle_event(Event::hover(true));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(knob->is_style_enabled("hover"));
    EXPECT_TRUE(knob->is_style_enabled("disabled"));
    EXPECT_EQ(knob->get_rml_element()->computed().inherited.cursor, "");
    EXPECT_EQ(knob->get_nav_focus_state(), 2);

    knob->set_enabled(true);
    EXPECT_EQ(knob->get_rml_element()->computed().inherited.cursor, "pointer");
    EXPECT_EQ(knob->get_rml_element()->computed().inherited.focus, uiengine::style::Focus::Auto);
    knob->handle_event(Event::hover(true));
    EXPECT_TRUE(knob->is_style_enabled("hover"));
}

TEST_F(ControlsTest, ButtonMetricsBySize) {
    struct Case {
        int size;
        float padding;
        float height;
        float font_size; // the label's typography preset
    };
    // Height is the size less a 1.1 border on both sides, as in 40 - 2.2 = 37.8. Padding and font
    // size do not grow with the size: 40 has 21.8 and 28, while the larger 48 has 9.8 and 20, so a
    // new size needs its own row.
    for (const Case c : {Case {40, 21.8f, 37.8f, 28.0f}, Case {32, 9.8f, 29.8f, 18.0f}, Case {48, 9.8f, 45.8f, 20.0f}}) {
        Button* button = context.create_element<Button>(root, std::string("Go"), ButtonStyle::Primary, c.size);
        EXPECT_FLOAT_EQ(length(button, P::PaddingLeft), c.padding) << c.size;
        EXPECT_FLOAT_EQ(length(button, P::PaddingRight), c.padding) << c.size;
        // Height, minimum and maximum carry the same value, which keeps a flex layout from
        // stretching or shrinking the button.
        for (P p : {P::Height, P::MinHeight, P::MaxHeight}) {
            EXPECT_FLOAT_EQ(length(button, p), c.height) << c.size;
        }
        EXPECT_FLOAT_EQ(length(button, P::BorderTopWidth), 1.1f);
        EXPECT_FLOAT_EQ(length(button, P::BorderTopLeftRadius), 12.0f);
        EXPECT_FLOAT_EQ(length(button->get_label(), P::FontSize), c.font_size) << c.size;
    }
}

TEST_F(ControlsTest, ButtonStyleAlphas) {
    struct Case {
        ButtonStyle style;
        ThemeColor colour;
        int border_rest, background_rest, border_active, background_active;
    };
    // The built-in theme: ElevatedBorder CC, ElevatedSoft 0D, ElevatedBorderHard
    // FF, Elevated 1A.
    const Case cases[] = {
        {ButtonStyle::Primary, ThemeColor::Primary, 204, 13, 255, 77},
        {ButtonStyle::Danger, ThemeColor::Danger, 204, 13, 255, 77},
        {ButtonStyle::Tertiary, ThemeColor::Elevated, 204, 13, 255, 26},
        {ButtonStyle::Basic, ThemeColor::Elevated, 0, 0, 26, 26},
    };
    for (const Case& c : cases) {
        // Built as Success, a style that is not among the cases, so the colours checked below can
        // come only from set_style() and not from the constructor.
        Button* button = context.create_element<Button>(root, std::string("Go"), ButtonStyle::Success, 72);
        button->set_style(c.style);
        const int style = static_cast<int>(c.style);
        EXPECT_EQ(shown_colour(button, P::BorderTopColor), theme(c.colour, c.border_rest)) << style;
        EXPECT_EQ(shown_colour(button, P::BackgroundColor), theme(c.colour, c.background_rest)) << style;
        // Hover and focus lead to the same active look. Focus is sent after hover has ended, so
        // the second check proves that focus is enough by itself, and the last one that the
        // resting alphas come back.
        button->handle_event(Event::hover(true));
        EXPECT_EQ(shown_colour(button, P::BorderLeftColor), theme(c.colour, c.border_active)) << style;
        EXPECT_EQ(shown_colour(button, P::BackgroundColor), theme(c.colour, c.background_active)) << style;
        button->handle_event(Event::hover(false));
        button->handle_event(Event::focus(true));
        EXPECT_EQ(shown_colour(button, P::BackgroundColor), theme(c.colour, c.background_active)) << style;
        button->handle_event(Event::focus(false));
        EXPECT_EQ(shown_colour(button, P::BackgroundColor), theme(c.colour, c.background_rest)) << style;
    }
}

TEST_F(ControlsTest, DisabledButton) {
    Button* button = context.create_element<Button>(root, std::string("Go"), ButtonStyle::Primary, 72);
    int presses = 0;
    button->add_pressed_callback([&presses] { ++presses; });
    button->handle_event(Event::click(0, 0));
    EXPECT_EQ(presses, 1);

    // Hovered, then disabled: text at half alpha, quartered hover alphas.
    button->handle_event(Event::hover(true));
    // The order matters: the button is disabled while hovered, so it first shows the hover look in
    // its disabled form. The alphas are divided as integers: 255 / 4 = 63 and 77 / 4 = 19, then at
    // rest 204 / 4 = 51 and 13 / 4 = 3.
    button->set_enabled(false);
    EXPECT_EQ(shown_colour(button, P::Color), theme(ThemeColor::Text, 128));
    EXPECT_EQ(shown_colour(button, P::BorderTopColor), theme(ThemeColor::Primary, 255 / 4));
    EXPECT_EQ(shown_colour(button, P::BackgroundColor), theme(ThemeColor::Primary, 77 / 4));
    // The end of a hover is still handled while disabled; otherwise the button would keep the
    // hover colours it had when it was disabled.
    button->handle_event(Event::hover(false));
    EXPECT_EQ(shown_colour(button, P::Color), theme(ThemeColor::TextDim, 128));
    EXPECT_EQ(shown_colour(button, P::BorderTopColor), theme(ThemeColor::Primary, 204 / 4));
    EXPECT_EQ(shown_colour(button, P::BackgroundColor), theme(ThemeColor::Primary, 13 / 4));
    // No hover look, no clicks, no focus.
    button->handle_event(Event::hover(true));
    EXPECT_FALSE(button->is_style_enabled("hover"));
    button->handle_event(Event::click(0, 0));
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(button->focus());

    button->set_enabled(true);
    // Taking focus also brings the bright Text colour at full alpha, in place of the half-alpha
    // TextDim left from the disabled state.
    EXPECT_TRUE(button->focus());
    EXPECT_EQ(shown_colour(button, P::Color), get_theme_color(ThemeColor::Text));
}

TEST_F(ControlsTest, ButtonTextReachesTheLabel) {
    Button* button = context.create_element<Button>(root, std::string("First"), ButtonStyle::Primary, 72);
    // Replaces the constructor's text before any frame has run, so the label shows just the second
    // one. The ampersand arrives escaped because the text becomes RML.
    button->set_text("Second & last");
    ui_frame();
    EXPECT_EQ(button->get_label()->get_rml_element()->inner_rml(), "Second &amp; last");
}

TEST_F(ControlsTest, IconButtonSizes) {
    struct Case {
        int size;
        float icon;
    };
    // The icon steps through fixed widths instead of scaling: 20 gives 16, 32 gives 24, 56 gives
    // 32 and 72 gives 40. The button is the size less its borders, and the radius is half of that,
    // so 32 gives 29.8 and 14.9, a circle.
    for (const Case c : {Case {20, 16.0f}, Case {32, 24.0f}, Case {72, 40.0f}, Case {56, 32.0f}}) {
        IconButton* button = context.create_element<IconButton>(root, std::string("icons/x.svg"), ButtonStyle::Basic, c.size);
        EXPECT_FLOAT_EQ(length(button->get_svg(), P::Width), c.icon) << c.size;
        EXPECT_FLOAT_EQ(length(button, P::Width), float(c.size) - 2.2f) << c.size;
        EXPECT_FLOAT_EQ(length(button, P::BorderTopLeftRadius), (float(c.size) - 2.2f) / 2.0f) << c.size;
    }
    IconButton* button = context.create_element<IconButton>(root, std::string("icons/x.svg"), ButtonStyle::Basic, 32);
    Svg* icon = button->get_svg();
    button->handle_event(Event::hover(true));
    EXPECT_EQ(shown_colour(icon, P::Color), get_theme_color(ThemeColor::Text));
    button->handle_event(Event::hover(false));
    EXPECT_EQ(shown_colour(icon, P::Color), get_theme_color(ThemeColor::TextDim));
    button->set_enabled(false);
    EXPECT_FLOAT_EQ(button->get_rml_element()->local_property(P::Opacity)->as_float(), 0.5f);

    Image* view = context.create_element<Image>(root, "?/mods/cover");
    EXPECT_EQ(view->get_rml_element()->tag(), "img");
    EXPECT_EQ(view->get_rml_element()->attribute_or("src", ""), "?/mods/cover");
    // rfind() with position 0 is a prefix test. The id prefix is "ImageView-", although the class
    // is called Image.
    EXPECT_EQ(view->get_id().rfind("ImageView-", 0), 0u);
}

TEST_F(ControlsTest, PulseIsExactAtTheEndsOfTheWave) {
    const auto rgba = [](const Color& c) {
        // Packs red into the lowest byte and alpha into the highest, the layout get_pulse_color()
        // returns: r 1, g 2, b 3, a 4 becomes 0x04030201.
        return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | std::uint32_t(c.a) << 24;
    };
    // The wave is at SecondaryL at the start of a period and at Secondary halfway, 375 of 750. A
    // quarter of the way in, the test asks just for a colour unlike both ends, so the shape of the
    // curve is left open.
    clock_to_phase(750, 0);
    EXPECT_EQ(get_pulse_color(750), rgba(get_theme_color(ThemeColor::SecondaryL)));
    clock_to_phase(750, 375);
    EXPECT_EQ(get_pulse_color(750), rgba(get_theme_color(ThemeColor::Secondary)));
    clock_to_phase(1000, 250);
    const std::uint32_t between = get_pulse_color(1000);
    EXPECT_NE(between, rgba(get_theme_color(ThemeColor::Secondary)));
    EXPECT_NE(between, rgba(get_theme_color(ThemeColor::SecondaryL)));
}

TEST_F(ControlsTest, BordersAndTheirInsets) {
    Element* parent = context.create_element<Element>(root);
    struct Case {
        Element* border;
        float width;
        float inset;
    };
    // A negative inset puts the border outside its parent: width 3 and 2 more give -(3 + 2) = -5.
    // The first case passes width 0 and still gets a 1.1 border, inset by the same 1.1.
    const Case cases[] = {
        {context.create_element<PseudoBorder>(parent, true, 0.0f, 5.0f), 1.1f, 1.1f},
        {context.create_element<PseudoBorder>(parent, false, 3.0f, 2.0f), 3.0f, -5.0f},
        {context.create_element<FocusBorder>(parent, false), 2.2f, -4.4f},
        {context.create_element<FocusBorder>(parent, true), 2.2f, -6.6f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(length(c.border, P::BorderLeftWidth), c.width) << c.border->get_id();
        for (P p : {P::Top, P::Left, P::Right, P::Bottom}) {
            EXPECT_FLOAT_EQ(length(c.border, p), c.inset) << c.border->get_id();
        }
        // The border lies over or around its parent, so it must let the pointer through or it
        // would take hover and presses meant for the control.
        EXPECT_EQ(c.border->get_rml_element()->computed().inherited.pointer_events, uiengine::style::PointerEvents::None);
    }
}

TEST_F(ControlsTest, FocusBorderPulsesWhileItsParentHasFocus) {
    Button* button = context.create_element<Button>(root, std::string("Go"), ButtonStyle::Primary, 72);
    FocusBorder* border = nullptr;
    for (Element* child : button->get_children()) {
        // The cast below relies on this type name check, since the children are held as plain
        // Element pointers.
        if (child->get_type_name() == "FocusBorder") {
            border = static_cast<FocusBorder*>(child);
        }
    }
    ASSERT_NE(border, nullptr);
    const Colour clear = theme(ThemeColor::PrimaryL, 0);
    ui_frame();
    EXPECT_EQ(shown_colour(border, P::BorderTopColor), clear);

    // The phase is set before focusing, and the colour is still clear right after focus(): the
    // border picks up its parent's focus during a frame, not in the event.
    clock_to_phase(750, 0);
    ASSERT_TRUE(button->focus());
    EXPECT_EQ(shown_colour(border, P::BorderTopColor), clear);
    ui_frame();
    EXPECT_EQ(shown_colour(border, P::BorderTopColor), get_theme_color(ThemeColor::SecondaryL));
    clock_to_phase(750, 375);
    ui_frame();
    EXPECT_EQ(shown_colour(border, P::BorderBottomColor), get_theme_color(ThemeColor::Secondary));

    // Losing focus works the same way, so the last pulse colour stays until the next frame clears
    // it.
    button->get_rml_element()->blur();
    EXPECT_EQ(shown_colour(border, P::BorderTopColor), get_theme_color(ThemeColor::Secondary));
    ui_frame();
    EXPECT_EQ(shown_colour(border, P::BorderTopColor), clear);
}

TEST_F(ControlsTest, VerticalScrollContainerStaysWithinItsParent) {
    Container* parent = context.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart, 0u);
    parent->set_height(100.0f, Unit::Px);
    ScrollContainer* scroll = context.create_element<ScrollContainer>(parent, ScrollDirection::Vertical);
    Element* tall = context.create_element<Element>(scroll);
    // Content of 500 in a parent of 100 leaves about 400 to scroll, so 150 is in range and is not
    // clamped. If the container grew with its content, the box height would be 500 and nothing
    // would scroll.
    tall->set_height(500.0f, Unit::Px);
    uiengine::Element* engine_scroll = scroll->get_rml_element();
    EXPECT_FLOAT_EQ(engine_scroll->box_size().y, 100.0f);
    EXPECT_GE(engine_scroll->scroll_height(), 500.0f);
    engine_scroll->set_scroll_top(150.0f);
    EXPECT_FLOAT_EQ(engine_scroll->scroll_top(), 150.0f);
    EXPECT_EQ(parent->get_rml_element()->computed().box.display, uiengine::style::Display::Flex);
}

} // namespace
} // namespace talvexui::test
