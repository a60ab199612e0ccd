// Debug hooks and empty routines the game still calls: profiling markers,
// debug text and line hooks, and notification points of initialisation,
// menus, fades and sound. They have no visible effect, but each is a routine
// of its own at its own address that callers reach through the table.
#include "translated/game/debug.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;

// debug_marker(step name): keeps the name in its caller's first argument slot
// and returns -1.
TALVEX_ROUTINE(debug_marker) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]), a0(ctx));
    ret_s32(ctx, -1);
}

// debug_step_if(value): flushes the debug output when the value is non-zero.
TALVEX_ROUTINE(debug_step_if) {
    if (a0(ctx) != 0) {
        debug_flush_nop(rdram, ctx);
    }
}

// identity_stub(value): returns its argument.
TALVEX_ROUTINE(identity_stub) {
    (void)rdram;
    ret_u32(ctx, a0(ctx));
}

// current_time_ms(): the game's time routine (milliseconds since a stamp, or
// since start for 0) with a null stamp.
TALVEX_ROUTINE(current_time_ms) {
    call(rdram, ctx, elapsed_ms, 0u);
}

// debug_draw_text(string, x, y, font): hands every character but ' ' and '_'
// to the glyph hook, advancing x by the font's advance after each character;
// returns 0.
TALVEX_ROUTINE(debug_draw_text) {
    const std::uint32_t font = a3(ctx);
    const std::uint32_t y = a2(ctx);
    std::uint32_t x = a1(ctx);
    for (std::uint32_t s = a0(ctx);; ++s) {
        const std::uint8_t c = load_u8(rdram, s);
        if (c == 0) {
            break;
        }
        if (c != ' ' && c != '_') {
            call(rdram, ctx, glyph_draw_nop, c, x, y, font);
        }
        x += load_u32(rdram, font + debug::debug_font::advance);
    }
    ret_u32(ctx, 0);
}

// debug_rect_outline(x0, y0, x1, y1, value): the line hook once per edge, each
// time with the edge's two corner points {x, y} built in its own frame, the
// fifth argument and 0.
TALVEX_ROUTINE(debug_rect_outline) {
    const std::uint32_t x0 = a0(ctx), y0 = a1(ctx), x1 = a2(ctx), y1 = a3(ctx);
    const std::uint32_t value = arg_u32(rdram, ctx, 4);
    GuestStackFrame frame(rdram, ctx, 16);
    const std::uint32_t from = frame.data();
    const std::uint32_t to = frame.data() + 8;
    const std::uint32_t corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int edge = 0; edge < 4; ++edge) {
        store_u32(rdram, from, corners[edge][0]);
        store_u32(rdram, from + 4, corners[edge][1]);
        store_u32(rdram, to, corners[edge + 1][0]);
        store_u32(rdram, to + 4, corners[edge + 1][1]);
        call(rdram, ctx, line_draw_nop, from, to, value, 0u);
    }
}

// The empty routines: each returns at once.
#define EMPTY_ROUTINE(name)   \
    TALVEX_ROUTINE(name) {    \
        (void)rdram;          \
        (void)ctx;            \
    }

EMPTY_ROUTINE(defload_hook_nop)
EMPTY_ROUTINE(defload_nop)
EMPTY_ROUTINE(definst_nop)
EMPTY_ROUTINE(debug_flush_nop)
EMPTY_ROUTINE(pause_notify_nop)
EMPTY_ROUTINE(init_defs_done_nop)
EMPTY_ROUTINE(level_start_nop)
EMPTY_ROUTINE(menu_item_change_nop)
EMPTY_ROUTINE(sfx_positional_nop)
EMPTY_ROUTINE(sfx_hook_nop)
EMPTY_ROUTINE(clock_init_nop_a)
EMPTY_ROUTINE(clock_init_nop_b)
EMPTY_ROUTINE(clock_nop_c)
EMPTY_ROUTINE(fade_init_nop_a)
EMPTY_ROUTINE(fade_init_nop_b)
EMPTY_ROUTINE(input_records_nop)
EMPTY_ROUTINE(camera_init_nop)
EMPTY_ROUTINE(input_init_nop)
EMPTY_ROUTINE(wave_step_nop_a)
EMPTY_ROUTINE(wave_step_nop_b)
EMPTY_ROUTINE(frame_submit_nop)
EMPTY_ROUTINE(glyph_draw_nop)
EMPTY_ROUTINE(line_draw_nop)
EMPTY_ROUTINE(frame_debug_nop)
EMPTY_ROUTINE(file_helper_nop)
EMPTY_ROUTINE(sfx_init_nop)
EMPTY_ROUTINE(unused_nop_800360A0)
EMPTY_ROUTINE(unused_nop_8003BF5C)
EMPTY_ROUTINE(unused_nop_8003BF74)
EMPTY_ROUTINE(unused_nop_8003BF8C)
EMPTY_ROUTINE(unused_nop_8003C5DC)
EMPTY_ROUTINE(unused_nop_8003C5FC)
EMPTY_ROUTINE(unused_nop_8003C614)
EMPTY_ROUTINE(unused_nop_8003C61C)

#undef EMPTY_ROUTINE
