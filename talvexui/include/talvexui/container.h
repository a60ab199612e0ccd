#pragma once
// Layout pieces every page is made of: Container (a flex box), ScrollContainer
// (fills its parent and scrolls in one direction), PseudoBorder (an
// absolutely placed, click-through frame inside or around its parent) and
// FocusBorder (a frame around a focusable widget that pulses while the widget
// has the "focus" style name: the controller-navigation highlight).
//
// All are "div" elements without settable text, created as resources of the
// context open on the calling thread (ContextId::create_element). Lengths are
// in dp.

#include "talvexui/element.h"

namespace talvexui {

class Container : public Element {
public:
    // Display flex with the direction and justify-content, taking the events
    // of the mask.
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify, std::uint32_t events_enabled);
    std::string_view get_type_name() override { return "Container"; }
};

enum class ScrollDirection : std::uint32_t { Horizontal = 0, Vertical = 1 };

class ScrollContainer : public Element {
public:
    // Grows and shrinks to fill the parent (flex 1 1 100 %, width and
    // height 100 %), never beyond it along the scroll direction, and
    // scrolls its overflow there.
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

class PseudoBorder : public Element {
public:
    // A frame of `border_width` (the theme border width when not above 0),
    // placed absolutely and never taking pointer events. Inside: one border
    // width in from the parent's padding edge. Outside: around the parent
    // with a gap of `offset` (insets -(width + offset)). The creator sets the
    // colour.
    PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float offset);
    std::string_view get_type_name() override { return "PseudoBorder"; }
};

class FocusBorder : public PseudoBorder {
public:
    // Outside the parent, 2 x the theme border width wide with a gap of 2 x
    // (4 x when wide) the border width; invisible until the parent has focus.
    FocusBorder(ResourceId id, Element* parent, bool wide);
    // Each Update: the pulse colour while the parent has the "focus" style
    // name, transparent otherwise; then asks for the next frame's Update.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "FocusBorder"; }
};

} // namespace talvexui
