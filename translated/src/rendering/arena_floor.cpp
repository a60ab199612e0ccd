// The arena floor: a translucent textured plane at height 0 drawn first in
// every scene pass. Round arenas get four overlapping rings of eight quads,
// square ones 5 x 5 tiles; a grid-shaped variant no caller uses is kept. The
// corner points are turned into view space on the CPU (camera target taken
// off, halved, rotated by the frame's view rotation) and emitted as quads of
// alpha 160 with the level's 32x32 RGBA16 texture.
#include "display_list.h"
#include "rendering/vertex_pool.h"

#include "translated/game/camera.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace by_address = korvalis::by_address;
namespace pool = korvalis::rendering::pool;

namespace {

constexpr std::int32_t floor_no_vertices = -1;
constexpr std::uint32_t point_bytes = 12;
constexpr std::int32_t disc_ring_width = 2500;
constexpr std::int32_t disc_ring_starts[] = {0, 2250, 4500, 6750};
constexpr std::int32_t grid_tile_centres[] = {-6640, -3320, 0, 3320, 6640};
constexpr std::int32_t grid_half_tile = 1660;

// The texture state every floor appends after its opening commands.
void floor_texture_state(std::uint8_t* rdram, cpu_context* ctx) {
    dl::emit_all(rdram,
        {
            {0xFCFFFFFFu, 0xFFFCF87Cu}, // texel colour, shade alpha
            {0xB900031Du, 0x004049D8u}, // translucent surface, z compared, not updated
            {0xBA001001u, 0},           // no level of detail
            {0xBA000C02u, 0x00002000u}, // bilinear filtering
            {0xBA001301u, 0x00080000u}, // perspective correction
            {0xBA000E02u, 0},           // no look-up table
            {0xBB000001u, 0x80008000u}, // texturing on, tile 0, scale 0.5
        });
    call(rdram, ctx, floor_texture_load, 0u);
}

// The commands that end every floor: shade-only, perspective off, the
// floor end list and render mode 8's fixed state.
void floor_closing(std::uint8_t* rdram, cpu_context* ctx) {
    dl::emit_all(rdram, {{0xE7000000u, 0}, {0xFCFFFFFFu, 0xFFFE793Cu}, {0xBA001301u, 0}, {0x06000000u, rendering::floor_end_list}});
    call(rdram, ctx, render_preset_mode8);
}

// The budget run of a floor: vertex_cursor = its first index, or -1.
std::int32_t floor_budget(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t first = call(rdram, ctx, dl_budget_check).v0_s32();
    pool::set_cursor(rdram, first);
    return first;
}

// Writes the view-space form of the world point `p` at `out` (guest
// addresses; `scratch` holds 12 bytes): the camera target taken off, halved
// (arithmetic shift after the subtraction), turned by the view rotation.
void to_view(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t p, std::uint32_t out, std::uint32_t scratch) {
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::int32_t target = load_s32(rdram, objects::camera_reference_point + 4 * k);
        store_u32(rdram, scratch + 4 * k, static_cast<std::uint32_t>(sub32(load_s32(rdram, p + 4 * k), target) >> 1));
    }
    call(rdram, ctx, by_address::mtx3_mul_vec, out, camera::view_rotation_matrix, scratch);
}

// The four corners at `points` as a translucent quad with texture
// coordinates (0, 0), (w, 0), (w, w), (0, w).
void floor_quad(std::uint8_t* rdram, cpu_context* ctx, const std::array<std::uint32_t, 4>& points, std::int32_t w) {
    GuestStackFrame frame(rdram, ctx, 5 * point_bytes);
    const std::uint32_t view = frame.data();
    const std::uint32_t scratch = view + 4 * point_bytes;
    for (std::uint32_t k = 0; k < 4; ++k) {
        to_view(rdram, ctx, points[k], view + point_bytes * k, scratch);
    }
    const std::int32_t first = pool::cursor(rdram);
    const std::int32_t s[] = {0, w, w, 0};
    const std::int32_t t[] = {0, 0, w, w};
    for (std::int32_t k = 0; k < 4; ++k) {
        const std::uint32_t v = pool::vertex(first + k);
        store_u16(rdram, v + 8, static_cast<std::uint16_t>(s[k]));
        store_u16(rdram, v + 10, static_cast<std::uint16_t>(t[k]));
    }
    call(rdram, ctx, emit_quad_translucent, view, view + point_bytes, view + 2 * point_bytes, view + 3 * point_bytes);
}

void store_point(std::uint8_t* rdram, std::uint32_t at, std::int32_t x, std::int32_t y, std::int32_t z) {
    store_u32(rdram, at, static_cast<std::uint32_t>(x));
    store_u32(rdram, at + 4, static_cast<std::uint32_t>(y));
    store_u32(rdram, at + 8, static_cast<std::uint32_t>(z));
}

} // namespace

// floor_texture_load(unused): loads the level's floor image when its index
// changed, then appends its texture load (nothing when it is the image
// last loaded this frame).
TALVEX_ROUTINE(floor_texture_load) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t wanted = load_s32(rdram, rendering::floor_texture_wanted);
    if (load_s32(rdram, rendering::floor_texture_loaded) != wanted) {
        const std::uint32_t name = load_u32(rdram, rendering::floor_texture_names + 4 * static_cast<std::uint32_t>(wanted));
        call(rdram, ctx, by_address::load_asset_by_name, name, rendering::floor_texture_image);
        store_u32(rdram, rendering::floor_texture_loaded, static_cast<std::uint32_t>(wanted));
    }
    call(rdram, ctx, dl_load_texture_rgba16, rendering::floor_texture_image);
}

// draw_floor_disc(): the round floor, four rings of eight quads out to
// radius 9250.
TALVEX_ROUTINE(draw_floor_disc) {
    GuestStackFrame frame(rdram, ctx, 4 * point_bytes);
    dl::emit(rdram, 0xE7000000u, 0);
    floor_texture_state(rdram, ctx);
    const std::int32_t first = floor_budget(rdram, ctx);
    if (first == floor_no_vertices) {
        return;
    }
    const std::uint32_t points = frame.data();
    const auto corner = [&](std::uint32_t at, std::int32_t r, std::int32_t angle) {
        const std::int32_t x = call(rdram, ctx, by_address::scale_by_cos, r, angle).v0_s32();
        const std::int32_t z = call(rdram, ctx, by_address::scale_by_sin, r, angle).v0_s32();
        store_point(rdram, at, x, 0, z);
    };
    for (const std::int32_t r0 : disc_ring_starts) {
        const std::int32_t r1 = r0 + disc_ring_width;
        for (std::int32_t k = 0; k < 8; ++k) {
            const std::int32_t a = 4096 + 8192 * k;
            const std::int32_t b = a + 8192;
            corner(points, r0, a);
            corner(points + point_bytes, r0, b);
            corner(points + 2 * point_bytes, r1, b);
            corner(points + 3 * point_bytes, r1, a);
            call(rdram, ctx, floor_disc_quad, points, points + point_bytes, points + 2 * point_bytes, points + 3 * point_bytes);
        }
    }
    call(rdram, ctx, dl_budget_reserve, sub32(pool::cursor(rdram), first));
    floor_closing(rdram, ctx);
}

// floor_disc_quad(A, B, C, D): one quad of the round floor.
TALVEX_ROUTINE(floor_disc_quad) {
    floor_quad(rdram, ctx, {a0(ctx), a1(ctx), a2(ctx), a3(ctx)}, 1984);
}

// draw_floor_grid(): the square floor, 5 x 5 tiles of 3320 units.
TALVEX_ROUTINE(draw_floor_grid) {
    GuestStackFrame frame(rdram, ctx, 0);
    dl::emit(rdram, 0xE7000000u, 0);
    call(rdram, ctx, set_render_mode, 1);
    floor_texture_state(rdram, ctx);
    const std::int32_t first = floor_budget(rdram, ctx);
    if (first == floor_no_vertices) {
        return;
    }
    for (const std::int32_t z : grid_tile_centres) {
        for (const std::int32_t x : grid_tile_centres) {
            call(rdram, ctx, floor_grid_tile, x, z);
        }
    }
    call(rdram, ctx, dl_budget_reserve, sub32(pool::cursor(rdram), first));
    floor_closing(rdram, ctx);
}

// floor_grid_tile(x, z): one tile centred on (x, 0, z).
TALVEX_ROUTINE(floor_grid_tile) {
    const auto x = static_cast<std::int32_t>(a0(ctx));
    const auto z = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 4 * point_bytes);
    const std::uint32_t p = frame.data();
    store_point(rdram, p, x + grid_half_tile, 0, z + grid_half_tile);
    store_point(rdram, p + point_bytes, x + grid_half_tile, 0, z - grid_half_tile);
    store_point(rdram, p + 2 * point_bytes, x - grid_half_tile, 0, z - grid_half_tile);
    store_point(rdram, p + 3 * point_bytes, x - grid_half_tile, 0, z + grid_half_tile);
    floor_quad(rdram, ctx, {p, p + point_bytes, p + 2 * point_bytes, p + 3 * point_bytes}, 3968);
}

// draw_floor_mesh(): a 7 x 7 vertex grid under a model matrix, each pass
// pairing row 0 with row j, double-sided (no caller in the game).
TALVEX_ROUTINE(draw_floor_mesh) {
    GuestStackFrame frame(rdram, ctx, 2 * point_bytes + 0x34);
    dl::emit(rdram, 0xE7000000u, 0);
    call(rdram, ctx, set_render_mode, 1);
    floor_texture_state(rdram, ctx);

    // The model matrix: the view rotation with the camera target's negated,
    // halved view-space position as its translation.
    const std::uint32_t negated = frame.data();
    const std::uint32_t block = negated + point_bytes;
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(
            rdram, negated + 4 * k, static_cast<std::uint32_t>(sub32(0, load_s32(rdram, objects::camera_reference_point + 4 * k)) >> 1));
    }
    call(rdram, ctx, by_address::mtx3_mul_vec, block + rendering::transform_block::translation, camera::view_rotation_matrix, negated);
    call(rdram, ctx, dl_load_model_matrix, block, camera::view_rotation_matrix);

    const std::int32_t first = floor_budget(rdram, ctx);
    if (first == floor_no_vertices) {
        return;
    }
    for (std::int32_t q = -3; q <= 3; ++q) {
        for (std::int32_t c = -3; c <= 3; ++c) {
            const std::uint32_t v = pool::vertex(first + 7 * (q + 3) + (c + 3));
            store_u16(rdram, v + 0, static_cast<std::uint16_t>(1383 * c));
            store_u16(rdram, v + 2, 0);
            store_u16(rdram, v + 4, static_cast<std::uint16_t>(1383 * q));
            store_u16(rdram, v + 8, static_cast<std::uint16_t>(2048 * c));
            store_u16(rdram, v + 10, static_cast<std::uint16_t>(2048 * q));
            store_u8(rdram, v + 12, 64);
            store_u8(rdram, v + 13, 64);
            store_u8(rdram, v + 14, 64);
            store_u8(rdram, v + 15, 255);
        }
    }
    call(rdram, ctx, dl_budget_reserve, 49);
    for (std::int32_t j = 0; j <= 6; ++j) {
        for (std::int32_t c = 0; c <= 5; ++c) {
            dl::emit_all(rdram,
                {
                    {0x0400081Fu, pool::vertex(first + c)},
                    {0x0404081Fu, pool::vertex(first + 7 * j + c)},
                    {0xB1020604u, 0x00020400u},
                    {0xB1040602u, 0x00040200u},
                });
        }
    }
    floor_closing(rdram, ctx);
}
