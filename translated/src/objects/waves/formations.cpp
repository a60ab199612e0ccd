// Timed formations of a round: each slot releases its entry's formations at
// the entry's interval; a formation's leader flies the entry's turned path,
// its followers keep their turned offsets around it; a leader at the path's
// end shrinks and spins away with its followers; a shot leader stops, its
// followers vanish, and the last leader of a slot shot down pays the token
// bonus with a popup.
#include "../../base/file_helpers.h"

#include "translated/game/clock.h"
#include "translated/game/collisions.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/rounds.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::rounds;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

struct FormationPoint {
    std::int32_t x;
    std::int32_t y;
};

std::int32_t formation_word(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field) {
    return load_s32(rdram, object + field);
}
void formation_set(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field, std::int32_t v) {
    store_u32(rdram, object + field, static_cast<std::uint32_t>(v));
}
void formation_still(std::uint8_t* rdram, std::uint32_t object) {
    store_u32(rdram, object + object_record::vel_x, 0);
    store_u32(rdram, object + object_record::vel_y, 0);
    store_u32(rdram, object + object_record::vel_z, 0);
}
std::int32_t formation_instance(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, object + object_record::instance);
}
void formation_turn(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t heading) {
    call(rdram, ctx, by_address::instance_set_rot_y, formation_instance(rdram, object), heading);
}

// Turns (x, y) by the 12-bit angle as rotate_point does, through a guest
// vector.
FormationPoint formation_rotate(std::uint8_t* rdram, cpu_context* ctx, FormationPoint p, std::int32_t angle) {
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t v = frame.data();
    store_u32(rdram, v, static_cast<std::uint32_t>(p.x));
    store_u32(rdram, v + 4, static_cast<std::uint32_t>(p.y));
    frame.call(by_address::rotate_point, v, v, angle);
    return {load_s32(rdram, v), load_s32(rdram, v + 4)};
}

// The path point of the entry's path, turned by the entry's angle.
FormationPoint turned_point(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t path, std::uint32_t entry, std::int32_t i) {
    const std::uint32_t at = round_path::point(path, static_cast<std::uint32_t>(i));
    return formation_rotate(rdram, ctx, {load_s32(rdram, at), load_s32(rdram, at + 4)}, load_s32(rdram, entry + round_entry::angle));
}

std::int32_t heading_between(std::uint8_t* rdram, cpu_context* ctx, FormationPoint a, FormationPoint b) {
    return call(rdram, ctx, by_address::fixed_atan2, sub32(b.y, a.y), sub32(b.x, a.x)).v0_s32();
}

std::uint32_t entry_path(std::uint8_t* rdram, std::uint32_t entry) {
    return round_path::at(load_u32(rdram, current_record_word), load_u32(rdram, entry + round_entry::path));
}

// Round data that would index past the record's groups, members, paths or
// points stops the game naming the round entry.
void check_entry(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t entry) {
    const std::uint32_t round = load_u32(rdram, current_record_word);
    const std::int32_t index = static_cast<std::int32_t>((entry - (round + round_record::entries)) / round_entry::size);
    const auto stop = [&](const char* what, std::int32_t value, std::int32_t high) {
        korvalis::files::stop_with_message(
            rdram, ctx, korvalis::files::message("timed_slot_step: round entry %d: %s %d is outside 0..%d", index, what, value, high));
    };
    const std::int32_t g = load_s32(rdram, entry + round_entry::group);
    if (g < 0 || g >= round_record::group_capacity) {
        stop("group index", g, round_record::group_capacity - 1);
    }
    const std::int32_t f = load_s32(rdram, entry + round_entry::path);
    if (f < 0 || f >= round_record::path_capacity) {
        stop("path index", f, round_record::path_capacity - 1);
    }
    const std::int32_t members = load_s32(rdram, round_group::at(round, static_cast<std::uint32_t>(g)) + round_group::member_count);
    if (members < 0 || members > round_group::member_capacity) {
        stop("member count", members, round_group::member_capacity);
    }
    const std::int32_t points = load_s32(rdram, round_path::at(round, static_cast<std::uint32_t>(f)) + round_path::point_count);
    if (points < 0 || points > round_path::point_capacity) {
        stop("point count", points, round_path::point_capacity);
    }
}

} // namespace

// rotate_point(out, in, angle): (x, y) turned by the 12-bit angle, with the
// fixed cosine and sine; in and out may be one vector.
TALVEX_ROUTINE(rotate_point) {
    const std::uint32_t out = a0(ctx);
    const std::uint32_t in = a1(ctx);
    const std::int32_t a = static_cast<std::int32_t>(a2(ctx) & 0xFFF);
    const std::int32_t x = load_s32(rdram, in);
    const std::int32_t y = load_s32(rdram, in + 4);
    const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, a).v0_s32();
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, a).v0_s32();
    store_u32(rdram, out, static_cast<std::uint32_t>(div_s32(add32(mul32(c, x), mul32(s, y)), 4096).quotient));
    store_u32(rdram, out + 4, static_cast<std::uint32_t>(div_s32(sub32(mul32(c, y), mul32(s, x)), 4096).quotient));
}

// rotate_offset_by_heading(out, in, heading): the offset turned by
// 1024 - heading, so that an offset along +x ends up along the heading's
// right-hand side.
TALVEX_ROUTINE(rotate_offset_by_heading) {
    const std::uint32_t heading = a2(ctx);
    call(rdram, ctx, by_address::rotate_point, a0(ctx), a1(ctx), (1024u - heading) & 0xFFF);
}

// timed_slot_step(n): the slot's timer runs down every call; while
// formations are left, one is released whenever the timer has run out.
// Result 1 while the slot still had formations to release.
TALVEX_ROUTINE(timed_slot_step) {
    const std::uint32_t n = a0(ctx) & 7;
    const std::int32_t timer = sub32(load_s32(rdram, timed_slots::timer(n)), load_s32(rdram, clock::frame_time));
    store_u32(rdram, timed_slots::timer(n), static_cast<std::uint32_t>(timer));
    const std::int16_t left = load_s16(rdram, timed_slots::left(n));
    if (left <= 0) {
        ret_u32(ctx, 0);
        return;
    }
    if (timer <= 0) {
        const std::uint32_t e = load_u32(rdram, timed_slots::entry(n));
        check_entry(rdram, ctx, e);
        const std::uint32_t group = round_group::at(load_u32(rdram, current_record_word), load_u32(rdram, e + round_entry::group));
        {
            GuestStackFrame frame(rdram, ctx, 0, 2);
            frame.call(by_address::formation_spawn, n, group, e, load_u32(rdram, e + round_entry::angle),
                load_u32(rdram, e + round_entry::x), load_u32(rdram, e + round_entry::y));
        }
        store_u16(rdram, timed_slots::left(n), static_cast<std::uint16_t>(left - 1));
        store_u32(rdram, timed_slots::timer(n), load_u32(rdram, e + round_entry::interval));
    }
    ret_u32(ctx, 1);
}

// formation_spawn(n, group, entry, angle, x offset, y offset): the group's
// members spawned by type at their offsets; the first leads along the
// entry's path from its turned first point, the others follow it. A leader
// that cannot be created sends no followers: without a leader they would
// stand in the arena as enemies for good.
TALVEX_ROUTINE(formation_spawn) {
    const std::uint32_t n = a0(ctx);
    const std::uint32_t group = a1(ctx);
    const std::uint32_t entry = a2(ctx);
    const std::int32_t xo = arg_s32(rdram, ctx, 4);
    const std::int32_t yo = arg_s32(rdram, ctx, 5);
    const std::uint32_t path = entry_path(rdram, entry);
    const std::int32_t count = load_s32(rdram, group + round_group::member_count);
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t at = frame.data();
    std::uint32_t leader = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        if (k > 0 && leader == 0) {
            break;
        }
        const std::uint32_t item = group + round_group::members + round_group::member_size * static_cast<std::uint32_t>(k);
        const std::int32_t ix = load_s32(rdram, item + 4);
        const std::int32_t iy = load_s32(rdram, item + 8);
        store_u32(rdram, at, static_cast<std::uint32_t>(add32(ix, xo)));
        store_u32(rdram, at + 4, static_cast<std::uint32_t>(add32(iy, yo)));
        store_u32(rdram, at + 8, 0);
        const std::uint32_t o = frame.call(korvalis::by_address::func_8001AF44, load_u32(rdram, item), at, 0).v0_u32();
        if (o == 0) {
            continue;
        }
        if (k == 0) {
            formation_set(rdram, o, object_record::behaviour, static_cast<std::int32_t>(address_of::formation_lead_path));
            formation_set(rdram, o, object_record::private_4c, 0);
            formation_set(rdram, o, object_record::private_50, 0);
            formation_set(rdram, o, object_record::private_54, static_cast<std::int32_t>(n));
            leader = o;
            const FormationPoint q0 = turned_point(rdram, ctx, path, entry, 0);
            const FormationPoint q1 = turned_point(rdram, ctx, path, entry, 1);
            store_u16(rdram, o + object_record::heading, static_cast<std::uint16_t>(heading_between(rdram, ctx, q0, q1)));
            formation_set(rdram, o, object_record::pos_x, q0.x);
            formation_set(rdram, o, object_record::pos_y, q0.y);
            frame.call(by_address::object_set_position, formation_instance(rdram, o), o + object_record::pos_x);
            frame.call(by_address::effect_spawn_at_point, appearance_effect, o + object_record::pos_x);
        } else {
            formation_set(rdram, o, object_record::behaviour, static_cast<std::int32_t>(address_of::formation_follow));
            formation_set(rdram, o, object_record::private_4c, ix);
            formation_set(rdram, o, object_record::private_50, iy);
            formation_set(rdram, o, object_record::parent, static_cast<std::int32_t>(leader));
            store_u16(rdram, o + object_record::heading, load_u16(rdram, leader + object_record::heading));
            formation_set(rdram, o, object_record::private_54, static_cast<std::int32_t>(n));
            frame.call(by_address::formation_follow, o);
        }
        formation_still(rdram, o);
        store_u32(rdram, o + object_record::bounds_exempt, entry);
    }
}

// formation_lead_path(object): the leader's step along its turned path;
// segments shorter than what is left of the step are passed over; entering
// the path's last point ends it in the shrinking spin. A segment of length
// 0 (reached only by a negative step) keeps the leader at its start.
TALVEX_ROUTINE(formation_lead_path) {
    const std::uint32_t o = a0(ctx);
    const std::uint32_t entry = load_u32(rdram, o + object_record::bounds_exempt);
    const std::uint32_t path = entry_path(rdram, entry);
    const std::int32_t points = load_s32(rdram, path + round_path::point_count);
    const auto length = [&](std::int32_t k) { return load_s32(rdram, round_path::segment_length(path, static_cast<std::uint32_t>(k))); };
    const std::int32_t speed = load_s32(rdram, entry + round_entry::speed);
    const std::int32_t step = mul32(mul32(speed, 15) / 100 / 2, 60);
    std::int32_t s = formation_word(rdram, o, object_record::private_4c);
    std::int32_t d = formation_word(rdram, o, object_record::private_50);
    if (step < sub32(length(s), d)) {
        d = add32(d, step);
    } else {
        std::int32_t r = sub32(add32(d, step), length(s));
        ++s;
        while (s < points - 1 && r >= length(s)) {
            r = sub32(r, length(s));
            ++s;
        }
        if (s >= points - 1) {
            call(rdram, ctx, by_address::formation_shrink_spin, o, 1);
            return;
        }
        d = r;
    }
    formation_set(rdram, o, object_record::private_4c, s);
    formation_set(rdram, o, object_record::private_50, d);
    const FormationPoint q0 = turned_point(rdram, ctx, path, entry, s);
    const FormationPoint q1 = turned_point(rdram, ctx, path, entry, s + 1);
    const std::int32_t len = length(s);
    std::int32_t x = q0.x;
    std::int32_t y = q0.y;
    if (len != 0) {
        x = add32(q0.x, mul32(sub32(q1.x, q0.x), d) / len);
        y = add32(q0.y, mul32(sub32(q1.y, q0.y), d) / len);
    }
    formation_set(rdram, o, object_record::pos_x, x);
    formation_set(rdram, o, object_record::pos_y, y);
    const std::int32_t heading = heading_between(rdram, ctx, q0, q1);
    store_u16(rdram, o + object_record::heading, static_cast<std::uint16_t>(heading));
    formation_turn(rdram, ctx, o, heading);
    formation_still(rdram, o);
}

// formation_follow(object): mirrors the leader: vanishes when it is removed
// or stopped, shrinks with it, else keeps its offset turned by the leader's
// heading.
TALVEX_ROUTINE(formation_follow) {
    const std::uint32_t o = a0(ctx);
    const std::uint32_t leader = load_u32(rdram, o + object_record::parent);
    if (leader == 0) {
        return;
    }
    const std::uint32_t routine = load_u32(rdram, leader + object_record::behaviour);
    if (load_u8(rdram, leader + object_record::remove) == remove_now) {
        call(rdram, ctx, by_address::formation_member_remove, o);
        return;
    }
    if (routine == address_of::formation_shrink_spin) {
        call(rdram, ctx, by_address::formation_shrink_spin, o, 1);
        return;
    }
    if (routine == address_of::formation_lead_stop) {
        call(rdram, ctx, by_address::formation_member_remove, o);
        return;
    }
    const std::int32_t heading = load_s16(rdram, leader + object_record::heading);
    store_u16(rdram, o + object_record::heading, static_cast<std::uint16_t>(heading));
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t v = frame.data();
    frame.call(by_address::rotate_offset_by_heading, v, o + object_record::private_4c, heading);
    formation_set(rdram, o, object_record::pos_x, add32(formation_word(rdram, leader, object_record::pos_x), load_s32(rdram, v)));
    formation_set(rdram, o, object_record::pos_y, add32(formation_word(rdram, leader, object_record::pos_y), load_s32(rdram, v + 4)));
    formation_set(rdram, o, object_record::pos_z, formation_word(rdram, leader, object_record::pos_z));
    frame.call(by_address::object_set_position, formation_instance(rdram, o), o + object_record::pos_x);
    formation_turn(rdram, ctx, o, heading);
    formation_still(rdram, o);
}

// formation_shrink_spin(object, start): the start call installs the
// shrinking spin; each later call scales the object down and spins it
// faster until it is removed below size 700.
TALVEX_ROUTINE(formation_shrink_spin) {
    const std::uint32_t o = a0(ctx);
    if (a1(ctx) != 0) {
        formation_set(rdram, o, object_record::behaviour, static_cast<std::int32_t>(address_of::formation_shrink_spin));
        formation_set(rdram, o, object_record::private_4c, 0);
        formation_set(rdram, o, object_record::private_50, shrink_start_size);
        formation_still(rdram, o);
        return;
    }
    const std::int32_t frame_time = load_s32(rdram, clock::frame_time);
    std::int32_t size = formation_word(rdram, o, object_record::private_50);
    const std::uint32_t definition = load_u32(rdram, o + object_record::definition);
    const float scale = static_cast<float>(mul32(size, load_s32(rdram, definition + object_definition::scale))) / shrink_scale_divisor;
    call(rdram, ctx, by_address::instance_set_scale, formation_instance(rdram, o), scale);
    size = sub32(size, mul32(shrink_rate, frame_time));
    if (size < 0) {
        size = 0;
    }
    formation_set(rdram, o, object_record::private_50, size);
    const std::int32_t spin = add32(formation_word(rdram, o, object_record::private_4c), frame_time);
    formation_set(rdram, o, object_record::private_4c, spin);
    const std::int32_t heading = add32(load_s16(rdram, o + object_record::heading), spin / 4) & 0xFFF;
    store_u16(rdram, o + object_record::heading, static_cast<std::uint16_t>(heading));
    formation_turn(rdram, ctx, o, heading);
    if (size < shrink_end_size) {
        call(rdram, ctx, by_address::formation_member_remove, o);
    }
}

// formation_lead_stop(object): a shot leader stands still.
TALVEX_ROUTINE(formation_lead_stop) {
    formation_still(rdram, a0(ctx));
}

// formation_member_remove(object): one live object of its type fewer; freed
// at the sweep, out of this frame's collisions.
TALVEX_ROUTINE(formation_member_remove) {
    const std::uint32_t o = a0(ctx);
    const std::uint32_t type = load_u8(rdram, load_u32(rdram, o + object_record::definition) + object_definition::index);
    store_u16(rdram, class0_live_count(type), static_cast<std::uint16_t>(load_s16(rdram, class0_live_count(type)) - 1));
    store_u8(rdram, o + object_record::remove, remove_now);
}

// formation_leader_hit(object, player record): a leader on its path stops;
// when the slot's required formations are all shot down, a bonus popup
// appears on the floor where it was hit and the player scores the token
// bonus; the popup steps up to the fifth.
TALVEX_ROUTINE(formation_leader_hit) {
    const std::uint32_t o = a0(ctx);
    const std::uint32_t player = a1(ctx);
    if (load_u32(rdram, o + object_record::behaviour) != address_of::formation_lead_path) {
        return;
    }
    formation_set(rdram, o, object_record::behaviour, static_cast<std::int32_t>(address_of::formation_lead_stop));
    const std::uint32_t n = load_u32(rdram, o + object_record::private_54) & 7;
    const std::int16_t shot = static_cast<std::int16_t>(load_s16(rdram, timed_slots::shot(n)) + 1);
    store_u16(rdram, timed_slots::shot(n), static_cast<std::uint16_t>(shot));
    if (shot < load_s16(rdram, timed_slots::required(n))) {
        return;
    }
    const std::int32_t z = formation_word(rdram, o, object_record::pos_z);
    formation_set(rdram, o, object_record::pos_z, 0);
    const std::int32_t step = load_s32(rdram, bonus_step_word);
    const std::uint32_t definition = definitions::class9_record::at(bonus_popup_first + static_cast<std::uint32_t>(step));
    const std::uint32_t bonus = call(rdram, ctx, by_address::object_create, class_effect, definition, o + object_record::pos_x).v0_u32();
    store_u32(rdram, bonus_step_word, static_cast<std::uint32_t>(step + 1 > bonus_step_cap ? bonus_step_cap : step + 1));
    formation_set(rdram, o, object_record::pos_z, z);
    call(rdram, ctx, by_address::add_score, load_u32(rdram, flow::game_record::field(collisions::token_bonus)), player);
    if (bonus != 0) {
        call(rdram, ctx, get_function(load_s32(rdram, definition + object_definition::behaviour)), bonus, 1);
    }
}
