#pragma once
// Render formats in Direct3D terms.

#include <directx/dxgiformat.h>

#include "vantil/render_enums.h"

namespace vantil {

// The DXGI format of the same name; DXGI_FORMAT_UNKNOWN for UNKNOWN and an
// invalid value (all bits set) for values past the last format.
DXGI_FORMAT toDxgiFormat(RenderFormat format);

} // namespace vantil
