#pragma once
// The Vulkan backend's own GPU tests also look behind the interface: the
// device's tables, raw command buffers and the layouts textures are in.

#include <functional>

#include "gpu_test_support.h"
#include "vulkan/vulkan_device.h"

namespace vantil::test {

// Records `record` into a one-time command buffer of the graphics family,
// submits it and waits until the GPU has finished it.
void runVulkanCommands(VulkanDevice* device, const std::function<void(VkCommandBuffer)>& record);

// Puts a whole texture into `layout` (from whatever it is in, by its tracked
// layout) with a raw barrier, and records the new layout.
void transitionTexture(VulkanDevice* device, VkCommandBuffer commandBuffer, RenderTexture* texture, RenderTextureLayout layout);

// A GPU fixture with the Vulkan objects behind its device at hand.
template <typename Fixture>
class WithVulkanAccess : public Fixture {
protected:
    using Fixture::Fixture;
    VulkanDevice* vulkanDevice() const { return static_cast<VulkanDevice*>(this->device.get()); }
    void runCommands(const std::function<void(VkCommandBuffer)>& record) { runVulkanCommands(vulkanDevice(), record); }
    void transition(VkCommandBuffer commandBuffer, RenderTexture* texture, RenderTextureLayout layout) {
        transitionTexture(vulkanDevice(), commandBuffer, texture, layout);
    }
};

namespace vulkan {
using GpuTest = WithVulkanAccess<test::GpuTest>;
using GpuCommandTest = WithVulkanAccess<test::GpuCommandTest>;

// A device made without ray tracing, whether or not its physical device has
// it: the refusals of the ray-tracing operations.
class WithoutRaytracingTest : public GpuTest {
protected:
    WithoutRaytracingTest() : WithVulkanAccess<test::GpuTest>(GpuDevice::PerTest, {.raytracing = true}) {}
};
} // namespace vulkan

} // namespace vantil::test
