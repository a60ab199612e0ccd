// The Direct3D 12 backend's rules that need no GPU: adapter choice, barrier
// states, sizes, mappings, sampler filters and timestamp conversion.

#include <gtest/gtest.h>

#include "d3d12/d3d12_backend.h"

namespace vantil {
namespace {

// The result is an index into the candidate list. A name that matches wins over memory size;
// otherwise the largest memory decides, and only a strictly larger value may replace an earlier
// candidate.
TEST(D3D12AdapterChoice, PreferredNameThenMostMemory) {
    const std::vector<D3D12AdapterCandidate> adapters = {{"first", 256}, {"second", 512}, {"third", 1024}};
    const std::vector<D3D12AdapterCandidate> tied = {{"a", 512}, {"b", 512}};
    const struct {
        const std::vector<D3D12AdapterCandidate>* candidates;
        const char* preferred;
        int chosen;
    } cases[] = {
        {&adapters, "second", 1},  // by name, though the third has more memory
        {&adapters, "", 2},        // no name: the most memory
        {&adapters, "missing", 2}, // no match: the most memory
        {&tied, "", 0},            // a tie keeps the earlier one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseD3D12Adapter(*c.candidates, c.preferred), c.chosen) << c.preferred;
    }
    // With no candidates there is no valid index, and 0 would name a first adapter, so the answer
    // is -1.
    EXPECT_EQ(chooseD3D12Adapter({}, ""), -1);
}

// The state depends on stages, flags and access together. A read without flags gives both
// shader-resource bits for graphics with compute, only the pixel bit for graphics, and COMMON for
// compute alone. In the last row the acceleration-structure flag outranks the copy write, which
// would otherwise give COPY_DEST as in the first row.
TEST(D3D12BarrierStates, Buffers) {
    using S = RenderBarrierScope;
    using F = RenderBufferFlags;
    using A = RenderBufferAccess;
    const struct {
        S stages;
        F flags;
        A access;
        D3D12_RESOURCE_STATES state;
    } cases[] = {
        {S::COPY, F::NONE, A::WRITE, D3D12_RESOURCE_STATE_COPY_DEST},
        {S::COPY, F::NONE, A::READ, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {S::COMPUTE, F::UNORDERED_ACCESS, A::READ | A::WRITE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
        {S::GRAPHICS | S::COMPUTE, F::NONE, A::READ,
         D3D12_RESOURCE_STATES(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE)},
        {S::GRAPHICS, F::VERTEX, A::READ, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
        {S::GRAPHICS, F::INDEX, A::READ, D3D12_RESOURCE_STATE_INDEX_BUFFER},
        {S::GRAPHICS, F::NONE, A::READ, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {S::COMPUTE, F::NONE, A::READ, D3D12_RESOURCE_STATE_COMMON},  // compute reads alone: COMMON
        {S::COPY, F::ACCELERATION_STRUCTURE, A::WRITE, D3D12_RESOURCE_STATES(0x400000)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bufferBarrierState(c.stages, c.flags, c.access), c.state)
            << uint32_t(c.stages) << " " << uint32_t(c.flags) << " " << uint32_t(c.access);
    }
}

// Two layouts need more than their own value to pick a state: GENERAL becomes UNORDERED_ACCESS
// only when the texture has that flag, and SHADER_READ takes one bit for each shader stage group
// named in the scope.
TEST(D3D12BarrierStates, Textures) {
    using S = RenderBarrierScope;
    using L = RenderTextureLayout;
    EXPECT_EQ(textureBarrierState(S::GRAPHICS, RenderTextureFlags::UNORDERED_ACCESS, L::GENERAL), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    EXPECT_EQ(textureBarrierState(S::GRAPHICS, RenderTextureFlags::NONE, L::GENERAL), D3D12_RESOURCE_STATE_COMMON);
    EXPECT_EQ(textureBarrierState(S::GRAPHICS, RenderTextureFlags::NONE, L::SHADER_READ), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(textureBarrierState(S::COMPUTE, RenderTextureFlags::NONE, L::SHADER_READ), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(textureBarrierState(S::GRAPHICS | S::COMPUTE, RenderTextureFlags::NONE, L::SHADER_READ),
              D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(textureBarrierState(S::GRAPHICS, RenderTextureFlags::RENDER_TARGET, L::COLOR_WRITE), D3D12_RESOURCE_STATE_RENDER_TARGET);
    EXPECT_EQ(textureBarrierState(S::GRAPHICS, RenderTextureFlags::NONE, L::PRESENT), D3D12_RESOURCE_STATE_PRESENT);
}

TEST(D3D12Resources, SizesStatesAndMappings) {
    RenderBufferDesc constant;
    constant.flags = RenderBufferFlags::CONSTANT;
    // Constant buffers are rounded up to whole blocks of 256 bytes, the alignment Direct3D 12 asks
    // of constant buffer views: 100 becomes 256, and 300 becomes 2 * 256 = 512.
    constant.size = 100;
    EXPECT_EQ(D3D12Buffer::resourceSize(constant), 256u);
    constant.size = 300;
    EXPECT_EQ(D3D12Buffer::resourceSize(constant), 512u);
    RenderBufferDesc upload;
    upload.heapType = RenderHeapType::UPLOAD;
    upload.flags = RenderBufferFlags::ACCELERATION_STRUCTURE;
    // Direct3D 12 wants upload-heap buffers to start in GENERIC_READ, so the
    // acceleration-structure bit is added to that state and does not replace it.
    EXPECT_EQ(uint32_t(D3D12Buffer::initialState(upload)), 0x400000u | uint32_t(D3D12_RESOURCE_STATE_GENERIC_READ));

    // Each channel takes three bits from the bottom up, and bit 12 is set in any valid mapping.
    // Identity is 0 | 1 << 3 | 2 << 6 | 3 << 9 | 0x1000 = 0x1688.
    EXPECT_EQ(D3D12TextureView::componentMapping({}), 0x1688u);
    RenderComponentMapping swizzled;
    swizzled.r = RenderSwizzle::B;
    swizzled.a = RenderSwizzle::ONE;
    // Red reads source 2, which is blue, and alpha takes 5, the code for a constant one. Green and
    // blue keep their defaults 1 and 2, giving 0x1A8A.
    EXPECT_EQ(D3D12TextureView::componentMapping(swizzled), 0x1000u | 2u | (1u << 3) | (2u << 6) | (5u << 9));

    RenderSamplerDesc samplerDesc;
    samplerDesc.anisotropyEnabled = true;
    samplerDesc.comparisonEnabled = true;
    // The filter is a bit field: 0x80 for comparison, 0x40 for anisotropy and 0x15 for linear min,
    // mag and mip add up to 0xD5. A null device is enough because only the filled description is
    // read.
    EXPECT_EQ(uint32_t(D3D12Sampler(nullptr, samplerDesc).samplerDesc.Filter), 0xD5u);
    RenderSamplerDesc nearest;
    nearest.minFilter = RenderFilter::NEAREST;
    nearest.mipmapMode = RenderMipmapMode::NEAREST;
    // Min and mip are nearest, so their bits 0x10 and 0x1 are clear. The magnification filter
    // keeps its linear default, which is the remaining 0x4.
    EXPECT_EQ(uint32_t(D3D12Sampler(nullptr, nearest).samplerDesc.Filter), 0x4u);

    // At 10,000,000 ticks per second one tick lasts 100 ns, so 25 ticks make 2500.
    EXPECT_EQ(D3D12QueryPool::toNanoseconds(25, 10000000), 2500u);
}

} // namespace
} // namespace vantil
