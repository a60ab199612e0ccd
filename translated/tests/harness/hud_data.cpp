/*
 * Draws made-up font, palette, label and icon data for the status overlay, and fills in the glyph
 * records that text objects use. One writer works on guest memory; the ROM variant runs that same
 * writer through overlay_guest_data, so both hold the same patterns. Glyph records are written
 * separately, because they need an animation list and texture bank from the caller.
 */
#include "harness/hud_data.h"

#include "harness/images.h"

#include "translated/game/definitions.h"
#include "translated/game/hud.h"
#include "translated/game/rendering.h"
#include "translated/game/text_objects.h"

#include <span>

namespace harness::hud_data {

namespace hud = korvalis::game::hud;

void write(GuestImage& image) {
    std::vector<std::uint8_t> glyph(hud::font_image_size);
    for (std::uint32_t g = 0; g < hud::font_glyph_count; ++g) {
        for (std::uint32_t y = 0; y < 32; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                const bool frame = (x >= 4 && x < 8) || (x >= 24 && x < 28) || (y >= 4 && y < 8) || (y >= 24 && y < 28);
                const bool inside = x >= 4 && x < 28 && y >= 4 && y < 28;
                // The bar grows upwards from row 28 in steps of three rows: g % 8 = 3 starts it at
                // row 16, g % 8 = 7 at row 4.
                const bool bar = x >= 12 && x < 20 && y >= 28 - 24 * (g % 8 + 1) / 8;
                // Bar heights repeat every eight glyphs, so the ink value separates them: glyph 0
                // uses 255, glyph 8 uses 239. The last, glyph 57, uses 141, well clear of the
                // transparent index 0.
                glyph[32 * y + x] = static_cast<std::uint8_t>(inside && (frame || bar) ? 255 - 2 * g : 0);
            }
        }
        image.bytes(hud::font_images + hud::font_image_size * g, std::span<const std::uint8_t>(glyph));
    }
    for (std::uint32_t c = 0; c < 256; ++c) {
        // Five bits of grey go into red, green and blue, with alpha in bit 0. Index 255 gives
        // 0xFFFF; indices 1 to 7 give 0x0001, black but opaque.
        const std::uint32_t v = c >> 3;
        image.half(
            korvalis::game::rendering::font_palette + 2 * c, static_cast<std::uint16_t>(v << 11 | v << 6 | v << 1 | (c != 0 ? 1 : 0)));
    }
    image.string(hud::wave_label, "WAVE").string(hud::power_up_letters, "POWER").string(hud::notice_text, "PAK IN USE");
    for (std::uint32_t t = 0; t < 1024; ++t) {
        // Diagonal stripes four pixels wide, red and yellow in the palette's 5-5-5-1 layout.
        image.half(hud::life_icon + 2 * t, (t / 32 + t % 32) % 8 < 4 ? 0xF801u : 0xFFC1u);
    }
}

void write(romtools::RomBuilder& builder) {
    overlay_guest_data(builder, [](GuestImage& data) { write(data); });
}

const std::vector<std::uint32_t>& glyph_codes() {
    // Built on the first call and kept, so the returned reference stays valid; it holds 46 codes.
    static const std::vector<std::uint32_t> list = [] {
        std::vector<std::uint32_t> out;
        for (std::uint32_t code = '0'; code <= '9'; ++code) {
            out.push_back(code);
        }
        for (std::uint32_t code = 'a'; code <= 'z'; ++code) {
            out.push_back(code);
        }
        for (std::uint32_t code = 170; code <= 179; ++code) {
            out.push_back(code);
        }
        return out;
    }();
    return list;
}

void write_glyph_records(GuestImage& image, std::uint32_t animation_list, std::int16_t texture_bank) {
    namespace text_objects = korvalis::game::text_objects;
    namespace record = korvalis::game::definitions::record;
    for (const std::uint32_t code : glyph_codes()) {
        const std::uint32_t def = text_objects::glyph_definition(code);
        // Sets just these five fields; the rest of the record stays as it was. A texture_bank of
        // -1 is stored as 0xFFFF.
        image.byte(def + text_objects::glyph_field::render_type, glyph_render_type)
            .word(def + text_objects::glyph_field::scale, glyph_scale)
            .word(def + text_objects::glyph_field::animations, animation_list)
            .half(def + record::kind0_slot, 0xFFFF) // no model: the font's quad
            .half(def + record::kind2_slot, static_cast<std::uint16_t>(texture_bank));
    }
}

} // namespace harness::hud_data
