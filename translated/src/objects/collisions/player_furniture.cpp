// The player character against pick-ups and the arena's props: weapons,
// lives, the companion, speed, items and letters; teleport pads, wave
// warps, barriers, solid blocks and the props that hurt on contact.
#include "collision_steps.h"

#include "translated/game/players.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::collisions;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

namespace pr = players::player_record;
namespace gr = flow::game_record;

constexpr std::uint32_t furniture_immune_flags = players::flag_power_up | players::flag_invulnerable;
// Doubles as the "already taken" mark: collide_class2_class7 sets it on a pick-up that stays in
// the world and ignores later contacts with one that carries it.
constexpr std::uint32_t collected_animation = 3;
constexpr std::uint32_t highest_pickup_type = 15;
// Returned as the contact's result when the pick-up, the second party, is to go at once; a result
// of 0 leaves it in place.
constexpr std::uint32_t pickup_removed = 0x20;
constexpr std::int32_t weapon_cue = 108;
constexpr std::int32_t life_cue = 98;
constexpr std::int32_t companion_cue = 106;
constexpr std::int32_t no_cue = -1;

constexpr std::uint32_t pad_type = 8;
constexpr std::uint32_t warp_type = 9;
constexpr std::uint32_t barrier_type = 13;
constexpr std::uint32_t arriving_animation = 6;
constexpr std::uint32_t departing_animation = 7;
// Both pauses are compared with the clock since the record's time_stamp: up to 500 units no pad
// works, and up to 5000 the pad last chosen as destination does not.
constexpr std::uint32_t pad_pause = 500;
constexpr std::uint32_t arrival_pad_pause = 5000;
// The candidate list's bound: later pads of the walk are passed over.
constexpr std::size_t teleport_candidate_limit = 105;
constexpr std::int32_t teleport_cue = 95;
constexpr std::int32_t warp_cue = 96;
constexpr std::uint32_t prop_hurt_pause = 500;
constexpr std::int32_t block_push_share = 100;

// The companion pick-up: the companion made when the player has none, then
// linked to the record and paid for in health. False when none exists.
bool companion_pickup(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t character, std::uint32_t record) {
    // A player who already has a companion keeps it: nothing new is created, but the link is
    // written again and the health boost below is still given.
    if (load_u32(rdram, record + pr::companion_object) == 0) {
        const std::uint32_t definition = definitions::class6_record::at(collisions::companion_pickup_index);
        store_u32(rdram, record + pr::companion_object,
            call(rdram, ctx, object_create, class_companion, definition, position_of(character)).v0_u32());
    }
    const std::uint32_t companion = load_u32(rdram, record + pr::companion_object);
    // Creation gave nothing. The record's field stays 0, so a later pick-up tries again, and no
    // health is added.
    if (companion == 0) {
        return false;
    }
    // The companion's parent is the player's record, not the character object; the character is
    // reached through the record's object field.
    store_u32(rdram, companion + object_record::parent, record);
    const std::uint32_t owner = load_u32(rdram, record + pr::object);
    // The boost word counts in steps of 256 health units, so a word of 2 adds 512 to the 16-bit
    // health field.
    const std::int32_t boost = mul32(load_s32(rdram, objects::companion_health_boost_word), 256);
    store_u16(rdram, owner + object_record::health, static_cast<std::uint16_t>(add32(health_of(rdram, owner), boost)));
    return true;
}

// The pads a teleport from `pad` may reach, in the object list's order.
std::size_t pads_to_reach(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t pad, std::array<std::uint32_t, teleport_candidate_limit>& out) {
    std::size_t n = 0;
    // The size test comes before each step, so the write to out[n++] stays within the array
    // however many pads the list holds.
    for (std::uint32_t x = load_u32(rdram, object_list_head); x != 0 && n < out.size(); x = load_u32(rdram, x + object_record::next)) {
        // Pads in the out-of-play animation and the pad being left are no destinations. These
        // plain field tests come first, so the visibility routine is called just for the remaining
        // pads.
        if (load_u8(rdram, x + object_record::object_class) != class_prop || type_of(rdram, x) != pad_type ||
            animation_of(rdram, x) == animation_out_of_play || x == pad) {
            continue;
        }
        if (call(rdram, ctx, by_address::instance_is_visible, instance_of(rdram, x)).v0_u32() == 0) {
            continue;
        }
        out[n++] = x;
    }
    return n;
}

void pad_teleport(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t pad, std::uint32_t character) {
    const std::uint32_t record = character_record(rdram, character);
    // The unsigned difference stays right when the clock wraps: a stamp of 0xFFFFFF9C and a clock
    // of 100 give 200.
    const std::uint32_t since_departure = clock_now(rdram) - load_u32(rdram, record + pr::time_stamp);
    const std::uint8_t animation = animation_of(rdram, character);
    // Contact with a pad can repeat while the character stands on it, so a teleport in progress,
    // or one begun up to 500 units ago, must not start another.
    if (since_departure <= pad_pause || animation == arriving_animation || animation == departing_animation) {
        return;
    }
    // Keeps an arriving character from being sent off again by the pad it lands on. At 3000 units
    // after departure that pad is ignored while a different pad works; from 5001 units it works
    // too.
    if (pad == load_u32(rdram, record + collisions::player_teleport_pad) && since_departure <= arrival_pad_pause) {
        return;
    }
    std::array<std::uint32_t, teleport_candidate_limit> candidates {};
    const std::size_t n = pads_to_reach(rdram, ctx, pad, candidates);
    // Leaves before anything is changed, and keeps random_below from being asked for a number out
    // of an empty range.
    if (n == 0) {
        return;
    }
    const std::uint32_t destination = candidates[static_cast<std::size_t>(random_below(rdram, ctx, static_cast<std::int32_t>(n)))];
    play_cue(rdram, ctx, teleport_cue);
    // Just the choice is recorded here. The character is set on the departure pad below and
    // stopped, and the rest is left to the callback at the end of the departing animation.
    store_u32(rdram, record + collisions::player_teleport_pad, destination);
    store_u32(rdram, record + pr::time_stamp, clock_now(rdram));
    set_animation(rdram, ctx, character, departing_animation, 1);
    take_position_of(rdram, character, pad);
    show_at_position(rdram, ctx, character);
    store_u32(rdram, character + object_record::vel_y, 0);
    store_u32(rdram, character + object_record::vel_x, 0);
    arm_anim_callback(rdram, ctx, character, address_of::anim_end_teleport_arrive, callback_at_end);
}

// A wave warp: a random step up or down the wave list, stopping before a
// wave that cannot be chosen and kept within the list; a step that lands
// on the current wave does nothing.
void wave_warp(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t prop) {
    const std::uint32_t target_word = game_record_field(gr::jump_target);
    const std::uint32_t count_word = game_record_field(gr::jump_count);
    // A nonzero jump count means a warp is already under way; a second contact must not draw again
    // and replace its target.
    if (animation_of(rdram, prop) == animation_out_of_play || load_s32(rdram, count_word) != 0) {
        return;
    }
    // Two independent draws from 0 to 3: entry u supplies just the sign, from its first halfword,
    // and entry v the distance, from its second. The sign and size of a step can therefore come
    // from different entries.
    const std::uint32_t u = static_cast<std::uint32_t>(random_draw(rdram, ctx)) & 3;
    const std::uint32_t v = static_cast<std::uint32_t>(random_draw(rdram, ctx)) & 3;
    const std::int32_t sign_source = load_s16(rdram, collisions::warp_table + collisions::warp_entry_size * u);
    const std::int32_t m = load_s16(rdram, collisions::warp_table + collisions::warp_entry_size * v + 2);
    const std::int32_t step = sign_source < 0 ? neg32(m) : m;
    const std::int32_t current = load_s32(rdram, game_record_field(gr::wave_index));
    std::int32_t target = current;
    store_u32(rdram, target_word, target);
    const std::int32_t direction = step < 0 ? -1 : 1;
    const std::int32_t steps = step < 0 ? neg32(step) : step;
    // Walks one wave at a time so that it cannot jump over a refused one. From wave 5 with a step
    // of -3 it tries 4, 3 and 2; if 3 is refused, the target stays 4.
    for (std::int32_t i = 0; i < steps; ++i) {
        const std::int32_t next = add32(target, direction);
        if (call(rdram, ctx, selection_table_get, next).v0_u32() == 0) {
            break;
        }
        target = next;
        store_u32(rdram, target_word, target);
    }
    const std::int32_t last = sub32(load_s32(rdram, definitions::definition_list_length), 1);
    if (target > last) {
        target = last;
        store_u32(rdram, target_word, target);
    }
    if (target < 0) {
        target = 0;
        store_u32(rdram, target_word, target);
    }
    // Covers a zero step, a first wave refused and a clamp back to the start. The target word then
    // holds the current wave, but the count stays 0, so a later contact can draw again.
    if (target == current) {
        return;
    }
    store_u32(rdram, flow::game_state_words::play_substate, static_cast<std::uint32_t>(flow::play_wave_cleared));
    store_u32(rdram, flow::game_state_words::phase, 0);
    // The signed distance, -1 for a warp from 5 to 4. It cannot be 0 here, which is what makes the
    // test at the top of this function hold off further warps.
    store_u32(rdram, count_word, sub32(target, current));
    play_cue(rdram, ctx, warp_cue);
}

// A prop that hurts: unless it is falling already or the wave froze less
// than 500 units ago, then knocked out. One knocked out earlier in the same
// pass (falling already) is not knocked out again: the arena's tally of its
// type is lowered once.
void hurting_prop(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t prop, std::uint32_t character) {
    if (animation_of(rdram, prop) == animation_out_of_play) {
        return;
    }
    const std::uint32_t since_freeze = clock_now(rdram) - load_u32(rdram, game_record_field(gr::freeze_stamp));
    // With a freeze at 10000, a contact at 10500 does not hurt and one at 10501 does. The pause
    // spares just the player: the prop is knocked out below either way.
    if (since_freeze > prop_hurt_pause) {
        call(rdram, ctx, player_take_hit, character, prop);
    }
    call(rdram, ctx, arena_prop_knock_out, prop, character);
}

} // namespace

// collide_class2_class7(player character, pick-up, contact points).
TALVEX_ROUTINE(collide_class2_class7) {
    const std::uint32_t character = a0(ctx);
    const std::uint32_t pickup = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t record = character_record(rdram, character);
    const std::uint32_t t = type_of(rdram, pickup);
    // A taken pick-up can stay in the world for its animation, and contact with it must not pay
    // out twice.
    if (animation_of(rdram, pickup) == collected_animation) {
        ret_u32(ctx, 0);
        return;
    }
    // The type is unsigned, so this one test bounds it; the letter shift below relies on t being
    // at most 15.
    if (t > highest_pickup_type) {
        call(rdram, ctx, by_address::fatal_report, collisions::pickup_type_message);
        ret_u32(ctx, 0);
        return;
    }
    bool removed = false;
    std::int32_t cue = no_cue;
    // Types 0 to 4 are stored directly as the weapon kind, and the shot count restarts at 0 even
    // when the same weapon is taken again.
    if (t <= 4) {
        store_u32(rdram, record + pr::weapon_kind, t);
        store_u32(rdram, record + pr::weapon_shots, 0);
        cue = weapon_cue;
    } else if (t == 5) {
        call(rdram, ctx, award_lives, 1, record);
        cue = life_cue;
        removed = true;
    } else if (t == 6) {
        // If no companion could be made, no cue plays and the pick-up is not removed at once, but
        // it still goes into the collected animation below.
        if (companion_pickup(rdram, ctx, character, record)) {
            cue = companion_cue;
            removed = true;
        }
    } else if (t == 7) {
        store_u32(rdram, record + pr::speed_bonus, add32(load_s32(rdram, record + pr::speed_bonus), 1));
        cue = weapon_cue;
    } else if (t <= 10) {
        // Types 8 to 10 fill the first empty slot, where 0 means empty, and play no cue.
        if (load_s32(rdram, record + pr::item_slot_a) == 0) {
            store_u32(rdram, record + pr::item_slot_a, t);
        } else if (load_s32(rdram, record + pr::item_slot_b) == 0) {
            store_u32(rdram, record + pr::item_slot_b, t);
        }
    } else {
        // Types 11 to 15 map to bits 0 to 4, so type 13 sets 0x04. A letter already held leaves
        // the bits unchanged.
        store_u8(rdram, record + pr::letter_bits, static_cast<std::uint8_t>(load_u8(rdram, record + pr::letter_bits) | (1u << (t - 11))));
        cue = life_cue;
    }
    // Pick-ups not removed through the result are marked as taken and stamped with the time; this
    // mark is what the test at the top looks for.
    if (!removed) {
        set_animation(rdram, ctx, pickup, collected_animation, 1);
        store_u32(rdram, pickup + object_record::stamp, clock_now(rdram));
    }
    if (cue != no_cue) {
        play_cue(rdram, ctx, cue);
    }
    ret_u32(ctx, removed ? pickup_removed : 0);
}

// collide_class1_class2(arena prop, player character, contact points). An
// immune player passes every prop untouched.
TALVEX_ROUTINE(collide_class1_class2) {
    const std::uint32_t prop = a0(ctx);
    const std::uint32_t character = a1(ctx);
    const std::uint32_t pa = a2(ctx);
    const std::uint32_t pp = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 0, 2);
    ret_u32(ctx, 0);
    // Comes before the type is looked at, so pads, warps and solid blocks have no effect on such a
    // player either, not just the props that hurt.
    if (has_flag(rdram, character, furniture_immune_flags)) {
        return;
    }
    switch (type_of(rdram, prop)) {
    case pad_type:
        pad_teleport(rdram, ctx, prop, character);
        break;
    case warp_type:
        wave_warp(rdram, ctx, prop);
        break;
    case 14:
    case 15:
        // The shares of 100 and 0 put the whole push on the character and leave the block where it
        // is. The character is passed first here, so the contact points are swapped to match.
        frame.call(objects_push_apart, character, prop, block_push_share, 0, pp, pa);
        break;
    case barrier_type:
        // A barrier touched outside its lane neither hurts nor is knocked out.
        if (call(rdram, ctx, object_in_lane, prop, character).v0_u32() == 0) {
            break;
        }
        hurting_prop(rdram, ctx, prop, character);
        break;
    default:
        hurting_prop(rdram, ctx, prop, character);
        break;
    }
    // Sets the result again, because the calls made by the handlers above run on the same context.
    ret_u32(ctx, 0);
}
