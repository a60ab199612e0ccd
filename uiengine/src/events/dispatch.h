#pragma once
// Three-phase event dispatch (capture, target, bubble) followed by the
// target's default action when nothing stopped the propagation.

#include "uiengine/element.h"
#include "uiengine/event.h"

namespace uiengine::detail {

// Returns whether the event was still propagating at the end.
bool dispatch(Element& target, EventId id, EventParameters parameters);

}  // namespace uiengine::detail
