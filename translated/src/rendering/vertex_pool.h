#pragma once
// Host helpers of the vertex pool the emitters, mesh streams and face
// materials share: record addresses, the cursor word and the frame-region
// check with its fatal report.

#include "translated/game/rendering.h"

#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"

#include <cstdint>

namespace korvalis::rendering::pool {

// Which routine reports a region overflow (its format, source name and line).
enum class Report {
    set_normal,
    set_color_xbgr,
    set_color,
    set_color_ptr,
    set_texcoord6,
    set_texcoord,
    stage_tri,
    stage_quad,
    tri_uv_explode,
    quad_uv_explode,
    quad_uv,
    tri_uv,
    quad_points,
    quad_translucent,
    line,
    stage_mesh,
    mesh_shared,
};

// The console address of pool record `index`.
constexpr std::uint32_t vertex(std::int32_t index) {
    return game::rendering::vertex_pool + game::rendering::vertex_size * static_cast<std::uint32_t>(index);
}

inline std::int32_t cursor(std::uint8_t* rdram) {
    return talvex::load_s32(rdram, game::rendering::vertex_cursor);
}
inline void set_cursor(std::uint8_t* rdram, std::int32_t index) {
    talvex::store_u32(rdram, game::rendering::vertex_cursor, static_cast<std::uint32_t>(index));
}

// The game's fatal report of a region overflow: error_print(format, value,
// 10000, source, line), which does not return in the game.
void region_report(std::uint8_t* rdram, cpu_context* ctx, Report which, std::int32_t value);

// Whether vertex cursor + `highest` lies below the end of the frame's region
// (vertices below the region, the prebuilt ones, always pass); otherwise the
// report, and false.
bool region_ok(std::uint8_t* rdram, cpu_context* ctx, Report which, std::int32_t highest);

// The low halfwords of the {s32 x, y, z} at `point` as the record's position.
void store_position(std::uint8_t* rdram, std::int32_t index, std::uint32_t point);

} // namespace korvalis::rendering::pool
