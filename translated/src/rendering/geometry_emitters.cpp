// The geometry emitters: vertex attribute setters, position staging and the
// triangle, quad and line emitters between the draw routines and the display
// list. A draw routine takes a run of the frame's vertices (vertex_cursor),
// the setters fill attributes of vertex cursor + i, and a primitive emitter
// writes its positions, appends its vertex load and triangles, and moves the
// cursor on. Every write into the pool is first checked against the frame's
// region of 10,000 vertices; a write past it is the game's fatal report.
#include "display_list.h"
#include "rendering/vertex_pool.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace by_address = korvalis::by_address;
namespace pool = korvalis::rendering::pool;

namespace korvalis::rendering::pool {

namespace game_rendering = korvalis::game::rendering;

void region_report(std::uint8_t* rdram, cpu_context* ctx, Report which, std::int32_t value) {
    static constexpr std::int32_t lines[] = {121, 139, 159, 182, 204, 215, 521, 556, 594, 667, 746, 798, 846, 909, 961, 1070, 1014};
    const auto k = static_cast<std::size_t>(which);
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(by_address::error_print, game_rendering::emitter_report_formats[k], value, game_rendering::frame_region_vertices,
        game_rendering::emitter_report_sources[k], lines[k]);
}

bool region_ok(std::uint8_t* rdram, cpu_context* ctx, Report which, std::int32_t highest) {
    const std::int32_t r = sub32(add32(cursor(rdram), highest), load_s32(rdram, game_rendering::vertex_frame_base));
    if (r < game_rendering::frame_region_vertices) {
        return true;
    }
    region_report(rdram, ctx, which, r);
    return false;
}

void store_position(std::uint8_t* rdram, std::int32_t index, std::uint32_t point) {
    const std::uint32_t v = vertex(index);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u16(rdram, v + 2 * k, static_cast<std::uint16_t>(load_u32(rdram, point + 4 * k)));
    }
}

} // namespace korvalis::rendering::pool

namespace {

using pool::Report;

constexpr std::uint32_t emit_load_one = 0x0400040Fu;
constexpr std::uint32_t emit_load_four = 0x0400103Fu;
constexpr std::uint32_t emit_load_three = 0x04000C2Fu;
constexpr std::uint32_t emit_load_two = 0x0400081Fu;
constexpr dl::Command emit_triangle_012 {0xBF000000u, 0x00000204u};
constexpr dl::Command emit_triangle_302 {0xBF000000u, 0x00060004u};
constexpr dl::Command emit_quad_123_130 {0xB1020406u, 0x00020600u};

void store_colour(std::uint8_t* rdram, std::int32_t index, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const std::uint32_t v = pool::vertex(index);
    store_u8(rdram, v + 12, static_cast<std::uint8_t>(r));
    store_u8(rdram, v + 13, static_cast<std::uint8_t>(g));
    store_u8(rdram, v + 14, static_cast<std::uint8_t>(b));
    store_u8(rdram, v + 15, 255);
}

// Colour bytes from bits 24-31, 16-23, 8-15 of `word`, alpha 255.
void set_colour(std::uint8_t* rdram, cpu_context* ctx, Report which, std::uint32_t word) {
    const auto i = static_cast<std::int32_t>(a0(ctx));
    if (pool::region_ok(rdram, ctx, which, i)) {
        store_colour(rdram, pool::cursor(rdram) + i, word >> 24, word >> 16, word >> 8);
    }
}

void set_texcoord(std::uint8_t* rdram, cpu_context* ctx, Report which, std::uint32_t shift) {
    const auto i = static_cast<std::int32_t>(a0(ctx));
    if (pool::region_ok(rdram, ctx, which, i)) {
        const std::uint32_t v = pool::vertex(pool::cursor(rdram) + i);
        store_u16(rdram, v + 8, static_cast<std::uint16_t>(sll32(a1(ctx), shift)));
        store_u16(rdram, v + 10, static_cast<std::uint16_t>(sll32(a2(ctx), shift)));
    }
}

// Positions of cursor + 0 .. n-1 from the point arguments; cursor += n.
void stage_points(std::uint8_t* rdram, cpu_context* ctx, Report which, std::int32_t n) {
    if (!pool::region_ok(rdram, ctx, which, n - 1)) {
        return;
    }
    const std::int32_t first = pool::cursor(rdram);
    for (std::int32_t k = 0; k < n; ++k) {
        pool::store_position(rdram, first + k, arg_u32(rdram, ctx, static_cast<unsigned>(k)));
    }
    pool::set_cursor(rdram, first + n);
}

// The textured triangle or quad, with the push-out of the explode emitters
// when `explode`.
void emit_textured(std::uint8_t* rdram, cpu_context* ctx, Report which, std::int32_t n, bool explode) {
    if (!pool::region_ok(rdram, ctx, which, n - 1)) {
        return;
    }
    const std::int32_t first = pool::cursor(rdram);
    std::int32_t dx = 0;
    std::int32_t dz = 0;
    if (explode) {
        std::int32_t sum_x = 0;
        std::int32_t sum_z = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const std::uint32_t point = arg_u32(rdram, ctx, static_cast<unsigned>(k));
            sum_x = add32(sum_x, load_s32(rdram, point));
            sum_z = add32(sum_z, load_s32(rdram, point + 8));
        }
        if (load_s32(rdram, rendering::draw_fade_state) == 0) {
            const std::int32_t progress = load_s32(rdram, rendering::draw_progress);
            dx = div_s32(mul32(mul32(4, div_s32(sum_x, n).quotient), progress), 256).quotient;
            dz = div_s32(mul32(mul32(4, div_s32(sum_z, n).quotient), progress), 256).quotient;
        }
    }
    const std::uint32_t table = rendering::uv_corner_table;
    std::uint8_t pattern = load_u8(rdram, rendering::uv_corner_pattern);
    const auto alpha = static_cast<std::uint8_t>(load_u32(rdram, rendering::alpha_level));
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint32_t v = pool::vertex(first + k);
        const std::uint32_t corner = pattern & 3u;
        store_u16(rdram, v + 8, load_u16(rdram, table + 4 * corner));
        store_u16(rdram, v + 10, load_u16(rdram, table + 4 * corner + 2));
        pattern = static_cast<std::uint8_t>(pattern >> 2);
        store_u8(rdram, rendering::uv_corner_pattern, pattern);
        const std::uint32_t point = arg_u32(rdram, ctx, static_cast<unsigned>(k));
        store_u16(rdram, v + 0, static_cast<std::uint16_t>(add32(load_s32(rdram, point), dx)));
        store_u16(rdram, v + 2, static_cast<std::uint16_t>(load_u32(rdram, point + 4)));
        store_u16(rdram, v + 4, static_cast<std::uint16_t>(add32(load_s32(rdram, point + 8), dz)));
        store_u8(rdram, v + 15, alpha);
    }
    if (n == 3) {
        dl::emit_all(rdram, {{emit_load_three, pool::vertex(first)}, emit_triangle_012});
    } else {
        dl::emit_all(rdram, {{emit_load_four, pool::vertex(first)}, emit_quad_123_130});
    }
    pool::set_cursor(rdram, first + n);
}

// A plain quad of the given alpha: triangles (0,1,2) and (3,0,2).
void emit_plain_quad(std::uint8_t* rdram, cpu_context* ctx, Report which, std::uint8_t alpha) {
    if (!pool::region_ok(rdram, ctx, which, 3)) {
        return;
    }
    const std::int32_t first = pool::cursor(rdram);
    for (std::int32_t k = 0; k < 4; ++k) {
        pool::store_position(rdram, first + k, arg_u32(rdram, ctx, static_cast<unsigned>(k)));
        store_u8(rdram, pool::vertex(first + k) + 15, alpha);
    }
    dl::emit_all(rdram, {{emit_load_four, pool::vertex(first)}, emit_triangle_012, emit_triangle_302});
    pool::set_cursor(rdram, first + 4);
}

} // namespace

// vertex_set_color(i, colour): r, g, b from bits 24-31, 16-23, 8-15; alpha 255.
TALVEX_ROUTINE(vertex_set_color) {
    set_colour(rdram, ctx, Report::set_color, a1(ctx));
}

// vertex_set_color_ptr(i, address of a colour word): as vertex_set_color.
TALVEX_ROUTINE(vertex_set_color_ptr) {
    set_colour(rdram, ctx, Report::set_color_ptr, load_u32(rdram, a1(ctx)));
}

// vertex_set_color_xbgr(i, colour): r, g, b from bits 0-7, 8-15, 16-23.
TALVEX_ROUTINE(vertex_set_color_xbgr) {
    const std::uint32_t c = a1(ctx);
    set_colour(rdram, ctx, Report::set_color_xbgr, (c << 24) | ((c & 0xFF00u) << 8) | ((c >> 8) & 0xFF00u));
}

// vertex_set_normal(i, address of {s16 nx, ny, nz}): the high byte of each
// into the colour bytes; alpha stays.
TALVEX_ROUTINE(vertex_set_normal) {
    const auto i = static_cast<std::int32_t>(a0(ctx));
    if (!pool::region_ok(rdram, ctx, Report::set_normal, i)) {
        return;
    }
    const std::uint32_t v = pool::vertex(pool::cursor(rdram) + i);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u8(rdram, v + 12 + k, static_cast<std::uint8_t>(load_s16(rdram, a1(ctx) + 2 * k) >> 8));
    }
}

// vertex_set_texcoord(i, s, t, shift): s and t shifted left by shift & 31.
TALVEX_ROUTINE(vertex_set_texcoord) {
    set_texcoord(rdram, ctx, Report::set_texcoord, a3(ctx) & 31u);
}

// vertex_set_texcoord6(i, s, t): s and t shifted left by 6.
TALVEX_ROUTINE(vertex_set_texcoord6) {
    set_texcoord(rdram, ctx, Report::set_texcoord6, 6);
}

// stage_tri_points(p0, p1, p2): positions only; cursor += 3.
TALVEX_ROUTINE(stage_tri_points) {
    stage_points(rdram, ctx, Report::stage_tri, 3);
}

// stage_quad_points(p0, p1, p2, p3): positions only; cursor += 4.
TALVEX_ROUTINE(stage_quad_points) {
    stage_points(rdram, ctx, Report::stage_quad, 4);
}

// stage_mesh_points(model, points): the model's vertex count of positions
// from the point array; the cursor stays.
TALVEX_ROUTINE(stage_mesh_points) {
    const std::int32_t count = load_s32(rdram, a0(ctx) + 4);
    const std::int32_t first = pool::cursor(rdram);
    const std::int32_t value = sub32(add32(first, count), load_s32(rdram, rendering::vertex_frame_base));
    if (value > rendering::frame_region_vertices) {
        pool::region_report(rdram, ctx, Report::stage_mesh, value);
        return;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        pool::store_position(rdram, first + k, a1(ctx) + 12 * static_cast<std::uint32_t>(k));
    }
}

// emit_tri_uv(p0, p1, p2): a textured triangle.
TALVEX_ROUTINE(emit_tri_uv) {
    emit_textured(rdram, ctx, Report::tri_uv, 3, false);
}

// emit_quad_uv(p0, p1, p2, p3): a textured quad.
TALVEX_ROUTINE(emit_quad_uv) {
    emit_textured(rdram, ctx, Report::quad_uv, 4, false);
}

// emit_tri_uv_explode(p0, p1, p2): a textured triangle pushed out along its
// centroid by draw_progress.
TALVEX_ROUTINE(emit_tri_uv_explode) {
    emit_textured(rdram, ctx, Report::tri_uv_explode, 3, true);
}

// emit_quad_uv_explode(p0, p1, p2, p3): the same for a quad.
TALVEX_ROUTINE(emit_quad_uv_explode) {
    emit_textured(rdram, ctx, Report::quad_uv_explode, 4, true);
}

// emit_quad_points(p0, p1, p2, p3): a plain opaque quad.
TALVEX_ROUTINE(emit_quad_points) {
    emit_plain_quad(rdram, ctx, Report::quad_points, 255);
}

// emit_quad_translucent(p0, p1, p2, p3): a plain quad of alpha 160.
TALVEX_ROUTINE(emit_quad_translucent) {
    emit_plain_quad(rdram, ctx, Report::quad_translucent, 160);
}

// backdrop_emit_tris(v0, v1, v2, v3): four filled vertex records loaded one
// by one into slots 0-3, then triangles (0,1,2) and (3,0,2).
TALVEX_ROUTINE(backdrop_emit_tris) {
    dl::emit_all(rdram,
        {
            {emit_load_one, a0(ctx)},
            {emit_load_one | 0x00020000u, a1(ctx)},
            {emit_load_one | 0x00040000u, a2(ctx)},
            {emit_load_one | 0x00060000u, a3(ctx)},
            emit_triangle_012,
            emit_triangle_302,
        });
}

// emit_line(x0, y0, x1, y1): a yellow line at depth 10 (no caller in the game).
TALVEX_ROUTINE(emit_line) {
    if (!pool::region_ok(rdram, ctx, Report::line, 1)) {
        return;
    }
    const std::int32_t first = pool::cursor(rdram);
    for (std::int32_t k = 0; k < 2; ++k) {
        const std::uint32_t v = pool::vertex(first + k);
        store_u16(rdram, v + 0, static_cast<std::uint16_t>(arg_u32(rdram, ctx, 2 * static_cast<unsigned>(k))));
        store_u16(rdram, v + 2, static_cast<std::uint16_t>(arg_u32(rdram, ctx, 2 * static_cast<unsigned>(k) + 1)));
        store_u16(rdram, v + 4, 10);
        store_colour(rdram, first + k, 255, 255, 0);
    }
    dl::emit_all(rdram, {{emit_load_two, pool::vertex(first)}, {0xB5000000u, 0x00000200u}});
    pool::set_cursor(rdram, first + 2);
}

// emitter_stub(a0): keeps a0 in its caller's first argument slot and does
// nothing else (no caller in the game).
TALVEX_ROUTINE(emitter_stub) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[29]), a0(ctx));
}
