// The shader library on lavapipe under validation: every program and layout
// is made, the per-sample-count programs follow the sample count, and each
// descriptor-set class describes the same layout with and without a device.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "ostrel/render/descriptor_sets.h"

namespace Ostrel {
namespace {

using test::LibraryTest;
using test::samples;

// These tests check which shader programs a ShaderLibrary holds after its setup calls, and that
// the descriptor-set classes describe their layouts consistently. Tables pair a printable name
// with a pointer to a library member, grouped by the condition under which the member is built,
// and expectBuilt and expectEmpty walk a table against any library instance. The tests vary the
// sample count and the shader format, then look at whole groups at once. The last test builds each
// listed descriptor-set class twice, without and with a device, and compares the two descriptions
// range by range.
struct Member {
    const char* name;
    // A pointer to a data member names the field without naming an object, so one table serves the
    // fixture's library and the ones that tests build themselves.
    ShaderRecord ShaderLibrary::*record;
};

// These programs come from setupCommonShaders, which takes no sample count, so they are expected
// with one sample as well as with four. A program added there needs a row here to be covered.
const std::vector<Member> commonMembers = {
    {"boxFilter", &ShaderLibrary::boxFilter},
    {"fbChangesClear", &ShaderLibrary::fbChangesClear},
    {"fbChangesDiff", &ShaderLibrary::fbChangesDiff},
    {"fbChangesFull", &ShaderLibrary::fbChangesFull},
    {"fbReinterpret", &ShaderLibrary::fbReinterpret},
    {"fbWriteColor", &ShaderLibrary::fbWriteColor},
    {"fbWriteDepth", &ShaderLibrary::fbWriteDepth},
    {"fbWriteDepthMS", &ShaderLibrary::fbWriteDepthMS},
    {"idle", &ShaderLibrary::idle},
    {"rspModify", &ShaderLibrary::rspModify},
    {"rspProcess", &ShaderLibrary::rspProcess},
    {"rspWorld", &ShaderLibrary::rspWorld},
    {"textureDecode", &ShaderLibrary::textureDecode},
    {"textureCopy", &ShaderLibrary::textureCopy},
    {"videoInterfaceNearest", &ShaderLibrary::videoInterfaceNearest},
    {"videoInterfaceLinear", &ShaderLibrary::videoInterfaceLinear},
    {"videoInterfacePixelScaling", &ShaderLibrary::videoInterfacePixelScaling},
};

// Built by setupMultisamplingShaders whatever the sample count.
const std::vector<Member> anyCountMembers = {
    {"fbChangesDrawColor", &ShaderLibrary::fbChangesDrawColor},
    {"fbChangesDrawDepth", &ShaderLibrary::fbChangesDrawDepth},
    {"rtCopyDepthToColor", &ShaderLibrary::rtCopyDepthToColor},
    {"rtCopyColorToDepth", &ShaderLibrary::rtCopyColorToDepth},
    {"rspVertexTestZ", &ShaderLibrary::rspVertexTestZ},
    {"rspVertexTestZMS", &ShaderLibrary::rspVertexTestZMS},
};

// Built only for 2, 4 or 8 samples.
const std::vector<Member> perCountMembers = {
    {"rtCopyDepthToColorMS", &ShaderLibrary::rtCopyDepthToColorMS},
    {"rtCopyColorToDepthMS", &ShaderLibrary::rtCopyColorToDepthMS},
    {"textureResolve", &ShaderLibrary::textureResolve},
};

// The null checks are ASSERTs because the validity checks below dereference the pointers. A failed
// ASSERT leaves only this helper: the remaining members of the table go unchecked, but the calling
// test carries on.
void expectBuilt(const ShaderLibrary& library, const std::vector<Member>& members) {
    for (const Member& member : members) {
        const ShaderRecord& record = library.*member.record;
        ASSERT_NE(record.pipeline, nullptr) << member.name;
        ASSERT_NE(record.pipelineLayout, nullptr) << member.name;
        EXPECT_TRUE(record.pipeline->isValid()) << member.name;
        EXPECT_TRUE(record.pipelineLayout->isValid()) << member.name;
    }
}

// Both halves of a record must be null, so a layout made without its pipeline also counts as a
// failure. Nothing is dereferenced, so EXPECT suffices and every offending member is listed.
void expectEmpty(const ShaderLibrary& library, const std::vector<Member>& members) {
    for (const Member& member : members) {
        EXPECT_EQ((library.*member.record).pipeline, nullptr) << member.name;
        EXPECT_EQ((library.*member.record).pipelineLayout, nullptr) << member.name;
    }
}

// The fixture's library is set up with four samples, which is one of the counts that has per-count
// programs, so all three groups must be present.
TEST_F(LibraryTest, EveryProgramIsBuiltFromItsSpirvWithFourSamples) {
    expectBuilt(*library, commonMembers);
    expectBuilt(*library, anyCountMembers);
    expectBuilt(*library, perCountMembers);
    for (const SamplerSet* set : {&library->linear, &library->nearest}) {
        // The array starts out null, so a slot that rasterSamplers does not fill fails the check
        // below instead of holding a stray pointer.
        const vantil::RenderSampler* raster[SamplerSet::rasterCount] = {};
        set->rasterSamplers(raster);
        for (const vantil::RenderSampler* sampler : raster) {
            ASSERT_NE(sampler, nullptr);
            EXPECT_TRUE(sampler->isValid());
        }
        ASSERT_NE(set->borderBorder, nullptr);
        EXPECT_TRUE(set->borderBorder->isValid());
    }
}

// A fresh library is needed here: the fixture's library already holds four-sample programs, and a
// later call with one sample does not clear them.
TEST_F(LibraryTest, SampleCountOneBuildsNoPerCountPrograms) {
    ShaderLibrary single(true, false);
    single.setupCommonShaders(renderInterface.get(), device.get());
    single.setupMultisamplingShaders(renderInterface.get(), device.get(), samples(1));
    expectBuilt(single, commonMembers);
    expectBuilt(single, anyCountMembers);
    expectEmpty(single, perCountMembers);
}

TEST_F(LibraryTest, ASampleCountWithoutProgramsKeepsThePreviousOnes) {
    // The addresses are taken before the second setup call, so the comparison shows that the same
    // pipeline objects are still held, not merely that some pipeline exists.
    const vantil::RenderPipeline* resolve = library->textureResolve.pipeline.get();
    const vantil::RenderPipeline* copy = library->rtCopyColorToDepthMS.pipeline.get();
    library->setupMultisamplingShaders(renderInterface.get(), device.get(), samples(1));
    EXPECT_EQ(library->textureResolve.pipeline.get(), resolve);
    EXPECT_EQ(library->rtCopyColorToDepthMS.pipeline.get(), copy);
    // The programs that do not depend on the count must still be valid after a call that has no
    // per-count programs to build.
    expectBuilt(*library, anyCountMembers);

    // Back to 4 samples: the members are built again, valid.
    library->setupMultisamplingShaders(renderInterface.get(), device.get(), samples(4));
    // Only validity is checked this time. The earlier addresses must not be used from here on,
    // since rebuilding may have destroyed those pipelines.
    expectBuilt(*library, perCountMembers);
}

// The interface claims DXIL while the device is the fixture's real one. The library must therefore
// go by the interface's format, leave its programs empty, and still be able to create samplers.
TEST_F(LibraryTest, NoProgramsForAShaderFormatWithoutCompiledForms) {
    // Only getCapabilities matters to this test; the other overrides exist because the interface
    // requires them.
    struct OtherFormatInterface : vantil::RenderInterface {
        std::unique_ptr<vantil::RenderDevice> createDevice(const std::string&) override { return nullptr; }
        const std::vector<std::string>& getDeviceList() const override { return names; }
        const vantil::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
        // getDeviceList returns a reference, so the empty list has to live in the object rather
        // than in the function.
        std::vector<std::string> names;
        vantil::RenderInterfaceCapabilities capabilities {vantil::RenderShaderFormat::DXIL};
    } dxil;
    // As the setup calls produce no programs, the records must keep their initial null state; a
    // partly filled record would fail expectEmpty.
    ShaderLibrary other(false, false);
    other.setupCommonShaders(&dxil, device.get());
    other.setupMultisamplingShaders(&dxil, device.get(), samples(4));
    expectEmpty(other, commonMembers);
    expectEmpty(other, anyCountMembers);
    expectEmpty(other, perCountMembers);
    // The samplers do not depend on the format.
    ASSERT_NE(other.linear.wrapWrap, nullptr);
    EXPECT_TRUE(other.linear.wrapWrap->isValid());
}

// ---- Descriptor-set classes ------------------------------------------------------------

void expectSameDescription(const vantil::RenderDescriptorSetDesc& a, const vantil::RenderDescriptorSetDesc& b, const std::string& name) {
    // The ranges are indexed in step below, so differing counts must stop here before one array is
    // read past its end.
    ASSERT_EQ(a.descriptorRangesCount, b.descriptorRangesCount) << name;
    EXPECT_EQ(a.lastRangeIsBoundless, b.lastRangeIsBoundless) << name;
    EXPECT_EQ(a.boundlessRangeSize, b.boundlessRangeSize) << name;
    for (std::uint32_t i = 0; i < a.descriptorRangesCount; i++) {
        const vantil::RenderDescriptorRange& x = a.descriptorRanges[i];
        const vantil::RenderDescriptorRange& y = b.descriptorRanges[i];
        EXPECT_EQ(x.type, y.type) << name << " range " << i;
        EXPECT_EQ(x.binding, y.binding) << name << " range " << i;
        EXPECT_EQ(x.count, y.count) << name << " range " << i;
        // Presence is compared first. The elements can only be read when both sides have an array,
        // so the block below is skipped if either pointer is null.
        EXPECT_EQ(x.immutableSampler != nullptr, y.immutableSampler != nullptr) << name << " range " << i;
        if (x.immutableSampler != nullptr && y.immutableSampler != nullptr) {
            for (std::uint32_t s = 0; s < x.count; s++) {
                // This compares sampler pointers, not sampler settings: both descriptions must
                // refer to the very same sampler objects.
                EXPECT_EQ(x.immutableSampler[s], y.immutableSampler[s]) << name << " range " << i;
            }
        }
    }
}

TEST_F(LibraryTest, EveryClassDescribesTheSameLayoutWithAndWithoutADevice) {
    using Make = std::function<std::unique_ptr<vantil::RenderDescriptorSetBuilder>(vantil::RenderDevice*)>;
    // Both constructions of a class receive these same pointers, which the comparison of immutable
    // samplers depends on. Using a different library for one of them would make equal layouts look
    // different.
    const vantil::RenderSampler* border = library->linear.borderBorder.get();
    const ShaderLibrary* shaders = library.get();
    const std::vector<std::pair<std::string, Make>> classes = {
        {"BoxFilter", [](vantil::RenderDevice* d) { return std::make_unique<BoxFilterDescriptorSet>(d); }},
        {"FramebufferClearChanges", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferClearChangesDescriptorSet>(d); }},
        {"FramebufferChangesBuffer", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferChangesBufferDescriptorSet>(d); }},
        {"FramebufferChangesTexture", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferChangesTextureDescriptorSet>(d); }},
        {"FramebufferReinterpret", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferReinterpretDescriptorSet>(d); }},
        {"FramebufferWriteBuffer", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferWriteBufferDescriptorSet>(d); }},
        {"FramebufferWriteTexture", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferWriteTextureDescriptorSet>(d); }},
        {"FramebufferDrawChanges", [](vantil::RenderDevice* d) { return std::make_unique<FramebufferDrawChangesDescriptorSet>(d); }},
        {"RenderTargetCopy", [](vantil::RenderDevice* d) { return std::make_unique<RenderTargetCopyDescriptorSet>(d); }},
        {"SingleTexture", [](vantil::RenderDevice* d) { return std::make_unique<SingleTextureDescriptorSet>(d); }},
        {"VideoInterface", [border](vantil::RenderDevice* d) { return std::make_unique<VideoInterfaceDescriptorSet>(border, d); }},
        {"RSPModify", [](vantil::RenderDevice* d) { return std::make_unique<RSPModifyDescriptorSet>(d); }},
        {"RSPProcess", [](vantil::RenderDevice* d) { return std::make_unique<RSPProcessDescriptorSet>(d); }},
        {"RSPWorld", [](vantil::RenderDevice* d) { return std::make_unique<RSPWorldDescriptorSet>(d); }},
        {"RSPVertexTestZ", [](vantil::RenderDevice* d) { return std::make_unique<RSPVertexTestZDescriptorSet>(d); }},
        {"TextureDecode", [](vantil::RenderDevice* d) { return std::make_unique<TextureDecodeDescriptorSet>(d); }},
        {"RasterCommon", [shaders](vantil::RenderDevice* d) { return std::make_unique<RasterCommonDescriptorSet>(shaders, false, d); }},
        {"RasterTextureArray", [](vantil::RenderDevice* d) { return std::make_unique<RasterTextureArrayDescriptorSet>(0, false, d); }},
        {"RasterFramebuffer", [](vantil::RenderDevice* d) { return std::make_unique<RasterFramebufferDescriptorSet>(d); }},
    };
    for (const auto& [name, make] : classes) {
        // A null device yields a builder that can describe its layout but has no set, which is why
        // get() must be null. Both builders stay in locals so that whatever their descriptions
        // point to outlives the comparison.
        const auto description = make(nullptr);
        const auto withDevice = make(device.get());
        EXPECT_EQ(description->get(), nullptr) << name;
        // This ASSERT stands in the test body, so a failure ends the whole test and the classes
        // after this one are not tried.
        ASSERT_NE(withDevice->get(), nullptr) << name;
        EXPECT_TRUE(withDevice->get()->isValid()) << name;
        expectSameDescription(description->getDesc(), withDevice->getDesc(), name);
    }
}

} // namespace
} // namespace Ostrel
