#include "ostrel/framebuffer_renderer_services.h"

#include "ostrel/gpu_framebuffer_renderer.h"
#include "ostrel/render_worker.h"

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
