#pragma once
// The UI framework's whole process-wide state, in one record.
//
// Owner: process_state() (process_state.cpp). The record is created once,
// during static initialisation (or earlier, by the first caller), and never
// destroyed: the Gfx Thread, the present thread and the mod system's threads
// may use it until the process ends, so no static destructor may take it
// away under them.
//
// One struct per area, each in its own header under state/ with its
// accessor, so that a source file includes only the areas it uses.
// Construction order is the member order of ProcessState below; no member's
// constructor reads another member. There is no destruction order: nothing
// is ever destroyed.
//
// Each area keeps the synchronisation it documents; the record adds no lock
// of its own. Lock order: the UI lock (SystemState::ui_lock), then the
// context registry's mutex, then a context's own mutex; every other mutex of
// the record is taken alone.
//
// Not in the record: the context open on the calling thread (thread_local in
// ui_context.cpp: one per host thread, not per process), each thread's
// scratch copy of guest bytes (thread_local in ui_api_images.cpp), the public
// border sizes of the theme (see state/theme_state.h), and constants: the
// built-in tables, the export lists, the renderer's own uploader (no data)
// and the SDL time base read once at the first time request.
//
// Tests put every area back to its start values with
// test_hooks::reset_process_state() (talvexui/process_state.h).

#include "state/app_state.h"
#include "state/context_state.h"
#include "state/event_queue_state.h"
#include "state/frame_state.h"
#include "state/hook_state.h"
#include "state/image_state.h"
#include "state/prompt_state.h"
#include "state/renderer_state.h"
#include "state/style_state.h"
#include "state/system_state.h"
#include "state/theme_state.h"

namespace talvexui::detail {

struct ProcessState {
    SystemState system;
    HookState hooks;
    AppState app;
    EventQueueState queues;
    ContextState contexts;
    FrameState frame;
    PromptState prompt;
    ThemeState theme;
    StyleState styles;
    ImageState images;
    RendererState renderer;
};

// The one record. Any thread, from static initialisation until the process
// ends.
ProcessState& process_state();

} // namespace talvexui::detail
