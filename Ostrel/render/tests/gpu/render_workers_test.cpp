// Render workers on lavapipe's single queue under the validation layer, and
// a worker whose queue could not be made.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "gpu_test_support.h"
#include "null_render_device.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel {
namespace {

using vantil::RenderCommandListType;

// These tests run GPURenderWorker through copies and empty submissions on a real device, then
// through a construction that fails. The first test gives each of four threads its own worker,
// source buffer and target buffer, so the threads meet only in the device and its queue. The
// empty-execution test mixes the scoped RenderWorkerExecution with explicit begin, end, execute
// and wait calls on one worker. The last test uses a counting null device instead of the fixture,
// so it needs no GPU.
class RenderWorkerTest : public vantil::test::GpuTest {};

TEST_F(RenderWorkerTest, FourThreadsSubmitAndWaitOnTheirOwnWorkersOverTheOneQueue) {
    constexpr std::uint32_t threadCount = 4;
    constexpr std::uint32_t rounds = 40;
    const char* names[threadCount] = {"Framebuffer Graphics", "Texture Copy", "Workload Graphics", "Present Graphics"};
    std::vector<std::unique_ptr<GPURenderWorker>> workers;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> sources;
    std::vector<std::unique_ptr<vantil::RenderBuffer>> targets;
    for (std::uint32_t i = 0; i < threadCount; i++) {
        // Only index 1 gets a COPY worker; the other three are DIRECT, so both list types submit
        // side by side. Each buffer holds one 4-byte word per round, 160 bytes for 40 rounds.
        workers.push_back(std::make_unique<GPURenderWorker>(
            device.get(), names[i], i == 1 ? RenderCommandListType::COPY : RenderCommandListType::DIRECT));
        ASSERT_TRUE(workers.back()->isValid());
        sources.push_back(makeBuffer(4 * rounds, vantil::RenderHeapType::UPLOAD, vantil::RenderBufferFlags::NONE));
        targets.push_back(makeBuffer(4 * rounds, vantil::RenderHeapType::READBACK, vantil::RenderBufferFlags::NONE));
    }

    // Each round copies one word and checks it arrived before the next round:
    // a submission that returned before the GPU finished shows as a missing word.
    std::vector<std::uint32_t> missing(threadCount, 0);
    // Thread t touches only element t of the workers, buffers and counters, so the test needs no
    // lock of its own. Shared indices here would be a data race in the test itself.
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            for (std::uint32_t round = 0; round < rounds; round++) {
                // The thread number sits in the high half and the round in the low half: thread 2
                // in round 5 writes 0x00020005. A word that reached another thread's buffer or
                // another round's slot would not match.
                const std::uint32_t value = (t << 16) | round;
                auto* source = static_cast<std::uint32_t*>(sources[t]->map());
                source[round] = value;
                sources[t]->unmap();
                {
                    // The inner braces end the execution before the target is mapped below. Its
                    // end submits the copy and waits for it, so widening this scope would read the
                    // word too early.
                    RenderWorkerExecution execution(workers[t].get());
                    workers[t]->getCommandList()->copyBufferRegion({targets[t].get(), 4u * round}, {sources[t].get(), 4u * round}, 4);
                }
                auto* target = static_cast<const std::uint32_t*>(targets[t]->map());
                missing[t] += target[round] != value ? 1 : 0;
                targets[t]->unmap();
            }
        });
    }
    // The counters are plain integers, so they are read only after every thread has been joined.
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
class NoQueueDevice final : public vantil::test::NullRenderDevice {
public:
    std::unique_ptr<vantil::RenderCommandQueue> createCommandQueue(RenderCommandListType) override {
        queueRequests++;
        return nullptr;
    }
    std::unique_ptr<vantil::RenderCommandFence> createCommandFence() override {
        fenceRequests++;
        return nullptr;
    }

    int queueRequests = 0;
    int fenceRequests = 0;
};

// The request counts show how far construction went: one queue request, and no fence request after
// the queue came back null. The worker object still exists, with its name set and its command list
// null.
TEST(RenderWorkerFailure, AWorkerWithoutQueueMakesNothingElseAndDestroysWhatExists) {
    NoQueueDevice device;
    auto worker = std::make_unique<GPURenderWorker>(&device, "Texture Direct", RenderCommandListType::DIRECT);
    EXPECT_FALSE(worker->isValid());
    EXPECT_EQ(device.queueRequests, 1);
    EXPECT_EQ(device.fenceRequests, 0);
    EXPECT_EQ(worker->commandList, nullptr);
    EXPECT_EQ(worker->name, "Texture Direct");
    // Destroying the half-built worker is part of the test: its destructor has to cope with the
    // null members. The device is a local declared earlier, so it outlives the worker.
    worker.reset();
}

} // namespace
} // namespace Ostrel
