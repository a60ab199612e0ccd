// Maps tags to the engine's built-in element classes.

#include "controls/controls.h"

namespace uiengine::detail {

ElementPtr make_builtin_element(const std::string& tag) {
    (void)tag;
    return nullptr;
}

void close_select_if_outside(Context& context, Element* hit) {
    (void)context;
    (void)hit;
}

}  // namespace uiengine::detail
