// The input widgets: text input, radio group and slider.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "talvexui/radio.h"
#include "talvexui/slider.h"
#include "talvexui/text_input.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

using P = uiengine::PropertyId;

// Drives the widgets by handing them values and events directly, then reads back attributes,
// styles, property overrides and queued label texts. Most checks need no frame; those that depend
// on layout go through ui_frame. The radio and slider fixtures derive from this one and collect
// what the widget reports in a vector named changes. One rule runs through the tests: a value set
// by the caller is stored and shown without a callback, while a change made by an event or the
// pointer is reported.
class WidgetsTest : public ShownContextTest {
protected:
    // The frame runs with the context closed. It is opened again afterwards so that the test can
    // go on changing its elements.
    void ui_frame() {
        context.close();
        frame();
        context.open();
    }
    static std::string attribute(Element* e, const char* name) {
        const std::string* value = e->get_rml_element()->attribute(name);
        return value != nullptr ? *value : "<none>";
    }
    // A navigation property as text: the target's "#id" or "keyword <n>".
    static std::string nav(Element* e, P p) {
        const auto& overrides = e->get_property_overrides();
        const auto found = overrides.find(p);
        if (found == overrides.end()) {
            return "<unset>";
        }
        // A link to another element is stored as a string, "#" and its id. Any other value is read
        // as an integer keyword.
        if (const auto* text = std::get_if<std::string>(&found->second.value)) {
            return *text;
        }
        return "keyword " + std::to_string(found->second.as_int());
    }
    static float knob_left(Slider* slider) {
        // at() relies on the slider having placed its knob already, which a new slider does by
        // itself.
        const uiengine::Property& left = slider->get_knob()->get_property_overrides().at(P::Left);
        // The unit is checked along with the number, since 50 would mean something else in pixels.
        EXPECT_EQ(left.unit, uiengine::Unit::Percent);
        return left.as_float();
    }
    // The label text the slider queued last.
    std::string label_text(Slider* slider) {
        std::string text = "<none>";
        // The queue can hold texts for other elements and several for this label. The loop filters
        // by resource id and runs to the end instead of stopping at the first match, so the newest
        // text wins.
        for (const auto& [queued, id] : test_hooks::pending_texts(context)) {
            if (id == slider->get_value_label()->get_resource_id()) {
                text = queued;
            }
        }
        return text;
    }
};

// ---- Text input ------------------------------------------------------------------------------

TEST_F(WidgetsTest, TextInputPlainAndPassword) {
    // The flag says whether the text is visible: true leaves the type attribute off, false sets it
    // to "password".
    TextInput* plain = context.create_element<TextInput>(root, true);
    TextInput* password = context.create_element<TextInput>(root, false);
    EXPECT_EQ(plain->get_rml_element()->tag(), "input");
    EXPECT_EQ(attribute(plain, "type"), "<none>");
    EXPECT_EQ(attribute(password, "type"), "password");
    EXPECT_EQ(plain->get_type_name(), "TextInput");

    std::vector<std::string> changes;
    password->add_text_changed_callback([&changes](const std::string& text) { changes.push_back(text); });
    password->set_text("a<b&c");
    // Unescaped, and no callback for a caller's change.
    EXPECT_EQ(attribute(password, "value"), "a<b&c");
    EXPECT_EQ(password->get_input_text(), "a<b&c");
    EXPECT_EQ(password->get_text(), "a<b&c");
    EXPECT_TRUE(changes.empty());

    // Typing is imitated in two steps: the engine element gets its new value first, then the
    // widget hears the text event. Only the event triggers the callback.
    password->get_rml_element()->set_attribute("value", "typed");
    password->handle_event(Event::text("typed"));
    EXPECT_EQ(changes, (std::vector<std::string> {"typed"}));
    EXPECT_EQ(password->get_text(), "typed");

    // The value slots are the element's: empty, and a set does nothing.
    password->set_value(ElementValue {7u});
    EXPECT_EQ(password->get_input_value_u32(), 0u);
    EXPECT_EQ(password->get_input_value_float(), 0.0f);
}

TEST_F(WidgetsTest, TextInputFocusSwitchesTheBorder) {
    TextInput* input = context.create_element<TextInput>(root, true);
    const Color rest = theme_color_with_alpha(ThemeColor::TextA50, -1);
    const Color focused = theme_color_with_alpha(ThemeColor::Primary, -1);
    // Reads the property anew at each call, so the same lambda sees the colour before and after a
    // focus event. The top edge stands for the whole border here.
    const auto border = [input] { return std::get<Color>(input->get_rml_element()->local_property(P::BorderTopColor)->value); };
    EXPECT_EQ(border(), rest);
    input->handle_event(Event::focus(true)); // no focus callback set
    EXPECT_EQ(border(), focused);
    std::vector<bool> calls;
    // Set after the first focus event, so the list below holds just the loss of focus.
    input->set_focus_callback([&calls](bool active) { calls.push_back(active); });
    input->handle_event(Event::focus(false));
    EXPECT_EQ(border(), rest);
    EXPECT_EQ(calls, (std::vector<bool> {false}));
}

// ---- Radio -------------------------------------------------------------------------------------

class RadioTest : public WidgetsTest {
protected:
    // The base SetUp has to run first, since it provides the context and root used here. The
    // callback is added after the options, so changes starts empty whatever adding them may
    // report.
    void SetUp() override {
        WidgetsTest::SetUp();
        radio = context.create_element<Radio>(root);
        for (const char* text : {"one", "two", "three"}) {
            radio->add_option(text);
        }
        radio->add_index_changed_callback([this](std::uint32_t index) { changes.push_back(index); });
    }
    // Reads the style each option shows, not the index the radio stores. The two can differ: index
    // 5 among three options leaves every flag false.
    std::vector<bool> checked() const {
        std::vector<bool> out;
        for (RadioOption* option : radio->get_options()) {
            out.push_back(option->is_style_enabled("checked"));
        }
        return out;
    }

    Radio* radio = nullptr;
    std::vector<std::uint32_t> changes;
};

TEST_F(RadioTest, OptionsClicksAndValues) {
    ASSERT_EQ(radio->get_options().size(), 3u);
    EXPECT_EQ(radio->get_options()[2]->get_index(), 2u);
    EXPECT_EQ(radio->get_options()[0]->get_type_name(), "LabelRadioOption");
    // The first option is checked without anyone having selected it.
    EXPECT_EQ(checked(), (std::vector<bool> {true, false, false}));
    EXPECT_TRUE(radio->get_options()[0]->is_primary_focus());
    // Neighbouring options are linked in both directions.
    EXPECT_EQ(nav(radio->get_options()[0], P::NavRight), "#" + radio->get_options()[1]->get_id());
    EXPECT_EQ(nav(radio->get_options()[1], P::NavLeft), "#" + radio->get_options()[0]->get_id());

    // The selected option: focus, no callback.
    radio->get_options()[0]->handle_event(Event::click(0, 0));
    EXPECT_TRUE(changes.empty());
    // One click does three things: it reports index 2 once, moves the check mark and hands the
    // primary focus from option 0 to option 2.
    radio->get_options()[2]->handle_event(Event::click(0, 0));
    EXPECT_EQ(changes, (std::vector<std::uint32_t> {2}));
    EXPECT_EQ(checked(), (std::vector<bool> {false, false, true}));
    EXPECT_TRUE(radio->get_options()[2]->is_primary_focus());
    EXPECT_FALSE(radio->get_options()[0]->is_primary_focus());

    struct Case {
        ElementValue value;
        std::uint32_t index;
        std::vector<bool> checked;
    };
    // An index beyond the options is kept as it is but checks none of them. Fractions are cut
    // toward zero, so 1.9 selects 1 and -0.5 selects 0, and an empty value also ends at 0. The
    // cases share one radio, so each starts from the selection the previous one left.
    const Case cases[] = {
        {ElementValue {5u}, 5, {false, false, false}},
        {ElementValue {1.9f}, 1, {false, true, false}},
        {ElementValue {-0.5}, 0, {true, false, false}},
        {ElementValue {std::monostate {}}, 0, {true, false, false}},
    };
    for (const Case& c : cases) {
        radio->set_value(c.value);
        EXPECT_EQ(std::get<std::uint32_t>(radio->get_value()), c.index);
        EXPECT_EQ(checked(), c.checked);
    }
    EXPECT_EQ(changes.size(), 1u); // set_value never notifies
}

TEST_F(RadioTest, NavigationSpreadsOverTheOptions) {
    Element* target = context.create_element<Element>(root);
    radio->set_nav(NavDirection::Up, target);
    radio->set_nav_none(NavDirection::Left);
    const std::string up = nav(radio, P::NavUp);
    // Without this check the loop below would also pass if nothing had been set anywhere, as
    // "<unset>" equals "<unset>".
    EXPECT_NE(up, "<unset>");
    for (RadioOption* option : radio->get_options()) {
        EXPECT_EQ(nav(option, P::NavUp), up);
    }
    // Left is passed on to the first option alone, because the others use that direction to move
    // within the group. Up leads out of the group from every option.
    EXPECT_EQ(nav(radio->get_options()[0], P::NavLeft), nav(radio, P::NavLeft));
    // The others keep the link to their left neighbour.
    EXPECT_NE(nav(radio->get_options()[1], P::NavLeft), nav(radio, P::NavLeft));
}

TEST_F(RadioTest, DisablingDisablesEveryOption) {
    radio->set_enabled(false);
    // Each option must carry the disabled state itself: its style, its computed focus and its
    // navigation state. All are read right after the call, with no frame in between.
    for (RadioOption* option : radio->get_options()) {
        EXPECT_TRUE(option->is_style_enabled("disabled"));
        EXPECT_EQ(option->get_rml_element()->computed().inherited.focus, uiengine::style::Focus::None);
        EXPECT_EQ(option->get_nav_focus_state(), 2);
    }
}

// ---- Slider --------------------------------------------------------------------------------------

class SliderTest : public WidgetsTest {
protected:
    // Every slider made here reports into changes, so an empty list proves that a test's set_value
    // calls stayed silent.
    Slider* make(SliderType type) {
        Slider* slider = context.create_element<Slider>(root, type);
        slider->add_value_changed_callback([this](double v) { changes.push_back(v); });
        return slider;
    }
    std::vector<double> changes;
};

TEST_F(SliderTest, NewSliderShowsFiftyInTheMiddle) {
    Slider* slider = make(SliderType::Double);
    // std::get also checks the type: the value has to be held as a double.
    EXPECT_EQ(std::get<double>(slider->get_value()), 50.0);
    EXPECT_FLOAT_EQ(knob_left(slider), 50.0f);
    EXPECT_EQ(label_text(slider), "50");
    EXPECT_EQ(slider->get_type_name(), "Slider");
}

TEST_F(SliderTest, StepSnapping) {
    Slider* slider = make(SliderType::Integer);
    slider->set_step_value(5.0);
    // The value is rounded to the nearest multiple of the step, with halves going away from zero:
    // 12.4 / 5 = 2.48 gives 2 steps, 12.5 / 5 = 2.5 gives 3, and -2.5 gives -3.
    const std::pair<double, double> cases[] = {{12.4, 10.0}, {12.5, 15.0}, {-12.5, -15.0}};
    for (const auto& [in, stored] : cases) {
        slider->set_value(in);
        EXPECT_EQ(slider->get_value_double(), stored) << in;
    }
    // A step count far beyond 32 bits stays exact in double.
    slider->set_step_value(0.5);
    // About 2e12 + 0.6 steps, rounded to 2e12 + 1, which is 1e12 + 0.5.
    slider->set_value(1e12 + 0.3);
    EXPECT_EQ(slider->get_value_double(), 1e12 + 0.5);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, LabelFormats) {
    struct Case {
        SliderType type;
        double value;
        int precision;
        const char* text;
    };
    // Percent and Integer cut the fraction toward zero, so 37.9 shows 37 and -2.7 shows -2. Only
    // Double uses the precision. An unknown type is shown like an integer, and 1e12 must come
    // through whole although it does not fit in 32 bits.
    const Case cases[] = {
        {SliderType::Percent, 37.9, 0, "37%"},
        {SliderType::Integer, -2.7, 0, "-2"},
        {SliderType::Double, 0.5, 2, "0.50"},
        {SliderType::Double, 50.0, 0, "50"},
        {static_cast<SliderType>(9), 4.9, 0, "4"},
        {SliderType::Integer, 1e12, 0, "1000000000000"},
        {SliderType::Double, 1.0, 40, "1.00000000000000000000000000000"}, // 31 characters at most
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slider_label_text(c.type, c.value, c.precision), c.text);
    }
    // The same value through a real slider shows that its label uses this format.
    Slider* slider = make(SliderType::Percent);
    slider->set_value(37.9);
    EXPECT_EQ(label_text(slider), "37%");
}

TEST_F(SliderTest, RangeKnobAndRefusedValues) {
    Slider* slider = make(SliderType::Integer);
    // set_value does not clamp to the range. Only the knob is held within the track, so 12 stays
    // the value and the label while the knob stops at 100 percent.
    slider->set_max_value(10.0);
    slider->set_value(12.0); // stored unchanged, knob at the end
    EXPECT_EQ(slider->get_value_double(), 12.0);
    EXPECT_FLOAT_EQ(knob_left(slider), 100.0f);
    EXPECT_EQ(label_text(slider), "12");
    slider->set_value(-3.0);
    EXPECT_FLOAT_EQ(knob_left(slider), 0.0f);

    // A new range shows only at the next change.
    slider->set_min_value(-10.0);
    // The value is already -3, so nothing changes and the knob stays at 0 instead of moving to (-3
    // + 10) / 20 = 35 percent. Setting 0 is a real change and gives 10 / 20 = 50 percent.
    slider->set_value(-3.0);
    EXPECT_FLOAT_EQ(knob_left(slider), 0.0f);
    slider->set_value(0.0);
    EXPECT_FLOAT_EQ(knob_left(slider), 50.0f);

    // An empty range puts the knob at the start rather than at NaN.
    slider->set_min_value(4.0);
    slider->set_max_value(4.0);
    // The value was 0, so this counts as a change and the knob is placed anew, with a range of
    // zero width that would otherwise mean dividing 0 by 0.
    slider->set_value(4.0);
    EXPECT_FLOAT_EQ(knob_left(slider), 0.0f);

    // Non-finite values are refused.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        slider->set_value(bad);
        slider->set_min_value(bad);
        slider->set_max_value(bad);
        slider->set_step_value(bad);
    }
    EXPECT_EQ(slider->get_value_double(), 4.0);
    EXPECT_EQ(slider->get_min_value(), 4.0);
    EXPECT_EQ(slider->get_max_value(), 4.0);
    EXPECT_EQ(slider->get_step_value(), 0.0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, KeysMoveByTheStepWithinTheRange) {
    Slider* slider = make(SliderType::Integer);
    // With a step of 0 a key has nothing to move by, so the value stays and no callback is made.
    slider->handle_event(Event::navigate(NavDirection::Right)); // step 0
    EXPECT_EQ(slider->get_value_double(), 50.0);
    EXPECT_TRUE(changes.empty());
    // From 60, Right gives 90. The next Right asks for 120, is clamped to 100 and snaps back to
    // 90, so it reports nothing. Up does not move the slider, and Left returns to 60.
    slider->set_step_value(30.0);
    slider->set_value(60.0);
    slider->handle_event(Event::navigate(NavDirection::Right));
    slider->handle_event(Event::navigate(NavDirection::Right)); // already at the end
    slider->handle_event(Event::navigate(NavDirection::Up));
    slider->handle_event(Event::navigate(NavDirection::Left));
    EXPECT_EQ(changes, (std::vector<double> {90.0, 60.0}));
    // 100 snaps to 90 on its way in: the clamp to the maximum gives 90.
    EXPECT_EQ(slider->get_value_double(), 60.0);
}

TEST_F(SliderTest, PointerMapsOverTheTrack) {
    Slider* slider = make(SliderType::Integer);
    slider->set_width(600.0f, Unit::Px);
    // Not displayed: the track has no width and the pointer is ignored.
    slider->set_display(Display::None);
    ui_frame();
    EXPECT_EQ(slider->get_track()->get_client_width(), 0.0f);
    slider->pointer_at(100.0f);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(slider->get_value_double(), 50.0);

    slider->set_display(Display::Flex);
    ui_frame();
    Clickable* track = slider->get_track();
    // Positions are read after the frame that lays out the track. The pointer's coordinate is
    // absolute, hence the track's left edge in every call below.
    const float left = track->get_absolute_left();
    const float width = track->get_client_width();
    ASSERT_GT(width, 0.0f);
    // Positions outside the track count as its ends: 50 pixels before it gives 0 and 50 pixels
    // past it gives 100.
    slider->pointer_at(left - 50.0f);
    slider->pointer_at(left + width + 50.0f);
    slider->pointer_at(left + width * 0.25f);
    slider->pointer_at(left + width * 0.25f); // unchanged: no callback
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], 0.0);
    EXPECT_EQ(changes[1], 100.0);
    // Compared with a tolerance because the position goes through float arithmetic. No step is
    // set, so the value is not snapped.
    EXPECT_NEAR(changes[2], 25.0, 1e-3);

    // A drag step over the fill reaches the same mapping.
    slider->get_knob()->handle_event(Event::drag(left + width, 0.0f, DragPhase::Move));
    EXPECT_EQ(changes.back(), 100.0);
}

TEST_F(SliderTest, ValueSlotConvertsToDouble) {
    Slider* slider = make(SliderType::Double);
    slider->set_value(ElementValue {7u});
    EXPECT_EQ(slider->get_value_double(), 7.0);
    slider->set_value(ElementValue {-2.7f});
    // Compared as float, because -2.7f widened to double is not the same number as the double
    // -2.7.
    EXPECT_FLOAT_EQ(static_cast<float>(slider->get_value_double()), -2.7f);
    // Read as unsigned, -2.7 is cut to -2 and wraps to 2^32 - 2, which is 0xFFFFFFFE.
    EXPECT_EQ(slider->get_input_value_u32(), 0xFFFFFFFEu);
    // An empty value leaves the slider's number as it was.
    slider->set_value(ElementValue {std::monostate {}});
    EXPECT_FLOAT_EQ(static_cast<float>(slider->get_value_double()), -2.7f);
    EXPECT_TRUE(changes.empty());
}

} // namespace
} // namespace talvexui::test
