// The owner of the menus' mutable state, and its one test reset.
#include "talvexui/menus/menus_state.h"

#include "menus_state_internal.h"
#include "talvexinput/ui_services.h"

namespace talvexui::detail {

MenusState& menus_state() {
    static MenusState* const state = new MenusState(); // never destroyed: used until exit
    return *state;
}

namespace {
// Creates the record during static initialisation at the latest, before any
// thread of the program exists.
[[maybe_unused]] MenusState& g_menus_created_before_main = menus_state();
} // namespace

} // namespace talvexui::detail

namespace talvexui::test_hooks {

void reset_menus_state() {
    using namespace detail;
    MenusState& s = menus_state();

    s.config.configs.clear();
    s.config.tabs.clear();
    s.config.configs_loaded = false;
    s.config.modal = nullptr;
    s.config.modal_context = ContextId::null();

    s.tabs.general_created.store(false);
    s.tabs.graphics_created.store(false);
    s.tabs.sound_created.store(false);

    s.launcher = LauncherState {};

    s.mod_menu = ModMenuState {};

    s.assign_players.modal.store(nullptr);
    s.assign_players.context = ContextId::null();
    s.assign_players.close_requested.store(false);

    s.controls.render_counter.store(0);
    s.controls.current_page = nullptr;

    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.has_rumble_strength_option = nullptr;
    services.get_rumble_strength = nullptr;
    services.has_mouse_sensitivity_option = nullptr;
    services.get_mouse_sensitivity = nullptr;
    services.get_joystick_deadzone = nullptr;
    services.toggle_fullscreen = nullptr;
    services.close_assign_players_modal = nullptr;
    services.request_controls_page_update = nullptr;
    services.drop_files = nullptr;
    services.refresh_mod_menu = nullptr;
    talvexinput::set_ui_services(services);
}

} // namespace talvexui::test_hooks
