#pragma once
// Framebuffers of the Vulkan backend: a render pass with one subpass and a
// VkFramebuffer over the attachments' views. The pass neither clears nor
// transitions: every attachment is loaded and stored (a read-only depth
// attachment only loaded, where the device can leave out the store) in the
// layout it is used in, so command lists put attachments into those layouts
// first.

#include <memory>
#include <span>
#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanDevice;
class VulkanTexture;
class VulkanTextureView;

// A colour attachment of a render pass made by createSubpassRenderPass.
struct VulkanPassColor {
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
};

// The depth attachment of such a render pass: it stays in `layout` for the
// whole pass, and its depth and stencil contents are loaded (the depth and
// stencil tests read them) and stored, or not stored when `unwritten` is set
// (store op NONE: a read-only pass writes nothing).
struct VulkanPassDepth {
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkImageLayout layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    bool unwritten = false;
};

// A render pass with one graphics subpass over the colour attachments, loaded
// and stored in COLOR_ATTACHMENT_OPTIMAL, then the depth attachment when
// `depth` is not null. Null after printing the failure.
VkRenderPass createSubpassRenderPass(VulkanDevice* device, std::span<const VulkanPassColor> colors, const VulkanPassDepth* depth);

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;

    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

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
