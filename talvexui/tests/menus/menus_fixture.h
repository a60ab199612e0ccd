#pragma once
// The menus' building blocks on a running UI without a GPU (the UI core's
// UiTest: fixture fonts, counting render interface, hand-driven clock), with
// readers for what the tests compare: local engine properties of an element
// and the text a label shows after a UI frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui_fixture.h"
#include "talvexui/element.h"
#include "uiengine/property.h"

namespace talvexui::test {

using P = uiengine::PropertyId;

// The element's own (local) engine property, or null.
inline const uiengine::Property* local(const Element* element, P property) {
    return element->get_rml_element()->local_property(property);
}

inline Color local_color(const Element* element, P property) {
    const uiengine::Property* value = local(element, property);
    if (value == nullptr || !std::holds_alternative<Color>(value->value)) {
        ADD_FAILURE() << "no colour for property " << static_cast<int>(property);
        return {};
    }
    return std::get<Color>(value->value);
}

inline float local_float(const Element* element, P property) {
    const uiengine::Property* value = local(element, property);
    if (value == nullptr) {
        ADD_FAILURE() << "no value for property " << static_cast<int>(property);
        return -1.0f;
    }
    return value->as_float();
}

inline Color theme(ThemeColor color, int alpha = -1) {
    return theme_color_with_alpha(color, alpha);
}

// The text a label shows (its markup once a UI frame has applied it).
inline std::string shown_text(const Element* element) {
    return element->get_rml_element()->inner_rml();
}

// The rotation of the element's own transform in degrees (0 without one).
inline float rotation_of(const Element* element) {
    const uiengine::Property* value = local(element, P::Transform);
    if (value == nullptr) {
        return 0.0f;
    }
    const auto* transform = std::get_if<uiengine::TransformPtr>(&value->value);
    if (transform == nullptr || *transform == nullptr) {
        return 0.0f;
    }
    for (const uiengine::TransformPrimitive& primitive : (*transform)->primitives) {
        if (primitive.kind == uiengine::TransformPrimitive::Kind::Rotate) {
            return primitive.x;
        }
    }
    return 0.0f;
}

} // namespace talvexui::test
