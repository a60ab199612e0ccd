#pragma once
// Stage D of the game: the stage C image (harness/boot_c.h) with what a
// whole game needs to be seen and to end. Names a stage program uses (kept
// stable):
//
//   const imagemanifest::BuiltImage built = harness::boot_d::image(); // game id "test.boot_d"
//   std::vector<func_entry> code = harness::boot_d::code_section(shell_entries);
//
// What it adds to stage C:
// - the font's glyph images and palette, the HUD's wave label, power-up
//   letters, pak notice and life icon (harness/hud_data.h) as game data of
//   the image, and the glyphs' class-9 records in the object file (the
//   font codes of hud_data::glyph_codes(): the cube model, which the level
//   preparation's instancing without resources leaves unloaded, so the
//   glyphs draw as the font's quads; scale `glyph_scale`; a part
//   without resource in slot 0, whose instanced slot number is the glyphs'
//   animation), so the title's and the menus' text and the HUD draw visible
//   glyphs;
// - the backdrop: the gradient layer (kind 4) from the start, in the cycling
//   colours (colour mode 0), and every level of kind 4 so that play keeps
//   it; every level names the colour-table entry that holds the milestone
//   frame's colour pair (hud_data::level_colour_entry), which the level's
//   set-up loads into the backdrop's colour words;
// - a finite first wave: `wave_chasers` chasers sent at once and no top-up,
//   so the wave clears and the next level follows, whose wave is stage C's
//   endless one (the level's definition list holds both waves).
//
// - its sound: the options' default volumes (`music_volume`,
//   `effects_volume`), stereo mixing on (the sound data pans tracks left
//   and effects right), the first wave's track `wave_track`, started as the
//   level begins in play, and record parts that name no sound (stage C's
//   name cue 0, played each time a part's animation is selected);
// - the two static display lists every frame calls first: the viewport of
//   the 320 x 240 screen and the scissor over it (stage A's are empty, so
//   nothing its frames draw reaches the picture);
// - the front end's screens on rows of the game's own measure
//   (`menu_top_row`, `menu_row_step`), so that the title and the items
//   stand in the middle of the screen;
// - what its scenes draw with: the game palette in both its forms (the RGB
//   entries the flat model faces take their colour from, and the RGBA5551
//   look-up table of the colour-indexed textures) and the colour table in
//   the same colours (the unlit corners of the textured face builders, the
//   light colours, the glyph colours), so the player, the chasers, the
//   attract loop's actors and the menu model show coloured faces (the
//   cube's faces are entries 10 to 15); a checked floor texture
//   for every level, with the loaded floor texture index unset (-1), so the
//   first floor drawn loads it; and the text layout's scale, ring divisor
//   and character advances, so the title's and the menus' text objects lay
//   their glyphs out on the screen;
// - the scripted scenes' camera tracks standing back from their actors
//   (`scene_camera_*`), so that the attract loop shows their cubes;
// - the constants of the play camera's sphere view (`sphere_view_*`, the
//   view a new game starts in), so that play is seen from above and behind
//   the arena, floor and all.
//
// Its code section is stage B's (boot_b::code_section).

#include "harness/boot_c.h"

#include "imagemanifest/manifest.h"
#include "talvex/overlays.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace harness::boot_d {

// The first wave's chasers (each worth boot_c::chaser_score).
inline constexpr std::int32_t wave_chasers = 3;
// The options' default volumes (0-21: the driver's volume is 12 times it).
inline constexpr std::int16_t music_volume = 10;
inline constexpr std::int16_t effects_volume = 10;
// The track the first wave starts (from 1; sound 136 + track - 1), looping.
inline constexpr std::int32_t wave_track = 3;
// The backdrop layer kind the title starts with and every level keeps.
inline constexpr std::uint8_t backdrop_kind = 4;

// The render scale the game's views divide world positions by (the wave
// scene's: the arena spans about +-700 render units); stage C leaves it 0.
inline constexpr float render_scale = 60000.0f;
// Game data of the viewport the first static list sets (after that list).
inline constexpr std::uint32_t viewport_record = 0x8007CB70u;

// The game palette's entry `index` as {r, g, b} (and the colour table's):
// black for 0, otherwise a bright colour whose hue turns by about 137.5
// degrees from one entry to the next, so that neighbouring entries (such
// as a model's faces) differ.
std::array<std::uint8_t, 3> palette_colour(std::uint32_t index);
// The floor texture's two colours (RGBA5551) in squares of 8 x 8 texels.
inline constexpr std::uint16_t floor_light = 0xB495u; // (176, 144, 80)
inline constexpr std::uint16_t floor_dark = 0x5A03u;  // (88, 64, 8)
// The text layout: the layout units that make 1400 instance units, the
// ring radius divisor, and every letter's and digit's advance-table entry
// (a proportional character advances 1 + its entry).
inline constexpr float text_layout_scale = 140000.0f;
inline constexpr float text_ring_divisor = 1000.0f;
inline constexpr std::int32_t character_advance_entry = 5;
// The glyphs' records' scale (the text objects' glyph size): a glyph a
// little narrower than its advance.
inline constexpr std::uint32_t glyph_scale = 20;
// The sphere view's constants (the view a new game plays in): its pitch's
// base in 12-bit angle units (about 26 degrees down) and its heading per
// unit of the player's offset from the centre.
inline constexpr float sphere_view_pitch = 300.0f;
inline constexpr float sphere_view_heading = 0.3f;
// The camera of the scripted scenes (the attract loop, the table, the
// level's opening): every camera track of the scenes stands at this point
// (track units) with its angles 0, looking along -z, so that the actors'
// cubes, which stage C's tracks move about the origin, lie ahead of it
// beyond the near plane. (Stage C's camera tracks move with the actors' and
// stand inside their cubes.) The captions stay unseen: stage C's caption
// sizes give glyphs of `glyph_scale` an instance scale whose integer copy
// is 0.
inline constexpr float scene_camera_x = 25.0f;
inline constexpr float scene_camera_y = 15.0f;
inline constexpr float scene_camera_z = 650.0f;
// The front end's rows, in the measure of the game's own list screens: the
// title 50 rows above the first item, items 20 rows apart.
inline constexpr std::int32_t menu_top_row = 300;
inline constexpr std::int32_t menu_row_step = 20;

// The image's data; rom() is its build with the two static display lists
// every frame calls first (the viewport, the scissor over the screen) in
// place of stage A's empty ones.
defs::DefinitionImage definition_image();
romtools::RomImage rom();
// The same build of `data`: definition_image() with more placed in it (such
// as add_score's code, harness/score_routine.h).
romtools::RomImage rom(defs::DefinitionImage data);
// The stage D image and a game entry for it (game id "test.boot_d"); the
// second of `data`'s build.
imagemanifest::BuiltImage image();
imagemanifest::BuiltImage image(defs::DefinitionImage data);

// The entries of a code section, sorted by offset (stage B's).
std::vector<func_entry> code_section(std::span<const func_entry> entries);

} // namespace harness::boot_d
