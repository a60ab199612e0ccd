// Player hits: the loss of health, the companion's reaction, the short
// invulnerability after a hit, and the death, staged as a pose chosen by the
// attacker before the life is handed over. Also the companion's behaviour
// (it follows the player and shows its health in four bands).
#include "../behaviours/behaviour_steps.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace game_record = korvalis::game::flow::game_record;
namespace player_record = korvalis::game::players::player_record;

namespace {

// Set only on a hit the player survives, together with the stamp that holds the time of that hit.
constexpr std::uint32_t flag_invulnerable = 0x4000;
constexpr std::uint32_t latch_count = object_record::private_54;
constexpr std::uint32_t stun_time = object_record::private_4c;
// Written to the attacker's stun_time when the index 5 enemy captures the player.
constexpr std::int32_t stun_hold = 500;
// The bound is inclusive: at a health of exactly 256 the companion goes, at 257 it stays and plays
// its hurt animation.
constexpr std::int32_t companion_floor = 256;
constexpr std::int32_t band_unit = 256;
constexpr std::int32_t top_band = 3;
constexpr std::uint32_t hurt_animation = 6;
constexpr std::uint32_t death_animation = 1;
constexpr std::uint32_t attacker_pose = 3;
constexpr std::uint32_t attacker_feed = 4;
constexpr std::int16_t facing_up = 1024;
constexpr std::uint32_t flash = 200;
constexpr std::int32_t render_kind_held = 108;
constexpr std::int32_t render_kind_crushed = 109;
constexpr std::int32_t render_kind_sinking = 110;
constexpr std::uint32_t sinking_debris = 190;
constexpr std::uint32_t tail_offset = 0x08; // bytes 8..15 of an animation entry
constexpr std::uint32_t tail_size = 8;
// start_offset counts modulo this, so it runs from 0 to 4.
constexpr std::uint32_t start_points = 5;
constexpr std::int32_t spin_rate = 20;
constexpr std::int32_t playing = 3;

// These are the indices that have their own case in pose. The same numbers can occur in other
// classes, so test the object's class first.
bool is_capture_index(std::uint32_t i) {
    return i >= 5 && i <= 8;
}
// Two loads are needed: the object holds the address of its definition, and the index is a byte
// inside that definition.
std::uint32_t index_of(std::uint8_t* rdram, std::uint32_t object) {
    return load_u8(rdram, load_u32(rdram, object + object_record::definition) + object_definition::index);
}
// The load is signed because a hit can take health below zero, and the death test relies on seeing
// that.
std::int32_t health_at(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, object + object_record::health);
}
std::uint32_t instance_number(std::uint8_t* rdram, std::uint32_t object) {
    return static_cast<std::uint32_t>(load_s16(rdram, object + object_record::instance));
}
// The companion index that shows the health: 3 - band, the band 3 for 768 on.
std::int32_t health_band(std::int32_t health) {
    // A dying player's health may be far below 0: the band stays at 0 so
    // that the index names one of the four companions.
    const std::int32_t band = div_s32(health, band_unit).quotient;
    // The quotient alone would give 4 at a health of 1024, and 3 - 4 is no valid index, so the
    // upper end is capped. A health of 700 gives band 2, 255 gives band 0 and -300 is raised to 0.
    return health >= 4 * band_unit ? top_band : std::max(band, 0);
}

// Ends movement and turns the render instance to the heading stored in the object. A new heading
// must therefore be written before this call, as the face_up and stop pairs in pose do.
void stop(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    store_u32(rdram, object + object_record::speed, 0);
    store_u32(rdram, object + object_record::vel_x, 0);
    store_u32(rdram, object + object_record::vel_y, 0);
    turn_instance(rdram, ctx, object, heading_of(rdram, object));
}
// Copies position and heading from other into object, then passes the new position to the render
// instance. The heading only reaches the instance through the stop that pose calls next.
void take_place_of(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t other) {
    for (const std::uint32_t f : {object_record::pos_x, object_record::pos_y, object_record::pos_z}) {
        store_u32(rdram, object + f, load_u32(rdram, other + f));
    }
    store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(heading_of(rdram, other)));
    call(rdram, ctx, object_set_position, instance_number(rdram, object), position_of(object));
}
// The player definition's animation-n entry (shared by both players).
std::uint32_t player_animation(std::uint8_t* rdram, std::uint32_t player, std::uint32_t n) {
    // The definition holds a table of 4-byte entry addresses, so the result is the address of
    // entry n, not a copy. Writes through it change the shared entry.
    return load_u32(rdram, load_u32(rdram, player + object_record::definition) + object_definition::animations + 4 * n);
}
// The death animation from its start with the tail copied in first.
void die_with_tail(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t player, std::uint32_t tail) {
    // The copy overwrites bytes 8 to 15 of the shared death entry and they stay that way
    // afterwards. This works because each path through pose brings its own tail, so no death plays
    // with the tail of the one before. The copy has to come before the animation is started.
    call(rdram, ctx, by_address::game_memcpy, player_animation(rdram, player, death_animation) + tail_offset, tail, tail_size);
    set_animation(rdram, ctx, player, death_animation, 1);
}
void face_up(std::uint8_t* rdram, std::uint32_t object) {
    store_u16(rdram, object + object_record::heading, facing_up);
}
// Sets the render kind of the player's instance, links it to the attacker's instance and puts it
// on frame 1. Both objects need their instance numbers at this point. A second call simply
// replaces the kind, which the index 7 case uses.
void linked_pose(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t player, std::uint32_t attacker, std::int32_t kind) {
    const std::uint32_t n = instance_number(rdram, player);
    call(rdram, ctx, by_address::instance_set_render_kind, n, static_cast<std::uint32_t>(kind));
    call(rdram, ctx, by_address::instance_set_link, n, instance_number(rdram, attacker));
    call(rdram, ctx, by_address::instance_set_frame, n, 1u);
}
// The attacker of the held poses: faces up, its pose from the start, stopped
// on its first frame.
void attacker_holds(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t attacker) {
    // The heading comes first because stop turns the instance to whatever heading is stored. The
    // frame is set last, after the animation has been started.
    face_up(rdram, attacker);
    set_animation(rdram, ctx, attacker, attacker_pose, 1);
    stop(rdram, ctx, attacker);
    call(rdram, ctx, by_address::instance_set_frame, instance_number(rdram, attacker), 1u);
}

// Picks the death scene from the attacker's class and, for enemies, from its index. Each path
// starts the player's death animation through die_with_tail; they differ in the tail, in who is
// moved to whom, and in what the attacker does meanwhile.
void pose(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t player, std::uint32_t attacker) {
    // Shared by attackers that are neither props nor enemies, by index 8 and by the enemies
    // without a case of their own.
    const std::uint32_t common_tail = definitions::class2_part_copies[1];
    const std::uint8_t cls = load_u8(rdram, attacker + object_record::object_class);
    if (cls == class_prop) {
        die_with_tail(rdram, ctx, player, players::prop_death_tail);
        return;
    }
    if (cls != class_enemy) {
        die_with_tail(rdram, ctx, player, common_tail);
        return;
    }
    switch (index_of(rdram, attacker)) {
    case 5:
        // Here the player is moved onto the attacker; the default case does the opposite and moves
        // the attacker onto the player.
        take_place_of(rdram, ctx, player, attacker);
        stop(rdram, ctx, player);
        die_with_tail(rdram, ctx, player, players::capture_death_tail);
        set_animation(rdram, ctx, attacker, attacker_pose, 1);
        stop(rdram, ctx, attacker);
        // The attacker is not left in its pose: the callback at the end of the animation is
        // anim_end_stun_resume, with the hold time stored beside it.
        arm_anim_callback(rdram, ctx, attacker, korvalis::address_of::anim_end_stun_resume, callback_at_end);
        store_u32(rdram, attacker + stun_time, stun_hold);
        break;
    case 6:
    case 7: {
        face_up(rdram, player);
        stop(rdram, ctx, player);
        // The tail is taken from the player's own animation 0 entry instead of a separate table,
        // so the death animation carries bytes 8 to 15 of that entry.
        die_with_tail(rdram, ctx, player, player_animation(rdram, player, 0) + tail_offset);
        if (index_of(rdram, attacker) == 6) {
            linked_pose(rdram, ctx, player, attacker, render_kind_held);
        } else {
            linked_pose(rdram, ctx, player, attacker, render_kind_held);
            // Index 7 slows the death animation by dividing the rate in the shared entry by 4 as
            // an integer, so 30 becomes 7. This follows die_with_tail, so the animation has
            // already been started when the rate changes.
            const std::uint32_t entry = player_animation(rdram, player, death_animation);
            store_u16(rdram, entry + animation_record::rate,
                static_cast<std::int16_t>(div_s32(load_s16(rdram, entry + animation_record::rate), 4).quotient));
            call(rdram, ctx, by_address::instance_set_frame, instance_number(rdram, player), 1u);
            call(rdram, ctx, by_address::debris_burst, sinking_debris, player, 0u);
            // Replaces the held kind set above, and repeats the link and frame 1 after the debris
            // burst.
            linked_pose(rdram, ctx, player, attacker, render_kind_sinking);
        }
        // Common end for indices 6 and 7. Unlike index 8, these attackers also get a callback that
        // lets them walk on when their pose ends.
        attacker_holds(rdram, ctx, attacker);
        arm_anim_callback(rdram, ctx, attacker, korvalis::address_of::anim_end_resume_walk, callback_at_end);
        break;
    }
    case 8:
        face_up(rdram, player);
        stop(rdram, ctx, player);
        die_with_tail(rdram, ctx, player, common_tail);
        linked_pose(rdram, ctx, player, attacker, render_kind_crushed);
        attacker_holds(rdram, ctx, attacker);
        break;
    // The player dies where it stands and the attacker is placed on it, takes over its heading and
    // starts the feeding animation. Only the attacker is stopped here; player_die clears the
    // player's velocity afterwards.
    default:
        die_with_tail(rdram, ctx, player, common_tail);
        take_place_of(rdram, ctx, attacker, player);
        stop(rdram, ctx, attacker);
        set_animation(rdram, ctx, attacker, attacker_feed, 1);
        break;
    }
}

// The next listed player with lives in simultaneous play becomes current.
void hand_over(std::uint8_t* rdram, std::uint32_t record) {
    const std::uint32_t n = load_u32(rdram, game_record::field(game_record::players));
    // The distance from the start of the record table divided by the record size gives the
    // player's number, which serves as the starting place in the turn list.
    std::uint32_t position = (record - players::player_records) / player_record::size;
    store_u32(rdram, game_record::field(game_record::turn_position), position);
    // Goes round the list at most once, starting after the dead player and ending with that
    // player. With two entries and a start at 0 it tries 1, then 0. Position and current player
    // are written at each step, so if nobody has lives left the last entry tried stays current.
    // With an empty list the loop does not run and current_player is unchanged.
    for (std::uint32_t step = 0; step < n; ++step) {
        position = position + 1 >= n ? 0 : position + 1;
        store_u32(rdram, game_record::field(game_record::turn_position), position);
        const std::uint32_t listed = load_u32(rdram, game_record::field(game_record::turn_players) + 4 * position);
        store_u32(rdram, game_record::field(game_record::current_player), listed);
        if (load_s32(rdram, player_record::at(listed) + player_record::lives) > 0) {
            break;
        }
    }
}

} // namespace

// companion_take_hit(companion, health): the companion goes when the
// health is 256 or less (1), else shows the hurt animation (0).
TALVEX_ROUTINE(companion_take_hit) {
    const std::uint32_t companion = a0(ctx);
    const std::int32_t health = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    // A player without a companion passes 0 here, so player_take_hit needs no check of its own.
    if (companion == 0) {
        ret_u32(ctx, 0);
        return;
    }
    if (health <= companion_floor) {
        // The reference in the player's record is cleared along with the removal mark. Otherwise
        // the next hit would reach for a companion that is already on its way out.
        store_u8(rdram, companion + object_record::remove, remove_now);
        store_u32(rdram, load_u32(rdram, companion + object_record::parent) + player_record::companion_object, 0);
        ret_u32(ctx, 1);
        return;
    }
    set_animation(rdram, ctx, companion, hurt_animation, 1);
    arm_anim_callback(rdram, ctx, companion, korvalis::address_of::anim_end_resume_walk, callback_at_end);
    ret_u32(ctx, 0);
}

// player_take_hit(player, attacker): 1 when the player died.
TALVEX_ROUTINE(player_take_hit) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t attacker = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // Tested before anything else, so with the word set neither health nor companion nor stamp
    // changes.
    if (load_u32(rdram, flow::invincibility_word) != 0) {
        ret_u32(ctx, 0);
        return;
    }
    // The class is checked before the index because indices repeat between classes. Enemies 5 to 8
    // take their whole health off the player's and keep their own: 300 against 800 leaves the
    // player at -500. Other attackers go through strength_exchange.
    if (load_u8(rdram, attacker + object_record::object_class) == class_enemy && is_capture_index(index_of(rdram, attacker))) {
        store_u16(
            rdram, player + object_record::health, static_cast<std::int16_t>(sub32(health_at(rdram, player), health_at(rdram, attacker))));
    } else {
        call(rdram, ctx, by_address::strength_exchange, attacker, player);
    }
    const std::uint32_t record = load_u32(rdram, player + object_record::parent);
    // Must follow the loss of health, since the companion decides by what the player has left. Its
    // result is not used here.
    call(rdram, ctx, companion_take_hit, load_u32(rdram, record + player_record::companion_object),
        static_cast<std::uint32_t>(health_at(rdram, player)));
    // Surviving takes both health above 0 and fewer latched enemies than the limit. A player with
    // health left still dies once the latch count reaches the limit.
    if (health_at(rdram, player) > 0 && load_s32(rdram, player + latch_count) < load_s32(rdram, players::latch_limit_word)) {
        store_u32(rdram, player + object_record::flags, load_u32(rdram, player + object_record::flags) | flag_invulnerable);
        store_u32(rdram, player + object_record::stamp, load_u32(rdram, clock::game_time));
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, by_address::instance_set_flash_color, instance_number(rdram, player), flash, flash, flash);
    call(rdram, ctx, player_die, player, attacker);
    // The result is 1 even when player_die returns early because of the play sub-state.
    ret_u32(ctx, 1);
}

// player_die(player, attacker): the death pose and the hand-over of the
// life; only while the play sub-state is 3.
TALVEX_ROUTINE(player_die) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t attacker = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // In any other sub-state the routine leaves before touching the start offset, the pose or the
    // lives.
    if (load_s32(rdram, flow::game_state_words::play_substate) != playing) {
        return;
    }
    const std::uint32_t record = load_u32(rdram, player + object_record::parent);
    // Steps to the next start point and wraps, so 3 becomes 4 and 4 becomes 0.
    store_u8(rdram, record + player_record::start_offset,
        static_cast<std::uint8_t>((load_u8(rdram, record + player_record::start_offset) + 1) % start_points));
    // This callback belongs to the player; the ones armed inside pose belong to the attacker.
    arm_anim_callback(rdram, ctx, player, korvalis::address_of::anim_end_hold, callback_at_end);
    store_u32(rdram, player + object_record::stamp, load_u32(rdram, clock::game_time));
    pose(rdram, ctx, player, attacker);
    // Needed after pose because several of its paths, such as props and the default enemies, never
    // stop the player.
    store_u32(rdram, player + object_record::vel_x, 0);
    store_u32(rdram, player + object_record::vel_y, 0);

    const bool simultaneous = load_s32(rdram, game_record::field(game_record::play_mode)) == flow::play_mode_simultaneous;
    // Adds the lives of the first two entries in the turn list. The sum only counts in
    // simultaneous play, although it is read in each mode.
    const std::int32_t stocks =
        add32(load_s32(rdram, player_record::at(load_u32(rdram, game_record::field(game_record::turn_players))) + player_record::lives),
            load_s32(rdram, player_record::at(load_u32(rdram, game_record::field(game_record::turn_players) + 4)) + player_record::lives));
    const bool no_round = load_s32(rdram, waves::wave_record::field(waves::wave_record::round_index)) == -1;
    // Outside a round (index -1) the life is lost at once, unless simultaneous play still has more
    // than one life in total: a sum of 1 goes to player_life_lost, a sum of 2 to hand_over. During
    // a round, simultaneous play hands over whatever the sum, and the other modes do neither here.
    if (no_round && !(simultaneous && stocks > 1)) {
        call(rdram, ctx, by_address::instance_set_shadow, instance_number(rdram, player), 0u);
        call(rdram, ctx, player_life_lost);
    } else if (simultaneous) {
        hand_over(rdram, record);
    }
}

// companion_behaviour(companion, unused): follows the player, spins, and is
// replaced by the companion of the player's health band when the health
// falls into a lower band.
TALVEX_ROUTINE(companion_behaviour) {
    const std::uint32_t companion = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t record = load_u32(rdram, companion + object_record::parent);
    const std::uint32_t player = load_u32(rdram, record + player_record::object);
    // The position is copied afresh on each call, so the companion cannot drift from the player.
    // The record is written first, then the instance is moved to match.
    for (const std::uint32_t f : {object_record::pos_x, object_record::pos_y, object_record::pos_z}) {
        store_u32(rdram, companion + f, load_u32(rdram, player + f));
    }
    call(rdram, ctx, object_set_position, instance_number(rdram, companion), position_of(companion));
    call(rdram, ctx, object_attach, companion, player);
    // The angle comes straight from the game clock rather than from a running sum, so the spin
    // speed does not depend on how often this runs.
    turn_instance(rdram, ctx, companion, mul32(load_s32(rdram, clock::game_time), spin_rate));
    const std::int32_t band = health_band(health_at(rdram, player));
    const std::uint32_t n = static_cast<std::uint32_t>(top_band - band);
    // A health of 600 is band 2 and asks for index 1; below 256 it asks for index 3. The test is
    // for a different index, so a rise from band 1 to band 2 also swaps the companion, while a
    // return to the top band leaves the present one in place.
    if (band != top_band && n != index_of(rdram, companion)) {
        store_u8(rdram, companion + object_record::remove, remove_now);
        const std::uint32_t replacement =
            call(rdram, ctx, object_create, class_companion, definitions::class6_record::at(n), position_of(companion)).v0_u32();
        // Stored even when creation returned 0, so the record never keeps pointing at the
        // companion marked for removal.
        store_u32(rdram, record + player_record::companion_object, replacement);
        if (replacement != 0) {
            // The new companion finds its player through this field on its first run, so it must
            // be set here.
            store_u32(rdram, replacement + object_record::parent, record);
        }
    }
}

// object_hide_instance(object): hides its render instance; 1.
TALVEX_ROUTINE(object_hide_instance) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // Only the render instance is switched off; the object's own record is left as it is.
    call(rdram, ctx, by_address::instance_set_visible, instance_number(rdram, object), 0u);
    ret_u32(ctx, 1);
}
