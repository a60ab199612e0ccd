// The light records: one directional light per colour-table entry, whose
// colour is a brightened copy of the entry (x 380 / 256, capped at 255) and
// whose direction is the common light direction. The face builders load the
// record of a face's colour before drawing it lit.
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;

namespace {

constexpr std::int32_t brighten_factor = 380;
constexpr std::int32_t table_cap_from = 173; // channels from here on would pass 255

std::uint32_t light_at(std::uint32_t n) {
    return rendering::light_records + rendering::light_record_size * n;
}

// Writes the colour twice (+0..+2, +4..+6) and the low bytes of the three
// direction words (+8..+10).
void write_light(std::uint8_t* rdram, std::uint32_t n, const std::uint8_t (&colour)[3]) {
    const std::uint32_t light = light_at(n);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u8(rdram, light + k, colour[k]);
        store_u8(rdram, light + 4 + k, colour[k]);
        store_u8(rdram, light + 8 + k, static_cast<std::uint8_t>(load_u32(rdram, rendering::light_direction + 4 * k)));
    }
}

// Record n from colour-table entry n: channels below 173 brightened, the
// others 255.
void refresh(std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t entry = rendering::colour_table + 4 * n;
    std::uint8_t colour[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::int32_t c = load_u8(rdram, entry + k);
        colour[k] = static_cast<std::uint8_t>(c < table_cap_from ? (c * brighten_factor) >> 8 : 255);
    }
    write_light(rdram, n, colour);
}

} // namespace

// light_set_direction(x, y, z): the common direction, then every record again.
TALVEX_ROUTINE(light_set_direction) {
    store_u32(rdram, rendering::light_direction, a0(ctx));
    store_u32(rdram, rendering::light_direction + 4, a1(ctx));
    store_u32(rdram, rendering::light_direction + 8, a2(ctx));
    for (std::uint32_t n = 0; n < rendering::light_count; ++n) {
        refresh(rdram, n);
    }
}

// light_refresh(n).
TALVEX_ROUTINE(light_refresh) {
    refresh(rdram, a0(ctx));
}

// light_refresh_b(ignored, n): the same for record n; nothing calls it.
TALVEX_ROUTINE(light_refresh_b) {
    refresh(rdram, a1(ctx));
}

// light_set_color(n, red, green, blue): record n from the given values, each
// x 380 / 256 (arithmetic shift) and 255 from 255 on. Negative values keep
// their wrapped low byte (-10 gives 0xF1), as the game does.
TALVEX_ROUTINE(light_set_color) {
    const std::int32_t given[3] = {
        static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx)), static_cast<std::int32_t>(a3(ctx))};
    std::uint8_t colour[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::int32_t v = sra32(mul32(given[k], brighten_factor), 8);
        colour[k] = static_cast<std::uint8_t>(v >= 255 ? 255 : v);
    }
    write_light(rdram, a0(ctx), colour);
}
