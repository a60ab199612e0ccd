#pragma once
// Keyboard focus movement: tab order and directional navigation.

#include "uiengine/context.h"

namespace uiengine::detail {

// The next element in tab order from `current` (see Context::find_next_focusable).
Element* find_next_tab_element(Element& current, bool forward);
// The element the arrow key in direction `dir` (0 up, 1 right, 2 down,
// 3 left) moves to from `from`, following its nav-* property: auto picks
// the nearest focusable element wholly on that side, "#id" names one, none
// goes nowhere. Null when there is nowhere to go.
Element* navigate(Element& from, int dir);

}  // namespace uiengine::detail
