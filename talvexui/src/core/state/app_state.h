#pragma once
// The application's area of the UI process state (ui_state.cpp, ui_app.cpp):
// the program's name and id, the registered fonts and the main window.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;

namespace talvexui::detail {

// The fonts the next UI start-up loads (any thread, under the mutex).
struct FontRegistry {
    std::mutex mutex;
    std::string primary_file;
    std::string primary_family;
    std::vector<std::string> extra_files;
};

struct AppState {
    // Set by the program at start, before any reader; empty until then.
    std::string program_name;
    std::string program_id;
    FontRegistry fonts;
    std::atomic<SDL_Window*> main_window {nullptr};
};

AppState& app_state();

} // namespace talvexui::detail
