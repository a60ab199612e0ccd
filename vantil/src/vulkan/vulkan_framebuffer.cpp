#include "vulkan/vulkan_framebuffer.h"

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // The extent comes from the first attachment; without any there is no
    // framebuffer to make.
    if (desc.colorAttachmentsCount == 0 && desc.depthAttachment == nullptr && desc.depthAttachmentView == nullptr) {
        printRefusal("createFramebuffer", "the framebuffer has no attachment");
        return;
    }

    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    std::vector<VkImageView> imageViews;

    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTexture* texture = nullptr;
        VkImageView imageView = VK_NULL_HANDLE;
        RenderFormat format = RenderFormat::UNKNOWN;
        const RenderTextureView* view = desc.colorAttachmentViews != nullptr ? desc.colorAttachmentViews[i] : nullptr;
        if (view != nullptr) {
            const auto* vulkanView = static_cast<const VulkanTextureView*>(view);
            texture = vulkanView->texture;
            imageView = vulkanView->vk;
            format = vulkanView->desc.format;
        } else {
            texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
            imageView = texture->imageView;
            format = texture->desc.format;
        }
        colorAttachments.push_back(texture);
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }

        VkAttachmentDescription attachment{};
        attachment.format = toVkFormat(format);
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        imageViews.push_back(imageView);
    }

    VkAttachmentReference depthReference{};
    const bool hasDepth = desc.depthAttachmentView != nullptr || desc.depthAttachment != nullptr;
    if (hasDepth) {
        const VulkanTexture* texture = nullptr;
        VkImageView imageView = VK_NULL_HANDLE;
        RenderTextureViewDesc viewDesc;
        if (desc.depthAttachmentView != nullptr) {
            const auto* vulkanView = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
            texture = vulkanView->texture;
            imageView = vulkanView->vk;
            viewDesc = vulkanView->desc;
        } else {
            texture = static_cast<const VulkanTexture*>(desc.depthAttachment);
            imageView = texture->imageView;
            viewDesc.format = texture->desc.format;
            const uint32_t dimension = uint32_t(texture->desc.dimension);
            viewDesc.dimension = (dimension >= 1 && dimension <= 3) ? RenderTextureViewDimension(dimension)
                                                                     : RenderTextureViewDimension::UNKNOWN;
            viewDesc.mipSlice = 0;
            viewDesc.mipLevels = texture->desc.mipLevels;
            viewDesc.arrayIndex = 0;
            viewDesc.arraySize = texture->desc.arraySize;
            viewDesc.componentMapping = RenderComponentMapping();
        }
        depthAttachment = texture;
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        if (viewDesc.format == RenderFormat::R32G8X24_TYPELESS) {
            depthView = std::make_unique<VulkanTextureView>(texture, viewDesc);
            imageView = depthView->vk;
        }

        const VkImageLayout layout =
            desc.depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depthReference = {uint32_t(attachments.size()), layout};
        VkAttachmentDescription attachment{};
        attachment.format = toVkFormat(viewDesc.format);
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        if (desc.depthAttachmentReadOnly && device->loadStoreOpNoneSupported) {
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_NONE;
        } else {
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        }
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        attachments.push_back(attachment);
        imageViews.push_back(imageView);
    }

    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;

    VkRenderPassCreateInfo renderPassInfo = vkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    renderPassInfo.attachmentCount = uint32_t(attachments.size());
    renderPassInfo.pAttachments = attachments.data();
    renderPassInfo.subpassCount = 1;
    renderPassInfo.pSubpasses = &subpass;
    VkResult result = device->fn.vkCreateRenderPass(device->vk, &renderPassInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateRenderPass", result);
        renderPass = VK_NULL_HANDLE;
        return;
    }

    VkFramebufferCreateInfo framebufferInfo = vkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(imageViews.size());
    framebufferInfo.pAttachments = imageViews.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    result = device->fn.vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateFramebuffer", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        device->fn.vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    depthView.reset();
}

} // namespace vantil
