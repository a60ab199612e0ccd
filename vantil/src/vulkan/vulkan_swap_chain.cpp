/*
 * Shows rendered images in a window through a Vulkan surface and a swap chain presented on one
 * command queue. Construction creates the surface and settles the alpha mode, image count, color
 * format and first present mode, but no swap chain. resize() builds that and wraps its images as
 * textures, and has to run again when needsResize() reports a new window size or present mode. A
 * frame then goes through acquireTexture(), rendering and present(), while wait() can hold the
 * caller back using the ids that present() attaches. Until a resize succeeds the handle is null
 * and acquiring, presenting and waiting return at once.
 */
#include "vulkan/vulkan_swap_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_resources.h"
#include "vulkan/vulkan_window.h"

namespace vantil {

namespace {

// Per-thread present array: emptied at each call, kept for the thread's life.
thread_local std::vector<VkSemaphore> presentSemaphoreScratch;

// How long a frame-latency wait may block before the present thread moves on.
constexpr uint64_t PresentWaitTimeoutNs = 100000000;

} // namespace

// Picks the present id whose completion leaves at most maxFrameLatency - 1 newer presents
// outstanding. Empty means too few frames have been presented for any wait to be needed.
std::optional<uint64_t> presentIdToWaitFor(uint64_t presentCount, uint32_t maxFrameLatency) {
    // A latency of 0 frames cannot be waited for; it means no frame may be
    // queued beyond the last one, the same as 1. Without the clamp the
    // subtraction below would wrap and wait for an id never presented.
    const uint64_t latency = std::max<uint32_t>(maxFrameLatency, 1);
    if (presentCount == 0 || presentCount < latency) {
        return std::nullopt;
    }
    // With 10 presents and a latency of 3 this gives 8, so only 9 and 10 may still be pending.
    // With 2 presents and a latency of 3 the check above has already returned empty.
    return presentCount - (latency - 1);
}

// Each early return below leaves surfaceFormatFound unset, so ready() stays false and resize()
// refuses to build a swap chain. The object itself stays usable for queries and destruction.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc)
    : renderWindow(desc.renderWindow),
      format(desc.format),
      textureCount(desc.textureCount),
      presentWaitEnabled(desc.presentWaitEnabled),
      maxFrameLatency(desc.maxFrameLatency),
      commandQueue(commandQueue) {
    VulkanDevice* device = commandQueue->device;
    const VulkanInterface* renderInterface = device->renderInterface;
    const VulkanInstanceFunctions& ifn = renderInterface->fn;

    surface = createWindowSurface(renderInterface, renderWindow);
    if (surface == VK_NULL_HANDLE) {
        return;
    }

    VkBool32 supported = VK_FALSE;
    // Present support depends on the pair of queue family and surface, so it can only be asked
    // once the surface exists.
    VkResult result = ifn.vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface, &supported);
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetPhysicalDeviceSurfaceSupportKHR", result);
        return;
    }
    if (!supported) {
        fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR capabilities{};
    ifn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Opaque is preferred, so the window ignores the alpha of the image. Inherit, where the window
    // system decides, is taken only when opaque is not offered.
    if ((capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0) {
        compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if ((capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) != 0) {
        compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }

    // A surface without a maximum (0) pins the count to its minimum.
    const uint32_t maxCount = std::max(capabilities.minImageCount, capabilities.maxImageCount);
    // A request for 3 images on a surface that allows 2 to 8 stays 3. With a minimum of 2 and a
    // maximum of 0 both bounds are 2, so the same request becomes 2.
    textureCount = std::clamp(textureCount, capabilities.minImageCount, maxCount);

    uint32_t formatCount = 0;
    ifn.vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    ifn.vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    // The second query writes back how many entries it filled, which can be fewer than the first
    // one announced. Trimming keeps empty entries out of the search below.
    formats.resize(formatCount);
    uint32_t modeCount = 0;
    ifn.vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    ifn.vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data());
    modes.resize(modeCount);
    immediatePresentModeSupported = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();

    const VkFormat wanted = toVkFormat(format);
    // Only the pixel format is compared. The color space comes along from the first surface entry
    // that has this format, and resize() passes both on unchanged.
    auto found = std::find_if(formats.begin(), formats.end(), [wanted](const VkSurfaceFormatKHR& candidate) { return candidate.format == wanted; });
    if (found == formats.end()) {
        fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    surfaceFormat = *found;
    surfaceFormatFound = true;

    // A new swap chain starts with vsync on; the first resize creates it.
    setVsyncEnabled(true);
}

// The order matters: presents finish first, then the views go before the swap chain that owns
// their images, and the swap chain goes before the surface it was created on.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice* device = commandQueue->device;
    waitForPresents();
    releaseImageViews();
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        device->renderInterface->fn.vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    }
    textures.clear();
}

bool VulkanSwapChain::ready() const {
    return surface != VK_NULL_HANDLE && surfaceFormatFound;
}

void VulkanSwapChain::waitForPresents() {
    // A queued presentation may still read its image (a software device
    // copies it out on the queue's own thread), and a fence only covers the
    // command lists: the images and their views go only once the queue that
    // presents them has finished everything handed to it.
    if (vk == VK_NULL_HANDLE || commandQueue->queue == nullptr) {
        return;
    }
    VulkanDevice* device = commandQueue->device;
    // Vulkan requires that a queue is used by one thread at a time, and present() takes this same
    // mutex. It is locked here, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
    const VkResult result = device->fn.vkQueueWaitIdle(commandQueue->queue->vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkQueueWaitIdle", result);
    }
}

void VulkanSwapChain::releaseImageViews() {
    VulkanDevice* device = commandQueue->device;
    for (auto& texture : textures) {
        if (texture->imageView != VK_NULL_HANDLE) {
            device->fn.vkDestroyImageView(device->vk, texture->imageView, nullptr);
            // Clearing the handle makes a repeated call harmless. resize() can return after this
            // step with the old textures still in the list, and the next resize or the destructor
            // then skips them.
            texture->imageView = VK_NULL_HANDLE;
        }
    }
}

// Returns true only when a new swap chain and its textures are in place. The caller must have
// dropped its use of the old textures, since their views are destroyed and the list is refilled.
bool VulkanSwapChain::resize() {
    // The size is stored before any check, so a window with no area, such as a minimized one,
    // makes isEmpty() true even though the previous swap chain is still there.
    getWindowClientSize(renderWindow, width, height);
    if (width == 0 || height == 0) {
        return false;
    }
    // A swap chain whose construction failed has no surface or format to
    // hand to Vulkan.
    if (!ready()) {
        return false;
    }
    VulkanDevice* device = commandQueue->device;
    const VulkanDeviceFunctions& fn = device->fn;

    // The images belong to the old swap chain.
    waitForPresents();
    releaseImageViews();

    VkSurfaceCapabilitiesKHR capabilities{};
    device->renderInterface->fn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Vulkan accepts only extents within the surface's current range, so a client width of 5000
    // with a maximum of 4096 becomes 4096. The clamped size is also what the textures report.
    width = std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    height = std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);

    createInfo = vkStruct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = surfaceFormat.format;
    createInfo.imageColorSpace = surfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = compositeAlpha;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Naming the old swap chain lets the driver reuse its resources, so it has to stay alive until
    // the create call returns. It is null on the first resize. The new handle goes to a local for
    // the same reason.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = fn.vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateSwapchainKHR", result);
        return false;
    }
    // Recorded only once creation has succeeded. After a failure the two modes still differ if a
    // change was requested, and needsResize() keeps reporting it.
    presentMode = requiredPresentMode;
    if (vk != VK_NULL_HANDLE) {
        fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    vk = created;

    uint32_t imageCount = 0;
    fn.vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < textureCount) {
        fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // The driver may create more images than the minimum asked for, for example 4 when 3 were
    // requested. The real number is adopted because acquired indices run over all of them, and the
    // next resize asks for that number.
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    result = fn.vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        fn.vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        printVulkanError("vkGetSwapchainImagesKHR", result);
        return false;
    }

    textures.resize(textureCount);
    for (uint32_t i = 0; i < textureCount; i++) {
        // The texture only wraps the image, which belongs to the swap chain, so the description,
        // format and view that a texture would otherwise set up for itself are filled in here.
        auto texture = std::make_unique<VulkanTexture>(device, images[i]);
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.width = width;
        texture->desc.height = height;
        texture->desc.depth = 1;
        texture->desc.mipLevels = 1;
        texture->desc.arraySize = 1;
        texture->desc.multisampling.sampleCount = 1;
        texture->desc.format = format;
        texture->desc.flags = RenderTextureFlags::RENDER_TARGET;
        texture->imageFormat = surfaceFormat.format;
        texture->imageSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // Images of a new swap chain have no defined layout or earlier use, so the barrier state
        // kept by the command lists starts from nothing.
        texture->textureLayout = RenderTextureLayout::UNKNOWN;
        texture->barrierStages = RenderBarrierScope::NONE;

        VkImageViewCreateInfo viewInfo = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        viewInfo.image = images[i];
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = surfaceFormat.format;
        viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                               VK_COMPONENT_SWIZZLE_IDENTITY};
        viewInfo.subresourceRange = texture->imageSubresourceRange;
        result = fn.vkCreateImageView(device->vk, &viewInfo, nullptr, &texture->imageView);
        if (result != VK_SUCCESS) {
            printVulkanError("vkCreateImageView", result);
            // A null handle makes the texture's isValid() return false, and releaseImageViews()
            // passes over it.
            texture->imageView = VK_NULL_HANDLE;
        }
        textures[i] = std::move(texture);
    }
    return true;
}

bool VulkanSwapChain::needsResize() const {
    if (vk == VK_NULL_HANDLE) {
        return true;
    }
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    getWindowClientSize(renderWindow, clientWidth, clientHeight);
    // The last comparison is what carries a vsync change through: setVsyncEnabled() alters only
    // the required mode, and the running swap chain keeps its own until resize() runs.
    return clientWidth != width || clientHeight != height || requiredPresentMode != presentMode;
}

void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    // With vsync off but no immediate mode on the surface, the choice falls back to FIFO, which
    // Vulkan guarantees wherever presenting is supported.
    requiredPresentMode = (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

bool VulkanSwapChain::isVsyncEnabled() const {
    // Answers for the mode of the swap chain that was built, not for the last request, so a change
    // shows up here only after a successful resize().
    return presentMode == VK_PRESENT_MODE_FIFO_KHR || presentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    const VulkanDevice* device = commandQueue->device;
    const VkSemaphore semaphore = signalSemaphore != nullptr ? static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk : VK_NULL_HANDLE;
    // The unlimited timeout blocks until an image is free. The index is returned before the image
    // is necessarily ready, so rendering to it has to wait on the semaphore.
    VkResult result = device->fn.vkAcquireNextImageKHR(device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    // A suboptimal result still hands over an image, so it counts as success. An out-of-date swap
    // chain gives false.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    VulkanDevice* device = commandQueue->device;
    presentSemaphoreScratch.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        presentSemaphoreScratch.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR presentInfo = vkStruct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    presentInfo.waitSemaphoreCount = uint32_t(presentSemaphoreScratch.size());
    presentInfo.pWaitSemaphores = presentSemaphoreScratch.empty() ? nullptr : presentSemaphoreScratch.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    presentInfo.pResults = nullptr;

    // Present identifiers exist only where the device offers them.
    VkPresentIdKHR presentId = vkStruct<VkPresentIdKHR>(VK_STRUCTURE_TYPE_PRESENT_ID_KHR);
    uint64_t presentIdValue = 0;
    if (presentWaitEnabled && device->capabilities.presentWait) {
        // Counting up before use makes the first id 1, because an id of 0 means no id in Vulkan,
        // and keeps the ids rising as the extension demands. wait() derives its target from this
        // same counter.
        presentCount++;
        presentIdValue = presentCount;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &presentIdValue;
        presentInfo.pNext = &presentId;
    }

    VkResult result;
    {
        // The lock covers only the queue call, so command submission and idle waits that share the
        // mutex are held up as briefly as possible.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        result = device->fn.vkQueuePresentKHR(commandQueue->queue->vk, &presentInfo);
    }
    const bool presented = result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
    if (presented) {
        presentsQueued++;
    }
    return presented;
}

void VulkanSwapChain::wait() {
    const VulkanDevice* device = commandQueue->device;
    if (vk == VK_NULL_HANDLE || !presentWaitEnabled || !device->capabilities.presentWait) {
        return;
    }
    const std::optional<uint64_t> presentId = presentIdToWaitFor(presentCount, maxFrameLatency);
    if (presentId) {
        // The result does not matter: a timeout only lets the frame start
        // a little early.
        device->fn.vkWaitForPresentKHR(device->vk, vk, *presentId, PresentWaitTimeoutNs);
    }
}

bool VulkanSwapChain::isEmpty() const {
    return vk == VK_NULL_HANDLE || width == 0 || height == 0;
}

uint32_t VulkanSwapChain::getRefreshRate() const {
    const VulkanDevice* device = commandQueue->device;
    // The entry point is checked along with the capability because it comes from an extension and
    // may not have been loaded. A result of 0 stands for an unknown rate.
    if (vk == VK_NULL_HANDLE || !device->capabilities.displayTiming || device->fn.vkGetRefreshCycleDurationGOOGLE == nullptr) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration{};
    VkResult result = device->fn.vkGetRefreshCycleDurationGOOGLE(device->vk, vk, &duration);
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetRefreshCycleDurationGOOGLE", result);
        return 0;
    }
    if (duration.refreshDuration == 0) {
        return 0;
    }
    // The duration is in nanoseconds per refresh. A value of 16666667 gives about 59.9999988,
    // which rounding turns into 60 where truncation would give 59.
    return uint32_t(std::llround(1e9 / double(duration.refreshDuration)));
}

} // namespace vantil
