// The frame end: the main thread closes the frame's display list, waits until
// the previous frame has been drawn and a retrace has passed, submits the
// graphics task, and at once begins the next display list with its fixed
// set-up commands (segments, the game's static lists, the palette, the depth
// and screen clears, the base 3D state). It also measures the frame rate from
// the console clock.
//
// So a display list is begun at the end of one game step, filled by the next
// step and submitted at the end of that one. The two display-list buffers and
// the two framebuffers alternate independently: the buffer at every frame
// begin, the framebuffer at every task that swaps (every frame task does).
#include "display_list.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/palette.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace dl = korvalis::dl;

namespace {

struct Command {
    std::uint32_t w0;
    std::uint32_t w1;
};

constexpr std::uint32_t frame_pipe_sync = 0xE7000000u;
constexpr std::uint32_t fill_screen = 0xF64FC3BCu; // fill rectangle (0, 0)-(319, 239)
constexpr std::uint32_t cycle_type = 0xBA001402u;  // other-mode high: cycle type
constexpr std::uint32_t cycle_fill = 0x00300000u;
constexpr std::uint32_t cycle_one = 0;
constexpr std::uint32_t colour_image = 0xFF10013Fu; // RGBA, 16-bit, width 320
constexpr std::uint32_t fill_colour = 0xF7000000u;
constexpr std::uint32_t nanoseconds_per_second = 1'000'000'000u;
constexpr std::uint32_t nanoseconds_per_ms = 1'000'000u;
constexpr std::uint8_t clear_colour_after = 255;

void emit_frame_lists(std::uint8_t* rdram, std::initializer_list<Command> commands) {
    for (const Command& c : commands) {
        dl::emit(rdram, c.w0, c.w1);
    }
}

// The palette's load as a texture look-up table: tile 7 at texture-memory
// word 256, 256 entries.
void emit_palette_load(std::uint8_t* rdram) {
    emit_frame_lists(rdram,
        {
            {0xFD100000u, palette::packed_palette}, // texture image: RGBA, 16-bit, width 1
            {0xE8000000u, 0},                       // tile sync
            {0xF5000100u, 0x07000000u},             // tile 7, texture memory 256
            {0xE6000000u, 0},                       // load sync
            {0xF0000000u, 0x073FC000u},             // load look-up table, tile 7, 256 entries
            {frame_pipe_sync, 0},
        });
}

// The screen clear's packed fill colour: RGBA5551 in both halves.
std::uint32_t packed_fill_colour(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const std::uint32_t c = ((r << 8) & 0xF800u) | ((g << 3) & 0x7C0u) | ((b >> 2) & 0x3Eu) | 1u;
    return (c << 16) | c;
}

} // namespace

// frame_end_entry(): the frame end, as the game step calls it.
TALVEX_ROUTINE(frame_end_entry) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, frame_end);
}

// frame_end(): submits the finished list and begins the next one with the
// frame projection, the backdrop and the base states; measures the frame
// rate and counts the frame.
TALVEX_ROUTINE(frame_end) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, frame_submit);
    call(rdram, ctx, frame_begin_display_list);
    call(rdram, ctx, setup_projection, load_u32(rdram, frame::matrix_area_word));
    call(rdram, ctx, by_address::draw_backdrop_layers);
    call(rdram, ctx, by_address::render_mode_shaded);
    // Frames end at most once per video frame, so 0 ms happens only when the
    // clock stands still; the rate measured before is kept then rather than
    // divided by zero.
    const std::int32_t ms = call(rdram, ctx, elapsed_ms, frame::frame_end_stamp).v0_s32();
    if (ms != 0) {
        store_u32(rdram, frame::frame_rate_word, static_cast<std::uint32_t>(div_s32(1000, ms).quotient));
    }
    store_u32(rdram, frame::frame_counter, load_u32(rdram, frame::frame_counter) + 1);
    call(rdram, ctx, frame_reset_3d_state);
    call(rdram, ctx, by_address::render_state_reset);
}

// frame_submit(): closes the display list (with the full-screen overlay
// rectangle when its switch is on), waits for the previous frame unless this
// is the first, and sends the task for the current framebuffer.
TALVEX_ROUTINE(frame_submit) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    if (load_u32(rdram, frame::overlay_switch_word) != 0) {
        emit_frame_lists(rdram,
            {
                {frame_pipe_sync, 0},
                {0xF9000000u, 0xFFFFFFFFu}, // blend colour
                {0xEE000000u, 0xFFFFFFFFu}, // primitive depth
                {0xB9000201u, 0x00000004u}, // other-mode low: depth source = primitive
                {0xB900031Du, 0x0FA54040u}, // other-mode low: render mode
                {fill_screen, 0},
            });
    }
    dl::close_list(rdram);
    dl::report_dropped();
    call(rdram, ctx, by_address::sdk_noop_80060720_talvex); // the data cache write-back

    if (load_u32(rdram, frame::first_frame_flag) == 0) {
        store_u32(rdram, frame::first_frame_flag, 1);
    } else {
        // The scheduler hand-off goes through its addresses, so a stand-in
        // (a test without scheduler threads) or a mod's replacement is met.
        call(rdram, ctx, by_address::gfx_wait_frame);
    }
    const std::uint32_t index = load_u32(rdram, frame::framebuffer_index_word);
    const std::uint32_t start = load_u32(rdram, frame::dl_start);
    frame.call(by_address::gfx_build_task, scheduler::gfx_task_records + scheduler::task_record::size * index, start,
        load_u32(rdram, frame::dl_cursor) - start, load_u32(rdram, frame::microcode_index_word), scheduler::task_swap);
}

// frame_begin_display_list(): the next buffer, the matrix area, and the
// frame's 25 set-up commands. The screen is always cleared to black: the
// clear colour words are zeroed before the clear and set to 255 after it.
TALVEX_ROUTINE(frame_begin_display_list) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, frame::matrix_area_word, frame::matrix_area);
    const std::uint32_t index = load_u32(rdram, frame::dl_buffer_index_word) ^ 1u;
    store_u32(rdram, frame::dl_buffer_index_word, index);
    call(rdram, ctx, by_address::render_frame_buffers, index);
    const std::uint32_t start = frame::dl_buffers[index != 0 ? 1 : 0];
    store_u32(rdram, frame::dl_start, start);
    store_u32(rdram, frame::dl_cursor, start);

    const std::uint32_t segment1 =
        call(rdram, ctx, by_address::guest_virtual_to_physical, load_u32(rdram, frame::segment1_address_word)).v0_u32();
    emit_frame_lists(rdram,
        {
            {0xBC000006u, 0},        // move word: segment 0 = 0
            {0xBC000406u, segment1}, // move word: segment 1
            {0x06000000u, frame::setup_display_lists[0]}, {0x06000000u, frame::setup_display_lists[1]},
            {0xB7000000u, 0x00000001u}, // geometry mode: depth buffer
            {0xBA000C02u, 0},           // texture filter: point
            {0xBA000E02u, 0x00008000u}, // texture look-up table: RGBA16
        });
    emit_palette_load(rdram);
    // The depth buffer filled with the farthest depth.
    emit_frame_lists(rdram,
        {
            {0xFE000000u, frame::depth_buffer_physical}, // depth image
            {cycle_type, cycle_fill},
            {colour_image, frame::depth_buffer_physical},
            {fill_colour, 0xFFFCFFFCu},
            {fill_screen, 0},
            {frame_pipe_sync, 0},
            {cycle_type, cycle_fill},
        });
    const std::uint32_t framebuffer = load_u32(rdram, frame::framebuffer_words + 4 * load_u32(rdram, frame::framebuffer_index_word));
    dl::emit(rdram, colour_image, dl::physical(framebuffer));

    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, frame::clear_colour_words + 4 * k, 0);
    }
    const std::uint32_t fill = packed_fill_colour(load_u32(rdram, frame::clear_colour_words),
        load_u32(rdram, frame::clear_colour_words + 4), load_u32(rdram, frame::clear_colour_words + 8));
    store_u32(rdram, frame::clear_fill_word, fill);
    emit_frame_lists(rdram,
        {
            {fill_colour, fill},
            {fill_screen, 0},
            {frame_pipe_sync, 0},
            {cycle_type, cycle_one},
        });
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, frame::clear_colour_words + 4 * k, clear_colour_after);
    }
}

// frame_reset_3d_state(): the base 3D state every frame's drawing starts
// from (bilinear filtering, the palette, texturing, level of detail, the
// render mode and the geometry mode).
TALVEX_ROUTINE(frame_reset_3d_state) {
    (void)ctx;
    emit_frame_lists(rdram,
        {
            {0xBA000C02u, 0x2000u},     // texture filter: bilinear
            {0xBA000E02u, 0x00008000u}, // texture look-up table: RGBA16
        });
    emit_palette_load(rdram);
    emit_frame_lists(rdram,
        {
            {0xBB000001u, 0x80008000u}, // texture on, scale 0x8000 in s and t
            {0xBA001001u, 0x00010000u}, // texture level of detail on
            {0xB900031Du, 0x00553078u}, // render mode
            {0xB7000000u, 0x00002005u}, // geometry mode: depth buffer, shade, back-face culling
        });
}

// elapsed_ms(stamp): milliseconds of the console clock; with a stamp address,
// the milliseconds since the time kept there, which it replaces.
// The clock in nanoseconds is count × 10^9 ÷ rate. The game's 64-bit product
// passes 2^64 after about 394 s of console time and the clock then jumps
// back; the product is taken in 128 bits (the same results before that
// point). A clock rate of 0 gives 0 rather than a trap.
TALVEX_ROUTINE(elapsed_ms) {
    const std::uint32_t stamp = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const CallResult time = call(rdram, ctx, by_address::guest_get_time);
    const std::uint64_t count = (static_cast<std::uint64_t>(time.v0_u32()) << 32) | time.v1_u32();
    const std::uint64_t rate = load_u64(rdram, frame::console_clock_rate);
    const std::uint64_t ns =
        rate == 0 ? 0 : static_cast<std::uint64_t>(static_cast<unsigned __int128>(count) * nanoseconds_per_second / rate);
    std::uint64_t elapsed = ns;
    if (stamp != 0) {
        elapsed = ns - load_u64(rdram, stamp);
        store_u64(rdram, stamp, ns);
    }
    ret_u32(ctx, static_cast<std::uint32_t>(elapsed / nanoseconds_per_ms));
}

// gfx_select_microcode(index): the graphics microcode of the next tasks.
TALVEX_ROUTINE(gfx_select_microcode) {
    store_u32(rdram, frame::microcode_index_word, a0(ctx));
}

// hud_matrix_identity(): the view rotation becomes the identity.
TALVEX_ROUTINE(hud_matrix_identity) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, mtx3_identity, camera::view_rotation_matrix);
}

// debug_print(format, ...): the game's print routine, which prints nothing:
// it keeps its four argument registers in its home slots (the caller's
// argument area) and returns.
TALVEX_ROUTINE(debug_print) {
    const std::uint32_t sp = static_cast<std::uint32_t>(ctx->r[r_sp]);
    for (int n = 0; n < 4; ++n) {
        store_u32(rdram, sp + 4 * static_cast<std::uint32_t>(n), arg_u32(rdram, ctx, n));
    }
}

// wait_frame_done(): the graphics client's frame wait. Nothing calls it.
TALVEX_ROUTINE(wait_frame_done) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, gfx_wait_frame);
}

// unused_nop_800496D8(): returns at once. Nothing calls it.
TALVEX_ROUTINE(unused_nop_800496D8) {
    (void)rdram;
    (void)ctx;
}
