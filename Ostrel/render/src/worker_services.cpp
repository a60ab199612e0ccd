/*
 * Fills a StateServices with callbacks that create the GPU-backed objects and return them through
 * their base class pointers, so code using the services need not name the GPU classes.
 */
#include "ostrel/render/worker_services.h"

#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/gpu_vertex_processor.h"
#include "ostrel/render/render_workers.h"

namespace Ostrel {

void addWorkerServices(StateServices& services) {
    services.makeVertexProcessor = [](vantil::RenderDevice* device) -> std::unique_ptr<VertexProcessor> {
        return std::make_unique<GPUVertexProcessor>(device);
    };
    services.makeFramebufferCache = [](vantil::RenderDevice* device) -> std::unique_ptr<FramebufferCache> {
        return std::make_unique<GPUFramebufferCache>(device);
    };
    services.makeRenderTargetManager = []() -> std::unique_ptr<RenderTargetManager> { return std::make_unique<GPURenderTargetManager>(); };
    services.makeRenderTarget = [](std::uint32_t address, RenderTargetType type, const vantil::RenderMultisampling& multisampling,
                                    bool usesHDR) -> std::unique_ptr<RenderTarget> {
        return std::make_unique<GPURenderTarget>(address, type, multisampling, usesHDR);
    };
    services.executeOnWorker = [](RenderWorker* worker, const std::function<void()>& record) {
        // The execution object is constructed before `record` runs and destroyed after it returns,
        // or if it throws, so all recording has to happen inside that call.
        RenderWorkerExecution execution(worker);
        record();
    };
}

} // namespace Ostrel
