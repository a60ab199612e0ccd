#pragma once
// The menus keep all of their mutable state in one record that they create
// before the program's entry runs and never destroy: the settings dialog's
// registry (configurations, tabs, loaded flag, modal and its context), the
// General, Graphics and Sound tabs' created flags, the launcher (context,
// element, callbacks, game mod id), the mod menu (live menu, options modal
// and its context), the assign-players modal (modal, context, pending close)
// and the controls page (render counter, live page). Only the menus reach
// into it; tests put it back with the one reset below.

namespace talvexui::test_hooks {

// Puts every area of the menus' state back to its start values, in the
// record's order: the configurations, tabs, loaded flag, modal and modal
// context; the tabs' created flags; the launcher's context, element, both
// callbacks and game mod id; the live mod menu, the mod options modal and
// its context; the assign-players modal, its context and a pending close;
// the controls page's render counter and live page. Then unhooks the input
// layer's services the menus connected (general options, full-screen toggle,
// assign-players close, controls page update, dropped files, mod menu
// refresh).
//
// Left alone: the UI parts and the render context's services the menus
// connected (the UI's own reset, test_hooks::reset_process_state, puts those
// back), and the elements themselves (they die with their contexts when the
// UI shuts down).
//
// Tests only, with no other thread using the menus. Meant for a UI that is
// shut down; a test may also call it on a running UI to see the menus
// without their registry (the elements still alive forget the record only
// when they are destroyed).
void reset_menus_state();

} // namespace talvexui::test_hooks
