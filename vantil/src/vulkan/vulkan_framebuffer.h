#pragma once
// Framebuffers of the Vulkan backend: a render pass with one subpass and a
// VkFramebuffer over the attachments' views. The pass neither clears nor
// transitions: every attachment is loaded and stored in the layout it is used
// in, so command lists put attachments into those layouts first.

#include <memory>
#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanDevice;
class VulkanTexture;
class VulkanTextureView;

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;

    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }

    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> depthView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace vantil
