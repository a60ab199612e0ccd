#pragma once
// What the input layer asks of the UI and of its settings pages.
//
// The layer sits below the UI and knows nothing of it: the UI fills these
// hooks when it starts (each part of it reads the record, sets its own
// members and stores it back with set_ui_services). Until a hook is set the
// layer behaves as if that part of the UI did not exist: events for the UI
// are dropped, no context captures input, the mouse counts as active, the
// general options are absent (no rumble, no mouse aiming, no deadzone), and
// the prompts, modals and pages are not there to be asked.
//
// Threads: the hooks are called from the main thread (event handling), from
// the game thread reading its controllers (UI capture, deadzone) and from the
// VI Thread (rumble strength). The layer holds none of its locks while it
// calls one. A hook must not throw (the general options answer "absent"
// rather than throw while the general settings do not exist yet).

#include <SDL_events.h>

#include <filesystem>
#include <vector>

namespace talvexinput {

struct UiServices {
    // The UI's event queue: a copy of the event for the next UI frame. Main
    // thread.
    void (*queue_event)(const SDL_Event& event) = nullptr;
    // The UI's mouse-active flag (true when unset). Main thread.
    bool (*is_mouse_active)() = nullptr;
    // The "Are you sure you want to quit?" prompt, then the UI's switch to
    // mouse mode; main thread, on a window-close request once a game runs.
    void (*open_quit_game_prompt)() = nullptr;
    void (*activate_mouse_mode)() = nullptr;
    // True while a shown UI context captures input. Any thread.
    bool (*is_context_capturing_input)() = nullptr;

    // Installs the files dropped on the window as mods. Main thread.
    void (*drop_files)(const std::vector<std::filesystem::path>& files) = nullptr;
    // Hides the assign-players modal when it exists. Main thread.
    void (*close_assign_players_modal)() = nullptr;
    // Asks the controls page, when one exists, to rebuild its rows. Main
    // thread.
    void (*request_controls_page_update)() = nullptr;
    // Asks the mod menu, when it exists, to refresh itself. Main thread.
    void (*refresh_mod_menu)() = nullptr;
    // Flips the window between windowed and full screen. Main thread.
    void (*toggle_fullscreen)() = nullptr;

    // The general options, read at every use. Percentages except the mouse
    // sensitivity. Any thread.
    bool (*has_rumble_strength_option)() = nullptr;
    double (*get_rumble_strength)() = nullptr;
    bool (*has_mouse_sensitivity_option)() = nullptr;
    double (*get_mouse_sensitivity)() = nullptr;
    double (*get_joystick_deadzone)() = nullptr;
};

// A copy of the installed hooks.
UiServices get_ui_services();
// Replaces the installed hooks. Any thread.
void set_ui_services(const UiServices& services);

} // namespace talvexinput
