#pragma once
// The UI system object, the UI lock, the SDL event and mod callback queues,
// the menu-action table and the program's name and id.
//
// UIState brings the UI engine up inside the renderer and owns what the
// engine needs for the renderer's life: the SDL system interface, the render
// interface on vantil, the engine context "main", the fonts and the
// event-listener instancer. The renderer's init hook builds it, the frame hook
// drives it on the present thread, the shut-down hook destroys it.
//
// The installed UI state, the UI lock (recursive), the SDL event queue (main
// thread to the UI frame), the queue of mod UI callbacks and the program name
// and id live in the UI's process state (talvexui/process_state.h): created
// before main runs and kept until the process ends.
//
// Mod UI callbacks: every callback a mod registers on an element is queued
// (with the resource id and a copy of the event) each time that element
// handles an event. A game thread takes them out and runs them in mod code
// (ui_api.h); while nobody does, the queue keeps only the newest 1024
// entries, and the first entry dropped is reported once.

#include <SDL_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "talvexinput/game_input.h"
#include "talvexui/render_interface.h"
#include "talvexui/system_interface.h"
#include "talvexui/ui_types.h"
#include "uiengine/context.h"
#include "uiengine/event.h"

struct SDL_Window;

namespace vantil {
class RenderDevice;
class RenderInterface;
} // namespace vantil

namespace talvexui {

// A listener made for an on<event> attribute value: calls its callback with
// the argument the value carried.
class UiEventListener final : public uiengine::EventListener {
public:
    using Callback = void (*)(const std::string& argument, uiengine::Event& event);
    UiEventListener(Callback callback, std::string argument) : callback_(callback), argument_(std::move(argument)) {}
    void process_event(uiengine::Event& event) override { callback_(argument_, event); }
    const std::string& argument() const { return argument_; }

private:
    Callback callback_;
    std::string argument_;
};

// Turns on<event> attribute values "name" or "name:argument" into listeners
// of the callback registered under the name. One listener serves every
// element whose attribute has the same value.
class UiEventListenerInstancer final : public uiengine::EventListenerInstancer {
public:
    ~UiEventListenerInstancer() override;
    uiengine::EventListener* instance_listener(const std::string& value, uiengine::Element* element) override;
    void register_callback(const std::string& name, UiEventListener::Callback callback);

    std::unordered_map<std::string, UiEventListener::Callback> callbacks;
    std::unordered_map<std::string, std::unique_ptr<UiEventListener>> listeners;
};

struct ShownContext {
    ContextId id;
    uiengine::Document* document = nullptr;
};

class UIState {
public:
    // The start-up sequence: system and render interfaces, the listener
    // instancer, the engine, the colour extensions, the context "main" at
    // the window's pixel size, then the fonts from the assets folder:
    // "NotoEmoji-Regular.ttf" (fallback face), "promptfont/promptfont.ttf",
    // the primary font and the extra fonts in registration order. Throws
    // std::runtime_error "No primary font was registered with
    // talvexui::register_primary_font" without a primary font (the engine is
    // shut down again).
    UIState(SDL_Window* window, vantil::RenderInterface* interface, vantil::RenderDevice* device);
    // The engine must have been shut down first (the shut-down hook does).
    ~UIState();
    UIState(const UIState&) = delete;
    UIState& operator=(const UIState&) = delete;

    std::vector<ShownContext> shown_contexts;

    // Input mode, kept by the frame hook.
    bool mode_changed = false;
    bool input_mode_known = false;
    bool mouse_active = false;
    std::atomic<bool> controller_active {false};
    bool stick_x_held = false;
    bool stick_y_held = false;
    int last_mouse_x = 0;
    int last_mouse_y = 0;
    // The pointer has just come into the window (SDL reports where with the
    // next motion): that motion is no move of the user's.
    bool pointer_entered = false;

    SDL_Window* window = nullptr;
    std::unique_ptr<SystemInterface_SDL> system_interface;
    RmlRenderInterface_Ostrel render_interface;
    uiengine::Context* main_context = nullptr;
    UiEventListenerInstancer listener_instancer;
};

// The installed UI state (null before the init hook and after the shut-down
// hook). Installing destroys the previous one.
UIState* ui_state();
void install_ui_state(std::unique_ptr<UIState> state);
std::unique_ptr<UIState> take_ui_state();

// The UI lock: a recursive mutex around the shown list, the UI frame and every
// open context.
std::recursive_mutex& ui_lock();

// ---- SDL events for the UI ---------------------------------------------------------------------
// A copy of the event for the next UI frame (main thread). Input (keys,
// text, the mouse, game controllers, touch) queued while a native file
// dialog is open (UiParts::is_file_dialog_open) is marked as such.
void queue_event(const SDL_Event& event);
// The next queued event, in order (UI frame); the second form also says
// whether it is input that came while a file dialog was open.
bool try_dequeue_event(SDL_Event& event);
bool try_dequeue_event(SDL_Event& event, bool& while_dialog_open);

// ---- Menu actions -------------------------------------------------------------------------------
struct MenuActionMapping {
    uiengine::Key key;
    MenuAction action;
    talvexinput::GameInput game_input;
    SDL_Keycode keycode;
};
// Return/Accept, F/Apply, F15/Back, Escape/Toggle, F16/TabLeft, F17/TabRight.
const std::vector<MenuActionMapping>& menu_action_map();
MenuAction get_menu_action_from_key(uiengine::Key key);
// The game input bound to an action, 24 (none) when no row has it.
talvexinput::GameInput get_game_input_for_menu_action(MenuAction action);
// F15, F16 and F17's scancodes (106, 107, 108): the UI's own keys.
bool is_internal_menu_scancode(SDL_Scancode scancode);

// ---- Mod UI callbacks -----------------------------------------------------------------------------
struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};
inline constexpr std::size_t max_queued_ui_callbacks = 1024;
void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Takes every queued callback out, in the order they were queued (across
// threads too).
std::vector<QueuedCallback> take_ui_callbacks();

// ---- Program name and id ----------------------------------------------------------------------------
namespace programconfig {
void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
// Throw std::runtime_error while unset.
const std::string& get_program_name();
const std::string& get_program_id();
} // namespace programconfig

namespace test_hooks {
// Takes every queued mod UI callback out of the queue, oldest first.
std::vector<QueuedCallback> take_queued_ui_callbacks();
// The engine render interface the next UIState installs instead of building
// one on the render device (tests without a GPU); null restores the real one.
void set_engine_render_interface(uiengine::RenderInterface* render);
// Every font file the next UIState loads, in order, with its fallback flag;
// the load itself still happens.
struct FontLoad {
    std::string path;
    bool fallback = false;
    bool loaded = false;
};
const std::vector<FontLoad>& font_loads();
} // namespace test_hooks

} // namespace talvexui
