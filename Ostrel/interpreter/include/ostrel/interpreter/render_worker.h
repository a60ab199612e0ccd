#pragma once
// A render worker: one command queue with one command list and one fence,
// used strictly as record, submit, wait. Every piece of GPU work of the
// renderer goes through one; a worker belongs to one thread at a time.
//
// Declared here as the operations the interpreter uses; GPURenderWorker
// (ostrel_render, ostrel/render/render_workers.h, beside the renderer's thread
// utilities) implements it.

namespace vantil {
class RenderCommandList;
class RenderDevice;
} // namespace vantil

namespace Ostrel {

class RenderWorker {
public:
    virtual ~RenderWorker() = default;
    // The device the worker was created on.
    virtual vantil::RenderDevice* getDevice() const = 0;
    // The one list recorded and submitted by this worker.
    virtual vantil::RenderCommandList* getCommandList() const = 0;
    // Submits the command list, signalling the worker's fence.
    virtual void execute() = 0;
    // Returns once the last submission has completed on the GPU.
    virtual void wait() = 0;
};

} // namespace Ostrel
