// Element creation by tag: host instancers first, then the engine's own
// controls, then plain elements.

#include "core/engine_state.h"

#include "controls/controls.h"
#include "dom/element_state.h"

namespace uiengine::detail {

ElementPtr instance_element(const std::string& tag) {
    ElementPtr e;
    auto& registry = engine().instancers;
    if (auto it = registry.find(tag); it != registry.end() && it->second) {
        e = it->second(tag);
    }
    if (!e) {
        e = make_builtin_element(tag);
    }
    if (!e) {
        e = std::make_unique<Element>(tag);
    }
    state_of(*e).notified_create = true;
    notify_element_create(e.get());
    return e;
}

}  // namespace uiengine::detail
