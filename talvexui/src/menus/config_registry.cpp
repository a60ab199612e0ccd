// The configuration registry, the tab list and the config modal built from it.

#include "talvexui/menus/config_registry.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "menus_state_internal.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvexinput/input_config.h"
#include "talvexinput/ui_services.h"
#include "talvexui/button.h"
#include "talvexui/menus/config_options.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "talvexui/ui_state.h"

namespace talvexui::config {

namespace {

using talvexui::detail::RegisteredConfig;

// The registry's area of the menus' state.
talvexui::detail::ConfigRegistryState& registry_state() {
    return talvexui::detail::menus_state().config;
}

const char* const modal_missing_text = "Config modal has not been initialized.";

// Returns null for an unknown ID, leaving the choice of error to the caller. If an ID was
// registered twice, the first entry is the one found.
talvex::config::Config* find_registered_config(const std::string& id) {
    for (RegisteredConfig& entry : registry_state().configs) {
        if (entry.id == id) {
            return &entry.config;
        }
    }
    return nullptr;
}

// Throws if the modal has not been built, so it must not be used as a callback before init_modal.
void close_config_modal() {
    if (registry_state().modal == nullptr) {
        throw std::runtime_error(modal_missing_text);
    }
    registry_state().modal->close();
}

// Asks for confirmation only when a game is running; otherwise the program quits straight away.
void run_quit_action() {
    if (talvex::is_game_started()) {
        open_quit_game_prompt();
    } else {
        talvex::quit_program();
    }
}

} // namespace

// Registers a configuration together with the tab that shows it. The tab's callbacks capture the
// ID and look the configuration up each time they run, so they hold no pointer to it. Nothing is
// loaded here; finalize does that for every configuration registered by then.
talvex::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    connect_config_hooks();
    registry_state().configs.push_back(RegisteredConfig {id, talvex::config::Config(name, id, requires_confirmation)});
    TabEntry entry;
    entry.name = name;
    entry.id = id;
    entry.create_contents = [id](ContextId context, Element* parent) {
        talvex::config::Config* config = find_registered_config(id);
        if (config == nullptr) {
            throw std::runtime_error("No config with ID '" + id + "' has been added to the config modal.");
        }
        context.create_element<ConfigPageOptionsMenu>(parent, *config, true);
    };
    // Returns true when the tab may close at once. Unapplied changes open a prompt and return
    // false, because the answer only arrives later through the two callbacks.
    entry.can_close = [name, id](TabCloseContext close_context) {
        talvex::config::Config& config = get_config(id);
        if (!config.requires_confirmation || !config.is_dirty()) {
            return true;
        }
        // Recorded now because the prompt's callbacks run after this call has returned. Only when
        // the whole modal was closing do they close it; on a tab change they just save or revert.
        const bool closing = close_context == TabCloseContext::ModalClose;
        open_choice_prompt(
            name + " options have unapplied changes.", "Would you like to apply or discard the changes?", "Apply", "Discard",
            [id, closing] {
                get_config(id).save_config();
                if (closing) {
                    close_config_modal();
                }
            },
            [id, closing] {
                // Discarding restores the temporary values, so the configuration is no longer left
                // with the edits that caused the prompt.
                get_config(id).revert_temp_config();
                if (closing) {
                    close_config_modal();
                }
            },
            ButtonStyle::Success, ButtonStyle::Danger, true);
        return false;
    };
    // Configurations without an Apply step are saved when their tab closes. Those with one were
    // already saved or reverted by the player's choice, so they are left alone.
    entry.on_close = [id](TabCloseContext) {
        talvex::config::Config& config = get_config(id);
        if (!config.requires_confirmation) {
            config.save_config();
        }
    };
    registry_state().tabs.push_back(std::move(entry));
    return registry_state().configs.back().config;
}

// Adds a tab with no configuration behind it; finalize has nothing to load for it, and saving is
// up to the callbacks passed in.
void create_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create_contents,
    std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close) {
    connect_config_hooks();
    registry_state().tabs.push_back(TabEntry {name, id, std::move(create_contents), std::move(can_close), std::move(on_close)});
}

// The throwing counterpart of find_registered_config, for callers that expect the ID to be
// registered.
talvex::config::Config& get_config(const std::string& id) {
    talvex::config::Config* config = find_registered_config(id);
    if (config == nullptr) {
        throw std::runtime_error("Could not find config with ID '" + id + "'.");
    }
    return *config;
}

// Runs once, after registration and before init_modal. The flag is set last, so if a load throws,
// init_modal still refuses to build the modal.
void finalize() {
    if (registry_state().configs_loaded) {
        throw std::runtime_error("Configurations have already been loaded.");
    }
    for (RegisteredConfig& entry : registry_state().configs) {
        entry.config.load_config();
    }
    talvexinput::load_input_config(talvex::get_app_folder_path() / "controls.json");
    registry_state().configs_loaded = true;
}

// Builds the modal from the tabs registered so far; later registrations are not added to it. It
// needs finalize first and refuses a second call.
void init_modal() {
    talvexui::detail::ConfigRegistryState& registry = registry_state();
    if (!registry.configs_loaded) {
        throw std::runtime_error("Configurations have not been loaded. Call talvexui::config::finalize() first.");
    }
    if (registry.modal != nullptr) {
        throw std::runtime_error("Config modal has already been initialized.");
    }
    // Built under the UI lock: other threads look for the modal under it
    // (find_config_modal) and must not see it half made.
    std::lock_guard lock(ui_lock());
    registry.modal = create_tabbed_modal(ModalType::Fullscreen);
    const ContextId context = registry.modal->get_context_id();
    registry.modal_context = context;
    // The modal's context is opened for the construction below and closed again at the end, so
    // every step between belongs to that pair.
    context.open();
    for (const TabEntry& entry : registry.tabs) {
        registry.modal->add_tab(entry.name, entry.id, entry.create_contents, entry.can_close, entry.on_close);
    }
    // Tabs are added in registration order, so the first one registered is selected at the start.
    registry.modal->set_selected_tab(0);
    Container* right = registry.modal->get_header()->right;
    auto* quit = context.create_element<IconButton>(right, std::string("icons/Quit.svg"), ButtonStyle::Basic, 56);
    quit->add_pressed_callback(run_quit_action);
    auto* close = context.create_element<IconButton>(right, std::string("icons/X.svg"), ButtonStyle::Basic, 56);
    close->add_pressed_callback(close_config_modal);
    context.close();
}

void set_config_tab(const std::string& id) {
    if (registry_state().modal == nullptr) {
        throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    }
    registry_state().modal->set_selected_tab(id);
}

void open_config_modal() {
    get_config_modal()->open();
}

// Throws when the modal does not exist and takes no lock; find_config_modal is the variant that
// returns null and locks.
TabbedModal* get_config_modal() {
    if (registry_state().modal == nullptr) {
        throw std::runtime_error(modal_missing_text);
    }
    return registry_state().modal;
}

TabbedModal* find_config_modal() {
    std::lock_guard lock(ui_lock());
    // The stored pointer is not cleared in this function, so the context is checked as well: once
    // it is no longer live, the modal is reported as absent.
    if (registry_state().modal == nullptr || !is_live_context(registry_state().modal_context)) {
        return nullptr;
    }
    return registry_state().modal;
}

ContextId get_config_modal_context_id() {
    return get_config_modal()->get_context_id();
}

const std::vector<TabEntry>& get_tab_entries() {
    return registry_state().tabs;
}

// Reads the current parts, replaces four entries and writes the set back, which keeps hooks
// installed by others. Both tab functions call it, and repeating it only stores the same functions
// again.
void connect_config_hooks() {
    UiParts parts = get_ui_parts();
    parts.init_config_modal = init_modal;
    parts.get_config_modal_context_id = get_config_modal_context_id;
    parts.open_config_modal = open_config_modal;
    parts.set_config_tab = set_config_tab;
    set_ui_parts(parts);
}

} // namespace talvexui::config
