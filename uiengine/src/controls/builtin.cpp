// Maps tags to the engine's built-in element classes.

#include "controls/controls.h"

#include "controls/image.h"
#include "controls/input_text.h"
#include "controls/select.h"

namespace uiengine::detail {

// Picks a control class by exact, case-sensitive tag name and passes the tag on to its
// constructor; any other tag gives null, so callers must be ready for that result.
ElementPtr make_builtin_element(const std::string& tag) {
    if (tag == "input") {
        return std::make_unique<InputText>(tag);
    }
    if (tag == "select") {
        return std::make_unique<SelectControl>(tag);
    }
    if (tag == "img") {
        return std::make_unique<ImageElement>(tag);
    }
    if (tag == "svg") {
        return std::make_unique<SvgElement>(tag);
    }
    return nullptr;
}

}  // namespace uiengine::detail
