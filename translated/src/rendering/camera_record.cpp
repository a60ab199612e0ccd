// The camera record: where the camera looks from and at. Every setter keeps
// the float fields and their integer copy in step (target x 12 and angles in
// 12-bit units masked with 0xFFD, truncated toward zero). The plain setters
// serve the camera logic, whose y axis points the other way and whose y angle
// is offset by half a turn; the script forms serve scenes and sequences and
// take both as they are.
//
// Float arguments follow each routine's own convention: camera_set_target
// takes x in f12, y in f14 and z as its bit pattern in a2.
#include "translated/game/camera.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <bit>

using namespace talvex;
using namespace korvalis::game;
namespace camera_fields = korvalis::game::camera::camera_record;
namespace integers = korvalis::game::camera::camera_integers;

namespace {

constexpr std::uint32_t angle_mask = 0xFFD;
constexpr std::int32_t half_turn = 2048;
constexpr float half_turn_units = 2048.0f;
constexpr float target_units = 12.0f;

void store_float(std::uint8_t* rdram, std::uint32_t offset, float v) {
    store_f32(rdram, camera_fields::field(offset), v);
}
float load_float(std::uint8_t* rdram, std::uint32_t offset) {
    return load_f32(rdram, camera_fields::field(offset));
}
void store_integer(std::uint8_t* rdram, std::uint32_t offset, std::int32_t v) {
    store_u32(rdram, integers::field(offset), static_cast<std::uint32_t>(v));
}

// The target and its copy; the integer y as the caller's convention wants it.
void set_target(std::uint8_t* rdram, const cpu_context* ctx, bool negate_y) {
    const float p[3] = {f12(ctx), f14(ctx), std::bit_cast<float>(a2(ctx))};
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_float(rdram, camera_fields::point + 4 * k, p[k]);
        store_float(rdram, camera_fields::point_copy + 4 * k, p[k]);
    }
    const float y = p[1] * target_units;
    store_integer(rdram, integers::point, trunc_f32_s32(p[0] * target_units));
    store_integer(rdram, integers::point + 4, trunc_f32_s32(negate_y ? -y : y));
    store_integer(rdram, integers::point + 8, trunc_f32_s32(p[2] * target_units));
}

// The rotation (and its copy) from three angles with the radians factor at
// `scale`; the integer y angle offset by `y_offset`.
void set_rotation(std::uint8_t* rdram, const cpu_context* ctx, std::uint32_t scale, std::int32_t y_offset) {
    const float factor = load_f32(rdram, scale);
    const std::int32_t angles[3] = {
        static_cast<std::int32_t>(a0(ctx)), static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx))};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const float radians = static_cast<float>(angles[k]) * factor / half_turn_units;
        store_float(rdram, camera_fields::rotation_copy + 4 * k, radians);
        store_float(rdram, camera_fields::rotation + 4 * k, radians);
    }
    store_integer(rdram, integers::angles, static_cast<std::int32_t>(static_cast<std::uint32_t>(angles[0]) & angle_mask));
    store_integer(
        rdram, integers::angles + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(add32(angles[1], y_offset)) & angle_mask));
    store_integer(rdram, integers::angles + 8, static_cast<std::int32_t>(static_cast<std::uint32_t>(angles[2]) & angle_mask));
}

// *out = the float at `offset`.
void get_into(std::uint8_t* rdram, std::uint32_t out, std::uint32_t offset) {
    store_f32(rdram, out, load_float(rdram, offset));
}

} // namespace

// camera_set_view_mode(mode, companion): result the mode.
TALVEX_ROUTINE(camera_set_view_mode) {
    store_u32(rdram, camera_fields::field(camera_fields::mode), a0(ctx));
    store_u32(rdram, camera_fields::field(camera_fields::mode_companion), a1(ctx));
    ret_u32(ctx, a0(ctx));
}

TALVEX_ROUTINE(camera_get_view_mode) {
    ret_u32(ctx, load_u32(rdram, camera_fields::field(camera_fields::mode)));
}

// camera_shake(amplitude, axes): the amplitude as a float; one enable byte
// per axis holding that axis's bit of the mask (1, 2, 4).
TALVEX_ROUTINE(camera_shake) {
    const std::uint32_t mask = a1(ctx);
    store_float(rdram, camera_fields::shake_amplitude, static_cast<float>(static_cast<std::int32_t>(a0(ctx))));
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u8(rdram, camera_fields::field(camera_fields::shake_enables + k), static_cast<std::uint8_t>(mask & (1u << k)));
    }
}

TALVEX_ROUTINE(camera_set_aux) {
    store_u32(rdram, camera_fields::field(camera_fields::aux), a0(ctx));
}

TALVEX_ROUTINE(camera_get_aux) {
    ret_u32(ctx, load_u32(rdram, camera_fields::field(camera_fields::aux)));
}

// camera_set_target(x in f12, y in f14, z bits in a2): integer y negated.
TALVEX_ROUTINE(camera_set_target) {
    set_target(rdram, ctx, true);
}

// camera_set_target_script(the same): integer y as given.
TALVEX_ROUTINE(camera_set_target_script) {
    set_target(rdram, ctx, false);
}

// camera_get_target(out x, out y, out z).
TALVEX_ROUTINE(camera_get_target) {
    get_into(rdram, a0(ctx), camera_fields::point);
    get_into(rdram, a1(ctx), camera_fields::point + 4);
    get_into(rdram, a2(ctx), camera_fields::point + 8);
}

// camera_set_rotation(x, y, z): integer y offset by half a turn.
TALVEX_ROUTINE(camera_set_rotation) {
    set_rotation(rdram, ctx, camera::angle_to_radians, half_turn);
}

// camera_set_rotation_script(x, y, z): its own radians factor, integer y as given.
TALVEX_ROUTINE(camera_set_rotation_script) {
    set_rotation(rdram, ctx, camera::script_angle_to_radians, 0);
}

// camera_get_rotation(out x, out y, out z).
TALVEX_ROUTINE(camera_get_rotation) {
    get_into(rdram, a0(ctx), camera_fields::rotation);
    get_into(rdram, a1(ctx), camera_fields::rotation + 4);
    get_into(rdram, a2(ctx), camera_fields::rotation + 8);
}

TALVEX_ROUTINE(camera_get_rot_x) {
    get_into(rdram, a0(ctx), camera_fields::rotation);
}
TALVEX_ROUTINE(camera_get_rot_y) {
    get_into(rdram, a0(ctx), camera_fields::rotation + 4);
}
TALVEX_ROUTINE(camera_get_rot_z) {
    get_into(rdram, a0(ctx), camera_fields::rotation + 8);
}

// camera_set_distance(distance in f12).
TALVEX_ROUTINE(camera_set_distance) {
    const float distance = f12(ctx);
    store_float(rdram, camera_fields::distance, distance);
    store_integer(rdram, integers::distance, trunc_f32_s32(distance));
}

// camera_get_distance(out): into *out and f0.
TALVEX_ROUTINE(camera_get_distance) {
    const float distance = load_float(rdram, camera_fields::distance);
    store_f32(rdram, a0(ctx), distance);
    ret_f32(ctx, distance);
}

TALVEX_ROUTINE(camera_set_lens) {
    store_float(rdram, camera_fields::lens, f12(ctx));
}

TALVEX_ROUTINE(camera_get_lens) {
    ret_f32(ctx, load_float(rdram, camera_fields::lens));
}

// camera_scale_lens(factor in f12).
TALVEX_ROUTINE(camera_scale_lens) {
    store_float(rdram, camera_fields::lens, load_float(rdram, camera_fields::lens) * f12(ctx));
}

// camera_set_scale(f12, f14, a2): only the first is kept.
TALVEX_ROUTINE(camera_set_scale) {
    store_float(rdram, camera_fields::scale, f12(ctx));
}

// camera_stub(): called by the camera logic; does nothing.
TALVEX_ROUTINE(camera_stub) {
    (void)rdram;
    (void)ctx;
}
