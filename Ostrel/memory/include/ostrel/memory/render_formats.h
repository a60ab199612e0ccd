#pragma once
// The formats of the renderer's colour and depth images. Every colour image
// that a render target, a pipeline or a pooled texture holds uses
// colorBufferFormat, so that images can be copied and drawn into each other.

#include "vantil/render_enums.h"

namespace Ostrel {

// 16 bits per channel with high-precision colour, else 8.
constexpr vantil::RenderFormat colorBufferFormat(bool highPrecision) {
    return highPrecision ? vantil::RenderFormat::R16G16B16A16_UNORM : vantil::RenderFormat::R8G8B8A8_UNORM;
}

constexpr vantil::RenderFormat depthBufferFormat() {
    return vantil::RenderFormat::D32_FLOAT;
}

} // namespace Ostrel
