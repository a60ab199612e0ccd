/*
 * Builds a single-subpass Vulkan render pass from attachment descriptions, and a framebuffer that
 * binds image views to it. The constructor gathers formats, sample counts and views from the
 * descriptor, passes the formats to createSubpassRenderPass, then creates the framebuffer with the
 * resulting pass. Both steps must list attachments in the same order, colors first and depth last,
 * because Vulkan pairs them by index. A failure is printed rather than thrown, and leaves the
 * framebuffer handle null. The framebuffer owns its render pass, and destroys it together with any
 * depth view it made itself.
 */
#include "vulkan/vulkan_framebuffer.h"

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {

namespace {

// Per-thread scratch arrays for render-pass create infos, cleared at each use
// and kept for the life of the thread: passes may be made on several threads
// at once.
thread_local std::vector<VkAttachmentDescription> attachmentScratch;
thread_local std::vector<VkAttachmentReference> colorReferenceScratch;

} // namespace

// Makes a pass that preserves what the attachments hold: everything is loaded, and initial and
// final layouts are equal, so the pass itself changes no layout. Images must therefore already be
// in the stated layout when the pass begins. A null `depth` means no depth attachment. The caller
// owns the returned handle, which is null on failure.
VkRenderPass createSubpassRenderPass(VulkanDevice* device, std::span<const VulkanPassColor> colors, const VulkanPassDepth* depth) {
    attachmentScratch.clear();
    colorReferenceScratch.clear();
    for (const VulkanPassColor& color : colors) {
        VkAttachmentDescription attachment{};
        attachment.format = color.format;
        attachment.samples = color.samples;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // The size is read before the push, so it is this attachment's own index. With two colors
        // and depth, the references are 0, 1 and 2.
        colorReferenceScratch.push_back({uint32_t(attachmentScratch.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachmentScratch.push_back(attachment);
    }
    // Declared outside the branch because the subpass keeps a pointer to it until
    // vkCreateRenderPass returns.
    VkAttachmentReference depthReference{};
    if (depth != nullptr) {
        VkAttachmentDescription attachment{};
        attachment.format = depth->format;
        attachment.samples = depth->samples;
        // Always loaded: with load op NONE the contents would be undefined
        // inside the pass, and a read-only pass still depth-tests against them.
        const VkAttachmentStoreOp storeOp = depth->unwritten ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = storeOp;
        // Stencil follows depth here, unlike the color attachments, so a combined format keeps
        // both aspects across the pass.
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = storeOp;
        attachment.initialLayout = depth->layout;
        attachment.finalLayout = depth->layout;
        depthReference = {uint32_t(attachmentScratch.size()), depth->layout};
        attachmentScratch.push_back(attachment);
    }

    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferenceScratch.size());
    subpass.pColorAttachments = colorReferenceScratch.empty() ? nullptr : colorReferenceScratch.data();
    subpass.pDepthStencilAttachment = depth != nullptr ? &depthReference : nullptr;

    VkRenderPassCreateInfo createInfo = vkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    createInfo.attachmentCount = uint32_t(attachmentScratch.size());
    createInfo.pAttachments = attachmentScratch.empty() ? nullptr : attachmentScratch.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkResult result = device->fn.vkCreateRenderPass(device->vk, &createInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// Never throws for a refused or failed creation: `vk` simply stays null, so users have to check
// it. Whatever was made before the failure is released by the destructor.
VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // The extent comes from the first attachment; without any there is no
    // framebuffer to make.
    if (desc.colorAttachmentsCount == 0 && desc.depthAttachment == nullptr && desc.depthAttachmentView == nullptr) {
        printRefusal("createFramebuffer", "the framebuffer has no attachment");
        return;
    }

    std::vector<VulkanPassColor> passColors;
    std::vector<VkImageView> imageViews;

    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTexture* texture = nullptr;
        VkImageView imageView = VK_NULL_HANDLE;
        RenderFormat format = RenderFormat::UNKNOWN;
        // Both the view array and its individual entries may be null. An entry without a view
        // falls back to colorAttachments[i], which must then be a valid texture since it is
        // dereferenced.
        const RenderTextureView* view = desc.colorAttachmentViews != nullptr ? desc.colorAttachmentViews[i] : nullptr;
        if (view != nullptr) {
            const auto* vulkanView = static_cast<const VulkanTextureView*>(view);
            texture = vulkanView->texture;
            imageView = vulkanView->vk;
            // A view may reinterpret the texture in another format, and Vulkan requires the pass's
            // attachment format to match that of the view bound to it.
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

        // The cast works because Vulkan's sample bits equal their counts: 4 samples is
        // VK_SAMPLE_COUNT_4_BIT, whose value is 4.
        passColors.push_back({toVkFormat(format), VkSampleCountFlagBits(texture->desc.multisampling.sampleCount)});
        imageViews.push_back(imageView);
    }

    VulkanPassDepth passDepth;
    const bool hasDepth = desc.depthAttachmentView != nullptr || desc.depthAttachment != nullptr;
    if (hasDepth) {
        const VulkanTexture* texture = nullptr;
        VkImageView imageView = VK_NULL_HANDLE;
        RenderTextureViewDesc viewDesc;
        // When both a depth view and a depth texture are given, the view wins.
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
            // Values 1 to 3 carry over numerically to the view dimension; anything else becomes
            // UNKNOWN.
            viewDesc.dimension = (dimension >= 1 && dimension <= 3) ? RenderTextureViewDimension(dimension)
                                                                     : RenderTextureViewDimension::UNKNOWN;
            viewDesc.mipSlice = 0;
            viewDesc.mipLevels = texture->desc.mipLevels;
            viewDesc.arrayIndex = 0;
            viewDesc.arraySize = texture->desc.arraySize;
            viewDesc.componentMapping = RenderComponentMapping();
        }
        depthAttachment = texture;
        // Depth sets the extent only when there is no color attachment to take it from.
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        // For this format a view is made here from `viewDesc` and replaces the one chosen above,
        // even one the caller supplied. It is held in a member because the framebuffer refers to
        // it for as long as it exists.
        if (viewDesc.format == RenderFormat::R32G8X24_TYPELESS) {
            depthView = std::make_unique<VulkanTextureView>(texture, viewDesc);
            imageView = depthView->vk;
        }

        passDepth.format = toVkFormat(viewDesc.format);
        passDepth.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        passDepth.layout =
            desc.depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // A read-only depth attachment is not stored where the device can say
        // so; it is loaded all the same.
        passDepth.unwritten = desc.depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        // Pushed after all colors, matching the index createSubpassRenderPass gives depth.
        imageViews.push_back(imageView);
    }

    renderPass = createSubpassRenderPass(device, passColors, hasDepth ? &passDepth : nullptr);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkFramebufferCreateInfo framebufferInfo = vkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(imageViews.size());
    framebufferInfo.pAttachments = imageViews.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    VkResult result = device->fn.vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateFramebuffer", result);
        // The destructor tests this handle, so it must be null after a failure. The render pass is
        // kept and still destroyed there.
        vk = VK_NULL_HANDLE;
    }
}

// Releases the framebuffer before the pass and the view it was created from. Vulkan requires that
// submitted commands using these objects have finished by then. The null checks cover a
// constructor that stopped early.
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
