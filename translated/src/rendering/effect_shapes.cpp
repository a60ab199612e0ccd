// The six explosion shapes effect_spawn chooses by kind: flat rings and rays
// in the model's x-z plane and open cylinders along its y axis, all growing
// with the effect's age (+0x4C) and most fading as they grow, in palette
// colour 1. Each checks the vertex budget once, loads the view rotation with
// the effect's view-space translation, writes its fixed vertex count and
// appends one vertex load and its triangles.
//
// The glow band is seen from both sides: it switches back-face culling off
// for its triangles. When the budget refuses it after that switch, culling is
// switched on again before it returns, so the rest of the frame is drawn as
// it would be without the band.
#include "effect_geometry.h"

#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
namespace fx = korvalis::rendering::effects;
namespace object_record = objects::object_record;

namespace {

constexpr std::uint32_t effect_render_mode = 1;
constexpr std::uint32_t spokes = 16;

enum class Shape { shock_ring, starburst, jagged_ring, star_ring, glow_band, cylinder };

// The outer alpha at age a: 208 - 10a, never below 10.
std::uint8_t fade_alpha(std::int32_t age) {
    const std::int32_t a = sub32(208, mul32(10, age));
    return static_cast<std::uint8_t>(a < 10 ? 10 : a);
}

// Scales the four coordinates of a ring's spoke: by 3/4 on odd spokes, then
// (the jagged ring only) by 7/8 on spokes with bit 1 set.
void scale_spoke(std::uint32_t spoke, bool jagged, fx::Point& inner, fx::Point& outer) {
    const auto scale = [&](std::int32_t num, std::uint32_t shift) {
        for (std::int32_t* c : {&inner.x, &inner.y, &outer.x, &outer.y}) {
            *c = sra32(mul32(num, *c), shift);
        }
    };
    if ((spoke & 1) != 0) {
        scale(3, 2);
    }
    if (jagged && (spoke & 2) != 0) {
        scale(7, 3);
    }
}

// Rings of 16 spokes (kinds 0, 2, 3): vertex 2i inner and transparent, 2i+1
// outer at the fade alpha, both at y = 0.
void ring_vertices(std::uint8_t* rdram, cpu_context* ctx, std::int32_t n, Shape shape, std::int32_t age, fx::Rgb colour) {
    const std::int32_t grown = add32(age, 1);
    const std::int32_t inner_radius = mul32(50, grown);
    const std::int32_t outer_radius = mul32(shape == Shape::shock_ring ? 100 : 150, grown);
    const std::uint8_t alpha = fade_alpha(age);
    for (std::uint32_t i = 0; i < spokes; ++i) {
        const std::int32_t t = static_cast<std::int32_t>(256 * i);
        fx::Point inner = fx::polar(rdram, ctx, t, inner_radius);
        fx::Point outer = fx::polar(rdram, ctx, t, outer_radius);
        if (shape != Shape::shock_ring) {
            scale_spoke(i, shape == Shape::jagged_ring, inner, outer);
        }
        fx::put_vertex(rdram, n + static_cast<std::int32_t>(2 * i), inner.x, 0, inner.y, colour, 0);
        fx::put_vertex(rdram, n + static_cast<std::int32_t>(2 * i + 1), outer.x, 0, outer.y, colour, alpha);
    }
}

// The quads between columns k and k + 1 of two vertices each, indices
// modulo 32; the cylinder also draws each in the opposite winding.
void column_quads(std::uint8_t* rdram, bool both_windings) {
    for (std::uint32_t k = 0; k < spokes; ++k) {
        const std::uint32_t a = 2 * k, b = (2 * k + 1) % 32, c = (2 * k + 2) % 32, d = (2 * k + 3) % 32;
        fx::emit_tri2(rdram, c, d, b, c, b, a);
        if (both_windings) {
            fx::emit_tri2(rdram, b, d, c, b, c, a);
        }
    }
}

void starburst(std::uint8_t* rdram, cpu_context* ctx, std::int32_t n, std::int32_t age, fx::Rgb colour) {
    for (std::int32_t i = 0; i < 5; ++i) {
        const std::int32_t length = add32(add32(450, mul32(50, age)), call(rdram, ctx, random_in_range, 0, 50).v0_s32());
        const fx::Point left = fx::polar(rdram, ctx, 204 + 819 * i, length);
        const fx::Point right = fx::polar(rdram, ctx, 819 * i - 204, length);
        fx::put_vertex(rdram, n + 3 * i, 0, 0, 0, colour, 0);
        fx::put_vertex(rdram, n + 3 * i + 1, left.x, 0, left.y, colour, 255);
        fx::put_vertex(rdram, n + 3 * i + 2, right.x, 0, right.y, colour, 255);
    }
}

void starburst_triangles(std::uint8_t* rdram) {
    fx::emit_tri1(rdram, 0, 1, 2);
    for (std::uint32_t i = 1; i < 5; ++i) {
        fx::emit_tri1(rdram, 3 * i + 2, 3 * i, 3 * i + 1);
    }
}

// Eight columns of three: transparent at y = 0 and 400, the fade alpha at 200.
void glow_band(std::uint8_t* rdram, cpu_context* ctx, std::int32_t n, std::int32_t age, fx::Rgb colour) {
    const std::int32_t radius = mul32(150, add32(age, 1));
    const std::uint8_t alpha = fade_alpha(age);
    for (std::int32_t j = 0; j < 8; ++j) {
        const fx::Point p = fx::polar(rdram, ctx, 512 * j, radius);
        fx::put_vertex(rdram, n + 3 * j, p.x, 0, p.y, colour, 0);
        fx::put_vertex(rdram, n + 3 * j + 1, p.x, 200, p.y, colour, alpha);
        fx::put_vertex(rdram, n + 3 * j + 2, p.x, 400, p.y, colour, 0);
    }
}

void glow_band_triangles(std::uint8_t* rdram) {
    for (std::uint32_t j = 0; j < 8; ++j) {
        const auto at = [j](std::uint32_t k) { return (3 * j + k) % 24; };
        fx::emit_tri2(rdram, at(1), at(4), at(3), at(1), at(3), at(0));
        fx::emit_tri2(rdram, at(2), at(5), at(4), at(2), at(4), at(1));
    }
}

// Sixteen columns of two, from y = 100 to 300, all at the fade alpha.
void cylinder(std::uint8_t* rdram, cpu_context* ctx, std::int32_t n, std::int32_t age, fx::Rgb colour) {
    const std::int32_t radius = mul32(150, add32(age, 1));
    const std::uint8_t alpha = fade_alpha(age);
    for (std::int32_t i = 0; i < 16; ++i) {
        const fx::Point p = fx::polar(rdram, ctx, 256 * i, radius);
        fx::put_vertex(rdram, n + 2 * i, p.x, 100, p.y, colour, alpha);
        fx::put_vertex(rdram, n + 2 * i + 1, p.x, 300, p.y, colour, alpha);
    }
}

std::uint32_t shape_vertex_count(Shape shape) {
    switch (shape) {
    case Shape::starburst:
        return 15;
    case Shape::glow_band:
        return 24;
    default:
        return 32;
    }
}

// The common frame of the six routines; v0 = 0 drawn, 1 refused.
void draw_shape(std::uint8_t* rdram, cpu_context* ctx, Shape shape) {
    const std::uint32_t effect = a0(ctx);
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + 4);
    const std::uint32_t vector = frame.data();
    const std::uint32_t colour_bytes = vector + fx::vector_bytes;
    const bool culling_switched = shape == Shape::glow_band;
    call(rdram, ctx, set_render_mode, effect_render_mode);
    if (culling_switched) {
        fx::emit(rdram, fx::culling_off);
    }
    const std::int32_t n = fx::budget_start(rdram, ctx);
    if (n == fx::refused) {
        if (culling_switched) {
            fx::emit(rdram, fx::culling_on);
        }
        ret_u32(ctx, 1);
        return;
    }
    const std::int32_t age = load_s32(rdram, effect + object_record::private_4c);
    const fx::Rgb colour = fx::palette_colour(rdram, ctx, colour_bytes);
    const std::uint32_t instance = fx::place_instance(rdram, ctx, load_s16(rdram, effect + object_record::instance), vector);
    call(rdram, ctx, dl_load_model_matrix, instance + rendering::render_instance::integer_block, camera::view_rotation_matrix);
    switch (shape) {
    case Shape::starburst:
        starburst(rdram, ctx, n, age, colour);
        break;
    case Shape::glow_band:
        glow_band(rdram, ctx, n, age, colour);
        break;
    case Shape::cylinder:
        cylinder(rdram, ctx, n, age, colour);
        break;
    default:
        ring_vertices(rdram, ctx, n, shape, age, colour);
        break;
    }
    const std::uint32_t count = shape_vertex_count(shape);
    fx::emit_vertex_load(rdram, n, count);
    switch (shape) {
    case Shape::starburst:
        starburst_triangles(rdram);
        break;
    case Shape::glow_band:
        glow_band_triangles(rdram);
        break;
    case Shape::cylinder:
        column_quads(rdram, true);
        break;
    default:
        column_quads(rdram, false);
        break;
    }
    if (culling_switched) {
        fx::emit(rdram, fx::culling_on);
    }
    call(rdram, ctx, dl_budget_reserve, count);
    ret_u32(ctx, 0);
}

} // namespace

// draw_effect_shock_ring(effect, instance): kind 0, a flat ring from radius
// 50(a+1), transparent, to 100(a+1) at the fade alpha.
TALVEX_ROUTINE(draw_effect_shock_ring) {
    draw_shape(rdram, ctx, Shape::shock_ring);
}

// draw_effect_starburst(effect, instance): kind 1, five rays of length
// 450 + 50a + a random 0..49 each, drawn anew every frame.
TALVEX_ROUTINE(draw_effect_starburst) {
    draw_shape(rdram, ctx, Shape::starburst);
}

// draw_effect_cylinder(effect, instance): kind 5, a tube of radius 150(a+1)
// seen from inside and outside.
TALVEX_ROUTINE(draw_effect_cylinder) {
    draw_shape(rdram, ctx, Shape::cylinder);
}

// draw_effect_jagged_ring(effect, instance): kind 2, the ring to 150(a+1)
// with spokes at 1, 3/4, 7/8 and 21/32 in turn.
TALVEX_ROUTINE(draw_effect_jagged_ring) {
    draw_shape(rdram, ctx, Shape::jagged_ring);
}

// draw_effect_star_ring(effect, instance): kind 3, the ring to 150(a+1) with
// odd spokes at 3/4.
TALVEX_ROUTINE(draw_effect_star_ring) {
    draw_shape(rdram, ctx, Shape::star_ring);
}

// draw_effect_glow_band(effect, instance): kind 4, an octagonal band of
// radius 150(a+1) from y = 0 to 400, brightest at mid height.
TALVEX_ROUTINE(draw_effect_glow_band) {
    draw_shape(rdram, ctx, Shape::glow_band);
}
