#pragma once
// Render formats in Direct3D terms.

// On Windows the system's own header (the backend uses the system's Direct3D
// 12 headers, which bring it too); elsewhere directx-headers-dev's.
#ifdef _WIN32
#include <dxgiformat.h>
#else
#include <directx/dxgiformat.h>
#endif

#include "vantil/render_enums.h"

namespace vantil {

// The DXGI format of the same name; DXGI_FORMAT_UNKNOWN for UNKNOWN and an
// invalid value (all bits set) for values past the last format.
DXGI_FORMAT toDxgiFormat(RenderFormat format);

} // namespace vantil
