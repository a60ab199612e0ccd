// The arena's 2D backdrop at the start of every frame's list: a full-screen
// layer chosen by backdrop_kind (a wave-shaded mesh, the previous frame fed
// back in strips, a random-coloured grid, plain and banded gradients, the
// turning tunnel), coloured by one of three colour modes and animated by the
// backdrop clock. Layer space runs from -W to +W and -H to +H at depth Z; the
// window hooks widen W, H and Z so the layer fills wider windows. Every
// geometry layer takes its vertices from the frame's budget: a refusal leaves
// the vertex cursor at -1 and the layer's state commands alone in the list.
#include "display_list.h"
#include "effect_geometry.h"
#include "vertex_pool.h"

#include "native_hooks/hooks.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include "talvex/translated.h"

#include <array>
#include <optional>

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace by_address = korvalis::by_address;
namespace pool = korvalis::rendering::pool;
namespace fx = korvalis::rendering::effects;

// Everything in a named namespace: the unity build puts this file beside
// others with helpers of the same names.
namespace backdrop_layers {

constexpr std::int32_t layer_half_width = 19200;
constexpr std::int32_t layer_half_height = 14400;
constexpr std::int32_t layer_half_height_short = 11000; // in play with the view toggle set
constexpr std::int32_t layer_depth = 32000;
constexpr std::int32_t layer_projection_distance = 400;
constexpr std::uint32_t layer_render_mode = 2;
constexpr std::uint32_t layer_kinds = 11;

// State commands the layers share.
constexpr dl::Command shade_on {0xB7000000u, 0x00000004u};
constexpr dl::Command smooth_shading_on {0xB7000000u, 0x00000200u};
constexpr dl::Command shade_combine {0xFCFFFFFFu, 0xFFFE793Cu};
constexpr dl::Command texel_combine {0xFCFFFFFFu, 0xFFFCF279u};
constexpr dl::Command opaque_surface {0xB900031Du, 0x00552078u};
constexpr dl::Command translucent_surface {0xB900031Du, 0x005049D8u};
constexpr dl::Command memory_blend_surface {0xB900031Du, 0x0050007Bu};
constexpr dl::Command no_dither {0xBA000602u, 0};
constexpr dl::Command point_filter {0xBA000C02u, 0};
constexpr dl::Command tlut_rgba16 {0xBA000E02u, 0x00008000u};
constexpr dl::Command no_tlut {0xBA000E02u, 0};
constexpr dl::Command pipe_sync {0xE7000000u, 0};
constexpr dl::Command load_sync {0xE6000000u, 0};

struct Rgb {
    std::int32_t r, g, b;
};

void emit(std::uint8_t* rdram, std::initializer_list<dl::Command> commands) {
    dl::emit_all(rdram, commands);
}

// The colour arguments of a layer routine: colour A in a0-a2, colour B in a3
// and the fifth and sixth argument words.
Rgb colour_a_argument(std::uint8_t* rdram, cpu_context* ctx) {
    return {arg_s32(rdram, ctx, 0), arg_s32(rdram, ctx, 1), arg_s32(rdram, ctx, 2)};
}
Rgb colour_b_argument(std::uint8_t* rdram, cpu_context* ctx) {
    return {arg_s32(rdram, ctx, 3), arg_s32(rdram, ctx, 4), arg_s32(rdram, ctx, 5)};
}

std::int32_t half_width(std::uint8_t* rdram) {
    return load_s32(rdram, rendering::backdrop_view_width);
}
std::int32_t half_height(std::uint8_t* rdram) {
    return load_s32(rdram, rendering::backdrop_view_height);
}
std::int32_t depth() {
    return widescreen_layer_div_x(layer_depth);
}

std::uint8_t low_byte(std::int32_t v) {
    return static_cast<std::uint8_t>(v);
}
fx::Rgb colour_bytes(Rgb c) {
    return {low_byte(c.r), low_byte(c.g), low_byte(c.b)};
}

std::int32_t sine_q15(std::uint8_t* rdram, cpu_context* ctx, std::int32_t angle) {
    return call(rdram, ctx, by_address::sin_q15, angle).v0_s32();
}

// base + ((amplitude x sine(angle)) >> 15), the colour modes' cycling component.
std::int32_t cycling(std::uint8_t* rdram, cpu_context* ctx, std::int32_t base, std::int32_t amplitude, std::int32_t angle) {
    return add32(base, sra32(mul32(amplitude, sine_q15(rdram, ctx, angle)), 15));
}

// The wave-weight record of vertex k.
std::uint32_t weight_record(std::uint32_t k) {
    return rendering::backdrop_wave_weights + rendering::backdrop_wave_record_size * k;
}

// Channel c of record k: amplitude m (kept as a byte and read back
// unsigned), frequency multiplier, phase 0, and the weight
// m + ((m x sin(multiplier x T x 8)) >> 15) + 1 from the 16-bit sine table.
void write_weight(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t k, std::uint32_t c, std::int32_t amplitude, std::uint32_t multiplier,
    std::int32_t clock) {
    const std::uint32_t record = weight_record(k);
    store_u8(rdram, record + 4 + c, low_byte(amplitude));
    store_u8(rdram, record + 8 + c, static_cast<std::uint8_t>(multiplier));
    store_u8(rdram, record + 12 + c, 0);
    const std::uint32_t angle = multiplier * static_cast<std::uint32_t>(clock) * 8u & 0xFFFFu;
    const std::int32_t s = call(rdram, ctx, by_address::table_sin, angle).v0_s32();
    const std::int32_t m = load_u8(rdram, record + 4 + c);
    store_u8(rdram, record + c, low_byte(add32(add32(m, sra32(mul32(m, s), 15)), 1)));
}

std::uint8_t weight(std::uint8_t* rdram, std::uint32_t k, std::uint32_t c) {
    return load_u8(rdram, weight_record(k) + c);
}

// The wave meshes' state commands: the palette's colour-lookup table loaded
// as a 256-entry TLUT (it stays loaded for what follows) and shade colour.
void wave_mesh_state(std::uint8_t* rdram) {
    emit(rdram,
        {no_dither, smooth_shading_on, point_filter, tlut_rgba16, {0xFD100000u, palette::packed_palette}, {0xE8000000u, 0},
            {0xF5000100u, 0x07000000u}, load_sync, {0xF0000000u, 0x073FC000u}, pipe_sync, shade_combine});
}

// The 4x4 grid of the wave meshes with vertex k coloured by `colour_of`(k),
// its nine cells, and the booking of its 16 vertices; the cursor stays.
template <class ColourOf>
void wave_mesh_grid(std::uint8_t* rdram, std::int32_t base, ColourOf colour_of) {
    const std::int32_t w3 = half_width(rdram) / 3;
    const std::int32_t h3 = half_height(rdram) / 3;
    const std::int32_t z = depth();
    for (std::int32_t r = 0; r < 4; ++r) {
        for (std::int32_t c = 0; c < 4; ++c) {
            const std::uint32_t k = static_cast<std::uint32_t>(4 * r + c);
            fx::put_vertex(rdram, base + static_cast<std::int32_t>(k), mul32(2 * c - 3, w3), mul32(2 * r - 3, h3), z, colour_of(k), 255);
        }
    }
    fx::emit_vertex_load(rdram, base, 16);
    for (const std::uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) {
        fx::emit_tri2(rdram, k + 1, k + 5, k + 4, k + 1, k + 4, k);
    }
}

std::uint8_t mix(std::int32_t a, std::int32_t b, std::int32_t v) {
    return low_byte(sra32(add32(mul32(a, v), mul32(b, 256 - v)), 8));
}

// Layer colour A of the colour mode; colour B is black unless the mode says
// otherwise. A mode outside 0-2 leaves colour A black too.
void mode_colours(std::uint8_t* rdram, cpu_context* ctx, std::int32_t clock, Rgb& a, Rgb& b) {
    a = {0, 0, 0};
    b = {0, 0, 0};
    switch (load_s32(rdram, rendering::backdrop_colour_mode)) {
    case 0: {
        const std::int32_t t8 = mul32(clock, 8);
        a = {cycling(rdram, ctx, 64, 30, t8 / 3), cycling(rdram, ctx, 64, 30, t8 / 5), cycling(rdram, ctx, 64, 30, t8 / 2)};
        b = {0, 0, 255};
        break;
    }
    case 1:
        a = {
            cycling(rdram, ctx, 32, 14, clock / 3), cycling(rdram, ctx, 64, 30, add32(clock, 512)), cycling(rdram, ctx, 64, 30, clock / 2)};
        break;
    case 2:
        a = {load_s32(rdram, sequences::backdrop_colour_a), load_s32(rdram, sequences::backdrop_colour_c),
            load_s32(rdram, sequences::backdrop_colour_e)};
        b = {load_s32(rdram, sequences::backdrop_colour_b), load_s32(rdram, sequences::backdrop_colour_d),
            load_s32(rdram, sequences::backdrop_colour_f)};
        break;
    default:
        break;
    }
}

// A colour layer called with colour A, colour B and, for the gradient, its flag.
void call_colour_layer(
    std::uint8_t* rdram, cpu_context* ctx, translated_func* routine, Rgb a, Rgb b, std::optional<std::int32_t> flag = std::nullopt) {
    GuestStackFrame frame(rdram, ctx, 0, 3);
    if (flag) {
        frame.call(routine, a.r, a.g, a.b, b.r, b.g, b.b, *flag);
    } else {
        frame.call(routine, a.r, a.g, a.b, b.r, b.g, b.b);
    }
}

void draw_layer(std::uint8_t* rdram, cpu_context* ctx, std::int32_t kind, Rgb a, Rgb b) {
    constexpr Rgb white {255, 255, 255};
    constexpr Rgb black {0, 0, 0};
    switch (kind) {
    case 0:
        call_colour_layer(rdram, ctx, backdrop_draw_wave_mesh, a, b);
        break;
    case 1:
    case 6:
        call(rdram, ctx, backdrop_draw_feedback, kind == 6 ? 1 : 0);
        break;
    case 2:
        call(rdram, ctx, backdrop_draw_noise_grid, 5, 5);
        break;
    case 3:
        call(rdram, ctx, backdrop_draw_noise_grid, 10, 4);
        break;
    case 4:
    case 8:
        call_colour_layer(rdram, ctx, backdrop_draw_gradient, a, b, kind == 8 ? 1 : 0);
        break;
    case 5:
        call_colour_layer(rdram, ctx, backdrop_draw_banded_gradient, a, b);
        break;
    case 7:
        call(rdram, ctx, backdrop_draw_tunnel, a.r, a.g);
        break;
    case 9:
        call_colour_layer(rdram, ctx, backdrop_draw_banded_gradient, white, white);
        break;
    case 10:
        call_colour_layer(rdram, ctx, backdrop_draw_banded_gradient, black, black);
        break;
    default:
        break;
    }
}

// The booking of what a layer wrote from `base` up to the cursor.
void reserve_written(std::uint8_t* rdram, cpu_context* ctx, std::int32_t base) {
    call(rdram, ctx, dl_budget_reserve, sub32(pool::cursor(rdram), base));
}

// draw_backdrop_layers(): the frame's backdrop pass. The view rotation is
// kept across it; the overlay projection is set up for the layer and the
// frame's projection emitted again after it.
void draw_backdrop_layers_body(std::uint8_t* rdram, cpu_context* ctx) {
    std::array<std::uint32_t, 9> saved_view {};
    for (std::uint32_t k = 0; k < saved_view.size(); ++k) {
        saved_view[k] = load_u32(rdram, camera::view_rotation_matrix + 4 * k);
    }
    call(rdram, ctx, by_address::hud_matrix_identity);
    call(rdram, ctx, by_address::hud_projection_setup, layer_projection_distance);
    call(rdram, ctx, set_render_mode, layer_render_mode);

    const std::int32_t clock = add32(load_s32(rdram, rendering::backdrop_clock), load_s32(rdram, clock::frame_time));
    store_u32(rdram, rendering::backdrop_clock, static_cast<std::uint32_t>(clock));

    const bool short_view =
        load_u32(rdram, controllers::view_toggle_word) != 0 && load_s32(rdram, flow::game_state_words::state) == flow::state_play;
    std::int32_t w = layer_half_width;
    std::int32_t h = short_view ? layer_half_height_short : layer_half_height;
    store_u32(rdram, rendering::backdrop_view_width, static_cast<std::uint32_t>(w));
    store_u32(rdram, rendering::backdrop_view_height, static_cast<std::uint32_t>(h));
    w = widescreen_layer_scale_begin(w);
    h = widescreen_layer_scale_x(h);
    store_u32(rdram, rendering::backdrop_view_width, static_cast<std::uint32_t>(w));
    store_u32(rdram, rendering::backdrop_view_height, static_cast<std::uint32_t>(h));

    Rgb a {};
    Rgb b {};
    mode_colours(rdram, ctx, clock, a, b);
    const std::int32_t kind = call(rdram, ctx, by_address::game_abs, load_s32(rdram, rendering::backdrop_kind)).v0_s32();
    if (kind >= 0 && static_cast<std::uint32_t>(kind) < layer_kinds) {
        draw_layer(rdram, ctx, kind, a, b);
    }

    call(rdram, ctx, by_address::emit_frame_projection);
    for (std::uint32_t k = 0; k < saved_view.size(); ++k) {
        store_u32(rdram, camera::view_rotation_matrix + 4 * k, saved_view[k]);
    }
}

// The wave meshes: their state, the budget, the weight records
// (`weights`(k, clock) writes record k) and the grid with vertex k coloured
// by `colour_of`(k); 16 vertices booked, the cursor left at the first.
template <class Weights, class ColourOf>
void wave_mesh(std::uint8_t* rdram, cpu_context* ctx, Weights weights, ColourOf colour_of) {
    wave_mesh_state(rdram);
    const std::int32_t base = fx::budget_start(rdram, ctx);
    if (base == fx::refused) {
        return;
    }
    const std::int32_t clock = load_s32(rdram, rendering::backdrop_clock);
    for (std::uint32_t k = 0; k < 16; ++k) {
        weights(k, clock);
    }
    wave_mesh_grid(rdram, base, colour_of);
    call(rdram, ctx, dl_budget_reserve, 16);
}

// backdrop_draw_wave_mesh(rA, gA, bA, rB, gB, bB): kind 0, a shaded 4x4
// mesh whose vertices mix A and B by weights that swing with the clock, each
// at its own frequency.
void backdrop_draw_wave_mesh_body(std::uint8_t* rdram, cpu_context* ctx) {
    const Rgb a = colour_a_argument(rdram, ctx);
    const Rgb b = colour_b_argument(rdram, ctx);
    wave_mesh(
        rdram, ctx, [&](std::uint32_t k, std::int32_t clock) { write_weight(rdram, ctx, k, 0, 127, k, clock); },
        [&](std::uint32_t k) {
            const std::int32_t v = weight(rdram, k, 0);
            return fx::Rgb {mix(a.r, b.r, v), mix(a.g, b.g, v), mix(a.b, b.b, v)};
        });
}

// backdrop_draw_rgb_wave_mesh(m0, m1, m2): the wave mesh with each colour
// channel swinging on its own, at half the given amplitudes (no caller in
// the game).
void backdrop_draw_rgb_wave_mesh_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t amplitudes[3] = {
        static_cast<std::int32_t>(a0(ctx)) / 2, static_cast<std::int32_t>(a1(ctx)) / 2, static_cast<std::int32_t>(a2(ctx)) / 2};
    wave_mesh(
        rdram, ctx,
        [&](std::uint32_t k, std::int32_t clock) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                write_weight(rdram, ctx, k, c, amplitudes[c], (c + 1) * k, clock);
            }
        },
        [&](std::uint32_t k) {
            return fx::Rgb {weight(rdram, k, 0), weight(rdram, k, 1), weight(rdram, k, 2)};
        });
}

// backdrop_draw_feedback(a): kinds 1 (a = 0, depth 31000) and 6 (a = 1,
// depth 21000): the previous frame, mirrored, as 80 textured strips of
// 160 x 6 pixels.
void backdrop_draw_feedback_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t which = static_cast<std::int32_t>(a0(ctx));
    store_u32(rdram, rendering::backdrop_feedback_depth, static_cast<std::uint32_t>(sub32(31000, mul32(10000, which))));
    emit(rdram,
        {shade_on, texel_combine, opaque_surface, point_filter, {0xBA001001u, 0}, {0xBA001301u, 0}, {0xBB000001u, 0x80008000u}, no_tlut});
    const std::int32_t base = fx::budget_start(rdram, ctx);
    if (base == fx::refused) {
        return;
    }
    for (const std::int32_t x0 : {0, 160}) {
        for (std::int32_t y0 = 0; y0 <= 234; y0 += 6) {
            call(rdram, ctx, backdrop_feedback_strip, x0, y0);
        }
    }
    reserve_written(rdram, ctx, base);
}

// backdrop_feedback_strip(x0, y0): one strip, textured from the framebuffer
// not being drawn (the previous frame) upside down and mirrored; the cursor
// moves on by 4.
void backdrop_feedback_strip_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t x0 = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t y0 = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 48);
    const std::int32_t left = sub32(x0, 160);
    const std::int32_t bottom = sub32(y0, 120);
    const std::int32_t z = load_s32(rdram, rendering::backdrop_feedback_depth);
    const std::int32_t points[4][3] = {
        {mul32(100, left), mul32(100, add32(bottom, 6)), z},
        {mul32(100, x0), mul32(100, add32(bottom, 6)), z},
        {mul32(100, x0), mul32(100, bottom), z},
        {mul32(100, left), mul32(100, bottom), z},
    };
    for (std::uint32_t p = 0; p < 4; ++p) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            store_u32(rdram, frame.data() + 12 * p + 4 * c, static_cast<std::uint32_t>(points[p][c]));
        }
    }
    constexpr std::int32_t corners[4][2] = {{320, 10}, {0, 10}, {0, 0}, {320, 0}};
    for (std::int32_t k = 0; k < 4; ++k) {
        call(rdram, ctx, vertex_set_texcoord, k, corners[k][0], corners[k][1], 6);
    }
    const std::uint32_t other = load_u32(rdram, frame::framebuffer_index_word) ^ 1u;
    const std::uint32_t previous = load_u32(rdram, frame::framebuffer_words + 4 * other);
    const std::int32_t texel = add32(mul32(320, sub32(234, y0)), left);
    call(rdram, ctx, backdrop_load_strip_texture, previous + 2u * static_cast<std::uint32_t>(texel));
    const std::uint32_t p = frame.data();
    call(rdram, ctx, emit_quad_points, p + 36, p + 24, p + 12, p);
}

// backdrop_load_strip_texture(address): 320 x 6 RGBA16 texels from the
// address (8-byte aligned) into render tile 0, clamped.
void backdrop_load_strip_texture_body(std::uint8_t* rdram, cpu_context* ctx) {
    emit(rdram,
        {pipe_sync, {0xFD100000u, a0(ctx) & ~7u}, {0xF5100000u, 0x07080200u}, load_sync, {0xF3000000u, 0x0777F01Au}, pipe_sync,
            {0xF510A000u, 0x00080200u}, {0xF2000000u, 0x004FC014u}});
}

// backdrop_draw_noise_grid(nx, ny): kinds 2 (5 x 5) and 3 (10 x 4): a grid of
// 2nx x 2ny cells whose corners take random dark colours at half alpha.
void backdrop_draw_noise_grid_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t nx = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t ny = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t cw = half_width(rdram) / nx;
    const std::int32_t ch = half_height(rdram) / ny;
    call(rdram, ctx, set_render_mode, layer_render_mode);
    emit(rdram, {shade_on, shade_combine, opaque_surface});
    const std::int32_t base = fx::budget_start(rdram, ctx);
    if (base == fx::refused) {
        return;
    }
    const std::int32_t z = depth();
    const auto random_byte = [&] { return low_byte(call(rdram, ctx, random_in_range, 0, 64).v0_s32()); };
    for (std::int32_t j = -ny; j <= ny; ++j) {
        for (std::int32_t i = -nx; i <= nx; ++i) {
            const std::uint8_t g = random_byte();
            const std::uint8_t bl = random_byte();
            const std::uint8_t r = random_byte();
            const std::int32_t at = pool::cursor(rdram);
            fx::put_vertex(rdram, at, mul32(i, cw), mul32(j, ch), z, {r, g, bl}, 128);
            pool::set_cursor(rdram, at + 1);
        }
    }
    reserve_written(rdram, ctx, base);
    const std::int32_t row = 2 * nx + 1;
    const auto corner = [&](std::int32_t j, std::int32_t i) { return pool::vertex(base + (j + ny) * row + (i + nx)); };
    for (std::int32_t j = -ny; j < ny; ++j) {
        for (std::int32_t i = -nx; i < nx; ++i) {
            call(rdram, ctx, backdrop_emit_tris, corner(j, i), corner(j, i + 1), corner(j + 1, i + 1), corner(j + 1, i));
        }
    }
    emit(rdram, {opaque_surface});
}

// backdrop_draw_gradient(rA, gA, bA, rB, gB, bB, flag): kinds 4 (flag 0,
// translucent) and 8 (flag 1, blended with what the framebuffer holds): one
// quad, A along the top and B along the bottom.
void backdrop_draw_gradient_body(std::uint8_t* rdram, cpu_context* ctx) {
    const fx::Rgb a = colour_bytes(colour_a_argument(rdram, ctx));
    const fx::Rgb b = colour_bytes(colour_b_argument(rdram, ctx));
    const bool blended = arg_u32(rdram, ctx, 6) != 0;
    call(rdram, ctx, set_render_mode, layer_render_mode);
    emit(rdram, {shade_on, shade_combine, blended ? memory_blend_surface : translucent_surface});
    const std::int32_t base = fx::budget_start(rdram, ctx);
    if (base == fx::refused) {
        return;
    }
    const std::int32_t w = half_width(rdram);
    const std::int32_t h = half_height(rdram);
    const std::int32_t z = depth();
    fx::put_vertex(rdram, base + 0, neg32(w), neg32(h), z, b, 255);
    fx::put_vertex(rdram, base + 1, neg32(w), h, z, a, 255);
    fx::put_vertex(rdram, base + 2, w, h, z, a, 255);
    fx::put_vertex(rdram, base + 3, w, neg32(h), z, b, 255);
    fx::emit_vertex_load(rdram, base, 4);
    fx::emit(rdram, fx::quad_front);
    call(rdram, ctx, dl_budget_reserve, 4);
}

// backdrop_draw_banded_gradient(rA, gA, bA, rB, gB, bB): kinds 5, 9 (white)
// and 10 (black): A at the top and bottom edges fading to B at y = ±2000,
// and a band of B between.
void backdrop_draw_banded_gradient_body(std::uint8_t* rdram, cpu_context* ctx) {
    const fx::Rgb a = colour_bytes(colour_a_argument(rdram, ctx));
    const fx::Rgb b = colour_bytes(colour_b_argument(rdram, ctx));
    call(rdram, ctx, set_render_mode, layer_render_mode);
    emit(rdram, {no_dither, shade_on, shade_combine, opaque_surface});
    const std::int32_t base = fx::budget_start(rdram, ctx);
    if (base == fx::refused) {
        return;
    }
    const std::int32_t w = half_width(rdram);
    const std::int32_t h = half_height(rdram);
    const std::int32_t z = depth();
    struct Corner {
        std::int32_t x, y;
        bool edge;
    };
    const Corner corners[12] = {{neg32(w), h, true}, {w, h, true}, {w, 2000, false}, {neg32(w), 2000, false}, {neg32(w), -2000, false},
        {w, -2000, false}, {w, neg32(h), true}, {neg32(w), neg32(h), true}, {neg32(w), -2000, false}, {w, -2000, false}, {w, 2000, false},
        {neg32(w), 2000, false}};
    for (std::int32_t k = 0; k < 12; ++k) {
        fx::put_vertex(rdram, base + k, corners[k].x, corners[k].y, z, corners[k].edge ? a : b, 255);
    }
    fx::emit_vertex_load(rdram, base, 12);
    for (std::uint32_t band = 0; band < 3; ++band) {
        const std::uint32_t q = 4 * band;
        fx::emit_tri2(rdram, q + 1, q + 2, q + 3, q + 1, q + 3, q);
    }
    call(rdram, ctx, dl_budget_reserve, 12);
}

// backdrop_draw_square_tunnel(): twelve squares of random colours turning
// with the clock, each smaller one further on (no caller in the game).
void backdrop_draw_square_tunnel_body(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, set_render_mode, layer_render_mode);
    emit(rdram, {shade_on, shade_combine, translucent_surface});
    const std::int32_t base = fx::budget_start(rdram, ctx);
    if (base == fx::refused) {
        return;
    }
    const std::int32_t clock = load_s32(rdram, rendering::backdrop_clock);
    const auto random_byte = [&] { return low_byte(call(rdram, ctx, random_in_range, 0, 128).v0_s32()); };
    for (std::int32_t ring = 0; ring < 12; ++ring) {
        const std::int32_t phase = 24000 - 2000 * ring;
        const std::int32_t radius = 19210 - 1600 * ring;
        const std::int32_t first = pool::cursor(rdram);
        for (std::int32_t q = 0; q < 4; ++q) {
            const std::int32_t angle = add32(add32(phase, clock), 1024 * q);
            const std::int32_t x = sra32(mul32(sine_q15(rdram, ctx, angle), radius), 15);
            const std::int32_t y = sra32(mul32(call(rdram, ctx, by_address::cos_q15, angle).v0_s32(), radius), 15);
            const std::uint8_t r = random_byte();
            const std::uint8_t g = random_byte();
            const std::uint8_t bl = random_byte();
            const std::int32_t at = pool::cursor(rdram);
            fx::put_vertex(rdram, at, x, y, layer_depth, {r, g, bl}, 255);
            pool::set_cursor(rdram, at + 1);
        }
        fx::emit_vertex_load(rdram, first, 4);
        fx::emit_tri1(rdram, 0, 1, 2);
        fx::emit_tri1(rdram, 3, 0, 2);
    }
    reserve_written(rdram, ctx, base);
}

// backdrop_copy_image(): the loaded full-screen image into the framebuffer
// being drawn, 16 bits at a time; nothing without an image (no caller in the
// game).
void backdrop_copy_image_body(std::uint8_t* rdram, cpu_context* ctx) {
    (void)ctx;
    const std::uint32_t image = load_u32(rdram, rendering::fullscreen_image_ptr);
    if (image == 0) {
        return;
    }
    const std::uint32_t index = load_u32(rdram, frame::framebuffer_index_word);
    const std::uint32_t target = load_u32(rdram, frame::framebuffer_words + 4 * index);
    constexpr std::uint32_t frame_bytes = 320 * 240 * 2;
    for (std::uint32_t k = 0; k < frame_bytes; k += 2) {
        store_u16(rdram, target + k, load_u16(rdram, image + k));
    }
}

} // namespace backdrop_layers

TALVEX_ROUTINE(draw_backdrop_layers) {
    backdrop_layers::draw_backdrop_layers_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_wave_mesh) {
    backdrop_layers::backdrop_draw_wave_mesh_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_rgb_wave_mesh) {
    backdrop_layers::backdrop_draw_rgb_wave_mesh_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_feedback) {
    backdrop_layers::backdrop_draw_feedback_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_feedback_strip) {
    backdrop_layers::backdrop_feedback_strip_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_load_strip_texture) {
    backdrop_layers::backdrop_load_strip_texture_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_noise_grid) {
    backdrop_layers::backdrop_draw_noise_grid_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_gradient) {
    backdrop_layers::backdrop_draw_gradient_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_banded_gradient) {
    backdrop_layers::backdrop_draw_banded_gradient_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_draw_square_tunnel) {
    backdrop_layers::backdrop_draw_square_tunnel_body(rdram, ctx);
}
TALVEX_ROUTINE(backdrop_copy_image) {
    backdrop_layers::backdrop_copy_image_body(rdram, ctx);
}
