/*
 * Checks the life of a frame's workload: reset puts it in a known starting state, draw data is
 * appended to its streams, the draw ranges are updated, the new part of each stream is uploaded,
 * and the ranges are advanced so that the next upload starts where the last ended. Fakes stand in
 * for the render worker, the uploader and the device, and record the uploads and buffer
 * descriptions for the tests to inspect. The tests also pin what a reset must keep, namely
 * allocated storage and the default entries at index 0. Warning formatting is covered at the end.
 */
#include <gtest/gtest.h>

#include "fake_services.h"
#include "null_render_device.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {
namespace {

using test::CallLog;
using test::FakeBufferUploader;
using test::FakeRenderWorker;
using vantil::RenderBufferFlags;
using vantil::RenderFormat;

// Index 0 of these streams is a usable default after a reset: identity matrices, a viewport of
// scale 1 and no translation, and one matrix group. The first transform appended by a frame
// therefore gets index 1, and code that clears these lists must put the default entry back.
TEST(WorkloadTest, AResetSlotKeepsIndexZeroOfEveryTransformStream) {
    Workload workload;
    workload.reset();
    const DrawData& d = workload.drawData;
    ASSERT_EQ(d.viewTransforms.size(), 1u);
    EXPECT_TRUE(isIdentity(d.viewTransforms[0]));
    ASSERT_EQ(d.projTransforms.size(), 1u);
    EXPECT_TRUE(isIdentity(d.projTransforms[0]));
    ASSERT_EQ(d.viewProjTransforms.size(), 1u);
    EXPECT_TRUE(isIdentity(d.viewProjTransforms[0]));
    ASSERT_EQ(d.worldTransforms.size(), 1u);
    EXPECT_TRUE(isIdentity(d.worldTransforms[0]));
    ASSERT_EQ(d.rspViewports.size(), 1u);
    EXPECT_EQ(d.rspViewports[0].scale, (float3 {1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(d.rspViewports[0].translate, (float3 {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(d.viewportClipRatios, (std::vector<std::array<std::int16_t, 4>> {{1, 1, -1, -1}}));
    EXPECT_EQ(d.viewportOrigins, std::vector<std::uint16_t> {0});
    ASSERT_EQ(d.transformGroups.size(), 1u);
    // The default group is not zero-filled: its id is all ones and several modes are non-zero, so
    // clearing it to zero bytes would fail here.
    const MatrixGroup& group = d.transformGroups[0];
    EXPECT_EQ(group.id, 0xFFFFFFFFu);
    EXPECT_EQ(group.key, 1);
    EXPECT_EQ(group.POS, 2);
    EXPECT_EQ(group.PERSP, 2);
    EXPECT_EQ(group.VERT, 0);
    EXPECT_EQ(group.TILE, 2);
    EXPECT_EQ(group.ORDER, 1);
    EXPECT_EQ(group.EDIT, 0);
    // These lists run parallel to the transforms, so each needs its own entry at index 0 to stay
    // aligned with them.
    for (const auto* list :
        {&d.worldGroupIndices, &d.viewProjGroupIndices, &d.worldSegmentedAddresses, &d.worldPhysicalAddresses, &d.worldVertexStarts}) {
        EXPECT_EQ(*list, std::vector<std::uint32_t> {0});
    }
    // Streams without a default entry start empty, so their first element is at index 0.
    EXPECT_TRUE(d.pos.empty());
    EXPECT_TRUE(d.faceIndices.empty());
    EXPECT_TRUE(d.rdpTiles.empty());
}

// The storage of a slot is reused from frame to frame. A reset must clear the contents without
// giving the memory back, or each frame would allocate again.
TEST(WorkloadTest, AnEmptyFrameKeepsOneResetPairAndItsStorage) {
    Workload workload;
    workload.reset();
    // Each field gets a value that differs from its reset state, so a field that reset forgets
    // shows up below.
    workload.fbPairs[0].colorAddress = 0x100000;
    workload.fbPairs[0].fillOnly = false;
    workload.fbPairs[0].drawColorArea = FixedRect(0, 0, 40, 40);
    workload.fbPairs[0].startOperations.resize(3);
    workload.fbPairs.emplace_back();
    workload.fbPairCount = 2;
    workload.fbPairsFlushed = 2;
    workload.drawData.pos.assign(300, 1.0f);
    // Capacities are read before the reset, since the exact figures depend on the library's growth
    // policy.
    const std::size_t posCapacity = workload.drawData.pos.capacity();
    const std::size_t operationsCapacity = workload.fbPairs[0].startOperations.capacity();

    workload.resetWithNumber(17);
    EXPECT_EQ(workload.frameNumber, 17u);
    EXPECT_EQ(workload.fbPairCount, 0u);
    EXPECT_EQ(workload.fbPairsFlushed, 0u);
    // The pair list keeps at least one element while fbPairCount is 0. The count, not the size of
    // the list, tells how many pairs the frame uses.
    ASSERT_GE(workload.fbPairs.size(), 1u);
    EXPECT_GE(workload.fbPairs.capacity(), 2u);
    const FramebufferPair& pair = workload.fbPairs[0];
    EXPECT_EQ(pair.colorAddress, 0u);
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_TRUE(pair.drawColorArea.isNull());
    EXPECT_TRUE(pair.startOperations.empty());
    // An equal capacity shows that the pair was cleared in place; assigning a fresh pair could
    // drop its operation storage.
    EXPECT_EQ(pair.startOperations.capacity(), operationsCapacity);
    EXPECT_TRUE(workload.drawData.pos.empty());
    EXPECT_EQ(workload.drawData.pos.capacity(), posCapacity);
}

// Everything gathered during a frame is filled first and then reset. A member added to the
// workload needs a line in both halves, or stale data could pass into the next frame unnoticed.
TEST(WorkloadTest, ResetClearsTheFramesCountersAndLists) {
    Workload workload;
    workload.reset();
    workload.gameCallCount = 9;
    workload.gameRate = 30;
    workload.workloadId = 4;
    workload.testZIndexCount = 6;
    workload.ditherNoiseStrength = 0.5f;
    workload.addTileWarning("tile", 3);
    workload.commandRanges.push_back({});
    workload.presetLights.push_back({});
    workload.transformAddressMap.emplace(0x80100000, 1);
    workload.secondaryAddressMap.emplace(0x80100000, 1);
    workload.ramChanges.add(1, 0x100, nullptr, 0);
    workload.drawData.pos.assign(6, 0.0f);
    // Updating takes the end of the range to 6 and advancing moves its start there too. Without
    // the advance the start would still be 0, and the check after the reset would prove nothing.
    workload.updateDrawRanges();
    workload.advanceDrawRanges();
    workload.outputBuffer(OutputBuffer::screenPositions).used = 64;
    workload.outputBuffer(OutputBuffer::worldNormals).used = 64;

    workload.reset();
    EXPECT_EQ(workload.gameCallCount, 0u);
    EXPECT_EQ(workload.gameRate, 0u);
    EXPECT_EQ(workload.workloadId, 0u);
    EXPECT_EQ(workload.testZIndexCount, 0u);
    // The neutral strength is 1, not 0, so this member cannot be cleared along with the counters.
    EXPECT_EQ(workload.ditherNoiseStrength, 1.0f);
    EXPECT_TRUE(workload.warnings.empty());
    EXPECT_TRUE(workload.commandRanges.empty());
    EXPECT_TRUE(workload.presetLights.empty());
    EXPECT_TRUE(workload.transformAddressMap.empty());
    EXPECT_TRUE(workload.secondaryAddressMap.empty());
    EXPECT_TRUE(workload.ramChanges.entries.empty());
    EXPECT_EQ(workload.range(DrawStream::pos).start, 0u);
    EXPECT_EQ(workload.range(DrawStream::pos).end, 0u);
    EXPECT_EQ(workload.outputBuffer(OutputBuffer::screenPositions).used, 0u);
    EXPECT_EQ(workload.outputBuffer(OutputBuffer::worldNormals).used, 0u);
}

// The draw-data uploads, in stream order.
TEST(WorkloadTest, UploadsCarryEachStreamsElementSizeFlagsAndViews) {
    const RenderBufferFlags formatted = RenderBufferFlags::FORMATTED;
    const RenderBufferFlags formattedStorage = RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE;
    const RenderBufferFlags storage = RenderBufferFlags::STORAGE;
    // One row per upload, in the order submitted. The stride is the size of one element in bytes,
    // and the views are the typed formats through which shaders read the buffer. normColor has two
    // views, so the same bytes can be read as unsigned or signed.
    const struct {
        DrawBuffer buffer;
        std::uint64_t stride;
        RenderBufferFlags flags;
        std::vector<RenderFormat> views;
    } expected[] = {
        {DrawBuffer::pos, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawBuffer::vel, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawBuffer::tc, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawBuffer::tcVel, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawBuffer::normColor, 1, formattedStorage, {RenderFormat::R8_UINT, RenderFormat::R8_SINT}},
        {DrawBuffer::viewProjIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawBuffer::worldIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawBuffer::fogIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawBuffer::lightIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawBuffer::lightCounts, 1, formattedStorage, {RenderFormat::R8_UINT}},
        {DrawBuffer::lookAtIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawBuffer::faceIndices, 4, RenderBufferFlags::INDEX | RenderBufferFlags::STORAGE, {}},
        {DrawBuffer::modifyPosUints, 4, formatted, {RenderFormat::R32_UINT}},
        {DrawBuffer::rdpParams, 128, storage, {}},
        {DrawBuffer::dynamicRenderParams, 20, storage, {}},
        {DrawBuffer::rdpTiles, 64, storage, {}},
        {DrawBuffer::rspViewports, 24, storage, {}},
        {DrawBuffer::rspFogs, 8, storage, {}},
        {DrawBuffer::rspLights, 48, storage, {}},
        {DrawBuffer::rspLookAts, 24, storage, {}},
        {DrawBuffer::triPos, 4, RenderBufferFlags::VERTEX, {}},
        {DrawBuffer::triTc, 4, RenderBufferFlags::VERTEX, {}},
        {DrawBuffer::triCol, 4, RenderBufferFlags::VERTEX, {}},
    };

    CallLog log;
    // No device is passed here, and the table accordingly expects no ray-tracing flag on the face
    // indices.
    FakeRenderWorker worker(log);
    FakeBufferUploader uploader(log, "uploader");
    Workload workload;
    workload.reset();
    workload.drawData.pos.assign(9, 0.0f);
    workload.drawData.rspFogs.resize(2);
    workload.updateDrawRanges();
    workload.uploadDrawData(&worker, &uploader);

    ASSERT_EQ(uploader.submissions.size(), 1u);
    const auto& uploads = uploader.submissions[0];
    // Checked before the loop because the table is indexed by upload number; streams with no data
    // are submitted too.
    ASSERT_EQ(uploads.size(), std::size(expected));
    for (std::size_t i = 0; i < uploads.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uploads[i].target, &workload.drawBuffer(expected[i].buffer));
        EXPECT_EQ(uploads[i].stride, expected[i].stride);
        EXPECT_EQ(uploads[i].bufferFlags, expected[i].flags);
        EXPECT_EQ(uploads[i].viewFormats, expected[i].views);
    }
    EXPECT_EQ(uploads[0].data, workload.drawData.pos.data());
    // Ranges count elements, not bytes or vertices: nine floats end at 9.
    EXPECT_EQ(uploads[0].end, 9u);
    // Index 17 is the row of rspFogs in the table above, so inserting a stream before it shifts
    // this number.
    EXPECT_EQ(uploads[17].data, workload.drawData.rspFogs.data());
    EXPECT_EQ(uploads[17].end, 2u);
    EXPECT_EQ(uploads[16].end, 1u); // the default viewport
}

// A device that keeps the description of every buffer asked of it.
class BufferRecordingDevice : public vantil::test::NullRenderDevice {
public:
    std::unique_ptr<vantil::RenderBuffer> createBuffer(const vantil::RenderBufferDesc& desc) override {
        made.push_back(desc);
        // The description is all the tests need, so no buffer is made and callers get null.
        return nullptr;
    }
    std::vector<vantil::RenderBufferDesc> made;
};

// The face indices and the world positions feed ray-tracing builds: they are
// made as their inputs exactly when the device has ray tracing.
TEST(WorkloadTest, AccelerationStructureInputsFollowTheDevicesRaytracing) {
    for (const bool raytracing : {false, true}) {
        SCOPED_TRACE(raytracing ? "with ray tracing" : "without ray tracing");
        BufferRecordingDevice device;
        device.capabilities.raytracing = raytracing;
        CallLog log;
        FakeRenderWorker worker(log, &device);
        FakeBufferUploader uploader(log, "uploader");
        Workload workload;
        workload.reset();
        // Enough for one triangle: three face indices and three world indices.
        workload.drawData.faceIndices.assign(3, 0);
        workload.drawData.worldIndices.assign(3, 0);
        workload.updateDrawRanges();
        workload.uploadDrawData(&worker, &uploader);
        // Output buffers are created through the worker's device, while the draw buffers go to the
        // fake uploader. That is why the device records output buffers only.
        workload.ensureOutputBuffers(&worker);

        ASSERT_EQ(uploader.submissions.size(), 1u);
        for (const BufferUploader::Upload& upload : uploader.submissions[0]) {
            const bool input = vantil::hasAny(upload.bufferFlags, RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT);
            // Both sides are compared as booleans, so this also fails if some other upload carries
            // the flag, or if the face indices carry it without ray tracing.
            EXPECT_EQ(input, raytracing && upload.target == &workload.drawBuffer(DrawBuffer::faceIndices)) << "upload " << upload.stride;
        }
        // Screen positions, texture coordinates, colours, world positions,
        // normals, velocities (no test-Z indices: none were written).
        ASSERT_EQ(device.made.size(), 6u);
        for (std::size_t i = 0; i < device.made.size(); i++) {
            // Index 3 is the world positions in the order listed above; the other five must never
            // carry the flag.
            EXPECT_EQ(vantil::hasAny(device.made[i].flags, RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT), raytracing && i == 3)
                << "output buffer " << i;
        }
    }
}

// An upload sends the part of each stream between the start and end of its range. The order
// matters: update after appending, upload, then advance. Skipping the advance would send the old
// elements again.
TEST(WorkloadTest, OnlyRangesAddedSinceTheLastUploadGoAgain) {
    CallLog log;
    FakeRenderWorker worker(log);
    FakeBufferUploader uploader(log, "uploader");
    Workload workload;
    workload.reset();
    workload.drawData.faceIndices.assign(6, 1);
    workload.updateDrawRanges();
    workload.uploadDrawData(&worker, &uploader);
    workload.advanceDrawRanges();
    // Six indices were uploaded and three are added, so the second range must run from 6 to 9.
    workload.drawData.faceIndices.insert(workload.drawData.faceIndices.end(), 3, 2);
    workload.updateDrawRanges();
    workload.uploadDrawData(&worker, &uploader);

    ASSERT_EQ(uploader.submissions.size(), 2u);
    // Index 11 is the place of faceIndices in the upload order. Both submissions list the streams
    // in the same order, so the number holds for the second one too.
    const BufferUploader::Upload& second = uploader.submissions[1][11];
    EXPECT_EQ(second.target, &workload.drawBuffer(DrawBuffer::faceIndices));
    EXPECT_EQ(second.begin, 6u);
    EXPECT_EQ(second.end, 9u);
    // Streams that did not grow are an empty range.
    EXPECT_EQ(uploader.submissions[1][0].begin, uploader.submissions[1][0].end);
}

TEST(WorkloadTest, WarningsAreFormattedAndKeepTheirTile) {
    Workload workload;
    workload.addTileWarning("Tile exceeds TMEM", 4);
    ASSERT_EQ(workload.warnings.size(), 1u);
    EXPECT_EQ(workload.warnings[0].kind, Warning::Tile);
    EXPECT_EQ(workload.warnings[0].index, 4u);
    EXPECT_EQ(workload.warnings[0].message, "Tile exceeds TMEM");

    // The 300 characters check that a long message is neither cut short nor limited by a small
    // fixed buffer.
    const std::string longText(300, 'x');
    const Warning warning = Warning::format("Load %u of %s at 0x%08X", 7u, longText.c_str(), 0x80100000u);
    EXPECT_EQ(warning.message, "Load 7 of " + longText + " at 0x80100000");
    // Formatted output of length zero must give an empty message, with no stray terminator in it.
    EXPECT_TRUE(Warning::format("%s", "").message.empty());
}

} // namespace
} // namespace Ostrel
