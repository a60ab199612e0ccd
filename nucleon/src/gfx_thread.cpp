// The Gfx Thread: owns the render context and is the only thread that calls
// it; the renderer status it reports; the presented VI registers.
#include "events_internal.h"
#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/threads.h"
#include "nucleon/vi.h"
#include "runtime_state_internal.h"
#include "talvex/run_state.h"

#include <mutex>
#include <type_traits>

namespace nucleon {

namespace {

// How long the Gfx Thread waits for an action before it looks at the exit
// flag again: prompt at shut-down without polling in a tight loop.
constexpr std::uint64_t action_wait_ns = 1'000'000;

// Written by the Gfx Thread, read by any thread; process-lifetime
// (runtime_state_internal.h).
RendererStatus& status() {
    return runtime_state().renderer;
}

// Handles one graphics action on the Gfx Thread. `old_config` is the
// configuration the renderer last accepted.
class ActionHandler {
public:
    ActionHandler(RendererContext& context, renderer::GraphicsConfig& old_config)
        : context_(context), old_config_(old_config) {}

    void operator()(const SpTaskAction& action) {
        // The game learns that the RSP is done before the display list is
        // interpreted, and that the RDP is done once the whole list is with
        // the renderer.
        post_registered_event(&EventRegistrationTable::sp, talvex::ExternalEvent::Sp);
        context_.send_dl(action.task);
        post_registered_event(&EventRegistrationTable::dp, talvex::ExternalEvent::Dp);
    }

    void operator()(const ScreenUpdateAction& action) {
        RendererStatus& s = status();
        {
            std::lock_guard lock(s.presented_mutex);
            s.presented = action.registers;
        }
        context_.update_screen();
        s.display_refresh_rate.store(context_.get_display_framerate());
        s.resolution_scale.store(context_.get_resolution_scale());
    }

    void operator()(const UpdateConfigAction&) {
        const renderer::GraphicsConfig new_config = renderer::get_graphics_config();
        // A change the renderer did not take leaves the old configuration,
        // so the next change is compared with the same one.
        if (context_.update_config(old_config_, new_config)) {
            old_config_ = new_config;
        }
    }

    void operator()(const DummyWorkloadAction& action) { context_.send_dummy_workload(action.framebuffer); }

private:
    RendererContext& context_;
    renderer::GraphicsConfig& old_config_;
};

} // namespace

void run_gfx_thread(std::uint8_t* rdram, LightweightSemaphore& ready, WindowHandle window) {
    name_host_thread("Gfx Thread");
    validate_thread_priority(1);

    renderer::GraphicsConfig old_config = renderer::get_graphics_config();
    std::unique_ptr<RendererContext> context =
        renderer::create_render_context(rdram, window, old_config.developer_mode);
    status().chosen_api.store(context->get_chosen_api());

    if (context->valid()) {
        if (event_callbacks().gfx_init_callback != nullptr) {
            event_callbacks().gfx_init_callback();
        }
        prepare_rsp_tables();
        ready.signal();

        ActionHandler handler(*context, old_config);
        while (!talvex::exit_requested()) {
            GraphicsAction action;
            if (take_graphics_action_for(action, action_wait_ns)) {
                std::visit(handler, action);
                note_graphics_action_handled();
                work_account().note_finished();
            }
        }
        // The renderer lives until the main loop has ended: the UI inside it
        // may still be drawing the last frames.
        talvex::shutdown_semaphore().acquire();
        context->shutdown();
    } else {
        status().setup_result.store(context->get_setup_result());
        ready.signal();
    }
    context.reset();
}

ViRegisters get_vi_registers() {
    RendererStatus& s = status();
    std::lock_guard lock(s.presented_mutex);
    return s.presented;
}

namespace test_hooks {
void set_presented_vi_registers(const ViRegisters& registers) {
    RendererStatus& s = status();
    std::lock_guard lock(s.presented_mutex);
    s.presented = registers;
}
} // namespace test_hooks

std::uint32_t renderer_setup_result() {
    return status().setup_result.load();
}

std::uint32_t chosen_graphics_api() {
    return status().chosen_api.load();
}

std::uint32_t display_refresh_rate() {
    return status().display_refresh_rate.load();
}

float resolution_scale() {
    return status().resolution_scale.load();
}

} // namespace nucleon
