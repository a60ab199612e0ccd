/*
 * Posts a key-down to a window, then pumps the calling thread's queue until it is empty, so the
 * key has been handled on return.
 */
#include "xvfb/window_keys.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Ostrel::test {

void pressWindowKey(std::uint64_t window, std::uint32_t virtualKey) {
    const HWND handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
    // Repeat count 1 in the low word, the key's scan code above it.
    const LPARAM keyData = LPARAM(1) | LPARAM(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    // For F1, scan code 0x3B, keyData is 0x003B0001.
    if (!PostMessageW(handle, WM_KEYDOWN, virtualKey, keyData)) {
        ADD_FAILURE() << "PostMessageW failed with error " << GetLastError();
        return;
    }
    MSG message;
    // The null window filter also dispatches whatever else the thread has queued.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace Ostrel::test
