#include "ostrel/settings/renderer_hooks.h"

#include <atomic>

namespace Ostrel {

namespace {

// Process-wide, constant-initialised: the UI may install its hooks before any
// renderer object exists.
std::atomic<RendererInitHook> initHook{nullptr};
std::atomic<RendererFrameHook> frameHook{nullptr};
std::atomic<RendererShutdownHook> shutdownHook{nullptr};

} // namespace

RendererInitHook getInitHook() {
    return initHook.load(std::memory_order_acquire);
}

RendererFrameHook getFrameHook() {
    return frameHook.load(std::memory_order_acquire);
}

RendererShutdownHook getShutdownHook() {
    return shutdownHook.load(std::memory_order_acquire);
}

void setInitHook(RendererInitHook hook) {
    initHook.store(hook, std::memory_order_release);
}

void setFrameHook(RendererFrameHook hook) {
    frameHook.store(hook, std::memory_order_release);
}

void setShutdownHook(RendererShutdownHook hook) {
    shutdownHook.store(hook, std::memory_order_release);
}

} // namespace Ostrel
