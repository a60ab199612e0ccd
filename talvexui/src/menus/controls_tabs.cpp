// The Sound and Controls tabs.

#include "talvexui/menus/controls_tabs.h"

#include <stdexcept>

#include "menus_state_internal.h"
#include "talvex/game_registry.h"
#include "talvexinput/input_config.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/assign_players_modal.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/ui_context.h"

namespace talvexui::config {

namespace {

// The whole set of services is fetched, one member is replaced and the set is written back, so
// hooks installed by others are kept.
void connect_controls_hooks() {
    connect_assign_players_hooks();
    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.request_controls_page_update = request_controls_page_render;
    talvexinput::set_ui_services(services);
}

} // namespace

talvex::config::Config& create_sound_tab(const std::string& name) {
    talvexui::detail::menus_state().tabs.sound_created = true;
    talvex::config::Config& config = create_config_tab(name, "sound", false);
    config.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100.0);
    return config;
}

double get_main_volume() {
    // The flag is tested first so that a call made too early gives a clear error instead of a
    // lookup of a tab that does not exist.
    if (!talvexui::detail::menus_state().tabs.sound_created.load()) {
        throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    }
    return std::get<double>(get_config("sound").get_option_value("main_volume"));
}

void create_controls_tab(const std::string& name) {
    // Bindings are written to the app folder by the last callback, when the tab closes. The hook
    // connected afterwards only raises a counter, so it also works while no page exists.
    create_tab(
        name, "controls", [](ContextId context, Element* parent) { context.create_element<ConfigPageControls>(parent); },
        std::function<bool(TabCloseContext)> {},
        [](TabCloseContext) { talvexinput::save_input_config(talvex::get_app_folder_path() / talvexinput::input_config_file_name); });
    connect_controls_hooks();
}

} // namespace talvexui::config
