/*
 * Holds the table of UI hooks and turns the layer's UI requests into calls through it. Each
 * request takes a copy of the table under the lock and calls the hook after the lock is released,
 * so a hook may itself call get_ui_services or set_ui_services without deadlock. An unset hook
 * gives nothing or a neutral answer.
 */
#include "talvexinput/ui_services.h"

#include "input_state_internal.h"
#include "ui_calls.h"

#include <mutex>

namespace talvexinput {

UiServices get_ui_services() {
    detail::InstalledUiServices& installed = detail::input_state().ui;
    const std::lock_guard lock(installed.mutex);
    return installed.services;
}

// Replaces the whole table at once. A request that already took its copy still calls the earlier
// hook.
void set_ui_services(const UiServices& services) {
    detail::InstalledUiServices& installed = detail::input_state().ui;
    const std::lock_guard lock(installed.mutex);
    installed.services = services;
}

namespace detail::ui {

namespace {

// Calls the hook when it is set.
template <auto member, typename... Args>
void call_if_set(const Args&... args) {
    if (const auto hook = get_ui_services().*member) {
        hook(args...);
    }
}

} // namespace

void queue_event(const SDL_Event& event) {
    call_if_set<&UiServices::queue_event>(event);
}

bool is_mouse_active() {
    const auto hook = get_ui_services().is_mouse_active;
    // Without a hook the mouse counts as active, whereas the capture query below answers false, so
    // an absent UI does not hold back input.
    return hook == nullptr || hook();
}

bool is_context_capturing_input() {
    const auto hook = get_ui_services().is_context_capturing_input;
    return hook != nullptr && hook();
}

void open_quit_game_prompt() {
    call_if_set<&UiServices::open_quit_game_prompt>();
}

void activate_mouse_mode() {
    call_if_set<&UiServices::activate_mouse_mode>();
}

void drop_files(const std::vector<std::filesystem::path>& files) {
    call_if_set<&UiServices::drop_files>(files);
}

void close_assign_players_modal() {
    call_if_set<&UiServices::close_assign_players_modal>();
}

void request_controls_page_update() {
    call_if_set<&UiServices::request_controls_page_update>();
}

void refresh_mod_menu() {
    call_if_set<&UiServices::refresh_mod_menu>();
}

void toggle_fullscreen() {
    call_if_set<&UiServices::toggle_fullscreen>();
}

namespace {

// The option's value when the general settings have it.
std::optional<double> option(bool (*UiServices::*has)(), double (*UiServices::*get)()) {
    // One copy serves both hooks, so the check and the value come from the same table. The getter
    // runs only after the first hook has said that the option exists; an existing option set to 0
    // therefore stays distinct from no option.
    const UiServices services = get_ui_services();
    if (services.*has == nullptr || services.*get == nullptr || !(services.*has)()) {
        return std::nullopt;
    }
    return (services.*get)();
}

} // namespace

std::optional<double> rumble_strength() {
    return option(&UiServices::has_rumble_strength_option, &UiServices::get_rumble_strength);
}

std::optional<double> mouse_sensitivity() {
    return option(&UiServices::has_mouse_sensitivity_option, &UiServices::get_mouse_sensitivity);
}

double joystick_deadzone() {
    const auto hook = get_ui_services().get_joystick_deadzone;
    return hook == nullptr ? 0.0 : hook();
}

} // namespace detail::ui

} // namespace talvexinput
