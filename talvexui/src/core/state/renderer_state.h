#pragma once
// The render context's area of the UI process state (renderer_context.cpp,
// texture_packs.cpp): the services the program connects, the device's MSAA
// level and the texture-pack action queue.

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdint>

#include "talvexui/renderer_context.h"

namespace talvexui::detail {

struct RendererState {
    // Set by their owners at start-up, before the renderer starts; read on
    // the Gfx Thread.
    renderer::RendererContextServices services;
    // Written when a render context is built, read by the settings pages.
    std::atomic<std::int32_t> max_msaa_level {0};
    // Producers: the mod system's threads. Consumer: the Gfx Thread.
    moodycamel::ConcurrentQueue<renderer::TexturePackAction> texture_pack_actions {1024};
};

RendererState& renderer_state();

} // namespace talvexui::detail
