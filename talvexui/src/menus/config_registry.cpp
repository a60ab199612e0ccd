// The configuration registry, the tab list and the config modal built from it.

#include "talvexui/menus/config_registry.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "config_tab_state.h"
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

struct RegisteredConfig {
    std::string id;
    talvex::config::Config config;
};

// A deque never moves its elements when one is appended: pages and rows keep
// pointers to the configurations.
std::deque<RegisteredConfig>& config_registry() {
    static std::deque<RegisteredConfig> registry;
    return registry;
}
std::vector<TabEntry>& tab_list() {
    static std::vector<TabEntry> tabs;
    return tabs;
}
bool configs_loaded = false;
TabbedModal* config_modal = nullptr;
ContextId config_modal_context;

const char* const modal_missing_text = "Config modal has not been initialized.";

talvex::config::Config* find_registered_config(const std::string& id) {
    for (RegisteredConfig& entry : config_registry()) {
        if (entry.id == id) {
            return &entry.config;
        }
    }
    return nullptr;
}

void close_config_modal() {
    if (config_modal == nullptr) {
        throw std::runtime_error(modal_missing_text);
    }
    config_modal->close();
}

void run_quit_action() {
    if (talvex::is_game_started()) {
        open_quit_game_prompt();
    } else {
        talvex::quit_program();
    }
}

} // namespace

talvex::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    connect_config_hooks();
    config_registry().push_back(RegisteredConfig {id, talvex::config::Config(name, id, requires_confirmation)});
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
    entry.can_close = [name, id](TabCloseContext close_context) {
        talvex::config::Config& config = get_config(id);
        if (!config.requires_confirmation || !config.is_dirty()) {
            return true;
        }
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
                get_config(id).revert_temp_config();
                if (closing) {
                    close_config_modal();
                }
            },
            ButtonStyle::Success, ButtonStyle::Danger, true);
        return false;
    };
    entry.on_close = [id](TabCloseContext) {
        talvex::config::Config& config = get_config(id);
        if (!config.requires_confirmation) {
            config.save_config();
        }
    };
    tab_list().push_back(std::move(entry));
    return config_registry().back().config;
}

void create_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create_contents,
    std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close) {
    connect_config_hooks();
    tab_list().push_back(TabEntry {name, id, std::move(create_contents), std::move(can_close), std::move(on_close)});
}

talvex::config::Config& get_config(const std::string& id) {
    talvex::config::Config* config = find_registered_config(id);
    if (config == nullptr) {
        throw std::runtime_error("Could not find config with ID '" + id + "'.");
    }
    return *config;
}

void finalize() {
    if (configs_loaded) {
        throw std::runtime_error("Configurations have already been loaded.");
    }
    for (RegisteredConfig& entry : config_registry()) {
        entry.config.load_config();
    }
    talvexinput::load_input_config(talvex::get_app_folder_path() / "controls.json");
    configs_loaded = true;
}

void init_modal() {
    if (!configs_loaded) {
        throw std::runtime_error("Configurations have not been loaded. Call talvexui::config::finalize() first.");
    }
    if (config_modal != nullptr) {
        throw std::runtime_error("Config modal has already been initialized.");
    }
    // Built under the UI lock: other threads look for the modal under it
    // (find_config_modal) and must not see it half made.
    std::lock_guard lock(ui_lock());
    config_modal = create_tabbed_modal(ModalType::Fullscreen);
    const ContextId context = config_modal->get_context_id();
    config_modal_context = context;
    context.open();
    for (const TabEntry& entry : tab_list()) {
        config_modal->add_tab(entry.name, entry.id, entry.create_contents, entry.can_close, entry.on_close);
    }
    config_modal->set_selected_tab(0);
    Container* right = config_modal->get_header()->right;
    auto* quit = context.create_element<IconButton>(right, std::string("icons/Quit.svg"), ButtonStyle::Basic, 56);
    quit->add_pressed_callback(run_quit_action);
    auto* close = context.create_element<IconButton>(right, std::string("icons/X.svg"), ButtonStyle::Basic, 56);
    close->add_pressed_callback(close_config_modal);
    context.close();
}

void set_config_tab(const std::string& id) {
    if (config_modal == nullptr) {
        throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    }
    config_modal->set_selected_tab(id);
}

void open_config_modal() {
    get_config_modal()->open();
}

TabbedModal* get_config_modal() {
    if (config_modal == nullptr) {
        throw std::runtime_error(modal_missing_text);
    }
    return config_modal;
}

TabbedModal* find_config_modal() {
    std::lock_guard lock(ui_lock());
    if (config_modal == nullptr || !is_live_context(config_modal_context)) {
        return nullptr;
    }
    return config_modal;
}

ContextId get_config_modal_context_id() {
    return get_config_modal()->get_context_id();
}

const std::vector<TabEntry>& get_tab_entries() {
    return tab_list();
}

void connect_config_hooks() {
    UiParts parts = get_ui_parts();
    parts.init_config_modal = init_modal;
    parts.get_config_modal_context_id = get_config_modal_context_id;
    parts.open_config_modal = open_config_modal;
    parts.set_config_tab = set_config_tab;
    set_ui_parts(parts);
}

namespace test_hooks {
void reset_config_registry() {
    config_registry().clear();
    tab_list().clear();
    configs_loaded = false;
    config_modal = nullptr;
    config_modal_context = ContextId::null();
    detail::forget_general_tab();
    detail::forget_graphics_tab();
    detail::forget_sound_tab();
    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.has_rumble_strength_option = nullptr;
    services.get_rumble_strength = nullptr;
    services.has_mouse_sensitivity_option = nullptr;
    services.get_mouse_sensitivity = nullptr;
    services.get_joystick_deadzone = nullptr;
    services.toggle_fullscreen = nullptr;
    services.close_assign_players_modal = nullptr;
    services.request_controls_page_update = nullptr;
    talvexinput::set_ui_services(services);
}
} // namespace test_hooks

} // namespace talvexui::config
