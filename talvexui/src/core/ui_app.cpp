// The UI's application services: folders, fonts, the main window, dialogs,
// the renderer hooks' start and shut-down, the input layer's hooks and the
// image forwards.

#include "talvexui/ui_app.h"

#include <SDL_video.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "ostrel/settings/renderer_hooks.h"
#include "platform/platform.h"
#include "state/app_state.h"
#include "state/image_state.h"
#include "talvex/run_state.h"
#include "talvexinput/ui_services.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "talvexui/ui_state.h"
#include "ui_frame.h"
#include "uiengine/core.h"

namespace talvexui {

namespace {

detail::FontRegistry& fonts() {
    return detail::app_state().fonts;
}

std::atomic<SDL_Window*>& main_window() {
    return detail::app_state().main_window;
}

} // namespace

// ---- Folders ------------------------------------------------------------------------------

std::filesystem::path get_program_path() {
    return {};
}

std::filesystem::path get_asset_path(const char* name) {
    const std::filesystem::path assets = "assets";
    if (name == nullptr || name[0] == '\0') {
        return assets / "";
    }
    return assets / std::filesystem::u8path(name);
}

std::filesystem::path get_app_folder_path() {
    std::error_code error;
    const bool portable = std::filesystem::exists("portable.txt", error);
    if (error) {
        // A folder that cannot be looked into is no reason not to start.
        std::fprintf(stderr, "[WARN] Could not check for \"portable.txt\" in the working directory (%s); not running portable.\n",
            error.message().c_str());
    }
    if (portable && !error) {
        std::error_code cwd_error;
        std::filesystem::path cwd = std::filesystem::current_path(cwd_error);
        if (!cwd_error) {
            return std::filesystem::absolute(cwd, cwd_error);
        }
    }
    const std::filesystem::path local = platform::local_app_data_folder();
    if (local.empty()) {
        return {};
    }
    return local / std::filesystem::u8path(programconfig::get_program_id());
}

// ---- Fonts ------------------------------------------------------------------------------------

void register_primary_font(const std::string& font_filename, const std::string& family_name) {
    detail::FontRegistry& r = fonts();
    std::lock_guard lock(r.mutex);
    r.primary_file = font_filename;
    r.primary_family = family_name;
}

void register_font(const std::string& font_filename) {
    detail::FontRegistry& r = fonts();
    std::lock_guard lock(r.mutex);
    r.extra_files.push_back(font_filename);
}

std::string get_primary_font_family() {
    detail::FontRegistry& r = fonts();
    std::lock_guard lock(r.mutex);
    return r.primary_family;
}

std::string get_primary_font_filename() {
    detail::FontRegistry& r = fonts();
    std::lock_guard lock(r.mutex);
    return r.primary_file;
}

std::vector<std::string> get_extra_font_filenames() {
    detail::FontRegistry& r = fonts();
    std::lock_guard lock(r.mutex);
    return r.extra_files;
}

// ---- Window --------------------------------------------------------------------------------------

void set_main_window(SDL_Window* window) {
    main_window().store(window);
}

SDL_Window* get_main_window() {
    return main_window().load();
}

void get_window_size_in_pixels(int* width, int* height) {
    int w = 0;
    int h = 0;
    if (SDL_Window* window = main_window().load()) {
        SDL_GetWindowSizeInPixels(window, &w, &h);
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

// ---- Dialogs and prompts ---------------------------------------------------------------------------

namespace {

// Hands a closed dialog's answer to its callback. No UI frame is drawn
// while a dialog is open; a dialog opened by a frame's event hands its
// answer over at the start of the next frame, once the window has been
// presented again: where no compositor keeps the window's picture (an X
// server without one, as under Wine), the area the dialog covered shows
// the dialog's last picture until the next present, and an error box the
// answer opens would otherwise keep it there until it is dismissed.
void deliver_dialog_answer(std::function<void()> answer) {
    if (detail::in_ui_frame()) {
        detail::answer_at_next_frame(std::move(answer));
    } else {
        answer();
    }
}

} // namespace

void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback) {
    const UiParts parts = get_ui_parts();
    std::filesystem::path chosen = parts.open_file ? parts.open_file() : std::filesystem::path();
    deliver_dialog_answer([callback = std::move(callback), chosen = std::move(chosen)] { callback(!chosen.empty(), chosen); });
}

void open_file_dialog_multiple(std::function<void(bool success, const std::list<std::filesystem::path>& paths)> callback) {
    const UiParts parts = get_ui_parts();
    std::vector<std::filesystem::path> chosen = parts.open_files ? parts.open_files() : std::vector<std::filesystem::path>();
    deliver_dialog_answer([callback = std::move(callback), chosen = std::move(chosen)] {
        callback(!chosen.empty(), std::list<std::filesystem::path>(chosen.begin(), chosen.end()));
    });
}

// ---- Renderer hooks ----------------------------------------------------------------------------------

void install_renderer_hooks() {
    Ostrel::setInitHook(&init_hook);
    Ostrel::setFrameHook(&frame_hook);
    Ostrel::setShutdownHook(&shutdown_hook);
}

void init_hook(vantil::RenderInterface* interface, vantil::RenderDevice* device) {
    if (ui_state() != nullptr) {
        // A second start without a shut-down: the engine is process-wide, so
        // the old UI goes first.
        shutdown_hook();
    }
    install_ui_state(std::make_unique<UIState>(get_main_window(), interface, device));
    load_base_ui();
}

void load_base_ui() {
    load_base_styles(get_asset_path("talvex.rcss"));
    const UiParts parts = get_ui_parts();
    if (parts.init_launcher) {
        parts.init_launcher();
    }
    init_prompt_context();
    for (const std::function<void()>* step : {&parts.init_assign_players_modal, &parts.init_config_modal}) {
        if (*step) {
            (*step)();
        }
    }
}

void shutdown_hook() {
    destroy_all_contexts();
    forget_prompt_context();
    std::unique_ptr<UIState> state;
    {
        std::lock_guard lock(ui_lock());
        if (UIState* current = ui_state(); current != nullptr && current->main_context != nullptr) {
            current->main_context->set_debugger_visible(false);
        }
        // The engine is shut down on this thread; the frames ran on another.
        uiengine::set_ui_thread();
        uiengine::shutdown();
        state = take_ui_state();
    }
    state.reset();
    detail::reset_frame_state();
}

// ---- Input -------------------------------------------------------------------------------------------------

void install_input_hooks() {
    talvexinput::UiServices services = talvexinput::get_ui_services();
    services.queue_event = &queue_event;
    services.is_mouse_active = &is_mouse_active;
    services.open_quit_game_prompt = &open_quit_game_prompt;
    services.activate_mouse_mode = &activate_mouse_mode;
    services.is_context_capturing_input = &is_context_capturing_input;
    talvexinput::set_ui_services(services);
}

void activate_mouse_mode() {
    // The window's close button was used: the cursor shows. The quit prompt
    // opened just before keeps its focus on "Cancel", so that a key pressed
    // next never lands on "Quit".
    std::lock_guard lock(ui_lock());
    set_input_mode(true, false);
}

bool is_mouse_active() {
    return detail::mouse_active_mirror().load(std::memory_order_relaxed);
}

bool is_cont_active() {
    UIState* state = ui_state();
    return state != nullptr && state->controller_active.load(std::memory_order_relaxed);
}

// ---- Images ------------------------------------------------------------------------------------------------

void queue_image_from_bytes(const std::string& src, const std::vector<std::uint8_t>& bytes) {
    if (UIState* state = ui_state()) {
        state->render_interface.queue_image_from_bytes_file(src, bytes);
    }
}

void queue_image_from_rgba32(const std::string& src, const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) {
    if (UIState* state = ui_state()) {
        state->render_interface.queue_image_from_bytes_rgba32(src, bytes, width, height);
    }
}

bool release_image(const std::string& src) {
    return uiengine::release_texture(src);
}

void queue_image_release(const std::string& src) {
    detail::ImageState& images = detail::image_state();
    std::lock_guard lock(images.releases_mutex);
    images.pending_releases.push_back(src);
}

void detail::release_queued_images() {
    std::vector<std::string> names;
    {
        detail::ImageState& images = detail::image_state();
        std::lock_guard lock(images.releases_mutex);
        names.swap(images.pending_releases);
    }
    UIState* state = ui_state();
    for (const std::string& name : names) {
        release_image(name);
        if (state != nullptr) {
            state->render_interface.forget_image(name);
        }
    }
}

} // namespace talvexui
