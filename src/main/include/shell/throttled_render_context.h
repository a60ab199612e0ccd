#pragma once
// The render context the shell hands to the runtime: the UI framework's
// renderer context behind a thin wrapper that forwards every operation
// unchanged, except the placeholder frames the VI Thread asks for while no
// game runs. Those reach the renderer at most once every 100 ms, so the
// launcher is drawn at ten frames a second at most instead of sixty.
//
// Thread safety: none needed. Only the Gfx Thread creates and calls a render
// context.

#include "nucleon/base/callbacks.h"
#include "nucleon/renderer_context.h"
#include "nucleon/time_source.h"

#include <cstdint>
#include <memory>

namespace shell {

// Least time between two placeholder frames that reach the renderer.
inline constexpr std::uint64_t placeholder_frame_interval_ns = 100'000'000;

class ThrottledRenderContext final : public nucleon::renderer::RendererContext {
public:
    // Owns `inner` (never null) and destroys it with itself. The time is read
    // from `clock`, or from the runtime's current time source when null.
    explicit ThrottledRenderContext(std::unique_ptr<nucleon::renderer::RendererContext> inner, nucleon::TimeSource* clock = nullptr);

    bool valid() const override;
    std::uint32_t get_setup_result() const override;
    std::uint32_t get_chosen_api() const override;
    bool update_config(const nucleon::renderer::GraphicsConfig& old_config, const nucleon::renderer::GraphicsConfig& new_config) override;
    void enable_present_early() override;
    void send_dl(const nucleon::OSTask& task) override;
    // Forwarded when it is the first one, or when at least 100 ms have passed
    // since the last one that was forwarded; dropped otherwise.
    void send_dummy_workload(std::uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    std::uint32_t get_display_framerate() override;
    float get_resolution_scale() override;

    nucleon::renderer::RendererContext& inner() { return *inner_; }

private:
    std::unique_ptr<nucleon::renderer::RendererContext> inner_;
    nucleon::TimeSource* clock_;
    bool forwarded_any_ = false;
    std::uint64_t last_forward_ns_ = 0;
};

// ---- The renderer callback -------------------------------------------------------

// The UI framework's render-context creation: guest memory, the main window,
// a mode value (the shell always passes 2) and the developer-mode flag.
using UiRenderContextFactory = std::unique_ptr<nucleon::renderer::RendererContext>(std::uint8_t* rdram, nucleon::WindowHandle window, std::int32_t mode, bool developer_mode);

// The mode value the shell creates the UI's render context with.
inline constexpr std::int32_t ui_render_context_mode = 2;

// Sets the UI framework's creation function; the program entry calls it once
// before the runtime starts its threads.
void set_ui_render_context_factory(UiRenderContextFactory* factory);

// The shell's create-render-context callback, called once on the Gfx Thread:
// creates the UI's render context and returns it wrapped in a
// ThrottledRenderContext. Without a creation function set, or when it
// creates nothing, the process ends (status 1) after saying so.
std::unique_ptr<nucleon::renderer::RendererContext> create_render_context(std::uint8_t* rdram, nucleon::WindowHandle window, bool developer_mode);

// The renderer callback table of the runtime start record.
nucleon::RendererCallbacks renderer_callbacks();

} // namespace shell
