// Message boxes through SDL (POSIX systems; Windows has its own in win32/).
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>

namespace platform {

void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text) {
    Uint32 flags = SDL_MESSAGEBOX_ERROR;
    if (kind == MessageBoxKind::Warning) {
        flags = SDL_MESSAGEBOX_WARNING;
    } else if (kind == MessageBoxKind::Information) {
        flags = SDL_MESSAGEBOX_INFORMATION;
    }
    // SDL refuses when there is no display; the text still reaches the user.
    if (SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

} // namespace platform
