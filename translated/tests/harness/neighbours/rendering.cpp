// Fakes of the game-rendering routines that the engine base and the shell's
// hooks call, each doing what callers rely on and no more.
#include "harness/boot_a.h"
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/rendering.h"

#include <cctype>

namespace {

using namespace talvex;
using namespace korvalis::game;

// Vertex pool regions of the two display-list buffers.
constexpr std::uint32_t vertex_start_buffer_1 = 2000;
constexpr std::uint32_t vertex_start_buffer_0 = 12000;

const harness::NeighbourList rendering_fakes {
    // char_to_font_code(c): -2 for a space; this fake's font has glyphs for
    // letters and digits (code = the character) and none (-1) for the rest.
    HARNESS_NEIGHBOUR(char_to_font_code, 1,
        [](std::uint8_t*, cpu_context* ctx) {
            const int c = static_cast<int>(a0(ctx) & 0xFF);
            ret_s32(ctx, c == ' ' ? -2 : std::isalnum(c) ? c : -1);
        }),
    HARNESS_NEIGHBOUR(colour_anim_step, 0, {}),
    // hud_text_set_gradient(r, g, b) and scene_draw_glyph(record, character,
    // screen flag): what the glyph callback hands on (it reaches both
    // through their forwarders).
    HARNESS_NEIGHBOUR(hud_text_set_gradient, 3, {}),
    HARNESS_NEIGHBOUR(scene_draw_glyph, 3, {}),
    HARNESS_NEIGHBOUR(draw_backdrop_layers, 0, {}),
    // instance_kind_register_animation(kind, part, v1, v2, v3): the part
    // record's first halfword.
    HARNESS_NEIGHBOUR(
        instance_kind_register_animation, 5, [](std::uint8_t* rdram, cpu_context* ctx) { ret_s32(ctx, load_s16(rdram, a1(ctx))); }),
    // instance_kind_register(kind): kinds in use become at least kind + 1;
    // the result is the kind.
    HARNESS_NEIGHBOUR(instance_kind_register, 1,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::int32_t kind = static_cast<std::int32_t>(a0(ctx));
            if (load_s32(rdram, rendering::instance_kind_count) < kind + 1) {
                store_u32(rdram, rendering::instance_kind_count, static_cast<std::uint32_t>(kind + 1));
            }
            ret_s32(ctx, kind);
        }),
    // render_frame_buffers(index): the frame's vertices start at 2000 for
    // buffer 1 and 12000 for buffer 0.
    HARNESS_NEIGHBOUR(render_frame_buffers, 1,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t start = a0(ctx) != 0 ? vertex_start_buffer_1 : vertex_start_buffer_0;
            store_u32(rdram, rendering::vertex_total, start);
            store_u32(rdram, rendering::vertex_frame_base, start);
        }),
    // render_init(): creates the resource pool, as in the stage A image (the
    // stand-in of harness/boot_a.h).
    HARNESS_NEIGHBOUR(render_init, 0, render_init_stand_in),
    // render_level_setup(): resets the resource pool (the real routine).
    HARNESS_NEIGHBOUR(render_level_setup, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            GuestStackFrame frame(rdram, ctx, 0);
            call(rdram, ctx, korvalis::by_address::resource_pool_reset);
        }),
    HARNESS_NEIGHBOUR(render_mode_shaded, 0, {}),
    // render_state_reset(): the real routine (it only forgets cached state).
    HARNESS_NEIGHBOUR(render_state_reset, 0, render_state_reset),
};

} // namespace
