#pragma once
// Host helpers of the procedural draw routines (explosions, wall bursts,
// rays, trails, shadows, tunnels, shots and light bars): their vertices,
// which carry position and colour only (flag and texture coordinates keep
// what the pool held), the F3DEX 1.x vertex and triangle commands with their
// doubled indices, points on a circle from the game's fixed sine and cosine,
// the colours they read and the placement of a shape in view space.

#include "display_list.h"
#include "vertex_pool.h"

#include "translated/game/camera.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/translated.h"

#include <cstdint>

namespace korvalis::rendering::effects {

struct Rgb {
    std::uint8_t r, g, b;
};

struct Point {
    std::int32_t x, y;
};

// Back-face culling off and on again around the shapes seen from both sides.
inline constexpr dl::Command culling_off {0xB6000000u, 0x00002000u};
inline constexpr dl::Command culling_on {0xB7000000u, 0x00002000u};
// A quad of vertices 0-3 drawn in both windings.
inline constexpr dl::Command quad_front {0xB1020406u, 0x00020600u}; // (1, 2, 3), (1, 3, 0)
inline constexpr dl::Command quad_back {0xB1040200u, 0x00040006u};  // (2, 1, 0), (2, 0, 3)
inline constexpr std::int32_t refused = -1;

// Pool record `index`: x, y, z as their low 16 bits, and the colour bytes.
inline void put_vertex(std::uint8_t* rdram, std::int32_t index, std::int32_t x, std::int32_t y, std::int32_t z, Rgb c, std::uint8_t alpha) {
    const std::uint32_t v = pool::vertex(index);
    talvex::store_u16(rdram, v + 0, static_cast<std::uint16_t>(x));
    talvex::store_u16(rdram, v + 2, static_cast<std::uint16_t>(y));
    talvex::store_u16(rdram, v + 4, static_cast<std::uint16_t>(z));
    talvex::store_u8(rdram, v + 12, c.r);
    talvex::store_u8(rdram, v + 13, c.g);
    talvex::store_u8(rdram, v + 14, c.b);
    talvex::store_u8(rdram, v + 15, alpha);
}

// G_VTX of `count` pool records from `index` into vertex-buffer slot 0.
inline void emit_vertex_load(std::uint8_t* rdram, std::int32_t index, std::uint32_t count) {
    dl::emit(rdram, 0x04000000u | count << 10 | (16 * count - 1), pool::vertex(index));
}
inline void emit_tri1(std::uint8_t* rdram, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    dl::emit(rdram, 0xBF000000u, (2 * p) << 16 | (2 * q) << 8 | 2 * r);
}
inline void emit_tri2(
    std::uint8_t* rdram, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e, std::uint32_t f) {
    dl::emit(rdram, 0xB1000000u | (2 * a) << 16 | (2 * b) << 8 | 2 * c, (2 * d) << 16 | (2 * e) << 8 | 2 * f);
}
inline void emit(std::uint8_t* rdram, dl::Command c) {
    dl::emit(rdram, c.w0, c.w1);
}

// (cos t x r >> 12, sin t x r >> 12): the product first, the shift
// arithmetic.
inline Point polar(std::uint8_t* rdram, cpu_context* ctx, std::int32_t angle, std::int32_t radius) {
    const std::int32_t c = talvex::call(rdram, ctx, by_address::fixed_cos, angle).v0_s32();
    const std::int32_t s = talvex::call(rdram, ctx, by_address::fixed_sin, angle).v0_s32();
    return {talvex::sra32(talvex::mul32(c, radius), 12), talvex::sra32(talvex::mul32(s, radius), 12)};
}

// Palette entry 1 through palette_get_rgb, into `scratch` (4 bytes of the
// caller's frame).
inline Rgb palette_colour(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t scratch) {
    talvex::call(rdram, ctx, by_address::palette_get_rgb, scratch, game::rendering::effect_palette_entry);
    return {talvex::load_u8(rdram, scratch), talvex::load_u8(rdram, scratch + 1), talvex::load_u8(rdram, scratch + 2)};
}

// The low bytes of the three effect colour words.
inline Rgb effect_colour(std::uint8_t* rdram) {
    return {static_cast<std::uint8_t>(talvex::load_u32(rdram, game::rendering::effect_colour_red)),
        static_cast<std::uint8_t>(talvex::load_u32(rdram, game::rendering::effect_colour_green)),
        static_cast<std::uint8_t>(talvex::load_u32(rdram, game::rendering::effect_colour_blue))};
}

// dl_budget_check's answer, kept in the vertex cursor.
inline std::int32_t budget_start(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t start = talvex::call(rdram, ctx, dl_budget_check).v0_s32();
    pool::set_cursor(rdram, start);
    return start;
}

// Bytes of guest stack the placement helpers use: the camera-relative vector
// and a transform record laid out as an instance's integer block.
inline constexpr std::uint32_t vector_bytes = 12;
inline constexpr std::uint32_t transform_bytes = game::rendering::transform_block::translation + 12;
inline constexpr std::uint32_t matrix_bytes = 36;

// The view-space translation of integer position (x, y, z): ((p - camera
// point) >> 1) rotated by the view rotation through mtx3_mul_vec into
// `out`; `vector` is 12 bytes of the caller's frame.
inline void view_translation(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t out, std::uint32_t vector, std::int32_t x, std::int32_t y, std::int32_t z) {
    namespace ci = game::camera::camera_integers;
    const std::int32_t p[3] = {x, y, z};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::int32_t camera = talvex::load_s32(rdram, ci::field(ci::point + 4 * k));
        talvex::store_u32(rdram, vector + 4 * k, static_cast<std::uint32_t>(talvex::sra32(talvex::sub32(p[k], camera), 1)));
    }
    talvex::call(rdram, ctx, by_address::mtx3_mul_vec, out, game::camera::view_rotation_matrix, vector);
}

// The same for render instance number `instance` into its own translation
// words (+0x60); returns the instance record.
inline std::uint32_t place_instance(std::uint8_t* rdram, cpu_context* ctx, std::int16_t instance, std::uint32_t vector) {
    namespace ri = game::rendering::render_instance;
    const std::uint32_t record = ri::at(static_cast<std::uint32_t>(static_cast<std::int32_t>(instance)));
    const std::uint32_t p = record + ri::integer_position;
    view_translation(rdram, ctx, record + ri::view_position, vector, talvex::load_s32(rdram, p), talvex::load_s32(rdram, p + 4),
        talvex::load_s32(rdram, p + 8));
    return record;
}

// Render units of an object position word: trunc(word x 1400 / scale) in
// single precision, the float at `scale` being game data.
inline std::int32_t render_units(std::uint8_t* rdram, std::int32_t word, std::uint32_t scale) {
    return talvex::trunc_f32_s32(static_cast<float>(word) * 1400.0f / talvex::load_f32(rdram, scale));
}

} // namespace korvalis::rendering::effects
