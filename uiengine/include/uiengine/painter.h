#pragma once
// What an element's render hook draws through: geometry goes to the render
// interface with the element's clipping and transform already in place.

#include "uiengine/types.h"

#include <cstdint>

namespace uiengine {

namespace detail {
class RenderState;
}

class Painter {
public:
    explicit Painter(detail::RenderState& state) : state_(state) {}

    // Vertex positions are in window pixels relative to `translation`.
    // Colours are drawn as given (straight alpha); multiply opacity() in
    // when the element's opacity should apply.
    void draw_geometry(const Vertex* vertices, int vertex_count, const std::uint32_t* indices, int index_count,
                       TextureHandle texture = 0, Vector2f translation = {});
    // The element's opacity including its ancestors'.
    float opacity() const;

private:
    detail::RenderState& state_;
};

}  // namespace uiengine
