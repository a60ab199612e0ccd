#pragma once
// The functions the shell exports to mods about the output picture: the
// window's size, the aspect ratio to draw for and the frame rate to pace for.
// Each has the shape of a translated routine and is found by mods through the
// runtime's export table.
//
// Thread safety: the exports may run on any game thread; they read the
// graphics configuration afresh on every call (under its own mutex) and the
// window size through the window-size query.

#include "talvex/cpu_context.h"

#include <cstdint>

namespace shell {

// Writes the main window's size in pixels. Set by the program entry to the UI
// framework's query of the window it opened.
using WindowSizeQuery = void(std::int32_t* width, std::int32_t* height);

// Sets the window-size query; the program entry calls it once before the
// runtime starts its threads. Until one is set the window counts as 0 x 0.
void set_window_size_query(WindowSizeQuery* query);

// The main window's size in pixels through the query (0 x 0 without one).
void window_size_in_pixels(std::int32_t* width, std::int32_t* height);

// The rate the game paces for at one video frame per game frame.
inline constexpr std::int32_t original_framerate = 60;

// Registers the three exports under their names, in this order:
// "talvex_get_window_resolution", "talvex_get_target_aspect_ratio",
// "talvex_get_target_framerate".
void register_base_exports();

} // namespace shell

// a0, a1: console addresses of two words that receive the main window's width
// and height in pixels (signed 32-bit).
TALVEX_ROUTINE(talvex_get_window_resolution);

// f12: the game's own aspect ratio. f0: that ratio; with "ar_option" "Expand"
// the larger of it and the window's width / height (a window with no height
// counts as not wider).
TALVEX_ROUTINE(talvex_get_target_aspect_ratio);

// a0: video frames per game frame (signed). v0: by "rr_option": "Original"
// 60 / a0 (integer division; 60 for a0 = 0), "Display" the display's refresh
// rate, "Manual" the configured rate; any other value counts as "Original".
TALVEX_ROUTINE(talvex_get_target_framerate);
