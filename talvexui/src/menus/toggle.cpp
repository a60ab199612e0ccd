// The on/off switch and its icon form.

#include "talvexui/menus/toggle.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "nucleon/timers.h"
#include "talvexui/container.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Implements a two-state switch whose knob slides between two rest positions, and a variant with
// an icon on either side. State changes go through set_checked_state, which stores the flag,
// places the knob or starts its slide, runs the callbacks and switches the checked look. The slide
// advances on Update events, each queuing the next until the knob rests. The toggle, its outline
// and its knob share one set of style names, and palettes fill separate colour groups for off and
// on.
constexpr std::uint32_t toggle_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

// A slide is over once the knob is this close to its rest.
constexpr float toggle_rest_epsilon = 0.0001f;

} // namespace

// The numbers of a row depend on each other. The knob's far rest is the width less the knob less
// the near rest: 64 - 24 - 6 = 34 and 144 - 56 - 8 = 80. Changing the width or knob size alone
// would leave uneven gaps.
ToggleMetrics toggle_metrics(ToggleSize size) {
    if (size == ToggleSize::Small) {
        return {64.0f, 36.0f, 24.0f, 6.0f, 6.0f, 34.0f, 12.0f, 12.0f};
    }
    return {144.0f, 72.0f, 56.0f, 8.0f, 8.0f, 80.0f, 40.0f, 16.0f};
}

// ---- Toggle -------------------------------------------------------------------------------------

Toggle::Toggle(ResourceId id, Element* parent, ToggleSize toggle_size)
    : Element(id, parent, toggle_events, "button", false), size(toggle_size) {
    enable_focus();
    const ToggleMetrics m = toggle_metrics(size);
    const float border = theme_border_width;

    // Every part's looks: the off group's state styles, then the on group's
    // base and state styles, which win when both apply.
    const auto register_styles = [](Element* part, PartStyles& off, PartStyles& on) {
        // The names are the same for each part, which lets set_part_style switch them together.
        part->add_style(&off.hover, "hover");
        part->add_style(&off.focus, "focus");
        part->add_style(&off.disabled, "disabled");
        part->add_style(&on.base, "checked");
        part->add_style(&on.hover, {"checked", "hover"});
        part->add_style(&on.focus, {"checked", "focus"});
        part->add_style(&on.disabled, {"checked", "disabled"});
    };

    set_position(Position::Relative);
    set_width(m.width);
    set_height(m.height);
    // Half the height as radius makes the ends full half circles.
    set_border_radius(m.height / 2.0f);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(ThemeColor::Transparent);
    register_styles(this, off_styles.self, on_styles.self);

    ContextId context = get_current_context();
    focus_border = context.create_element<FocusBorder>(this, false);
    // The radius of a pill four border widths larger on each side: with height 36 and a border of
    // 1, (36 + 8) / 2 = 22. The outline below uses the same rule inwards, by one border width.
    focus_border->set_border_radius((m.height + 8.0f * border) / 2.0f);

    outline = context.create_element<PseudoBorder>(this, true, border, 0.0f);
    outline->set_border_radius((m.height - 2.0f * border) / 2.0f);
    register_styles(outline, off_styles.outline, on_styles.outline);

    knob = context.create_element<Element>(this);
    knob->set_position(Position::Absolute);
    // The knob is centred vertically here; its left offset comes from set_checked_state.
    knob->set_top(50.0f, Unit::Percent);
    knob->set_translate_2D(0.0f, -50.0f, Unit::Percent);
    knob->set_width(m.knob_size);
    knob->set_height(m.knob_size);
    knob->set_border_radius(m.knob_size / 2.0f);
    register_styles(knob, off_styles.knob, on_styles.knob);

    // Both groups are filled after the outline and knob exist, because apply_palette writes to
    // them.
    apply_palette(false);
    apply_palette(true);
    // Forced, so that the knob is placed even though the flag may already be false. No callback is
    // run.
    set_checked_state(false, false, true, false);
}

TogglePalette Toggle::get_unchecked_palette() const {
    return {ThemeColor::BW25, ThemeColor::WhiteA5, ThemeColor::TextDim, ThemeColor::TextDim};
}

TogglePalette Toggle::get_checked_palette() const {
    return {ThemeColor::Primary, ThemeColor::PrimaryA30, ThemeColor::Primary, ThemeColor::PrimaryD};
}

// Colours one group, off or on, from its palette. It can be called again later to recolour the
// group.
void Toggle::apply_palette(bool on_group) {
    const TogglePalette p = on_group ? get_checked_palette() : get_unchecked_palette();
    GroupStyles& group = on_group ? on_styles : off_styles;
    // The off group's base looks are the parts' own properties.
    Style& self_base = on_group ? group.self.base : *this;
    Style& knob_base = on_group ? group.knob.base : *knob;
    Style& outline_base = on_group ? group.outline.base : *outline;

    self_base.set_border_color(p.border);
    knob_base.set_background_color(p.knob);
    outline_base.set_border_color(p.border);
    // The toggle's own fill appears on hover and focus; at rest it keeps the transparent
    // background from the constructor.
    for (Style* active : {&group.self.hover, &group.self.focus}) {
        active->set_border_color(p.border);
        active->set_background_color(p.hover);
    }
    group.outline.hover.set_border_color(p.border);
    group.outline.focus.set_border_color(p.border);
    // An alpha of 128 shows the disabled colours at about half strength.
    group.self.disabled.set_border_color(p.border, 128);
    group.outline.disabled.set_border_color(p.border, 128);
    group.knob.disabled.set_background_color(p.disabled_knob, 128);

    // A change while a state applies shows at once.
    apply_styles();
    outline->apply_styles();
    knob->apply_styles();
}

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks.push_back(std::move(callback));
}

// Depends on the checked flag, so the flag must be updated before this is asked for a target. A
// small toggle rests at 6 when off and at 34 when on.
float Toggle::rest_position() const {
    const ToggleMetrics m = toggle_metrics(size);
    return checked ? m.knob_on : m.knob_off;
}

// Switches a named look on the toggle, outline and knob at once, so they do not show different
// states.
void Toggle::set_part_style(std::string_view name, bool enable) {
    set_style_enabled(name, enable);
    outline->set_style_enabled(name, enable);
    knob->set_style_enabled(name, enable);
}

void Toggle::set_checked_state(bool new_checked, bool animate, bool force, bool notify) {
    // Setting the current state again does nothing, callbacks included, unless forced.
    if (!force && new_checked == checked) {
        return;
    }
    checked = new_checked;
    if (animate) {
        // The knob slides from where it is, one step per UI frame.
        last_animation_time = nucleon::time_since_start();
        queue_update();
    } else {
        // Without animation the knob jumps straight to its rest.
        knob_position = rest_position();
    }
    knob->set_left(knob_position);
    if (notify) {
        // By index: a callback may add another.
        for (std::size_t i = 0; i < checked_callbacks.size(); ++i) {
            checked_callbacks[i](checked);
        }
    }
    // Reads the member, not the parameter: if a callback changed the state again, the look follows
    // the latest value.
    set_part_style("checked", checked);
}

// Moves the knob by elapsed time, so the speed does not depend on the frame rate. A state change
// in mid-slide just changes the target, and the knob turns back from where it is.
void Toggle::slide_step() {
    const std::int64_t now = nucleon::time_since_start();
    // The clock counts nanoseconds: 16,000,000 gives 0.016 s. A negative difference counts as
    // zero.
    const double seconds = std::max(0.0, static_cast<double>(now - last_animation_time) / 1e9);
    last_animation_time = now;
    const float target = rest_position();
    const float reach = static_cast<float>(slide_speed * seconds);
    const float distance = target - knob_position;
    // Lands on the target rather than passing it. With 28 to go and a reach of 10 per step, the
    // knob moves 10, 10 and then the last 8.
    if (std::fabs(distance) <= reach) {
        knob_position = target;
    } else {
        knob_position += distance > 0.0f ? reach : -reach;
    }
    // Returning without queue_update is what ends the slide.
    if (std::fabs(target - knob_position) < toggle_rest_epsilon) {
        knob_position = target;
        knob->set_left(knob_position);
        return;
    }
    knob->set_left(knob_position);
    queue_update();
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) {
            // A click flips the state, slides the knob and notifies.
            set_checked_state(!checked, true, false, true);
        }
        break;
    case EventType::Focus:
        set_part_style("focus", std::get<EventFocus>(event.variant).active);
        // The queued update runs slide_step, which leaves a resting knob in place.
        queue_update();
        break;
    case EventType::Hover:
        set_part_style("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        // Being disabled also takes away the pointer cursor and the ability to be focused, and
        // enabling restores both.
        set_part_style("disabled", !enabled_now);
        set_cursor(enabled_now ? Cursor::Pointer : Cursor::None);
        set_focus(enabled_now);
        break;
    }
    case EventType::Update:
        slide_step();
        break;
    default:
        break;
    }
}

// ---- IconToggle -----------------------------------------------------------------------------------

IconToggle::IconToggle(ResourceId id, Element* parent, std::string_view left_icon_src, std::string_view right_icon_src, ToggleSize size)
    : Toggle(id, parent, size) {
    // The Toggle's constructor reached only its own palette slot.
    apply_palette(false);
    const ToggleMetrics m = toggle_metrics(size);
    ContextId context = get_current_context();
    left_icon = context.create_element<Svg>(this, left_icon_src);
    right_icon = context.create_element<Svg>(this, right_icon_src);
    for (Svg* icon : {left_icon, right_icon}) {
        icon->set_position(Position::Absolute);
        icon->set_width(m.icon_size);
        icon->set_height(m.icon_size);
        icon->set_top(50.0f, Unit::Percent);
        icon->set_translate_2D(0.0f, -50.0f, Unit::Percent);
        icon->set_image_color(ThemeColor::White);
        // Lets clicks on an icon reach the toggle below.
        icon->set_pointer_events(PointerEvents::None);
    }
    // The distance centres an icon on the resting knob: 6 + (24 - 12) / 2 = 12 for small, 8 + (56
    // - 40) / 2 = 16 for the other size.
    left_icon->set_left(m.icon_distance);
    right_icon->set_right(m.icon_distance);
    // The icons did not exist while the base constructor set the state, so their first opacities
    // are set here.
    show_icon_opacities();
}

TogglePalette IconToggle::get_unchecked_palette() const {
    return {ThemeColor::Secondary, ThemeColor::SecondaryA30, ThemeColor::Secondary, ThemeColor::SecondaryD};
}

void IconToggle::set_checked_state(bool new_checked, bool animate, bool force, bool notify) {
    // Read before the base call, which overwrites the flag; afterwards the change could not be
    // detected.
    const bool was_checked = is_checked();
    Toggle::set_checked_state(new_checked, animate, force, notify);
    if ((force || was_checked != is_checked()) && left_icon != nullptr && right_icon != nullptr) {
        show_icon_opacities();
    }
}

// The icon on the knob's side is at full opacity and the other at half: left when off, right when
// on.
void IconToggle::show_icon_opacities() {
    left_icon->set_opacity(is_checked() ? 0.5f : 1.0f);
    right_icon->set_opacity(is_checked() ? 1.0f : 0.5f);
}

} // namespace talvexui
