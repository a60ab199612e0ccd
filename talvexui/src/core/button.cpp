// Buttons, icon buttons, image views and the focus pulse.

#include "talvexui/button.h"

#include <atomic>
#include <cmath>
#include <utility>
#include <variant>

#include "nucleon/timers.h"
#include "pseudo_classes.h"
#include "talvexui/container.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Lays out text and icon buttons, colours their states, runs their pressed callbacks and computes
// the pulsing focus colour. The button constructors create their children in the current context
// and finish with set_style, which writes the colours into the element and its ButtonStates and
// registers the state styles once. After that, events mainly switch those styles on and off by
// name, and a click goes through run_pressed. The pulse is worked out from a clock that a test can
// replace, and pulse_focus_style queues a further update for as long as the focus style is on.
constexpr std::uint32_t button_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

// A style's colour with the alphas of its border and background at rest
// and while hovered or focused.
struct StyleColors {
    ThemeColor color;
    int border_rest;
    int background_rest;
    int border_active;
    int background_active;
};

// Tertiary and Basic read alphas from the theme at the time of the call, so a theme change reaches
// a button only when its style is set again.
StyleColors style_colors(ButtonStyle style) {
    const auto alpha = [](ThemeColor color) { return static_cast<int>(get_theme_color(color).a); };
    switch (style) {
    case ButtonStyle::Primary:
        // Alphas run from 0 to 255: the border goes from 80 percent (204) to solid, and the
        // background from about 5 percent (13) to about 30 percent (77).
        return {ThemeColor::Primary, 204, 13, 255, 77};
    case ButtonStyle::Secondary:
        return {ThemeColor::Secondary, 204, 13, 255, 77};
    case ButtonStyle::Tertiary:
        return {ThemeColor::Elevated, alpha(ThemeColor::ElevatedBorder), alpha(ThemeColor::ElevatedSoft),
            alpha(ThemeColor::ElevatedBorderHard), alpha(ThemeColor::Elevated)};
    case ButtonStyle::Success:
        return {ThemeColor::Success, 204, 13, 255, 77};
    case ButtonStyle::Warning:
        return {ThemeColor::Warning, 204, 13, 255, 77};
    case ButtonStyle::Danger:
        return {ThemeColor::Danger, 204, 13, 255, 77};
    case ButtonStyle::Basic:
        break;
    }
    // Basic: flat at rest.
    const int elevated = alpha(ThemeColor::Elevated);
    // A value that matches no case above also ends up here and gets the Basic look. Alpha 0 hides
    // both border and background until the button is hovered or focused.
    return {ThemeColor::Elevated, 0, 0, elevated, elevated};
}

void set_frame_colors(Style& style, ThemeColor color, int border_alpha, int background_alpha) {
    style.set_border_color(color, border_alpha);
    style.set_background_color(color, background_alpha);
}

// The style's colours on the element (at rest) and on the hover and focus
// styles; with `disabled_too` the disabled styles get a quarter of the
// alphas. Registers the state styles under their names the first time, and
// shows the result at once.
void apply_style_colors(Element& element, ButtonStates& states, ButtonStyle style, bool disabled_too) {
    const StyleColors c = style_colors(style);
    set_frame_colors(element, c.color, c.border_rest, c.background_rest);
    set_frame_colors(states.hover_style, c.color, c.border_active, c.background_active);
    set_frame_colors(states.focus_style, c.color, c.border_active, c.background_active);
    if (disabled_too) {
        // Integer division rounds down: 204 and 13 become 51 and 3 at rest, 255 and 77 become 63
        // and 19 when hovered.
        set_frame_colors(states.disabled_style, c.color, c.border_rest / 4, c.background_rest / 4);
        set_frame_colors(states.hover_disabled_style, c.color, c.border_active / 4, c.background_active / 4);
    }
    // set_style may run many times, but the styles are added only once; later calls just recolour
    // the same style objects, which the element was given by pointer.
    if (!states.registered) {
        states.registered = true;
        element.add_style(&states.hover_style, hover_name);
        element.add_style(&states.focus_style, focus_name);
        element.add_style(&states.disabled_style, disabled_name);
        element.add_style(&states.hover_disabled_style, {hover_name, disabled_name});
    }
    // A restyle while a state is on shows the new state colours at once.
    element.apply_styles();
}

void run_pressed(const Element& element, const ButtonStates& states) {
    // Enabled is tested when the click arrives, so a disabled button swallows it. Callbacks run in
    // the order they were added.
    if (!element.is_enabled()) {
        return;
    }
    for (const std::function<void()>& callback : states.pressed_callbacks) {
        callback();
    }
}

} // namespace

// ---- Button ---------------------------------------------------------------------------------------

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle button_style, std::int32_t button_size)
    : Element(id, parent, button_events, "button", false), style(button_style), size(button_size) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);

    const float border = theme_border_width;
    // Compact and medium buttons get the narrow padding, every other size the wide one. Two border
    // widths come off each side: with a border of 1, 12 becomes 10 and 24 becomes 22.
    const float padding = (size == compact_button_size || size == medium_button_size) ? 12.0f : 24.0f;
    set_padding_left(padding - 2.0f * border);
    set_padding_right(padding - 2.0f * border);
    set_width_auto();
    const float height = static_cast<float>(size) - 2.0f * border;
    set_height(height);
    // Minimum and maximum equal the height, so the layout can neither stretch nor squash the
    // button.
    set_min_height(height);
    set_max_height(height);
    set_border_width(border);
    set_border_radius(theme_border_radius_medium);

    // The children are made in whichever context is current, so a button has to be constructed
    // while its own context is open.
    ContextId context = get_current_context();
    FocusBorder* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(4.0f * border + theme_border_radius_medium);
    const LabelStyle label_style = size == medium_button_size ? LabelStyle::Small
        : size == compact_button_size                         ? LabelStyle::Annotation
                                                              : LabelStyle::Normal;
    label = context.create_element<Label>(this, text, label_style);

    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_tab_index_auto();
    states.hover_style.set_color(ThemeColor::Text);
    states.focus_style.set_color(ThemeColor::Text);
    // 128 of 255 puts the disabled text at about half opacity.
    states.disabled_style.set_color(ThemeColor::TextDim, 128);
    states.hover_disabled_style.set_color(ThemeColor::Text, 128);
    // Comes last because it registers and applies the state styles, whose text colours must
    // already be set by then.
    set_style(style);
}

void Button::add_pressed_callback(std::function<void()> callback) {
    states.pressed_callbacks.push_back(std::move(callback));
}

void Button::set_style(ButtonStyle new_style) {
    style = new_style;
    apply_style_colors(*this, states, style, true);
}

// Each case reads the payload that belongs to its event type; std::get throws if the variant holds
// another one, so type and variant must agree.
void Button::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        run_pressed(*this, states);
        break;
    case EventType::Focus:
        set_style_enabled(focus_name, std::get<EventFocus>(event.variant).active);
        break;
    case EventType::Hover:
        // Hover counts only while the button is enabled, unlike focus above, which follows the
        // event alone.
        set_style_enabled(hover_name, std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        break;
    default:
        break;
    }
}

void Button::set_text(std::string_view text) {
    label->set_text(text);
}

// ---- IconButton ------------------------------------------------------------------------------------

namespace {

float icon_size(std::int32_t button_size) {
    if (button_size == small_button_size) {
        return 16.0f;
    }
    if (button_size == compact_button_size) {
        return 24.0f;
    }
    // Any size that is not small, compact or large, including one with no name, gets the 32 icon.
    return button_size == large_button_size ? 40.0f : 32.0f;
}

} // namespace

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_source, ButtonStyle button_style, std::int32_t button_size)
    : Element(id, parent, button_events, "button", false), style(button_style), size(button_size) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);

    const float border = theme_border_width;
    // Width and height are both pinned to this value, which keeps the button square, and the
    // radius of half of it rounds the square into a circle.
    const float inner = static_cast<float>(size) - 2.0f * border;
    set_width(inner);
    set_min_width(inner);
    set_max_width(inner);
    set_height(inner);
    set_min_height(inner);
    set_max_height(inner);
    set_border_width(border);
    set_border_radius(inner / 2.0f);

    // Must fill in the disabled styles here, since set_style passes false for them and recolours
    // only the resting, hover and focus looks.
    apply_round_button_look(*this, states);

    ContextId context = get_current_context();
    FocusBorder* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(4.0f * border + static_cast<float>(size));
    svg = context.create_element<Svg>(this, svg_source);
    svg->set_width(icon_size(size));
    svg->set_color(ThemeColor::TextDim);
    set_style(style);
}

void IconButton::add_pressed_callback(std::function<void()> callback) {
    states.pressed_callbacks.push_back(std::move(callback));
}

void IconButton::set_style(ButtonStyle new_style) {
    style = new_style;
    // The disabled styles keep the colours the constructor gave them.
    apply_style_colors(*this, states, style, false);
}

void IconButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        run_pressed(*this, states);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled(focus_name, active);
        // The icon is an element of its own, so its colour is set directly next to the state
        // style. The latest focus, hover or enable event decides it.
        svg->set_color(active ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Hover: {
        const bool hovered = std::get<EventHover>(event.variant).active && is_enabled();
        set_style_enabled(hover_name, hovered);
        svg->set_color(hovered ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        // Dim in both directions: after enabling, the icon brightens again only with the next
        // focus or hover event.
        svg->set_color(ThemeColor::TextDim);
        break;
    default:
        break;
    }
}

// ---- Image -------------------------------------------------------------------------------------------

Image::Image(ResourceId id, Element* parent, std::string_view source) : Element(id, parent, 0, "img", false) {
    // The source takes the same set_src path as a later texture change. An image asks for no
    // events, hence the 0 passed to Element.
    set_src(source);
}

// ---- Focus pulse -------------------------------------------------------------------------------------

namespace {
// The clock a test program put in the runtime's place; null for the runtime's.
std::atomic<std::int64_t (*)()> g_decoration_clock {nullptr};
} // namespace

std::int64_t decoration_time_ns() {
    // Loaded once into a local, so a clock swapped out by another thread between the null test and
    // the call cannot leave a null pointer to call.
    std::int64_t (*clock)() = g_decoration_clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : nucleon::time_since_start();
}

namespace test_hooks {
void set_decoration_clock(std::int64_t (*clock)()) {
    // Passing null goes back to the runtime's clock. The release store pairs with the acquire load
    // in decoration_time_ns.
    g_decoration_clock.store(clock, std::memory_order_release);
}
} // namespace test_hooks

// Blends from Secondary to SecondaryL by the wave's height and packs the result with red in the
// lowest byte and alpha in the highest. With a period of 1000 and a phase of 250, x is |0.5 - 1| =
// 0.5, so channels of 100 and 200 give 150. The colour is SecondaryL at the start of a period and
// Secondary at its middle.
std::uint32_t get_pulse_color(std::uint32_t period_ms) {
    const std::int64_t now_ms = decoration_time_ns() / 1'000'000;
    // A zero period stands still at the period's start rather than divide
    // by zero.
    const auto phase = period_ms == 0 ? 0u : static_cast<std::uint32_t>(now_ms % static_cast<std::int64_t>(period_ms));
    // A triangle wave: 1 at the start of each period, 0 at its middle.
    const float x = period_ms == 0 ? 1.0f : std::fabs(2.0f * static_cast<float>(phase) / static_cast<float>(period_ms) - 1.0f);
    const Color& from = get_theme_color(ThemeColor::Secondary);
    const Color& to = get_theme_color(ThemeColor::SecondaryL);
    const auto blend = [x](std::uint8_t a, std::uint8_t b) {
        const float value = static_cast<float>(a) * (1.0f - x) + static_cast<float>(b) * x;
        // The fraction is dropped, and the mask keeps a channel from spilling into its neighbour's
        // bits when the four are joined.
        return static_cast<std::uint32_t>(value) & 0xFFu;
    };
    return blend(from.r, to.r) | (blend(from.g, to.g) << 8) | (blend(from.b, to.b) << 16) | (blend(from.a, to.a) << 24);
}

Color pulse_color_value(std::uint32_t period_ms) {
    const std::uint32_t pulse = get_pulse_color(period_ms);
    // Each cast keeps the low byte after the shift, undoing the packing above: 0x80FF2010 gives
    // red 0x10, green 0x20, blue 0xFF and alpha 0x80.
    return Color {static_cast<std::uint8_t>(pulse), static_cast<std::uint8_t>(pulse >> 8), static_cast<std::uint8_t>(pulse >> 16),
        static_cast<std::uint8_t>(pulse >> 24)};
}

// Sets text colour, cursor and opacity but no border or background, which the caller has to
// supply, as IconButton does through set_style.
void apply_round_button_look(Element& element, ButtonStates& states) {
    element.set_cursor(Cursor::Pointer);
    element.set_color(ThemeColor::TextDim);
    element.set_tab_index_auto();
    element.set_opacity(1.0f);
    states.hover_style.set_color(ThemeColor::Text);
    states.focus_style.set_color(ThemeColor::Text);
    states.disabled_style.set_color(ThemeColor::TextDim);
    states.disabled_style.set_cursor(Cursor::None);
    states.disabled_style.set_opacity(0.5f);
    states.hover_disabled_style.set_color(ThemeColor::TextDim);
}

void apply_enabled_state(Element& element, bool enabled) {
    element.set_style_enabled(disabled_name, !enabled);
    // Written on the element itself as well, because Button's disabled styles set no cursor of
    // their own.
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focus(enabled);
}

void pulse_focus_style(Element& element, Style& focus_style) {
    // Returning without queueing an update lets the pulse stop once focus is gone; it needs a
    // fresh call to start again.
    if (!element.is_style_enabled(focus_name)) {
        return;
    }
    // One full pulse takes 750 ms. The colour goes into the style and not the element, so
    // apply_styles has to follow for it to show.
    focus_style.set_color(pulse_color_value(750));
    element.apply_styles();
    // Requests the next update, so an element that calls this from its update handling keeps
    // pulsing.
    element.queue_update();
}

} // namespace talvexui
