// Message boxes on Windows: the system's own.
#include "platform/platform.h"

#include "win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

namespace platform {

void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text) {
    UINT icon = MB_ICONERROR;
    if (kind == MessageBoxKind::Warning) {
        icon = MB_ICONWARNING;
    } else if (kind == MessageBoxKind::Information) {
        icon = MB_ICONINFORMATION;
    }
    // No owner window: any thread may call this. The box is task-modal and
    // stays in front, so it is seen even while the game window has the focus.
    const std::wstring wide_title = win32::widen(title);
    const std::wstring wide_text = win32::widen(text);
    if (MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST) == 0) {
        // No desktop to show it on: the text still reaches the user.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

} // namespace platform
