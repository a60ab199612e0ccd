#pragma once
// Scrolling state of an element whose overflow is hidden, auto or scroll,
// and the scroll bars built from the scrollbarvertical/-horizontal parts.

#include "uiengine/element.h"

namespace uiengine::detail {

struct ScrollData {
    Vector2f offset;        // current scroll position (content moves up/left by it)
    Vector2f target;        // smooth scrolling destination
    bool smooth = false;
    Vector2f scroll_size;   // the scrollable overflow, at least the client size
    Vector2f client_size;   // padding box less scroll bars
    bool vertical_bar = false;
    bool horizontal_bar = false;
    float bar_width = 0.0f;   // thickness of the vertical bar
    float bar_height = 0.0f;  // thickness of the horizontal bar
    Element* vbar = nullptr;  // non-document children of the element
    Element* hbar = nullptr;
};

// The maximum scroll offsets of an element (0 without scroll data).
Vector2f max_scroll(const Element& e);
// Sets the scroll offset, clamped; cancels smooth scrolling unless `smooth`
// (then the offset moves there over the next updates).
void scroll_to(Element& e, Vector2f offset, bool smooth);
// Whether the element scrolls on that axis and has room to move.
bool can_scroll(const Element& e, bool vertical);
// Advances smooth scrolling by `dt` seconds; true while still moving.
bool advance_smooth_scroll(Element& e, double dt);

// Creates (once) the scroll bar parts of a scrolling element and places
// them after its layout.
void layout_scrollbars(Element& e, float dp);
// Limits the scroll offset to what the element's layout lets it scroll.
void clamp_scroll_offset(Element& e);
// Takes the bars of an element out of view (its overflow became visible).
void hide_scrollbars(Element& e);
// The thickness a vertical or horizontal bar would take (its computed width
// or height).
float scrollbar_thickness(Element& e, bool vertical, float dp);

}  // namespace uiengine::detail
