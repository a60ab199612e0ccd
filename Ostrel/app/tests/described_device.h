/*
 * Wraps a render interface and its device so that a test decides what they report.
 * DescribedInterface::createDevice logs the request, gets a device from the wrapped interface if
 * there is one, puts it inside a DescribedDevice with a copy of the description, and lets the
 * test's adjust hook change that object before handing it out. From then on, creation calls pass
 * through to the inner device, while capabilities and description are answered from the wrapper's
 * own public fields. Graphics pipelines and textures take one extra step, where their
 * multisampling is reported and may be altered.
 */
#pragma once
// A render device and interface that describe themselves as the test says
// (name, vendor, driver, memory, capabilities, sample counts) and forward
// every object they are asked for to a real device when they wrap one, or
// make nothing when they do not. With them the application's device choice,
// workarounds and set-up run on the descriptions of devices nobody here has.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vantil/render_interface.h"

namespace Ostrel::test {

// Owns the wrapped device for its whole life. The state is public and the getters read it at call
// time, so a test may change a field after construction and the next query shows the change.
class DescribedDevice final : public vantil::RenderDevice {
public:
    DescribedDevice(std::unique_ptr<vantil::RenderDevice> real, vantil::RenderDeviceDescription description)
        : real(std::move(real)), description(std::move(description)) {
        // The parameter has the same name as the member and was already moved from, so plain
        // `real` would be null here and the copy would be skipped. The this-> is what reaches the
        // device.
        if (this->real != nullptr) {
            // A copy, so a test can start from true capabilities and override single ones. Without
            // a wrapped device the default-constructed values stay.
            capabilities = this->real->getCapabilities();
        }
    }

    std::unique_ptr<vantil::RenderDescriptorSet> createDescriptorSet(const vantil::RenderDescriptorSetDesc& desc) override {
        // The pattern for the creation calls below: with no wrapped device the caller gets a null
        // object, so code run on a bare description must cope with null results.
        return real ? real->createDescriptorSet(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderShader> createShader(
        const void* data, std::uint64_t size, const char* entry, vantil::RenderShaderFormat format) override {
        return real ? real->createShader(data, size, entry, format) : nullptr;
    }
    std::unique_ptr<vantil::RenderSampler> createSampler(const vantil::RenderSamplerDesc& desc) override {
        return real ? real->createSampler(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderPipeline> createComputePipeline(const vantil::RenderComputePipelineDesc& desc) override {
        return real ? real->createComputePipeline(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderPipeline> createGraphicsPipeline(const vantil::RenderGraphicsPipelineDesc& desc) override {
        // The descriptor arrives const, so the multisampling is edited in a copy and the caller's
        // own descriptor stays as it was.
        vantil::RenderGraphicsPipelineDesc handed = desc;
        // Runs before the check for a wrapped device, so the test is told of the pipeline even
        // when the result will be null.
        noteMultisampling(handed.multisampling);
        return real ? real->createGraphicsPipeline(handed) : nullptr;
    }
    std::unique_ptr<vantil::RenderPipeline> createRaytracingPipeline(
        const vantil::RenderRaytracingPipelineDesc& desc, const vantil::RenderPipeline* previous) override {
        return real ? real->createRaytracingPipeline(desc, previous) : nullptr;
    }
    std::unique_ptr<vantil::RenderCommandQueue> createCommandQueue(vantil::RenderCommandListType type) override {
        return real ? real->createCommandQueue(type) : nullptr;
    }
    std::unique_ptr<vantil::RenderBuffer> createBuffer(const vantil::RenderBufferDesc& desc) override {
        return real ? real->createBuffer(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderTexture> createTexture(const vantil::RenderTextureDesc& desc) override {
        vantil::RenderTextureDesc handed = desc;
        // As with graphics pipelines, the texture is made from the edited copy, not from the
        // caller's descriptor.
        noteMultisampling(handed.multisampling);
        return real ? real->createTexture(handed) : nullptr;
    }
    std::unique_ptr<vantil::RenderAccelerationStructure> createAccelerationStructure(
        const vantil::RenderAccelerationStructureDesc& desc) override {
        return real ? real->createAccelerationStructure(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderPool> createPool(const vantil::RenderPoolDesc& desc) override {
        return real ? real->createPool(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderPipelineLayout> createPipelineLayout(const vantil::RenderPipelineLayoutDesc& desc) override {
        return real ? real->createPipelineLayout(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderCommandFence> createCommandFence() override { return real ? real->createCommandFence() : nullptr; }
    std::unique_ptr<vantil::RenderCommandSemaphore> createCommandSemaphore() override {
        return real ? real->createCommandSemaphore() : nullptr;
    }
    std::unique_ptr<vantil::RenderFramebuffer> createFramebuffer(const vantil::RenderFramebufferDesc& desc) override {
        return real ? real->createFramebuffer(desc) : nullptr;
    }
    std::unique_ptr<vantil::RenderQueryPool> createQueryPool(std::uint32_t count) override {
        return real ? real->createQueryPool(count) : nullptr;
    }
    void prepareBottomLevelBuild(vantil::RenderBottomLevelBuild& out, const vantil::RenderBottomLevelGeometry* geometries,
        std::uint32_t count, bool fastBuild, bool fastTrace) override {
        // Without a wrapped device `out` is left exactly as the caller passed it, here and in the
        // two functions below; no sizes are filled in.
        if (real) {
            real->prepareBottomLevelBuild(out, geometries, count, fastBuild, fastTrace);
        }
    }
    void prepareTopLevelBuild(vantil::RenderTopLevelBuild& out, const vantil::RenderTopLevelInstance* instances, std::uint32_t count,
        bool fastBuild, bool fastTrace) override {
        if (real) {
            real->prepareTopLevelBuild(out, instances, count, fastBuild, fastTrace);
        }
    }
    void prepareShaderTable(vantil::RenderShaderTable& out, const vantil::RenderShaderTableGroups& groups,
        const vantil::RenderPipeline* pipeline, const vantil::RenderDescriptorSet* const* sets, std::uint32_t count) override {
        if (real) {
            real->prepareShaderTable(out, groups, pipeline, sets, count);
        }
    }
    const vantil::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const vantil::RenderDeviceDescription& getDescription() const override { return description; }
    // The real device's counts, limited to `sampleCountLimit` for depth.
    vantil::RenderSampleCounts getSampleCountsSupported(vantil::RenderFormat format) const override {
        // A bare description claims 1, 2, 4 and 8 samples for any format, so multisampling choices
        // can be tested without a device.
        const vantil::RenderSampleCounts counts = real ? real->getSampleCountsSupported(format) : allCounts;
        // Only D32_FLOAT is masked. If the device supports up to 8 and depthCounts stops at 4,
        // depth reports up to 4 while colour formats still report 8, which lets a test make the
        // two disagree.
        if (format == vantil::RenderFormat::D32_FLOAT) {
            return counts & depthCounts;
        }
        return counts;
    }

    static constexpr vantil::RenderSampleCounts allCounts = vantil::RenderSampleCounts::COUNT_1 | vantil::RenderSampleCounts::COUNT_2 |
        vantil::RenderSampleCounts::COUNT_4 | vantil::RenderSampleCounts::COUNT_8;

    // May be null, which means description only; the forwarding methods test for it on each call.
    std::unique_ptr<vantil::RenderDevice> real;
    vantil::RenderDeviceDescription description;
    vantil::RenderDeviceCapabilities capabilities;
    // Can only take counts away, since it is combined with the device's own by a bitwise and. The
    // default removes none of 1, 2, 4 and 8.
    vantil::RenderSampleCounts depthCounts = allCounts;
    // Claiming sample locations over a real device that has none: its
    // pipelines and textures are made with their sample count but without
    // programmed positions.
    bool dropsSampleLocations = false;
    // Told of every pipeline and texture of more than one sample before it
    // is made, from whichever thread makes it.
    std::function<void(std::uint32_t sampleCount)> multisampled;

private:
    // Takes the descriptor's multisampling by reference because it may rewrite it, so callers must
    // pass their copy and hand that same copy on.
    void noteMultisampling(vantil::RenderMultisampling& multisampling) const {
        // An empty std::function throws when called, hence the second test. A sample count of 1 is
        // not reported.
        if (multisampling.sampleCount > 1 && multisampled) {
            multisampled(multisampling.sampleCount);
        }
        if (dropsSampleLocations) {
            // The sample count is left alone, so a 4-sample texture is still made with 4 samples,
            // only without custom positions.
            multisampling.sampleLocationsEnabled = false;
        }
    }
};

// An interface whose devices are DescribedDevices: over the real interface's
// device when it wraps one, else without one; `makeDevices` false makes none.
class DescribedInterface final : public vantil::RenderInterface {
public:
    // The description is kept, not used up: createDevice copies it into each device, so one
    // interface can make several alike.
    DescribedInterface(std::unique_ptr<vantil::RenderInterface> real, vantil::RenderDeviceDescription description)
        : real(std::move(real)), description(std::move(description)) {
        if (this->real != nullptr) {
            capabilities = this->real->getCapabilities();
        }
    }

    std::unique_ptr<vantil::RenderDevice> createDevice(const std::string& preferredDeviceName) override {
        // Logged before any early return, so refused and failed requests are recorded too.
        requestedNames.push_back(preferredDeviceName);
        if (!makeDevices) {
            return nullptr;
        }
        std::unique_ptr<vantil::RenderDevice> device;
        if (real != nullptr) {
            device = real->createDevice(preferredDeviceName);
            // A wrapped interface that fails to give a device must fail here as well. Going on
            // would produce a DescribedDevice over null, which looks like success to the caller.
            if (device == nullptr) {
                return nullptr;
            }
        }
        auto described = std::make_unique<DescribedDevice>(std::move(device), description);
        // Runs before the caller sees the device, so changed capabilities or depth counts already
        // hold at its first query.
        if (adjust) {
            adjust(*described);
        }
        return described;
    }
    const std::vector<std::string>& getDeviceList() const override { return names; }
    const vantil::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    std::unique_ptr<vantil::RenderInterface> real;
    vantil::RenderDeviceDescription description;
    // Copied from the wrapped interface, or default when there is none. Tests may overwrite it,
    // for example to claim another shader format.
    vantil::RenderInterfaceCapabilities capabilities;
    bool makeDevices = true;
    std::function<void(DescribedDevice&)> adjust; // runs on each new device
    std::vector<std::string> requestedNames;
    // Stays empty unless a test fills it; the wrapped interface's list is not copied.
    std::vector<std::string> names;
};

} // namespace Ostrel::test
