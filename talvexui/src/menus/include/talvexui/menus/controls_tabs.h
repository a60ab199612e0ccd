#pragma once
// The Sound and Controls tabs of the settings dialog. Sound is a
// configuration tab ("sound", stored as changed, written when the tab is
// left) with the main volume the audio output scales the game's samples by;
// Controls shows the controls page and writes the input configuration
// "controls.json" of the application folder whenever it is left, by a tab
// switch or by closing the dialog.
//
// Both are created at start-up on the main thread, in the order controls,
// sound, after the General and Graphics tabs. Creating the Controls tab also
// installs the assign-players modal as a UI part built at UI start and hands
// the input layer its two hooks: the modal's close and the page's re-render.
//
// get_main_volume may be called from any thread (the audio output calls it
// for every buffer); the configuration locks itself.

#include <string>

#include "talvex/config.h"

namespace talvexui::config {

// Creates the "sound" configuration with "main_volume" (percent, 100).
talvex::config::Config& create_sound_tab(const std::string& name);
// The stored "main_volume", read at every call. Before create_sound_tab it
// throws std::runtime_error "sound config has not been created yet. Call
// create_sound_tab() first.".
double get_main_volume();

void create_controls_tab(const std::string& name);

} // namespace talvexui::config
