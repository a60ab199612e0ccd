#include "ostrel/settings/renderer_hooks.h"

#include <atomic>

namespace Ostrel {

namespace {

// The three hook slots, one process-wide record, constant-initialised: the UI
// may install its hooks before any renderer object exists.
struct HookSlots {
    std::atomic<RendererInitHook> init {nullptr};
    std::atomic<RendererFrameHook> frame {nullptr};
    std::atomic<RendererShutdownHook> shutdown {nullptr};
};
constinit HookSlots hookSlots;

} // namespace

RendererInitHook getInitHook() {
    return hookSlots.init.load(std::memory_order_acquire);
}

RendererFrameHook getFrameHook() {
    return hookSlots.frame.load(std::memory_order_acquire);
}

RendererShutdownHook getShutdownHook() {
    return hookSlots.shutdown.load(std::memory_order_acquire);
}

void setInitHook(RendererInitHook hook) {
    hookSlots.init.store(hook, std::memory_order_release);
}

void setFrameHook(RendererFrameHook hook) {
    hookSlots.frame.store(hook, std::memory_order_release);
}

void setShutdownHook(RendererShutdownHook hook) {
    hookSlots.shutdown.store(hook, std::memory_order_release);
}

} // namespace Ostrel
