#pragma once
// The game data the texture font and the status overlay draw from, as the
// game image holds it: the font's 58 glyph images (32 x 32 palette indices:
// a frame and a bar whose height tells the glyphs apart), its grey palette
// with index 0 clear, the HUD's wave label, power-up letters, pak notice and
// life icon; and a level colour pair. One copy for the tests that write it
// straight into guest memory (the milestone frame) and for the stage images
// that carry it in their ROM (stage D).
//
//   harness::hud_data::write(image);                        // guest memory
//   harness::hud_data::write(builder);                      // a ROM's game data
//   harness::hud_data::write_glyph_records(image, list);    // the glyphs' class-9 records
//
// The glyph records are the class-9 records of the font codes the text
// objects draw ('0'-'9', 'a'-'z' and 170-179) as instancing leaves them:
// render type 7, scale 100, their animation list at `animation_list` (its
// first halfword the animation), no model (the font's quad) and the texture
// bank given. A game image has them made by its object definitions
// (stage D's do).

#include "harness/guest_image.h"

#include "romtools/rom_builder.h"

#include <cstdint>
#include <vector>

namespace harness::hud_data {

// The font images, its palette, the label, letters, notice and life icon.
void write(GuestImage& image);
void write(romtools::RomBuilder& builder);

// Font codes that have a glyph record, in order.
const std::vector<std::uint32_t>& glyph_codes();
// `texture_bank`: the data slot the scene pass loads before it draws a glyph
// (-1: none).
void write_glyph_records(GuestImage& image, std::uint32_t animation_list, std::int16_t texture_bank);

// The level colour pair the milestone frame and stage D draw their backdrop
// in (colour mode 2): an entry of the colour table, colour A (r, g, b) then
// colour B.
inline constexpr std::uint32_t level_colour_entry = 5;
inline constexpr std::uint8_t level_colour_bytes[6] = {40, 20, 120, 0, 90, 160};
// Glyph render type and scale of the records.
inline constexpr std::uint8_t glyph_render_type = 7;
inline constexpr std::uint32_t glyph_scale = 100;

} // namespace harness::hud_data
