#pragma once
// The parts of the UI that the UI core starts, drives and asks, but that are
// built above it (the launcher, the settings pages and their modals, the
// general options), and the native file dialogs the program provides.
//
// Each owner sets its members at start-up, before the renderer starts (read
// the record, change, store it back with set_ui_parts). An unset member does
// what an absent part would: nothing, no context, false, an empty text, a
// cancelled dialog.
//
// Threads: set on the main thread before the UI starts; read afterwards from
// the graphics and present threads.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "talvexui/ui_types.h"

namespace talvexui {

struct UiParts {
    // ---- The launcher ------------------------------------------------------------------
    // Creates the launcher's context and builds it (UI start).
    std::function<void()> init_launcher;
    // The launcher's per-frame update (while its context is shown).
    std::function<void()> update_launcher;
    std::function<ContextId()> get_launcher_context_id;

    // ---- Modals built at UI start -----------------------------------------------------------
    std::function<void()> init_assign_players_modal;
    std::function<void()> init_config_modal;
    std::function<ContextId()> get_config_modal_context_id;
    std::function<void()> open_config_modal;
    // Selects the config modal's tab with the id ("general", "controls",
    // "mods" …) for its next opening.
    std::function<void(const std::string& tab_id)> set_config_tab;

    // ---- General options ------------------------------------------------------------------
    // "background_input_mode" is 1; "debug_mode" is on.
    std::function<bool()> is_background_input_enabled;
    std::function<bool()> get_debug_mode;

    // ---- Native file dialogs ---------------------------------------------------------------
    // Block the calling thread until the user has answered; an empty answer
    // means cancelled or failed.
    std::function<std::filesystem::path()> open_file;
    std::function<std::vector<std::filesystem::path>()> open_files;
    // True while a native file dialog is open (any of the program's, the
    // renderer tools' too). Such a dialog is modal: the input queued for the
    // UI meanwhile is dropped (queue_event). Read on the main thread for
    // every input event.
    std::function<bool()> is_file_dialog_open;
};

UiParts get_ui_parts();
void set_ui_parts(const UiParts& parts);

} // namespace talvexui
