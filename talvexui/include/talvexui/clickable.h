#pragma once
// Clickable: a plain box that reports presses of the left mouse button and
// drags to callbacks, shows a pointer cursor and takes focus while enabled,
// and switches its "hover" and "disabled" style names. Sliders build their
// track, fill and knob from it.
//
// Threads: events and callbacks run on the UI thread, during the context's
// event processing.

#include <functional>
#include <vector>

#include "talvexui/element.h"

namespace talvexui {

class Clickable : public Element {
public:
    using PressedCallback = std::function<void(float x, float y)>;
    using DraggedCallback = std::function<void(float x, float y, DragPhase phase)>;

    // A "div" taking Click, Hover, Enable and MouseButton events (and drags
    // when draggable, which also sets the engine's drag property), with a
    // pointer cursor.
    Clickable(ResourceId id, Element* parent, bool draggable);

    void add_pressed_callback(PressedCallback callback);
    void add_dragged_callback(DraggedCallback callback);

    // Left presses and drags while enabled reach the callbacks in the order
    // added; hover and enable switch the style names, cursor and focus.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Clickable"; }

private:
    std::vector<PressedCallback> pressed_callbacks;
    std::vector<DraggedCallback> dragged_callbacks;
};

} // namespace talvexui
