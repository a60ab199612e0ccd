// Creation of the render context, graphics API names, and the runtime's copy
// of the graphics configuration.
#include "nucleon/renderer_context.h"

#include "events_internal.h"
#include "nucleon/errors.h"
#include "nucleon/graphics_config.h"

#include <mutex>

namespace nucleon {

namespace {

// Written once at runtime start, before the Gfx Thread exists.
RendererCallbacks g_renderer_callbacks {};

struct ConfigState {
    std::mutex mutex;
    renderer::GraphicsConfig current;
};

// Created before the program's entry needs it and never destroyed: settings
// may be stored until the process exits.
ConfigState& config_state() {
    static auto* s = new ConfigState();
    return *s;
}

} // namespace

void reset_renderer_callbacks() {
    g_renderer_callbacks = RendererCallbacks {};
}

namespace renderer {

void store_renderer_callbacks(const RendererCallbacks& callbacks) {
    g_renderer_callbacks = callbacks;
}

std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window, bool developer_mode) {
    if (g_renderer_callbacks.create_render_context == nullptr) {
        show_error_message("[Error] The mandatory render callback `create_render_context` was not registered");
        NUCLEON_FATAL_EXIT(1);
    }
    return g_renderer_callbacks.create_render_context(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    if (g_renderer_callbacks.get_graphics_api_name != nullptr) {
        return g_renderer_callbacks.get_graphics_api_name(api);
    }
    switch (api) {
    case GraphicsApi::Auto:
        return "Auto";
    case GraphicsApi::D3D12:
        return "D3D12";
    case GraphicsApi::Vulkan:
        return "Vulkan";
    case GraphicsApi::Metal:
        return "Metal";
    }
    return "[Unknown graphics API]";
}

void store_graphics_config(const GraphicsConfig& config) {
    ConfigState& s = config_state();
    std::lock_guard lock(s.mutex);
    s.current = config;
    // Posted under the lock, as the enqueue never waits. The action carries
    // no values: the Gfx Thread reads the configuration current when it
    // handles it.
    post_update_config();
}

GraphicsConfig get_graphics_config() {
    ConfigState& s = config_state();
    std::lock_guard lock(s.mutex);
    return s.current;
}

} // namespace renderer

std::uint32_t get_target_framerate(std::uint32_t default_rate) {
    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
    case renderer::refresh_rate_display:
        return display_refresh_rate();
    case renderer::refresh_rate_manual:
        return static_cast<std::uint32_t>(config.rr_manual_value);
    default:
        return default_rate;
    }
}

namespace test_hooks {
void reset_graphics_config() {
    ConfigState& s = config_state();
    std::lock_guard lock(s.mutex);
    s.current = renderer::GraphicsConfig {};
}
} // namespace test_hooks

} // namespace nucleon
