#pragma once
// The game's dress for the launcher: the two launcher hooks the program entry
// installs. The init hook builds the game's rows (centred, near the bottom,
// with transparent highlights) and decorates the launcher with an animated
// colour wave, a shade, the hero image and the title "KORVALIS 64" /
// "TALVEXED"; the update hook bobs and tilts the hero, breathes the subtitle
// and, once, puts the same wave behind the settings pages (a backdrop in the
// config modal's context, shown only until a game starts).
//
// The colour wave is the custom UI-engine element "korvalis64-colorwave": a
// 4 x 4 grid of vertices whose colours swing between two colours, drawn as
// one untextured mesh. Animation time is seconds of the UI's decoration
// clock (talvexui::decoration_time_ns: the runtime's clock unless a test
// program held it).
//
// Threads: the hooks run on the UI thread; install_launcher_hooks on the
// main thread before the renderer starts.

#include <array>
#include <cstdint>

#include "talvex/startup.h"
#include "uiengine/types.h"

namespace talvexui {
class LauncherMenu;
}

namespace shell_ui {

// The colour-wave element's tag.
inline constexpr const char* color_wave_tag = "korvalis64-colorwave";

// Sets the launcher's init and update callbacks to the hooks below.
void install_launcher_hooks();
void launcher_init_hook(talvexui::LauncherMenu* launcher);
void launcher_update_hook(talvexui::LauncherMenu* launcher);

// The colour wave's mesh for a border box at (x0, y0) of w x h pixels at
// `seconds` of animation time: 16 vertices (k = 4 r + c at
// (x0 + w (1 - c/3), y0 + h (1 - r/3)), colour B + (A - B) s rounded with
// s = 0.5 + 0.5 sin(0.5752 k t)) and 18 triangles.
struct ColorWaveMesh {
    std::array<uiengine::Vertex, 16> vertices {};
    std::array<std::uint32_t, 54> indices {};
};
ColorWaveMesh build_color_wave(float x0, float y0, float w, float h, float seconds);

// Seconds of animation time now.
float launcher_seconds();

namespace test_hooks {
// Forgets the remembered hero and subtitle, the backdrop's created flag and
// the test game. Tests only, with the UI shut down.
void reset_launcher_decoration();
// The game whose rows the init hook builds, in place of the game entry
// table's (korvalis::game_entry()). Tests only.
void set_launcher_game(const talvex::GameEntry& game);
// How often the hooks registered the colour-wave tag with the UI engine.
int color_wave_registrations();
} // namespace test_hooks

} // namespace shell_ui
