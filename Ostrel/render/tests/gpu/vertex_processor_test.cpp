// The vertex processor on lavapipe: a Workload's uploaded draw data through
// both passes against the CPU reference, the part a second bind takes, and
// the passes and group counts it records.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recording_command_list.h"
#include "vertex_fixture.h"

namespace Ostrel {
namespace {

using VertexProcessorTest = test::VertexPassTest;

// Runs draw data through the vertex processor and checks values, incremental work and recorded
// commands. The first two tests submit, process and compare with the CPU reference on the device;
// the last records into a list that only notes the commands. The fill level of the outputs, in
// bytes, links them: bind derives from it where the next pass starts.
TEST_F(VertexProcessorTest, WeightsZeroAndOneGiveTheCpuTransformOfTheDrawData) {
    const DrawData data = reference::vertexInput(70);
    submitDrawData(data);
    process(0.0f, 1.0f);
    expectReference(data, 1.0f);
    EXPECT_EQ(workload->outputBuffer(OutputBuffer::screenPositions).used, 70u * 16);
    EXPECT_EQ(workload->outputBuffer(OutputBuffer::textureCoordinates).used, 70u * 8);
    EXPECT_EQ(workload->outputBuffer(OutputBuffer::colors).used, 70u * 16);
    expectNoValidationErrors();
}

TEST_F(VertexProcessorTest, ASecondBindProcessesOnlyTheVerticesAddedSince) {
    submitDrawData(reference::vertexInput(40));
    process(0.0f, 1.0f);
    // 55 vertices still fit the outputs grown for 40 (half again), so their
    // fill levels carry over.
    const DrawData more = reference::vertexInput(55);
    submitDrawData(more);
    // Read after the submit and before the next bind: 40 * 16 = 640 bytes are still marked as
    // filled.
    ASSERT_EQ(workload->outputBuffer(OutputBuffer::screenPositions).used, 40u * 16);
    process(0.0f, 1.0f);
    // The start is 640 / 16 = 40, which leaves 55 - 40 = 15 vertices.
    EXPECT_EQ(processor->processConstants.vertexStart, 40u);
    EXPECT_EQ(processor->processConstants.vertexCount, 15u);
    expectReference(more, 1.0f);
}

// Group counts round up, so 65 vertices take 2 groups and 130 take 3. A pass without work records
// no dispatch, not one of zero groups.
TEST_F(VertexProcessorTest, PassesAreRecordedOnlyForWorkInGroupsOf64) {
    const struct {
        const char* what;
        std::uint32_t vertices;
        std::uint32_t modified; // 8-byte entries
        std::uint32_t alreadyProcessed;
        std::vector<std::string> dispatches;
    } rows[] = {
        {"64 vertices", 64, 0, 0, {"dispatch 1 1 1"}},
        {"65 vertices", 65, 0, 0, {"dispatch 2 1 1"}},
        {"nothing", 0, 0, 0, {}},
        {"no new vertices, modifications", 10, 3, 10, {"dispatch 1 1 1"}},
        {"both passes", 130, 65, 0, {"dispatch 3 1 1", "dispatch 2 1 1"}},
    };
    for (const auto& row : rows) {
        Workload recorded;
        recorded.drawData.worldIndices.assign(row.vertices, 0);
        // An entry is two 32-bit values, so 3 modifications need 6 elements.
        recorded.drawData.modifyPosUints.assign(row.modified * 2, 0);
        recorded.updateDrawRanges();
        recorded.uploadDrawData(worker.get(), drawDataUploader.get());
        drawDataUploader->waitForUploads();
        recorded.ensureOutputBuffers(worker.get());
        // Stands in for an earlier pass. With 10 vertices, 160 bytes leave none new, and only the
        // modifications are dispatched.
        recorded.outputBuffer(OutputBuffer::screenPositions).used = row.alreadyProcessed * 16;

        test::RecordingCommandList commands;
        // The uploads above used the fixture's worker; this one sends the pass's commands to the
        // recording list.
        test::FakeRenderWorker recorder(log, device.get(), &commands);
        GPUVertexProcessor pass(device.get());
        pass.bind(recorded, 0.0f, 1.0f);
        pass.record(&recorder, library.get(), recorded);
        EXPECT_EQ(commands.matching("dispatch"), row.dispatches) << row.what;
        // Two barrier calls go with each dispatch, and a row without dispatches must have none.
        EXPECT_EQ(commands.matching("barriers").size(), 2 * row.dispatches.size()) << row.what;
    }
}

} // namespace
} // namespace Ostrel
