// Shaders, descriptor-set layouts, pipeline layouts and descriptor sets:
// flat descriptor indices, pool sizing, writes of buffers, textures and
// samplers, and writes that must never reach Vulkan.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "vulkan_test_support.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_layouts.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {
namespace {

using test::vulkan::GpuTest;

// Checks how descriptor sets, pipeline layouts and shaders are built on a real device, and what
// they hand to Vulkan. Small helpers assemble set descriptions, and tests then inspect the Vulkan
// objects behind the returned interfaces. Where a failure or an exact call must be observed, a
// test swaps entries in the device's function table for those of a static recorder, creates sets
// through the normal path, reads what was recorded and puts the saved table back. The recorder's
// state outlives a single test, so whatever a check relies on has to be set or overwritten first.
RenderDescriptorRange range(RenderDescriptorRangeType type, uint32_t count, uint32_t binding) {
    RenderDescriptorRange result;
    result.type = type;
    result.count = count;
    result.binding = binding;
    return result;
}

// A set description over `ranges`, which must outlive it.
template <size_t N>
RenderDescriptorSetDesc setDesc(const RenderDescriptorRange (&ranges)[N]) {
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    // Taken from the array's type, so the count follows the list of ranges when one is added or
    // removed.
    desc.descriptorRangesCount = uint32_t(N);
    return desc;
}

// Stands in for the device's descriptor entry points while a test runs, and
// records what reaches them. Handles it hands out are fake and never reach
// the driver.
struct DescriptorCallRecorder {
    // Counts descriptor writes, not calls: one call carrying three writes adds 3. The members are
    // static because Vulkan entry points are plain function pointers with no room for a context
    // argument.
    static inline std::atomic<int> updates{0};
    static inline std::vector<VkDescriptorPoolSize> poolSizes;
    static inline VkDescriptorPoolCreateFlags poolFlags = 0;
    // The descriptor count asked for through the variable-count structure in the last fake
    // allocation, or 0 when no such structure was chained.
    static inline uint32_t variableCount = 0;
    static inline bool failAllocation = false;
    static inline PFN_vkAllocateDescriptorSets realAllocate = nullptr;
    static inline PFN_vkUpdateDescriptorSets realUpdate = nullptr;

    static VKAPI_ATTR void VKAPI_CALL update(VkDevice device, uint32_t writeCount, const VkWriteDescriptorSet* writes, uint32_t copyCount,
                                             const VkCopyDescriptorSet* copies) {
        // Counted before forwarding, so a write is seen whether or not a real function is set.
        updates += int(writeCount);
        if (realUpdate != nullptr) {
            realUpdate(device, writeCount, writes, copyCount, copies);
        }
    }

    static VKAPI_ATTR VkResult VKAPI_CALL allocate(VkDevice device, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
        // The simulated failure returns before the driver is called and leaves the output handle
        // untouched, so the caller must rely on the result code. Otherwise the real allocation
        // runs, which is how good and failing sets can alternate under one hook.
        if (failAllocation) {
            return VK_ERROR_OUT_OF_POOL_MEMORY;
        }
        return realAllocate(device, info, sets);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL failLayout(VkDevice, const VkDescriptorSetLayoutCreateInfo*, const VkAllocationCallbacks*,
                                                     VkDescriptorSetLayout* layout) {
        *layout = VK_NULL_HANDLE;
        // This code is -1, which is why the expected message in the failure test reads 0xFFFFFFFF.
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }

    static VKAPI_ATTR VkResult VKAPI_CALL createLayout(VkDevice, const VkDescriptorSetLayoutCreateInfo*, const VkAllocationCallbacks*,
                                                       VkDescriptorSetLayout* layout) {
        *layout = reinterpret_cast<VkDescriptorSetLayout>(uintptr_t(0x1000));
        // The handle just written is non-null, so it passes for a created layout. It must be
        // released through destroyLayout below, as the driver knows nothing of it.
        return VK_SUCCESS;
    }

    static VKAPI_ATTR void VKAPI_CALL destroyLayout(VkDevice, VkDescriptorSetLayout, const VkAllocationCallbacks*) {}

    static VKAPI_ATTR VkResult VKAPI_CALL createPool(VkDevice, const VkDescriptorPoolCreateInfo* info, const VkAllocationCallbacks*,
                                                     VkDescriptorPool* pool) {
        // Copied because the caller's array need not live beyond this call. Assigning replaces the
        // earlier contents, so the checks see the sizes of the latest pool alone.
        poolSizes.assign(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount);
        poolFlags = info->flags;
        *pool = reinterpret_cast<VkDescriptorPool>(uintptr_t(0x2000));
        return VK_SUCCESS;
    }

    static VKAPI_ATTR void VKAPI_CALL destroyPool(VkDevice, VkDescriptorPool, const VkAllocationCallbacks*) {}

    static VKAPI_ATTR VkResult VKAPI_CALL allocateFake(VkDevice, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
        variableCount = 0;
        // Extension structures form a linked list of differing types that share the same two
        // leading members. The walk goes through that common header and casts to the full type
        // only once sType matches.
        for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext) {
            if (next->sType == VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO) {
                // One count is read because the sets under test are allocated one at a time;
                // likewise a single handle is written back below.
                variableCount = reinterpret_cast<const VkDescriptorSetVariableDescriptorCountAllocateInfo*>(next)->pDescriptorCounts[0];
            }
        }
        sets[0] = reinterpret_cast<VkDescriptorSet>(uintptr_t(0x3000));
        return VK_SUCCESS;
    }
};

// Descriptors are addressed by one flat index that runs through the ranges in order. With counts
// of 1, 4 and 1, index 0 is the constant buffer, 1 to 4 are the textures and 5 is the sampler.
TEST_F(GpuTest, FlatDescriptorIndicesMapToBindingsAndElements) {
    const RenderDescriptorRange ranges[] = {
        range(RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0),
        range(RenderDescriptorRangeType::TEXTURE, 4, 1),
        range(RenderDescriptorRangeType::SAMPLER, 1, 2),
    };
    const RenderDescriptorSetDesc desc = setDesc(ranges);
    std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(desc);
    const VulkanDescriptorSetLayout& layout = *static_cast<VulkanDescriptorSet*>(set.get())->descriptorSetLayout;
    ASSERT_EQ(layout.descriptorCount(), 6u);
    const struct {
        uint32_t index, binding, element;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {3, 1, 2}, {4, 1, 3}, {5, 2, 0}};
    for (const auto& c : cases) {
        // The first lookup turns a flat index into a position in setBindings, whose entry then
        // holds the binding number.
        const VkDescriptorSetLayoutBinding& binding = layout.setBindings[layout.descriptorBindingIndices[c.index]];
        EXPECT_EQ(binding.binding, c.binding) << "index " << c.index;
        // The base is the flat index of the range's first descriptor, so the difference is the
        // array element: index 3 lies in the range starting at 1, giving element 2 of binding 1.
        EXPECT_EQ(c.index - layout.descriptorIndexBases[c.index], c.element) << "index " << c.index;
    }
}

// Writes one descriptor of each resource kind through the indices the builder returned, and lets
// the validation layers judge the result.
TEST_F(GpuTest, DescriptorSetsTakeBuffersTexturesAndSamplers) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    const uint32_t constants = builder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    // Two descriptors at binding 1, so the returned index addresses the first and the index plus
    // one the second.
    const uint32_t textures = builder.addRange(RenderDescriptorRangeType::TEXTURE, 1, 2);
    const uint32_t samplers = builder.addRange(RenderDescriptorRangeType::SAMPLER, 2);
    const uint32_t structured = builder.addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, 3);
    const uint32_t formatted = builder.addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, 4);
    builder.end();
    builder.create(device.get());
    RenderDescriptorSet* set = builder.get();
    ASSERT_NE(static_cast<VulkanDescriptorSet*>(set)->vk, VK_NULL_HANDLE);

    // The buffer goes into three kinds of descriptor below, and Vulkan requires the matching usage
    // for each, hence the three flags.
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(
        256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT | RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED);
    std::unique_ptr<RenderBufferFormattedView> texelView = buffer->createBufferFormattedView(RenderFormat::R32_FLOAT);

    std::unique_ptr<RenderTexture> texture = makeTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    // A changed red channel makes this view differ from a plain view of the texture, so the
    // swizzle passes through view creation too.
    viewDesc.componentMapping.r = RenderSwizzle::G;
    std::unique_ptr<RenderTextureView> view = texture->createTextureView(viewDesc);
    std::unique_ptr<RenderSampler> sampler = device->createSampler(RenderSamplerDesc());

    set->setBuffer(constants, buffer.get(), 64);
    // Written once without a view and once with an explicit one, to cover both ways of naming the
    // image.
    set->setTexture(textures, texture.get(), RenderTextureLayout::SHADER_READ);
    set->setTexture(textures + 1, texture.get(), RenderTextureLayout::SHADER_READ, view.get());
    set->setSampler(samplers, sampler.get());
    // From element 4 of 16 bytes: the rest of the buffer, not past its end.
    RenderStructuredBufferView structuredView{16, 4};
    // Element 4 times 16 bytes starts at byte 64 and leaves 192 of the 256. A range that kept the
    // full buffer size from there would run past the end and raise a validation error.
    set->setBuffer(structured, buffer.get(), 0, &structuredView);
    set->setBuffer(formatted, buffer.get(), 0, nullptr, texelView.get());
    // Null resources leave the descriptor as it was.
    set->setBuffer(constants, nullptr);
    set->setTexture(textures, nullptr, RenderTextureLayout::SHADER_READ);
    set->setSampler(samplers, nullptr);
    // Checked after the null writes, so those are covered as well as the real ones.
    expectNoValidationErrors();

    // An index past the set is refused instead of landing in another binding.
    testing::internal::CaptureStderr();
    // The formatted range was added last, so the index after it belongs to no range.
    set->setSampler(formatted + 1, sampler.get());
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("setSampler refused"), std::string::npos) << output;
}

// A set whose creation failed is still returned as an object, just without a Vulkan handle.
// Writing to it must do nothing, since passing a null set to vkUpdateDescriptorSets is invalid
// use. The test counts the writes that get through, for two places where creation can fail.
TEST_F(GpuTest, WritesToASetWhoseCreationFailedNeverReachVulkan) {
    VulkanDevice* vulkan = vulkanDevice();
    // A full copy of the function table, used to put single entries back during the loop and the
    // whole table at the end.
    const VulkanDeviceFunctions saved = vulkan->fn;
    DescriptorCallRecorder::realAllocate = saved.vkAllocateDescriptorSets;
    DescriptorCallRecorder::realUpdate = saved.vkUpdateDescriptorSets;

    const RenderDescriptorRange ranges[] = {
        range(RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0),
        range(RenderDescriptorRangeType::SAMPLER, 1, 1),
    };
    const RenderDescriptorSetDesc desc = setDesc(ranges);
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(64, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT);
    std::unique_ptr<RenderSampler> sampler = device->createSampler(RenderSamplerDesc());

    // The set's allocation fails, or its layout's creation does.
    const struct {
        // Messages show the result code as unsigned 32-bit hex. VK_ERROR_OUT_OF_POOL_MEMORY is
        // -1000069000, which is 0xC4642878 in two's complement.
        bool failAllocation;
        bool failLayout;
        const char* message;
    } cases[] = {
        {true, false, "vkAllocateDescriptorSets failed with error code 0xC4642878.\n"},
        {false, true, "vkCreateDescriptorSetLayout failed with error code 0xFFFFFFFF.\n"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because the good set of the previous case left it at 1.
        DescriptorCallRecorder::updates = 0;
        DescriptorCallRecorder::failAllocation = c.failAllocation;
        vulkan->fn.vkAllocateDescriptorSets = &DescriptorCallRecorder::allocate;
        vulkan->fn.vkUpdateDescriptorSets = &DescriptorCallRecorder::update;
        if (c.failLayout) {
            vulkan->fn.vkCreateDescriptorSetLayout = &DescriptorCallRecorder::failLayout;
        }
        testing::internal::CaptureStderr();
        std::unique_ptr<RenderDescriptorSet> failed = device->createDescriptorSet(desc);
        const std::string output = testing::internal::GetCapturedStderr();
        // Put back straight away, so that the good set further down gets a real layout.
        vulkan->fn.vkCreateDescriptorSetLayout = saved.vkCreateDescriptorSetLayout;
        // Compared as a whole, not searched: a failed step must be reported once, and no later
        // step may run on and add an error of its own.
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(static_cast<VulkanDescriptorSet*>(failed.get())->vk, VK_NULL_HANDLE);

        // The indices and resource kinds fit the set's ranges, so the missing handle is the reason
        // these writes are dropped, not a wrong index.
        failed->setBuffer(0, buffer.get());
        failed->setSampler(1, sampler.get());
        EXPECT_EQ(DescriptorCallRecorder::updates.load(), 0);

        // A good set next to it still takes its writes.
        DescriptorCallRecorder::failAllocation = false;
        std::unique_ptr<RenderDescriptorSet> good = device->createDescriptorSet(desc);
        good->setBuffer(0, buffer.get());
        // Exactly 1 shows two things at once: the hook does see writes, so the zero above means
        // something, and the failed set has not affected this one.
        EXPECT_EQ(DescriptorCallRecorder::updates.load(), 1);
    }
    vulkan->fn = saved;
}

TEST_F(GpuTest, PoolsHoldExactlyTheSetsDescriptors) {
    // The entry points are replaced by recorders, so boundless ranges can be
    // checked on a device without descriptor indexing.
    VulkanDeviceFunctions saved = vulkanDevice()->fn;
    // A reference to the device's own table, so the assignments below take effect for every call
    // the device makes through it.
    VulkanDeviceFunctions& fn = vulkanDevice()->fn;
    // Create and destroy functions are replaced in pairs, so that a fake handle from one is
    // released by the other and not by the driver.
    fn.vkCreateDescriptorSetLayout = &DescriptorCallRecorder::createLayout;
    fn.vkDestroyDescriptorSetLayout = &DescriptorCallRecorder::destroyLayout;
    fn.vkCreateDescriptorPool = &DescriptorCallRecorder::createPool;
    fn.vkDestroyDescriptorPool = &DescriptorCallRecorder::destroyPool;
    fn.vkAllocateDescriptorSets = &DescriptorCallRecorder::allocateFake;

    // Adds up all entries of a type, so the result is the same whether ranges are merged or listed
    // separately, and 0 when the type is absent.
    auto sizeOf = [](VkDescriptorType type) {
        uint32_t total = 0;
        for (const VkDescriptorPoolSize& size : DescriptorCallRecorder::poolSizes) {
            if (size.type == type) {
                total += size.descriptorCount;
            }
        }
        return total;
    };
    {
        // Structured and byte-address buffers are both storage buffers in Vulkan, so 2 and 3 merge
        // into one entry of 5. The texture range of size 0 must add no entry, which leaves a
        // single pool size.
        const RenderDescriptorRange ranges[] = {
            range(RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 0),
            range(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, 3, 1),
            range(RenderDescriptorRangeType::TEXTURE, 0, 2),
        };
        const RenderDescriptorSetDesc desc = setDesc(ranges);
        std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(desc);
        ASSERT_EQ(DescriptorCallRecorder::poolSizes.size(), 1u);
        EXPECT_EQ(sizeOf(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER), 5u);
        // With no boundless range, neither the update-after-bind flag nor a variable count may
        // appear.
        EXPECT_EQ(DescriptorCallRecorder::poolFlags, 0u);
        EXPECT_EQ(DescriptorCallRecorder::variableCount, 0u);
    }
    {
        const RenderDescriptorRange ranges[] = {
            range(RenderDescriptorRangeType::SAMPLER, 1, 0),
            range(RenderDescriptorRangeType::TEXTURE, 8192, 1),
        };
        RenderDescriptorSetDesc desc = setDesc(ranges);
        // The last range's 8192 is its declared count; the number really allocated comes from
        // boundlessRangeSize. A size of 0 is raised to 1, so the pool gets 1 sampled image rather
        // than 8192 or none.
        desc.lastRangeIsBoundless = true;
        desc.boundlessRangeSize = 0;
        std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(desc);
        EXPECT_EQ(sizeOf(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE), 1u);
        EXPECT_EQ(sizeOf(VK_DESCRIPTOR_TYPE_SAMPLER), 1u);
        EXPECT_EQ(DescriptorCallRecorder::poolFlags, VkDescriptorPoolCreateFlags(VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT));
        // The allocation must ask for the same count the pool was sized for, so both are compared
        // with the same number here and in the 300 case below.
        EXPECT_EQ(DescriptorCallRecorder::variableCount, 1u);

        // The same description with a real size. The first set is still alive, yet the expected
        // total is 300 and not 301, because each set brings its own pool and the recorder keeps
        // the latest.
        desc.boundlessRangeSize = 300;
        std::unique_ptr<RenderDescriptorSet> sized = device->createDescriptorSet(desc);
        EXPECT_EQ(sizeOf(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE), 300u);
        EXPECT_EQ(DescriptorCallRecorder::variableCount, 300u);
    }
    // Both sets were destroyed at the end of their blocks, while the fake destroy functions were
    // still in place. Restoring earlier would pass fake handles to the driver.
    fn = saved;
}

TEST_F(GpuTest, PipelineLayoutsFromTheBuilder) {
    std::unique_ptr<RenderSampler> sampler = device->createSampler(RenderSamplerDesc());
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    setBuilder.addRange(RenderDescriptorRangeType::TEXTURE, 1, 4);
    // Declared at function scope together with the sampler, so both stay alive through the two
    // create calls below.
    const RenderSampler* samplers[] = {sampler.get()};
    setBuilder.addImmutableSampler(2, samplers, 1);
    setBuilder.end();

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL | RenderShaderStageFlags::COMPUTE);
    // The return value is the set's number in the pipeline layout, counted up from 0. Adding the
    // same description twice must still give two separate sets.
    EXPECT_EQ(layoutBuilder.addDescriptorSet(setBuilder.getDesc()), 0u);
    EXPECT_EQ(layoutBuilder.addDescriptorSet(setBuilder.getDesc()), 1u);
    layoutBuilder.end();
    std::unique_ptr<RenderPipelineLayout> layout = layoutBuilder.create(device.get());
    auto* vulkanLayout = static_cast<VulkanPipelineLayout*>(layout.get());
    ASSERT_NE(vulkanLayout->vk, VK_NULL_HANDLE);
    ASSERT_EQ(vulkanLayout->pushConstantRanges.size(), 1u);
    // The render stage flags given to the builder must arrive translated: PIXEL becomes Vulkan's
    // fragment bit.
    EXPECT_EQ(vulkanLayout->pushConstantRanges[0].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT));
    ASSERT_EQ(vulkanLayout->descriptorSetLayouts.size(), 2u);
    // Equal descriptions are not shared; each set number owns a layout with its own handle.
    EXPECT_NE(vulkanLayout->descriptorSetLayouts[0]->vk, vulkanLayout->descriptorSetLayouts[1]->vk);
    // The same builder may create several layouts.
    std::unique_ptr<RenderPipelineLayout> second = layoutBuilder.create(device.get());
    EXPECT_NE(static_cast<VulkanPipelineLayout*>(second.get())->vk, VK_NULL_HANDLE);
}

// SPIR-V is a stream of 32-bit words, so a byte size that is zero or no multiple of 4 cannot be a
// module. Bad alignment, in contrast, has to be accepted.
TEST_F(GpuTest, ShadersRefuseCodeThatIsNotWholeWords) {
    std::vector<uint32_t> words = test::loadShader("fill.comp");
    ASSERT_FALSE(words.empty());
    // Unaligned code is copied to aligned words before Vulkan reads it.
    std::vector<uint8_t> unaligned(words.size() * 4 + 1);
    // One byte into the vector's storage the address is no longer a multiple of 4, while the code
    // itself stays intact.
    memcpy(unaligned.data() + 1, words.data(), words.size() * 4);
    std::unique_ptr<RenderShader> shader = device->createShader(unaligned.data() + 1, words.size() * 4, "main", RenderShaderFormat::SPIRV);
    EXPECT_NE(static_cast<VulkanShader*>(shader.get())->vk, VK_NULL_HANDLE);

    testing::internal::CaptureStderr();
    // Six bytes are one word and a half. The second call pairs a size of 0 with a null entry point
    // name, covering both in one shader.
    std::unique_ptr<RenderShader> odd = device->createShader(words.data(), 6, "main", RenderShaderFormat::SPIRV);
    std::unique_ptr<RenderShader> empty = device->createShader(words.data(), 0, nullptr, RenderShaderFormat::SPIRV);
    const std::string output = testing::internal::GetCapturedStderr();
    // A refusal still returns an object, so callers have to look at its handle to learn that
    // creation failed.
    EXPECT_EQ(static_cast<VulkanShader*>(odd.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(static_cast<VulkanShader*>(empty.get())->vk, VK_NULL_HANDLE);
    // A null name is stored as an empty string, so reading it later is well defined even on a
    // refused shader.
    EXPECT_EQ(static_cast<VulkanShader*>(empty.get())->entryPointName, "");
    EXPECT_NE(output.find("createShader refused"), std::string::npos) << output;
}

} // namespace
} // namespace vantil
