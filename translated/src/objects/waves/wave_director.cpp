// The wave director: once per frame of play it counts the live enemies,
// walks the group table, fires the groups whose trigger rule holds, spawns
// their objects, retires finished groups and wakes the next waiting group
// of the same class. Its result is what is left of the wave.
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::waves;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace game_record = korvalis::game::flow::game_record;

namespace {

// Tested with a strict less-than, so an elapsed time of 500 still counts as early and 501 does
// not.
constexpr std::uint32_t early_spawn_time = 501; // random positions near the players before this
constexpr std::uint32_t warm_up_time = 1000;    // added to the largest arrival time
constexpr std::uint32_t condition_start = 1001; // conditional groups wait this long
constexpr std::int32_t shake_meter_trigger = 2001;
constexpr std::uint32_t level_sound = 17;
constexpr std::uint32_t no_object = 0;

std::int32_t s16_at(std::uint8_t* rdram, std::uint32_t a) {
    return load_s16(rdram, a);
}
// The sum is cut back to 16 bits before it is stored, so a tally past 32767 would wrap to a
// negative value.
void add_s16(std::uint8_t* rdram, std::uint32_t a, std::int32_t delta) {
    store_u16(rdram, a, static_cast<std::int16_t>(add32(load_s16(rdram, a), delta)));
}
bool within(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return v >= lo && v <= hi;
}
// The current-player word is used directly as the index of the player record.
std::uint32_t current_player_record(std::uint8_t* rdram) {
    return players::player_record::at(load_u32(rdram, game_record::field(game_record::current_player)));
}

// Census of the live enemies by type; types 5-8, 33 and 34 are not counted.
struct Census {
    // One slot for each value a byte can hold, so a type read with load_u8 can index it without a
    // range check.
    std::array<std::int32_t, 256> by_type {};
    std::int32_t total = 0;
};
Census take_census(std::uint8_t* rdram) {
    Census c;
    // The object list is linked through guest addresses, and address 0 ends it; an empty list
    // leaves every count at zero.
    for (std::uint32_t o = load_u32(rdram, object_list_head); o != 0; o = load_u32(rdram, o + object_record::next)) {
        const std::uint32_t definition = load_u32(rdram, o + object_record::definition);
        if (load_u8(rdram, definition + object_definition::definition_class) != class_enemy) {
            continue;
        }
        const std::uint8_t t = load_u8(rdram, definition + object_definition::index);
        // Skipped types stay out of both by_type and total, so they neither hold back a timed
        // group that waits for an empty field nor add to the director's result.
        if (within(t, 5, 8) || t == 33 || t == 34) {
            continue;
        }
        ++c.by_type[t];
        ++c.total;
    }
    return c;
}

// Tests the condition code that a conditional group carries in its amount. The caller has to
// refuse codes outside 0 to 6 first, because the default branch would treat any other code as 6.
bool condition_holds(std::uint8_t* rdram, std::int32_t code, std::int32_t total) {
    switch (code) {
    case 0:
        return load_s32(rdram, current_player_record(rdram) + players::player_record::shake_meter) >= shake_meter_trigger;
    case 1:
        return total == 0;
    case 2:
        // A single type with a nonzero tally is enough to fail; spawn_class3 raises these tallies.
        for (std::uint32_t t = 0; t < definitions::class3_record::count; ++t) {
            if (s16_at(rdram, class3_live_count(t)) != 0) {
                return false;
            }
        }
        return true;
    case 3:
        return load_s32(rdram, game_record::field(game_record::boss_fight)) == 0;
    case 4: {
        std::int32_t sum = 0;
        for (std::uint32_t t = 0; t <= 4; ++t) {
            sum = add32(sum, s16_at(rdram, class0_live_count(t)));
        }
        return sum == 0;
    }
    case 5:
        // The flag bit has to be set as well: a class-1 total of zero alone does not satisfy the
        // condition.
        return (load_u32(rdram, level_summary::flags) & summary_word_class1) != 0 && s16_at(rdram, level_summary::class1_total) <= 0;
    default: { // 6
        const std::uint32_t current = load_u32(rdram, game_record::field(game_record::current_player));
        const std::uint32_t index = load_u32(rdram, game_record::field(game_record::turn_players) + 4 * current);
        // Holds at exactly one life, not at zero.
        return load_s32(rdram, players::player_record::at(index) + players::player_record::lives) == 1;
    }
    }
}

} // namespace

// spawn_class3(definition, position): a class-3 object, counted in its
// type's tally and started; the object or 0.
TALVEX_ROUTINE(spawn_class3) {
    const std::uint32_t definition = a0(ctx);
    const std::uint32_t position = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t object = call(rdram, ctx, object_create, class_creature, definition, position).v0_u32();
    // A failed creation leaves the tally untouched and returns 0. On success the tally goes up
    // before the behaviour runs, so the behaviour already finds the new object counted.
    if (object != 0) {
        add_s16(rdram, class3_live_count(load_u8(rdram, definition + object_definition::index)), 1);
        call(rdram, ctx, class3_behaviour, object, 1);
    }
    ret_u32(ctx, object);
}

// wave_director(): fires the wave's groups; the result counts the live
// enemies and what the pending enemy and boss groups still hold.
// One game routine, kept whole in that routine's order of steps.
TALVEX_ROUTINE(wave_director) {
    constexpr std::uint32_t position_size = 12;
    GuestStackFrame frame(rdram, ctx, position_size);
    // Three guest words for x, y and z. They live in the guest stack frame because the called
    // routines take the position by guest address.
    const std::uint32_t position = frame.data();

    // Taken once, before anything spawns. Later spawns in this pass update by_type by hand, while
    // total moves only when a timed group fires.
    Census census = take_census(rdram);
    std::int32_t total = census.total;
    std::int32_t result = total;
    const std::uint32_t elapsed = load_u32(rdram, clock::game_time) - load_u32(rdram, game_record::field(game_record::freeze_stamp));
    const std::uint32_t position_mode = elapsed < early_spawn_time ? 1 : 2;
    // Topped-up and trickle groups hold back until this time has passed: with a largest arrival
    // time of 3000 they can fire once elapsed is above 4000.
    const std::uint32_t warm_up = static_cast<std::uint32_t>(load_s32(rdram, definitions::largest_arrival_time_word)) + warm_up_time;
    const std::uint32_t count_word = wave_record::field(wave_record::group_count);

    // The group count is read again on each turn, so a change made by a routine called in the loop
    // takes effect in the same pass.
    for (std::uint32_t i = 0; static_cast<std::int32_t>(i) < load_s32(rdram, count_word); ++i) {
        const std::uint32_t g = wave_group::at(i);
        const std::uint8_t state = load_u8(rdram, g + wave_group::state);
        const std::uint8_t cls = load_u8(rdram, g + wave_group::object_class);
        const std::uint8_t kind = load_u8(rdram, g + wave_group::kind);
        const std::uint8_t type = load_u8(rdram, g + wave_group::type);
        const std::int32_t amount = s16_at(rdram, g + wave_group::amount);
        std::int32_t count = s16_at(rdram, g + wave_group::count);
        if (state == group_free) {
            continue;
        }
        if (state == group_waiting) {
            // Waiting groups cannot fire, but their enemies and bosses are still owed to the wave,
            // so they go into the result; a waiting topped-up boss group does not.
            if (cls == class_enemy || (cls == class_boss && kind != kind_topped_up)) {
                result = add32(result, count);
            }
            continue;
        }
        if (state != group_active) {
            call(rdram, ctx, by_address::fatal_report, director_state_message);
            return;
        }
        // Added before the group can spawn, so objects created in this pass are covered by the old
        // count here and by the census in the next pass. Active conditional groups are left out
        // and do not keep the result above zero.
        if ((cls == class_enemy || cls == class_boss) && kind != kind_conditional) {
            result = add32(result, count);
        }

        std::int32_t live = 0;
        switch (cls) {
        case class_enemy:
            // Types the census skips read as 0 here, unless an earlier group in this pass has
            // spawned some.
            live = census.by_type[type];
            break;
        case class_prop:
            live = s16_at(rdram, class1_live_count(type));
            break;
        case class_creature:
            live = s16_at(rdram, class3_live_count(type));
            break;
        case class_pickup:
            live = s16_at(rdram, class7_live_count(type));
            break;
        case class_boss:
            live = load_s32(rdram, game_record::field(game_record::boss_fight)) != 0 ? 1 : 0;
            break;
        case class_effect:
            live = 0;
            break;
        default:
            call(rdram, ctx, by_address::fatal_report, director_class_message);
            return;
        }

        // Read again for each group, since the spawns of earlier groups may have used up instance
        // slots.
        const std::int32_t slots = load_s32(rdram, rendering::instance_slot_count);
        bool fires = false;
        switch (kind) {
        case kind_topped_up:
            // The whole remaining count spawns at once, so room is checked for all of it and the
            // live number can end above amount: with 2 live, amount 3 and count 5, up to 7 result.
            fires = live < amount && elapsed > warm_up && add32(slots, count) < spawn_instance_limit;
            break;
        // The amount is a time in hundreds: 50 fires once elapsed passes 5000. An enemy group also
        // fires early when no counted enemy is left.
        case kind_timed:
            fires = ((total == 0 && cls == class_enemy) || elapsed > static_cast<std::uint32_t>(mul32(amount, 100))) &&
                add32(slots, count) < spawn_instance_limit;
            if (fires) {
                // Makes the field count as occupied, so the next timed enemy group in this pass
                // does not also fire early on the same empty field. Condition 1 sees the raised
                // total too.
                ++total;
            }
            break;
        case kind_trickle:
            // A trickle spawns one object per pass, so it needs room for just one, whatever its
            // count.
            fires = live <= amount && elapsed > warm_up && add32(slots, 1) < spawn_instance_limit;
            break;
        case kind_conditional:
            if (elapsed >= condition_start) {
                // For a conditional group the amount is a condition code, not a quantity, and it
                // is checked here because condition_holds does not refuse unknown codes.
                if (amount > 6 || amount < 0) {
                    call(rdram, ctx, by_address::fatal_report, director_condition_message);
                    return;
                }
                fires = condition_holds(rdram, amount, total);
            }
            break;
        case kind_random: {
            // An amount of 0 divides through the runtime's helper (the
            // processor's remainder) and play goes on.
            const std::int32_t frame_time = load_s32(rdram, clock::frame_time);
            // With no frame time no random number is drawn, so the random sequence does not
            // advance for this group.
            if (frame_time != 0) {
                const std::int32_t draw = sra32(call(rdram, ctx, by_address::game_random).v0_s32(), 3);
                const std::int32_t r = div_s32(draw, amount).remainder;
                // The chance grows with the frame time. With amount 50 and frame time 300,
                // remainders 0, 1 and 2 pass, since 3 * 100 is not below 300.
                fires = mul32(r, 100) < frame_time && add32(slots, count) < spawn_instance_limit;
            }
            break;
        }
        case kind_immediate:
            fires = true;
            break;
        default:
            break;
        }
        if (!fires) {
            continue;
        }

        // Fixed before the loop, because count itself drops as attempts succeed.
        const std::int32_t attempts = (kind == kind_trickle || cls == class_boss) ? 1 : count;
        for (std::int32_t a = 0; a < attempts; ++a) {
            const std::int16_t x = static_cast<std::int16_t>(s16_at(rdram, g + wave_group::x));
            const std::int16_t y = static_cast<std::int16_t>(s16_at(rdram, g + wave_group::y));
            // An x of -1 means no fixed place, and the marker is stored unscaled. Other
            // coordinates are kept in units of 256, so 4 becomes 1024.
            if (x == -1) {
                store_u32(rdram, position + 0, static_cast<std::uint32_t>(-1));
                store_u32(rdram, position + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(y)));
            } else {
                store_u32(rdram, position + 0, static_cast<std::uint32_t>(mul32(x, 256)));
                store_u32(rdram, position + 4, static_cast<std::uint32_t>(mul32(y, 256)));
            }
            store_u32(rdram, position + 8, 0);
            // A position is picked only when both coordinates are -1. If none is found the attempt
            // ends here, before the count is reduced.
            if (x == -1 && y == -1 && call(rdram, ctx, spawn_pick_position, position, 0u, position_mode).v0_u32() == 0) {
                continue; // abandoned
            }

            bool created_by_call = true; // the attempt asked a create routine
            std::uint32_t object = no_object;
            switch (cls) {
            case class_enemy: {
                const std::int32_t arrival = load_s32(rdram, definitions::class0_record::at(type) + definitions::record::arrival_time);
                // The arrival time is reduced to the same hundreds as amount: 4550 gives 45, so a
                // timed group with amount 45 takes this path. A woken group is compared by its
                // shifted amount.
                if (kind == kind_timed && amount == div_s32(arrival, 100).quotient) {
                    object = call(rdram, ctx, func_8001AF44, type, position, spawn_without_parent).v0_u32();
                    // The flag word is set before the sound starts, so later spawns stay silent
                    // while it is nonzero. Whether the object was created is not asked.
                    if (within(type, 25, 28) && load_u32(rdram, level_sound_flag_word) == 0) {
                        store_u32(rdram, level_sound_flag_word, 1);
                        call(rdram, ctx, by_address::play_sfx, level_sound, 0u, 1u, 0u);
                    }
                } else {
                    object = call(rdram, ctx, func_8001AF44, type, position, 0u).v0_u32();
                }
                if (object != 0) {
                    // Keeps the census current, so a later group of the same type in this pass
                    // sees the new enemy as live.
                    ++census.by_type[type];
                }
                break;
            }
            case class_prop:
                if (type == 8) {
                    // Nothing is created for this type, yet the attempt passes the object check
                    // below and still uses up one of the count.
                    created_by_call = false;
                } else {
                    object = call(rdram, ctx, spawn_random, definitions::class1_record::at(type), position).v0_u32();
                }
                break;
            case class_creature:
                object = call(rdram, ctx, spawn_class3, definitions::class3_record::at(type), position).v0_u32();
                break;
            case class_pickup:
                // With the tuning word at zero no pickup is created at all, but the group's count
                // is still spent.
                if (load_u32(rdram, class7_spawn_tuning_word) != 0 && !within(type, 8, 10)) {
                    object = call(rdram, ctx, object_create, class_pickup, definitions::class7_record::at(type), position).v0_u32();
                } else {
                    created_by_call = false;
                }
                break;
            case class_boss: {
                const std::uint32_t health = load_u32(rdram, current_player_record(rdram) + players::player_record::boss_health);
                created_by_call = false;
                // The boss starts with the health kept in the current player's record. A zero
                // result skips the count reduction.
                if (call(rdram, ctx, by_address::boss_start, type, position, health).v0_u32() == 0) {
                    continue; // abandoned
                }
                break;
            }
            default: // class 9
                if (type == 210 || type == 211 || within(type, 226, 235)) {
                    created_by_call = false;
                } else {
                    object = call(rdram, ctx, object_create, class_effect, definitions::class9_record::at(type), position).v0_u32();
                }
                break;
            }
            if (created_by_call) {
                if (object == 0) {
                    continue; // abandoned
                }
                // The definition is read back from the object, so one start call serves every
                // class that creates through a routine.
                const std::uint32_t definition = load_u32(rdram, object + object_record::definition);
                call(rdram, ctx, get_function(load_s32(rdram, definition + object_definition::behaviour)), object, 1u);
            }
            // Immediate groups keep their full count, so they can spawn the same number again
            // after wave_rearm_immediate makes them active.
            if (kind != kind_immediate) {
                count = sub32(count, 1);
                store_u16(rdram, g + wave_group::count, static_cast<std::int16_t>(count));
            }
        }

        if (kind == kind_immediate) {
            store_u8(rdram, g + wave_group::state, group_waiting);
        } else if (count > 1) {
            continue;
        } else {
            store_u8(rdram, g + wave_group::state, group_free);
        }
        // The search starts after this group, so an immediate group just set to waiting cannot
        // wake itself. The outer loop has yet to reach the woken group, which may therefore fire
        // in this same pass.
        for (std::uint32_t j = i + 1; static_cast<std::int32_t>(j) < load_s32(rdram, count_word); ++j) {
            const std::uint32_t h = wave_group::at(j);
            if (load_u8(rdram, h + wave_group::object_class) == cls && load_u8(rdram, h + wave_group::state) == group_waiting) {
                store_u8(rdram, h + wave_group::state, group_active);
                if (load_u8(rdram, h + wave_group::kind) == kind_timed) {
                    // Turns a delay counted from the waking into a time on the wave's clock:
                    // amount 20 woken at 4550 becomes 20 + 45 = 65, so time alone fires it after
                    // 6500.
                    add_s16(rdram, h + wave_group::amount, static_cast<std::int32_t>(elapsed / 100));
                }
                break;
            }
        }
    }
    ret_s32(ctx, result);
}
