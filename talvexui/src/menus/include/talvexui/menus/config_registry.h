#pragma once
// The settings dialog (the config modal) and the configurations behind it.
// At start-up, before the UI exists, the program registers its tabs in the
// order they appear (create_config_tab for a tab that shows a configuration,
// create_tab for one with its own page), then calls finalize, which loads
// every configuration and the input configuration once. The UI start builds
// the modal from the tab list (init_modal); the launcher, the mod installer
// and the in-game UI then select a tab by id and open it.
//
// Registration and finalize run on the main thread before the UI starts; the
// lists are not written afterwards and are not locked. The modal's operations
// run on the UI thread. Configurations never move once created: pages and
// rows keep pointers to them.

#include <functional>
#include <string>

#include "talvex/config.h"
#include "talvexui/menus/modal.h"

namespace talvexui::config {

struct TabEntry {
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> create_contents;
    std::function<bool(TabCloseContext)> can_close; // empty: always allowed
    std::function<void(TabCloseContext)> on_close;  // may be empty
};

// Creates the configuration (name, id, requires_confirmation), registers it
// and a tab showing it with an options page. A configuration that requires
// confirmation asks before its unapplied changes are left behind; one that
// does not is saved whenever its tab is left.
talvex::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation);
void create_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create_contents,
    std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
// Throws std::runtime_error "Could not find config with ID '<id>'.".
talvex::config::Config& get_config(const std::string& id);

// Loads every configuration in registration order, then "controls.json" of
// the application folder into the input layer. Once only.
void finalize();
// Builds the modal in a context of its own (closed, tab 0 selected) after
// finalize; once only.
void init_modal();
void set_config_tab(const std::string& id);
void open_config_modal();
TabbedModal* get_config_modal();
// The modal while it exists (built and its context alive), else null; with
// the UI lock held, the answer holds until it is released (the modal is
// built and destroyed under it).
TabbedModal* find_config_modal();
ContextId get_config_modal_context_id();

const std::vector<TabEntry>& get_tab_entries();

// Hands the modal's operations and the general options to the UI parts, and
// the general options and graphics hooks to the input layer and the renderer
// context; done when the registry is first used, again harmlessly later.
void connect_config_hooks();

} // namespace talvexui::config
