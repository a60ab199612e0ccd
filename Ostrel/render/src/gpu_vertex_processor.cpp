/*
 * Runs two compute passes over a workload's vertices: one turns the input streams into screen
 * positions, texture coordinates and colors, and the other then overwrites chosen positions.
 * bind() works out which vertices are new, fills the push constants and points both descriptor
 * sets at the workload's buffers; record() then writes the dispatches from those stored constants.
 * Each bind() therefore needs its record() before the next bind(), which replaces the constants.
 * Work is incremental: the `used` size of the output buffers remembers how far earlier calls got.
 */
#include "ostrel/render/gpu_vertex_processor.h"

#include "ostrel/interpreter/render_worker.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {
namespace {

using vantil::RenderBarrierScope;
using vantil::RenderBufferAccess;

// The number of items one dispatched group is taken to handle; the dispatch counts cover
// everything only if the shaders use the same group size.
constexpr std::uint32_t groupSize = 64;

// Rounds up so that a partly filled last group still runs: 64 items need 1 group, 65 need 2, and 0
// need none.
std::uint32_t groups(std::uint32_t count) {
    return (count + groupSize - 1) / groupSize;
}

} // namespace

GPUVertexProcessor::GPUVertexProcessor(vantil::RenderDevice* device)
    : processSet(device), modifySet(device), device(device), placeholder(device) {
}

GPUVertexProcessor::~GPUVertexProcessor() = default;

// Selects the vertices added since the last call. With 1600 bytes of positions used, 100 vertices
// are done; if the workload now has 160, the pass starts at 100 and covers 60. The used sizes
// advance here and not in record(), so a second bind() without new vertices yields a count of 0.
void GPUVertexProcessor::bind(Workload& workload, float prevFrameWeight, float curFrameWeight) {
    Workload::GrowingBuffer& positions = workload.outputBuffer(OutputBuffer::screenPositions);
    Workload::GrowingBuffer& texcoords = workload.outputBuffer(OutputBuffer::textureCoordinates);
    Workload::GrowingBuffer& colors = workload.outputBuffer(OutputBuffer::colors);
    const std::uint64_t vertexCount = workload.drawData.worldIndices.size();
    // A screen position takes 16 bytes, the same figure as the stride bound for the buffer and the
    // step `used` advances by.
    const std::uint64_t first = positions.used / 16;
    std::uint64_t count = vertexCount > first ? vertexCount - first : 0;
    // The capacity is compared with the total vertex count, not just the new ones, because output
    // is written at each vertex's own index from the start of the buffer.
    if (positions.buffer == nullptr || texcoords.buffer == nullptr || colors.buffer == nullptr || positions.capacity < vertexCount * 16) {
        count = 0; // outputs not grown for these vertices: nothing to process
    }
    processConstants.vertexStart = static_cast<std::uint32_t>(first);
    processConstants.vertexCount = static_cast<std::uint32_t>(count);
    processConstants.prevFrameWeight = prevFrameWeight;
    processConstants.curFrameWeight = curFrameWeight;
    positions.used += count * 16;
    texcoords.used += count * 8;
    colors.used += count * 16;
    // A modification takes two uints, so 10 uints make 5 modifications.
    modifyConstants.modifyCount = static_cast<std::uint32_t>(workload.drawData.modifyPosUints.size() / 2);

    vantil::RenderDescriptorSet* set = processSet.get();
    // The first (or, for normals, the second) formatted view of a stream.
    auto formatted = [&](std::uint32_t index, DrawBuffer stream, std::size_t view) {
        placeholder.bindFormatted(set, index, workload.drawBuffer(stream), view);
    };
    auto structured = [&](std::uint32_t index, DrawBuffer stream, std::uint32_t stride) {
        placeholder.bindStructured(set, index, workload.drawBuffer(stream).buffer.get(), stride);
    };
    formatted(processSet.srcPos, DrawBuffer::pos, 0);
    formatted(processSet.srcVel, DrawBuffer::vel, 0);
    formatted(processSet.srcTc, DrawBuffer::tc, 0);
    formatted(processSet.srcTcVel, DrawBuffer::tcVel, 0);
    formatted(processSet.srcCol, DrawBuffer::normColor, 0);
    formatted(processSet.srcNorm, DrawBuffer::normColor, 1);
    formatted(processSet.srcViewProjIndices, DrawBuffer::viewProjIndices, 0);
    formatted(processSet.srcWorldIndices, DrawBuffer::worldIndices, 0);
    formatted(processSet.srcFogIndices, DrawBuffer::fogIndices, 0);
    formatted(processSet.srcLightIndices, DrawBuffer::lightIndices, 0);
    formatted(processSet.srcLightCounts, DrawBuffer::lightCounts, 0);
    formatted(processSet.srcLookAtIndices, DrawBuffer::lookAtIndices, 0);
    structured(processSet.rspViewportVector, DrawBuffer::rspViewports, sizeof(RSPViewport));
    structured(processSet.rspFogVector, DrawBuffer::rspFogs, sizeof(RSPFog));
    structured(processSet.rspLightVector, DrawBuffer::rspLights, sizeof(RSPLight));
    structured(processSet.rspLookAtVector, DrawBuffer::rspLookAts, sizeof(RSPLookAt));
    structured(processSet.viewProjTransforms, DrawBuffer::viewProjTransforms, sizeof(float4x4));
    structured(processSet.worldTransforms, DrawBuffer::worldTransforms, sizeof(float4x4));
    auto output = [&](vantil::RenderDescriptorSet* target, std::uint32_t index, const Workload::GrowingBuffer& buffer,
                      std::uint32_t stride) { placeholder.bindStructured(target, index, buffer.buffer.get(), stride); };
    output(set, processSet.dstPos, positions, 16);
    output(set, processSet.dstTc, texcoords, 8);
    output(set, processSet.dstCol, colors, 16);

    vantil::RenderDescriptorSet* modify = modifySet.get();
    const BufferUploader::UploadTarget& modified = workload.drawBuffer(DrawBuffer::modifyPosUints);
    placeholder.bindFormatted(modify, modifySet.srcModifyPos, modified, 0);
    // Without a list to read, or without positions to write (tested below), the count is set to 0
    // so that record() leaves the second pass out.
    if (modified.buffer == nullptr || modified.views.empty()) {
        modifyConstants.modifyCount = 0;
    }
    output(modify, modifySet.screenPos, positions, 16);
    if (positions.buffer == nullptr) {
        modifyConstants.modifyCount = 0;
    }
}

// The order of the passes matters: modification writes into the positions that the first pass
// produces and would be overwritten if it ran earlier. Either pass is left out when its count is
// 0, so modifications can be applied even when no vertex is new.
void GPUVertexProcessor::record(RenderWorker* worker, ShaderLibrary* shaderLibrary, Workload& workload) {
    vantil::RenderCommandList* commands = worker->getCommandList();
    vantil::RenderBuffer* positions = workload.outputBuffer(OutputBuffer::screenPositions).buffer.get();
    if (processConstants.vertexCount > 0) {
        vantil::RenderBufferBarrier outputs[] = {{positions, RenderBufferAccess::WRITE},
            {workload.outputBuffer(OutputBuffer::textureCoordinates).buffer.get(), RenderBufferAccess::WRITE},
            {workload.outputBuffer(OutputBuffer::colors).buffer.get(), RenderBufferAccess::WRITE}};
        commands->barriers(RenderBarrierScope::COMPUTE, outputs, 3, nullptr, 0);
        commands->setPipeline(shaderLibrary->rspProcess.pipeline.get());
        commands->setComputePipelineLayout(shaderLibrary->rspProcess.pipelineLayout.get());
        commands->setComputePushConstants(0, &processConstants);
        commands->setComputeDescriptorSet(processSet.get(), 0);
        commands->dispatch(groups(processConstants.vertexCount), 1, 1);
        // The same three barriers are reused with read access, which makes the graphics stage wait
        // for the compute writes before it reads the vertices.
        for (vantil::RenderBufferBarrier& barrier : outputs) {
            barrier.accessBits = RenderBufferAccess::READ;
        }
        commands->barriers(RenderBarrierScope::GRAPHICS, outputs, 3, nullptr, 0);
    }
    if (modifyConstants.modifyCount > 0) {
        // The first pass may just have handed the positions to graphics for reading. This takes
        // them back for compute writing and orders the second dispatch after the first one's
        // writes.
        vantil::RenderBufferBarrier output {positions, RenderBufferAccess::WRITE};
        commands->barriers(RenderBarrierScope::COMPUTE, &output, 1, nullptr, 0);
        commands->setPipeline(shaderLibrary->rspModify.pipeline.get());
        commands->setComputePipelineLayout(shaderLibrary->rspModify.pipelineLayout.get());
        commands->setComputePushConstants(0, &modifyConstants);
        commands->setComputeDescriptorSet(modifySet.get(), 0);
        commands->dispatch(groups(modifyConstants.modifyCount), 1, 1);
        output.accessBits = RenderBufferAccess::READ;
        commands->barriers(RenderBarrierScope::GRAPHICS, &output, 1, nullptr, 0);
    }
}

} // namespace Ostrel
