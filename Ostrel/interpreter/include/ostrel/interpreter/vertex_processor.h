#pragma once
// The compute pre-pass that transforms, lights and projects a Workload's
// recorded vertices on the GPU into the streams the raster pipelines draw.
//
// Declared here as the operations the State uses; GPUVertexProcessor
// (ostrel_render, ostrel/render/gpu_vertex_processor.h) implements it (the State
// makes it through its services, see state.h).

namespace Ostrel {

class RenderWorker;
class ShaderLibrary;
struct Workload;

class VertexProcessor {
public:
    virtual ~VertexProcessor() = default;
    // Takes the vertices recorded since the last bind of this Workload, with
    // the weights of the previous and the current frame ((0, 1) draws the
    // frame as recorded), and advances the outputs' fill levels.
    virtual void bind(Workload& workload, float prevFrameWeight, float curFrameWeight) = 0;
    // Records the passes of the last bind into the worker's list.
    virtual void record(RenderWorker* worker, ShaderLibrary* shaderLibrary, Workload& workload) = 0;
};

} // namespace Ostrel
