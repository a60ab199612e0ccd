// Setters and getters of a render instance (a0 = its index in every one).
// Each float field has an integer copy that the model routines use: angles in
// the game's 12-bit units masked with 0xFFD, positions x 12, scales x 4, all
// truncated toward zero. The y rotation is offset by a quarter turn: the
// float holds (angle - 1024) scaled, the integer (1024 - angle), and the
// getter adds the 1024 back. Float arguments arrive as their bit pattern in
// a1; float results go to f0.
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <bit>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace instance = korvalis::game::rendering::render_instance;

namespace {

constexpr std::uint32_t instance_angle_mask = 0xFFD;
constexpr std::int32_t quarter_turn = 1024;
constexpr float instance_half_turn_units = 2048.0f;
constexpr float position_units = 12.0f;
constexpr float scale_units = 4.0f;

std::uint32_t record_of(const cpu_context* ctx) {
    return instance::at(a0(ctx));
}

float float_arg(const cpu_context* ctx) {
    return std::bit_cast<float>(a1(ctx));
}

// Axis 0, 1, 2 = x, y, z.
float angle_scale(std::uint8_t* rdram, std::uint32_t axis) {
    return load_f32(rdram, rendering::instance_angle_scales[axis]);
}

// The float angle as 12-bit units: the product in single precision, the
// division in double.
std::int32_t angle_units(std::uint8_t* rdram, std::uint32_t record, std::uint32_t axis) {
    const float product = load_f32(rdram, record + instance::rotation + 4 * axis) * instance_half_turn_units;
    return trunc_f64_s32(static_cast<double>(product) / load_f64(rdram, rendering::instance_angle_inverses[axis]));
}

void set_angle(std::uint8_t* rdram, const cpu_context* ctx, std::uint32_t axis) {
    const std::uint32_t record = record_of(ctx);
    const std::int32_t angle = static_cast<std::int32_t>(a1(ctx));
    store_f32(
        rdram, record + instance::rotation + 4 * axis, static_cast<float>(angle) * angle_scale(rdram, axis) / instance_half_turn_units);
    store_u32(rdram, record + instance::integer_angle + 4 * axis, static_cast<std::uint32_t>(angle) & instance_angle_mask);
}

void store_position(std::uint8_t* rdram, std::uint32_t record, std::uint32_t axis, float value) {
    store_f32(rdram, record + instance::position + 4 * axis, value);
    store_u32(rdram, record + instance::integer_position + 4 * axis, static_cast<std::uint32_t>(trunc_f32_s32(value * position_units)));
}

void set_position(std::uint8_t* rdram, const cpu_context* ctx, std::uint32_t axis) {
    store_position(rdram, record_of(ctx), axis, float_arg(ctx));
}

// The one float scale and the integer scale of one axis.
void set_scale_axis(std::uint8_t* rdram, std::uint32_t record, std::uint32_t axis, float value) {
    store_f32(rdram, record + instance::scale, value);
    store_u32(rdram, record + instance::integer_scale + 4 * axis, static_cast<std::uint32_t>(trunc_f32_s32(value * scale_units)));
}

// *out = the float at `field` of the instance, also the result.
void get_float(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t field) {
    const float value = load_f32(rdram, record_of(ctx) + field);
    store_f32(rdram, a1(ctx), value);
    ret_f32(ctx, value);
}

void set_byte(std::uint8_t* rdram, const cpu_context* ctx, std::uint32_t field) {
    store_u8(rdram, record_of(ctx) + field, static_cast<std::uint8_t>(a1(ctx)));
}

std::int32_t frame_count_of(std::uint8_t* rdram, std::uint32_t resource) {
    return load_s32(rdram, models::anim_resource::at(resource) + models::anim_resource::frame_count);
}

} // namespace

// ---- Angles -----------------------------------------------------------------------

TALVEX_ROUTINE(instance_set_rot_x) {
    set_angle(rdram, ctx, 0);
}

TALVEX_ROUTINE(instance_set_rot_y) {
    const std::uint32_t record = record_of(ctx);
    const std::int32_t angle = static_cast<std::int32_t>(a1(ctx));
    store_f32(rdram, record + instance::rotation + 4,
        static_cast<float>(sub32(angle, quarter_turn)) * angle_scale(rdram, 1) / instance_half_turn_units);
    store_u32(rdram, record + instance::integer_angle + 4, static_cast<std::uint32_t>(sub32(quarter_turn, angle)) & instance_angle_mask);
}

TALVEX_ROUTINE(instance_set_rot_z) {
    set_angle(rdram, ctx, 2);
}

TALVEX_ROUTINE(instance_get_angle_x) {
    ret_u32(ctx, static_cast<std::uint32_t>(angle_units(rdram, record_of(ctx), 0)) & 0xFFFu);
}

TALVEX_ROUTINE(instance_get_angle_y) {
    ret_u32(ctx, static_cast<std::uint32_t>(add32(angle_units(rdram, record_of(ctx), 1), quarter_turn)) & 0xFFFu);
}

TALVEX_ROUTINE(instance_get_angle_z) {
    ret_u32(ctx, static_cast<std::uint32_t>(angle_units(rdram, record_of(ctx), 2)) & 0xFFFu);
}

// instance_get_rot_x/y/z(index, out): the float rotation into *out and f0.
TALVEX_ROUTINE(instance_get_rot_x) {
    get_float(rdram, ctx, instance::rotation);
}
TALVEX_ROUTINE(instance_get_rot_y) {
    get_float(rdram, ctx, instance::rotation + 4);
}
TALVEX_ROUTINE(instance_get_rot_z) {
    get_float(rdram, ctx, instance::rotation + 8);
}

// ---- Position ---------------------------------------------------------------------

TALVEX_ROUTINE(instance_set_pos_x) {
    set_position(rdram, ctx, 0);
}
TALVEX_ROUTINE(instance_set_pos_y) {
    set_position(rdram, ctx, 1);
}
TALVEX_ROUTINE(instance_set_pos_z) {
    set_position(rdram, ctx, 2);
}

// instance_set_position(index, floats): the three floats at a1.
TALVEX_ROUTINE(instance_set_position) {
    const std::uint32_t record = record_of(ctx);
    const std::uint32_t floats = a1(ctx);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        store_position(rdram, record, axis, load_f32(rdram, floats + 4 * axis));
    }
}

TALVEX_ROUTINE(instance_get_pos_x) {
    ret_f32(ctx, load_f32(rdram, record_of(ctx) + instance::position));
}
TALVEX_ROUTINE(instance_get_pos_z) {
    ret_f32(ctx, load_f32(rdram, record_of(ctx) + instance::position + 8));
}

// ---- Scale ------------------------------------------------------------------------

TALVEX_ROUTINE(instance_set_scale) {
    const std::uint32_t record = record_of(ctx);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        set_scale_axis(rdram, record, axis, float_arg(ctx));
    }
}

// instance_set_scale_x/y/z(index, value): the one float scale, and the
// integer scale of that axis only.
TALVEX_ROUTINE(instance_set_scale_x) {
    set_scale_axis(rdram, record_of(ctx), 0, float_arg(ctx));
}
TALVEX_ROUTINE(instance_set_scale_y) {
    set_scale_axis(rdram, record_of(ctx), 1, float_arg(ctx));
}
TALVEX_ROUTINE(instance_set_scale_z) {
    set_scale_axis(rdram, record_of(ctx), 2, float_arg(ctx));
}

// instance_get_scale_x/y/z(index, out): the one float scale, into *out and f0.
TALVEX_ROUTINE(instance_get_scale_x) {
    get_float(rdram, ctx, instance::scale);
}
TALVEX_ROUTINE(instance_get_scale_y) {
    get_float(rdram, ctx, instance::scale);
}
TALVEX_ROUTINE(instance_get_scale_z) {
    get_float(rdram, ctx, instance::scale);
}

// ---- Animation --------------------------------------------------------------------

// instance_set_animation(index, number): the resource of the animation record
// that the definition's table gives for the number; frame 1. Result 1.
TALVEX_ROUTINE(instance_set_animation) {
    const std::uint32_t record = record_of(ctx);
    const std::uint32_t number = a1(ctx);
    store_u8(rdram, record + instance::animation, static_cast<std::uint8_t>(number));
    store_u16(rdram, record + instance::frame, 1);
    const std::uint32_t definition = load_u32(rdram, record + instance::definition);
    const std::uint32_t animation = load_u32(rdram, definition + objects::object_definition::animations + 4 * number);
    store_u8(rdram, record + instance::anim_resource,
        static_cast<std::uint8_t>(load_s16(rdram, animation + objects::animation_record::resource)));
    ret_s32(ctx, 1);
}

// instance_set_resource(index, resource): result the resource.
TALVEX_ROUTINE(instance_set_resource) {
    set_byte(rdram, ctx, instance::anim_resource);
    ret_u32(ctx, a1(ctx));
}

// instance_frame_count(index): 1 without a resource (255); otherwise the
// resource is loaded and its frame count returned, 1 for a count of 0.
TALVEX_ROUTINE(instance_frame_count) {
    const std::uint32_t resource = load_u8(rdram, record_of(ctx) + instance::anim_resource);
    if (resource == rendering::no_anim_resource) {
        ret_s32(ctx, 1);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::resource_get, -1, resource, 0);
    const std::int32_t count = frame_count_of(rdram, resource);
    ret_s32(ctx, count == 0 ? 1 : count);
}

// instance_set_frame(index, frame): stores and returns the frame when it is
// below the frame count (signed: negative frames are stored); else 0.
TALVEX_ROUTINE(instance_set_frame) {
    const std::uint32_t index = a0(ctx);
    const std::uint32_t record = instance::at(index);
    const std::int32_t frame_number = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t count = call(rdram, ctx, instance_frame_count, index).v0_s32();
    if (count > frame_number) {
        store_u16(rdram, record + instance::frame, static_cast<std::uint16_t>(frame_number));
        ret_s32(ctx, frame_number);
        return;
    }
    ret_s32(ctx, 0);
}

TALVEX_ROUTINE(instance_get_frame) {
    ret_s32(ctx, load_s16(rdram, record_of(ctx) + instance::frame));
}

// resource_frame_count(resource): the frame count, without loading.
TALVEX_ROUTINE(resource_frame_count) {
    ret_s32(ctx, frame_count_of(rdram, a0(ctx)));
}

// ---- Draw switches ----------------------------------------------------------------

// instance_set_flash_color(index, red, green, blue).
TALVEX_ROUTINE(instance_set_flash_color) {
    const std::uint32_t record = record_of(ctx);
    store_u16(rdram, record + instance::flash_colour, static_cast<std::uint16_t>(a1(ctx)));
    store_u16(rdram, record + instance::flash_colour + 2, static_cast<std::uint16_t>(a2(ctx)));
    store_u16(rdram, record + instance::flash_colour + 4, static_cast<std::uint16_t>(a3(ctx)));
}

TALVEX_ROUTINE(instance_set_link) {
    store_u16(rdram, record_of(ctx) + instance::link, static_cast<std::uint16_t>(a1(ctx)));
}

TALVEX_ROUTINE(instance_set_shadow) {
    set_byte(rdram, ctx, instance::shadow);
}

// instance_set_glyph_code(index, code): result the code.
TALVEX_ROUTINE(instance_set_glyph_code) {
    set_byte(rdram, ctx, instance::glyph_code);
    ret_u32(ctx, a1(ctx));
}

TALVEX_ROUTINE(instance_set_glyph_color) {
    set_byte(rdram, ctx, instance::glyph_colour);
}

// instance_set_visible(index, visibility): result the visibility.
TALVEX_ROUTINE(instance_set_visible) {
    set_byte(rdram, ctx, instance::visibility);
    ret_u32(ctx, a1(ctx));
}

TALVEX_ROUTINE(instance_is_visible) {
    ret_u32(ctx, load_u8(rdram, record_of(ctx) + instance::visibility));
}

TALVEX_ROUTINE(instance_set_sequence_mode) {
    set_byte(rdram, ctx, instance::sequence_mode);
}

TALVEX_ROUTINE(instance_get_sequence_mode) {
    ret_u32(ctx, load_u8(rdram, record_of(ctx) + instance::sequence_mode));
}

// instance_set_render_kind(index, kind): result the kind.
TALVEX_ROUTINE(instance_set_render_kind) {
    set_byte(rdram, ctx, instance::render_kind);
    ret_u32(ctx, a1(ctx));
}

// Two entry points with one behaviour: the render kind.
TALVEX_ROUTINE(instance_get_render_kind) {
    ret_u32(ctx, load_u8(rdram, record_of(ctx) + instance::render_kind));
}
TALVEX_ROUTINE(instance_render_kind) {
    ret_u32(ctx, load_u8(rdram, record_of(ctx) + instance::render_kind));
}
