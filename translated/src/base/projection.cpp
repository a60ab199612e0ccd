// The frame's projection and look-at: at the start of every display list the
// game computes its perspective, a fixed look-at with a moving specular
// highlight and two identity model-view matrices with the SDK's matrix
// builders, into the matrix area, and appends the commands that load them.
// Perspective and look-at are double-buffered by the framebuffer index, so
// the matrices of the frame being drawn stay intact while the next frame's are
// written. The 2D overlay passes use a second perspective with a given
// distance and can return to the frame's projection afterwards.
#include "display_list.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/projection.h"
#include "translated/game/routines.h"

#include "native_hooks/hooks.h"
#include "talvex/translated.h"

#include <bit>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::projection;
namespace dl = korvalis::dl;

namespace {

constexpr float screen_distance = 480.0f; // the field of view's opposite side
constexpr double game_angle_unit = 1.0 / 4096.0;
constexpr float aspect_4_3 = std::bit_cast<float>(0x3FAAAAABu);
constexpr float near_plane = 100.0f;
constexpr float unit_scale = 1.0f;
constexpr float look_distance = 400.0f;
constexpr float light1_z = -70.0f;
constexpr float light2_x = 100.0f;
constexpr std::int32_t highlight_texture_size = 32;

// Commands of the projection.
constexpr std::uint32_t move_look_at_x = 0x03840010u;  // move memory: look-at X, 16 bytes
constexpr std::uint32_t move_look_at_y = 0x03820010u;  // move memory: look-at Y, 16 bytes
constexpr std::uint32_t move_persp_norm = 0xBC00000Eu; // move word: perspective normalisation
constexpr std::uint32_t projection_load = 0x01030040u;
constexpr std::uint32_t projection_multiply = 0x01010040u;
constexpr std::uint32_t modelview_load = 0x01020040u;
constexpr std::uint32_t modelview_multiply = 0x01000040u;

// The framebuffer index the next frame draws into.
std::uint32_t framebuffer_index(std::uint8_t* rdram) {
    return load_u32(rdram, frame::framebuffer_index_word);
}

// A field of view in degrees: the angle whose opposite side is 480 at the
// distance, as a game angle, times the scale of the game's data, in double.
float field_of_view(std::uint8_t* rdram, cpu_context* ctx, std::int32_t distance, std::uint32_t fov_scale) {
    const float angle = call(rdram, ctx, float_atan2, screen_distance, static_cast<float>(distance)).f0();
    return static_cast<float>(static_cast<double>(angle) * load_f64(rdram, fov_scale) * game_angle_unit);
}

// The highlight's light direction from the animation counter, which moves on.
void move_highlight(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t k) {
    const auto n = static_cast<float>(load_s32(rdram, highlight_counter));
    store_f32(rdram, highlight_x_word, 0.0f);
    const float c = call(rdram, ctx, sdk_cosf, load_f32(rdram, k + constants::y_rate) * n).f0();
    store_f32(rdram, highlight_y_word, static_cast<float>(static_cast<double>(c) * load_f64(rdram, k + constants::y_scale)));
    const float s = call(rdram, ctx, sdk_sinf, load_f32(rdram, k + constants::x_rate) * n).f0();
    store_f32(rdram, highlight_x_word, static_cast<float>(static_cast<double>(s) * load_f64(rdram, k + constants::x_scale)));
    store_u32(rdram, highlight_counter, load_u32(rdram, highlight_counter) + highlight_step);
}

// The frame perspective into the area's slot for the framebuffer index. The
// arguments from the near plane on are staged in the outgoing slots first,
// where the first-person hook may replace the near plane (sp + 16).
void frame_perspective(
    std::uint8_t* rdram, cpu_context* ctx, const GuestStackFrame& frame, std::uint32_t area, float fovy, std::uint32_t k) {
    const float far = load_f32(rdram, k + constants::far_plane);
    frame.stack_arg(4, std::bit_cast<std::uint32_t>(near_plane));
    frame.stack_arg(5, std::bit_cast<std::uint32_t>(far));
    frame.stack_arg(6, std::bit_cast<std::uint32_t>(unit_scale));
    first_person_near_plane(rdram, ctx);
    const float near = load_f32(rdram, frame.sp() + 16);
    frame.call(mtx_perspective_fixed, matrix_area::perspective_at(area, framebuffer_index(rdram)), perspective_norm, fovy, aspect_4_3, near,
        far, unit_scale);
}

// The fixed look-at with the highlight light, into the area's look-at slot.
void frame_look_at(std::uint8_t* rdram, const GuestStackFrame& frame, std::uint32_t area) {
    const float x = load_f32(rdram, highlight_x_word);
    const float y = load_f32(rdram, highlight_y_word);
    frame.call(mtx_lookat_hilite_fixed, matrix_area::look_at_at(area, framebuffer_index(rdram)), area + matrix_area::look_at_record,
        area + matrix_area::highlight_record, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, look_distance, 0.0f, 1.0f, 0.0f, x, y, light1_z, light2_x, 0.0f,
        0.0f, highlight_texture_size, highlight_texture_size);
}

// Outgoing argument slots of the largest call here (the look-at's 20).
constexpr std::uint32_t out_args = 16;

// The frame's perspective (for the camera's distance) and look-at with the
// moving highlight, made with the constants at `k`.
void frame_matrices(std::uint8_t* rdram, cpu_context* ctx, const GuestStackFrame& frame, std::uint32_t area, std::uint32_t k) {
    const float fovy =
        field_of_view(rdram, ctx, load_s32(rdram, camera::camera_integers::field(camera::camera_integers::distance)), k + constants::fov_scale);
    move_highlight(rdram, ctx, k);
    frame_perspective(rdram, ctx, frame, area, fovy, k);
    frame_look_at(rdram, frame, area);
}

// The look-at record's two directions, at the addresses given.
void emit_look_at(std::uint8_t* rdram, std::uint32_t record) {
    dl::emit(rdram, move_look_at_x, record);
    dl::emit(rdram, move_look_at_y, record + 0x10);
}

// The perspective normalisation, then the projection loaded and multiplied.
void emit_projection(std::uint8_t* rdram, std::uint32_t norm, std::uint32_t projection, std::uint32_t multiplier) {
    dl::emit(rdram, move_persp_norm, norm);
    dl::emit(rdram, projection_load, dl::physical(projection));
    dl::emit(rdram, projection_multiply, dl::physical(multiplier));
}

} // namespace

// setup_projection(area): the frame's perspective, look-at and identity
// model-view matrices, and their commands.
TALVEX_ROUTINE(setup_projection) {
    const std::uint32_t area = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0, out_args);
    frame_matrices(rdram, ctx, frame, area, frame_constants);
    const std::uint32_t i = framebuffer_index(rdram);
    emit_look_at(rdram, dl::physical(area + matrix_area::look_at_record));
    emit_projection(rdram, load_u16(rdram, perspective_norm), matrix_area::perspective_at(area, i), matrix_area::look_at_at(area, i));

    call(rdram, ctx, mtx_translate_fixed, area + matrix_area::model_translation, 0.0f, 0.0f, 0.0f);
    call(rdram, ctx, mtx_rotate_rpy_fixed, area + matrix_area::model_rotation, 0.0f, 0.0f, 0.0f);
    dl::emit(rdram, modelview_load, dl::physical(area + matrix_area::model_translation));
    dl::emit(rdram, modelview_multiply, dl::physical(area + matrix_area::model_rotation));
}

// setup_projection_alt(area): a variant with its own constants whose
// projection is multiplied by the view rotation (as an RSP matrix) instead of
// the look-at, with the look-at record's addresses passed as they are and no
// model-view matrices. Nothing calls it.
TALVEX_ROUTINE(setup_projection_alt) {
    const std::uint32_t area = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 64, out_args);
    frame_matrices(rdram, ctx, frame, area, alt_constants);

    // The 1.15 view rotation as a float matrix (row and column 3 from the
    // identity), then in the RSP's format.
    const std::uint32_t mf = frame.data();
    call(rdram, ctx, mtx_identity_f, mf);
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::int32_t v = load_s32(rdram, camera::view_rotation_matrix + 4 * (3 * r + c));
            store_f32(rdram, mf + 16 * r + 4 * c, static_cast<float>(v) / 32768.0f);
        }
    }
    call(rdram, ctx, mtx_float_to_fixed, mf, alt_rotation_matrix);

    emit_look_at(rdram, area + matrix_area::look_at_record);
    emit_projection(
        rdram, load_u16(rdram, perspective_norm), matrix_area::perspective_at(area, framebuffer_index(rdram)), alt_rotation_matrix);
}

// hud_projection_setup(distance): the overlay perspective for a camera at
// the distance, loaded and multiplied by the look-at of index 0.
TALVEX_ROUTINE(hud_projection_setup) {
    const std::int32_t distance = static_cast<std::int32_t>(a0(ctx));
    GuestStackFrame frame(rdram, ctx, 8, 3);
    const std::uint32_t area = load_u32(rdram, frame::matrix_area_word);
    const std::uint32_t norm = frame.data();
    const float fovy = field_of_view(rdram, ctx, distance, overlay_fov_scale);
    frame.call(mtx_perspective_fixed, area + matrix_area::overlay_perspective, norm, fovy, aspect_4_3, near_plane,
        load_f32(rdram, overlay_far_plane), unit_scale);
    emit_projection(rdram, load_u16(rdram, norm), area + matrix_area::overlay_perspective, matrix_area::look_at_at(area, 0));
}

// emit_frame_projection(): the frame's perspective and look-at again, after
// an overlay projection.
TALVEX_ROUTINE(emit_frame_projection) {
    (void)ctx;
    const std::uint32_t area = load_u32(rdram, frame::matrix_area_word);
    const std::uint32_t i = framebuffer_index(rdram);
    emit_projection(rdram, load_u16(rdram, perspective_norm), matrix_area::perspective_at(area, i), matrix_area::look_at_at(area, i));
}

// view_point_transform(point, -): the point (three s32) relative to the
// camera target, halved, through the view rotation, back into the point.
// Nothing calls it.
TALVEX_ROUTINE(view_point_transform) {
    const std::uint32_t p = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t v = frame.data();
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::int32_t target = load_s32(rdram, camera::camera_integers::field(camera::camera_integers::point) + 4 * k);
        store_u32(rdram, v + 4 * k, static_cast<std::uint32_t>(sra32(sub32(load_s32(rdram, p + 4 * k), target), 1)));
    }
    call(rdram, ctx, mtx3_mul_vec, p, camera::view_rotation_matrix, v);
}
