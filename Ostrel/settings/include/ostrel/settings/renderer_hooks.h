#pragma once
// The three slots through which the UI runs inside the renderer: the init
// hook during the renderer's set-up (with the render interface and device),
// the frame hook in the present step (with the command list and the
// swap-chain framebuffer, before the present) and the shutdown hook during the
// teardown. Null until the UI installs them.
//
// The UI writes the slots once, before the renderer is set up; the renderer
// only reads them afterwards (the slots are atomic, so a late write is still
// seen whole).

namespace vantil {
class RenderCommandList;
class RenderDevice;
class RenderFramebuffer;
class RenderInterface;
} // namespace vantil

namespace Ostrel {

using RendererInitHook = void (*)(vantil::RenderInterface* renderInterface, vantil::RenderDevice* device);
using RendererFrameHook = void (*)(vantil::RenderCommandList* commandList, vantil::RenderFramebuffer* framebuffer);
using RendererShutdownHook = void (*)();

RendererInitHook getInitHook();
RendererFrameHook getFrameHook();
RendererShutdownHook getShutdownHook();

void setInitHook(RendererInitHook hook);
void setFrameHook(RendererFrameHook hook);
void setShutdownHook(RendererShutdownHook hook);

} // namespace Ostrel
