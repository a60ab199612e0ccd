#pragma once
// The basic interactive pieces: Button (a text button in one of seven colour
// styles), IconButton (a round button showing an SVG icon), Image (an image
// view) and the focus pulse colour.
//
// Visual states are style names the events switch: "hover", "focus",
// "disabled", and a style applied while both "hover" and "disabled" are on.
// A disabled button takes no clicks, no hover look and no focus. Sizes are
// in dp; borders use the theme's border width and medium corner radius as
// they are when the button is made.
//
// All are created as resources of the context open on the calling thread
// (ContextId::create_element); events and callbacks run on the UI thread.

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>

#include "talvexui/element.h"

namespace talvexui {

enum class ButtonStyle : std::uint32_t { Primary = 0, Secondary, Tertiary, Success, Warning, Danger, Basic };

// The button sizes (dp) that lay out differently from the rest. A button
// takes any size; every size not named here gets the common layout.
inline constexpr std::int32_t small_button_size = 20;
inline constexpr std::int32_t compact_button_size = 32;
inline constexpr std::int32_t medium_button_size = 48;
inline constexpr std::int32_t large_button_size = 72;

// What a button keeps beside its element: the styles applied under the
// state names "hover", "focus", "disabled", and "hover" with "disabled"
// (registered with the element once), and the callbacks of a press.
struct ButtonStates {
    Style hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    Style hover_disabled_style {ResourceId {}};
    std::list<std::function<void()>> pressed_callbacks;
    bool registered = false;
};

// The look a round button (an icon button, a pill) shares: pointer, text
// colour TextDim, tab index auto, full opacity; Text while hovered or
// focused; disabled TextDim without a cursor at half opacity, and TextDim
// when hovered while disabled.
void apply_round_button_look(Element& element, ButtonStates& states);

class Button : public Element {
public:
    // Label style by size: medium small, compact annotation, any other normal;
    // compact and medium buttons have the narrower padding.
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, std::int32_t size);

    void add_pressed_callback(std::function<void()> callback);
    // Border and background colours of the style at rest, hovered or focused,
    // and disabled (a quarter of the alphas).
    void set_style(ButtonStyle new_style);
    ButtonStyle get_style() const { return style; }

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Button"; }
    // The label's text.
    void set_text(std::string_view text) override;

    Label* get_label() const { return label; }

private:
    ButtonStyle style;
    std::int32_t size;
    ButtonStates states;
    Label* label = nullptr;
};

class IconButton : public Element {
public:
    // A circle of the size; icon size by button size: small 16, compact 24,
    // large 40, any other 32.
    IconButton(ResourceId id, Element* parent, const std::string& svg_source, ButtonStyle style, std::int32_t size);

    void add_pressed_callback(std::function<void()> callback);
    void set_style(ButtonStyle new_style);
    ButtonStyle get_style() const { return style; }

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "IconButton"; }

    Svg* get_svg() const { return svg; }

private:
    ButtonStyle style;
    std::int32_t size;
    ButtonStates states;
    Svg* svg = nullptr;
};

// An "img" element showing a file of the assets folder or a name registered
// through the image requests.
class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view source);
    std::string_view get_type_name() override { return "ImageView"; }
};

// The clock of the UI's periodic decorations (the focus pulse, the
// recording dot, the waiting device icon's turn, the launcher's animation):
// nanoseconds of the runtime's clock (nucleon::time_since_start), unless a
// test program replaced it. Animations that move toward an end state (a
// toggle's slide) keep the runtime's clock. Any thread.
std::int64_t decoration_time_ns();

// The focus highlight's colour now: Secondary's channels blended toward
// SecondaryL by a triangle wave over the decoration clock, SecondaryL at the
// start of each period and Secondary at its middle. Bytes R, G, B, A in
// memory order.
std::uint32_t get_pulse_color(std::uint32_t period_ms);
// The same as a colour record.
Color pulse_color_value(std::uint32_t period_ms);

// A control's answer to an Enable event: the style name "disabled" is the
// opposite of `enabled`; enabled it shows the pointer and takes the focus,
// disabled neither.
void apply_enabled_state(Element& element, bool enabled);
// A control's focus pulse, run at each of its Updates: while its style name
// "focus" is enabled, `focus_style` takes the 750 ms pulse colour, the
// element shows it, and the next Update is queued.
void pulse_focus_style(Element& element, Style& focus_style);

namespace test_hooks {
// Replaces the decoration clock with `clock` (nanoseconds) for the rest of
// the run; null restores the runtime's clock. A program under a window test
// holds the decorations still with it, so that a picture is the same
// whenever it is grabbed. `clock` is called on any thread.
void set_decoration_clock(std::int64_t (*clock)());
} // namespace test_hooks

} // namespace talvexui
