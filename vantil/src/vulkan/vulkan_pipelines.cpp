/*
 * Turns the renderer's pipeline descriptions into Vulkan pipelines, one constructor per kind, and
 * leaves vk null when a description is refused or Vulkan reports an error, so isValid tells
 * whether construction worked. The graphics constructor checks the description first, lets small
 * helpers translate one piece of state each, then points a single create info at their results.
 * Those helpers keep their arrays in thread-local storage, so the pointers hold only until the
 * same thread builds its next graphics pipeline. The ray-tracing constructor numbers shader stages
 * and groups as it meets them and records each group's index by name for getProgram.
 */
#include "vulkan/vulkan_pipelines.h"

#include <cmath>
#include <vector>

#include "vantil/render_use_log.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_layouts.h"

namespace vantil {

namespace {

// Per-thread scratch arrays for create infos, cleared at each use and kept
// for the life of the thread: pipelines may be created on several threads at
// once.
thread_local std::vector<VkPipelineShaderStageCreateInfo> stageScratch;
// Filled by vertexInputState together with the attributes, which refer to these bindings by number
// and not by position in the array.
thread_local std::vector<VkVertexInputBindingDescription> vertexBindingScratch;
thread_local std::vector<VkVertexInputAttributeDescription> vertexAttributeScratch;
// Written only when a pipeline uses sample locations; otherwise it may still hold an earlier
// pipeline's positions, which no create info then points at.
thread_local std::vector<VkSampleLocationEXT> sampleLocationScratch;
thread_local std::vector<VkPipelineColorBlendAttachmentState> blendAttachmentScratch;
thread_local std::vector<VkDynamicState> dynamicStateScratch;
// Needed only while compatibleRenderPass runs, unlike the other arrays, which must stay untouched
// until the pipeline is created.
thread_local std::vector<VulkanPassColor> renderTargetScratch;

// Map entries and data of a set of specialization constants: constant id =
// its index, one u32 each, in order.
struct SpecializationBlock {
    // Both arrays are sized once in build and then pointed at by info, so they must not change
    // size until the pipeline has been created.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    // Lives inside the block, and build returns its address. Moving or copying the block therefore
    // leaves that pointer behind, even though the heap data of a moved vector would survive.
    VkSpecializationInfo info{};

    // Null when there are no constants.
    const VkSpecializationInfo* build(const RenderSpecializationConstant* constants, uint32_t count) {
        // A null result is what Vulkan takes as "no specialization", so callers can store the
        // return value without checking it.
        if (constants == nullptr || count == 0) {
            return nullptr;
        }
        entries.resize(count);
        data.resize(count);
        // Each constant takes four bytes at a running offset. For constants (7, 100) and (9, 200),
        // id 7 reads offset 0 and id 9 reads offset 4, and dataSize becomes 8. The ids need not be
        // consecutive, because the map entry and not the position ties an id to its value.
        for (uint32_t i = 0; i < count; i++) {
            entries[i].constantID = constants[i].index;
            entries[i].offset = i * 4;
            entries[i].size = 4;
            data[i] = constants[i].value;
        }
        info.mapEntryCount = count;
        info.pMapEntries = entries.data();
        info.dataSize = size_t(count) * 4;
        info.pData = data.data();
        return &info;
    }
};

// Gives a null handle for a missing layout, so the constructors can test an absent layout object
// and one that failed to build with a single comparison.
VkPipelineLayout layoutHandle(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const VulkanPipelineLayout*>(layout)->vk : VK_NULL_HANDLE;
}

// An absent stage contributes 0 instead of being skipped. That keeps the stages in fixed
// positions, so the same shader in the geometry slot and in the pixel slot feeds the digest
// differently.
uint64_t shaderDigest(const RenderShader* shader) {
    return shader != nullptr ? static_cast<const VulkanShader*>(shader)->useDigest : 0;
}

// Folds index and value in alternation on top of the digest so far: (0, 5) and (1, 7) enter as 0,
// 5, 1, 7. Order counts, so the same constants listed in another order generally digest
// differently, and a count of 0 returns the digest unchanged.
uint64_t constantsDigest(uint64_t digest, const RenderSpecializationConstant* constants, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        digest = useDigest(useDigest(digest, constants[i].index), constants[i].value);
    }
    return digest;
}

// Every field of the description but the layout, the shaders by their code.
uint64_t graphicsDigest(const RenderGraphicsPipelineDesc& desc) {
    // The starting value 2 marks a graphics pipeline; the compute constructor starts from 1, which
    // keeps the two kinds apart even where the remaining input is alike.
    uint64_t d = useDigest(0, 2);
    for (const RenderShader* shader : {desc.vertexShader, desc.geometryShader, desc.pixelShader}) {
        d = useDigest(d, shaderDigest(shader));
    }
    // Updates d through the capture, so the order of the two calls below, front face then back
    // face, is part of the digest.
    const auto stencilFace = [&](const RenderStencilFaceDesc& face) {
        for (const uint64_t value :
            {uint64_t(face.passOp), uint64_t(face.failOp), uint64_t(face.depthFailOp), uint64_t(face.compareFunction)}) {
            d = useDigest(d, value);
        }
    };
    // The order of this list determines the digest. Moving an entry or adding one changes the
    // result for every graphics pipeline, so digests kept from before such a change no longer
    // match.
    for (const uint64_t value : {uint64_t(desc.depthFunction), uint64_t(desc.depthClipEnabled), uint64_t(int64_t(desc.depthBias)),
             uint64_t(desc.dynamicDepthBiasEnabled), uint64_t(desc.depthEnabled), uint64_t(desc.depthWriteEnabled),
             uint64_t(desc.stencilEnabled), uint64_t(desc.stencilReadMask), uint64_t(desc.stencilWriteMask),
             uint64_t(desc.stencilReference), uint64_t(desc.multisampling.sampleCount), uint64_t(desc.multisampling.sampleLocationsEnabled),
             uint64_t(desc.alphaToCoverageEnabled), uint64_t(desc.primitiveTopology), uint64_t(desc.cullMode), uint64_t(desc.frontFace),
             uint64_t(desc.renderTargetCount), uint64_t(desc.logicOpEnabled), uint64_t(desc.logicOp), uint64_t(desc.depthTargetFormat)}) {
        d = useDigest(d, value);
    }
    // The floats go in by address and size, as raw bytes instead of converted integers, so 0.25
    // and 0.75 stay distinct. It also means that 0.0 and -0.0 count as different.
    d = useDigest(useDigest(d, &desc.depthBiasClamp, sizeof(float)), &desc.slopeScaledDepthBias, sizeof(float));
    stencilFace(desc.stencilFrontFace);
    stencilFace(desc.stencilBackFace);
    // Only the targets in use are folded in, so leftover settings in the unused entries do not
    // affect the digest. The second bound keeps the reads inside the fixed-size arrays.
    for (uint32_t i = 0; i < desc.renderTargetCount && i < RenderMaxRenderTargets; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        for (const uint64_t value : {uint64_t(desc.renderTargetFormat[i]), uint64_t(blend.blendEnabled), uint64_t(blend.srcBlend),
                 uint64_t(blend.dstBlend), uint64_t(blend.blendOp), uint64_t(blend.srcBlendAlpha), uint64_t(blend.dstBlendAlpha),
                 uint64_t(blend.blendOpAlpha), uint64_t(blend.renderTargetWriteMask)}) {
            d = useDigest(d, value);
        }
    }
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        d = useDigest(useDigest(useDigest(d, slot.index), slot.stride), uint64_t(slot.classification));
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        for (const uint64_t value :
            {uint64_t(element.location), uint64_t(element.format), uint64_t(element.slotIndex), uint64_t(element.alignedByteOffset)}) {
            d = useDigest(d, value);
        }
    }
    return constantsDigest(d, desc.specConstants, desc.specConstantsCount);
}

// Returns null both for no shader and for a shader whose module was not created, which lets the
// constructors refuse either case with one test.
VkShaderModule shaderModule(const RenderShader* shader) {
    return shader != nullptr ? static_cast<const VulkanShader*>(shader)->vk : VK_NULL_HANDLE;
}

} // namespace

// ---- VulkanPipeline ------------------------------------------------------------------

VulkanPipeline::~VulkanPipeline() {
    // Runs after the derived destructor, so a graphics pipeline's render pass is already gone
    // here. The null test covers pipelines that were refused or failed. Vulkan requires that
    // submitted work using the pipeline has finished by now.
    if (vk != VK_NULL_HANDLE) {
        device->fn.vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

void VulkanPipeline::setName(const std::string&) const {
    // Names are a debugging aid this backend does not forward.
}

// Compute and graphics pipelines have no named programs, so the name is ignored; the ray-tracing
// class overrides this with a real lookup.
RenderProgramId VulkanPipeline::getProgram(const std::string&) const {
    return RenderProgramId{0};
}

// ---- VulkanComputePipeline ---------------------------------------------------------------

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, Type::COMPUTE) {
    // The shader and the layout are dereferenced or handed to Vulkan further down, so both must be
    // present before anything else happens. Returning early leaves vk null.
    if (shaderModule(desc.computeShader) == VK_NULL_HANDLE || layoutHandle(desc.pipelineLayout) == VK_NULL_HANDLE) {
        printRefusal("createComputePipeline", "the compute shader or the pipeline layout is missing");
        return;
    }
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    // The digest costs a walk over the description, so it is computed only when a log is there to
    // use it. The function has to be written as vantil::useDigest because the member of the same
    // name hides it inside this class.
    if (renderUseLog() != nullptr) {
        useDigest =
            constantsDigest(vantil::useDigest(vantil::useDigest(0, 1), shader->useDigest), desc.specConstants, desc.specConstantsCount);
    }
    // Must be declared in the constructor's own scope: the create info points into it until
    // vkCreateComputePipelines returns.
    SpecializationBlock specialization;
    VkComputePipelineCreateInfo createInfo = vkStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    createInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    createInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    createInfo.stage.module = shader->vk;
    // Points into the shader's own string, so the shader object has to outlive the create call.
    // Vulkan does not need the name afterwards.
    createInfo.stage.pName = shader->entryPointName.c_str();
    createInfo.stage.pSpecializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    createInfo.layout = layoutHandle(desc.pipelineLayout);
    VkResult result = device->fn.vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateComputePipelines", result);
        // Keeps a failed creation from looking valid, and keeps the base destructor from
        // destroying a handle that was never made.
        vk = VK_NULL_HANDLE;
    }
}

// ---- VulkanGraphicsPipeline ---------------------------------------------------------------

namespace {

// The shader stages present, in pipeline order, into stageScratch.
void fillShaderStages(const RenderGraphicsPipelineDesc& desc, const VkSpecializationInfo* specializationInfo) {
    stageScratch.clear();
    // Skips absent stages, so the array holds between one and three entries and its size later
    // becomes stageCount. The module and name pointers belong to the shader objects, which must
    // stay alive until the pipeline is created.
    auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
        if (shader == nullptr) {
            return;
        }
        const auto* vulkanShader = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo stageInfo = vkStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        stageInfo.stage = stage;
        stageInfo.module = vulkanShader->vk;
        stageInfo.pName = vulkanShader->entryPointName.c_str();
        // The stages share one set of constants. A constant id that a stage does not declare has
        // no effect on it, so the set may cover ids used by only some of them.
        stageInfo.pSpecializationInfo = specializationInfo;
        stageScratch.push_back(stageInfo);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);
}

// The vertex bindings and attributes, kept in the scratch arrays.
VkPipelineVertexInputStateCreateInfo vertexInputState(const RenderGraphicsPipelineDesc& desc) {
    vertexBindingScratch.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        // The fields follow the order of the Vulkan structure: binding number, stride in bytes,
        // and whether the data advances per vertex or per instance.
        vertexBindingScratch.push_back({slot.index, slot.stride, toVkInputRate(slot.classification)});
    }
    vertexAttributeScratch.clear();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        // The second field, slotIndex, must equal the index of one of the slots above. With slots
        // numbered 0 and 3, an element with slotIndex 3 reads from the second entry of the binding
        // array.
        vertexAttributeScratch.push_back({element.location, element.slotIndex, toVkFormat(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = vkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = uint32_t(vertexBindingScratch.size());
    // A pipeline without vertex inputs is valid, for example when the vertex shader derives
    // positions from the vertex index; counts of 0 then go with null pointers. The pointers are
    // taken only after both loops, since push_back may move the arrays.
    vertexInput.pVertexBindingDescriptions = vertexBindingScratch.empty() ? nullptr : vertexBindingScratch.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(vertexAttributeScratch.size());
    vertexInput.pVertexAttributeDescriptions = vertexAttributeScratch.empty() ? nullptr : vertexAttributeScratch.data();
    return vertexInput;
}

// Input assembly: strips restart at the all-ones index.
VkPipelineInputAssemblyStateCreateInfo inputAssemblyState(const RenderGraphicsPipelineDesc& desc) {
    VkPipelineInputAssemblyStateCreateInfo inputAssembly = vkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    inputAssembly.topology = toVkPrimitiveTopology(desc.primitiveTopology);
    // Restart is limited to strips because core Vulkan does not allow it for list topologies
    // without an extra feature. In a strip with 16-bit indices, 0xFFFF ends the current strip and
    // the next index begins a new one.
    inputAssembly.primitiveRestartEnable = (desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                                            desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP)
                                               ? VK_TRUE
                                               : VK_FALSE;
    return inputAssembly;
}

VkPipelineRasterizationStateCreateInfo rasterizationState(const RenderGraphicsPipelineDesc& desc) {
    VkPipelineRasterizationStateCreateInfo rasterization = vkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    // Core Vulkan has no separate switch for depth clipping: turning clamping on is what turns
    // clipping off, hence the inversion. With clipping disabled, fragments beyond the near or far
    // plane are kept and their depth is clamped.
    rasterization.depthClampEnable = desc.depthClipEnabled ? VK_FALSE : VK_TRUE;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = toVkCullMode(desc.cullMode);
    rasterization.frontFace =
        desc.frontFace == RenderWindingOrder::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Any width other than 1.0 would need the wideLines device feature.
    rasterization.lineWidth = 1.0f;
    // With dynamic bias the three factors are left unset here, because Vulkan ignores them and
    // takes the values recorded with vkCmdSetDepthBias. Biasing must still be enabled in the
    // pipeline, or the recorded values would have no effect. dynamicStateFor tests the same flag,
    // and the two must agree.
    if (desc.dynamicDepthBiasEnabled) {
        rasterization.depthBiasEnable = VK_TRUE;
    } else {
        // A NaN counts as non-zero.
        const bool bias = desc.depthBias != 0 || !(desc.depthBiasClamp == 0.0f) || !(desc.slopeScaledDepthBias == 0.0f);
        rasterization.depthBiasEnable = bias ? VK_TRUE : VK_FALSE;
        if (bias) {
            rasterization.depthBiasConstantFactor = float(desc.depthBias);
            rasterization.depthBiasClamp = desc.depthBiasClamp;
            rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
        }
    }
    return rasterization;
}

// The sample count and coverage; with sample locations, `sampleLocationsState`
// holds them (in sampleLocationScratch) and is chained to `multisample`.
void fillMultisampleState(const VulkanDevice* device, const RenderGraphicsPipelineDesc& desc,
    VkPipelineMultisampleStateCreateInfo& multisample, VkPipelineSampleLocationsStateCreateInfoEXT& sampleLocationsState) {
    // Both structures are the caller's and are filled by reference, because multisample may end up
    // holding the address of sampleLocationsState. Returning them by value from locals would leave
    // that pointer dangling. This assignment has to precede the pNext link at the end, which it
    // would otherwise overwrite.
    multisample = vkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // The cast works because Vulkan's sample count bits have the numeric value of the count: 4
    // samples is VK_SAMPLE_COUNT_4_BIT, which is 4. The count must therefore be a power of two.
    multisample.rasterizationSamples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    multisample.sampleShadingEnable = VK_FALSE;
    multisample.pSampleMask = nullptr;
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled ? VK_TRUE : VK_FALSE;
    multisample.alphaToOneEnable = VK_FALSE;
    sampleLocationsState =
        vkStruct<VkPipelineSampleLocationsStateCreateInfoEXT>(VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT);
    if (desc.multisampling.sampleLocationsEnabled) {
        // Positions are sixteenths of a pixel from the centre (-8 to 7),
        // mapped onto the device's coordinate range.
        const float rangeMin = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float rangeMax = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        sampleLocationScratch.clear();
        // Sixteen is the upper limit on positions read from the description, whatever the sample
        // count says.
        const uint32_t count = std::min<uint32_t>(desc.multisampling.sampleCount, 16);
        for (uint32_t i = 0; i < count; i++) {
            const RenderSamplePosition& position = desc.multisampling.sampleLocations[i];
            VkSampleLocationEXT location;
            // Adding 8 shifts -8..7 to 0..15, and dividing by 15 spreads that over the whole
            // device range. With a range of 0 to 0.9375, position -8 gives 0, position 0 gives 8 *
            // 0.9375 / 15 = 0.5, the pixel centre, and position 7 gives 0.9375.
            location.x = float(position.x + 8) * (rangeMax - rangeMin) / 15.0f + rangeMin;
            location.y = float(position.y + 8) * (rangeMax - rangeMin) / 15.0f + rangeMin;
            sampleLocationScratch.push_back(location);
        }
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        sampleLocationsState.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsState.sampleLocationsInfo.sampleLocationsPerPixel = VkSampleCountFlagBits(desc.multisampling.sampleCount);
        // A one by one grid means that every pixel uses the same pattern, so the number of
        // locations equals the samples per pixel.
        sampleLocationsState.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsState.sampleLocationsInfo.sampleLocationsCount = uint32_t(sampleLocationScratch.size());
        sampleLocationsState.sampleLocationsInfo.pSampleLocations = sampleLocationScratch.data();
        // Linked only in this branch, so a pipeline without sample locations never hands the
        // extension structure to Vulkan, which matters where the extension is not enabled.
        multisample.pNext = &sampleLocationsState;
    }
}

VkPipelineDepthStencilStateCreateInfo depthStencilState(const RenderGraphicsPipelineDesc& desc) {
    VkPipelineDepthStencilStateCreateInfo depthStencil = vkStruct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depthStencil.depthTestEnable = desc.depthEnabled ? VK_TRUE : VK_FALSE;
    // In Vulkan, depth writes happen only while the depth test is enabled, so this flag has no
    // effect on its own. Writing depth without comparing needs the test on with a compare function
    // that always passes.
    depthStencil.depthWriteEnable = desc.depthWriteEnabled ? VK_TRUE : VK_FALSE;
    depthStencil.depthCompareOp = toVkCompareOp(desc.depthFunction);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled ? VK_TRUE : VK_FALSE;
    // The operations and the compare function come from each face, while the two masks and the
    // reference value are common to the description and so are equal for front and back. They are
    // not dynamic state, so changing the reference takes another pipeline.
    auto stencilFace = [&](const RenderStencilFaceDesc& face) {
        VkStencilOpState state{};
        state.failOp = toVkStencilOp(face.failOp);
        state.passOp = toVkStencilOp(face.passOp);
        state.depthFailOp = toVkStencilOp(face.depthFailOp);
        state.compareOp = toVkCompareOp(face.compareFunction);
        state.compareMask = desc.stencilReadMask;
        state.writeMask = desc.stencilWriteMask;
        state.reference = desc.stencilReference;
        return state;
    };
    depthStencil.front = stencilFace(desc.stencilFrontFace);
    depthStencil.back = stencilFace(desc.stencilBackFace);
    return depthStencil;
}

// One blend attachment per render target, kept in blendAttachmentScratch.
VkPipelineColorBlendStateCreateInfo colorBlendState(const RenderGraphicsPipelineDesc& desc) {
    blendAttachmentScratch.clear();
    // The number of attachments must equal the number of colour attachments in the subpass.
    // compatibleRenderPass loops over the same renderTargetCount, which keeps the two in step.
    // Both arrays are read without a bound of their own and rely on the constructor's check of the
    // count.
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState attachment{};
        attachment.blendEnable = blend.blendEnabled ? VK_TRUE : VK_FALSE;
        attachment.srcColorBlendFactor = toVkBlendFactor(blend.srcBlend);
        attachment.dstColorBlendFactor = toVkBlendFactor(blend.dstBlend);
        attachment.colorBlendOp = toVkBlendOp(blend.blendOp);
        attachment.srcAlphaBlendFactor = toVkBlendFactor(blend.srcBlendAlpha);
        attachment.dstAlphaBlendFactor = toVkBlendFactor(blend.dstBlendAlpha);
        attachment.alphaBlendOp = toVkBlendOp(blend.blendOpAlpha);
        attachment.colorWriteMask = VkColorComponentFlags(blend.renderTargetWriteMask);
        blendAttachmentScratch.push_back(attachment);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend = vkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    // While the logic operation is enabled, Vulkan applies it in place of blending on the colour
    // attachments, so the blend factors above then have no effect.
    colorBlend.logicOpEnable = desc.logicOpEnabled ? VK_TRUE : VK_FALSE;
    colorBlend.logicOp = toVkLogicOp(desc.logicOp);
    colorBlend.attachmentCount = uint32_t(blendAttachmentScratch.size());
    colorBlend.pAttachments = blendAttachmentScratch.empty() ? nullptr : blendAttachmentScratch.data();
    return colorBlend;
}

// The viewport and the scissor, and the depth bias when the pipeline sets it
// dynamically, kept in dynamicStateScratch.
VkPipelineDynamicStateCreateInfo dynamicStateFor(const RenderGraphicsPipelineDesc& desc) {
    // What is listed here must be set on the command buffer before a draw, and any value given for
    // it in the pipeline is ignored. Viewport and scissor are listed for every pipeline, so a
    // change of target size needs no new pipeline.
    dynamicStateScratch.clear();
    dynamicStateScratch.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStateScratch.push_back(VK_DYNAMIC_STATE_SCISSOR);
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStateScratch.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamicState = vkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamicState.dynamicStateCount = uint32_t(dynamicStateScratch.size());
    dynamicState.pDynamicStates = dynamicStateScratch.data();
    return dynamicState;
}

// A render pass of the same attachments as the framebuffers the pipeline
// will draw into; null when it cannot be made.
VkRenderPass compatibleRenderPass(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc) {
    // One sample count serves colour and depth alike and is the same value that
    // fillMultisampleState puts in the pipeline; Vulkan needs the attachments and the
    // rasterization to agree on it.
    const VkSampleCountFlagBits sampleCount = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    renderTargetScratch.clear();
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
        renderTargetScratch.push_back({toVkFormat(desc.renderTargetFormat[i]), sampleCount});
    }
    VulkanPassDepth depthTarget;
    // An undefined format is the sign for "no depth": the helper then receives a null pointer and
    // the pass has colour attachments only. The pointer refers to a local, so it is good only for
    // the duration of the call.
    depthTarget.format = toVkFormat(desc.depthTargetFormat);
    depthTarget.samples = sampleCount;
    return createSubpassRenderPass(device, renderTargetScratch, depthTarget.format != VK_FORMAT_UNDEFINED ? &depthTarget : nullptr);
}

} // namespace

// Runs in a fixed order: check, digest, translate, render pass, pipeline. The target count has to
// be checked first, because the digest and the helpers index the per-target arrays with it. A
// refusal leaves both handles null.
VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, Type::GRAPHICS) {
    // Calls Vulkan would reject, refused before they reach it.
    if (desc.renderTargetCount > RenderMaxRenderTargets) {
        printRefusal("createGraphicsPipeline", "more than 8 render targets");
        return;
    }
    // One viewport per colour target, or a single one for a depth-only pass: three targets give 3,
    // none with a depth format gives 1, and none without depth gives 0, which is refused since
    // Vulkan needs at least one here.
    const uint32_t viewportCount = desc.renderTargetCount > 0 ? desc.renderTargetCount
        : desc.depthTargetFormat != RenderFormat::UNKNOWN     ? 1u
                                                              : 0u;
    if (viewportCount == 0) {
        printRefusal("createGraphicsPipeline", "no render target and no depth target, so no viewport");
        return;
    }
    // Zero is not a valid Vulkan sample count; a pipeline without multisampling has to say 1.
    if (desc.multisampling.sampleCount == 0) {
        printRefusal("createGraphicsPipeline", "the sample count is 0");
        return;
    }
    // Only the vertex shader is required. A missing pixel shader is normal for depth-only drawing,
    // and a missing geometry shader simply drops that stage.
    if (shaderModule(desc.vertexShader) == VK_NULL_HANDLE || layoutHandle(desc.pipelineLayout) == VK_NULL_HANDLE) {
        printRefusal("createGraphicsPipeline", "the vertex shader or the pipeline layout is missing");
        return;
    }

    if (renderUseLog() != nullptr) {
        useDigest = graphicsDigest(desc);
    }
    // Stays in this scope until the end, because the stages in stageScratch point at its info
    // until the pipeline has been created.
    SpecializationBlock specialization;
    const VkSpecializationInfo* specializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);

    fillShaderStages(desc, specializationInfo);
    const VkPipelineVertexInputStateCreateInfo vertexInput = vertexInputState(desc);
    const VkPipelineInputAssemblyStateCreateInfo inputAssembly = inputAssemblyState(desc);
    // Viewports and scissors are dynamic; only their count is fixed here.
    VkPipelineViewportStateCreateInfo viewportState =
        vkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewportState.viewportCount = viewportCount;
    // Vulkan requires the scissor count to equal the viewport count, so both take the same value.
    // The command list has to set that many of each before drawing.
    viewportState.scissorCount = viewportCount;

    const VkPipelineRasterizationStateCreateInfo rasterization = rasterizationState(desc);
    VkPipelineMultisampleStateCreateInfo multisample {};
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocationsState {};
    fillMultisampleState(device, desc, multisample, sampleLocationsState);
    const VkPipelineDepthStencilStateCreateInfo depthStencil = depthStencilState(desc);
    const VkPipelineColorBlendStateCreateInfo colorBlend = colorBlendState(desc);
    const VkPipelineDynamicStateCreateInfo dynamicState = dynamicStateFor(desc);
    // Stored in the member before the pipeline exists, so the destructor frees it even if the
    // pipeline call below fails.
    renderPass = compatibleRenderPass(device, desc);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkGraphicsPipelineCreateInfo createInfo = vkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    createInfo.stageCount = uint32_t(stageScratch.size());
    // From here on nothing may touch the scratch arrays until the create call returns, since the
    // create info reaches them directly or through the state structures above.
    createInfo.pStages = stageScratch.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pTessellationState = nullptr;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = layoutHandle(desc.pipelineLayout);
    // The pipeline is not tied to this very pass: Vulkan lets it be used in any render pass
    // compatible with it, meaning matching attachment formats and sample counts. The framebuffers
    // can therefore bring passes of their own.
    createInfo.renderPass = renderPass;
    createInfo.subpass = 0;
    createInfo.basePipelineHandle = VK_NULL_HANDLE;
    createInfo.basePipelineIndex = -1;
    VkResult result = device->fn.vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateGraphicsPipelines", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    // Owned by the pipeline. It may exist without one, when pipeline creation failed, so it is
    // tested separately from vk.
    if (renderPass != VK_NULL_HANDLE) {
        device->fn.vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

// ---- VulkanRaytracingPipeline ----------------------------------------------------------

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(device, Type::RAYTRACING) {
    // Where the device refuses ray tracing nothing is built, so vk stays null, the name map stays
    // empty and groupCount stays 0.
    if (device->refuseRaytracing("createRaytracingPipeline")) {
        return;
    }

    // Reserve every export's specialization data up front so nothing moves
    // once stages point into it.
    uint32_t specializedExports = 0;
    for (uint32_t i = 0; i < desc.librariesCount; i++) {
        const RenderRaytracingLibrary& library = desc.libraries[i];
        for (uint32_t j = 0; j < library.exportsCount; j++) {
            // This test must stay the same as the one that decides whether to add a block further
            // down. If more blocks were added than counted here, the vector would grow, move its
            // blocks and leave earlier stages pointing at freed memory.
            if (library.exports[j].specConstantsCount > 0) {
                specializedExports++;
            }
        }
    }
    std::vector<SpecializationBlock> specializations;
    specializations.reserve(specializedExports);

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    // Maps an export's name to its stage, for the hit groups to look up. Stage numbers and group
    // numbers are separate sequences. With exports raygen A, closest-hit B and miss C, the stages
    // are A 0, B 1, C 2, while the groups are A 0 and C 1; a hit group using B then becomes group
    // 2 and refers to stage 1.
    std::unordered_map<std::string, uint32_t> stageIndices;
    for (uint32_t i = 0; i < desc.librariesCount; i++) {
        const RenderRaytracingLibrary& library = desc.libraries[i];
        for (uint32_t j = 0; j < library.exportsCount; j++) {
            const RenderRaytracingLibraryExport& exported = library.exports[j];
            // An export may be renamed; without a new name it goes by its name in the shader. If a
            // name occurs twice, the later export takes over the map entries, while the earlier
            // stage and its group remain in the pipeline.
            const std::string name = exported.exportName != nullptr ? exported.exportName : exported.importName;
            // Ray-generation, miss and callable shaders each get a general
            // group of their own: a shader table record can only name a
            // group, so a callable without one could not be called.
            if (exported.kind == RenderRaytracingShaderKind::RAYGEN || exported.kind == RenderRaytracingShaderKind::MISS ||
                exported.kind == RenderRaytracingShaderKind::CALLABLE) {
                VkRayTracingShaderGroupCreateInfoKHR group = vkStruct<VkRayTracingShaderGroupCreateInfoKHR>(VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR);
                group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
                // The index of the stage that is pushed at the end of this iteration, so it must
                // be read before that push.
                group.generalShader = uint32_t(stages.size());
                group.closestHitShader = VK_SHADER_UNUSED_KHR;
                group.anyHitShader = VK_SHADER_UNUSED_KHR;
                group.intersectionShader = VK_SHADER_UNUSED_KHR;
                // The size before the push is the index the group is about to get, and that index
                // is what getProgram returns.
                nameProgramMap[name] = uint32_t(groups.size());
                groups.push_back(group);
            }

            VkPipelineShaderStageCreateInfo stage = vkStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
            switch (exported.kind) {
            case RenderRaytracingShaderKind::RAYGEN:
                stage.stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
                break;
            case RenderRaytracingShaderKind::MISS:
                stage.stage = VK_SHADER_STAGE_MISS_BIT_KHR;
                break;
            case RenderRaytracingShaderKind::CLOSEST_HIT:
                stage.stage = VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
                break;
            case RenderRaytracingShaderKind::ANY_HIT:
                stage.stage = VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
                break;
            case RenderRaytracingShaderKind::INTERSECTION:
                stage.stage = VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
                break;
            case RenderRaytracingShaderKind::CALLABLE:
                stage.stage = VK_SHADER_STAGE_CALLABLE_BIT_KHR;
                break;
            default:
                stage.stage = VkShaderStageFlagBits(0);
                break;
            }
            stage.module = shaderModule(library.shader);
            // The entry point as the shader spells it, not the exported name, which only this
            // backend knows. Exports of one library share its module and differ by this name. The
            // string belongs to the description and must live until the create call.
            stage.pName = exported.importName;
            if (exported.specConstantsCount > 0) {
                // Adding to the reserved vector moves nothing, so the pointers given to earlier
                // stages stay good.
                SpecializationBlock& block = specializations.emplace_back();
                stage.pSpecializationInfo = block.build(exported.specConstants, exported.specConstantsCount);
            }
            stageIndices[name] = uint32_t(stages.size());
            stages.push_back(stage);
        }
    }

    // Looks names up by exported name, so a renamed shader must be referred to by its new name.
    // Both a null name and a name without a stage give the "unused" marker. This can run only
    // after the loop above has registered the exports of all libraries, which lets a hit group
    // combine shaders from different ones.
    auto stageIndex = [&](const char* name) {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        auto found = stageIndices.find(name);
        return found != stageIndices.end() ? found->second : VK_SHADER_UNUSED_KHR;
    };
    for (uint32_t i = 0; i < desc.hitGroupsCount; i++) {
        const RenderRaytracingHitGroup& hitGroup = desc.hitGroups[i];
        VkRayTracingShaderGroupCreateInfoKHR group = vkStruct<VkRayTracingShaderGroupCreateInfoKHR>(VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR);
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageIndex(hitGroup.closestHitName);
        group.anyHitShader = stageIndex(hitGroup.anyHitName);
        group.intersectionShader = stageIndex(hitGroup.intersectionName);
        // Hit groups share the map with the general groups and are numbered after them, so a hit
        // group named like a general shader would replace its entry.
        nameProgramMap[hitGroup.hitGroupName != nullptr ? hitGroup.hitGroupName : ""] = uint32_t(groups.size());
        groups.push_back(group);
    }

    // The vectors are complete by now, so their data pointers can be taken; an earlier pointer
    // could have been left behind by a push_back.
    VkRayTracingPipelineCreateInfoKHR createInfo = vkStruct<VkRayTracingPipelineCreateInfoKHR>(VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR);
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = uint32_t(groups.size());
    createInfo.pGroups = groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = layoutHandle(desc.pipelineLayout);
    VkResult result =
        device->fn.vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateRayTracingPipelinesKHR", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only on success, whereas nameProgramMap is already filled when creation fails; isValid
    // is the test for a usable pipeline.
    groupCount = uint32_t(groups.size());
}

RenderProgramId VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    // The result is the group's index within the pipeline. A name that is not in the map gives 0,
    // which is also the index of the first group.
    auto found = nameProgramMap.find(name);
    return RenderProgramId{found != nameProgramMap.end() ? found->second : 0u};
}

} // namespace vantil
