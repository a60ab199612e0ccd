#pragma once
// The engine's built-in element classes (form controls, images, icons).

#include "uiengine/element.h"

#include <string>

namespace uiengine::detail {

// An element of the engine's own class for the tag, or null.
ElementPtr make_builtin_element(const std::string& tag);

}  // namespace uiengine::detail

namespace uiengine {
class Context;
}

namespace uiengine::detail {

// A mouse press landed on `hit`: an open select list closes unless the
// press is inside that select.
void close_select_if_outside(Context& context, Element* hit);

}  // namespace uiengine::detail
