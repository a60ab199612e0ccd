#pragma once
// The layer's calls into the UI's hooks (ui_services.h), each doing what an
// absent UI would: nothing, or the neutral answer.

#include <SDL_events.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace talvexinput::detail::ui {

void queue_event(const SDL_Event& event);
bool is_mouse_active();
bool is_context_capturing_input();
void open_quit_game_prompt();
void activate_mouse_mode();
void drop_files(const std::vector<std::filesystem::path>& files);
void close_assign_players_modal();
void request_controls_page_update();
void refresh_mod_menu();
void toggle_fullscreen();
// The general options; nothing when the option does not exist.
std::optional<double> rumble_strength();
std::optional<double> mouse_sensitivity();
// Percent; 0 when the settings do not exist.
double joystick_deadzone();

} // namespace talvexinput::detail::ui
