#pragma once
// A key pressed in a plain system window (Windows): its key-down message is
// posted to the window and taken out of the calling thread's queue, where a
// message hook of that thread sees it as it would see a person's key press.
// The window must belong to the calling thread.
//
//   test::pressWindowKey(harness.window.renderWindow().window, 0x70); // F1

#include <cstdint>

namespace Ostrel::test {

#ifdef _WIN32
// `window` is the HWND, `virtualKey` the key's virtual-key code.
void pressWindowKey(std::uint64_t window, std::uint32_t virtualKey);
#endif

} // namespace Ostrel::test
