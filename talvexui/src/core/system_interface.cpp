// The UI engine's host services on SDL: time, cursors and the clipboard.

#include "talvexui/system_interface.h"

#include <SDL_clipboard.h>
#include <SDL_stdinc.h>
#include <SDL_timer.h>

namespace talvexui {

namespace {

// SDL's system cursor for each of the engine's cursors, in creation order.
constexpr SDL_SystemCursor system_cursors[SystemInterface_SDL::CursorCount] = {
    SDL_SYSTEM_CURSOR_ARROW,
    SDL_SYSTEM_CURSOR_SIZEALL,
    SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_SIZENWSE,
    SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_IBEAM,
    SDL_SYSTEM_CURSOR_NO,
};

// The performance counter at the first time request and its frequency,
// both read once.
struct TimeBase {
    Uint64 start = SDL_GetPerformanceCounter();
    Uint64 frequency = SDL_GetPerformanceFrequency();
};

const TimeBase& time_base() {
    // The static is built on the first call, exactly once even if threads race for it, so time
    // zero is the first request and not program start.
    static const TimeBase base;
    return base;
}

} // namespace

SystemInterface_SDL::SystemInterface_SDL() {
    for (int i = 0; i < CursorCount; ++i) {
        // SDL returns null for a cursor it cannot create. The null is kept, and set_mouse_cursor
        // skips it.
        cursors_[i] = SDL_CreateSystemCursor(system_cursors[i]);
    }
}

SystemInterface_SDL::~SystemInterface_SDL() {
    for (SDL_Cursor*& cursor : cursors_) {
        if (cursor != nullptr) {
            SDL_FreeCursor(cursor);
            cursor = nullptr;
        }
    }
}

double SystemInterface_SDL::elapsed_time() {
    // The base must exist before the counter is read below: on the first call a later start would
    // make the unsigned difference wrap to a huge time.
    const TimeBase& base = time_base();
    // Subtracting as integers first keeps full precision. At a frequency of 10,000,000, a
    // difference of 25,000,000 gives 2.5 seconds.
    return static_cast<double>(SDL_GetPerformanceCounter() - base.start) / static_cast<double>(base.frequency);
}

SystemInterface_SDL::Cursor SystemInterface_SDL::cursor_for_name(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        Cursor cursor;
    } named[] = {
        {"", Arrow},
        {"arrow", Arrow},
        {"move", Move},
        {"pointer", Pointer},
        {"resize", Resize},
        {"cross", Cross},
        {"text", Text},
        {"unavailable", Unavailable},
    };
    for (const auto& entry : named) {
        if (entry.name == name) {
            return entry.cursor;
        }
    }
    // The engine's scrolling cursors.
    if (name.starts_with("rmlui-scroll")) {
        return Move;
    }
    // CursorCount stands for an unknown name, and set_mouse_cursor then leaves the current cursor
    // showing.
    return CursorCount;
}

void SystemInterface_SDL::set_mouse_cursor(std::string_view name) {
    const Cursor cursor = cursor_for_name(name);
    // CursorCount is one past the last slot, so it has to be ruled out before the array is
    // indexed.
    if (cursor != CursorCount && cursors_[cursor] != nullptr) {
        SDL_SetCursor(cursors_[cursor]);
    }
}

void SystemInterface_SDL::set_clipboard_text(std::string_view text) {
    // A string_view need not end in a null, hence the copy. Text with a null inside is cut off
    // there.
    SDL_SetClipboardText(std::string(text).c_str());
}

void SystemInterface_SDL::get_clipboard_text(std::string& text) {
    char* clipboard = SDL_GetClipboardText();
    text = clipboard != nullptr ? clipboard : "";
    // The buffer from SDL belongs to the caller, so it is freed once its text has been copied;
    // SDL_free accepts null.
    SDL_free(clipboard);
}

} // namespace talvexui
