#include "vulkan_driver.h"

namespace vantil::test {

// The Windows build has no leak checker: the driver may come and go.
void keepVulkanDriverMapped() {
}

} // namespace vantil::test
