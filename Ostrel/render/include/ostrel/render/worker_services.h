#pragma once
// What the workers' layer gives the State: the real vertex processor,
// framebuffer cache, render-target manager and render targets, and the
// workers' execution scope.

#include "ostrel/interpreter/state.h"

namespace Ostrel {

// Sets makeVertexProcessor, makeFramebufferCache, makeRenderTargetManager,
// makeRenderTarget and executeOnWorker; other members stay.
void addWorkerServices(StateServices& services);

} // namespace Ostrel
