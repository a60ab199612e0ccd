// The bursts a shot leaves on the arena wall: flat shapes standing upright
// (in the model's x-y plane) at the effect's position, turned about the
// vertical by 3072 - heading so that they lie along the wall, growing and
// fading with the effect's age (+0x4C), in palette colour 1. The ring is the
// one effect_spawn_wall_hit stores; the diamond, star ring, spikes, blades
// and kites are drawn in two mirrored passes (the second below the x axis at
// half the alpha) and no game code stores them.
//
// Every burst is seen from both sides: back-face culling is off while it
// draws. A burst the vertex budget refuses switches culling on again before
// it returns, so the rest of the frame is drawn as it would be without it.
#include "effect_geometry.h"

#include "translated/game/objects.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
namespace fx = korvalis::rendering::effects;
namespace object_record = objects::object_record;
namespace pool = korvalis::rendering::pool;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint32_t burst_render_mode = 1;

enum Burst { burst_ring, burst_diamond, burst_star_ring, burst_spikes, burst_blades, burst_kites };

struct Sizes {
    std::int32_t inner, outer, tip, spike; // r1, r2, r3, r4
    std::int32_t alpha;
};

Sizes sizes_at(std::int32_t n) {
    const std::int32_t half = div_s32(add32(mul32(240, n), 600), 2).quotient;
    const std::int32_t inner = add32(mul32(80, n), 200);
    const std::int32_t alpha = sub32(128, mul32(8, n));
    return {inner, half, add32(add32(mul32(80, n), half), 200), mul32(2, half), alpha < 8 ? 8 : alpha};
}

// The local frame of a burst: the camera-relative vector, the transform
// record with its translation and three matrices.
struct Locals {
    std::uint32_t vector, transform, identity, turn, rotation, colour;
};

// Converts the owner's position to render units, loads the view rotation
// times the turn about y with the view-space translation (the G_MTX).
void place_burst(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t owner, Burst burst, const Locals& l) {
    const std::uint32_t scale = rendering::wall_burst_scales[burst];
    const std::int32_t x = fx::render_units(rdram, load_s32(rdram, owner + object_record::pos_x), scale);
    const std::int32_t h = fx::render_units(rdram, load_s32(rdram, owner + object_record::pos_z), scale);
    const std::int32_t z = fx::render_units(rdram, load_s32(rdram, owner + object_record::pos_y), scale);
    fx::view_translation(
        rdram, ctx, l.transform + rendering::transform_block::translation, l.vector, mul32(12, x), mul32(12, h), mul32(12, z));
    call(rdram, ctx, by_address::mtx3_identity, l.identity);
    const std::int32_t heading = load_s16(rdram, owner + object_record::heading);
    call(rdram, ctx, by_address::mtx3_rotate_y, l.turn, l.identity, sub32(3072, heading));
    call(rdram, ctx, by_address::mtx3_mul, l.rotation, camera::view_rotation_matrix, l.turn);
    call(rdram, ctx, dl_load_model_matrix, l.transform, l.rotation);
}

// A vertex at radius r and angle t in the x-y plane, y multiplied by the
// pass sign before the shift.
fx::Point upright(std::uint8_t* rdram, cpu_context* ctx, std::int32_t t, std::int32_t r, std::int32_t sign) {
    const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, t).v0_s32();
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, t).v0_s32();
    return {sra32(mul32(c, r), 12), sra32(mul32(mul32(s, r), sign), 12)};
}

struct BurstVertex {
    fx::Point p;
    std::uint8_t alpha;
};

// The vertices of one pass (at most 22).
struct PassVertices {
    std::array<BurstVertex, 22> v;
    std::size_t count = 0;
    void push_back(BurstVertex x) { v[count++] = x; }
    std::size_t size() const { return count; }
    BurstVertex& operator[](std::size_t i) { return v[i]; }
};

// The vertices of one pass of a two-pass burst, in index order.
PassVertices pass_vertices(std::uint8_t* rdram, cpu_context* ctx, Burst burst, const Sizes& r, std::int32_t sign, std::uint8_t a) {
    PassVertices v;
    const auto at = [&](std::int32_t t, std::int32_t radius, std::uint8_t alpha) {
        v.push_back({upright(rdram, ctx, t, radius, sign), alpha});
    };
    switch (burst) {
    case burst_diamond:
    case burst_star_ring: {
        const std::int32_t steps = burst == burst_diamond ? 3 : 11;
        const std::int32_t step = burst == burst_diamond ? 1024 : 204;
        for (std::int32_t k = 0; k < steps; ++k) {
            at(step * k, r.inner, 0);
            at(step * k, r.outer, a);
            if (burst == burst_star_ring && (k & 1) != 0) {
                for (std::size_t i = v.size() - 2; i < v.size(); ++i) {
                    v[i].p = {sra32(mul32(3, v[i].p.x), 2), sra32(mul32(3, v[i].p.y), 2)};
                }
            }
        }
        break;
    }
    case burst_spikes:
        for (std::int32_t k = 0; k < 5; ++k) {
            const std::int32_t t = 204 + 409 * k;
            at(t - 102, r.spike, 0);
            at(t + 102, r.spike, 0);
            v.push_back({{0, 0}, a});
        }
        break;
    default: // blades and kites
        for (std::int32_t k = 0; k < 5; ++k) {
            const std::int32_t t = 204 + 409 * k;
            const std::int32_t side = burst == burst_blades ? 102 : 204;
            at(t, r.inner, a);
            at(t - side, r.outer, a);
            at(t, r.tip, a);
            at(t + side, r.outer, a);
        }
        break;
    }
    return v;
}

void pass_triangles(std::uint8_t* rdram, Burst burst) {
    switch (burst) {
    case burst_diamond:
    case burst_star_ring:
        for (std::uint32_t k = 0; k < (burst == burst_diamond ? 2u : 10u); ++k) {
            fx::emit_tri2(rdram, 2 * k + 1, 2 * k + 3, 2 * k + 2, 2 * k + 1, 2 * k + 2, 2 * k);
        }
        break;
    case burst_kites:
        for (std::uint32_t k = 0; k < 5; ++k) {
            fx::emit_tri2(rdram, 4 * k + 1, 4 * k + 2, 4 * k + 3, 4 * k + 1, 4 * k + 3, 4 * k);
        }
        break;
    default: // spikes and blades: the step's first three vertices
        for (std::uint32_t k = 0; k < 5; ++k) {
            const std::uint32_t p = (burst == burst_spikes ? 3 : 4) * k;
            if (k == 0) {
                fx::emit_tri1(rdram, p, p + 1, p + 2);
            } else {
                fx::emit_tri1(rdram, p + 2, p, p + 1);
            }
        }
        break;
    }
}

// The common frame: render mode, culling off, then the burst; v0 = 0 drawn,
// 1 refused.
void draw_burst(std::uint8_t* rdram, cpu_context* ctx, Burst burst) {
    const std::uint32_t owner = a0(ctx);
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::transform_bytes + 3 * fx::matrix_bytes + 4);
    const std::uint32_t base = frame.data();
    const Locals l {base, base + fx::vector_bytes, base + fx::vector_bytes + fx::transform_bytes,
        base + fx::vector_bytes + fx::transform_bytes + fx::matrix_bytes,
        base + fx::vector_bytes + fx::transform_bytes + 2 * fx::matrix_bytes,
        base + fx::vector_bytes + fx::transform_bytes + 3 * fx::matrix_bytes};
    const auto refuse = [&] {
        fx::emit(rdram, fx::culling_on);
        ret_u32(ctx, 1);
    };
    call(rdram, ctx, set_render_mode, burst_render_mode);
    fx::emit(rdram, fx::culling_off);
    const std::int32_t n = load_s32(rdram, owner + object_record::private_4c);

    if (burst == burst_ring) {
        const std::int32_t first = fx::budget_start(rdram, ctx);
        if (first == fx::refused) {
            refuse();
            return;
        }
        const fx::Rgb colour = fx::palette_colour(rdram, ctx, l.colour);
        place_burst(rdram, ctx, owner, burst, l);
        const Sizes r = sizes_at(n);
        for (std::int32_t j = 0; j < 16; ++j) {
            const std::int32_t slot = pool::cursor(rdram);
            const std::uint8_t a = static_cast<std::uint8_t>(j / 8 != 0 ? r.alpha >> 1 : r.alpha);
            const std::int32_t from = 256 * j, to = 256 * (j + 1);
            const fx::Point v[4] = {upright(rdram, ctx, from, r.inner, 1), upright(rdram, ctx, to, r.inner, 1),
                upright(rdram, ctx, to, r.outer, 1), upright(rdram, ctx, from, r.outer, 1)};
            for (std::int32_t k = 0; k < 4; ++k) {
                fx::put_vertex(rdram, slot + k, v[k].x, v[k].y, 0, colour, k < 2 ? 0 : a);
            }
            fx::emit_vertex_load(rdram, slot, 4);
            fx::emit(rdram, fx::quad_front);
            pool::set_cursor(rdram, slot + 4);
        }
        call(rdram, ctx, dl_budget_reserve, sub32(pool::cursor(rdram), first));
        fx::emit(rdram, fx::culling_on);
        ret_u32(ctx, 0);
        return;
    }

    const fx::Rgb colour = fx::palette_colour(rdram, ctx, l.colour);
    const Sizes r = sizes_at(n);
    place_burst(rdram, ctx, owner, burst, l);
    std::int32_t alpha = r.alpha;
    for (const std::int32_t sign : {1, -1}) {
        const std::int32_t slot = fx::budget_start(rdram, ctx);
        if (slot == fx::refused) {
            refuse();
            return;
        }
        PassVertices v = pass_vertices(rdram, ctx, burst, r, sign, static_cast<std::uint8_t>(alpha));
        for (std::size_t k = 0; k < v.size(); ++k) {
            fx::put_vertex(rdram, slot + static_cast<std::int32_t>(k), v[k].p.x, v[k].p.y, 0, colour, v[k].alpha);
        }
        fx::emit_vertex_load(rdram, slot, static_cast<std::uint32_t>(v.size()));
        pass_triangles(rdram, burst);
        call(rdram, ctx, dl_budget_reserve, static_cast<std::int32_t>(v.size()));
        alpha >>= 1;
    }
    fx::emit(rdram, fx::culling_on);
    ret_u32(ctx, 0);
}

} // namespace

// draw_effect_wall_ring(owner, instance): sixteen segments from radius
// 80n + 200 (transparent) to 120n + 300, the half from 180 to 360 degrees at
// half the alpha.
TALVEX_ROUTINE(draw_effect_wall_ring) {
    draw_burst(rdram, ctx, burst_ring);
}

// draw_effect_wall_diamond(owner, instance): a ring of four quads.
TALVEX_ROUTINE(draw_effect_wall_diamond) {
    draw_burst(rdram, ctx, burst_diamond);
}

// draw_effect_wall_star_ring(owner, instance): a ring of twenty quads with
// every other step drawn at 3/4; the halves leave a wedge of 16 angle units
// open around the negative x axis.
TALVEX_ROUTINE(draw_effect_wall_star_ring) {
    draw_burst(rdram, ctx, burst_star_ring);
}

// draw_effect_wall_spikes(owner, instance): ten spikes from the centre.
TALVEX_ROUTINE(draw_effect_wall_spikes) {
    draw_burst(rdram, ctx, burst_spikes);
}

// draw_effect_wall_blades(owner, instance): ten blades; each step's fourth
// vertex is loaded but drawn by no triangle.
TALVEX_ROUTINE(draw_effect_wall_blades) {
    draw_burst(rdram, ctx, burst_blades);
}

// draw_effect_wall_kites(owner, instance): ten kites.
TALVEX_ROUTINE(draw_effect_wall_kites) {
    draw_burst(rdram, ctx, burst_kites);
}
