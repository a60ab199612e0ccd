#pragma once
// The UI engine's host services on SDL (time, mouse cursors, clipboard), and
// the translation of SDL events into the engine's input calls.
//
// Threads: everything here runs on the UI thread (the engine calls the system
// interface while it updates or renders; the UI's frame hook translates the
// events), except the time source's one-time set-up, which is thread-safe.

#include <SDL_events.h>
#include <SDL_mouse.h>

#include <string>
#include <string_view>

#include "uiengine/context.h"
#include "uiengine/input.h"
#include "uiengine/interfaces.h"

namespace talvexui {

class SystemInterface_SDL : public uiengine::SystemInterface {
public:
    // The seven cursors the engine can ask for, in the order they are made.
    enum Cursor { Arrow, Move, Pointer, Resize, Cross, Text, Unavailable, CursorCount };

    // Creates the seven SDL system cursors (a cursor SDL cannot make stays
    // absent, and asking for it changes nothing).
    SystemInterface_SDL();
    // Frees the cursors.
    ~SystemInterface_SDL() override;
    SystemInterface_SDL(const SystemInterface_SDL&) = delete;
    SystemInterface_SDL& operator=(const SystemInterface_SDL&) = delete;

    // Seconds since the first time request, from SDL's performance counter.
    double elapsed_time() override;
    // Sets the SDL cursor for the engine's cursor name (cursor_for_name);
    // an unknown name leaves the cursor as it is.
    void set_mouse_cursor(std::string_view name) override;
    void set_clipboard_text(std::string_view text) override;
    void get_clipboard_text(std::string& text) override;

    // The cursor for an engine cursor name: empty and "arrow" the arrow;
    // "move", "pointer", "resize", "cross", "text", "unavailable" their own;
    // any other name starting with "rmlui-scroll" the move cursor; every
    // other name none (CursorCount).
    static Cursor cursor_for_name(std::string_view name);

private:
    SDL_Cursor* cursors_[CursorCount] = {};
};

// Hands one SDL event to the engine context: mouse, wheel, keys, text and the
// window's size and mouse-leave events. Returns the engine's answer whether
// the event should go on to others (true when the engine did not consume
// it), and true for events it does not pass on. Modifiers come from SDL's
// current keyboard state, not from the event.
bool process_sdl_event(uiengine::Context* context, const SDL_Event& event);

// The engine key for an SDL keycode; Key::Unknown (0) for a key it does not
// know.
uiengine::Key convert_sdl_key(SDL_Keycode keycode);

// The engine's modifier bits for an SDL modifier state: Ctrl 1, Shift 2,
// Alt 4, Caps Lock 16, Num Lock 32 (the GUI keys and Scroll Lock give none).
int convert_sdl_modifiers(SDL_Keymod state);

} // namespace talvexui
