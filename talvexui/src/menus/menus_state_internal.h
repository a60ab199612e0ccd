#pragma once
// The menus' whole mutable state, in one record.
//
// Owner: menus_state() (menus_state.cpp). The record is created once, during
// static initialisation (or earlier, by the first caller), and never
// destroyed: the input layer's hooks reach the tabs' flags and the controls
// page's counter from game, VI and main threads until the process ends, so
// no static destructor may take the record away under them.
//
// One struct per area; construction order is the member order of MenusState
// below, and no member's constructor reads another member.
//
// Threads, per area:
// - config: the registry and tab list are written on the main thread before
//   the UI starts (registration, finalize) and only read afterwards; the
//   modal and its context are written on the UI thread when the UI starts
//   (under the UI lock) and read by the UI thread and by the mod installer
//   with the UI lock held. Not locked.
// - tabs: each tab's created flag is set on the main thread at registration
//   and read by the input layer's hooks on any thread; atomic.
// - launcher: UI thread (and the main thread before the UI starts, to set
//   the callbacks and the game mod id). Not locked.
// - mod_menu: read and written with the settings dialog's context open (the
//   live menu lives in it), which other threads reach only under the UI lock.
// - assign_players: the modal pointer is written on the UI thread
//   (construction, destruction) and read on the main thread by the close
//   request; the close request is set on the main thread and carried out by
//   the modal's next update on the UI thread; both atomic. The context is UI
//   thread only.
// - controls: the render counter is bumped by the input layer's hook on any
//   thread and read by the page on the UI thread (atomic); the live page is
//   UI thread only.
//
// The record adds no lock of its own.
//
// Not in the record: constants (event masks, style names, error texts, file
// extensions), which stay beside the code that uses them.
//
// Tests put every area back to its start values with
// test_hooks::reset_menus_state() (talvexui/menus/menus_state.h).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "talvex/config.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/ui_types.h"

namespace talvexui {

class AssignPlayersModal;
class ConfigPageControls;
class LauncherMenu;
class Modal;
class ModMenu;
class TabbedModal;

namespace detail {

struct RegisteredConfig {
    std::string id;
    talvex::config::Config config;
};

// The settings dialog's registry (config_registry.cpp).
struct ConfigRegistryState {
    // A deque never moves its elements when one is appended: pages and rows
    // keep pointers to the configurations.
    std::deque<RegisteredConfig> configs;
    std::vector<config::TabEntry> tabs;
    bool configs_loaded = false;
    TabbedModal* modal = nullptr;
    ContextId modal_context;
};

// Whether the General, Graphics and Sound tabs were created (general_tab.cpp,
// graphics_tab.cpp, controls_tabs.cpp): their accessors refuse to read a
// configuration that does not exist.
struct ConfigTabFlags {
    std::atomic<bool> general_created = false;
    std::atomic<bool> graphics_created = false;
    std::atomic<bool> sound_created = false;
};

// The launcher's context, root element, callbacks and game mod id
// (launcher.cpp).
struct LauncherState {
    ContextId context;
    LauncherMenu* element = nullptr;
    std::function<void(LauncherMenu*)> init_callback;
    std::function<void(LauncherMenu*)> update_callback;
    std::string game_mod_id;
};

// The one live mod menu, and the modal of a mod's options with its context,
// made by the first menu (mod_menu.cpp).
struct ModMenuState {
    ModMenu* live_menu = nullptr;
    Modal* options_modal = nullptr;
    ContextId options_context;
};

// The assign-players modal, its context and a pending close
// (assign_players_modal.cpp).
struct AssignPlayersState {
    std::atomic<AssignPlayersModal*> modal = nullptr;
    ContextId context;
    std::atomic<bool> close_requested = false;
};

// The controls page's render counter, which pages compare with what they
// last rendered, and the live page (controls_page.cpp).
struct ControlsPageState {
    std::atomic<std::uint64_t> render_counter = 0;
    ConfigPageControls* current_page = nullptr;
};

struct MenusState {
    ConfigRegistryState config;
    ConfigTabFlags tabs;
    LauncherState launcher;
    ModMenuState mod_menu;
    AssignPlayersState assign_players;
    ControlsPageState controls;
};

// The one record. Any thread, from static initialisation until the process
// ends.
MenusState& menus_state();

} // namespace detail

} // namespace talvexui
