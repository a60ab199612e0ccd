// Effect objects: short-lived class-9 objects spawned at the object that
// caused them (kills, hits, wall impacts), aged once per frame by their
// behaviour and drawn by the routine stored in their first word; the effect
// colour words; the bounded random number the draw routines use; and the
// bearing and distance between two objects.
//
// Effects have no velocity, so the object system never moves their render
// instance again: they draw at the source's position at the spawn, even
// after the spawn routines change their own position words.
#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace object_record = objects::object_record;

namespace {

constexpr std::uint8_t remove_requested = 2;
constexpr std::int32_t heading_x_walls = 0;
constexpr std::int32_t heading_y_walls = 1024;

// effect_spawn's draw routines by kind; any other kind draws kind 0's ring.
constexpr std::array<std::uint32_t, 6> kind_routines {address_of::draw_effect_shock_ring, address_of::draw_effect_starburst,
    address_of::draw_effect_jagged_ring, address_of::draw_effect_star_ring, address_of::draw_effect_glow_band,
    address_of::draw_effect_cylinder};

// A new class-9 object of `definition` at the source's position, or 0.
std::uint32_t create_effect(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t definition, std::uint32_t source) {
    return call(rdram, ctx, by_address::object_create, objects::class_effect, definition, source + object_record::pos_x).v0_u32();
}

// Ground level, the lifetime behaviour and a full lifetime.
void start_lifetime(std::uint8_t* rdram, std::uint32_t effect) {
    store_u32(rdram, effect + object_record::behaviour, address_of::effect_lifetime);
    store_u32(rdram, effect + object_record::private_50, static_cast<std::uint32_t>(rendering::effect_lifetime_units));
}

} // namespace

// effect_lifetime(effect): one frame older; the remaining lifetime counts
// down by the frame's time and, once negative, asks for the removal.
TALVEX_ROUTINE(effect_lifetime) {
    const std::uint32_t e = a0(ctx);
    store_u32(rdram, e + object_record::private_4c, static_cast<std::uint32_t>(add32(load_s32(rdram, e + object_record::private_4c), 1)));
    const std::int32_t left = sub32(load_s32(rdram, e + object_record::private_50), load_s32(rdram, clock::frame_time));
    store_u32(rdram, e + object_record::private_50, static_cast<std::uint32_t>(left));
    if (left < 0) {
        store_u8(rdram, e + object_record::remove, remove_requested);
    }
}

// effect_spawn(source, kind): the effect of that kind at the source, or 0
// when the pool is full.
TALVEX_ROUTINE(effect_spawn) {
    const std::uint32_t source = a0(ctx);
    const std::uint32_t kind = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t e = create_effect(rdram, ctx, rendering::effect_definition, source);
    if (e != 0) {
        store_u32(rdram, e + object_record::pos_z, 0);
        start_lifetime(rdram, e);
        store_u32(rdram, e + object_record::draw_routine, kind < kind_routines.size() ? kind_routines[kind] : kind_routines[0]);
    }
    ret_u32(ctx, e);
}

// effect_spawn_wall_hit(source): the wall burst on the first wall (x low,
// x high, y low, y high) the source lies within its margin (+0x06) of,
// turned to face along that wall; away from every wall it keeps the
// source's place and takes a diagonal heading. 0 when the pool is full.
TALVEX_ROUTINE(effect_spawn_wall_hit) {
    const std::uint32_t source = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t e = create_effect(rdram, ctx, rendering::wall_hit_definition, source);
    if (e == 0) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, e + object_record::pos_z, 0);
    const std::int32_t margin = load_s16(rdram, source + object_record::radius);
    const std::int32_t x = load_s32(rdram, source + object_record::pos_x);
    const std::int32_t y = load_s32(rdram, source + object_record::pos_y);
    const std::int32_t instance = load_s16(rdram, e + object_record::instance);
    const std::int32_t low = sub32(margin, rendering::arena_wall);
    const std::int32_t high = sub32(rendering::arena_wall, margin);
    const auto on_wall = [&](std::int32_t heading, std::uint32_t field, std::int32_t wall) {
        call(rdram, ctx, instance_set_rot_y, instance, heading);
        store_u32(rdram, e + field, static_cast<std::uint32_t>(wall));
        store_u16(rdram, e + object_record::heading, static_cast<std::uint16_t>(heading));
    };
    if (x <= low) {
        on_wall(heading_x_walls, object_record::pos_x, -rendering::arena_wall);
    } else if (x >= high) {
        on_wall(heading_x_walls, object_record::pos_x, rendering::arena_wall);
    } else if (y <= low) {
        on_wall(heading_y_walls, object_record::pos_y, -rendering::arena_wall);
    } else if (y >= high) {
        on_wall(heading_y_walls, object_record::pos_y, rendering::arena_wall);
    } else {
        const std::int32_t heading = mul32(x, y) > 0 ? 512 : 1536;
        store_u16(rdram, e + object_record::heading, static_cast<std::uint16_t>(heading));
        call(rdram, ctx, instance_set_rot_y, instance, heading);
    }
    store_u32(rdram, e + object_record::draw_routine, address_of::draw_effect_wall_ring);
    start_lifetime(rdram, e);
    ret_u32(ctx, e);
}

// effect_set_color(red, green, blue).
TALVEX_ROUTINE(effect_set_color) {
    store_u32(rdram, rendering::effect_colour_red, a0(ctx));
    store_u32(rdram, rendering::effect_colour_green, a1(ctx));
    store_u32(rdram, rendering::effect_colour_blue, a2(ctx));
}

// random_in_range(p, q): a value from the lower bound up to below the upper
// one, whichever order they come in. Equal bounds leave no room: the random
// value is still drawn (the sequence moves on as for any call) and the bound
// is the answer.
TALVEX_ROUTINE(random_in_range) {
    const std::int32_t p = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t q = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t r = call(rdram, ctx, by_address::game_random).v0_s32();
    if (p == q) {
        ret_s32(ctx, p);
        return;
    }
    const std::int32_t low = p < q ? p : q;
    ret_s32(ctx, add32(low, div_s32(r, sub32(p < q ? q : p, low)).remainder));
}

// object_bearing_to(a, b, distance out, bearing out): where a lies seen from
// b, relative to b's heading (a signed 12-bit angle), and their distance in
// the ground plane. The sum of squares is formed in 64 bits: from 2^30 up
// (about 32768 units) the distance is 32768, as the square root reports it
// at the top of its range.
TALVEX_ROUTINE(object_bearing_to) {
    const std::uint32_t a = a0(ctx);
    const std::uint32_t b = a1(ctx);
    const std::uint32_t distance_out = a2(ctx);
    const std::uint32_t bearing_out = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t dx = sub32(load_s32(rdram, a + object_record::pos_x), load_s32(rdram, b + object_record::pos_x));
    const std::int32_t dy = sub32(load_s32(rdram, a + object_record::pos_y), load_s32(rdram, b + object_record::pos_y));
    const std::int32_t angle = call(rdram, ctx, by_address::fixed_atan2, dy, dx).v0_s32();
    const std::int32_t relative = sub32(angle, load_s16(rdram, b + object_record::heading));
    store_u32(rdram, bearing_out, call(rdram, ctx, by_address::angle_to_signed, relative).v0_u32());
    constexpr std::int64_t sqrt_top = std::int64_t {1} << 30;
    const std::int64_t squares = std::int64_t {dx} * dx + std::int64_t {dy} * dy;
    const std::int32_t distance =
        squares >= sqrt_top ? 32768 : call(rdram, ctx, by_address::int_sqrt, static_cast<std::int32_t>(squares)).v0_s32();
    store_u32(rdram, distance_out, static_cast<std::uint32_t>(distance));
}
