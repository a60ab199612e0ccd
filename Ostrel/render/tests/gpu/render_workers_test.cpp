// Render workers on lavapipe's single queue under the validation layer, and
// a worker whose queue could not be made.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gpu_test_support.h"
#include "ostrel/render_workers.h"

namespace Ostrel {
namespace {

using vantil::RenderCommandListType;

class RenderWorkerTest : public vantil::test::GpuTest {};

TEST_F(RenderWorkerTest, FourThreadsSubmitAndWaitOnTheirOwnWorkersOverTheOneQueue) {
    constexpr std::uint32_t threadCount = 4;
    constexpr std::uint32_t rounds = 40;
    const char* names[threadCount] = {"Framebuffer Graphics", "Texture Copy", "Workload Graphics", "Present Graphics"};
    std::vector<std::unique_ptr<GPURenderWorker>> workers;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> sources;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> targets;
    for (std::uint32_t i = 0; i < threadCount; i++) {
        workers.push_back(std::make_unique<GPURenderWorker>(
            device.get(), names[i], i == 1 ? RenderCommandListType::COPY : RenderCommandListType::DIRECT));
        ASSERT_TRUE(workers.back()->isValid());
        sources.push_back(makeBuffer(4 * rounds, vantil::RenderHeapType::UPLOAD, vantil::RenderBufferFlags::NONE));
        targets.push_back(makeBuffer(4 * rounds, vantil::RenderHeapType::READBACK, vantil::RenderBufferFlags::NONE));
    }

    // Each round copies one word and checks it arrived before the next round:
    // a submission that returned before the GPU finished shows as a missing word.
    std::vector<std::uint32_t> missing(threadCount, 0);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            for (std::uint32_t round = 0; round < rounds; round++) {
                const std::uint32_t value = (t << 16) | round;
                auto* source = static_cast<std::uint32_t*>(sources[t]->map());
                source[round] = value;
                sources[t]->unmap();
                {
                    RenderWorkerExecution execution(workers[t].get());
                    workers[t]->getCommandList()->copyBufferRegion({targets[t].get(), 4u * round}, {sources[t].get(), 4u * round}, 4);
                }
                auto* target = static_cast<const std::uint32_t*>(targets[t]->map());
                missing[t] += target[round] != value ? 1 : 0;
                targets[t]->unmap();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::uint32_t t = 0; t < threadCount; t++) {
        EXPECT_EQ(missing[t], 0u) << names[t];
    }
}

TEST_F(RenderWorkerTest, AnEmptyExecutionSubmitsAndWaits) {
    GPURenderWorker worker(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
    for (int round = 0; round < 3; round++) {
        RenderWorkerExecution execution(&worker);
    }
    // The explicit form afterwards finds the list idle and its fence usable.
    worker.getCommandList()->begin();
    worker.getCommandList()->end();
    worker.execute();
    worker.wait();
    expectNoValidationErrors();
}

// A device that makes no queue; nothing else may be asked of it.
class NoQueueDevice final : public vantil::RenderDevice {
public:
    std::unique_ptr<vantil::RenderCommandQueue> createCommandQueue(RenderCommandListType) override {
        queueRequests++;
        return nullptr;
    }
    std::unique_ptr<vantil::RenderCommandFence> createCommandFence() override {
        fenceRequests++;
        return nullptr;
    }
    std::unique_ptr<vantil::RenderDescriptorSet> createDescriptorSet(const vantil::RenderDescriptorSetDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderShader> createShader(const void*, std::uint64_t, const char*, vantil::RenderShaderFormat) override {
        return nullptr;
    }
    std::unique_ptr<vantil::RenderSampler> createSampler(const vantil::RenderSamplerDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderPipeline> createComputePipeline(const vantil::RenderComputePipelineDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderPipeline> createGraphicsPipeline(const vantil::RenderGraphicsPipelineDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderPipeline> createRaytracingPipeline(
        const vantil::RenderRaytracingPipelineDesc&, const vantil::RenderPipeline*) override {
        return nullptr;
    }
    std::unique_ptr<vantil::RenderBuffer> createBuffer(const vantil::RenderBufferDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderTexture> createTexture(const vantil::RenderTextureDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderAccelerationStructure> createAccelerationStructure(
        const vantil::RenderAccelerationStructureDesc&) override {
        return nullptr;
    }
    std::unique_ptr<vantil::RenderPool> createPool(const vantil::RenderPoolDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderPipelineLayout> createPipelineLayout(const vantil::RenderPipelineLayoutDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<vantil::RenderFramebuffer> createFramebuffer(const vantil::RenderFramebufferDesc&) override { return nullptr; }
    std::unique_ptr<vantil::RenderQueryPool> createQueryPool(std::uint32_t) override { return nullptr; }
    void prepareBottomLevelBuild(
        vantil::RenderBottomLevelBuild&, const vantil::RenderBottomLevelGeometry*, std::uint32_t, bool, bool) override {}
    void prepareTopLevelBuild(vantil::RenderTopLevelBuild&, const vantil::RenderTopLevelInstance*, std::uint32_t, bool, bool) override {}
    void prepareShaderTable(vantil::RenderShaderTable&, const vantil::RenderShaderTableGroups&, const vantil::RenderPipeline*,
        const vantil::RenderDescriptorSet* const*, std::uint32_t) override {}
    const vantil::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const vantil::RenderDeviceDescription& getDescription() const override { return description; }
    vantil::RenderSampleCounts getSampleCountsSupported(vantil::RenderFormat) const override { return {}; }

    int queueRequests = 0;
    int fenceRequests = 0;
    vantil::RenderDeviceCapabilities capabilities;
    vantil::RenderDeviceDescription description;
};

TEST(RenderWorkerFailure, AWorkerWithoutQueueMakesNothingElseAndDestroysWhatExists) {
    NoQueueDevice device;
    auto worker = std::make_unique<GPURenderWorker>(&device, "Texture Direct", RenderCommandListType::DIRECT);
    EXPECT_FALSE(worker->isValid());
    EXPECT_EQ(device.queueRequests, 1);
    EXPECT_EQ(device.fenceRequests, 0);
    EXPECT_EQ(worker->commandList, nullptr);
    EXPECT_EQ(worker->name, "Texture Direct");
    worker.reset();
}

} // namespace
} // namespace Ostrel
