// Homing trails: glowing class-5 missiles that fly straight for a while,
// then steer towards the current player in coarse steps on every second
// update of their last 120, and draw themselves as a fading ribbon through
// their last recorded positions. Each trail owns one of 24 ring buffers of
// 16 points while it lives.
//
// An expiring trail removes itself (draw word 0, removal byte 2): it is a
// class-5 object, so no class-0 tally of its definition index is touched.
// Without a current player object a trail does not steer that update.
#include "behaviour_steps.h"

#include "translated/game/camera.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace transform_block = korvalis::game::rendering::transform_block;

namespace {

constexpr std::uint32_t trail_definition_index = 7;
constexpr std::int32_t trail_life = 180;
constexpr std::int32_t trail_steering_life = 120;
constexpr std::int32_t trail_red_life = 20;
constexpr std::int32_t trail_launch_speed = 20;
constexpr std::int32_t trail_homing_speed = 30;
constexpr std::int32_t trail_steer_step = 300;
constexpr std::int32_t trail_ribbon_height = 400;
constexpr std::int32_t trail_render_units = 1400;
constexpr std::int32_t trail_most_points = 13;

// The draw routine's guest frame: the identity transform block, the
// identity matrix, the palette colour, the collected points (point 0 and
// j + 1 repeat their neighbours), one work vector and the four quad corners.
constexpr std::uint32_t trail_block_at = 0;
constexpr std::uint32_t trail_matrix_at = transform_block::translation + 12;
constexpr std::uint32_t trail_colour_at = trail_matrix_at + 36; // nine s32 entries
constexpr std::uint32_t trail_points_at = trail_colour_at + 4;
constexpr std::uint32_t trail_vector_at = trail_points_at + 12 * (trail_most_points + 2);
constexpr std::uint32_t trail_corners_at = trail_vector_at + 12;
constexpr std::uint32_t trail_draw_frame_size = trail_corners_at + 4 * 12;

// The slot of a trail's buffer word, or -1 when it names no trail buffer.
std::int32_t trail_slot(std::uint32_t buffer_word) {
    const std::int32_t offset = static_cast<std::int32_t>(buffer_word - trail_buffer::buffers);
    if (offset < 0 || offset % static_cast<std::int32_t>(trail_buffer::buffer_size) != 0) {
        return -1;
    }
    const std::int32_t slot = offset / static_cast<std::int32_t>(trail_buffer::buffer_size);
    return slot < static_cast<std::int32_t>(trail_buffer::buffer_count) ? slot : -1;
}
std::uint32_t trail_in_use_byte(std::int32_t slot) {
    return trail_buffer::in_use_bytes + static_cast<std::uint32_t>(slot);
}
// trunc(world x 1400 / K) x 12.
std::int32_t trail_render_coordinate(std::uint8_t* rdram, std::int32_t world) {
    const float k = load_f32(rdram, effect_scale_divisor);
    return mul32(trunc_f32_s32(static_cast<float>(world) * static_cast<float>(trail_render_units) / k), 12);
}
// Writes the three words of a point.
void trail_store_point(std::uint8_t* rdram, std::uint32_t at, std::int32_t x, std::int32_t y, std::int32_t z) {
    store_u32(rdram, at, x);
    store_u32(rdram, at + 4, y);
    store_u32(rdram, at + 8, z);
}

// One steering step towards the player: 300 units of angle to the side the
// player lies on (a player dead ahead counts as the negative side), then
// homing speed along the new heading.
void trail_steer(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t trail, std::uint32_t player) {
    GuestStackFrame frame(rdram, ctx, 8);
    call(rdram, ctx, by_address::object_bearing_to, player, trail, frame.data(), frame.data() + 4);
    const std::int32_t angle = load_s32(rdram, frame.data() + 4);
    const std::int32_t turned = add32(heading_of(rdram, trail), angle > 0 ? trail_steer_step : -trail_steer_step) & 0xFFF;
    head_and_move(rdram, ctx, trail, turned, trail_homing_speed);
}

} // namespace

// homing_trail_update(trail, start): counts the trail's life down, steers it
// on every second update of its last 120 and records one ribbon point per
// update. Nothing happens while the frame time is 0.
TALVEX_ROUTINE(homing_trail_update) {
    const std::uint32_t trail = a0(ctx);
    if (korvalis::objects_core::frame_time(rdram) == 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t player = current_player_object(rdram);
    const std::int32_t life = load_s32(rdram, trail + trail_buffer::life_left);
    if (life == 1) {
        store_u32(rdram, trail + trail_buffer::life_left, 0);
        store_u32(rdram, trail + object_record::draw_routine, 0);
        store_u8(rdram, trail + object_record::remove, remove_now);
        return;
    }
    const std::int32_t left = sub32(life, 1);
    store_u32(rdram, trail + trail_buffer::life_left, left);
    const std::int32_t toggle = sub32(load_s32(rdram, trail + trail_buffer::steer_toggle), 1);
    store_u32(rdram, trail + trail_buffer::steer_toggle, toggle);
    if (toggle < 0 && static_cast<std::uint32_t>(left) < static_cast<std::uint32_t>(trail_steering_life)) {
        store_u32(rdram, trail + trail_buffer::steer_toggle, 1);
        if (player != 0) {
            trail_steer(rdram, ctx, trail, player);
        }
    }
    const std::uint32_t buffer = load_u32(rdram, trail + trail_buffer::buffer);
    if (trail_slot(buffer) < 0) {
        return;
    }
    const std::int32_t n = load_s32(rdram, trail + trail_buffer::point_count);
    trail_store_point(rdram, buffer + trail_buffer::point_size * static_cast<std::uint32_t>(n & 15),
        trail_render_coordinate(rdram, load_s32(rdram, trail + object_record::pos_x)), trail_ribbon_height,
        trail_render_coordinate(rdram, load_s32(rdram, trail + object_record::pos_y)));
    store_u32(rdram, trail + trail_buffer::point_count, add32(n, 1));
}

// homing_trail_release(trail): frees the trail's buffer; a class-5 object
// without one (index 8, or never given a buffer) is left alone.
TALVEX_ROUTINE(homing_trail_release) {
    const std::uint32_t trail = a0(ctx);
    const std::int32_t slot = trail_slot(load_u32(rdram, trail + trail_buffer::buffer));
    if (slot < 0) {
        return;
    }
    store_u8(rdram, trail_in_use_byte(slot), 0);
    store_u32(rdram, trail + trail_buffer::point_count, 0);
    store_u32(rdram, trail + trail_buffer::steer_toggle, 0);
}

// homing_trail_create(source, heading offset): a new trail at the source,
// flying along the source's heading plus the offset (not wrapped) at launch
// speed; 0 when no buffer is free or no object could be created.
TALVEX_ROUTINE(homing_trail_create) {
    const std::uint32_t source = a0(ctx);
    const std::int32_t offset = static_cast<std::int16_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    std::int32_t slot = -1;
    for (std::uint32_t k = 0; k < trail_buffer::buffer_count; ++k) {
        if (load_u8(rdram, trail_buffer::in_use_bytes + k) == 0) {
            slot = static_cast<std::int32_t>(k);
            break;
        }
    }
    if (slot < 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t trail =
        call(rdram, ctx, object_create, class_enemy_shot, definitions::class45_record::at(trail_definition_index), position_of(source))
            .v0_u32();
    if (trail == 0) {
        ret_u32(ctx, 0);
        return;
    }
    for (std::uint32_t axis = 0; axis < 12; axis += 4) {
        store_u32(rdram, trail + object_record::pos_x + axis, load_u32(rdram, source + object_record::pos_x + axis));
    }
    store_u32(rdram, trail + object_record::draw_routine, address_of::homing_trail_draw);
    const std::int32_t heading = add32(offset, heading_of(rdram, source));
    store_u16(rdram, trail + object_record::heading, static_cast<std::int16_t>(heading));
    store_u32(rdram, trail + object_record::parent, source);
    store_u32(rdram, trail + object_record::speed, trail_launch_speed);
    set_velocity_from_heading(rdram, ctx, trail, heading_of(rdram, trail), trail_launch_speed);
    turn_instance(rdram, ctx, trail, heading_of(rdram, trail));
    store_u32(rdram, trail + object_record::behaviour, address_of::homing_trail_update);
    store_u8(rdram, trail_in_use_byte(slot), 1);
    store_u32(rdram, trail + trail_buffer::buffer, trail_buffer::buffers + trail_buffer::buffer_size * static_cast<std::uint32_t>(slot));
    store_u32(rdram, trail + trail_buffer::life_left, trail_life);
    store_u32(rdram, trail + trail_buffer::point_count, 0);
    store_u32(rdram, trail + trail_buffer::steer_toggle, 1);
    ret_u32(ctx, trail);
}

// homing_trail_draw(trail): the ribbon through the newest points (13 at
// most, fewer at long frames), fading towards its tail; red for the last 20
// updates of life. 1 when the vertex budget is used up, else 0. The quad
// emitter neither checks nor books the budget, so this routine does both.
TALVEX_ROUTINE(homing_trail_draw) {
    const std::uint32_t trail = a0(ctx);
    const std::uint32_t frame_time = korvalis::objects_core::frame_time(rdram);
    const std::uint32_t buffer = load_u32(rdram, trail + trail_buffer::buffer);
    const std::int32_t slot = trail_slot(buffer);
    if (frame_time == 0 || slot < 0 || load_u8(rdram, trail_in_use_byte(slot)) == 0 ||
        call(rdram, ctx, by_address::instance_is_visible, instance_of(rdram, trail)).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    GuestStackFrame frame(rdram, ctx, trail_draw_frame_size);
    const std::uint32_t base = frame.data();
    call(rdram, ctx, by_address::set_render_mode, 1);
    const std::int32_t budget = call(rdram, ctx, by_address::dl_budget_check).v0_s32();
    if (budget == -1) {
        ret_u32(ctx, 1);
        return;
    }
    trail_store_point(rdram, base + trail_block_at + transform_block::translation, 0, 0, 0);
    call(rdram, ctx, by_address::mtx3_identity, base + trail_matrix_at);
    call(rdram, ctx, by_address::dl_load_model_matrix, base + trail_block_at, base + trail_matrix_at);

    std::int32_t colour[3] = {255, 0, 0};
    if (load_s32(rdram, trail + trail_buffer::life_left) > trail_red_life) {
        call(rdram, ctx, by_address::palette_get_rgb, base + trail_colour_at, 1);
        for (std::uint32_t c = 0; c < 3; ++c) {
            colour[c] = load_u8(rdram, base + trail_colour_at + c);
        }
    }
    store_u32(rdram, rendering::alpha_level, 128);
    const std::int32_t count = load_s32(rdram, trail + trail_buffer::point_count);
    if (count < 2) {
        ret_u32(ctx, 0);
        return;
    }
    std::int32_t m = static_cast<std::int32_t>(400u / frame_time);
    if (frame_time > 80) {
        m = 5;
    } else if (frame_time < 27) {
        m = 14;
    }

    // Points 1..j, newest first, in view space.
    const std::uint32_t points = base + trail_points_at;
    const std::uint32_t vector = base + trail_vector_at;
    std::int32_t j = 0;
    for (std::int32_t i = sub32(count, 1); i >= 0 && i > sub32(count, m); --i) {
        const std::uint32_t point = buffer + trail_buffer::point_size * static_cast<std::uint32_t>(i & 15);
        for (std::uint32_t axis = 0; axis < 12; axis += 4) {
            const std::int32_t d = sub32(load_s32(rdram, point + axis), load_s32(rdram, camera_reference_point + axis));
            store_u32(rdram, vector + axis, d >> 1);
        }
        ++j;
        call(rdram, ctx, by_address::mtx3_mul_vec, points + 12 * static_cast<std::uint32_t>(j), camera::view_rotation_matrix, vector);
    }
    auto point_word = [&](std::int32_t k, std::uint32_t axis) {
        const std::int32_t at = k < 1 ? 1 : k > j ? j : k;
        return load_s32(rdram, points + 12 * static_cast<std::uint32_t>(at) + 4 * axis);
    };

    const std::uint32_t a = base + trail_corners_at;
    const std::uint32_t b = a + 12;
    const std::uint32_t previous_a = b + 12;
    const std::uint32_t previous_b = previous_a + 12;
    for (std::int32_t k = 1; k <= j; ++k) {
        const std::int32_t fade = 16 - (k - 1);
        call(rdram, ctx, by_address::effect_set_color, sra32(mul32(fade, colour[0]), 4), sra32(mul32(fade, colour[1]), 4),
            sra32(mul32(fade, colour[2]), 4));
        const std::int32_t dx = sra32(sub32(point_word(k - 1, 0), point_word(k + 1, 0)), 1);
        const std::int32_t dy = sra32(sub32(point_word(k - 1, 1), point_word(k + 1, 1)), 1);
        const std::int32_t x = point_word(k, 0);
        const std::int32_t y = point_word(k, 1);
        const std::int32_t z = point_word(k, 2);
        trail_store_point(rdram, a, sub32(x, dy), add32(y, dx), z);
        trail_store_point(rdram, b, add32(x, dy), sub32(y, dx), z);
        if (k >= 2) {
            call(rdram, ctx, by_address::draw_effect_quad, a, b, previous_a, previous_b);
        }
        for (std::uint32_t w = 0; w < 24; w += 4) {
            store_u32(rdram, previous_a + w, load_u32(rdram, a + w));
        }
    }
    call(rdram, ctx, by_address::dl_budget_reserve, sub32(load_s32(rdram, rendering::vertex_cursor), budget));
    ret_u32(ctx, 0);
}
