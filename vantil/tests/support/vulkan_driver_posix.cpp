/*
 * Maps the software driver with a flag that outlasts every dlclose.
 */
#include "vulkan_driver.h"

#include <dlfcn.h>

namespace vantil::test {

void keepVulkanDriverMapped() {
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
}

} // namespace vantil::test
