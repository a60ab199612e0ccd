// The Direct3D 12 interface and device on Wine's Direct3D 12, their
// capability report, and the descriptor heaps, sets and root signatures.

#include <gtest/gtest.h>

#include "d3d12_test_support.h"
#include "platform/platform.h"
#include "vantil/render_builders.h"

namespace vantil::test::d3d12 {
namespace {

TEST_F(D3D12Test, DeviceAndCapabilities) {
    const std::vector<std::string>& names = renderInterface->getDeviceList();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::DXIL);
    const RenderDeviceDescription& description = device->getDescription();
    // The fixture's device is expected to be the first one of the interface's list.
    EXPECT_EQ(description.name, names[0]);
    EXPECT_NE(description.vendorId, 0u);
    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    EXPECT_TRUE(capabilities.geometryShader);
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.presentWait);
    EXPECT_FALSE(capabilities.displayTiming);
    EXPECT_FALSE(capabilities.raytracing);
    // The limit is 512 MiB of dedicated memory and the comparison is strict, so a device with
    // exactly that much does not prefer HDR.
    EXPECT_EQ(capabilities.preferHDR, description.dedicatedVideoMemory > 0x20000000ull);

    D3D12Device& d3d12 = d3d12Device();
    EXPECT_GE(d3d12.shaderModel, uint32_t(D3D_SHADER_MODEL_5_1));
    EXPECT_GT(d3d12.timestampFrequency, 1u);
    // Unified memory brings the pool for GPU_UPLOAD buffers, which then map.
    EXPECT_EQ(d3d12.customUploadPool != nullptr, d3d12.uma);
    if (d3d12.uma) {
        auto buffer = makeBuffer(1024, RenderHeapType::GPU_UPLOAD);
        EXPECT_NE(buffer->map(), nullptr);
        buffer->unmap();
    }
    for (auto* heap : {d3d12.viewHeapAllocator.get(), d3d12.samplerHeapAllocator.get(), d3d12.colorTargetHeapAllocator.get(),
                       d3d12.depthTargetHeapAllocator.get()}) {
        EXPECT_NE(heap->heap, nullptr);
    }
    EXPECT_EQ(d3d12.viewHeapAllocator->capacity, 65536u);
    EXPECT_EQ(d3d12.samplerHeapAllocator->capacity, 1024u);

    const RenderSampleCounts counts = device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    EXPECT_TRUE(hasAny(counts, RenderSampleCounts::COUNT_1));
    // The result is a bit mask, and no bit above the lowest seven may be set.
    EXPECT_EQ(uint32_t(counts) & ~0x7Fu, 0u);
}

// The product asks for ID3D12Device8, which Wine's Direct3D 12 does not
// offer: there createDevice returns null with the message the renderer's
// fallback to Vulkan follows.
TEST_F(D3D12Test, DeviceVersionRequiredByTheProduct) {
    if (!platform::running_under_wine()) {
        GTEST_SKIP() << "only Wine is known to lack ID3D12Device8";
    }
    auto productInterface = createD3D12Interface();
    ASSERT_NE(productInterface, nullptr);
    // Standard error is captured around this one call, so the message searched for below can come
    // from nothing but the refused device.
    testing::internal::CaptureStderr();
    auto productDevice = productInterface->createDevice("");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(productDevice, nullptr);
    EXPECT_NE(messages.find("Unable to create a D3D12 device with the required features.\n"), std::string::npos) << messages;
}

// Follows one 16-slot heap through splitting and merging of its free blocks. The offsets are exact
// because the allocator picks the smallest block that fits and hands out its start.
TEST_F(D3D12Test, HeapAllocatorBestFitAndCoalescing) {
    D3D12DescriptorHeapAllocator heap(&d3d12Device(), 16, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // A request beyond the capacity returns the marker value and must leave the free count
    // untouched.
    EXPECT_EQ(heap.allocate(17), D3D12DescriptorHeapAllocator::NoSpace);
    EXPECT_EQ(heap.getFreeCount(), 16u);
    EXPECT_EQ(heap.allocate(4), 0u);
    EXPECT_EQ(heap.allocate(4), 4u);
    EXPECT_TRUE(heap.free(0, 4));
    // The 4-slot block at 0 fits better than the 8-slot block at 8.
    EXPECT_EQ(heap.allocate(2), 0u);
    EXPECT_TRUE(heap.free(0, 2));
    // Slots 0 to 3 are whole again after the previous free, and 8 to 15 were not handed out.
    // Returning 4 to 7 has to join both neighbours into the single block of 16; without merging, a
    // later request for 16 slots would fail although the count says 16.
    EXPECT_TRUE(heap.free(4, 4));
    EXPECT_EQ(heap.freeBlocks(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 16}}));
    EXPECT_EQ(heap.getFreeCount(), 16u);
    EXPECT_EQ(heap.getGPUHandleAt(3).ptr - heap.getGPUHandleAt(0).ptr, 3u * heap.descriptorHandleIncrement);
}

// A wrong free that got through would put slots on the free list while a set still uses them, or
// list them twice. Refusals must therefore leave both the free count and the existing allocation
// as they were.
TEST_F(D3D12Test, HeapAllocatorRefusesToFreeWhatIsNotAllocated) {
    D3D12DescriptorHeapAllocator heap(&d3d12Device(), 16, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    EXPECT_EQ(heap.allocate(8), 0u);
    const struct {
        uint32_t offset;
        uint32_t size;
    } bad[] = {{8, 2}, {6, 4}, {12, 8}, {16, 1}};  // free, overlapping free, past the end, outside
    testing::internal::CaptureStderr();
    for (const auto& range : bad) {
        EXPECT_FALSE(heap.free(range.offset, range.size)) << range.offset << "+" << range.size;
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    // The message gives the last slot inclusively: offset 8 with size 2 reads as 8 to 9.
    EXPECT_NE(messages.find("Descriptor slots 8 to 9 are not allocated and were not freed."), std::string::npos) << messages;
    EXPECT_EQ(heap.getFreeCount(), 8u);
    EXPECT_TRUE(heap.free(0, 8));
    EXPECT_FALSE(heap.free(0, 8));  // twice
    EXPECT_EQ(heap.getFreeCount(), 16u);
}

TEST_F(D3D12Test, DescriptorSetSlots) {
    D3D12Device& d3d12 = d3d12Device();
    auto sampler = device->createSampler({});
    const RenderSampler* immutable = sampler.get();
    RenderDescriptorSetBuilder builder;

    builder.begin();
    builder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    builder.addRange(RenderDescriptorRangeType::TEXTURE, 1);
    builder.addRange(RenderDescriptorRangeType::SAMPLER, 0, 2);
    builder.end();
    D3D12DescriptorSet mixed(&d3d12, builder.getDesc());
    // The constant buffer and the texture share the view heap, while the two samplers come from
    // the sampler heap, so a mixed set holds one allocation in each.
    EXPECT_EQ(mixed.viewAllocation.count, 2u);
    EXPECT_EQ(mixed.samplerAllocation.count, 2u);

    builder.begin();
    builder.addRange(RenderDescriptorRangeType::SAMPLER, 0);
    builder.addRange(RenderDescriptorRangeType::TEXTURE, 0, 1);
    // Makes the last range, the texture, boundless with room for 1000 descriptors. The sampler
    // ahead of it keeps its single slot in the other heap.
    builder.end(true, 1000);
    D3D12DescriptorSet boundless(&d3d12, builder.getDesc());
    EXPECT_EQ(boundless.viewAllocation.count, 1000u);
    EXPECT_EQ(boundless.samplerAllocation.count, 1u);
    RenderDescriptorRangeType type{};
    uint32_t slot = 0;
    // Descriptor indices run through the whole set. The sampler takes index 0, so index 10 is
    // texture 10 - 1 = 9 and lies nine slots into the view allocation. The last valid index is
    // 1000.
    ASSERT_TRUE(boundless.slotOf(10, type, slot));
    EXPECT_EQ(type, RenderDescriptorRangeType::TEXTURE);
    EXPECT_EQ(slot, boundless.viewAllocation.offset + 9);
    EXPECT_FALSE(boundless.slotOf(1001, type, slot));  // past the set's slots

    // An immutable sampler lives in the root signature: it takes no slot and
    // the texture after it takes the set's first view slot, where the root
    // signature's table begins.
    builder.begin();
    builder.addImmutableSampler(0, &immutable);
    builder.addRange(RenderDescriptorRangeType::TEXTURE, 0);
    builder.end();
    D3D12DescriptorSet withImmutable(&d3d12, builder.getDesc());
    EXPECT_EQ(withImmutable.viewAllocation.count, 1u);
    EXPECT_EQ(withImmutable.samplerAllocation.count, 0u);
    EXPECT_FALSE(withImmutable.slotOf(0, type, slot));
    ASSERT_TRUE(withImmutable.slotOf(1, type, slot));
    EXPECT_EQ(slot, withImmutable.viewAllocation.offset);
}

TEST_F(D3D12Test, DescriptorSetWithoutSpaceIgnoresWrites) {
    D3D12Device& d3d12 = d3d12Device();
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addRange(RenderDescriptorRangeType::TEXTURE, 0, 1);
    builder.end(true, 70000);  // more than the view heap holds
    testing::internal::CaptureStderr();
    auto set = device->createDescriptorSet(builder.getDesc());
    const std::string messages = testing::internal::GetCapturedStderr();
    // Compares the whole output, so a second message from the failed creation would fail the test
    // as well.
    EXPECT_EQ(messages, "Allocator was unable to find free space for the set.");
    EXPECT_FALSE(set->isValid());
    const uint32_t freeBefore = d3d12.viewHeapAllocator->getFreeCount();
    auto texture = makeTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);  // must not land in slot 0 of the heap
    RenderDescriptorRangeType type{};
    uint32_t slot = 0;
    EXPECT_FALSE(static_cast<D3D12DescriptorSet*>(set.get())->slotOf(0, type, slot));
    // Destroying a set that got no slots must give none back, otherwise the free count would rise
    // or another set's slots would be released.
    set.reset();
    EXPECT_EQ(d3d12.viewHeapAllocator->getFreeCount(), freeBefore);
}

// Root parameters are numbered with the push constants first (0 and 1), then set by set with the
// view table before the sampler table: the first set takes 2 and 3, the second takes 4.
TEST_F(D3D12Test, RootSignatureParameterOrder) {
    RenderDescriptorSetBuilder first;
    first.begin();
    first.addRange(RenderDescriptorRangeType::TEXTURE, 0);
    first.addRange(RenderDescriptorRangeType::SAMPLER, 0);
    first.end();
    RenderDescriptorSetBuilder second;
    second.begin();
    second.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0);
    second.end();
    RenderPipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL);
    // Six bytes are not a whole number of 32-bit root constants. The recorded range must still
    // keep the size as it was given.
    builder.addPushConstant(1, 0, 6, RenderShaderStageFlags::VERTEX);
    builder.addDescriptorSet(first.getDesc());
    builder.addDescriptorSet(second.getDesc());
    builder.end();
    auto layout = builder.create(device.get());
    ASSERT_TRUE(layout->isValid());
    const auto& d3d12Layout = static_cast<const D3D12PipelineLayout&>(*layout);
    EXPECT_EQ(d3d12Layout.setViewRootIndices, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(d3d12Layout.setSamplerRootIndices, (std::vector<uint32_t>{3, 5}));  // set 1 has no sampler table at 5
    // Five parameters have the indices 0 to 4, so the 5 noted for the second set's samplers is
    // just the next free index.
    EXPECT_EQ(d3d12Layout.rootCount, 5u);
    EXPECT_EQ(d3d12Layout.pushConstantRanges[1].size, 6u);
}

TEST_F(D3D12Test, PipelineFailuresAreReported) {
    RenderPipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.end();
    auto layout = builder.create(device.get());
    auto vertexShader = createShader("float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }", "vs_5_0");
    auto pixelShader = createShader("float4 main() : SV_Target { return 1; }", "ps_5_0");
    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Creating the shader object does not reveal the bad bytecode in this test; the error is
    // expected when a pipeline is built from it.
    auto brokenShader = device->createShader(garbage, sizeof(garbage), "main", RenderShaderFormat::DXIL);
    RenderInputElement element;
    element.semanticName = "POSITION";
    element.format = RenderFormat::R32G32_FLOAT;
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    desc.inputElements = &element;
    desc.inputElementsCount = 1;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    // Shows that the description works as it stands, so the failures below are due to the one
    // value that a case changes.
    EXPECT_TRUE(device->createGraphicsPipeline(desc)->isValid());

    const struct {
        const char* name;
        RenderCullMode cullMode;
        const RenderShader* vertexShader;
        const char* message;
    } cases[] = {
        {"bad cull mode", RenderCullMode(7), vertexShader.get(), "createGraphicsPipeline refused: the cull mode is not NONE, FRONT or BACK.\n"},
        {"broken shader", RenderCullMode::NONE, brokenShader.get(), "CreateGraphicsPipelineState failed with error code 0x"},
    };
    for (const auto& c : cases) {
        // Both fields are set for each case, which removes the bad cull mode again before the
        // broken shader is tried.
        desc.cullMode = c.cullMode;
        desc.vertexShader = c.vertexShader;
        testing::internal::CaptureStderr();
        auto pipeline = device->createGraphicsPipeline(desc);
        const std::string messages = testing::internal::GetCapturedStderr();
        // A failed creation still returns an object, so callers have to ask isValid instead of
        // testing for null.
        EXPECT_FALSE(pipeline->isValid()) << c.name;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
    }
}

} // namespace
} // namespace vantil::test::d3d12
