#pragma once
// The UI framework keeps all of its process-wide state in one record that it
// creates before the program's entry runs and never destroys: the UI lock and
// the installed UI state, the installed parts and hooks, the program's name
// and fonts and main window, the event and callback queues, the context
// registry, the UI frame's memory, the shared prompt, the theme, the style
// sheets and colour names, the images, and the render context's services
// and texture-pack queue. Only the UI framework reaches into it; tests put it
// back with the one reset below.

namespace talvexui::test_hooks {

// Puts every area of the UI's state back to its start values, in the
// record's order: the UI system (engine render interface of the tests, font
// loads), the hooks (parts, error box handler), the program's name and id,
// the fonts and the main window, the SDL event and mod callback queues, the
// context registry and document count, the UI frame's memory and mouse-active
// mirror, the prompt, the theme with the border sizes, the style sheets (the
// engine's colour parser goes back to its built-in one before the parsers
// are dropped), the images (mod textures, pending releases, uploader, sample
// count 8), and last the render context's services, MSAA level and
// texture-pack queue.
//
// Left alone: a context open on a thread (each thread closes its own).
//
// Tests only, with the UI shut down (no UI state installed: the reset ends
// the process with a message otherwise) and no thread using the UI.
void reset_process_state();

} // namespace talvexui::test_hooks
