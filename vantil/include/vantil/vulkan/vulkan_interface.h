#pragma once
// Entry of the Vulkan backend. Everything after the factory goes through the
// abstract render interface; no caller names a Vulkan backend class.

#include <memory>

#include "vantil/render_interface.h"

namespace vantil {

// Opens the system's Vulkan loader and creates the instance. Null when Vulkan
// cannot be used here (the reason has been printed on standard error).
std::unique_ptr<RenderInterface> createVulkanInterface();

// Receives every message of the validation layer. `isError` is set for
// messages of error severity. Called on whichever thread made the Vulkan call.
using VulkanValidationCallback = void (*)(void* userData, bool isError, const char* message);

// As createVulkanInterface, and for tests and developer tools also enables the
// Khronos validation layer and the debug-utils messenger when both are
// installed, sending their messages to `callback`. Without the layer the
// interface is created as usual and nothing is reported.
std::unique_ptr<RenderInterface> createVulkanInterfaceWithValidation(VulkanValidationCallback callback, void* userData);

} // namespace vantil
