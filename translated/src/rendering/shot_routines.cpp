// The shots' draw routines: flat fans facing the camera (the stars of render
// types 0 and 1, the seven-sided glow of types 2-4, the blue ring of the ring
// shots), the light bar of the arena objects, the routine that maps a shot's
// render type to its draw routine, and the placement of one instance
// relative to another that the scene pass uses for linked instances.
//
// Every shot draw takes two values of the game's random sequence (a radius,
// then a brightness) and every light bar five, whether the brightness is
// used or not.
#include "effect_geometry.h"

#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
namespace fx = korvalis::rendering::effects;
namespace object_record = objects::object_record;
namespace address_of = korvalis::address_of;
namespace by_address = korvalis::by_address;
namespace ri = rendering::render_instance;

namespace {

constexpr std::uint32_t shot_render_mode = 1;
constexpr std::int32_t ring_shot_mark = 3;

enum class Fan { star, glow, ring };

struct FanColours {
    fx::Rgb centre, rim;
    std::uint8_t centre_alpha, rim_alpha;
};

FanColours fan_colours(std::uint8_t* rdram, Fan fan, std::uint32_t owner, std::int32_t drawn) {
    const bool full = fan != Fan::ring && load_s32(rdram, owner + object_record::private_4c) != 0;
    const std::int32_t j = full ? 255 : drawn;
    const auto byte = [](std::int32_t v) { return static_cast<std::uint8_t>(v); };
    switch (fan) {
    case Fan::star: {
        const fx::Rgb e = fx::effect_colour(rdram);
        const fx::Rgb lit {byte(e.r * j >> 8), byte(e.g * j >> 8), byte(e.b * j >> 8)};
        return {lit, {lit.r, 0, 0}, 255, 0};
    }
    case Fan::glow:
        return {{byte(j), byte(j), 0}, {byte(j), 0, 0}, 255, 0};
    default:
        return {{0, 0, 0}, {byte(j / 2), byte(j / 2), byte(j)}, 0, 255};
    }
}

// The billboard frame of the three fans: n rim vertices around a centre
// under an identity rotation with the instance's view-space translation;
// v0 = 0 drawn, 1 refused.
void draw_fan(std::uint8_t* rdram, cpu_context* ctx, Fan fan, std::uint32_t n) {
    const std::uint32_t owner = a0(ctx);
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::matrix_bytes);
    const std::uint32_t vector = frame.data();
    const std::uint32_t identity = vector + fx::vector_bytes;
    call(rdram, ctx, by_address::mtx3_identity, identity);
    call(rdram, ctx, set_render_mode, shot_render_mode);
    const std::int32_t start = fx::budget_start(rdram, ctx);
    if (start == fx::refused) {
        ret_u32(ctx, 1);
        return;
    }
    if (fan == Fan::ring) {
        store_u32(rdram, owner + object_record::private_4c, ring_shot_mark);
    }
    const std::uint32_t instance = fx::place_instance(rdram, ctx, load_s16(rdram, owner + object_record::instance), vector);
    call(rdram, ctx, dl_load_model_matrix, instance + ri::integer_block, identity);
    const std::int32_t radius = div_s32(mul32(120, call(rdram, ctx, random_in_range, 100, 115).v0_s32()), 100).quotient;
    const std::int32_t drawn = call(rdram, ctx, random_in_range, 200, 255).v0_s32();
    const FanColours colours = fan_colours(rdram, fan, owner, drawn);

    fx::put_vertex(rdram, start, 0, 0, 0, colours.centre, colours.centre_alpha);
    for (std::uint32_t i = 1; i <= n; ++i) {
        const auto angle = static_cast<std::int32_t>((i - 1) * 4096 / n);
        fx::Point p = fx::polar(rdram, ctx, angle, radius);
        if (fan == Fan::star && i % 2 == 0) {
            p = {mul32(2, p.x), mul32(2, p.y)};
        }
        fx::put_vertex(rdram, start + static_cast<std::int32_t>(i), p.x, p.y, 0, colours.rim, colours.rim_alpha);
    }
    fx::emit_vertex_load(rdram, start, n + 1);
    for (std::uint32_t i = 1; i <= n; ++i) {
        fx::emit_tri1(rdram, 0, i == n ? 1 : i + 1, i);
    }
    call(rdram, ctx, dl_budget_reserve, n + 1);
    ret_u32(ctx, 0);
}

// The shot of a star-shaped render type: its colour, then the star.
void coloured_star(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t red, std::uint32_t points) {
    const std::uint32_t owner = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, effect_set_color, red, 255, 0);
    call(rdram, ctx, draw_shot_star, owner, points);
}

constexpr std::int32_t bar_levels[3] = {-950, 0, 950};
constexpr std::int32_t bar_angles[4] = {3072, 2048, 1024, 0};
constexpr std::uint32_t bar_axis_x = 0x400; // heading bit: the bar lies along x

} // namespace

// render_type_draw_routine(type): the console address of the draw routine
// of a shot's render type, types below 0 taken as 0 and above 4 as 4.
TALVEX_ROUTINE(render_type_draw_routine) {
    (void)rdram;
    constexpr std::uint32_t routines[] = {address_of::draw_shot_type0, address_of::draw_shot_type1, address_of::draw_shot_glow,
        address_of::draw_shot_type3, address_of::draw_shot_type4};
    const auto type = static_cast<std::int32_t>(a0(ctx));
    ret_u32(ctx, routines[type < 0 ? 0 : type > 4 ? 4 : type]);
}

// draw_shot_type1(owner, instance): a yellow star of four points.
TALVEX_ROUTINE(draw_shot_type1) {
    coloured_star(rdram, ctx, 255, 4);
}

// draw_shot_type0(owner, instance): a green-yellow star of five points.
TALVEX_ROUTINE(draw_shot_type0) {
    coloured_star(rdram, ctx, 128, 5);
}

// draw_shot_star(owner, points k): 2k rim vertices, every second at twice
// the radius, in the effect colour scaled by the brightness.
TALVEX_ROUTINE(draw_shot_star) {
    draw_fan(rdram, ctx, Fan::star, 2 * a1(ctx));
}

// draw_shot_type3(owner, instance) and draw_shot_type4: the glow.
TALVEX_ROUTINE(draw_shot_type3) {
    draw_shot_glow(rdram, ctx);
}

TALVEX_ROUTINE(draw_shot_type4) {
    draw_shot_glow(rdram, ctx);
}

// draw_shot_glow(owner, instance): seven sides, a yellow centre fading to a
// transparent red rim.
TALVEX_ROUTINE(draw_shot_glow) {
    draw_fan(rdram, ctx, Fan::glow, 7);
}

// draw_shot_ring(owner, instance): marks the owner (+0x4C = 3) and draws
// seven sides, a transparent centre and a blue rim.
TALVEX_ROUTINE(draw_shot_ring) {
    draw_fan(rdram, ctx, Fan::ring, 7);
}

// draw_light_bar(owner, instance): three rings of four vertices at 700 above
// the owner's ground position, the middle ring's radius and brightness
// flickering; the owner's +0x4C shrinks it from full length (0) to nothing
// (255), its heading's bit 0x400 lays it along x instead of z. v0 = 0
// drawn, 1 refused.
TALVEX_ROUTINE(draw_light_bar) {
    const std::uint32_t owner = a0(ctx);
    GuestStackFrame frame(rdram, ctx, fx::vector_bytes + fx::transform_bytes);
    const std::uint32_t vector = frame.data();
    const std::uint32_t transform = vector + fx::vector_bytes;
    call(rdram, ctx, set_render_mode, shot_render_mode);
    const std::int32_t start = fx::budget_start(rdram, ctx);
    if (start == fx::refused) {
        ret_u32(ctx, 1);
        return;
    }
    const std::int32_t x = mul32(12, fx::render_units(rdram, load_s32(rdram, owner + object_record::pos_x), rendering::light_bar_scale));
    const std::int32_t z = mul32(12, fx::render_units(rdram, load_s32(rdram, owner + object_record::pos_y), rendering::light_bar_scale));
    fx::view_translation(rdram, ctx, transform + rendering::transform_block::translation, vector, x, 700, z);
    call(rdram, ctx, dl_load_model_matrix, transform, camera::view_rotation_matrix);
    const std::int32_t flicker = call(rdram, ctx, random_in_range, 0, 55).v0_s32();
    const std::int32_t shrink = sub32(255, load_s32(rdram, owner + object_record::private_4c));
    const bool along_x = (load_u16(rdram, owner + object_record::heading) & bar_axis_x) != 0;
    const fx::Rgb end_colour {50, 50, 100};
    const fx::Rgb middle_colour {
        static_cast<std::uint8_t>(flicker + 100), static_cast<std::uint8_t>(flicker + 100), static_cast<std::uint8_t>(flicker + 200)};
    for (std::int32_t ring = 0; ring < 3; ++ring) {
        const std::int32_t l = sra32(mul32(shrink, bar_levels[ring]), 8);
        for (std::int32_t k = 0; k < 4; ++k) {
            const std::int32_t radius = ring == 1 ? call(rdram, ctx, random_in_range, 60, 90).v0_s32() : 60;
            const fx::Point p = fx::polar(rdram, ctx, bar_angles[k], radius);
            const fx::Rgb colour = ring == 1 ? middle_colour : end_colour;
            if (along_x) {
                fx::put_vertex(rdram, start + 4 * ring + k, l, p.y, p.x, colour, 128);
            } else {
                fx::put_vertex(rdram, start + 4 * ring + k, p.x, p.y, l, colour, 128);
            }
        }
    }
    fx::emit_vertex_load(rdram, start, 12);
    for (const std::uint32_t lower : {0u, 4u}) {
        const std::uint32_t upper = lower + 4;
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint32_t next = (j + 1) % 4;
            fx::emit_tri2(rdram, upper + j, upper + next, lower + next, upper + j, lower + next, lower + j);
        }
    }
    call(rdram, ctx, dl_budget_reserve, 12);
    ret_u32(ctx, 0);
}

// instance_place_relative(anchor, target, side, forward, height, mode): puts
// the target instance at an offset from the anchor turned by the anchor's
// heading (+0x4C): forward along it, side across it, height above (mode 2
// keeps the target's height); mode 1 also gives the target that heading.
// Only the integer words are written.
TALVEX_ROUTINE(instance_place_relative) {
    const std::uint32_t anchor = a0(ctx);
    const std::uint32_t target = a1(ctx);
    const auto side = static_cast<std::int32_t>(a2(ctx));
    const auto forward = static_cast<std::int32_t>(a3(ctx));
    const auto height = static_cast<std::int32_t>(arg_u32(rdram, ctx, 4));
    const auto mode = static_cast<std::int32_t>(arg_u32(rdram, ctx, 5));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t h = load_s32(rdram, anchor + ri::integer_angle + 4);
    const std::int32_t raw = sll32(h, 4);
    const std::int32_t fs = call(rdram, ctx, by_address::scale_by_sin, forward, raw).v0_s32();
    const std::int32_t fc = call(rdram, ctx, by_address::scale_by_cos, forward, raw).v0_s32();
    const std::int32_t ss = call(rdram, ctx, by_address::scale_by_sin, side, raw).v0_s32();
    const std::int32_t sc = call(rdram, ctx, by_address::scale_by_cos, side, raw).v0_s32();
    if (mode == 1) {
        store_u32(rdram, target + ri::integer_angle + 4, static_cast<std::uint32_t>(h));
    }
    const std::uint32_t from = anchor + ri::integer_position;
    const std::uint32_t to = target + ri::integer_position;
    store_u32(rdram, to, static_cast<std::uint32_t>(sub32(add32(load_s32(rdram, from), fs), sc)));
    if (mode != 2) {
        store_u32(rdram, to + 4, static_cast<std::uint32_t>(add32(load_s32(rdram, from + 4), height)));
    }
    store_u32(rdram, to + 8, static_cast<std::uint32_t>(add32(add32(load_s32(rdram, from + 8), ss), fc)));
}
