// The frame's vertex budget, the arena of display lists built once per level
// with its vertex count, and the frame-start reset of the render counters.
//
// Emitters take frame vertices in two steps: dl_budget_check gives the first
// free index (or -1 once more than 9,800 were taken this frame: the caller
// draws nothing), dl_budget_reserve books what was written. Only the booking
// can exceed the pool, and that stops the game with a report.
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::int32_t no_vertices = -1;

std::int32_t vertices_used(std::uint8_t* rdram) {
    return sub32(load_s32(rdram, rendering::vertex_total), load_s32(rdram, rendering::vertex_frame_base));
}

// Books n more at the counter `word` and returns the new count; a count
// past `limit` is the fatal report (format, count, limit, source, line).
std::int32_t book(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t word, std::int32_t n, std::int32_t limit, std::uint32_t format,
    std::uint32_t source, std::int32_t line) {
    const std::int32_t count = add32(load_s32(rdram, word), n);
    store_u32(rdram, word, static_cast<std::uint32_t>(count));
    if (count > limit) {
        GuestStackFrame frame(rdram, ctx, 0, 1);
        frame.call(by_address::error_print, format, count, limit, source, line);
    }
    return count;
}

} // namespace

// dl_budget_check(): the frame's next free vertex index, or -1 (with the
// game's silent trace) once more than 9,800 vertices were reserved.
TALVEX_ROUTINE(dl_budget_check) {
    if (vertices_used(rdram) > rendering::frame_vertex_budget) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, by_address::debug_print, rendering::vertex_budget_message);
        ret_s32(ctx, no_vertices);
        return;
    }
    ret_u32(ctx, load_u32(rdram, rendering::vertex_total));
}

// dl_budget_reserve(n): books n vertices and returns the new total; a total
// past the pool's 22,000 entries is the fatal report.
TALVEX_ROUTINE(dl_budget_reserve) {
    ret_s32(ctx,
        book(rdram, ctx, rendering::vertex_total, static_cast<std::int32_t>(a0(ctx)), rendering::vertex_pool_entries,
            rendering::vertex_overflow_format, rendering::vertex_overflow_source, rendering::vertex_overflow_line));
}

// prebuilt_dl_top(): where the next prebuilt list goes.
TALVEX_ROUTINE(prebuilt_dl_top) {
    ret_u32(ctx, load_u32(rdram, rendering::prebuilt_dl_arena::top));
}

// prebuilt_dl_advance(bytes): moves the top on and returns it; a top past the
// arena's end (the end itself is allowed) is the fatal report.
TALVEX_ROUTINE(prebuilt_dl_advance) {
    namespace arena = rendering::prebuilt_dl_arena;
    const std::uint32_t top = load_u32(rdram, arena::top) + a0(ctx);
    store_u32(rdram, arena::top, top);
    if (top > load_u32(rdram, arena::end)) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, by_address::error_print, rendering::arena_overflow_format, top, rendering::arena_overflow_source,
            rendering::arena_overflow_line);
    }
    ret_u32(ctx, top);
}

// prebuilt_dl_used(): bytes of the arena in use.
TALVEX_ROUTINE(prebuilt_dl_used) {
    ret_u32(ctx, load_u32(rdram, rendering::prebuilt_dl_arena::top) - load_u32(rdram, rendering::prebuilt_dl_arena::start));
}

// prebuilt_vertex_get(): vertices the prebuilt lists use.
TALVEX_ROUTINE(prebuilt_vertex_get) {
    ret_u32(ctx, load_u32(rdram, rendering::prebuilt_vertex_total));
}

// prebuilt_vertex_reserve(n): books n prebuilt vertices and returns the new
// count; more than 2,000 is the fatal report.
TALVEX_ROUTINE(prebuilt_vertex_reserve) {
    ret_s32(ctx,
        book(rdram, ctx, rendering::prebuilt_vertex_total, static_cast<std::int32_t>(a0(ctx)), rendering::prebuilt_vertex_limit,
            rendering::prebuilt_vertex_overflow_format, rendering::prebuilt_vertex_overflow_source,
            rendering::prebuilt_vertex_overflow_line));
}

// render_frame_buffers(parity): at every frame start, records the ended
// frame's counts in frame_stats, then resets the counters and render-state
// caches; the frame's vertices start at 2,000 for parity 1 and 12,000 for 0,
// so the renderer may still read the other region.
TALVEX_ROUTINE(render_frame_buffers) {
    namespace field = rendering::frame_stats_field;
    const std::uint32_t stats = rendering::frame_stats;
    store_u32(rdram, stats + field::matrices, load_u32(rdram, rendering::matrix_count));
    store_u32(rdram, stats + field::object_updates, load_u32(rdram, objects::object_update_count));
    store_u32(rdram, stats + field::instances, load_u32(rdram, rendering::instances_drawn));
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, stats + field::primitives + 4 * k, load_u32(rdram, rendering::primitive_counters + 4 * k));
    }
    store_u32(rdram, stats + field::vertices, static_cast<std::uint32_t>(vertices_used(rdram)));
    store_u32(rdram, stats + field::prebuilt_vertices, load_u32(rdram, rendering::prebuilt_vertex_total));

    store_u32(rdram, rendering::render_mode_current, 0xFFFFFFFFu);
    store_u32(rdram, rendering::matrix_count, 0);
    const std::int32_t start = rendering::frame_vertex_start[a0(ctx) != 0 ? 1 : 0];
    store_u32(rdram, rendering::vertex_total, static_cast<std::uint32_t>(start));
    store_u32(rdram, rendering::vertex_frame_base, static_cast<std::uint32_t>(start));
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, rendering::primitive_counters + 4 * k, 0);
    }
    store_u32(rdram, rendering::alpha_level, 255);
    store_u32(rdram, rendering::instances_drawn, 0);
    store_u32(rdram, objects::object_update_count, 0);
    store_u32(rdram, rendering::env_alpha_cache, 255);
    store_u32(rdram, rendering::last_texture_image, 0);
    store_u32(rdram, rendering::current_tlut_image, 0);
    store_u32(rdram, rendering::tracked_instance, 0);
    store_u32(rdram, rendering::tracked_object, 0);
}
