// Creation of the render context, graphics API names, and the runtime's copy
// of the graphics configuration.
#include "nucleon/renderer_context.h"

#include "events_internal.h"
#include "nucleon/base/errors.h"
#include "nucleon/graphics_config.h"
#include "runtime_state_internal.h"

#include <mutex>

namespace nucleon {

namespace {

// Process-lifetime (runtime_state_internal.h): settings may be stored until
// the process exits.
GraphicsConfigState& config_state() {
    return runtime_state().graphics_config;
}

} // namespace

namespace renderer {

void store_renderer_callbacks(const RendererCallbacks& callbacks) {
    runtime_state().callbacks.renderer = callbacks;
}

std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window, bool developer_mode) {
    const RendererCallbacks& callbacks = runtime_state().callbacks.renderer;
    if (callbacks.create_render_context == nullptr) {
        show_error_message("[Error] The mandatory render callback `create_render_context` was not registered");
        NUCLEON_FATAL_EXIT(1);
    }
    return callbacks.create_render_context(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApi api) {
    const RendererCallbacks& callbacks = runtime_state().callbacks.renderer;
    if (callbacks.get_graphics_api_name != nullptr) {
        return callbacks.get_graphics_api_name(api);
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
    GraphicsConfigState& s = config_state();
    std::lock_guard lock(s.mutex);
    s.current = config;
    // Posted under the lock, as the enqueue never waits. The action carries
    // no values: the Gfx Thread reads the configuration current when it
    // handles it.
    post_update_config();
}

GraphicsConfig get_graphics_config() {
    GraphicsConfigState& s = config_state();
    std::lock_guard lock(s.mutex);
    return s.current;
}

} // namespace renderer

std::uint32_t get_target_framerate(std::uint32_t default_rate) {
    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (renderer::RefreshRateOption {config.rr_option}) {
    case renderer::RefreshRateOption::Display:
        return display_refresh_rate();
    case renderer::RefreshRateOption::Manual:
        return static_cast<std::uint32_t>(config.rr_manual_value);
    default:
        return default_rate;
    }
}

} // namespace nucleon
