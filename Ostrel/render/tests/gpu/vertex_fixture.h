/*
 * Carries draw data through the vertex passes on a real device and brings the results back for
 * comparison. A test calls submitDrawData, then process, then expectReference or screenPositions.
 * Submitting hands over the ranges added since the last process, and process ends by advancing
 * those ranges, so the pair can be repeated to grow a workload step by step. The readback buffers
 * belong to the latest process call and cover all vertices of the workload, including those
 * computed by earlier calls.
 */
#pragma once
// GPU fixture of the vertex-pass tests: a Workload's draw data through real
// uploaders, the vertex passes recorded on the shader library's fixture, and
// the three outputs read back and compared with the CPU reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "fake_services.h"
#include "library_fixture.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/gpu_vertex_processor.h"
#include "rsp_vertex_reference.h"

namespace Ostrel::test {

using vantil::RenderBufferAccess;
using vantil::RenderBufferFlags;

class VertexPassTest : public LibraryTest {
protected:
    // A fatal assertion in the base SetUp returns from that function only, so the check stops this
    // one from building on a device or list that may not exist.
    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<FakeRenderWorker>(log, device.get(), list.get());
        drawDataUploader = std::make_unique<GPUBufferUploader>(device.get());
        transformsUploader = std::make_unique<GPUBufferUploader>(device.get());
        ownWorkload = std::make_unique<Workload>();
        workload = ownWorkload.get();
        processor = std::make_unique<GPUVertexProcessor>(device.get());
        vertexPass = processor.get();
    }
    // The processor, the workload and the uploaders were set up with the device's raw pointer, so
    // they are released before the base fixture is torn down.
    void TearDown() override {
        processor.reset();
        ownWorkload.reset();
        drawDataUploader.reset();
        transformsUploader.reset();
        LibraryTest::TearDown();
    }

    // Replaces the Workload's streams with `data` and submits them.
    void submitDrawData(const DrawData& data) {
        // The whole data is replaced but the ranges are kept, so vertices that were already
        // processed are not taken up again. New data should therefore begin with the same vertices
        // as the old, as a longer version of it does.
        workload->drawData = data;
        submitDrawData();
    }
    // Hands the streams' new ranges to the uploaders and grows the outputs.
    void submitDrawData() {
        // Has to come first: the range() calls below read what it computes.
        workload->updateDrawRanges();
        workload->uploadDrawData(worker.get(), drawDataUploader.get());
        std::vector<BufferUploader::Upload> transforms(2);
        const struct {
            const std::vector<float4x4>* data;
            DrawStream stream;
            DrawBuffer buffer;
        } streams[] = {{&workload->drawData.viewProjTransforms, DrawStream::viewProjTransforms, DrawBuffer::viewProjTransforms},
            {&workload->drawData.worldTransforms, DrawStream::worldTransforms, DrawBuffer::worldTransforms}};
        for (std::size_t i = 0; i < 2; i++) {
            // Points into the workload's own vector, so drawData should be left alone until
            // process() has waited for the uploads.
            transforms[i].data = streams[i].data->data();
            transforms[i].begin = workload->range(streams[i].stream).start;
            transforms[i].end = workload->range(streams[i].stream).end;
            transforms[i].stride = sizeof(float4x4);
            transforms[i].bufferFlags = RenderBufferFlags::STORAGE;
            transforms[i].target = &workload->drawBuffer(streams[i].buffer);
        }
        transformsUploader->submit(worker.get(), transforms);
        workload->ensureOutputBuffers(worker.get());
    }

    // Uploads, binds and records the passes, then copies the three outputs
    // into buffers the test reads.
    void process(float prevFrameWeight, float curFrameWeight) {
        // Counts all vertices, not just the new ones. After 40 and then 15 more, the position copy
        // spans 55 * 16 = 880 bytes, the first 640 of them from the earlier pass.
        const std::uint64_t count = workload->drawData.worldIndices.size();
        positions = output(count * sizeof(float4), RenderBufferFlags::NONE);
        texcoords = output(count * sizeof(float2), RenderBufferFlags::NONE);
        colors = output(count * sizeof(float4), RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            // The copies and their barriers are recorded ahead of the passes that read the
            // buffers, and the wait sees the uploads finished before recording goes on.
            for (GPUBufferUploader* uploader : {drawDataUploader.get(), transformsUploader.get()}) {
                uploader->recordBarriersBefore(worker.get());
                uploader->recordCopies(worker.get());
                uploader->recordBarriersAfter(worker.get());
                uploader->waitForUploads();
            }
            // bind() comes before record() because it fixes the weights and the part of the
            // vertices that the recorded dispatches work on.
            vertexPass->bind(*workload, prevFrameWeight, curFrameWeight);
            vertexPass->record(worker.get(), library.get(), *workload);
            const struct {
                OutputBuffer source;
                vantil::RenderBuffer* destination;
                std::uint64_t size;
            } copies[] = {{OutputBuffer::screenPositions, positions, count * sizeof(float4)},
                {OutputBuffer::textureCoordinates, texcoords, count * sizeof(float2)},
                {OutputBuffer::colors, colors, count * sizeof(float4)}};
            for (const auto& copy : copies) {
                vantil::RenderBuffer* source = workload->outputBuffer(copy.source).buffer.get();
                // Makes the shader's writes visible to the copy; without it the copy could read
                // the output before the pass has finished.
                const vantil::RenderBufferBarrier toCopy {source, RenderBufferAccess::READ};
                commands.barriers(vantil::RenderBarrierScope::COPY, &toCopy, 1, nullptr, 0);
                commands.copyBufferRegion({copy.destination, 0}, {source, 0}, copy.size);
                const vantil::RenderBufferBarrier toHost {copy.destination, RenderBufferAccess::READ};
                commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
            }
        });
        // Moves the ranges past what was just processed, so that the next submitDrawData starts
        // with the data added after it.
        workload->advanceDrawRanges();
    }

    // The screen positions of the last process().
    std::vector<float4> screenPositions() { return read<float4>(positions, workload->drawData.worldIndices.size()); }

    // Checks all vertices in data, so it must be the data of the last process(): the count comes
    // from here, while the buffers were sized by the workload. The reference takes the current
    // frame's weight alone.
    void expectReference(const DrawData& data, float curFrameWeight) {
        const std::uint32_t count = static_cast<std::uint32_t>(data.worldIndices.size());
        const auto screen = read<float4>(positions, count);
        const auto tc = read<float2>(texcoords, count);
        const auto color = read<float4>(colors, count);
        // The tolerance is relative above a magnitude of 1 and absolute below it. With 1e-4, an
        // expected 300 allows 0.03 and an expected 0.5 allows 0.0001. A NaN fails, since its
        // comparison is false.
        auto near = [](float a, float b, float relative) { return std::fabs(a - b) <= relative * std::max(1.0f, std::fabs(b)); };
        for (std::uint32_t v = 0; v < count; v++) {
            const reference::RSPVertexOutput expected = reference::processVertex(data, v, curFrameWeight);
            for (int i = 0; i < 4; i++) {
                EXPECT_PRED3(near, screen[v][i], expected.position[i], 1e-4f) << "vertex " << v << " position " << i;
                EXPECT_PRED3(near, color[v][i], expected.color[i], 1e-4f) << "vertex " << v << " colour " << i;
            }
            // Texture coordinates get ten times the tolerance of positions and colours.
            EXPECT_PRED3(near, tc[v].x, expected.tc.x, 1e-3f) << "vertex " << v << " s";
            EXPECT_PRED3(near, tc[v].y, expected.tc.y, 1e-3f) << "vertex " << v << " t";
        }
    }

    // Declared before the worker that is given it, so it is destroyed after the worker.
    CallLog log;
    std::unique_ptr<FakeRenderWorker> worker;
    std::unique_ptr<GPUBufferUploader> drawDataUploader;
    std::unique_ptr<GPUBufferUploader> transformsUploader;
    std::unique_ptr<Workload> ownWorkload;
    Workload* workload = nullptr; // the one processed: ownWorkload unless a test points it elsewhere
    std::unique_ptr<GPUVertexProcessor> processor;
    VertexProcessor* vertexPass = nullptr; // the one process() runs: processor unless a test points it elsewhere
    // Set anew by each process() and null before the first, so nothing can be read back until
    // then.
    vantil::RenderBuffer* positions = nullptr;
    vantil::RenderBuffer* texcoords = nullptr;
    vantil::RenderBuffer* colors = nullptr;
};

} // namespace Ostrel::test
