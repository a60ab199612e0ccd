// The descriptor-set and pipeline-layout builders, checked without a GPU:
// the descriptions they hand out must own their arrays; the layouts of the
// 2-D sampled-texture pipeline in their two forms.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/null_render_device.h"
#include "vantil/render_builders.h"

namespace vantil {
namespace {

// Stands in for a sampler where only its address matters: the tests compare pointers and never
// sample with it.
class FakeSampler : public RenderSampler {
public:
    bool isValid() const override { return true; }
};

// The index returned is the sum of the counts before the range, not the number of ranges. For
// counts 4, 0, 2, 3 the sums are 0, 4, 4, 6: the empty range takes no index, so the range after it
// starts at the same 4.
TEST(RenderDescriptorSetBuilder, ReturnsTheFirstDescriptorIndexOfEachRange) {
    struct Case {
        std::vector<uint32_t> counts;
        std::vector<uint32_t> expectedIndices;
    };
    const Case cases[] = {
        {{1, 1, 1}, {0, 1, 2}},
        {{8192, 1}, {0, 8192}},
        {{4, 0, 2, 3}, {0, 4, 4, 6}},
    };
    for (const Case& c : cases) {
        RenderDescriptorSetBuilder builder;
        builder.begin();
        for (size_t i = 0; i < c.counts.size(); i++) {
            EXPECT_EQ(builder.addRange(RenderDescriptorRangeType::TEXTURE, uint32_t(i), c.counts[i]), c.expectedIndices[i]);
        }
        builder.end();
        // An empty range still counts as a range, so the third case has to report four.
        EXPECT_EQ(builder.getDesc().descriptorRangesCount, c.counts.size());
        ASSERT_NE(builder.getDesc().descriptorRanges, nullptr);
        EXPECT_EQ(builder.getDesc().descriptorRanges[c.counts.size() - 1].count, c.counts.back());
    }
}

// Uses one builder twice, as a caller that keeps it around would.
TEST(RenderDescriptorSetBuilder, BeginDiscardsEarlierRangesAndEndStoresTheBoundlessRange) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 0, 3);
    builder.end();
    builder.begin();
    // The index restarts at 0; had the first three constant buffers survived begin(), it would be
    // 3.
    EXPECT_EQ(builder.addRange(RenderDescriptorRangeType::TEXTURE, 5, 16), 0u);
    // The boundless size is stored beside the ranges and is independent of the count of 16 given
    // to the range.
    builder.end(true, 512);
    const RenderDescriptorSetDesc& desc = builder.getDesc();
    EXPECT_EQ(desc.descriptorRangesCount, 1u);
    EXPECT_EQ(desc.descriptorRanges[0].binding, 5u);
    EXPECT_TRUE(desc.lastRangeIsBoundless);
    EXPECT_EQ(desc.boundlessRangeSize, 512u);
}

// A range only points at its immutable samplers, so the builder has to keep the array itself, at
// an address that stays good until the description is read.
TEST(RenderDescriptorSetBuilder, ImmutableSamplersOutliveTheCallersArray) {
    FakeSampler first;
    FakeSampler second;
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addRange(RenderDescriptorRangeType::TEXTURE, 0, 2);
    {
        auto samplers = std::make_unique<const RenderSampler*[]>(2);
        samplers[0] = &first;
        samplers[1] = &second;
        // Immutable samplers take descriptor indices like other ranges. The two textures before
        // them fill 0 and 1, so the first sampler gets 2.
        EXPECT_EQ(builder.addImmutableSampler(1, samplers.get(), 2), 2u);
        samplers[0] = nullptr;  // the builder keeps its own copy
    }
    // More ranges after the sampler range must not move the copy.
    for (uint32_t i = 0; i < 64; i++) {
        // 64 additions are enough to make a growing array reallocate. Bindings start at 2 because
        // 0 and 1 are taken.
        builder.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 2 + i);
    }
    builder.end();
    // Read only after end(), and at position 1, since the texture range was added first.
    const RenderDescriptorRange& range = builder.getDesc().descriptorRanges[1];
    EXPECT_EQ(range.type, RenderDescriptorRangeType::SAMPLER);
    EXPECT_EQ(range.count, 2u);
    ASSERT_NE(range.immutableSampler, nullptr);
    EXPECT_EQ(range.immutableSampler[0], &first);
    EXPECT_EQ(range.immutableSampler[1], &second);
}

// An unused array must come out as a null pointer with a count of 0, not as a pointer into empty
// storage. The two arguments of begin() differ, so swapping isLocal and allowInputLayout would
// show up.
TEST(RenderPipelineLayoutBuilder, EmptyLayoutLeavesEveryArrayNull) {
    RenderPipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.end();
    const RenderPipelineLayoutDesc& desc = builder.getDesc();
    EXPECT_EQ(desc.pushConstantRanges, nullptr);
    EXPECT_EQ(desc.pushConstantRangesCount, 0u);
    EXPECT_EQ(desc.descriptorSetDescs, nullptr);
    EXPECT_EQ(desc.descriptorSetDescsCount, 0u);
    EXPECT_EQ(desc.rootDescriptorDescs, nullptr);
    EXPECT_FALSE(desc.isLocal);
    EXPECT_TRUE(desc.allowInputLayout);
}

// A layout description has two levels of pointers: each set points at its ranges, and a range may
// point at samplers. Both levels have to lead into the builder's own storage after end(), however
// often its arrays grew while sets were added.
TEST(RenderPipelineLayoutBuilder, SetsKeepTheirOwnRangesAfterTheArraysGrow) {
    FakeSampler sampler;
    RenderPipelineLayoutBuilder builder;
    builder.begin(false, false);
    // Two shader stages are joined in one range, so the layout must report a single push constant
    // range and not one for each stage.
    builder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL | RenderShaderStageFlags::COMPUTE);

    // Three sets with distinct bindings, each built from temporaries that die
    // before end() is called.
    for (uint32_t set = 0; set < 3; set++) {
        std::vector<RenderDescriptorRange> ranges(set + 1);
        std::vector<const RenderSampler*> samplers(1, &sampler);
        for (uint32_t i = 0; i <= set; i++) {
            ranges[i].type = RenderDescriptorRangeType::TEXTURE;
            ranges[i].count = 1;
            // No two ranges share a binding: set 0 has 0, set 1 has 10 and 11, set 2 has 20, 21
            // and 22. A set that points at another set's ranges is therefore noticed at once.
            ranges[i].binding = set * 10 + i;
        }
        ranges[0].type = RenderDescriptorRangeType::SAMPLER;
        // The pointer leads into a vector that dies at the end of this loop pass, so
        // addDescriptorSet has to copy the samplers as well as the ranges.
        ranges[0].immutableSampler = samplers.data();
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges.data();
        setDesc.descriptorRangesCount = uint32_t(ranges.size());
        EXPECT_EQ(builder.addDescriptorSet(setDesc), set);
    }
    builder.end();

    const RenderPipelineLayoutDesc& desc = builder.getDesc();
    ASSERT_EQ(desc.pushConstantRangesCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 16u);
    ASSERT_EQ(desc.descriptorSetDescsCount, 3u);
    for (uint32_t set = 0; set < 3; set++) {
        const RenderDescriptorSetDesc& setDesc = desc.descriptorSetDescs[set];
        // Fatal, because the inner loop reads set + 1 ranges and would run past a shorter array.
        ASSERT_EQ(setDesc.descriptorRangesCount, set + 1);
        for (uint32_t i = 0; i <= set; i++) {
            EXPECT_EQ(setDesc.descriptorRanges[i].binding, set * 10 + i) << "set " << set << " range " << i;
        }
        ASSERT_NE(setDesc.descriptorRanges[0].immutableSampler, nullptr);
        EXPECT_EQ(setDesc.descriptorRanges[0].immutableSampler[0], &sampler);
    }
}

// Keeps copies of the pipeline layouts it is asked for and counts the sets;
// makes nothing.
class LayoutRecordingDevice : public test::NullRenderDevice {
public:
    // The description may point at storage that ends with the call, so the ranges are copied out.
    // The copies keep their immutableSampler pointers as given, which makes them fit for a null
    // check but not for reading the samplers later. A second call replaces what the first
    // recorded.
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override {
        pushConstants.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
        sets.clear();
        for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
            const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
            sets.emplace_back(set.descriptorRanges, set.descriptorRanges + set.descriptorRangesCount);
        }
        return nullptr;
    }
    // Counts requests only. Nothing resets the count, so a test that wants exact numbers needs a
    // new device for each case.
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc&) override {
        setsMade++;
        return nullptr;
    }

    std::vector<RenderPushConstantRange> pushConstants;
    std::vector<std::vector<RenderDescriptorRange>> sets;
    int setsMade = 0;
};

// The bindings the UI's shaders name: root or push constants in binding 0 of
// set 0, the sampler in binding 1, the texture in binding 2; the two-set
// form puts the texture in a set of its own (one register space per set),
// the one-set form keeps both in set 0 for shaders with one space.
TEST(SampledTexture2DLayout, BothFormsBindSamplerAndTextureWhereTheShadersLook) {
    FakeSampler sampler;
    struct Row {
        bool singleSet;
        std::vector<std::vector<RenderDescriptorRangeType>> setTypes;
        uint32_t textureSetIndex;
        int samplerSetsMade;
    };
    // With two sets, the texture is in set 1 and one descriptor set is made, for the sampler. With
    // one set, everything is in set 0 and no set is made in advance.
    const Row rows[] = {
        {false, {{RenderDescriptorRangeType::SAMPLER}, {RenderDescriptorRangeType::TEXTURE}}, 1, 1},
        {true, {{RenderDescriptorRangeType::SAMPLER, RenderDescriptorRangeType::TEXTURE}}, 0, 0},
    };
    for (const Row& row : rows) {
        LayoutRecordingDevice device;
        SampledTexture2DLayout layout;
        if (row.singleSet) {
            layout.createSingleSet(&device, &sampler, 72);
        } else {
            layout.create(&device, &sampler, 72);
        }
        EXPECT_EQ(layout.textureSetIndex, row.textureSetIndex) << row.singleSet;
        // The device returned null for the descriptor set, so this answer has to come from the
        // chosen form and not from whether a set object exists.
        EXPECT_EQ(layout.hasSamplerSet(), !row.singleSet);
        EXPECT_EQ(device.setsMade, row.samplerSetsMade) << row.singleSet;
        ASSERT_EQ(device.pushConstants.size(), 1u);
        EXPECT_EQ(device.pushConstants[0].binding, 0u);
        EXPECT_EQ(device.pushConstants[0].set, 0u);
        EXPECT_EQ(device.pushConstants[0].size, 72u);
        ASSERT_EQ(device.sets.size(), row.setTypes.size()) << row.singleSet;
        // Starts at 1 because the push constants hold binding 0. It runs on across sets and does
        // not restart, so the sampler is at 1 and the texture at 2 in both forms.
        uint32_t binding = 1;
        for (size_t s = 0; s < row.setTypes.size(); s++) {
            ASSERT_EQ(device.sets[s].size(), row.setTypes[s].size()) << row.singleSet << " set " << s;
            for (size_t r = 0; r < row.setTypes[s].size(); r++, binding++) {
                const RenderDescriptorRange& range = device.sets[s][r];
                EXPECT_EQ(range.type, row.setTypes[s][r]) << row.singleSet << " set " << s;
                EXPECT_EQ(range.binding, binding) << row.singleSet << " set " << s;
                // The sampler has to be built into the layout as an immutable one, while the
                // texture range must carry no sampler pointer.
                EXPECT_EQ(range.immutableSampler != nullptr, range.type == RenderDescriptorRangeType::SAMPLER);
            }
        }
        // Texture sets are made from the layout's texture-set description.
        const RenderDescriptorSetDesc& textureSet = layout.textureSetLayout.getDesc();
        // The last set is the one with the texture in both forms: one range in the two-set form,
        // two in the one-set form.
        ASSERT_EQ(textureSet.descriptorRangesCount, row.setTypes.back().size());
        ASSERT_LT(layout.textureIndex, textureSet.descriptorRangesCount); // one descriptor per range
        // The texture is thus at index 0 when it has a set of its own, and at index 1 when the
        // sampler comes before it in the same set.
        EXPECT_EQ(textureSet.descriptorRanges[layout.textureIndex].type, RenderDescriptorRangeType::TEXTURE);
    }
}

} // namespace
} // namespace vantil
