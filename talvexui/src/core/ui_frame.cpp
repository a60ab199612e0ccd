// The UI frame: queued SDL events become engine input, controller navigation
// and the switch between mouse mode and keyboard/controller mode; then the
// shown contexts take their queued work and the engine draws them over the
// game picture.

#include "ui_frame.h"

#include <SDL_hints.h>

#include <cmath>
#include <thread>
#include <utility>

#include "nucleon/timers.h"
#include "state/frame_state.h"
#include "talvex/run_state.h"
#include "talvexinput/controller_identity.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/document.h"
#include "talvexui/system_interface.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "talvexui/ui_state.h"
#include "uiengine/core.h"
#include "uiengine/document.h"
#include "vantil/render_interface.h"

namespace talvexui {

namespace detail {

std::atomic<bool>& mouse_active_mirror() {
    return frame_state().mouse_active;
}

void reset_frame_state() {
    frame_state().memory = FrameMemory {};
}

bool in_ui_frame() {
    const FrameMemory& memory = frame_state().memory;
    return memory.in_frame && memory.ui_thread == std::this_thread::get_id();
}

void answer_at_next_frame(std::function<void()> answer) {
    frame_state().memory.dialog_answers.push_back(std::move(answer));
}

void blur_deepest_focus(uiengine::Document* document) {
    uiengine::Context* context = document->owning_context();
    uiengine::Element* focused = context != nullptr ? context->focus_element() : nullptr;
    if (focused != nullptr && focused->owner_document() == document) {
        focused->blur();
    }
}

} // namespace detail

namespace {

detail::FrameMemory& frame_memory() {
    return detail::frame_state().memory;
}

constexpr std::int64_t first_repeat_ns = 500'000'000;
constexpr std::int64_t repeat_interval_ns = 50'000'000;
constexpr float stick_press = 0.5f;
constexpr float stick_release = 0.15f;
constexpr double mouse_switch_distance = 100.0;

// The engine key of a navigation keycode: the SDL conversion, and F15-F24 as
// the engine's own F15-F24 where it has none.
uiengine::Key engine_key(SDL_Keycode keycode) {
    const uiengine::Key key = convert_sdl_key(keycode);
    if (key == uiengine::Key::Unknown && keycode >= SDLK_F15 && keycode <= SDLK_F24) {
        return static_cast<uiengine::Key>(static_cast<int>(uiengine::Key::F15) + (keycode - SDLK_F15));
    }
    return key;
}

// Whether the button is one of the two bindings of the game input in the
// profile.
bool button_bound(std::int32_t profile, talvexinput::GameInput input, std::uint8_t button) {
    if (profile < 0) {
        return false;
    }
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const talvexinput::InputField field = talvexinput::read_binding(profile, input, slot);
        if (field.input_type != 0 && field.input_id == button) {
            return true;
        }
    }
    return false;
}

// The key a controller button stands for: a menu action bound to it in the
// first player's controller profile, else the D-pad's arrows; 0 for none.
SDL_Keycode key_for_button(std::uint8_t button) {
    const std::int32_t profile = talvexinput::get_player_profile(0, talvexinput::InputDevice::Controller);
    for (const MenuActionMapping& row : menu_action_map()) {
        if (button_bound(profile, row.game_input, button)) {
            return row.keycode;
        }
    }
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return SDLK_RIGHT;
    default:
        return 0;
    }
}

// Whether the controller that sent the button press has it bound to Toggle
// Menu.
bool is_toggle_menu_button(const SDL_ControllerButtonEvent& event) {
    std::int32_t profile = -1;
    if (talvexinput::is_single_player_mode()) {
        profile = talvexinput::get_sp_controller_profile_index();
    } else {
        profile = talvexinput::get_controller_profile(talvexinput::find_controller(event.which));
    }
    return button_bound(profile, talvexinput::GameInput::TOGGLE_MENU, event.button);
}

struct FrameFlags {
    bool keyboard = false;
    bool controller = false;
    bool mouse = false;
    bool mouse_activation = false;
    bool non_mouse = false;
};

// Presses a navigation key in the engine and holds it for repeating.
void press_and_hold(UIState& state, SDL_Keycode keycode) {
    state.main_context->process_key_down(engine_key(keycode), 0);
    frame_memory().held_key = keycode;
    frame_memory().next_repeat_ns = nucleon::time_since_start() + first_repeat_ns;
}

// The left stick back near its centre after a press: its held flag goes, and
// its navigation key stops repeating. False for any other axis event.
bool release_stick(UIState& state, const SDL_ControllerAxisEvent& motion) {
    if (motion.axis != SDL_CONTROLLER_AXIS_LEFTX && motion.axis != SDL_CONTROLLER_AXIS_LEFTY) {
        return false;
    }
    const float v = float(motion.value) / 32768.0f;
    bool& held = motion.axis == SDL_CONTROLLER_AXIS_LEFTX ? state.stick_x_held : state.stick_y_held;
    if (std::fabs(v) >= stick_release || !held) {
        return false;
    }
    held = false;
    const SDL_Keycode direction =
        motion.axis == SDL_CONTROLLER_AXIS_LEFTX ? (v < 0 ? SDLK_LEFT : SDLK_RIGHT) : (v < 0 ? SDLK_UP : SDLK_DOWN);
    if (direction == frame_memory().held_key) {
        frame_memory().held_key = 0;
    }
    return true;
}

// Steps 6.2 to 6.5 for one event.
void handle_frame_event(UIState& state, SDL_Event& event, bool while_dialog_open, bool capture, bool config_open, FrameFlags& flags) {
    const bool capturing_input = is_context_capturing_input();
    const bool capturing_mouse = is_context_capturing_mouse();
    uiengine::Context* engine = state.main_context;
    const auto forward_if = [&](bool condition) {
        if (condition) {
            process_sdl_event(engine, event);
        }
    };

    if (event.type == SDL_CONTROLLERBUTTONUP) {
        const SDL_Keycode key = key_for_button(event.cbutton.button);
        if (key != 0 && key == frame_memory().held_key) {
            frame_memory().held_key = 0;
        }
    }

    // A native file dialog is modal: what the player did while one was open
    // (beside it, on this window) is dropped, so that it is not acted on
    // once the dialog has closed. What a release ends still ends: the held
    // navigation key of a button (above) or of the stick.
    if (while_dialog_open) {
        if (event.type == SDL_CONTROLLERAXISMOTION) {
            release_stick(state, event.caxis);
        }
        return;
    }

    if (!capture) {
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
                // No flags: Escape also opens and closes menus.
            } else if (event.key.keysym.scancode == SDL_SCANCODE_F8) {
                flags.keyboard = true;
                flags.non_mouse = true;
                const UiParts parts = get_ui_parts();
                if (parts.get_debug_mode && parts.get_debug_mode()) {
                    engine->set_debugger_visible(!engine->debugger_visible());
                }
            } else {
                flags.keyboard = true;
                flags.non_mouse = true;
            }
            forward_if(capturing_input);
            break;
        case SDL_MOUSEMOTION: {
            const double dx = double(event.motion.x) - state.last_mouse_x;
            const double dy = double(event.motion.y) - state.last_mouse_y;
            const bool entered = std::exchange(state.pointer_entered, false);
            if (entered && !state.mouse_active) {
                // A window opened under a resting pointer, or the pointer
                // came in: where it is now is where a move starts from, and
                // the keyboard keeps its focus.
                state.last_mouse_x = event.motion.x;
                state.last_mouse_y = event.motion.y;
                forward_if(capturing_input);
            } else if (state.mouse_active || std::sqrt(dx * dx + dy * dy) >= mouse_switch_distance) {
                state.last_mouse_x = event.motion.x;
                state.last_mouse_y = event.motion.y;
                if (!state.controller_active.load(std::memory_order_relaxed)) {
                    flags.mouse = true;
                    flags.mouse_activation = true;
                    forward_if(capturing_mouse);
                } else {
                    forward_if(capturing_input);
                }
            } else {
                forward_if(capturing_input);
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            flags.mouse = true;
            flags.mouse_activation = true;
            forward_if(capturing_mouse);
            break;
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            forward_if(capturing_mouse);
            break;
        case SDL_CONTROLLERAXISMOTION: {
            const std::uint8_t axis = event.caxis.axis;
            if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) {
                forward_if(capturing_input);
                break;
            }
            const float v = float(event.caxis.value) / 32768.0f;
            bool& held = axis == SDL_CONTROLLER_AXIS_LEFTX ? state.stick_x_held : state.stick_y_held;
            const SDL_Keycode direction =
                axis == SDL_CONTROLLER_AXIS_LEFTX ? (v < 0 ? SDLK_LEFT : SDLK_RIGHT) : (v < 0 ? SDLK_UP : SDLK_DOWN);
            if (std::fabs(v) > stick_press && held) {
                flags.controller = true;
                flags.non_mouse = true;
                forward_if(capturing_input);
            } else if (std::fabs(v) > stick_press) {
                held = true;
                flags.controller = true;
                flags.non_mouse = true;
                if (capturing_input) {
                    press_and_hold(state, direction);
                    process_sdl_event(engine, event);
                }
            } else {
                release_stick(state, event.caxis);
                forward_if(capturing_input);
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            const SDL_Keycode key = key_for_button(event.cbutton.button);
            if (key != 0 && capturing_input) {
                press_and_hold(state, key);
            }
            flags.controller = true;
            flags.non_mouse = true;
            forward_if(capturing_input);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                state.pointer_entered = true;
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                state.pointer_entered = false;
            }
            forward_if(capturing_input);
            break;
        case SDL_USEREVENT:
            if (event.user.code == 0) {
                state.stick_x_held = true;
            } else if (event.user.code == 1) {
                state.stick_y_held = true;
            }
            forward_if(capturing_input);
            break;
        default:
            forward_if(capturing_input);
            break;
        }
    }

    if (!config_open && talvex::is_game_started()) {
        const bool escape = event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
        const bool toggle = event.type == SDL_CONTROLLERBUTTONDOWN && is_toggle_menu_button(event.cbutton);
        if (escape || toggle) {
            if (const UiParts parts = get_ui_parts(); parts.open_config_modal) {
                parts.open_config_modal();
            }
        }
    }
}

bool shown_list_holds(const UIState& state, ContextId id) {
    if (id.is_null()) {
        return false;
    }
    for (const ShownContext& shown : state.shown_contexts) {
        if (shown.id == id) {
            return true;
        }
    }
    return false;
}

} // namespace

void frame_hook(vantil::RenderCommandList* command_list, vantil::RenderFramebuffer* framebuffer) {
    const UiParts parts = get_ui_parts();
    detail::FrameMemory& frame = frame_memory();

    // 1. Background input of game controllers.
    if (parts.is_background_input_enabled) {
        const bool background = parts.is_background_input_enabled();
        if (!frame.background_hint_applied || background != frame.background_hint_value) {
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, background ? "1" : "0");
            frame.background_hint_applied = true;
            frame.background_hint_value = background;
        }
    }

    // 2.
    UIState* state = ui_state();
    if (state == nullptr) {
        return;
    }
    if (frame.ui_thread != std::this_thread::get_id()) {
        frame.ui_thread = std::this_thread::get_id();
        uiengine::set_ui_thread();
    }

    // 3. The launcher whenever nothing is shown before a game starts.
    if (!talvex::is_game_started() && parts.get_launcher_context_id) {
        bool nothing_shown = false;
        {
            std::lock_guard lock(ui_lock());
            nothing_shown = state->shown_contexts.empty();
        }
        if (nothing_shown) {
            const ContextId launcher = parts.get_launcher_context_id();
            if (!launcher.is_null()) {
                show_context(launcher);
            }
        }
    }

    // 4.
    std::unique_lock lock(ui_lock());
    detail::release_queued_images();
    frame.in_frame = true;
    struct FrameEnd {
        detail::FrameMemory& frame;
        ~FrameEnd() { frame.in_frame = false; }
    } frame_end {frame};

    // The answers of system dialogs that closed during the last frame: that
    // frame has been presented since, so the window shows the UI again
    // before an answer goes on (to an error box, say).
    for (std::function<void()>& answer : std::exchange(frame.dialog_answers, {})) {
        answer();
    }

    // 5.
    const ContextId config_modal = parts.get_config_modal_context_id ? parts.get_config_modal_context_id() : ContextId::null();
    const bool config_open = shown_list_holds(*state, config_modal);
    const bool capture = talvexinput::is_input_claimed();
    FrameFlags flags;

    // 6.
    SDL_Event event;
    bool while_dialog_open = false;
    while (try_dequeue_event(event, while_dialog_open)) {
        handle_frame_event(*state, event, while_dialog_open, capture, config_open, flags);
    }

    // 7. Held navigation keys repeat.
    if (frame.held_key != 0 && nucleon::time_since_start() >= frame.next_repeat_ns) {
        state->main_context->process_key_down(engine_key(frame.held_key), 0);
        frame.next_repeat_ns += repeat_interval_ns;
    }

    // 8.
    if (flags.keyboard || flags.controller || flags.mouse) {
        state->controller_active.store(flags.controller, std::memory_order_relaxed);
    }

    // 9.
    set_input_mode(flags.mouse_activation, flags.non_mouse);
    update_focus_for_input(flags.mouse_activation, flags.non_mouse);

    // Error boxes the system could not show come up as prompts, drawn in
    // this frame.
    show_pending_error_prompts();

    // 10.
    if (state->shown_contexts.empty()) {
        return;
    }

    // 11.
    if (parts.get_launcher_context_id && parts.update_launcher && shown_list_holds(*state, parts.get_launcher_context_id())) {
        parts.update_launcher();
    }

    // 12.
    const std::vector<ShownContext> shown = state->shown_contexts;
    for (const ShownContext& entry : shown) {
        ContextId id = entry.id;
        id.open();
        id.process_updates();
        id.close();
    }

    // 13.
    const int width = framebuffer != nullptr ? static_cast<int>(framebuffer->getWidth()) : 0;
    const int height = framebuffer != nullptr ? static_cast<int>(framebuffer->getHeight()) : 0;
    state->main_context->set_density_independent_pixel_ratio(float(height) / 1080.0f);
    state->render_interface.start(command_list, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    if (width != frame.last_width || height != frame.last_height) {
        state->main_context->set_dimensions({width, height});
        frame.last_width = width;
        frame.last_height = height;
    }
    state->main_context->update();
    state->main_context->render();
    state->render_interface.end(command_list, framebuffer);
}

namespace {

// The topmost shown context that captures the mouse, and its document; null
// when there is none.
uiengine::Document* topmost_mouse_document(ContextId& topmost) {
    topmost = get_topmost_mouse_capturing_context();
    return topmost.is_null() ? nullptr : topmost.get_document();
}

} // namespace

void set_input_mode(bool mouse, bool non_mouse) {
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (state == nullptr) {
        return;
    }
    state->mode_changed = false;
    if (non_mouse) {
        if (state->mouse_active) {
            state->mouse_active = false;
            state->mode_changed = true;
        }
        state->input_mode_known = true;
        detail::mouse_active_mirror().store(state->mouse_active);
    } else if (mouse) {
        if (!state->mouse_active) {
            state->mouse_active = true;
            state->mode_changed = true;
        }
        state->input_mode_known = true;
        detail::mouse_active_mirror().store(state->mouse_active);
    } else if (state->input_mode_known) {
        detail::mouse_active_mirror().store(state->mouse_active);
    }

    ContextId topmost;
    uiengine::Document* document = topmost_mouse_document(topmost);
    if (document == nullptr) {
        return;
    }
    uiengine::Element* window = document->element_by_id("window");
    if (window == nullptr) {
        return;
    }
    if (state->mouse_active && !window->has_attribute("mouse-active")) {
        window->set_attribute("mouse-active");
    } else if (!state->mouse_active && window->has_attribute("mouse-active")) {
        window->remove_attribute("mouse-active");
    }
}

void update_focus_for_input(bool mouse, bool non_mouse) {
    (void)mouse;
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (state == nullptr) {
        return;
    }
    ContextId topmost;
    uiengine::Document* document = topmost_mouse_document(topmost);
    if (document == nullptr) {
        return;
    }
    if (non_mouse) {
        topmost.open();
        Element* focused = topmost.get_focused_element();
        if (focused == nullptr || focused->get_nav_focus_state() != 1) {
            Element* remembered = topmost.get_root_element()->get_remembered_focus();
            Element* autofocus = topmost.get_autofocus_element();
            if (remembered != nullptr && remembered->get_nav_focus_state() == 1) {
                remembered->focus();
            } else if (autofocus != nullptr && autofocus->get_nav_focus_state() == 1) {
                // The element the context was set to focus when shown (the
                // quit prompt's "Cancel"), before the first in tab order.
                autofocus->focus();
            } else if (uiengine::Element* first = find_autofocus_element(document)) {
                first->focus(false);
            }
        }
        topmost.close();
    } else if (state->controller_active.load(std::memory_order_relaxed)) {
        // The controller keeps the focus where it is.
    } else if (state->mouse_active && state->mode_changed) {
        detail::blur_deepest_focus(document);
    }
}

uiengine::Element* find_autofocus_element(uiengine::Element* start) {
    if (start == nullptr) {
        return nullptr;
    }
    uiengine::Element* current = start;
    uiengine::Element* first = nullptr;
    for (;;) {
        if (current->has_attribute("autofocus")) {
            return current;
        }
        uiengine::Element* next = find_next_tab_element(current, true);
        if (next == nullptr) {
            return nullptr;
        }
        if (first == nullptr) {
            first = next;
        } else if (next == first) {
            return first;
        }
        current = next;
    }
}

} // namespace talvexui
