// The UI system object, its start-up sequence, the event-listener instancer,
// the SDL event and mod callback queues and the program's name and id.

#include "talvexui/ui_state.h"

#include <SDL_video.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "state/app_state.h"
#include "state/event_queue_state.h"
#include "state/hook_state.h"
#include "state/system_state.h"
#include "talvexui/color_parser.h"
#include "talvexui/ui_app.h"
#include "uiengine/core.h"

namespace talvexui {

namespace {

// Every attempt goes into font_loads, failed ones included, in the order made. A font that fails
// to load does not throw, so start-up carries on and the record is where the failure shows.
void load_font(const std::filesystem::path& path, bool fallback) {
    const std::string narrow = path.string();
    const bool loaded = uiengine::load_font_face(narrow, fallback);
    detail::system_state().font_loads.push_back(test_hooks::FontLoad {narrow, fallback, loaded});
}

} // namespace

// ---- Event listeners from attribute values --------------------------------------------

UiEventListenerInstancer::~UiEventListenerInstancer() {
    listeners.clear();
    callbacks.clear();
}

uiengine::EventListener* UiEventListenerInstancer::instance_listener(const std::string& value, uiengine::Element*) {
    // Listeners are cached by the whole attribute value, so elements with the same value share one
    // listener. The map owns it and the caller gets a borrowed pointer.
    if (const auto found = listeners.find(value); found != listeners.end()) {
        return found->second.get();
    }
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    // The argument keeps its leading colon: "open:menu" gives the name "open" and the argument
    // ":menu". Without a colon the whole value is the name and the argument is empty.
    const std::string argument = colon == std::string::npos ? std::string() : value.substr(colon);
    const auto callback = callbacks.find(name);
    if (callback == callbacks.end()) {
        // An unknown name is not cached, so the same value works once its callback has been
        // registered.
        return nullptr;
    }
    auto listener = std::make_unique<UiEventListener>(callback->second, argument);
    // The raw pointer is taken first because the move into the map leaves the local pointer null.
    UiEventListener* made = listener.get();
    listeners.emplace(value, std::move(listener));
    return made;
}

void UiEventListenerInstancer::register_callback(const std::string& name, UiEventListener::Callback callback) {
    // Registering a name again replaces its callback, but values already in the listener cache are
    // still answered with the listener made earlier.
    callbacks[name] = callback;
}

// ---- UIState ------------------------------------------------------------------------------

UIState::UIState(SDL_Window* sdl_window, vantil::RenderInterface* interface, vantil::RenderDevice* device) : window(sdl_window) {
    system_interface = std::make_unique<SystemInterface_SDL>();
    // With an override set, render_interface is never initialised here and the constructor's
    // interface and device arguments go unused.
    uiengine::RenderInterface* engine_render = detail::system_state().engine_render_override;
    if (engine_render == nullptr) {
        render_interface.init(interface, device);
        engine_render = render_interface.get_rml_interface();
    }
    uiengine::set_system_interface(system_interface.get());
    uiengine::set_render_interface(engine_render);
    uiengine::set_event_listener_instancer(&listener_instancer);
    uiengine::initialise();
    try {
        register_color_element();
        install_color_parser_hack();
        // Without a window the size stays 0 by 0 and the context is created with that.
        int width = 0;
        int height = 0;
        if (window != nullptr) {
            SDL_GetWindowSizeInPixels(window, &width, &height);
        }
        main_context = uiengine::create_context("main", {width, height});

        // The record covers one start-up: entries left by an earlier UIState are dropped before
        // the first load.
        detail::system_state().font_loads.clear();
        load_font(get_asset_path("NotoEmoji-Regular.ttf"), true);
        load_font(get_asset_path("promptfont/promptfont.ttf"), false);
        const std::string primary = get_primary_font_filename();
        // A missing primary font name is fatal, unlike a font that fails to load. The throw lands
        // in the handler below, which shuts the engine down again.
        if (primary.empty()) {
            throw std::runtime_error("No primary font was registered with talvexui::register_primary_font");
        }
        load_font(get_asset_path(primary.c_str()), false);
        for (const std::string& extra : get_extra_font_filenames()) {
            load_font(get_asset_path(extra.c_str()), false);
        }
    } catch (...) {
        // The engine must not keep pointers into a state that never came to
        // be.
        uiengine::shutdown();
        // A constructor that throws never gets its destructor run, so the three pointers handed to
        // the engine have to be taken back here, before the rethrow destroys the members they
        // point to.
        uiengine::set_event_listener_instancer(nullptr);
        uiengine::set_render_interface(nullptr);
        uiengine::set_system_interface(nullptr);
        throw;
    }
}

UIState::~UIState() {
    uiengine::set_event_listener_instancer(nullptr);
    listener_instancer.listeners.clear();
    listener_instancer.callbacks.clear();
    render_interface.reset();
    // Another UIState may have registered its own system interface since, for instance a
    // replacement built before this one is destroyed. That one must stay in place.
    if (uiengine::system_interface() == system_interface.get()) {
        uiengine::set_system_interface(nullptr);
    }
    system_interface.reset();
    shown_contexts.clear();
}

UIState* ui_state() {
    // Null while nothing is installed. The pointer is borrowed and ends with the installed state,
    // so it must not be kept across install_ui_state.
    return detail::system_state().installed.get();
}

void install_ui_state(std::unique_ptr<UIState> state) {
    // Declared outside the locked block so that the old state is destroyed after the lock has been
    // released.
    std::unique_ptr<UIState> previous;
    {
        std::lock_guard lock(ui_lock());
        previous = std::move(detail::system_state().installed);
        detail::system_state().installed = std::move(state);
    }
}

std::unique_ptr<UIState> take_ui_state() {
    // Leaves nothing installed, so ui_state() returns null from here on. The caller owns the
    // result and decides when its destructor runs.
    std::lock_guard lock(ui_lock());
    return std::move(detail::system_state().installed);
}

std::recursive_mutex& ui_lock() {
    // The mutex is recursive, so a thread that already holds it can still call install_ui_state or
    // take_ui_state.
    return detail::system_state().ui_lock;
}

// ---- SDL events --------------------------------------------------------------------------------

namespace {

// What the player does with keys, text, the mouse, game controllers and
// touch (not window, device or the input layer's own events).
bool is_player_input(std::uint32_t type) {
    switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        return true;
    default:
        return false;
    }
}

} // namespace

void queue_event(const SDL_Event& event) {
    // The dialog is checked when the event is queued, not when it is handled, so a key pressed
    // while the dialog was open keeps its mark even if the dialog closes before the event is taken
    // out. Other event types skip the check and are marked false.
    const bool while_dialog_open = is_player_input(event.type) && detail::file_dialog_open();
    detail::event_queue_state().sdl_events.enqueue(detail::QueuedSdlEvent {event, while_dialog_open});
}

bool try_dequeue_event(SDL_Event& event) {
    bool while_dialog_open = false;
    return try_dequeue_event(event, while_dialog_open);
}

bool try_dequeue_event(SDL_Event& event, bool& while_dialog_open) {
    detail::QueuedSdlEvent queued;
    // On an empty queue both output arguments keep the values the caller gave them.
    if (!detail::event_queue_state().sdl_events.try_dequeue(queued)) {
        return false;
    }
    event = queued.event;
    while_dialog_open = queued.while_dialog_open;
    return true;
}

// ---- Menu actions ------------------------------------------------------------------------------

const std::vector<MenuActionMapping>& menu_action_map() {
    using talvexinput::GameInput;
    using uiengine::Key;
    // The lookups below return the first matching row, so a key or an action listed twice would
    // hide its later row.
    static const std::vector<MenuActionMapping> map = {
        {Key::Return, MenuAction::Accept, GameInput::ACCEPT_MENU, SDLK_RETURN},
        {Key::F, MenuAction::Apply, GameInput::APPLY_MENU, SDLK_f},
        {Key::F15, MenuAction::Back, GameInput::BACK_MENU, SDLK_F15},
        {Key::Escape, MenuAction::Toggle, GameInput::TOGGLE_MENU, SDLK_ESCAPE},
        {Key::F16, MenuAction::TabLeft, GameInput::TAB_LEFT_MENU, SDLK_F16},
        {Key::F17, MenuAction::TabRight, GameInput::TAB_RIGHT_MENU, SDLK_F17},
    };
    return map;
}

MenuAction get_menu_action_from_key(uiengine::Key key) {
    for (const MenuActionMapping& row : menu_action_map()) {
        if (row.key == key) {
            return row.action;
        }
    }
    return MenuAction::None;
}

talvexinput::GameInput get_game_input_for_menu_action(MenuAction action) {
    for (const MenuActionMapping& row : menu_action_map()) {
        if (row.action == action) {
            return row.game_input;
        }
    }
    // An action without a row, such as MenuAction::None, gives COUNT, so callers have to test for
    // it before using the result as an input.
    return talvexinput::GameInput::COUNT;
}

bool is_internal_menu_scancode(SDL_Scancode scancode) {
    // These are the keys of the Back, TabLeft and TabRight rows in menu_action_map, and a change
    // to those rows has to be repeated here.
    return scancode == SDL_SCANCODE_F15 || scancode == SDL_SCANCODE_F16 || scancode == SDL_SCANCODE_F17;
}

// ---- Mod UI callbacks ----------------------------------------------------------------------------

void queue_ui_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    detail::EventQueueState& s = detail::event_queue_state();
    // The number is drawn before the entry is enqueued, so two threads can enqueue in a different
    // order from their numbers. take_ui_callbacks sorts by number to put that right.
    s.ui_callbacks.enqueue(detail::SequencedCallback {s.next_ui_callback.fetch_add(1), QueuedCallback {resource, event, callback}});
    // While nobody takes callbacks out (no game thread delivers them), keep
    // only the newest entries.
    detail::SequencedCallback dropped;
    // The size is an estimate, so the cap is approximate while other threads are queuing. A failed
    // dequeue also ends the loop.
    while (s.ui_callbacks.size_approx() > max_queued_ui_callbacks && s.ui_callbacks.try_dequeue(dropped)) {
        // exchange returns the old value, so the first drop prints the warning and later ones stay
        // silent, whichever thread makes them.
        if (!s.ui_callbacks_dropped.exchange(true)) {
            std::fprintf(stderr, "[WARN] Mod UI callbacks are queued faster than they are delivered; only the newest %zu are kept.\n",
                max_queued_ui_callbacks);
        }
    }
}

std::vector<QueuedCallback> take_ui_callbacks() {
    std::vector<detail::SequencedCallback> taken;
    detail::SequencedCallback entry;
    while (detail::event_queue_state().ui_callbacks.try_dequeue(entry)) {
        taken.push_back(std::move(entry));
    }
    // Entries dequeued as 7, 5, 6 are delivered as 5, 6, 7.
    std::stable_sort(taken.begin(), taken.end(),
        [](const detail::SequencedCallback& a, const detail::SequencedCallback& b) { return a.sequence < b.sequence; });
    std::vector<QueuedCallback> out;
    out.reserve(taken.size());
    for (detail::SequencedCallback& sequenced : taken) {
        out.push_back(std::move(sequenced.entry));
    }
    return out;
}

// ---- Program name and id -------------------------------------------------------------------------

namespace programconfig {

void set_program_name(const std::string& name) {
    detail::app_state().program_name = name;
}

void set_program_id(const std::string& id) {
    detail::app_state().program_id = id;
}

const std::string& get_program_name() {
    const std::string& name = detail::app_state().program_name;
    // Empty means not set, so setting an empty name also leads here. The reference returned below
    // is to the stored string and sees later changes.
    if (name.empty()) {
        throw std::runtime_error("Program name has not been set. Run talvexui::programconfig::set_program_name(...) first.");
    }
    return name;
}

const std::string& get_program_id() {
    const std::string& id = detail::app_state().program_id;
    if (id.empty()) {
        throw std::runtime_error("Program ID has not been set. Run talvexui::programconfig::set_program_id(...) first.");
    }
    return id;
}

} // namespace programconfig

namespace test_hooks {

std::vector<QueuedCallback> take_queued_ui_callbacks() {
    // This empties the queue, so callbacks taken here are no longer there for normal delivery.
    return take_ui_callbacks();
}

void set_engine_render_interface(uiengine::RenderInterface* render) {
    // The UIState constructor reads this, so it has to be set before the state is built. Null goes
    // back to the built-in render interface.
    detail::system_state().engine_render_override = render;
}

const std::vector<FontLoad>& font_loads() {
    // The reference is to the live record, which the next UIState clears as it starts up.
    return detail::system_state().font_loads;
}

} // namespace test_hooks

} // namespace talvexui
