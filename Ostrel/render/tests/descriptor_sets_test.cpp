// Descriptor-set descriptions without a device: binding numbers, the
// optional acceleration structure and the two kinds of texture window.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_library.h"
#include "ostrel/render/shader_services.h"

namespace Ostrel {
namespace {

using Type = vantil::RenderDescriptorRangeType;

// Gives one number per range, in the order the ranges are declared, so comparing the result with a
// list checks both the numbers and their order. A range's count plays no part: an array range of
// many descriptors still adds a single entry.
std::vector<std::uint32_t> bindings(const vantil::RenderDescriptorSetDesc& desc) {
    std::vector<std::uint32_t> result;
    for (std::uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        result.push_back(desc.descriptorRanges[i].binding);
    }
    return result;
}

// Searches by binding number rather than by array position and returns null when no range has it.
// The pointer leads into the array behind `desc`, so it must not be used after those ranges are
// gone.
const vantil::RenderDescriptorRange* rangeAt(const vantil::RenderDescriptorSetDesc& desc, std::uint32_t binding) {
    for (std::uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        if (desc.descriptorRanges[i].binding == binding) {
            return &desc.descriptorRanges[i];
        }
    }
    return nullptr;
}

TEST(DescriptorSetsTest, RasterCommonHasTheAccelerationStructureOnlyWithRayTracing) {
    const RasterCommonDescriptorSet plain(nullptr, false);
    const RasterCommonDescriptorSet traced(nullptr, true);
    EXPECT_EQ(rangeAt(plain.getDesc(), 26), nullptr);
    // The index stays 0 without ray tracing. Since 0 is also the index of a set's first
    // descriptor, this value alone does not tell that the structure is absent; the missing binding
    // 26 above does.
    EXPECT_EQ(plain.accelerationStructure, 0u);
    // Fatal on failure, because the next line reads through the pointer.
    ASSERT_NE(rangeAt(traced.getDesc(), 26), nullptr);
    EXPECT_EQ(rangeAt(traced.getDesc(), 26)->type, Type::ACCELERATION_STRUCTURE);

    // Every other binding keeps its number: 1 to 25 and 27 to 67.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t b = 1; b <= 67; b++) {
        if (b != 26) {
            expected.push_back(b);
        }
    }
    EXPECT_EQ(bindings(plain.getDesc()), expected);
    struct Expect {
        std::uint32_t binding;
        Type type;
    };
    // Apart from the single bindings 1, 25 and 67, the entries are pairs that mark two ends of a
    // run of one type, such as 7 and 24 for samplers or 45 and 66 for writable textures. A range
    // that slips by one across such an edge shows up as a wrong type.
    for (const Expect& e : {Expect {1, Type::CONSTANT_BUFFER}, Expect {2, Type::STRUCTURED_BUFFER}, Expect {6, Type::STRUCTURED_BUFFER},
             Expect {7, Type::SAMPLER}, Expect {24, Type::SAMPLER}, Expect {25, Type::CONSTANT_BUFFER},
             Expect {27, Type::BYTE_ADDRESS_BUFFER}, Expect {40, Type::BYTE_ADDRESS_BUFFER}, Expect {41, Type::READ_WRITE_FORMATTED_BUFFER},
             Expect {44, Type::READ_WRITE_FORMATTED_BUFFER}, Expect {45, Type::READ_WRITE_TEXTURE}, Expect {66, Type::READ_WRITE_TEXTURE},
             Expect {67, Type::TEXTURE}}) {
        // The same expectations hold for both sets because the lookup goes by binding, which ray
        // tracing leaves alone, and not by range position, which it shifts.
        for (const RasterCommonDescriptorSet* set : {&plain, &traced}) {
            const vantil::RenderDescriptorRange* range = rangeAt(set->getDesc(), e.binding);
            ASSERT_NE(range, nullptr) << "binding " << e.binding;
            EXPECT_EQ(range->type, e.type) << "binding " << e.binding;
        }
    }
    // With the extra range every later descriptor index moves by one.
    EXPECT_EQ(traced.byteAddressBuffers, plain.byteAddressBuffers + 1);
    // Still exactly one apart here, so both sets hold the same number of descriptors between these
    // two fields.
    EXPECT_EQ(traced.texture, plain.texture + 1);
}

TEST(DescriptorSetsTest, TextureWindowsOfAnyCapacityShareOneLayout) {
    // Without descriptor indexing: the bounded window, whatever the capacity.
    const RasterTextureArrayDescriptorSet boundedEmpty(0, false);
    // Asks for 20 where the set above asks for 0; both must come out with the same fixed count.
    const RasterTextureArrayDescriptorSet boundedSome(20, false);
    for (const RasterTextureArrayDescriptorSet* set : {&boundedEmpty, &boundedSome}) {
        const vantil::RenderDescriptorSetDesc& desc = set->getDesc();
        ASSERT_EQ(desc.descriptorRangesCount, 1u);
        EXPECT_EQ(desc.descriptorRanges[0].count, RasterTextureArrayDescriptorSet::boundedCapacity);
        EXPECT_EQ(desc.descriptorRanges[0].type, Type::TEXTURE);
        EXPECT_FALSE(desc.lastRangeIsBoundless);
        // The size follows the window too, not the requested 0 or 20.
        EXPECT_EQ(set->size(), RasterTextureArrayDescriptorSet::boundedCapacity);
    }
    // With it: one boundless range of 8192; only the reservation differs.
    const RasterTextureArrayDescriptorSet boundlessEmpty(0, true);
    const RasterTextureArrayDescriptorSet boundlessSome(300, true);
    EXPECT_EQ(boundlessEmpty.getDesc().descriptorRanges[0].count, RasterTextureArrayDescriptorSet::boundlessCount);
    EXPECT_EQ(boundlessSome.getDesc().descriptorRanges[0].count, RasterTextureArrayDescriptorSet::boundlessCount);
    EXPECT_TRUE(boundlessEmpty.getDesc().lastRangeIsBoundless);
    // The reservation is kept apart from the range's count: 0 and 300 here, while the count above
    // is equal for both. That equality is what lets sets of different capacity share a layout.
    EXPECT_EQ(boundlessEmpty.getDesc().boundlessRangeSize, 0u);
    EXPECT_EQ(boundlessSome.getDesc().boundlessRangeSize, 300u);
    EXPECT_EQ(boundlessSome.size(), 300u);
}

TEST(DescriptorSetsTest, DescriptorIndicesCountInBindingOrder) {
    const RSPProcessDescriptorSet process;
    // These fields are descriptor indices, which start at 0, and not binding numbers.
    EXPECT_EQ(process.srcPos, 0u);
    EXPECT_EQ(process.rspViewportVector, 12u);
    EXPECT_EQ(process.dstCol, 20u);
    EXPECT_EQ(bindings(process.getDesc()).back(), 21u);
    const RSPWorldDescriptorSet world;
    // Index 9 is the tenth descriptor, in line with the ten bindings 1 to 10 below: in this set an
    // index is one less than its binding.
    EXPECT_EQ(world.dstVel, 9u);
    EXPECT_EQ(bindings(world.getDesc()), (std::vector<std::uint32_t> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(DescriptorSetsTest, StateServicesMakePooledTextureSetsOfTheChangeLayouts) {
    StateServices services;
    addShaderLibraryServices(services);
    // The hook must have been filled in by the call above before it can be called below.
    ASSERT_TRUE(services.shaderLibraryUsesHDR);
    // A null library is a valid question and counts as not using HDR.
    EXPECT_FALSE(services.shaderLibraryUsesHDR(nullptr));
    // The two libraries differ only in the first constructor argument, so that argument decides
    // the answers below.
    const ShaderLibrary highPrecision(true, false);
    const ShaderLibrary standard(false, false);
    EXPECT_TRUE(services.shaderLibraryUsesHDR(&highPrecision));
    EXPECT_FALSE(services.shaderLibraryUsesHDR(&standard));

    // Without a device only the descriptions are made.
    const auto readSet = services.pooledTextureSets.makeReadSet(nullptr);
    const auto writeSet = services.pooledTextureSets.makeWriteSet(nullptr);
    EXPECT_EQ(readSet->get(), nullptr);
    EXPECT_EQ(bindings(readSet->getDesc()), (std::vector<std::uint32_t> {1, 2, 3}));
    // The write set numbers its bindings from 0, the read set from 1, so the two layouts are not
    // interchangeable even apart from their types.
    EXPECT_EQ(bindings(writeSet->getDesc()), (std::vector<std::uint32_t> {0, 1, 2}));
    // `i` is a position in the range array, not a binding: position 0 is binding 1 in the read set
    // and binding 0 in the write set.
    for (std::uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(readSet->getDesc().descriptorRanges[i].type, Type::TEXTURE);
        EXPECT_EQ(writeSet->getDesc().descriptorRanges[i].type, Type::READ_WRITE_TEXTURE);
    }
}

} // namespace
} // namespace Ostrel
