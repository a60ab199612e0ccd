// The helpers the collision routines share: the mutual damage step, pushing
// two objects apart from their contact points, pushing one out of a fixed
// square, the lane test, the effects placed at a contact, three
// animation-end callbacks, and the routines with the collision signature
// that nothing installs.
#include "collision_steps.h"

#include "translated/game/players.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::collisions;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::int32_t push_margin = 400;
constexpr std::int32_t lane_half_width = 500;
constexpr std::uint32_t arrival_animation = 6;
constexpr std::int32_t effect_instance_mode = 3;

std::int32_t radius_of(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, object + object_record::radius);
}

// The distance between two contact points (x and y), as the game takes it.
std::int32_t contact_distance(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t pa, std::uint32_t pb) {
    const std::int32_t dx = sub32(load_s32(rdram, pa), load_s32(rdram, pb));
    const std::int32_t dy = sub32(load_s32(rdram, pa + 4), load_s32(rdram, pb + 4));
    return call(rdram, ctx, by_address::int_sqrt, add32(mul32(dx, dx), mul32(dy, dy))).v0_s32();
}

// Starts a new effect the way its definition asks (the start call of its behaviour).
void start_effect(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t effect) {
    call(rdram, ctx, get_function(load_s32(rdram, definition_of(rdram, effect) + object_definition::behaviour)), effect, 1);
}

// Moves one coordinate of the object to the edge of the square when it lies
// inside it (not level with the fixed object) and shows the object there;
// a coordinate that stays is left alone and the instance is not moved.
void place_out_of_square(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t coordinate, std::int32_t fixed,
    std::int32_t d, std::int32_t half) {
    if (d > 0 && d < half) {
        store_u32(rdram, object + coordinate, add32(fixed, half));
    } else if (d < 0 && neg32(d) < half) {
        store_u32(rdram, object + coordinate, sub32(fixed, half));
    } else {
        return;
    }
    show_at_position(rdram, ctx, object);
}

} // namespace

// strength_exchange(a, b): each loses the other's health (negative counts as 0).
TALVEX_ROUTINE(strength_exchange) {
    const std::uint32_t a = a0(ctx);
    const std::uint32_t b = a1(ctx);
    for (const std::uint32_t o : {a, b}) {
        if (health_of(rdram, o) < 0) {
            store_u16(rdram, o + object_record::health, 0);
        }
    }
    const std::int32_t ha = health_of(rdram, a);
    const std::int32_t hb = health_of(rdram, b);
    store_u16(rdram, a + object_record::health, static_cast<std::uint16_t>(sub32(ha, hb)));
    store_u16(rdram, b + object_record::health, static_cast<std::uint16_t>(sub32(hb, ha)));
}

// objects_push_apart(a, b, share a, share b, contact a, contact b): when the
// contact points are closer than the radius sum, both are placed away from
// each other's contact point by their share of the overlap plus 400.
TALVEX_ROUTINE(objects_push_apart) {
    const std::uint32_t a = a0(ctx);
    const std::uint32_t b = a1(ctx);
    std::int32_t share_a = static_cast<std::int32_t>(a2(ctx));
    std::int32_t share_b = static_cast<std::int32_t>(a3(ctx));
    const std::uint32_t pa = arg_u32(rdram, ctx, 4);
    const std::uint32_t pb = arg_u32(rdram, ctx, 5);
    GuestStackFrame frame(rdram, ctx, 0);
    std::int32_t total = add32(share_a, share_b);
    if (total == 0) {
        share_a = add32(share_a, 1);
        share_b = add32(share_b, 1);
        total = 2;
    }
    const std::int32_t d = contact_distance(rdram, ctx, pa, pb);
    const std::int32_t r = add32(radius_of(rdram, a), radius_of(rdram, b));
    if (d >= r) {
        return;
    }
    set_flag(rdram, a, flag_hold_motion);
    set_flag(rdram, b, flag_hold_motion);
    const std::int32_t ax = load_s32(rdram, pa), ay = load_s32(rdram, pa + 4);
    const std::int32_t bx = load_s32(rdram, pb), by = load_s32(rdram, pb + 4);
    const std::int32_t angle = call(rdram, ctx, by_address::fixed_atan2, sub32(ay, by), sub32(ax, bx)).v0_s32();
    const std::int32_t push = add32(sub32(r, d), push_margin);
    const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, angle).v0_s32();
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, angle).v0_s32();
    // push x trig x share passes 32 bits with ordinary objects (a push of
    // 5245 with share 100 already does), which would throw A through B: the
    // products are taken in 64 bits, where they always fit (the push lies in
    // 401..65934 as the distance is never negative and the radius sum is
    // below 2^16; trig is at most 4096 in size, the share a 32-bit value).
    const std::int64_t scale = std::int64_t {total} * 4096;
    const auto part = [&](std::int32_t trig, std::int32_t share) {
        return static_cast<std::int32_t>(div_s64(std::int64_t {push} * trig * share, scale).quotient);
    };
    store_u32(rdram, a + object_record::pos_x, add32(ax, part(c, share_a)));
    store_u32(rdram, a + object_record::pos_y, add32(ay, part(s, share_a)));
    store_u32(rdram, b + object_record::pos_x, sub32(bx, part(c, share_b)));
    store_u32(rdram, b + object_record::pos_y, sub32(by, part(s, share_b)));
    show_at_position(rdram, ctx, a);
    show_at_position(rdram, ctx, b);
}

// object_push_out_of_square(moving, fixed): each axis on its own, the moving
// object goes to the edge of the square of half side 1.5 x the radius sum
// around the fixed one; an axis on which they are level is left alone.
TALVEX_ROUTINE(object_push_out_of_square) {
    const std::uint32_t m = a0(ctx);
    const std::uint32_t f = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t half = div_s32(mul32(6, add32(radius_of(rdram, m), radius_of(rdram, f))), 4).quotient;
    const std::int32_t fx = load_s32(rdram, f + object_record::pos_x);
    const std::int32_t fy = load_s32(rdram, f + object_record::pos_y);
    const std::int32_t dx = sub32(load_s32(rdram, m + object_record::pos_x), fx);
    const std::int32_t dy = sub32(load_s32(rdram, m + object_record::pos_y), fy);
    place_out_of_square(rdram, ctx, m, object_record::pos_x, fx, dx, half);
    place_out_of_square(rdram, ctx, m, object_record::pos_y, fy, dy, half);
}

// object_in_lane(a, b): 1 when b is within 500 of a across a's axis (y for a
// heading other than 0, x for heading 0).
TALVEX_ROUTINE(object_in_lane) {
    const std::uint32_t a = a0(ctx);
    const std::uint32_t b = a1(ctx);
    const std::uint32_t axis = heading_of(rdram, a) != 0 ? object_record::pos_y : object_record::pos_x;
    const std::int32_t d = sub32(load_s32(rdram, b + axis), load_s32(rdram, a + axis));
    const std::int32_t distance = d < 0 ? neg32(d) : d;
    ret_s32(ctx, distance < lane_half_width ? 1 : 0);
}

// effect_spawn_at_point(index, position): a class-9 effect of that
// definition at the position, started, on the floor's effect height.
TALVEX_ROUTINE(effect_spawn_at_point) {
    const std::uint32_t index = a0(ctx);
    const std::uint32_t position = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t effect = call(rdram, ctx, object_create, class_effect, definitions::class9_record::at(index), position).v0_u32();
    if (effect == 0) {
        return;
    }
    start_effect(rdram, ctx, effect);
    store_u32(rdram, effect + object_record::pos_z, collisions::contact_effect_height);
    call(rdram, ctx, by_address::instance_stub_a, instance_of(rdram, effect), effect_instance_mode);
    store_u32(rdram, effect + object_record::draw_routine, address_of::draw_object_sprite);
}

// effect_spawn_oriented(object): the oriented effect at the object, facing
// the object's heading (remainder by 4096, sign kept).
TALVEX_ROUTINE(effect_spawn_oriented) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t definition = definitions::class9_record::at(collisions::oriented_effect_index);
    const std::uint32_t effect = call(rdram, ctx, object_create, class_effect, definition, position_of(object)).v0_u32();
    if (effect == 0) {
        return;
    }
    start_effect(rdram, ctx, effect);
    const std::int32_t heading = div_s32(heading_of(rdram, object), 4096).remainder;
    store_u16(rdram, effect + object_record::heading, static_cast<std::uint16_t>(heading));
    store_u32(rdram, effect + object_record::draw_routine, address_of::draw_object_sprite);
    turn_instance(rdram, ctx, effect, heading);
}

// anim_end_teleport_arrive(object): the arrival animation on the player's
// destination pad, then walking on at the end of it.
TALVEX_ROUTINE(anim_end_teleport_arrive) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, object, arrival_animation, 1);
    const std::uint32_t player = load_u32(rdram, object + object_record::parent);
    const std::uint32_t pad = load_u32(rdram, player + collisions::player_teleport_pad);
    take_position_of(rdram, object, pad);
    show_at_position(rdram, ctx, object);
    store_u32(rdram, object + object_record::stamp, game_clock(rdram));
    arm_anim_callback(rdram, ctx, object, address_of::anim_end_resume_walk, callback_at_end);
}

TALVEX_ROUTINE(anim_end_start_anim3) {
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, a0(ctx), 3, 1);
}

TALVEX_ROUTINE(anim_end_start_anim0) {
    GuestStackFrame frame(rdram, ctx, 0);
    set_animation(rdram, ctx, a0(ctx), 0, 1);
}

// Collision routines nothing installs: the first object is freed at the
// sweep and keeps colliding this frame.
TALVEX_ROUTINE(collide_stub_one) {
    (void)rdram;
    ret_u32(ctx, 1);
}
TALVEX_ROUTINE(collide_stub_one_b) {
    (void)rdram;
    ret_u32(ctx, 1);
}

// collision_overlap_report(a, b, contact a, contact b, out): writes 100 x
// the contact distance to out and traces it against the definitions' radius
// sources; the result is that ratio.
TALVEX_ROUTINE(collision_overlap_report) {
    const std::uint32_t a = a0(ctx);
    const std::uint32_t b = a1(ctx);
    const std::uint32_t pa = a2(ctx);
    const std::uint32_t pb = a3(ctx);
    const std::uint32_t out = arg_u32(rdram, ctx, 4);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t scaled = mul32(100, contact_distance(rdram, ctx, pa, pb));
    store_u32(rdram, out, scaled);
    const std::uint32_t da = definition_of(rdram, a);
    const std::uint32_t db = definition_of(rdram, b);
    const std::int32_t sources = add32(load_s16(rdram, da + object_definition::radius_source), load_s16(rdram, db + object_definition::radius_source));
    const std::int32_t q = div_s32(scaled, sources).quotient;
    call(rdram, ctx, by_address::debug_printf, collisions::overlap_report_format, load_s16(rdram, da + definitions::record::report_number),
        load_s16(rdram, db + definitions::record::report_number), q);
    ret_s32(ctx, q);
}
