#include "talvexinput/ui_services.h"

#include "ui_calls.h"

#include <mutex>

namespace talvexinput {

namespace {

struct InstalledServices {
    std::mutex mutex;
    UiServices services;
};

// Created on first use, never destroyed: the VI Thread may ask for the rumble
// strength until the process ends.
InstalledServices& installed() {
    static InstalledServices* const record = new InstalledServices();
    return *record;
}

} // namespace

UiServices get_ui_services() {
    InstalledServices& record = installed();
    const std::lock_guard lock(record.mutex);
    return record.services;
}

void set_ui_services(const UiServices& services) {
    InstalledServices& record = installed();
    const std::lock_guard lock(record.mutex);
    record.services = services;
}

namespace detail::ui {

void queue_event(const SDL_Event& event) {
    if (const auto hook = get_ui_services().queue_event) {
        hook(event);
    }
}

bool is_mouse_active() {
    const auto hook = get_ui_services().is_mouse_active;
    return hook == nullptr || hook();
}

bool is_context_capturing_input() {
    const auto hook = get_ui_services().is_context_capturing_input;
    return hook != nullptr && hook();
}

void open_quit_game_prompt() {
    if (const auto hook = get_ui_services().open_quit_game_prompt) {
        hook();
    }
}

void activate_mouse_mode() {
    if (const auto hook = get_ui_services().activate_mouse_mode) {
        hook();
    }
}

void drop_files(const std::vector<std::filesystem::path>& files) {
    if (const auto hook = get_ui_services().drop_files) {
        hook(files);
    }
}

void close_assign_players_modal() {
    if (const auto hook = get_ui_services().close_assign_players_modal) {
        hook();
    }
}

void request_controls_page_update() {
    if (const auto hook = get_ui_services().request_controls_page_update) {
        hook();
    }
}

void refresh_mod_menu() {
    if (const auto hook = get_ui_services().refresh_mod_menu) {
        hook();
    }
}

void toggle_fullscreen() {
    if (const auto hook = get_ui_services().toggle_fullscreen) {
        hook();
    }
}

std::optional<double> rumble_strength() {
    const UiServices services = get_ui_services();
    if (services.has_rumble_strength_option == nullptr || services.get_rumble_strength == nullptr ||
        !services.has_rumble_strength_option()) {
        return std::nullopt;
    }
    return services.get_rumble_strength();
}

std::optional<double> mouse_sensitivity() {
    const UiServices services = get_ui_services();
    if (services.has_mouse_sensitivity_option == nullptr || services.get_mouse_sensitivity == nullptr ||
        !services.has_mouse_sensitivity_option()) {
        return std::nullopt;
    }
    return services.get_mouse_sensitivity();
}

double joystick_deadzone() {
    const auto hook = get_ui_services().get_joystick_deadzone;
    return hook == nullptr ? 0.0 : hook();
}

} // namespace detail::ui

} // namespace talvexinput
