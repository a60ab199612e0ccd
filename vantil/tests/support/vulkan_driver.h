#pragma once

namespace vantil::test {

// The Vulkan loader unloads the driver when the last instance is destroyed.
// LeakSanitizer checks at exit, when the software driver's global data is no
// longer mapped, and then reports the blocks only those globals point to as
// leaks. Keeping the driver mapped for the life of the test process lets the
// check see them. Nothing happens where the driver is not installed, or where
// no leak check runs (vulkan_driver_<system>.cpp).
void keepVulkanDriverMapped();

} // namespace vantil::test
