// Installing dropped or picked files: the settings dialog on its mods tab,
// "Please Wait" while the files are staged, then the problems, the overwrite
// question or the commit, and a rescan of the mod menu.
//
// Every UI step runs with the UI lock held for that step alone (the settings
// dialog's context open while the dialog changes); staging runs with no
// context open, so that on the main thread the UI frame draws "Please Wait"
// meanwhile.

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "talvex/mods/mod_api.h"
#include "talvex/run_state.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/mod_installation.h"
#include "talvexui/menus/mod_menu.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"

namespace talvexui {

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

std::string drop_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

void show_install_errors(const std::vector<std::string>& errors) {
    open_info_prompt(
        "Error Installing Mods", joined_lines(errors), "OK", [] {}, ButtonStyle::Tertiary);
}

// The rescan after a commit, with whatever context this thread has open
// closed meanwhile (update_mod_list takes the dialog's own).
void refresh_after_install() {
    const ContextId previous = try_close_current_context();
    update_mod_list(true);
    if (!previous.is_null()) {
        previous.open();
    }
}

// Commits the staging; a problem (a file that could not be swapped in) is
// shown, as an installation that silently failed would look installed.
void commit_installation(const ModInstallation& installation) {
    std::vector<std::string> problems;
    finish_mod_installation(installation, problems);
    if (!problems.empty()) {
        show_install_errors(problems);
    }
    refresh_after_install();
}

// Undoes the staging; problems go to standard output (nothing was
// installed, so there is nothing for the user to act on).
void cancel_installation(const ModInstallation& installation) {
    std::vector<std::string> problems;
    cancel_mod_installation(installation, problems);
    for (const std::string& problem : problems) {
        std::printf("%s\n", problem.c_str());
    }
}

// Step 2 of the flow: the settings dialog on its mods tab, alone on screen.
// False (with one line naming the files) when the dialog does not exist yet:
// the window is up before the renderer has built the UI.
bool show_mods_tab(const std::vector<std::filesystem::path>& files) {
    std::lock_guard lock(ui_lock());
    TabbedModal* modal = config::find_config_modal();
    if (modal == nullptr) {
        std::string names;
        for (const std::filesystem::path& file : files) {
            names += names.empty() ? "" : ", ";
            names += drop_utf8(file);
        }
        std::printf("Ignoring dropped files (%s): the settings dialog is not ready yet.\n", names.c_str());
        return false;
    }
    const ContextId context = modal->get_context_id();
    const ContextId previous = try_close_current_context();
    context.open();
    modal->set_selected_tab("mods");
    hide_all_contexts();
    modal->open();
    context.close();
    if (!previous.is_null()) {
        previous.open();
    }
    return true;
}

void run_drop(const std::vector<std::filesystem::path>& files) {
    if (talvex::is_game_started()) {
        return;
    }
    if (!show_mods_tab(files)) {
        return;
    }
    open_notification("Installing Mods", "Please Wait");
    ModInstallation installation;
    stage_mod_installation(files, installation);
    close_prompt();

    if (!installation.errors.empty()) {
        show_install_errors(installation.errors);
        cancel_installation(installation);
        return;
    }

    std::vector<std::string> lines;
    for (const StagedMod& staged : installation.staged_mods) {
        if (!staged.needs_overwrite_confirmation) {
            continue;
        }
        ModOverwrite overwrite;
        overwrite.old_name = "?";
        overwrite.new_name = staged.display_name;
        overwrite.new_id = staged.mod_id;
        overwrite.new_version = staged.version;
        const std::string old_id = talvex::mods::get_mod_id_from_filename(staged.mod_path.filename().native());
        if (!old_id.empty()) {
            if (const std::optional<talvex::mods::ModDetails> old = talvex::mods::get_details_for_mod(old_id)) {
                overwrite.old_name = old->display_name;
                overwrite.old_id = old->mod_id;
                overwrite.old_version = old->version;
            }
        }
        lines.push_back(overwrite_line(overwrite));
    }
    if (lines.empty()) {
        commit_installation(installation);
        return;
    }
    open_choice_prompt(
        "Overwrite Mods?", joined_lines(lines), "Overwrite", "Cancel",
        [installation] {
            talvex::mods::close_mods();
            commit_installation(installation);
        },
        [installation] { cancel_installation(installation); }, ButtonStyle::Success, ButtonStyle::Danger, true);
}

} // namespace

std::string overwrite_line(const ModOverwrite& overwrite) {
    if (overwrite.old_name != overwrite.new_name) {
        return overwrite.old_name + " (" + overwrite.old_version.to_string() + ") -> " + overwrite.new_name + " (" +
            overwrite.new_version.to_string() + ")";
    }
    return overwrite.new_name + " (" + overwrite.old_version.to_string() + " -> " + overwrite.new_version.to_string() + ")";
}

void drop_files(const std::vector<std::filesystem::path>& files) {
    try {
        run_drop(files);
    } catch (const std::exception& e) {
        std::printf("[ERROR] The dropped files could not be installed: %s\n", e.what());
    }
}

} // namespace talvexui
