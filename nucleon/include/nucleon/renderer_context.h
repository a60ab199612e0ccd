#pragma once
// The renderer as the console runtime sees it: one abstract render context.
//
// The runtime knows nothing of what lies behind it — no device, no window
// surface, no display-list decoding. The application shell creates the
// context on request (its create-render-context callback); the Gfx Thread
// owns it and is the only thread that ever calls it. The runtime hands it
// task records, screen updates (the presented VI registers, see vi.h),
// placeholder frames and configuration changes, and reads back a few facts
// for its own status.

#include "nucleon/base/callbacks.h"
#include "nucleon/graphics_config.h"
#include "nucleon/tasks.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nucleon {

// Graphics API codes.
enum class GraphicsApi : std::int32_t {
    Auto = 0,
    D3D12 = 1,
    Vulkan = 2,
    Metal = 3,
};

// Why a render context could not set the renderer up (get_setup_result).
enum class RendererSetupError : std::uint32_t {
    None = 0,
    DynamicLibrariesFailed = 1, // the renderer's libraries did not load
    ApiUnsupported = 2,         // the chosen API does not exist on this platform
    ApiInitFailed = 3,          // the chosen API failed to initialise
    NoCompatibleDevice = 4,     // no graphics device can run the renderer
};

// Called only on the Gfx Thread, which owns the context and deletes it
// through the virtual destructor when it ends. Operations in the order of the
// interface's slots.
class RendererContext {
public:
    virtual ~RendererContext() = default;

    // True when the renderer is up; asked once after creation.
    virtual bool valid() const = 0;
    // The set-up error code (RendererSetupError) when not valid. By default
    // the base's own field.
    virtual std::uint32_t get_setup_result() const { return setup_result; }
    // The graphics API the context chose (GraphicsApi code). By default the
    // base's own field.
    virtual std::uint32_t get_chosen_api() const { return chosen_api; }
    // A configuration change: `old_config` is the configuration the renderer
    // last accepted, `new_config` the current one. True when the change was
    // taken (the new one then becomes the old one).
    virtual bool update_config(const renderer::GraphicsConfig& old_config, const renderer::GraphicsConfig& new_config) = 0;
    // Switches the renderer's presentation setting to present early. Never
    // called by the runtime.
    virtual void enable_present_early() = 0;
    // A graphics task (a copy of its record): the renderer interprets the
    // whole display list before it returns.
    virtual void send_dl(const OSTask& task) = 0;
    // A placeholder frame that shows the framebuffer at this console address.
    virtual void send_dummy_workload(std::uint32_t framebuffer) = 0;
    // Presents the frame that get_vi_registers() describes.
    virtual void update_screen() = 0;
    // Tears the renderer down; once, after the main loop has ended.
    virtual void shutdown() = 0;
    // The display's refresh rate in Hz; asked after every screen update.
    virtual std::uint32_t get_display_framerate() = 0;
    // The current resolution scale; asked after every screen update.
    virtual float get_resolution_scale() = 0;

protected:
    RendererContext() = default;
    RendererContext(const RendererContext&) = default;
    RendererContext& operator=(const RendererContext&) = default;

    std::uint32_t setup_result = 0; // returned by the default get_setup_result
    std::uint32_t chosen_api = 0;   // returned by the default get_chosen_api
};

namespace renderer {

using nucleon::RendererContext;

// Stores the shell's renderer callbacks; once at runtime start, before the
// Gfx Thread exists.
void store_renderer_callbacks(const RendererCallbacks& callbacks);

// Creates the render context through the shell's callback; the caller owns
// it. Without a registered callback the process ends (fatal exit, status 1)
// after saying so through the error message.
std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window, bool developer_mode);

// The name of a graphics API: the shell's name callback when it has one,
// otherwise "Auto", "D3D12", "Vulkan", "Metal", or "[Unknown graphics API]".
std::string get_graphics_api_name(GraphicsApi api);

} // namespace renderer

// ---- Renderer status ------------------------------------------------------------
// Written by the Gfx Thread, read by any thread.

// 0 while the renderer is up (or not yet tried); otherwise the set-up error
// code of the context that failed.
std::uint32_t renderer_setup_result();
// The chosen API of the context (GraphicsApi code), 0 before it exists.
std::uint32_t chosen_graphics_api();
// The display refresh rate the renderer last reported; 60 until then.
std::uint32_t display_refresh_rate();
// The resolution scale the renderer last reported; 1.0 until then.
float resolution_scale();

} // namespace nucleon
