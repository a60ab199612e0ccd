// Replacements of the console SDK's event, video-interface and RSP task
// routines.
#include "nucleon/sdk.h"

#include "nucleon/events.h"
#include "nucleon/tasks.h"
#include "nucleon/vi.h"
#include "talvex/translated.h"

using namespace talvex;

// ---- Events ---------------------------------------------------------------------

TALVEX_ROUTINE(guest_set_event_message) {
    (void)rdram;
    nucleon::register_event_message(a0(ctx), a1(ctx), a2(ctx));
}

TALVEX_ROUTINE(guest_vi_set_event) {
    (void)rdram;
    nucleon::register_vi_event(a0(ctx), a1(ctx), a2(ctx));
}

// ---- Video interface ---------------------------------------------------------------

TALVEX_ROUTINE(guest_vi_set_mode) {
    nucleon::set_vi_mode(rdram, a0(ctx));
}

TALVEX_ROUTINE(guest_vi_black) {
    (void)rdram;
    nucleon::set_vi_black(a0(ctx));
}

TALVEX_ROUTINE(guest_vi_set_special_features) {
    (void)rdram;
    nucleon::set_vi_special_features(a0(ctx));
}

TALVEX_ROUTINE(guest_vi_swap_buffer) {
    // Recorded before the hook runs, so a hook that looks at the pending framebuffer finds this
    // one and not the previous.
    nucleon::set_next_framebuffer(a0(ctx));
    // The hook is optional: with none set the swap ends here. It gets the whole register context
    // besides guest memory, so it can read the call's arguments itself, and it runs on the calling
    // thread before the guest code goes on.
    if (const nucleon::FrameSwapHook hook = nucleon::frame_swap_hook()) {
        hook(rdram, ctx);
    }
}

TALVEX_ROUTINE(guest_vi_get_current_framebuffer) {
    (void)rdram;
    ret_u32(ctx, nucleon::get_current_framebuffer());
}

TALVEX_ROUTINE(guest_virtual_to_physical) {
    (void)rdram;
    // A physical address is unsigned: zero-extended into v0.
    ctx->r[r_v0] = nucleon::virtual_to_physical(a0(ctx));
}

// ---- RSP tasks -------------------------------------------------------------------

TALVEX_ROUTINE(guest_sp_task_start) {
    // a0 is the guest address of the task, so guest memory goes along with it.
    nucleon::dispatch_sp_task(rdram, a0(ctx));
}
