#pragma once
// The UI framework's connection to the program around it: the folders, the
// fonts, the file dialogs and the quit prompt, the three hooks through which
// the renderer runs the UI (start in its set-up, a frame in its present step,
// shut-down in its teardown), the input the main thread hands over, and the
// image requests.
//
// The present thread, which runs the frame hook, is the UI thread. The main
// thread never feeds the engine itself: its event handler queues SDL events
// (queue_event), and each frame turns them into engine input, controller
// navigation and the switch between mouse mode and keyboard/controller mode.
//
// Assets are looked up relative to the working directory, in "assets": the
// fonts ("NotoEmoji-Regular.ttf", "promptfont/promptfont.ttf", the registered
// primary and extra fonts) and the style sheet "talvex.rcss".

#include <SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "talvexui/ui_types.h"

struct SDL_Window;

namespace uiengine {
class Element;
}
namespace vantil {
class RenderCommandList;
class RenderDevice;
class RenderFramebuffer;
class RenderInterface;
} // namespace vantil

namespace talvexui {

// ---- Folders ---------------------------------------------------------------------------
// The empty path: the program's own files are found in the working directory.
std::filesystem::path get_program_path();
// "assets" joined with the name; for an empty name "assets" and a separator.
std::filesystem::path get_asset_path(const char* name);
// The absolute working directory when "portable.txt" exists in it, else the
// local application-data folder joined with the program id (empty when that
// folder is unknown). A failure of the test other than "not found" counts as
// not found, with a message.
std::filesystem::path get_app_folder_path();

// ---- Fonts (registered by the shell before the renderer starts) ------------------------
void register_primary_font(const std::string& font_filename, const std::string& family_name);
void register_font(const std::string& font_filename);
std::string get_primary_font_family();
std::string get_primary_font_filename();
std::vector<std::string> get_extra_font_filenames();

// ---- Window ---------------------------------------------------------------------------------
// The main window, stored by the shell when it opens it.
void set_main_window(SDL_Window* window);
SDL_Window* get_main_window();
// The main window's drawable size in pixels (0 x 0 without a window). The
// program hands it to the game's native hooks as their window-size source.
void get_window_size_in_pixels(int* width, int* height);

// ---- Dialogs and prompts ------------------------------------------------------------------
// Block until the dialog closes, then call back with (true, choice) or
// (false, empty) when cancelled or failed. Opened from a UI frame's event,
// the callback runs at the start of the next UI frame, once the window has
// been drawn again without the dialog.
void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback);
void open_file_dialog_multiple(std::function<void(bool success, const std::list<std::filesystem::path>& paths)> callback);
// "Are you sure you want to quit?": Quit quits the program, Cancel closes.
void open_quit_game_prompt();

// ---- Renderer hooks ------------------------------------------------------------------------
// Stores the three hooks in the renderer's hook slots.
void install_renderer_hooks();
// Graphics thread, in the renderer's set-up: builds the UI state (replacing
// any earlier one) and loads the base UI.
void init_hook(vantil::RenderInterface* interface, vantil::RenderDevice* device);
// The base style sheet, the launcher, the prompt, the assign-players modal and
// the config modal.
void load_base_ui();
// Present thread, once per presented frame, after the game picture and
// before the present: input, updates and drawing.
void frame_hook(vantil::RenderCommandList* command_list, vantil::RenderFramebuffer* framebuffer);
// Graphics thread, in the renderer's teardown after the present thread
// stopped: destroys the contexts, shuts the engine down, destroys the state.
void shutdown_hook();

// ---- Input ---------------------------------------------------------------------------------
// Installs the input layer's UI hooks (event queue, mouse-active flag, quit
// prompt, mouse mode, context capture). Called once at start, before the main
// loop pumps events.
void install_input_hooks();
// Main thread, after it opened the quit prompt on a window-close request.
void activate_mouse_mode();
// The mouse-active flag as the main thread reads it (true until the first
// frame decides otherwise).
bool is_mouse_active();
// The last UI input came from a game controller.
bool is_cont_active();
// The input-mode update and the focus that follows it (UI lock held).
void set_input_mode(bool mouse, bool non_mouse);
void update_focus_for_input(bool mouse, bool non_mouse);
// The first element from `start` in forward tab order with the "autofocus"
// attribute; the first element reached when none has it; null when nothing
// can take focus.
uiengine::Element* find_autofocus_element(uiengine::Element* start);

// ---- Images -------------------------------------------------------------------------------
// Forwarded to the running UI's render interface (nothing without a UI).
void queue_image_from_bytes(const std::string& src, const std::vector<std::uint8_t>& bytes);
void queue_image_from_rgba32(const std::string& src, const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height);
// Releases the engine's texture for the source; true when one was loaded.
// UI thread (or with the UI lock held).
bool release_image(const std::string& src);
// Any thread: hands the release to the UI thread. At its next frame the
// engine's texture for the source is released and the image data kept under
// the name is dropped, so the name shows nothing from then on.
void queue_image_release(const std::string& src);

} // namespace talvexui
