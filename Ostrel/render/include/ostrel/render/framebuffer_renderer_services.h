#pragma once
// What the framebuffer renderer gives the State: its maker, which reads the
// renderer's GPU texture cache.

#include "ostrel/interpreter/state.h"

namespace Ostrel {

// Sets makeFramebufferRenderer (a GPUFramebufferRenderer on the worker's
// device reading textures through gpuTextureCacheAccess); other members
// stay.
void addFramebufferRendererServices(StateServices& services);

} // namespace Ostrel
