// The throttled render context and the shell's renderer callback.
#include "shell/throttled_render_context.h"

#include "nucleon/base/errors.h"
#include "shell_state_internal.h"

#include <atomic>
#include <utility>

namespace shell {

// Wraps a renderer context that it owns and hands calls straight to it, except placeholder frames,
// which send_dummy_workload thins out by time. The runtime gets create_render_context through
// renderer_callbacks; that function asks the factory held in the shell state for the inner context
// and wraps the result. The factory therefore has to be set before the runtime creates its
// context.
ThrottledRenderContext::ThrottledRenderContext(std::unique_ptr<nucleon::renderer::RendererContext> inner, nucleon::TimeSource* clock)
    : inner_(std::move(inner)), clock_(clock) {}

bool ThrottledRenderContext::valid() const {
    return inner_->valid();
}

std::uint32_t ThrottledRenderContext::get_setup_result() const {
    return inner_->get_setup_result();
}

std::uint32_t ThrottledRenderContext::get_chosen_api() const {
    return inner_->get_chosen_api();
}

bool ThrottledRenderContext::update_config(const nucleon::renderer::GraphicsConfig& old_config, const nucleon::renderer::GraphicsConfig& new_config) {
    return inner_->update_config(old_config, new_config);
}

void ThrottledRenderContext::enable_present_early() {
    inner_->enable_present_early();
}

void ThrottledRenderContext::send_dl(const nucleon::OSTask& task) {
    inner_->send_dl(task);
}

void ThrottledRenderContext::send_dummy_workload(std::uint32_t framebuffer) {
    const std::uint64_t now = (clock_ != nullptr ? *clock_ : nucleon::time_source()).now_ns();
    // The first frame always goes through, whatever the clock's origin: a
    // clock that started less than 100 ms ago must not swallow it.
    if (forwarded_any_ && now - last_forward_ns_ < placeholder_frame_interval_ns) {
        // A dropped call leaves last_forward_ns_ alone, so the interval runs from the last
        // forwarded frame. With 100 ms and a frame forwarded at 0, calls at 40 and 99 ms are
        // dropped and one at 100 ms passes; steady calls cannot postpone it.
        return;
    }
    forwarded_any_ = true;
    last_forward_ns_ = now;
    inner_->send_dummy_workload(framebuffer);
}

void ThrottledRenderContext::update_screen() {
    inner_->update_screen();
}

void ThrottledRenderContext::shutdown() {
    inner_->shutdown();
}

std::uint32_t ThrottledRenderContext::get_display_framerate() {
    return inner_->get_display_framerate();
}

float ThrottledRenderContext::get_resolution_scale() {
    return inner_->get_resolution_scale();
}

void set_ui_render_context_factory(UiRenderContextFactory* factory) {
    shell_state().ui_factory.store(factory);
}

std::unique_ptr<nucleon::renderer::RendererContext> create_render_context(std::uint8_t* rdram, nucleon::WindowHandle window, bool developer_mode) {
    UiRenderContextFactory* factory = shell_state().ui_factory.load();
    std::unique_ptr<nucleon::renderer::RendererContext> inner;
    if (factory != nullptr) {
        inner = factory(rdram, window, ui_render_context_mode, developer_mode);
    }
    // The wrapper uses inner_ without a null check, so both an unset factory and one that returned
    // null have to stop here, before wrapping.
    if (!inner) {
        // The factory pointer tells the two causes apart in the message.
        nucleon::show_error_message(factory == nullptr ? "[Error] No renderer is available: the UI render context creation was not set"
                                                       : "[Error] No renderer is available: the UI created no render context");
        NUCLEON_FATAL_EXIT(1);
    }
    // Should the wrapper's allocation throw, `inner` is destroyed on the way out.
    return std::make_unique<ThrottledRenderContext>(std::move(inner));
}

nucleon::RendererCallbacks renderer_callbacks() {
    return nucleon::RendererCallbacks {create_render_context, nullptr};
}

} // namespace shell
