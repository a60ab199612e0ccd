// Slider: value, knob, label, pointer and keys.

#include "talvexui/slider.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "pseudo_classes.h"
#include "talvex/arith.h"
#include "talvexui/button.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// A horizontal slider that turns pointer positions and left/right navigation into a double between
// two bounds, optionally snapped to steps. Both inputs meet in set_value_internal, which filters
// the number, has show_value store it and redraw knob and label, and then tells the listeners. The
// track gives the pointer its scale, the fill spans the track, and the knob sits in the fill at a
// percentage. The events below are the ones process_event handles; a focused slider keeps queuing
// its own Update to animate the knob.
constexpr std::uint32_t slider_events =
    event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update) | event_bit(EventType::Navigate);

} // namespace

// Percent only appends the sign and does not multiply, so 50.0 reads "50%". The precision counts
// for Double alone: 3.14159 with precision 2 gives "3.14". snprintf cuts longer text to 31
// characters and still terminates it.
std::string slider_label_text(SliderType type, double value, int precision) {
    char text[32];
    switch (type) {
    case SliderType::Double:
        std::snprintf(text, sizeof text, "%.*f", precision, value);
        break;
    case SliderType::Percent:
        std::snprintf(text, sizeof text, "%" PRId64 "%%", talvex::trunc_f64_s64(value));
        break;
    default:
        std::snprintf(text, sizeof text, "%" PRId64, talvex::trunc_f64_s64(value));
        break;
    }
    return text;
}

Slider::Slider(ResourceId id, Element* parent, SliderType slider_type)
    : Element(id, parent, slider_events, "div", false), type(slider_type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120.0f);
    enable_focus();
    // Leaves the engine no left or right neighbour to move the focus to; process_event uses those
    // directions to change the value.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    const ContextId context = get_current_context();
    value_label = context.create_element<Label>(this, std::string("0"), LabelStyle::Small);
    value_label->set_margin_right(20.0f);
    value_label->set_min_width(60.0f);
    value_label->set_max_width(60.0f);

    const auto pointer = [this](float x, float) { pointer_at(x); };
    const auto dragged = [this](float x, float, DragPhase) { pointer_at(x); };

    track = context.create_element<Clickable>(this, true);
    track->set_flex(1.0f, 0.0f);
    track->add_pressed_callback(pointer);
    track->add_dragged_callback(dragged);

    fill = context.create_element<Clickable>(track, true);
    fill->set_width(100.0f, Unit::Percent);
    fill->set_height(2.0f);
    fill->set_margin_top(8.0f);
    fill->set_background_color(ThemeColor::WhiteA20);
    fill->add_pressed_callback(pointer);
    fill->add_dragged_callback(dragged);

    knob = context.create_element<Clickable>(fill, true);
    knob->set_position(Position::Relative);
    knob->set_width(16.0f);
    knob->set_height(16.0f);
    // Centres the knob on its position: the side margins of -8 cancel its width of 16, and
    // vertically 8 - 7 + 8 = 9 is the middle of the 2-high fill that starts at 8.
    knob->set_margin_top(-7.0f);
    knob->set_margin_right(-8.0f);
    knob->set_margin_left(-8.0f);
    knob->set_background_color(ThemeColor::TextDim);
    knob->set_border_radius(theme_border_radius_small);
    // A press on the knob only takes the focus, so grabbing it off-centre does not move the value;
    // dragging does.
    knob->add_pressed_callback([this](float, float) { focus(); });
    knob->add_dragged_callback(dragged);
    knob->set_cursor(Cursor::Pointer);

    for (Element* element : {static_cast<Element*>(value_label), static_cast<Element*>(track), static_cast<Element*>(fill),
             static_cast<Element*>(knob)}) {
        element->mark_as_part();
    }
    // Comes last because show_value writes to the knob and the label.
    show_value(value);
}

double Slider::knob_ratio() const {
    const double range = max_value - min_value;
    // Equal bounds would divide by zero. Otherwise a value outside the bounds is held at the
    // nearer end: 15 in 0 to 10 gives 1.0, while the label still shows 15.
    if (range == 0.0) {
        return 0.0;
    }
    const double ratio = (value - min_value) / range;
    return ratio > 1.0 ? 1.0 : (ratio < 0.0 ? 0.0 : ratio);
}

void Slider::show_value(double v) {
    value = v;
    knob->set_left(static_cast<float>(knob_ratio() * 100.0), Unit::Percent);
    value_label->set_text(slider_label_text(type, v, precision));
}

void Slider::set_value_internal(double v, bool force, bool notify) {
    if (!std::isfinite(v)) {
        return;
    }
    // A step of 0 means no snapping. With step 5, 12.4 becomes 10 and 12.5 becomes 15.
    if (step_value != 0.0) {
        // The nearest whole number of steps, halves away from zero; kept in
        // double so that no count of steps can overflow.
        const double snapped = step_value * std::round(v / step_value);
        // Dividing by a tiny step can overflow to infinity; the old value then stays.
        if (!std::isfinite(snapped)) {
            return;
        }
        v = snapped;
    }
    // Compared after snapping, so a drag that stays within one step neither redraws nor notifies.
    if (!force && v == value) {
        return;
    }
    show_value(v);
    if (notify) {
        for (const auto& callback : value_changed_callbacks) {
            callback(v);
        }
    }
}

void Slider::set_min_value(double v) {
    if (std::isfinite(v)) {
        min_value = v;
    }
}

void Slider::set_max_value(double v) {
    if (std::isfinite(v)) {
        max_value = v;
    }
}

void Slider::set_step_value(double v) {
    if (std::isfinite(v)) {
        step_value = v;
    }
}

void Slider::add_value_changed_callback(std::function<void(double value)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool active)> callback) {
    focus_callback = std::move(callback);
}

void Slider::pointer_at(float x) {
    const float left = track->get_absolute_left();
    const float width = track->get_client_width();
    // The negated test refuses a NaN width as well as zero, before the division below.
    if (!(width > 0.0f)) {
        return;
    }
    double ratio = (static_cast<double>(x) - left) / width;
    ratio = ratio > 1.0 ? 1.0 : (ratio < 0.0 ? 0.0 : ratio);
    // With the track at 100 and 200 wide, x = 150 gives ratio 0.25, which is 2.5 between 0 and 10
    // before snapping.
    set_value_internal(min_value + (max_value - min_value) * ratio, false, true);
    focus();
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        knob->set_style_enabled(focus_name, active);
        // Starts the pulse. Update then queues itself again while the knob has the focus style,
        // and the first one after the focus is lost restores the plain colour and stops.
        if (active) {
            queue_update();
        }
        if (focus_callback) {
            focus_callback(active);
        }
        break;
    }
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(event.variant).active;
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        // Sets the focus property, so a disabled slider is not focusable; it does not move the
        // focus as focus() does.
        set_focus(active);
        knob->set_background_color(active ? ThemeColor::TextDim : ThemeColor::BW25);
        break;
    }
    case EventType::Update:
        if (!is_enabled()) {
            knob->set_background_color(ThemeColor::BW25);
        } else if (knob->is_style_enabled(focus_name)) {
            knob->set_background_color(pulse_color_value(750));
            queue_update();
        } else {
            knob->set_background_color(ThemeColor::TextDim);
        }
        break;
    case EventType::Navigate: {
        const NavDirection direction = std::get<EventNavigate>(event.variant).direction;
        double candidate = value;
        if (direction == NavDirection::Right) {
            candidate = value + step_value;
        } else if (direction == NavDirection::Left) {
            candidate = value - step_value;
        } else {
            break;
        }
        // Near a bound the step is shortened: 9 + 2 with maximum 10 gives 10. At the bound the
        // candidate equals the value and nothing is sent.
        if (candidate > max_value) {
            candidate = max_value;
        } else if (candidate < min_value) {
            candidate = min_value;
        }
        if (candidate != value) {
            set_value_internal(candidate, false, true);
        }
        break;
    }
    default:
        break;
    }
}

void Slider::set_value(const ElementValue& new_value) {
    std::visit(
        [this](auto v) {
            // The parameter is taken by value so that decltype(v) is the bare type; a reference
            // would never match std::monostate. An empty value changes nothing.
            if constexpr (!std::is_same_v<decltype(v), std::monostate>) {
                set_value(static_cast<double>(v));
            }
        },
        new_value);
}

} // namespace talvexui
