// Fakes of the game-rendering routines the model draw routines call that are
// not translated yet: the geometry emitters and stagers, the sub-list and
// mesh routines, the face materials and the bounded random number. Emitters
// move vertex_cursor on as callers rely on; the sub-list routines append
// their one command, so a built list ends and is called as it will be.
#include "display_list.h"
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"

namespace {

using namespace talvex;
using namespace korvalis::game;

// vertex_cursor += n.
harness::FakeBody advance_cursor(std::int32_t n) {
    return [n](std::uint8_t* rdram, cpu_context*) {
        store_u32(rdram, rendering::vertex_cursor, static_cast<std::uint32_t>(add32(load_s32(rdram, rendering::vertex_cursor), n)));
    };
}

// Face byte +0 = the top byte of the face's first colour word.
void note_face_colour(std::uint8_t* rdram, cpu_context* ctx) {
    store_u8(rdram, a0(ctx) + models::model_face::colour, load_u8(rdram, a0(ctx) + models::model_face::colours));
}

const harness::NeighbourList model_service_fakes {
    HARNESS_NEIGHBOUR(vertex_set_color, 2, {}),
    HARNESS_NEIGHBOUR(vertex_set_normal, 2, {}),
    HARNESS_NEIGHBOUR(stage_tri_points, 3, advance_cursor(3)),
    HARNESS_NEIGHBOUR(stage_quad_points, 4, advance_cursor(4)),
    HARNESS_NEIGHBOUR(emit_tri_uv, 3, advance_cursor(3)),
    HARNESS_NEIGHBOUR(emit_quad_uv, 4, advance_cursor(4)),
    HARNESS_NEIGHBOUR(emit_tri_uv_explode, 3, advance_cursor(3)),
    HARNESS_NEIGHBOUR(emit_quad_uv_explode, 4, advance_cursor(4)),
    // stage_mesh_points(m, points): positions only, the cursor stays.
    HARNESS_NEIGHBOUR(stage_mesh_points, 2, {}),
    // draw_mesh_shared(m, points): the model's vertices, vertex_cursor += count.
    HARNESS_NEIGHBOUR(draw_mesh_shared, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            advance_cursor(load_s32(rdram, a0(ctx) + models::model_resource::vertex_count))(rdram, ctx);
        }),
    // mesh_command_run(stream, m, first): first + the model's vertex count.
    HARNESS_NEIGHBOUR(mesh_command_run, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            ret_s32(ctx, add32(static_cast<std::int32_t>(a2(ctx)), load_s32(rdram, a1(ctx) + models::model_resource::vertex_count)));
        }),
    HARNESS_NEIGHBOUR(dl_end, 0, [](std::uint8_t* rdram, cpu_context*) { korvalis::dl::emit(rdram, 0xB8000000u, 0); }),
    HARNESS_NEIGHBOUR(dl_call, 1, [](std::uint8_t* rdram, cpu_context* ctx) { korvalis::dl::emit(rdram, 0x06000000u, a0(ctx)); }),
    HARNESS_NEIGHBOUR(dl_load_texture_ci, 1, {}),
    HARNESS_NEIGHBOUR(face_load_light, 1, note_face_colour),
    HARNESS_NEIGHBOUR(face_set_lit_material, 1, note_face_colour),
    // random_in_range(p, q): the lower bound.
    HARNESS_NEIGHBOUR(random_in_range, 2,
        [](std::uint8_t*, cpu_context* ctx) {
            const auto p = static_cast<std::int32_t>(a0(ctx));
            const auto q = static_cast<std::int32_t>(a1(ctx));
            ret_s32(ctx, p < q ? p : q);
        }),
};

} // namespace
