// The seven model draw routines and their face loops. Each places the
// instance in view space, culls it (the three posed routines), selects the
// pose, loads one model matrix, walks the part tree into
// transformed_vertices and emits the faces: directly, through the textured
// face builders, through the mesh command stream, or into a list built once
// per level in the prebuilt arena and called afterwards.
//
// Every routine gets a0 = the instance's transform block (instance + 0x38),
// a1 = animation id (-1 or 255: none), a2 = frame, a3 = model id and, as its
// fifth word, the lighting flag.
#include "rendering/model_walk.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "native_hooks/hooks.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace block = korvalis::game::rendering::transform_block;
namespace model_face = korvalis::game::models::model_face;
namespace model_resource = korvalis::game::models::model_resource;
namespace render_record = korvalis::game::models::render_record;

namespace {

constexpr std::uint32_t model_matrix_bytes = 36;
constexpr std::int32_t cull_margin = 500;
constexpr std::uint32_t no_list = 0;

// What the seven routines share: their arguments, the guest-stack buffers of
// the offset and matrices, and the common steps in their order.
class ModelDraw {
public:
    ModelDraw(std::uint8_t* rdram, cpu_context* ctx)
        : rdram_(rdram), ctx_(ctx), block_(a0(ctx)), anim_(static_cast<std::int32_t>(a1(ctx))),
          frame_number_(static_cast<std::int32_t>(a2(ctx))), model_id_(static_cast<std::int32_t>(a3(ctx))),
          lit_(arg_u32(rdram, ctx, 4) != 0), frame_(rdram, ctx, 12 + 5 * model_matrix_bytes, 1) {}

    bool lit() const { return lit_; }
    std::uint32_t record() const { return render_record::at(static_cast<std::uint32_t>(model_id_)); }

    // Steps 1, 2 and 4: the root offset (with the root motion of the frame,
    // turned by the heading for the mesh kind), the view position and the
    // pose; then `cull` decides step 3. Returns false when culled.
    bool place(bool turn_by_heading, bool cull) {
        std::int32_t motion[3] = {0, 0, 0};
        if (animated()) {
            const std::uint32_t a = models::anim_resource::at(static_cast<std::uint32_t>(anim_));
            const std::uint32_t pose_data = load_u32(rdram_, a + models::anim_resource::pose_data);
            const std::int32_t parts = load_s32(rdram_, a + models::anim_resource::parts_per_frame);
            const std::int32_t frames = load_s32(rdram_, a + models::anim_resource::frame_count);
            const std::uint32_t e =
                pose_data + models::pose_entry_size * static_cast<std::uint32_t>(add32(mul32(parts, frames), frame_number_));
            for (std::uint32_t k = 0; k < 3; ++k) {
                motion[k] = mul32(12, load_s16(rdram_, e + 2 * k));
            }
            pose_ = pose_data + models::pose_entry_size * static_cast<std::uint32_t>(mul32(parts, frame_number_));
            if (turn_by_heading) {
                const std::uint32_t h = static_cast<std::uint32_t>(sll32(load_s32(rdram_, block_ + block::angles + 4), 4));
                const std::int32_t x = motion[0], z = motion[2];
                motion[0] = add32(scaled(by_address::scale_by_cos, x, h), scaled(by_address::scale_by_sin, z, h));
                motion[2] = sub32(scaled(by_address::scale_by_cos, z, h), scaled(by_address::scale_by_sin, x, h));
                store_u32(rdram_, models::squash_offset_y, static_cast<std::uint32_t>(neg32(motion[1])));
            }
        } else {
            pose_ = models::default_pose;
        }
        const std::uint32_t target = camera::camera_integers::field(camera::camera_integers::point);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::int32_t w = load_s32(rdram_, block_ + block::position + 4 * k);
            store_u32(rdram_, offset() + 4 * k,
                static_cast<std::uint32_t>(sra32(sub32(add32(w, motion[k]), load_s32(rdram_, target + 4 * k)), 1)));
        }
        const std::uint32_t view = block_ + block::translation;
        call(rdram_, ctx_, by_address::mtx3_mul_vec, view, camera::view_rotation_copy, offset());
        store_u32(rdram_, models::current_pose, pose_);
        return !(cull && culled(load_s32(rdram_, view), load_s32(rdram_, view + 4), load_s32(rdram_, view + 8)));
    }

    // Step 4's model: 0 when it is not loaded.
    std::uint32_t model() {
        model_ = load_u32(rdram_, record() + render_record::model);
        return model_;
    }
    std::uint32_t root_part() const { return load_u32(rdram_, model_ + model_resource::root_part); }
    std::uint32_t parts() const { return load_u32(rdram_, model_ + model_resource::parts); }

    // Step 5: the root part's pose angles are taken into their own rotation
    // and cleared in the pose; restore_root() writes them back.
    void hand_off_root() {
        root_entry_ = pose_ + models::pose_entry_size * root_part();
        for (std::uint32_t k = 0; k < 3; ++k) {
            root_angles_[k] = load_s16(rdram_, root_entry_ + 2 * k);
            store_u16(rdram_, root_entry_ + 2 * k, 0);
        }
        call(rdram_, ctx_, mtx3_from_angles, root_angles_[0], root_angles_[1], root_angles_[2], root_rotation());
    }
    void restore_root() {
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u16(rdram_, root_entry_ + 2 * k, static_cast<std::uint16_t>(root_angles_[k]));
        }
    }

    enum class Order { root_view_instance, view_instance_root, view_instance };
    // Steps 6 and 7: the instance's rotation, the model matrix and its load.
    void load_matrix(Order order) {
        call(rdram_, ctx_, mtx3_from_angles, load_u32(rdram_, block_ + block::angles), load_u32(rdram_, block_ + block::angles + 4),
            load_u32(rdram_, block_ + block::angles + 8), instance_rotation());
        const std::uint32_t v = camera::view_rotation_matrix;
        switch (order) {
        case Order::root_view_instance:
            call(rdram_, ctx_, by_address::mtx3_mul, scratch(), v, instance_rotation());
            call(rdram_, ctx_, by_address::mtx3_mul, model_matrix(), root_rotation(), scratch());
            break;
        case Order::view_instance_root:
            call(rdram_, ctx_, by_address::mtx3_mul, scratch(), instance_rotation(), root_rotation());
            call(rdram_, ctx_, by_address::mtx3_mul, model_matrix(), v, scratch());
            break;
        case Order::view_instance:
            call(rdram_, ctx_, by_address::mtx3_mul, model_matrix(), v, instance_rotation());
            break;
        }
        call(rdram_, ctx_, dl_load_object_matrix, block_, model_matrix());
    }

    // Steps 1 to 7 of the three posed kinds: false (the result 0 given) when
    // culled or not loaded; otherwise the root is handed off and the model
    // matrix loaded.
    bool begin_posed(bool turn_by_heading, bool cull, Order order) {
        if (!place(turn_by_heading, cull) || model() == 0) {
            ret_s32(ctx_, 0);
            return false;
        }
        hand_off_root();
        load_matrix(order);
        return true;
    }
    // Steps 1 to 7 of the cached kinds (no culling, the root's rotation left
    // to the walk): the model, or 0 (the result 0 given) when not loaded.
    std::uint32_t begin_cached() {
        place(false, false);
        if (model() == 0) {
            ret_s32(ctx_, 0);
            return 0;
        }
        load_matrix(Order::view_instance);
        return model_;
    }

    // Step 8: the part tree from the root with the routine's root translation.
    void walk(std::uint32_t root_translation) {
        const korvalis::rendering::WalkedModelNote note(model_id_, model_);
        call(rdram_, ctx_, by_address::mtx3_identity, scratch());
        frame_.call(
            draw_model_hierarchy, parts(), root_part(), scratch(), root_translation, load_u32(rdram_, model_ + model_resource::vertices));
    }

    // The fifth argument's face loop of the per-face kinds.
    void emit_faces() { call(rdram_, ctx_, lit_ ? model_emit_faces_lit : model_emit_faces_flat, model_); }

    // The prebuilt arena: the list's start replaces the frame's cursor and
    // vertex_cursor starts at the prebuilt vertices; finish_build ends the
    // list, books its bytes and vertices and gives the frame its cursor back.
    std::uint32_t begin_build() {
        saved_cursor_ = load_u32(rdram_, frame::dl_cursor);
        list_ = call(rdram_, ctx_, prebuilt_dl_top).v0_u32();
        store_u32(rdram_, frame::dl_cursor, list_);
        first_vertex_ = call(rdram_, ctx_, prebuilt_vertex_get).v0_s32();
        store_u32(rdram_, rendering::vertex_cursor, static_cast<std::uint32_t>(first_vertex_));
        store_u32(rdram_, record() + render_record::display_list, list_);
        return list_;
    }
    void finish_build() {
        call(rdram_, ctx_, by_address::dl_end);
        call(rdram_, ctx_, prebuilt_dl_advance, load_u32(rdram_, frame::dl_cursor) - list_);
        call(rdram_, ctx_, prebuilt_vertex_reserve, sub32(load_s32(rdram_, rendering::vertex_cursor), first_vertex_));
        store_u32(rdram_, frame::dl_cursor, saved_cursor_);
    }
    std::int32_t first_vertex() const { return first_vertex_; }

    // vertex_cursor = mesh_command_run(the model's stream, model, vertex_cursor).
    void run_mesh() {
        const std::int32_t next = call(rdram_, ctx_, by_address::mesh_command_run, load_u32(rdram_, model_ + model_resource::mesh_commands),
            model_, load_u32(rdram_, rendering::vertex_cursor))
                                      .v0_s32();
        store_u32(rdram_, rendering::vertex_cursor, static_cast<std::uint32_t>(next));
    }

    // G_DL to the model's built list, when one was built.
    void call_built_list() {
        const std::uint32_t list = load_u32(rdram_, record() + render_record::display_list);
        if (list != no_list) {
            call(rdram_, ctx_, by_address::dl_call, list);
        }
    }

    // The frame's budget: vertex_cursor = dl_budget_check(); false when refused.
    bool check_budget() {
        base_ = call(rdram_, ctx_, dl_budget_check).v0_s32();
        store_u32(rdram_, rendering::vertex_cursor, static_cast<std::uint32_t>(base_));
        return base_ != -1;
    }
    void reserve_used() { call(rdram_, ctx_, dl_budget_reserve, sub32(load_s32(rdram_, rendering::vertex_cursor), base_)); }

private:
    bool animated() const { return anim_ != -1 && anim_ != 255; }
    std::uint32_t offset() const { return frame_.data(); }
    std::uint32_t root_rotation() const { return frame_.data() + 12; }
    std::uint32_t instance_rotation() const { return root_rotation() + model_matrix_bytes; }
    std::uint32_t scratch() const { return instance_rotation() + model_matrix_bytes; }
    std::uint32_t model_matrix() const { return scratch() + model_matrix_bytes; }

    std::int32_t scaled(translated_func* routine, std::int32_t v, std::uint32_t h) { return call(rdram_, ctx_, routine, v, h).v0_s32(); }

    // Culled when z + 500 is negative or below twice the hooks' scaled |x|
    // or |y|; equality is drawn.
    bool culled(std::int32_t x, std::int32_t y, std::int32_t z) {
        const std::int32_t depth = add32(z, cull_margin);
        if (depth < 0) {
            return true;
        }
        const std::int32_t ax = call(rdram_, ctx_, by_address::game_abs, x).v0_s32();
        if (depth < mul32(2, model_aspect_scale(rdram_, ax))) {
            return true;
        }
        const std::int32_t ay = call(rdram_, ctx_, by_address::game_abs, y).v0_s32();
        return depth < mul32(2, model_fov_scale(rdram_, ay));
    }

    std::uint8_t* rdram_;
    cpu_context* ctx_;
    // The arguments are read before the frame moves sp (the fifth is on the caller's stack).
    std::uint32_t block_;
    std::int32_t anim_;
    std::int32_t frame_number_;
    std::int32_t model_id_;
    bool lit_;
    GuestStackFrame frame_;
    std::uint32_t pose_ = 0;
    std::uint32_t model_ = 0;
    std::uint32_t root_entry_ = 0;
    std::int32_t root_angles_[3] = {0, 0, 0};
    std::uint32_t saved_cursor_ = 0;
    std::uint32_t list_ = 0;
    std::int32_t first_vertex_ = 0;
    std::int32_t base_ = 0;
};

// The point of corner k of face f: its transformed vertex.
std::uint32_t corner_point(std::uint8_t* rdram, std::uint32_t f, std::uint32_t k) {
    return models::transformed_vertices +
        models::transformed_vertex_size * static_cast<std::uint32_t>(load_s16(rdram, f + model_face::vertices + 2 * k));
}

// Every face of m in array order: `prepare` sets the corners up, then the
// triangle routine (corner count 3) or the quad routine gets the points.
template <typename Prepare, typename Triangle, typename Quad>
void for_each_face(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t m, Prepare prepare, Triangle triangle, Quad quad) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t faces = load_u32(rdram, m + model_resource::faces);
    const std::int32_t count = load_s32(rdram, m + model_resource::face_count);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t f = faces + model_face::size * static_cast<std::uint32_t>(i);
        prepare(f);
        const std::uint32_t p0 = corner_point(rdram, f, 0), p1 = corner_point(rdram, f, 1), p2 = corner_point(rdram, f, 2);
        if (load_u8(rdram, f + model_face::corners) == model_face::triangle) {
            call(rdram, ctx, triangle, p0, p1, p2);
        } else {
            call(rdram, ctx, quad, p0, p1, p2, corner_point(rdram, f, 3));
        }
    }
}

// The lit loops: the face's light set-up, a normal per corner, the uv emitters.
template <typename Setup>
void emit_lit_faces(std::uint8_t* rdram, cpu_context* ctx, Setup setup) {
    const std::uint32_t m = a0(ctx);
    const std::uint32_t attributes = load_u32(rdram, m + model_resource::attributes);
    for_each_face(
        rdram, ctx, m,
        [&](std::uint32_t f) {
            call(rdram, ctx, setup, f);
            for (std::uint32_t k = 0; k < 4; ++k) {
                const auto index = static_cast<std::uint32_t>(load_s16(rdram, f + model_face::attributes + 2 * k));
                call(rdram, ctx, by_address::vertex_set_normal, k, attributes + models::model_attribute::size * index);
            }
        },
        by_address::emit_tri_uv, by_address::emit_quad_uv);
}

} // namespace

// draw_model: root rotation x (view x instance), faces coloured from the
// palette or lit per face. 1 when drawn or refused by the vertex budget, 0
// when culled or not loaded.
TALVEX_ROUTINE(draw_model) {
    ModelDraw d(rdram, ctx);
    if (!d.begin_posed(false, true, ModelDraw::Order::root_view_instance)) {
        return;
    }
    d.walk(models::root_translation_draw);
    d.restore_root();
    if (d.check_budget()) {
        d.emit_faces();
        d.reserve_used();
    }
    ret_s32(ctx, 1);
}

// draw_model_textured: view x (instance x root rotation), faces through the
// textured face builders (which check the budget themselves).
TALVEX_ROUTINE(draw_model_textured) {
    ModelDraw d(rdram, ctx);
    if (!d.begin_posed(false, true, ModelDraw::Order::view_instance_root)) {
        return;
    }
    d.walk(models::root_translation_textured);
    d.restore_root();
    call(rdram, ctx, d.lit() ? model_faces_lit : model_faces_unlit, load_u32(rdram, d.record() + render_record::model));
    ret_s32(ctx, 1);
}

// draw_model_mesh: the root motion turned by the instance's heading, culled
// unless no_cull_flag is set, emitted through the mesh command stream.
TALVEX_ROUTINE(draw_model_mesh) {
    ModelDraw d(rdram, ctx);
    if (!d.begin_posed(true, load_s32(rdram, rendering::no_cull_flag) == 0, ModelDraw::Order::view_instance_root)) {
        return;
    }
    if (!d.check_budget()) {
        d.restore_root();
        ret_s32(ctx, 1);
        return;
    }
    d.walk(models::root_translation_mesh);
    d.restore_root();
    d.run_mesh();
    d.reserve_used();
    ret_s32(ctx, 1);
}

// model_build_cached: builds the posed model once into the prebuilt arena
// and records the list and its first vertex in the model's record; only the
// model matrix enters the frame's list. Models of at most 32 vertices share
// one vertex load.
TALVEX_ROUTINE(model_build_cached) {
    ModelDraw d(rdram, ctx);
    const std::uint32_t m = d.begin_cached();
    if (m == 0) {
        return;
    }
    d.begin_build();
    const std::uint32_t root = d.parts() + models::model_part::size * d.root_part();
    for (std::uint32_t k = 0; k < models::model_part::root_words; ++k) {
        store_u32(rdram, root + 4 * k, 0);
    }
    d.walk(models::root_translation_build_cached);
    if (load_s32(rdram, m + model_resource::vertex_count) <= models::shared_vertex_limit) {
        call(rdram, ctx, by_address::draw_mesh_shared, m, models::transformed_vertices);
    } else {
        d.emit_faces();
    }
    d.finish_build();
    store_u32(rdram, d.record() + render_record::vertex_base, static_cast<std::uint32_t>(d.first_vertex()));
    ret_s32(ctx, 1);
}

// draw_model_mesh_cached: builds the model's mesh into the prebuilt arena,
// records the list and calls it from the frame's list. 1 when built.
TALVEX_ROUTINE(draw_model_mesh_cached) {
    ModelDraw d(rdram, ctx);
    if (d.begin_cached() == 0) {
        return;
    }
    const std::uint32_t list = d.begin_build();
    d.walk(models::root_translation_mesh_cached);
    d.run_mesh();
    d.finish_build();
    call(rdram, ctx, by_address::dl_call, list);
    ret_s32(ctx, 1);
}

// draw_model_cached_posed: rewrites the built list's vertices for the
// current pose (from the instance's vertex base, in the order the build wrote
// them) and calls the list. 1 when the model is loaded.
TALVEX_ROUTINE(draw_model_cached_posed) {
    ModelDraw d(rdram, ctx);
    const std::uint32_t m = d.begin_cached();
    if (m == 0) {
        return;
    }
    d.walk(models::root_translation_cached_posed);
    store_u32(rdram, rendering::vertex_cursor, load_u32(rdram, rendering::instance_vertex_base));
    if (load_s32(rdram, m + model_resource::vertex_count) > models::shared_vertex_limit) {
        call(rdram, ctx, model_rewrite_face_vertices, m);
    } else {
        call(rdram, ctx, by_address::stage_mesh_points, m, models::transformed_vertices);
    }
    d.call_built_list();
    ret_s32(ctx, 1);
}

// draw_model_cached: the built list under view x instance rotation; no
// vertex is touched. 1.
TALVEX_ROUTINE(draw_model_cached) {
    ModelDraw d(rdram, ctx);
    d.place(false, false);
    d.load_matrix(ModelDraw::Order::view_instance);
    d.call_built_list();
    ret_s32(ctx, 1);
}

// model_emit_faces_flat(m): one palette colour per face on all four corners,
// the uv emitters with the push-out.
TALVEX_ROUTINE(model_emit_faces_flat) {
    for_each_face(
        rdram, ctx, a0(ctx),
        [&](std::uint32_t f) {
            const std::uint32_t index = load_u8(rdram, f + model_face::colours);
            const std::uint32_t colour = load_u32(rdram, palette::game_palette + palette::game_palette_entry_size * index);
            for (std::uint32_t k = 0; k < 4; ++k) {
                call(rdram, ctx, by_address::vertex_set_color, k, colour);
            }
        },
        by_address::emit_tri_uv_explode, by_address::emit_quad_uv_explode);
}

// model_emit_faces_lit(m): the face's light, a normal per corner.
TALVEX_ROUTINE(model_emit_faces_lit) {
    emit_lit_faces(rdram, ctx, by_address::face_load_light);
}

// model_emit_faces_lit_alt(m): the same with the lit material as the set-up.
TALVEX_ROUTINE(model_emit_faces_lit_alt) {
    emit_lit_faces(rdram, ctx, by_address::face_set_lit_material);
}

// model_rewrite_face_vertices(m): only the positions, face by face.
TALVEX_ROUTINE(model_rewrite_face_vertices) {
    for_each_face(
        rdram, ctx, a0(ctx), [](std::uint32_t) {}, by_address::stage_tri_points, by_address::stage_quad_points);
}
