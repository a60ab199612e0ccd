// Queries over the live object list: a random free spot on the arena floor
// for a spawn, the nearest object of a class to a point, and two objects'
// render instances turned towards each other.
#include "object_passes.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::objects_core;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::int32_t conflict_budget = 100;
constexpr std::int32_t exclusion = 3000;
constexpr std::uint32_t spawn_grid_cells = 3000;
constexpr std::int32_t spawn_grid_step = 18;
constexpr std::int32_t spawn_grid_origin = -27000;
constexpr std::uint32_t any_animation = 0xDEAD;
constexpr std::int32_t far_away = 0x7FFFFFFF;
constexpr std::int32_t full_turn = 4096;

std::int32_t random_coordinate(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t r = call(rdram, ctx, by_address::game_random).v0_u32() >> 3;
    return add32(mul32(static_cast<std::int32_t>(r % spawn_grid_cells), spawn_grid_step), spawn_grid_origin);
}

bool spawn_within(std::int32_t a, std::int32_t b, std::int32_t half_width) {
    const std::int32_t d = sub32(a, b);
    return (d < 0 ? neg32(d) : d) < half_width;
}

} // namespace

// spawn_pick_position(out, unused, player factor f): a random spot with no
// object within 3000 on both axes (3000 x (f x 30 / 10) for players). f = 0
// takes the first spot. 1 with the spot written, or 0 once 100 conflicts
// were met (the output untouched).
TALVEX_ROUTINE(spawn_pick_position) {
    const std::uint32_t out = a0(ctx);
    const std::int32_t f = static_cast<std::int32_t>(a2(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t player_exclusion = mul32(exclusion, mul32(f, 30) / 10);
    std::int32_t budget = conflict_budget;
    std::int32_t x;
    std::int32_t y;
    for (;;) {
        x = random_coordinate(rdram, ctx);
        y = random_coordinate(rdram, ctx);
        if (f == 0) {
            break;
        }
        bool conflict = false;
        for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
            const std::int32_t half_width = class_of(rdram, o) == class_player ? player_exclusion : exclusion;
            if (spawn_within(x, load_s32(rdram, o + object_record::pos_x), half_width) &&
                spawn_within(y, load_s32(rdram, o + object_record::pos_y), half_width)) {
                conflict = true;
                if (--budget == 0) {
                    ret_u32(ctx, 0);
                    return;
                }
            }
        }
        if (!conflict) {
            break;
        }
    }
    store_u32(rdram, out, static_cast<std::uint32_t>(x));
    store_u32(rdram, out + 4, static_cast<std::uint32_t>(y));
    store_u32(rdram, out + 8, 0);
    ret_u32(ctx, 1);
}

// object_find_nearest(point, class, first match, index limit, animation on
// the stack): the first qualifying object in list order, or the one nearest
// the point by |dx| + |dy| (the earlier one on a tie); 0 when none
// qualifies. A limit of 0 admits every definition index, an animation of
// 0xDEAD every animation.
TALVEX_ROUTINE(object_find_nearest) {
    const std::uint32_t point = a0(ctx);
    const std::uint8_t cls = static_cast<std::uint8_t>(a1(ctx));
    const std::uint32_t first = a2(ctx);
    const std::int32_t limit = static_cast<std::int32_t>(a3(ctx));
    const std::uint32_t animation = arg_u32(rdram, ctx, 4);
    const std::int32_t px = load_s32(rdram, point);
    const std::int32_t py = load_s32(rdram, point + 4);
    GuestStackFrame frame(rdram, ctx, 0);
    std::uint32_t nearest = 0;
    std::int32_t best = far_away;
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        if (class_of(rdram, o) != cls || (limit != 0 && definition_index(rdram, o) >= limit) ||
            (animation != any_animation && load_u8(rdram, o + object_record::animation) != animation)) {
            continue;
        }
        if (first != 0) {
            ret_u32(ctx, o);
            return;
        }
        const std::int32_t dx = call(rdram, ctx, by_address::game_abs, sub32(px, load_s32(rdram, o + object_record::pos_x))).v0_s32();
        const std::int32_t dy = call(rdram, ctx, by_address::game_abs, sub32(py, load_s32(rdram, o + object_record::pos_y))).v0_s32();
        const std::int32_t d = add32(dx, dy);
        if (d < best) {
            best = d;
            nearest = o;
        }
    }
    ret_u32(ctx, nearest);
}

// objects_face_each_other(a, offset a, b, offset b): a's instance turned
// towards b plus its offset, b's towards a plus its offset; the objects'
// headings stay.
TALVEX_ROUTINE(objects_face_each_other) {
    const std::uint32_t a = a0(ctx);
    const std::int32_t offset_a = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t b = a2(ctx);
    const std::int32_t offset_b = static_cast<std::int32_t>(a3(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t angle = call(rdram, ctx, by_address::fixed_atan2,
        sub32(load_s32(rdram, b + object_record::pos_y), load_s32(rdram, a + object_record::pos_y)),
        sub32(load_s32(rdram, b + object_record::pos_x), load_s32(rdram, a + object_record::pos_x)))
                                   .v0_s32();
    call(rdram, ctx, by_address::instance_set_rot_y, instance_of(rdram, a), div_s32(add32(angle, offset_a), full_turn).remainder);
    call(rdram, ctx, by_address::instance_set_rot_y, instance_of(rdram, b),
        div_s32(add32(add32(angle, offset_b), 2048), full_turn).remainder);
}
