// Containers and borders.

#include "talvexui/container.h"

#include "talvexui/button.h"
#include "talvexui/theme.h"

namespace talvexui {

// Builds layout elements: flex containers, scrolling containers and absolutely placed border
// frames, mostly by setting styles in constructors. FocusBorder alone keeps working afterwards:
// each Update sets its colour from the parent's "focus" style and queues the next one, so the
// first has to come from outside the class.
Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify, std::uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction) : Element(id, parent, 0, "div", false) {
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    if (direction == ScrollDirection::Vertical) {
        // The maximum ties the box to its parent's height, so taller content scrolls instead of
        // stretching it.
        set_max_height(100.0f, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100.0f, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float offset)
    : Element(id, parent, 0, "div", false) {
    const float width = border_width > 0.0f ? border_width : theme_border_width;
    set_border_width(width);
    set_position(Position::Absolute);
    // The frame can lie over its parent, so it must not take the pointer from it.
    set_pointer_events(PointerEvents::None);
    // Outside, width 2 and offset 4 give an inset of -6, which leaves a gap of 4 inside the frame.
    // Inside, offset plays no part.
    set_inset(inside ? width : -(width + offset));
}

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, 2.0f * theme_border_width, (wide ? 4.0f : 2.0f) * theme_border_width) {
    set_border_color(ThemeColor::PrimaryL, 0);
}

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    if (parent != nullptr && parent->is_style_enabled("focus")) {
        set_border_color(pulse_color_value(750));
    } else {
        set_border_color(ThemeColor::PrimaryL, 0);
    }
    queue_update();
}

} // namespace talvexui
