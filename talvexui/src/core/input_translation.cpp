// SDL events to the engine's input calls, SDL keycodes to engine keys and
// SDL's modifier state to the engine's modifier bits.

#include "input_translation.h"

#include <SDL_keyboard.h>
#include <SDL_mouse.h>

#include "talvexui/system_interface.h"

namespace talvexui {

namespace {

using uiengine::Key;

struct KeyPair {
    SDL_Keycode sdl;
    Key key;
};

// The keycodes outside the runs of letters, digits, function keys and
// keypad digits. The apostrophe and '=' have no engine key.
constexpr KeyPair single_keys[] = {
    {SDLK_SPACE, Key::Space},
    {SDLK_BACKSPACE, Key::Backspace},
    {SDLK_TAB, Key::Tab},
    {SDLK_RETURN, Key::Return},
    {SDLK_ESCAPE, Key::Escape},
    {SDLK_DELETE, Key::Delete},
    {SDLK_QUOTEDBL, Key::Quote},
    {SDLK_PLUS, Key::Plus},
    {SDLK_COMMA, Key::Comma},
    {SDLK_MINUS, Key::Minus},
    {SDLK_PERIOD, Key::Period},
    {SDLK_SLASH, Key::Slash},
    {SDLK_SEMICOLON, Key::Semicolon},
    {SDLK_LEFTBRACKET, Key::LeftBracket},
    {SDLK_BACKSLASH, Key::Backslash},
    {SDLK_RIGHTBRACKET, Key::RightBracket},
    {SDLK_BACKQUOTE, Key::Backquote},
    {SDLK_CAPSLOCK, Key::CapsLock},
    {SDLK_SCROLLLOCK, Key::ScrollLock},
    {SDLK_PAUSE, Key::Pause},
    {SDLK_INSERT, Key::Insert},
    {SDLK_HOME, Key::Home},
    {SDLK_PAGEUP, Key::PageUp},
    {SDLK_END, Key::End},
    {SDLK_PAGEDOWN, Key::PageDown},
    {SDLK_RIGHT, Key::Right},
    {SDLK_LEFT, Key::Left},
    {SDLK_DOWN, Key::Down},
    {SDLK_UP, Key::Up},
    {SDLK_NUMLOCKCLEAR, Key::NumLock},
    {SDLK_KP_DIVIDE, Key::NumpadDivide},
    {SDLK_KP_MULTIPLY, Key::NumpadMultiply},
    {SDLK_KP_MINUS, Key::NumpadSubtract},
    {SDLK_KP_PLUS, Key::NumpadAdd},
    {SDLK_KP_ENTER, Key::NumpadEnter},
    {SDLK_KP_0, Key::Numpad0},
    {SDLK_KP_PERIOD, Key::NumpadDecimal},
    {SDLK_KP_EQUALS, Key::NumpadEqual},
    {SDLK_HELP, Key::Help},
    {SDLK_CLEAR, Key::Clear},
    {SDLK_LCTRL, Key::LeftControl},
    {SDLK_LSHIFT, Key::LeftShift},
    {SDLK_LALT, Key::LeftAlt},
    {SDLK_LGUI, Key::LeftMeta},
    {SDLK_RCTRL, Key::RightControl},
    {SDLK_RSHIFT, Key::RightShift},
    {SDLK_RALT, Key::RightAlt},
    {SDLK_RGUI, Key::RightMeta},
};

// Runs of consecutive keycodes that map onto consecutive engine keys.
struct KeyRun {
    SDL_Keycode first;
    SDL_Keycode last;
    Key key;
};
constexpr KeyRun key_runs[] = {
    {SDLK_a, SDLK_z, Key::A},
    {SDLK_0, SDLK_9, Key::Digit0},
    {SDLK_F1, SDLK_F12, Key::F1},
    {SDLK_F13, SDLK_F15, Key::F13}, // F16 and above have no engine key here
    {SDLK_KP_1, SDLK_KP_9, Key::Numpad1},
};

Key offset_key(Key first, SDL_Keycode offset) {
    return static_cast<Key>(static_cast<int>(first) + static_cast<int>(offset));
}

bool is_line_break_key(SDL_Keycode keycode) {
    return keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER;
}

} // namespace

Key convert_sdl_key(SDL_Keycode keycode) {
    for (const KeyRun& run : key_runs) {
        if (keycode >= run.first && keycode <= run.last) {
            return offset_key(run.key, keycode - run.first);
        }
    }
    for (const KeyPair& pair : single_keys) {
        if (pair.sdl == keycode) {
            return pair.key;
        }
    }
    return Key::Unknown;
}

int convert_sdl_modifiers(SDL_Keymod state) {
    int modifiers = 0;
    if (state & KMOD_CTRL) {
        modifiers |= uiengine::modifier::ctrl;
    }
    if (state & KMOD_SHIFT) {
        modifiers |= uiengine::modifier::shift;
    }
    if (state & KMOD_ALT) {
        modifiers |= uiengine::modifier::alt;
    }
    if (state & KMOD_CAPS) {
        modifiers |= uiengine::modifier::caps_lock;
    }
    if (state & KMOD_NUM) {
        modifiers |= uiengine::modifier::num_lock;
    }
    return modifiers;
}

int convert_sdl_mouse_button(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return 3;
    }
}

bool translate_sdl_event(InputTarget& target, const SDL_Event& event) {
    const auto modifiers = [] { return convert_sdl_modifiers(SDL_GetModState()); };
    // A key carries the modifiers held when it was pressed: the UI frame
    // takes the event later, on its own thread, when a quick Shift+Tab has
    // long let Shift go.
    const auto key_modifiers = [&event] { return convert_sdl_modifiers(static_cast<SDL_Keymod>(event.key.keysym.mod)); };
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            target.mouse_leave();
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            target.set_dimensions(event.window.data1, event.window.data2);
        }
        return true;
    case SDL_KEYDOWN: {
        const bool propagate = target.key_down(convert_sdl_key(event.key.keysym.sym), key_modifiers());
        if (is_line_break_key(event.key.keysym.sym)) {
            const bool text_propagates = target.text_input("\n");
            return propagate && text_propagates;
        }
        return propagate;
    }
    case SDL_KEYUP:
        return target.key_up(convert_sdl_key(event.key.keysym.sym), key_modifiers());
    case SDL_TEXTINPUT:
        return target.text_input(event.text.text);
    case SDL_MOUSEMOTION:
        return target.mouse_move(event.motion.x, event.motion.y, modifiers());
    case SDL_MOUSEBUTTONDOWN: {
        const bool propagate = target.mouse_button_down(convert_sdl_mouse_button(event.button.button), modifiers());
        // Held buttons keep the mouse events coming when a drag leaves the
        // window.
        SDL_CaptureMouse(SDL_TRUE);
        return propagate;
    }
    case SDL_MOUSEBUTTONUP:
        SDL_CaptureMouse(SDL_FALSE);
        return target.mouse_button_up(convert_sdl_mouse_button(event.button.button), modifiers());
    case SDL_MOUSEWHEEL:
        // SDL counts away from the user as positive; the engine scrolls down
        // for positive deltas.
        return target.mouse_wheel(-static_cast<float>(event.wheel.y), modifiers());
    default:
        return true;
    }
}

bool process_sdl_event(uiengine::Context* context, const SDL_Event& event) {
    ContextInputTarget target(*context);
    return translate_sdl_event(target, event);
}

} // namespace talvexui
