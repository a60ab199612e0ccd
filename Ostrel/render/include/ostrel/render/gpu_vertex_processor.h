#pragma once
// The renderer's VertexProcessor: the compute pre-pass that turns a
// Workload's recorded vertices into the three streams the raster pipelines
// read (screen positions 16 bytes, texture coordinates 8, colours 16 per
// vertex), at a moment between the previous frame (weight 0) and the
// current one (weight 1), then applies the display list's modified screen
// positions.
//
// bind starts at the outputs' fill level, so a second bind within one
// Workload processes only the vertices added since the first. The owner
// grows the outputs (Workload::ensureOutputBuffers) and uploads the draw
// data before it binds. Confined to the owning thread.

#include <memory>

#include "ostrel/interpreter/shader_records.h"
#include "ostrel/interpreter/vertex_processor.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/placeholder_buffer.h"

namespace Ostrel {

class GPUVertexProcessor final : public VertexProcessor {
public:
    // Creates both descriptor sets on the device.
    explicit GPUVertexProcessor(vantil::RenderDevice* device);
    GPUVertexProcessor(const GPUVertexProcessor&) = delete;
    GPUVertexProcessor& operator=(const GPUVertexProcessor&) = delete;
    ~GPUVertexProcessor() override;

    // Takes the vertices past the position output's fill level, advances the
    // three fill levels and writes both sets.
    void bind(Workload& workload, float prevFrameWeight, float curFrameWeight) override;
    // The main pass when the last bind took vertices, the modification pass
    // when the Workload has modified positions; each between a compute
    // barrier making its outputs writable and a graphics one making them
    // readable, in groups of 64.
    void record(RenderWorker* worker, ShaderLibrary* shaderLibrary, Workload& workload) override;

    RSPProcessDescriptorSet processSet;
    RSPModifyDescriptorSet modifySet;
    RSPProcessCB processConstants;
    RSPModifyCB modifyConstants;

private:
    vantil::RenderDevice* device;
    PlaceholderBuffer placeholder;
};

} // namespace Ostrel
