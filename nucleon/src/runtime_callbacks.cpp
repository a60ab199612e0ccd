// The callback tables of the runtime start record, and the OS layer's
// preparation on the Game Start Thread.
#include "nucleon/runtime_callbacks.h"

#include "events_internal.h"
#include "nucleon/events.h"
#include "nucleon/renderer_context.h"
#include "nucleon/threads.h"
#include "nucleon/timers.h"

namespace nucleon {

void store_callback_tables(const RspOperations& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
    const InputCallbacks& input, const GfxCallbacks& /*window*/, const EventCallbacks& events, const ErrorCallbacks& errors,
    const ThreadCallbacks& threads) {
    // The window table is the runtime start's own: it opens the window and
    // pumps its events on the main thread.
    store_rsp_callbacks(rsp);
    renderer::store_renderer_callbacks(renderer);
    store_audio_callbacks(audio);
    store_input_callbacks(input);
    store_event_callbacks(events);
    store_error_callbacks(errors);
    store_thread_callbacks(threads);
}

void prepare_os_layer(std::uint8_t* rdram, WindowHandle window) {
    // The Game Start Thread sends and receives on guest queues directly, and
    // a thread it starts runs at once (it runs no game thread of its own).
    mark_game_thread();
    start_event_threads(rdram, window);
    launch_timer_thread(rdram);
    change_audio_rate(default_audio_rate); // through the set-sample-rate callback too
    launch_cleanup_thread();
}

void post_si_message() {
    post_registered_event(&EventRegistrationTable::si, talvex::ExternalEvent::Si);
}

} // namespace nucleon
