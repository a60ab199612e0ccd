#pragma once
// Entry of the Direct3D 12 backend (Windows only). Everything after the
// factory goes through the abstract render interface; no caller names a
// Direct3D 12 backend class.

#include <memory>

#include "vantil/render_interface.h"

namespace vantil {

// Opens a DXGI factory and lists the hardware adapters. Null when DXGI cannot
// be used here (the reason has been printed on standard error). Its
// createDevice returns null, after "Unable to create a D3D12 device with the
// required features.", when no adapter can make the device this backend
// needs; the renderer then falls back to Vulkan.
std::unique_ptr<RenderInterface> createD3D12Interface();

} // namespace vantil
