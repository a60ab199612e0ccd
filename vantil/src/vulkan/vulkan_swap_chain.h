#pragma once
// The Vulkan swap chain of a window. The images are wrapped as textures that
// do not own them, so command lists barrier, clear, copy into and render to
// them like any other texture. Vsync chooses between the FIFO and IMMEDIATE
// present modes and takes effect at the next resize.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanCommandQueue;
class VulkanTexture;

// The present identifier a frame-latency wait waits for after `presentCount`
// presents, or nothing when it has nothing to wait for. A latency of 0 counts
// as 1 (wait for the last present).
std::optional<uint64_t> presentIdToWaitFor(uint64_t presentCount, uint32_t maxFrameLatency);

class VulkanSwapChain : public RenderSwapChain {
public:
    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;

    bool present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    // Construction found the surface, presentation support and the format.
    bool isValid() const override { return ready(); }

    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWaitEnabled = false;
    uint32_t maxFrameLatency = 0;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo{};
    VkSurfaceFormatKHR surfaceFormat{};
    bool surfaceFormatFound = false;
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t presentCount = 0;
    // Presents the queue took (vkQueuePresentKHR succeeded or found the
    // swap chain suboptimal): the tests' window grabs wait until the window
    // system has shown that many. Read on other threads.
    std::atomic<uint64_t> presentsQueued = 0;
    bool immediatePresentModeSupported = false;

private:
    // True when construction set up everything a swap chain needs.
    bool ready() const;
    void waitForPresents();
    void releaseImageViews();
};

} // namespace vantil
