// Procedural shapes without a model: the fading cross of four light rays
// (render kind 107), one open box of a trail, the ground shadow (a black disc,
// or a ring in palette colour 1 under the marked instance), the effect quad
// of the ribbon effect, and the two tunnels around the view axis: the one a
// level's opening sequence shows, moving along z, and the backdrop's,
// turning.
//
// The tunnels write 512 or 1024 vertices after one budget check. A tunnel
// that would run past its frame's region of the pool (or past the pool's
// end) is refused as the budget refuses: the vertex cursor -1, no vertex
// written. Both switch back-face culling off; a refused tunnel switches it
// on again before it returns.
#include "effect_geometry.h"

#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace fx = korvalis::rendering::effects;
namespace by_address = korvalis::by_address;
namespace pool = korvalis::rendering::pool;

namespace {

constexpr std::uint32_t shaded_translucent = 1;
constexpr std::uint32_t shaded_opaque = 2;

// Loads the view rotation with the view-space translation of integer
// position (x, y, z) (the G_MTX); `locals` holds the vector and a transform
// record.
void place_in_world(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t locals, std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::uint32_t transform = locals + fx::vector_bytes;
    fx::view_translation(rdram, ctx, transform + rendering::transform_block::translation, locals, x, y, z);
    call(rdram, ctx, dl_load_model_matrix, transform, camera::view_rotation_matrix);
}

// Writes four vertices at the cursor, loads them, draws the quad in both
// windings and moves the cursor on by 4.
void quad_at_cursor(
    std::uint8_t* rdram, const std::int32_t (&corners)[4][3], const fx::Rgb (&colours)[4], const std::uint8_t (&alphas)[4]) {
    const std::int32_t at = pool::cursor(rdram);
    for (std::int32_t k = 0; k < 4; ++k) {
        fx::put_vertex(rdram, at + k, corners[k][0], corners[k][1], corners[k][2], colours[k], alphas[k]);
    }
    fx::emit_vertex_load(rdram, at, 4);
    fx::emit(rdram, fx::quad_front);
    fx::emit(rdram, fx::quad_back);
    pool::set_cursor(rdram, at + 4);
}

// The tunnels: sixteen rings of quads of radius 1000 from z = 100 on, each
// ring 2000 long, coloured from the tunnel colours, around the view axis.
// The moving one (8 segments a ring) has its origin at world (0, 0, offset)
// and moves the offset on by 1000 a call, back to 0 past 32000; the turning
// one (16 segments) sits at the origin and turns by 16 a call. Returns the
// last reservation's total, or -1 when refused.
std::int32_t draw_tunnel(std::uint8_t* rdram, cpu_context* ctx, bool moving) {
    const std::int32_t segments = moving ? 8 : 16;
    const std::int32_t angle_step = 4096 / segments;
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::transform_bytes + 2 * fx::matrix_bytes);
    const std::uint32_t vector = frame.data();
    const std::uint32_t transform = vector + fx::vector_bytes;
    const std::uint32_t identity = transform + fx::transform_bytes;
    const std::uint32_t turn = identity + fx::matrix_bytes;
    call(rdram, ctx, by_address::mtx3_identity, identity);
    call(rdram, ctx, by_address::mtx3_rotate_z, turn, identity, load_s32(rdram, rendering::tunnel_angle));
    std::int32_t origin = 0;
    if (moving) {
        origin = load_s32(rdram, rendering::tunnel_offset);
        const std::int32_t next = add32(origin, 1000);
        store_u32(rdram, rendering::tunnel_offset, static_cast<std::uint32_t>(next > 32000 ? 0 : next));
    } else {
        store_u32(rdram, rendering::tunnel_angle, static_cast<std::uint32_t>(add32(load_s32(rdram, rendering::tunnel_angle), 16)));
    }
    fx::view_translation(rdram, ctx, transform + rendering::transform_block::translation, vector, 0, 0, origin);
    call(rdram, ctx, dl_load_model_matrix, transform, turn);
    call(rdram, ctx, set_render_mode, shaded_translucent);
    fx::emit(rdram, fx::culling_off);

    const std::int32_t total = 16 * 4 * segments;
    const std::int32_t start = call(rdram, ctx, dl_budget_check).v0_s32();
    const std::int32_t past_region = add32(load_s32(rdram, rendering::vertex_frame_base), rendering::frame_region_vertices);
    if (start == fx::refused || add32(start, total) > past_region || add32(start, total) > rendering::vertex_pool_entries) {
        pool::set_cursor(rdram, fx::refused);
        fx::emit(rdram, fx::culling_on);
        return fx::refused;
    }
    pool::set_cursor(rdram, start);
    fx::Rgb colours[rendering::tunnel_colour_count];
    for (std::uint32_t c = 0; c < rendering::tunnel_colour_count; ++c) {
        const std::uint32_t entry = rendering::tunnel_colours + 12 * c;
        colours[c] = {static_cast<std::uint8_t>(load_u32(rdram, entry)), static_cast<std::uint8_t>(load_u32(rdram, entry + 4)),
            static_cast<std::uint8_t>(load_u32(rdram, entry + 8))};
    }
    std::int32_t booked = 0;
    for (std::int32_t j = 0; j < 16; ++j) {
        const std::int32_t near = 100 + 2000 * j, far = 2100 + 2000 * j;
        for (std::int32_t i = 0; i < segments; ++i) {
            const fx::Point a = fx::polar(rdram, ctx, i * angle_step, 1000);
            const fx::Point b = fx::polar(rdram, ctx, (i + 1) * angle_step, 1000);
            const std::int32_t corners[4][3] = {{a.x, a.y, near}, {b.x, b.y, near}, {b.x, b.y, far}, {a.x, a.y, far}};
            const fx::Rgb c0 = colours[(j + i) & 7], c1 = colours[(j + i + 1) & 7], c2 = colours[(j + i + 2) & 7];
            const std::int32_t at = pool::cursor(rdram);
            const fx::Rgb quad_colours[4] = {c0, c1, c2, c1};
            for (std::int32_t k = 0; k < 4; ++k) {
                fx::put_vertex(rdram, at + k, corners[k][0], corners[k][1], corners[k][2], quad_colours[k], 128);
            }
            fx::emit_vertex_load(rdram, at, 4);
            fx::emit(rdram, fx::quad_front);
            pool::set_cursor(rdram, at + 4);
        }
        booked = call(rdram, ctx, dl_budget_reserve, 4 * segments).v0_s32();
    }
    fx::emit(rdram, fx::culling_on);
    return booked;
}

constexpr std::uint8_t opaque_ray = 143;

} // namespace

// draw_ray_cross(x, y, z, age, duration): four rays in the effect colour
// along +z, -z, +x and -x from integer position (x, y, z), fading to their
// ends and shrinking with age: (6000 - 3 x (1700 x age / duration)) / 4 long
// (1500 at age 0, 0 at 353 of 300, pointing backwards after).
TALVEX_ROUTINE(draw_ray_cross) {
    const auto x = static_cast<std::int32_t>(a0(ctx));
    const auto y = static_cast<std::int32_t>(a1(ctx));
    const auto z = static_cast<std::int32_t>(a2(ctx));
    const auto age = static_cast<std::int32_t>(a3(ctx));
    const auto duration = static_cast<std::int32_t>(arg_u32(rdram, ctx, 4));
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::transform_bytes);
    const fx::Rgb colour = fx::effect_colour(rdram);
    call(rdram, ctx, set_render_mode, shaded_translucent);
    const std::int32_t start = fx::budget_start(rdram, ctx);
    if (start == fx::refused) {
        return;
    }
    place_in_world(rdram, ctx, frame.data(), x, y, z);
    const std::int32_t h = div_s32(sub32(6000, mul32(3, div_s32(mul32(1700, age), duration).quotient)), 4).quotient;
    const std::int32_t rays[4][4][3] = {
        {{100, 0, 0}, {-100, 0, 0}, {-100, 0, h}, {100, 0, h}},
        {{100, 0, 0}, {-100, 0, 0}, {-100, 0, -h}, {100, 0, -h}},
        {{0, 0, 100}, {0, 0, -100}, {h, 0, -100}, {h, 0, 100}},
        {{0, 0, 100}, {0, 0, -100}, {-h, 0, -100}, {-h, 0, 100}},
    };
    const fx::Rgb colours[4] = {colour, colour, colour, colour};
    for (const auto& ray : rays) {
        quad_at_cursor(rdram, ray, colours, {opaque_ray, opaque_ray, 0, 0});
    }
    call(rdram, ctx, dl_budget_reserve, 16);
}

// draw_trail_segment(heading, strength s): one open box of a trail in the
// effect colour at alpha 4s (its low byte), 370 x s / 16 high, under the
// matrix its caller loaded: 100 wide and 100 long (z 0 to 100) for headings
// in the first and third quarter, 200 long across for the others.
TALVEX_ROUTINE(draw_trail_segment) {
    const std::uint32_t quarter = (a0(ctx) & 4095u) >> 10;
    const auto s = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t start = fx::budget_start(rdram, ctx);
    if (start == fx::refused) {
        return;
    }
    const fx::Rgb colour = fx::effect_colour(rdram);
    const auto alpha = static_cast<std::uint8_t>(mul32(4, s));
    const std::int32_t h = div_s32(mul32(370, s), 16).quotient;
    const std::int32_t along[8][3] = {
        {50, 0, 100}, {50, 0, 0}, {50, h, 0}, {50, h, 100}, {-50, 0, 100}, {-50, 0, 0}, {-50, h, 0}, {-50, h, 100}};
    const std::int32_t across[8][3] = {
        {100, 0, 50}, {-100, 0, 50}, {-100, h, 50}, {100, h, 50}, {100, 0, -50}, {-100, 0, -50}, {-100, h, -50}, {100, h, -50}};
    const auto& box = (quarter & 1) == 0 ? along : across;
    for (std::int32_t k = 0; k < 8; ++k) {
        fx::put_vertex(rdram, start + k, box[k][0], box[k][1], box[k][2], colour, alpha);
    }
    fx::emit_vertex_load(rdram, start, 8);
    dl::emit_all(rdram,
        {{0xB1020406u, 0x00020600u}, {0xB10C0A08u, 0x000C080Eu}, {0xB10C0E06u, 0x000C0604u}, {0xB1060E08u, 0x00060800u},
            {0xB1040C0Au, 0x00040A02u}});
    pool::set_cursor(rdram, start + 8);
    call(rdram, ctx, dl_budget_reserve, 8);
}

// draw_ground_shadow(x, y, z, flag): a ten-sided disc of radius 200 at
// height 0 under integer position (x, z); black at alpha 160, or for flag 0
// (the marked instance) a ring in palette colour 1, transparent inside.
TALVEX_ROUTINE(draw_ground_shadow) {
    const auto x = static_cast<std::int32_t>(a0(ctx));
    const auto z = static_cast<std::int32_t>(a2(ctx));
    const bool marked = a3(ctx) == 0;
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::transform_bytes + 4);
    call(rdram, ctx, set_render_mode, shaded_opaque);
    call(rdram, ctx, set_render_mode, shaded_translucent);
    place_in_world(rdram, ctx, frame.data(), x, 0, z);
    const std::int32_t start = fx::budget_start(rdram, ctx);
    if (start == fx::refused) {
        return;
    }
    const fx::Rgb colour =
        marked ? fx::palette_colour(rdram, ctx, frame.data() + fx::vector_bytes + fx::transform_bytes) : fx::Rgb {0, 0, 0};
    fx::put_vertex(rdram, start, 0, 0, 0, colour, marked ? 0 : 160);
    for (std::int32_t k = 1; k <= 10; ++k) {
        const fx::Point p = fx::polar(rdram, ctx, (k - 1) * 4096 / 10, 200);
        fx::put_vertex(rdram, start + k, p.x, 0, p.y, colour, 160);
    }
    fx::emit_vertex_load(rdram, start, 11);
    for (std::uint32_t k = 1; k <= 10; ++k) {
        fx::emit_tri1(rdram, 0, k == 10 ? 1 : k + 1, k);
    }
    call(rdram, ctx, dl_budget_reserve, 11);
}

// draw_effect_quad(p0, p1, p2, p3): the four points {s32 x, y, z} as a quad
// in the effect colour at alpha 128, both sides, at the vertex cursor, which
// moves on by 4; its caller checks and books the budget.
TALVEX_ROUTINE(draw_effect_quad) {
    const fx::Rgb colour = fx::effect_colour(rdram);
    std::int32_t corners[4][3];
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t point = arg_u32(rdram, ctx, k);
        for (std::uint32_t c = 0; c < 3; ++c) {
            corners[k][c] = load_s32(rdram, point + 4 * c);
        }
    }
    quad_at_cursor(rdram, corners, {colour, colour, colour, colour}, {128, 128, 128, 128});
}

// draw_sequence_tunnel(owner, instance): the moving tunnel of a level's
// opening sequence; v0 = the used vertex count after its last booking, or
// -1 when refused.
TALVEX_ROUTINE(draw_sequence_tunnel) {
    ret_s32(ctx, draw_tunnel(rdram, ctx, true));
}

// backdrop_draw_tunnel(): the turning tunnel of backdrop kind 7.
TALVEX_ROUTINE(backdrop_draw_tunnel) {
    draw_tunnel(rdram, ctx, false);
}
