#pragma once
// The image the stage program runs and its window tests load: the stage B
// image of the translated game's fixtures (or stage C, its whole game: a
// front end, a wave, the name entry and the table), with the game's second static
// set-up display list filled in; or stage D as built (stage C seen: glyphs,
// HUD, backdrop, a first wave that clears), whose set-up lists already set
// the viewport and the scissor. Stage B keeps both set-up lists as bare end
// commands, so no scissor and no viewport are ever set: the renderer then
// clips every fill and triangle of the game's frames away and the window
// stays black. Here the list sets the scissor to the whole 320 x 240 frame
// and a viewport over it, as a game's set-up list does, so that the front
// end's frame clear and backdrop (the wave mesh) reach the picture.

#include "imagemanifest/manifest.h"

namespace stage {

// `stage` names the fixture stage: 'b', 'c' or 'd'.
imagemanifest::BuiltImage image(char stage = 'b');
// `built` with the same set-up list filled in (its digest renewed): for the
// later stage images, which keep the bare lists too.
imagemanifest::BuiltImage with_setup_list(imagemanifest::BuiltImage built);

} // namespace stage
