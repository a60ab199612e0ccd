// Fakes of the game-rendering routines the object code calls besides the
// render instances: the camera record's setters and getters (which keep the
// record's fields as their descriptions say), the effects and their drawing,
// and the HUD text (the text objects and the fade are the model of
// harness/text_objects.h). Float arguments follow the calling convention: a
// leading float in f12 (a second one in f14), any other as its bit pattern
// in its integer slot.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/objects.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace camera_record = camera::camera_record;
namespace camera_integers = camera::camera_integers;
namespace object_record = objects::object_record;

// Stand-in addresses of the shot draw routines by render type (types 0..3,
// then one for 4 and above; negative types take type 0's).
constexpr std::uint32_t shot_draw_stand_in = 0x8000D000u;

void store_camera_f32(std::uint8_t* rdram, std::uint32_t offset, float v) {
    store_f32(rdram, camera_record::field(offset), v);
}
void store_camera_word(std::uint8_t* rdram, std::uint32_t offset, std::int32_t v) {
    store_u32(rdram, camera_record::field(offset), static_cast<std::uint32_t>(v));
}
void store_integer(std::uint8_t* rdram, std::uint32_t offset, std::int32_t v) {
    store_u32(rdram, camera_integers::field(offset), static_cast<std::uint32_t>(v));
}
// Copies `count` words of the camera record to the addresses in a0.. .
void copy_camera_words(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t offset, int count) {
    for (int k = 0; k < count; ++k) {
        store_u32(rdram, arg_u32(rdram, ctx, k), load_u32(rdram, camera_record::field(offset + 4 * static_cast<std::uint32_t>(k))));
    }
}

void set_camera_target(std::uint8_t* rdram, cpu_context* ctx) {
    const float p[3] = {f12(ctx), f14(ctx), std::bit_cast<float>(a2(ctx))};
    const float integer_sign[3] = {1.0f, -1.0f, 1.0f};
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_camera_f32(rdram, camera_record::point + 4 * k, p[k]);
        store_camera_f32(rdram, camera_record::point_copy + 4 * k, p[k]);
        store_integer(rdram, camera_integers::point + 4 * k, trunc_f32_s32(integer_sign[k] * p[k] * 12.0f));
    }
}

void shift_digits(std::uint8_t* rdram, cpu_context* ctx, std::uint8_t first, std::uint8_t last, int by) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t i = 0; s != 0; ++i) {
        const std::uint8_t c = load_u8(rdram, s + i);
        if (c == 0) {
            break;
        }
        if (c >= first && c <= last) {
            store_u8(rdram, s + i, static_cast<std::uint8_t>(c + by));
        }
    }
    ret_u32(ctx, s);
}

const harness::NeighbourList scene_service_fakes {
    // ---- Camera record -------------------------------------------------------
    HARNESS_NEIGHBOUR(camera_set_view_mode, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            store_camera_word(rdram, camera_record::mode, static_cast<std::int32_t>(a0(ctx)));
            store_camera_word(rdram, camera_record::mode_companion, static_cast<std::int32_t>(a1(ctx)));
            ret_u32(ctx, a0(ctx));
        }),
    HARNESS_NEIGHBOUR(camera_get_view_mode, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) { ret_u32(ctx, load_u32(rdram, camera_record::field(camera_record::mode))); }),
    HARNESS_NEIGHBOUR(camera_set_aux, 1,
        [](std::uint8_t* rdram, cpu_context* ctx) { store_camera_word(rdram, camera_record::aux, static_cast<std::int32_t>(a0(ctx))); }),
    HARNESS_NEIGHBOUR(camera_get_aux, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) { ret_u32(ctx, load_u32(rdram, camera_record::field(camera_record::aux))); }),
    // camera_shake(amplitude, axis mask 1 x, 2 y, 4 z).
    HARNESS_NEIGHBOUR(camera_shake, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            store_camera_f32(rdram, camera_record::shake_amplitude, static_cast<float>(static_cast<std::int32_t>(a0(ctx))));
            for (std::uint32_t k = 0; k < 3; ++k) {
                store_u8(rdram, camera_record::field(camera_record::shake_enables + k), static_cast<std::uint8_t>(a1(ctx) & (1u << k)));
            }
        }),
    // camera_set_target(x in f12, y in f14, z as bits in a2).
    HARNESS_NEIGHBOUR(camera_set_target, 3, set_camera_target),
    HARNESS_NEIGHBOUR(
        camera_get_target, 3, [](std::uint8_t* rdram, cpu_context* ctx) { copy_camera_words(rdram, ctx, camera_record::point, 3); }),
    // camera_set_rotation(a, b, c): radians a x K / 2048, and the masked
    // angles (b offset by half a turn).
    HARNESS_NEIGHBOUR(camera_set_rotation, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const float k = load_f32(rdram, camera::angle_to_radians);
            for (std::uint32_t i = 0; i < 3; ++i) {
                const auto angle = static_cast<std::int32_t>(arg_u32(rdram, ctx, static_cast<int>(i)));
                const float radians = static_cast<float>(angle) * k / 2048.0f;
                store_camera_f32(rdram, camera_record::rotation + 4 * i, radians);
                store_camera_f32(rdram, camera_record::rotation_copy + 4 * i, radians);
                store_integer(rdram, camera_integers::angles + 4 * i, (i == 1 ? add32(angle, 0x800) : angle) & 0xFFD);
            }
        }),
    HARNESS_NEIGHBOUR(
        camera_get_rotation, 3, [](std::uint8_t* rdram, cpu_context* ctx) { copy_camera_words(rdram, ctx, camera_record::rotation, 3); }),
    HARNESS_NEIGHBOUR(
        camera_get_rot_x, 1, [](std::uint8_t* rdram, cpu_context* ctx) { copy_camera_words(rdram, ctx, camera_record::rotation, 1); }),
    HARNESS_NEIGHBOUR(
        camera_get_rot_y, 1, [](std::uint8_t* rdram, cpu_context* ctx) { copy_camera_words(rdram, ctx, camera_record::rotation + 4, 1); }),
    // camera_set_distance(d in f12).
    HARNESS_NEIGHBOUR(camera_set_distance, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            store_camera_f32(rdram, camera_record::distance, f12(ctx));
            store_integer(rdram, camera_integers::distance, trunc_f32_s32(f12(ctx)));
        }),
    HARNESS_NEIGHBOUR(camera_get_distance, 1,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            copy_camera_words(rdram, ctx, camera_record::distance, 1);
            ret_f32(ctx, load_f32(rdram, camera_record::field(camera_record::distance)));
        }),
    HARNESS_NEIGHBOUR(
        camera_set_lens, 0, [](std::uint8_t* rdram, cpu_context* ctx) { store_camera_f32(rdram, camera_record::lens, f12(ctx)); }),
    HARNESS_NEIGHBOUR(
        camera_set_scale, 0, [](std::uint8_t* rdram, cpu_context* ctx) { store_camera_f32(rdram, camera_record::scale, f12(ctx)); }),
    HARNESS_NEIGHBOUR(camera_stub, 0, {}),

    // ---- Effects and drawing ---------------------------------------------------
    // effect_spawn(source, kind): the effect object or 0; this fake makes
    // none (scripting a result stands in for one).
    HARNESS_NEIGHBOUR(effect_spawn, 2, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); }),
    HARNESS_NEIGHBOUR(effect_spawn_wall_hit, 1, {}),
    // object_bearing_to(source, target, distance out, angle out): the
    // distance between the two positions (x and y) and the signed 12-bit
    // angle from the target's heading to the direction of the source.
    HARNESS_NEIGHBOUR(object_bearing_to, 4,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t source = a0(ctx);
            const std::uint32_t target = a1(ctx);
            const double dx =
                load_s32(rdram, source + object_record::pos_x) - static_cast<double>(load_s32(rdram, target + object_record::pos_x));
            const double dy =
                load_s32(rdram, source + object_record::pos_y) - static_cast<double>(load_s32(rdram, target + object_record::pos_y));
            const auto direction = static_cast<std::int32_t>(std::lround(std::atan2(dy, dx) * 2048.0 / std::numbers::pi));
            const std::int32_t turn = (direction - load_s16(rdram, target + object_record::heading)) & 0xFFF;
            store_u32(rdram, a2(ctx), static_cast<std::uint32_t>(static_cast<std::int32_t>(std::hypot(dx, dy))));
            store_u32(rdram, a3(ctx), static_cast<std::uint32_t>(turn >= 2048 ? turn - 4096 : turn));
        }),
    HARNESS_NEIGHBOUR(render_type_draw_routine, 1,
        [](std::uint8_t*, cpu_context* ctx) {
            const auto type = static_cast<std::int32_t>(a0(ctx));
            const std::uint32_t bucket = type < 0 ? 0u : type > 4 ? 4u : static_cast<std::uint32_t>(type);
            ret_u32(ctx, shot_draw_stand_in + 0x10 * bucket);
        }),
    HARNESS_NEIGHBOUR(set_render_mode, 1, {}),
    // dl_budget_check(): the vertices in use; none in this fake.
    HARNESS_NEIGHBOUR(dl_budget_check, 0, [](std::uint8_t*, cpu_context* ctx) { ret_s32(ctx, 0); }),
    HARNESS_NEIGHBOUR(dl_budget_reserve, 1, {}),
    HARNESS_NEIGHBOUR(dl_load_model_matrix, 2, {}),
    HARNESS_NEIGHBOUR(effect_set_color, 3, {}),
    HARNESS_NEIGHBOUR(draw_ground_shadow, 4, {}),
    HARNESS_NEIGHBOUR(draw_ray_cross, 5, {}),
    HARNESS_NEIGHBOUR(instance_place_relative, 6, {}),
    HARNESS_NEIGHBOUR(draw_effect_quad, 4, {}),
    // draw_trail_segment(angle, size): one ring of a segmented body; it
    // checks the vertex budget and books its own 8 vertices, as the real
    // routine does.
    HARNESS_NEIGHBOUR(draw_trail_segment, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            if (call(rdram, ctx, korvalis::by_address::dl_budget_check).v0_s32() != -1) {
                call(rdram, ctx, korvalis::by_address::dl_budget_reserve, 8);
            }
        }),
    HARNESS_NEIGHBOUR(light_set_color, 4, {}),
    HARNESS_NEIGHBOUR(colour_table_init, 1, {}),
    HARNESS_NEIGHBOUR(colour_anim_apply, 2, {}),

    // ---- Text and status display ---------------------------------------------------
    HARNESS_NEIGHBOUR(hud_text, 15, {}),
    // digits_to_font_codes(string) and font_codes_to_digits(string): the
    // digits '0'..'9' become the codes 170..179 in place, and back; the
    // result is the string (0 for none).
    HARNESS_NEIGHBOUR(digits_to_font_codes, 1, [](std::uint8_t* rdram, cpu_context* ctx) { shift_digits(rdram, ctx, '0', '9', 122); }),
    HARNESS_NEIGHBOUR(font_codes_to_digits, 1, [](std::uint8_t* rdram, cpu_context* ctx) { shift_digits(rdram, ctx, 170, 179, -122); }),
};

} // namespace
