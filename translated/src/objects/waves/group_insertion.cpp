// Group insertion: the one way entries enter the wave record's group table.
// Appending (the wave commands) takes the first free entry after the first
// and lets a group wait behind an earlier one of its class and type;
// inserting (the survivors of a turn, the boss's timed spawns) puts the group
// in front of the first of its class and type, which then waits.
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::waves;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint32_t range_limit = 0x8000;
constexpr std::int32_t creature_default_amount = 10;
constexpr std::int32_t position_unit = 256;

std::uint8_t state_of(std::uint8_t* rdram, std::uint32_t i) {
    return load_u8(rdram, wave_group::at(i) + wave_group::state);
}
bool same_group(std::uint8_t* rdram, std::uint32_t i, std::uint8_t cls, std::uint8_t type) {
    const std::uint32_t g = wave_group::at(i);
    return load_u8(rdram, g + wave_group::object_class) == cls && load_u8(rdram, g + wave_group::type) == type;
}
// The first free entry from `from` on below `end`, or `end`.
std::uint32_t first_free(std::uint8_t* rdram, std::uint32_t from, std::uint32_t end) {
    std::uint32_t i = from;
    while (i < end && state_of(rdram, i) != group_free) {
        ++i;
    }
    return i;
}

std::int16_t stored_position(std::int32_t v) {
    return static_cast<std::int16_t>(v == -1 ? -1 : div_s32(v, position_unit).quotient);
}

} // namespace

// wave_spawn_group(mode, class, type, kind, amount, count, x, y): adds a
// group of `count` objects (0: nothing) at x, y (world units; -1 = a random
// position). A random group (kind 4) becomes a timed one with a random delay
// below amount / 100 hundreds of clock units; a timed group's amount is
// given in clock units. An amount or count outside 0..32767 is the game's
// fatal report.
//
// The table holds 256 entries: when a group would need a 257th the group is
// dropped with a debug report and the table is left as it was (nothing is
// moved, no group is made to wait).
TALVEX_ROUTINE(wave_spawn_group) {
    const std::uint32_t mode = a0(ctx);
    const std::uint8_t cls = static_cast<std::uint8_t>(a1(ctx));
    const std::uint8_t type = static_cast<std::uint8_t>(a2(ctx));
    std::uint32_t kind = a3(ctx);
    std::int32_t amount = static_cast<std::int32_t>(arg_u32(rdram, ctx, 4));
    const std::int32_t count = static_cast<std::int32_t>(arg_u32(rdram, ctx, 5));
    const std::int32_t x = static_cast<std::int32_t>(arg_u32(rdram, ctx, 6));
    const std::int32_t y = static_cast<std::int32_t>(arg_u32(rdram, ctx, 7));
    GuestStackFrame frame(rdram, ctx, 0);

    if (kind == kind_random) {
        if (amount < 100) {
            amount = 100;
        }
        const std::int32_t draw = sra32(call(rdram, ctx, by_address::game_random).v0_s32(), 3);
        amount = div_s32(draw, div_s32(amount, 100).quotient).remainder;
        kind = kind_timed;
    } else if (kind == kind_timed) {
        amount = div_s32(amount, 100).quotient;
    }
    if (static_cast<std::uint32_t>(count) >= range_limit || static_cast<std::uint32_t>(amount) >= range_limit) {
        call(rdram, ctx, by_address::fatal_report, group_range_message);
        return;
    }
    if (count == 0) {
        return;
    }

    const std::uint32_t count_word = wave_record::field(wave_record::group_count);
    const std::uint32_t n = load_u32(rdram, count_word);
    std::uint32_t slot = 0;
    std::uint32_t new_count = n;
    std::uint8_t state = group_active;
    std::uint32_t move_from = 0;
    std::uint32_t move_to = 0; // entries move_from .. move_to-1 move up by one
    if (mode == 0) {
        if (n == 0) {
            new_count = 1;
        } else if (state_of(rdram, 0) != group_free) {
            slot = first_free(rdram, 1, n);
            for (std::uint32_t i = 0; i < slot; ++i) {
                if (same_group(rdram, i, cls, type)) {
                    state = group_waiting;
                }
            }
            if (slot == n) {
                new_count = n + 1;
            }
        }
    } else {
        const std::uint32_t run_end = first_free(rdram, 0, n);
        std::uint32_t match = run_end;
        for (std::uint32_t u = 0; u < run_end; ++u) {
            if (same_group(rdram, u, cls, type)) {
                match = u;
                break;
            }
        }
        if (match < run_end) {
            const std::uint32_t j = first_free(rdram, match + 1, n);
            move_from = match;
            move_to = j;
            slot = match;
            if (j == n) {
                new_count = n + 1;
            }
        } else {
            slot = run_end;
            if (slot == n) {
                new_count = n + 1;
            }
        }
    }
    if (new_count > wave_record::group_capacity) {
        call(rdram, ctx, by_address::debug_report, group_table_full_message);
        return;
    }

    for (std::uint32_t i = move_to; i > move_from; --i) {
        for (std::uint32_t off = 0; off < wave_group::size; off += 4) {
            store_u32(rdram, wave_group::at(i) + off, load_u32(rdram, wave_group::at(i - 1) + off));
        }
    }
    store_u32(rdram, count_word, new_count);
    if (mode != 0) {
        for (std::uint32_t i = slot + 1; i < new_count; ++i) {
            if (same_group(rdram, i, cls, type) && state_of(rdram, i) == group_active) {
                store_u8(rdram, wave_group::at(i) + wave_group::state, group_waiting);
            }
        }
    }

    if (state == group_active && kind == kind_timed && amount == 0) {
        if (cls == objects::class_creature) {
            amount = creature_default_amount;
        } else if (cls == objects::class_enemy) {
            const std::uint32_t definition = definitions::class0_record::at(type);
            amount = div_s32(load_s32(rdram, definition + definitions::record::arrival_time), 100).quotient;
        }
    }
    const std::uint32_t g = wave_group::at(slot);
    store_u8(rdram, g + wave_group::kind, static_cast<std::uint8_t>(kind));
    store_u8(rdram, g + wave_group::state, state);
    store_u8(rdram, g + wave_group::type, type);
    store_u8(rdram, g + wave_group::object_class, cls);
    store_u16(rdram, g + wave_group::amount, static_cast<std::int16_t>(amount));
    store_u16(rdram, g + wave_group::count, static_cast<std::int16_t>(count));
    store_u16(rdram, g + wave_group::x, stored_position(x));
    store_u16(rdram, g + wave_group::y, stored_position(y));
}
