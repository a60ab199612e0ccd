// Clickable: presses and drags reported to callbacks.

#include "talvexui/clickable.h"

#include <utility>
#include <variant>

#include "talvexui/button.h"

namespace talvexui {

namespace {

// Turns left presses, drags, hovering and enable changes into callbacks and style switches. The
// constructor picks the event kinds, callbacks are stored in the order they are added, and
// process_event runs them directly, in that order, while the element is enabled.
constexpr std::uint32_t clickable_events =
    event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::Enable) | event_bit(EventType::MouseButton);

} // namespace

// Without draggable the mask lacks the Drag bit, so the base constructor attaches no drag
// listeners and dragged callbacks have nothing to run them.
Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent, clickable_events | (draggable ? event_bit(EventType::Drag) : 0u), "div", false) {
    set_cursor(Cursor::Pointer);
    if (draggable) {
        set_drag(Drag::Drag);
    }
}

void Clickable::add_pressed_callback(PressedCallback callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void Clickable::add_dragged_callback(DraggedCallback callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MouseButton: {
        const EventMouseButton& press = std::get<EventMouseButton>(event.variant);
        // The callbacks run as the button goes down; releases and other buttons are ignored.
        if (is_enabled() && press.button == MouseButton::Left && press.pressed) {
            for (const PressedCallback& callback : pressed_callbacks) {
                callback(press.x, press.y);
            }
        }
        break;
    }
    case EventType::Drag: {
        const EventDrag& drag = std::get<EventDrag>(event.variant);
        if (is_enabled()) {
            for (const DraggedCallback& callback : dragged_callbacks) {
                callback(drag.x, drag.y, drag.phase);
            }
        }
        break;
    }
    case EventType::Hover:
        // Entering while disabled passes false, so a disabled element does not gain the hover
        // look.
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        break;
    default:
        break;
    }
}

} // namespace talvexui
