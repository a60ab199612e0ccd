/*
 * Checks on a GPU device how a Workload sizes and keeps its output buffers, and that State set-up
 * reaches both of its texture pools. The buffer test drives one Workload through a series of
 * recorded sizes, calling ensureOutputBuffers after each, so every step depends on the capacities
 * and pointers left by the one before. The pool test counts calls to fake descriptor set factories
 * instead of building real sets.
 */
#include <gtest/gtest.h>

#include "fake_services.h"
#include "gpu_test_support.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {
namespace {

class WorkloadBuffersTest : public vantil::test::GpuTest {};

// The length of worldIndices stands for the vertex count that sizes the per-vertex buffers; the
// zeros are filler. assign replaces the old length, so a later call can also lower the count.
void recordVertices(Workload& workload, std::size_t vertices) {
    workload.drawData.worldIndices.assign(vertices, 0);
}

TEST_F(WorkloadBuffersTest, OutputBuffersGrowOnceToHalfAgainTheNeedAndNeverShrink) {
    test::CallLog log;
    test::FakeRenderWorker worker(log, device.get());
    Workload workload;
    workload.reset();

    // No vertices: nothing is made.
    workload.ensureOutputBuffers(&worker);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(OutputBuffer::count); i++) {
        EXPECT_EQ(workload.outputBuffer(static_cast<OutputBuffer>(i)).buffer, nullptr);
    }

    recordVertices(workload, 100);
    workload.testZIndexCount = 30;
    workload.ensureOutputBuffers(&worker);
    // Positions take 16 bytes a vertex and texture coordinates 8, so 100 vertices give 1.5 × 800 =
    // 1200 → 1280.
    const struct {
        OutputBuffer buffer;
        std::uint64_t capacity;
    } grown[] = {
        {OutputBuffer::screenPositions, 2560}, // 1.5 × 1600 = 2400 → 2560
        {OutputBuffer::textureCoordinates, 1280}, {OutputBuffer::colors, 2560}, {OutputBuffer::worldPositions, 2560},
        {OutputBuffer::worldNormals, 2560}, {OutputBuffer::worldVelocities, 2560},
        {OutputBuffer::testZFaceIndices, 256}, // 1.5 × 120 = 180 → 256
    };
    // Non-owning pointers, kept only to compare identity: an equal address later means the buffer
    // was not replaced.
    const vantil::RenderBuffer* before[std::size(grown)];
    for (std::size_t i = 0; i < std::size(grown); i++) {
        const Workload::GrowingBuffer& output = workload.outputBuffer(grown[i].buffer);
        EXPECT_EQ(output.capacity, grown[i].capacity) << i;
        ASSERT_NE(output.buffer, nullptr);
        EXPECT_TRUE(output.buffer->isValid());
        before[i] = output.buffer.get();
    }

    // Up to the capacity (160 vertices hold 2560 bytes of positions) and
    // back down to nothing, the buffers stay, and so does a fill level.
    for (const std::size_t vertices : {160u, 10u, 0u}) {
        workload.reset();
        // Set after reset() so that the check below tests ensureOutputBuffers alone.
        workload.outputBuffer(OutputBuffer::testZFaceIndices).used = 16;
        recordVertices(workload, vertices);
        workload.ensureOutputBuffers(&worker);
        for (std::size_t i = 0; i < std::size(grown); i++) {
            EXPECT_EQ(workload.outputBuffer(grown[i].buffer).buffer.get(), before[i]);
            EXPECT_EQ(workload.outputBuffer(grown[i].buffer).capacity, grown[i].capacity);
        }
        EXPECT_EQ(workload.outputBuffer(OutputBuffer::testZFaceIndices).used, 16u);
    }

    // One more vertex than fits: replaced once, fill level back to 0.
    recordVertices(workload, 161);
    // A non-zero level, so the 0 expected below can only come from the replacement.
    workload.outputBuffer(OutputBuffer::screenPositions).used = 2560;
    workload.ensureOutputBuffers(&worker);
    const Workload::GrowingBuffer& positions = workload.outputBuffer(OutputBuffer::screenPositions);
    EXPECT_EQ(positions.capacity, 4096u); // 1.5 × 2576 = 3864 → 4096
    EXPECT_EQ(positions.used, 0u);
    ASSERT_NE(positions.buffer, nullptr);
    EXPECT_TRUE(positions.buffer->isValid());
    EXPECT_EQ(workload.outputBuffer(OutputBuffer::textureCoordinates).capacity, 2048u); // 1.5 × 1288 = 1932 → 2048
    // Growth is decided per buffer: more vertices leave the face indices' capacity alone.
    EXPECT_EQ(workload.outputBuffer(OutputBuffer::testZFaceIndices).capacity, 256u);
}

// The State's pools exist before the shader library; set-up hands them the
// services' descriptor sets.
TEST_F(WorkloadBuffersTest, SetupGivesTheStatesTexturePoolsTheirDescriptorSets) {
    int setsMade = 0;
    test::FakeServices fakes(device.get());
    fakes.pooledTextureSets.makeReadSet = [&](vantil::RenderDevice*) {
        setsMade++;
        return std::unique_ptr<vantil::RenderDescriptorSetBuilder>();
    };
    // The copied lambda captures the same counter by reference, so read and write sets are counted
    // together.
    fakes.pooledTextureSets.makeWriteSet = fakes.pooledTextureSets.makeReadSet;
    std::uint32_t miInterrupt = 0;
    State state(nullptr, &miInterrupt, [] {});
    state.setup(fakes.externals());
    state.texturePool.use(device.get(), false, 32, 32, false);
    EXPECT_EQ(setsMade, 2);
    state.framebufferManager.texturePool.use(device.get(), true, 32, 32, false);
    // The second pool adds its own two sets rather than sharing the first pool's.
    EXPECT_EQ(setsMade, 4);
}

} // namespace
} // namespace Ostrel
