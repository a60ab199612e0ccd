// The owner of the UI framework's process-wide state, and its one test reset.
#include "talvexui/process_state.h"

#include <cstdio>
#include <cstdlib>

#include "process_state_internal.h"
#include "uiengine/core.h"

namespace talvexui::detail {

// Allocates one record on first use and hands out references to its areas. Each area accessor goes
// through process_state(), so it works however early it is called. The reset at the end takes the
// same record and puts the areas back in place, area by area, so a reference taken earlier still
// points at the live state. Where an area has a mutex, the reset holds it just around the fields
// it guards and drops it before moving on, so it never holds two of the record's mutexes at once.
ProcessState& process_state() {
    static ProcessState* const state = new ProcessState(); // never destroyed: used until exit
    return *state;
}

namespace {
// Creates the record during static initialisation at the latest, before any
// thread of the program exists.
[[maybe_unused]] ProcessState& g_created_before_main = process_state();
} // namespace

SystemState& system_state() {
    return process_state().system;
}
HookState& hook_state() {
    return process_state().hooks;
}
AppState& app_state() {
    return process_state().app;
}
EventQueueState& event_queue_state() {
    return process_state().queues;
}
ContextState& context_state() {
    return process_state().contexts;
}
FrameState& frame_state() {
    return process_state().frame;
}
PromptState& prompt_state() {
    return process_state().prompt;
}
ThemeState& theme_state() {
    return process_state().theme;
}
StyleState& style_state() {
    return process_state().styles;
}
ImageState& image_state() {
    return process_state().images;
}
RendererState& renderer_state() {
    return process_state().renderer;
}

namespace {

// Reuses one item as the destination, so T must be default constructible and assignable.
// try_dequeue returning false proves the queue empty only while no other thread is adding to it,
// which is why the reset runs after shutdown.
template <class T>
void drain(moodycamel::ConcurrentQueue<T>& queue) {
    T item;
    while (queue.try_dequeue(item)) {
    }
}

} // namespace

} // namespace talvexui::detail

namespace talvexui::test_hooks {

void reset_process_state() {
    using namespace detail;
    ProcessState& s = process_state();

    // Checked before anything is touched: with a system still installed, the elements, maps and
    // handlers cleared below could be in use, so the process stops instead of continuing half
    // reset.
    if (s.system.installed != nullptr) {
        std::fprintf(stderr, "reset_process_state: the UI is still running; shut it down first.\n");
        std::abort();
    }
    s.system.engine_render_override = nullptr;
    s.system.font_loads.clear();

    {
        std::lock_guard lock(s.hooks.parts_mutex);
        s.hooks.parts = UiParts {};
    }
    s.hooks.error_box_handler = nullptr;
    {
        std::lock_guard lock(s.hooks.error_prompts_mutex);
        s.hooks.pending_error_prompts.clear();
    }

    s.app.program_name.clear();
    s.app.program_id.clear();
    {
        std::lock_guard lock(s.app.fonts.mutex);
        s.app.fonts.primary_file.clear();
        s.app.fonts.primary_family.clear();
        s.app.fonts.extra_files.clear();
    }
    s.app.main_window.store(nullptr);

    drain(s.queues.sdl_events);
    drain(s.queues.ui_callbacks);
    s.queues.ui_callbacks_dropped.store(false);

    {
        std::lock_guard lock(s.contexts.mutex);
        // Empty once the UI has shut down; a fresh map also starts the ids
        // over.
        s.contexts.contexts = talvex::SlotMap<Context> {};
        s.contexts.documents.clear();
    }
    s.contexts.document_count.store(0);

    s.frame.memory = FrameMemory {};
    s.frame.mouse_active.store(true);

    {
        std::lock_guard lock(s.prompt.mutex);
        // These are plain pointers, so nulling them destroys nothing. With a null context, opening
        // or closing a prompt returns early until the prompt is built again.
        s.prompt.prompt_context = ContextId::null();
        s.prompt.header_label = nullptr;
        s.prompt.content_label = nullptr;
        s.prompt.button_row = nullptr;
        s.prompt.confirm_button = nullptr;
        s.prompt.cancel_button = nullptr;
        s.prompt.confirm_action = nullptr;
        s.prompt.cancel_action = nullptr;
        s.prompt.serial = 0;
    }

    s.theme.restore_built_in_tables();
    // The border sizes lie outside the theme record, so restoring the theme's tables does not
    // cover them.
    restore_built_in_border_sizes();

    {
        std::lock_guard lock(s.styles.base_text_mutex);
        s.styles.base_text.clear();
    }
    s.styles.base_sheet.reset();
    s.styles.named_colors.clear();
    {
        std::lock_guard lock(s.styles.parsers_mutex);
        // The engine must not keep calling a parser about to be destroyed.
        uiengine::set_colour_parser({});
        s.styles.parsers.clear();
    }

    {
        std::lock_guard lock(s.images.textures_mutex);
        s.images.next_texture_id = 0;
        s.images.live_textures.clear();
    }
    {
        std::lock_guard lock(s.images.releases_mutex);
        s.images.pending_releases.clear();
    }
    s.images.installed_uploader.store(nullptr);
    // Goes back to the product's constant and not to zero, because the render interface's
    // constructor reads this value to choose its sample count.
    s.images.ui_layer_sample_count.store(product_ui_layer_sample_count);

    s.renderer.services = renderer::RendererContextServices {};
    s.renderer.max_msaa_level.store(0);
    drain(s.renderer.texture_pack_actions);
}

} // namespace talvexui::test_hooks
