/*
 * Installs the factory that builds a GPUFramebufferRenderer on the worker's device, or on a null
 * device without a worker, and hooks up texture cache access before handing it over as a plain
 * FramebufferRenderer.
 */
#include "ostrel/render/framebuffer_renderer_services.h"

#include "ostrel/interpreter/render_worker.h"
#include "ostrel/render/gpu_framebuffer_renderer.h"

namespace Ostrel {

void addFramebufferRendererServices(StateServices& services) {
    services.makeFramebufferRenderer = [](RenderWorker* worker, bool, UserConfiguration::GraphicsAPI,
                                           ShaderLibrary* shaderLibrary) -> std::unique_ptr<FramebufferRenderer> {
        auto renderer = std::make_unique<GPUFramebufferRenderer>(worker != nullptr ? worker->getDevice() : nullptr, shaderLibrary);
        renderer->textureCacheAccess = gpuTextureCacheAccess();
        return renderer;
    };
}

} // namespace Ostrel
