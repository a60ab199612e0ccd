// The population save: when a turn ends in the middle of a wave, every
// surviving enemy, prop, creature, pickup and the boss goes back into the
// group table as inserted groups, which run first when the wave resumes.
// Nesting parents keep their visit counters through the level summary's
// child-count tables.
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::waves;
using namespace korvalis::game::objects;

namespace {

constexpr std::uint32_t class0_types = definitions::class0_record::count;
constexpr std::uint32_t class3_types = definitions::class3_record::count;
constexpr std::uint32_t class7_saved_types = 11;
constexpr std::uint32_t saved_creature_types = 4; // creatures of types 4 and above are not saved
constexpr std::uint32_t insert_mode = 1;
constexpr std::int32_t boss_amount = 2000;
constexpr std::int32_t random_place = -1;

bool in_bounds(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return v >= lo && v <= hi;
}
// Turns an object's address into its slot number: the byte offset from object_pool divided by the
// record size, so the third record gives 2. The address must lie inside the pool, because callers
// use the result unchecked as an array index.
std::uint32_t pool_index(std::uint32_t object) {
    return (object - object_pool) / object_record::size;
}

// wave_spawn_group in insertion mode, its five stack arguments through the
// frame's outgoing slots.
void insert_group(std::uint8_t* rdram, cpu_context* ctx, std::uint8_t cls, std::uint32_t type, std::int32_t amount, std::int32_t count,
    std::int32_t x, std::int32_t y) {
    GuestStackFrame frame(rdram, ctx, 0, 4);
    frame.call(wave_spawn_group, insert_mode, cls, type, kind_timed, amount, count, x, y);
}

} // namespace

// child_count_tables_reset(unused): every entry of both child-count tables
// takes its family's starting visit counter.
TALVEX_ROUTINE(child_count_tables_reset) {
    static_cast<void>(ctx);
    // Both tuning words are read once, before the loop, so each table is filled with a single
    // value throughout.
    const std::uint32_t a = load_u32(rdram, nester_visit_tuning_word);
    const std::uint32_t b = load_u32(rdram, hover_nester_visit_tuning_word);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(level_summary::child_table_entries); ++i) {
        store_u32(rdram, level_summary::child_table_a + 4 * i, a);
        store_u32(rdram, level_summary::child_table_b + 4 * i, b);
    }
}

// wave_population_step(): the survivors become inserted groups. Each
// child-count table records at most its 50 entries; parents past that are
// still saved and start with the visit counter spawning gives past the
// table's end.
TALVEX_ROUTINE(wave_population_step) {
    // The type index is one byte, so 256 counters let the walk count an enemy without a range
    // check. The smaller creature and pickup arrays need the tests made before their increments.
    std::array<std::int32_t, 256> enemies {};
    std::array<std::int32_t, class3_types> creatures {};
    std::array<std::int32_t, class7_saved_types> pickups {};
    // These three arrays are indexed by pool slot, so a parent and its children meet in one entry
    // whichever of them the list yields first.
    std::array<std::int32_t, object_pool_slots> marks {};
    std::array<std::int32_t, object_pool_slots> totals {};
    std::array<std::uint8_t, object_pool_slots> parent_types {};
    std::int32_t recorded_a = 0;
    std::int32_t recorded_b = 0;
    bool boss = false;

    for (std::uint32_t o = load_u32(rdram, object_list_head); o != 0; o = load_u32(rdram, o + object_record::next)) {
        const std::uint32_t definition = load_u32(rdram, o + object_record::definition);
        const std::uint8_t t = load_u8(rdram, definition + object_definition::index);
        switch (load_u8(rdram, o + object_record::object_class)) {
        case class_enemy: {
            // Enemies exempt from bounds and types 4, 33 and 34 leave before the count, so they
            // produce no group.
            if (load_u32(rdram, o + object_record::bounds_exempt) != 0 || t == 4 || t == 33 || t == 34) {
                break;
            }
            ++enemies[t];
            const std::uint8_t visits = load_u8(rdram, o + object_record::repeat_count);
            if (in_bounds(t, 9, 12)) {
                const std::uint32_t k = pool_index(o);
                ++marks[k];
                // The parent's own visits and one for each living child add up to its saved
                // counter. A type 10 parent with 3 visits and two type 14 children ends with a
                // total of 5 and 3 marks.
                totals[k] += visits;
                parent_types[k] = t;
            } else if (in_bounds(t, 13, 16)) {
                const std::uint32_t parent = load_u32(rdram, o + object_record::parent);
                // A child with no parent marks no slot, and its count is cleared after the walk,
                // so it is dropped.
                if (parent != 0) {
                    const std::uint32_t k = pool_index(parent);
                    ++marks[k];
                    totals[k] += 1;
                    // Child types sit four above their parents' types, so 13 gives 9 and 16 gives
                    // 12. A child can therefore mark its parent's slot even if the walk never
                    // meets the parent.
                    parent_types[k] = static_cast<std::uint8_t>(t - 4);
                }
            } else if (in_bounds(t, 17, 20) && recorded_b < level_summary::child_table_entries) {
                // These types stay in the plain per-type count as well; only their visit counters
                // go to table B, in list order.
                store_u32(rdram, level_summary::child_table_b + 4 * static_cast<std::uint32_t>(recorded_b), visits);
                ++recorded_b;
            }
            break;
        }
        case class_prop:
            // A prop gets its own group at once because it keeps its position; one that has a
            // parent is skipped.
            if (t != 10 && t != 13 && load_u32(rdram, o + object_record::parent) == 0) {
                insert_group(
                    rdram, ctx, class_prop, t, 1, 1, load_s32(rdram, o + object_record::pos_x), load_s32(rdram, o + object_record::pos_y));
            }
            break;
        case class_creature:
            if (t < saved_creature_types) {
                ++creatures[t];
            }
            break;
        case class_pickup:
            if (t < class7_saved_types) {
                ++pickups[t];
            }
            break;
        case class_boss:
            boss = true;
            // The boss is only flagged here, not unlinked, so the loop can still read its next
            // link.
            store_u8(rdram, o + object_record::remove, remove_now);
            break;
        default:
            break;
        }
    }

    // Parents and children were also counted by type during the walk. Clearing 9 to 16 keeps
    // children from becoming groups and parents from being counted twice.
    for (std::uint32_t t = 9; t <= 16; ++t) {
        enemies[t] = 0;
    }
    for (std::uint32_t k = 0; k < object_pool_slots; ++k) {
        if (marks[k] == 0) {
            continue;
        }
        if (recorded_a < level_summary::child_table_entries) {
            store_u32(
                rdram, level_summary::child_table_a + 4 * static_cast<std::uint32_t>(recorded_a), static_cast<std::uint32_t>(totals[k]));
            ++recorded_a;
        }
        // Any number of marks adds just one parent, and this happens even when table A is full.
        ++enemies[parent_types[k]];
    }
    if (boss) {
        insert_group(rdram, ctx, class_boss, 0, boss_amount, 1, random_place, random_place);
    }
    for (std::uint32_t t = 0; t < class0_types; ++t) {
        if (enemies[t] != 0) {
            const std::int32_t arrival = load_s32(rdram, definitions::class0_record::at(t) + definitions::record::arrival_time);
            // The amount is the type's arrival time divided by 100, so 250 gives 2.
            insert_group(rdram, ctx, class_enemy, t, div_s32(arrival, 100).quotient, enemies[t], random_place, random_place);
        }
    }
    for (std::uint32_t t = 0; t < class3_types; ++t) {
        // Survivors of one type share a single group and lose their positions: three creatures of
        // type 2 become one group with count 3.
        if (creatures[t] != 0) {
            insert_group(rdram, ctx, class_creature, t, 0, creatures[t], random_place, random_place);
        }
    }
    for (std::uint32_t t = 0; t < class7_saved_types; ++t) {
        if (pickups[t] != 0) {
            insert_group(rdram, ctx, class_pickup, t, 0, pickups[t], random_place, random_place);
        }
    }
}
