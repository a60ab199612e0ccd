// The game palette in its two parallel forms: 8-bit RGB entries for the game's
// own colour arithmetic and the same colours packed as RGBA5551 texels for the
// RDP. Indices are not checked (the game uses 0..255).
#include "translated/game/palette.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;

namespace {

std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (((r >> 3) & 31u) << 11) | (((g >> 3) & 31u) << 6) | (((b >> 3) & 31u) << 1) | 1u;
}

// Copies the RGB triple at `rgb` into entry `index` of both tables.
void set_entry(std::uint8_t* rdram, std::uint32_t rgb, std::uint32_t index) {
    const std::uint8_t r = load_u8(rdram, rgb);
    const std::uint8_t g = load_u8(rdram, rgb + 1);
    const std::uint8_t b = load_u8(rdram, rgb + 2);
    const std::uint32_t entry = palette::game_palette + palette::game_palette_entry_size * index;
    store_u8(rdram, entry, r);
    store_u8(rdram, entry + 1, g);
    store_u8(rdram, entry + 2, b);
    store_u16(rdram, palette::packed_palette + 2u * index, static_cast<std::uint16_t>(pack(r, g, b)));
}

} // namespace

// pack_rgba5551(r, g, b): bits 3..7 of each component, alpha always 1.
TALVEX_ROUTINE(pack_rgba5551) {
    (void)rdram;
    ret_u32(ctx, pack(a0(ctx), a1(ctx), a2(ctx)));
}

// palette_set_range(source, first, count): entries first .. first + count - 1
// from a source array of 4-byte entries; nothing when count <= 0.
TALVEX_ROUTINE(palette_set_range) {
    const std::uint32_t source = a0(ctx);
    const std::uint32_t first = a1(ctx);
    const std::int32_t count = static_cast<std::int32_t>(a2(ctx));
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint32_t uk = static_cast<std::uint32_t>(k);
        set_entry(rdram, source + 4u * uk, first + uk);
    }
}

// palette_set_entry(rgb, index).
TALVEX_ROUTINE(palette_set_entry) {
    set_entry(rdram, a0(ctx), a1(ctx));
}

// palette_get_rgb(destination, index): the three bytes of RGB entry index.
TALVEX_ROUTINE(palette_get_rgb) {
    const std::uint32_t dst = a0(ctx);
    const std::uint32_t entry = palette::game_palette + palette::game_palette_entry_size * a1(ctx);
    for (std::uint32_t i = 0; i < 3; ++i) {
        store_u8(rdram, dst + i, load_u8(rdram, entry + i));
    }
}
