#pragma once
// What the native hooks read from outside the game: the window size and the
// game options. Both are seams with defaults until the UI layer and the
// game-option registration fill them in:
// - the window size comes from a source function (the UI layer's size of the
//   main window in pixels); without one the size is unknown (0 × 0) and the
//   aspect factor is 1;
// - the options "first_person" (0 Off, 1 Classic, 2 Modern; default 1) and
//   "two_player_mode" (simultaneous when 1; default 0, alternating) are set by
//   the options' change callbacks.
// Any thread may set or read them (atomics).

#include <cstdint>

namespace native_hooks {

// Writes the main window's size in pixels.
using WindowSizeSource = void (*)(int* width, int* height);
void set_window_size_source(WindowSizeSource source);

inline constexpr std::uint32_t first_person_off = 0;
inline constexpr std::uint32_t first_person_classic = 1;
inline constexpr std::uint32_t first_person_modern = 2;
void set_first_person_mode(std::uint32_t mode);
std::uint32_t first_person_mode();
void set_simultaneous_two_player(bool on);
bool simultaneous_two_player();

// The aspect factor of the layer, HUD and model hooks: 1 unless the graphics
// configuration's `ar_option` is 1 ("Expand"); then max((w ÷ h) ÷ 4/3, 1)
// for a window of w × h pixels with h > 0, else 1.
float aspect_factor();

namespace test_hooks {
// Puts every hook's state and every setting back to its initial value and
// removes the window size source. Tests only.
void reset_native_hooks();
} // namespace test_hooks

} // namespace native_hooks
