// The shell's window callbacks: SDL's video start, the main window and the
// event pump.
#include "program/shell_callbacks.h"

#include "nucleon/base/errors.h"
#include "ostrel/app/application_window.h"
#include "platform/platform.h"
#include "program/program.h"
#include "program_state_internal.h"
#include "talvexinput/events.h"
#include "talvexui/ui_app.h"
#include "vantil/render_records.h"

#include <SDL.h>

#include <cstdio>
#include <optional>

namespace shell {

namespace {

// Width and height in SDL's window units, which can differ from pixels on a scaled display;
// main_window_size asks for the pixels.
constexpr int main_window_width = 1600;
constexpr int main_window_height = 900;

} // namespace

// Starts the subsystems that the window and the input need. The null result is the gfx data, which
// the other two callbacks ignore, so what they share lives in the UI and the program state
// instead.
void* init_video() {
    // The hints come before SDL_InitSubSystem because SDL reads some of them, such as the DPI
    // awareness, while a subsystem starts; set later they would have no effect.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    // With "0" SDL names controller buttons by position, not by the letter printed on them.
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    // The click that brings the window to the front also arrives as a mouse click instead of being
    // swallowed.
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "Failed to initialize SDL2: %s\n", SDL_GetError());
        nucleon::fatal_exit(__FILE__, __LINE__, "exit_error", 1);
    }
    std::printf("SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    return nullptr;
}

nucleon::WindowHandle open_main_window(void* /*gfx_data*/) {
    SDL_Window* window = SDL_CreateWindow(
        program_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, main_window_width, main_window_height, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        nucleon::fatal_exit(__FILE__, __LINE__, "exit_error", 1);
    }
    talvexui::set_main_window(window);

    const std::optional<vantil::RenderWindow> native = Ostrel::nativeWindowOf(window);
    if (!native.has_value()) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        nucleon::fatal_exit(__FILE__, __LINE__, "exit_error", 1);
    }
    // The record the renderer attaches its swap chain to; it lives as long as
    // the window.
    vantil::RenderWindow& record = program_state().main_window_record;
    // Copied out of the local optional because the returned handle points at the record, and the
    // local ends with this function.
    record = *native;
    return nucleon::WindowHandle {&record, platform::current_thread_id()};
}

void update_window(void* /*gfx_data*/) {
    talvexinput::poll_sdl_events();
}

nucleon::GfxCallbacks gfx_callbacks() {
    return nucleon::GfxCallbacks {init_video, open_main_window, update_window};
}

void main_window_size(std::int32_t* width, std::int32_t* height) {
    int w = 0;
    int h = 0;
    talvexui::get_window_size_in_pixels(&w, &h);
    *width = w;
    *height = h;
}

} // namespace shell
