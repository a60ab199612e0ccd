// The wave definition commands: each writes fields of the live wave record
// (start points, settings, colour pairs) or adds a group through the group
// insertion; the last one ends the file. Also the wave's colour animations,
// the re-arming of waiting immediate groups when a wave resumes, and the
// selection table.
#include "../core/object_passes.h"

#include "translated/game/definitions.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::waves;
namespace by_address = korvalis::by_address;

namespace {

std::uint32_t wave_field(std::uint32_t offset) {
    return wave_record::field(offset);
}

// Argument k of the command record (word k).
std::int32_t arg(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) {
    return load_s32(rdram, record + 4 * k);
}
std::uint32_t arg_u(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) {
    return load_u32(rdram, record + 4 * k);
}

// A grid cell's world coordinate.
std::int32_t cell(std::int32_t n) {
    return add32(mul32(n, grid_cell), grid_origin);
}

// Appends a group through the group insertion (eight arguments, the last four
// on the stack).
void append_group(std::uint8_t* rdram, cpu_context* ctx, std::int32_t cls, std::int32_t type, std::int32_t kind, std::int32_t amount,
    std::int32_t count, std::int32_t x, std::int32_t y) {
    GuestStackFrame frame(rdram, ctx, 0, 4);
    frame.call(wave_spawn_group, 0, cls, type, kind, amount, count, x, y);
}

// The class-1, class-3 and class-7 group commands: type, count, kind, amount
// at a random position.
void class_group(std::uint8_t* rdram, cpu_context* ctx, std::int32_t cls) {
    const std::uint32_t r = a0(ctx);
    append_group(rdram, ctx, cls, arg(rdram, r, 1), arg(rdram, r, 3), arg(rdram, r, 4), arg(rdram, r, 2), -1, -1);
}

} // namespace

// wave_cmd_nop_pair(record): nothing.
TALVEX_ROUTINE(wave_cmd_nop_pair) {
    (void)rdram;
    (void)ctx;
}

// wave_stub(a, b): nothing.
TALVEX_ROUTINE(wave_stub) {
    (void)rdram;
    (void)ctx;
}

// wave_cmd_backdrop(record: backdrop id, flag bits): the id, bits 0-1 as the
// backdrop flags and bit 2 as its scroll switch.
TALVEX_ROUTINE(wave_cmd_backdrop) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t bits = arg_u(rdram, r, 2);
    store_u32(rdram, wave_field(wave_record::backdrop), arg_u(rdram, r, 1));
    store_u32(rdram, wave_field(wave_record::backdrop_flags), bits & 3);
    store_u32(rdram, wave_field(wave_record::backdrop_scroll), (bits >> 2) & 1);
}

// wave_cmd_start_point(record: n, grid x, grid y, height): start point n at
// the cell, the height in cells, marked present. The record has five start
// points: any other n is ignored (it would write over the flags and groups).
TALVEX_ROUTINE(wave_cmd_start_point) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t n = arg_u(rdram, r, 1);
    if (n >= wave_record::start_point_count) {
        return;
    }
    const std::uint32_t point = wave_field(wave_record::start_points) + wave_record::start_point_size * n;
    store_u32(rdram, point, cell(arg(rdram, r, 2)));
    store_u32(rdram, point + 4, cell(arg(rdram, r, 3)));
    store_u32(rdram, point + 8, mul32(arg(rdram, r, 4), grid_cell));
    store_u8(rdram, wave_field(wave_record::start_point_present) + n, 1);
}

// wave_cmd_corner_cut(record: switch).
TALVEX_ROUTINE(wave_cmd_corner_cut) {
    store_u32(rdram, wave_field(wave_record::corner_cut), arg_u(rdram, a0(ctx), 1));
}

// wave_cmd_wave_number(record: number, second word).
TALVEX_ROUTINE(wave_cmd_wave_number) {
    const std::uint32_t r = a0(ctx);
    store_u32(rdram, wave_field(wave_record::wave_number), arg_u(rdram, r, 1));
    store_u32(rdram, wave_field(wave_record::wave_number_extra), arg_u(rdram, r, 2));
}

// wave_cmd_params3(record: three words).
TALVEX_ROUTINE(wave_cmd_params3) {
    const std::uint32_t r = a0(ctx);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, wave_field(wave_record::params3) + 4 * k, arg_u(rdram, r, k + 1));
    }
}

// wave_cmd_music(record: track, start sequence): the track, started with
// argument 1, and the sequence of a wave with a round.
TALVEX_ROUTINE(wave_cmd_music) {
    const std::uint32_t r = a0(ctx);
    store_u32(rdram, wave_field(wave_record::music_track), arg_u(rdram, r, 1));
    store_u32(rdram, wave_field(wave_record::music_argument), 1);
    store_u32(rdram, wave_field(wave_record::start_sequence), arg_u(rdram, r, 2));
}

// wave_cmd_colour(record: first, second): appends a colour pair; a fifth is
// the game's fatal report.
TALVEX_ROUTINE(wave_cmd_colour) {
    const std::uint32_t r = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t count = load_s32(rdram, wave_field(wave_record::colour_count));
    if (count >= static_cast<std::int32_t>(wave_record::colour_capacity)) {
        call(rdram, ctx, by_address::fatal_report, colour_list_full_message);
        return;
    }
    const std::uint32_t k = static_cast<std::uint32_t>(count);
    store_u16(rdram, wave_field(wave_record::colour_firsts) + 2 * k, static_cast<std::int16_t>(arg(rdram, r, 1)));
    store_u16(rdram, wave_field(wave_record::colour_seconds) + 2 * k, static_cast<std::int16_t>(arg(rdram, r, 2)));
    store_u32(rdram, wave_field(wave_record::colour_count), count + 1);
}

// wave_cmd_backdrop_param(record: parameter).
TALVEX_ROUTINE(wave_cmd_backdrop_param) {
    store_u32(rdram, wave_field(wave_record::backdrop_param), arg_u(rdram, a0(ctx), 1));
}

// One-argument commands with no effect.
TALVEX_ROUTINE(wave_cmd_ignored_8001F56C) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(wave_cmd_ignored_8001F574) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(wave_cmd_ignored_8001F57C) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(wave_cmd_ignored_8001F584) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(wave_cmd_ignored_8001F7E4) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(wave_cmd_ignored_8001F7EC) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(wave_cmd_ignored_8001F7F4) {
    (void)rdram;
    (void)ctx;
}

// wave_cmd_arena_layout(record: layout id, first time, second time).
TALVEX_ROUTINE(wave_cmd_arena_layout) {
    const std::uint32_t r = a0(ctx);
    store_u32(rdram, wave_field(wave_record::arena_layout), arg_u(rdram, r, 1));
    store_u32(rdram, wave_field(wave_record::layout_first_time), arg_u(rdram, r, 2));
    store_u32(rdram, wave_field(wave_record::layout_second_time), arg_u(rdram, r, 3));
}

// wave_cmd_group_class0(record: type, count, kind, amount): an enemy group at
// random positions. The nesting types hold at most 50 (the game's fatal
// report otherwise); a trickle of types 0-3 gets the tuning word added to its
// count.
TALVEX_ROUTINE(wave_cmd_group_class0) {
    const std::uint32_t r = a0(ctx);
    const std::int32_t type = arg(rdram, r, 1);
    std::int32_t count = arg(rdram, r, 2);
    const std::int32_t kind = arg(rdram, r, 3);
    const std::int32_t amount = arg(rdram, r, 4);
    GuestStackFrame frame(rdram, ctx, 0);
    if (type >= 9 && type <= 12 && count > nester_group_limit) {
        call(rdram, ctx, by_address::fatal_report, nester_count_message, type, kind);
        return;
    }
    if (type >= 17 && type <= 20 && count > nester_group_limit) {
        call(rdram, ctx, by_address::fatal_report, hover_nester_count_message, type, kind);
        return;
    }
    if (type >= 0 && type <= 3 && kind == kind_trickle) {
        count = add32(count, load_s32(rdram, trickle_count_tuning_word));
    }
    append_group(rdram, ctx, objects::class_enemy, type, kind, amount, count, -1, -1);
}

// wave_cmd_group_class3(record: type, count, kind, amount).
TALVEX_ROUTINE(wave_cmd_group_class3) {
    class_group(rdram, ctx, objects::class_creature);
}

// wave_cmd_group_class8(record: boss group): the boss, one timed group.
TALVEX_ROUTINE(wave_cmd_group_class8) {
    append_group(rdram, ctx, objects::class_boss, arg(rdram, a0(ctx), 1), kind_timed, 10000, 1, 0, 0);
}

// wave_cmd_group_class7(record: type, count, kind, amount).
TALVEX_ROUTINE(wave_cmd_group_class7) {
    class_group(rdram, ctx, objects::class_pickup);
}

// wave_cmd_group_class1(record: type, count, kind, amount).
TALVEX_ROUTINE(wave_cmd_group_class1) {
    class_group(rdram, ctx, objects::class_prop);
}

// wave_cmd_group_at(record: class, type, kind, amount, grid x, grid y): one
// object at a cell.
TALVEX_ROUTINE(wave_cmd_group_at) {
    const std::uint32_t r = a0(ctx);
    append_group(rdram, ctx, arg(rdram, r, 1), arg(rdram, r, 2), arg(rdram, r, 3), arg(rdram, r, 4), 1, cell(arg(rdram, r, 5)),
        cell(arg(rdram, r, 6)));
}

// wave_cmd_end(record): ends the file.
TALVEX_ROUTINE(wave_cmd_end) {
    (void)ctx;
    store_u32(rdram, definitions::stop_flag, 1);
}

// wave_apply_colours(): each colour pair through the colour animation.
TALVEX_ROUTINE(wave_apply_colours) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t count = load_s32(rdram, wave_field(wave_record::colour_count));
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint32_t at = 2 * static_cast<std::uint32_t>(k);
        call(rdram, ctx, by_address::colour_anim_apply,
            static_cast<std::int32_t>(load_s16(rdram, wave_field(wave_record::colour_firsts) + at)),
            static_cast<std::int32_t>(load_s16(rdram, wave_field(wave_record::colour_seconds) + at)));
    }
}

// wave_rearm_immediate(): immediate groups that wait run again.
TALVEX_ROUTINE(wave_rearm_immediate) {
    (void)ctx;
    for (std::uint32_t i = 0; i < wave_record::group_capacity; ++i) {
        const std::uint32_t g = wave_group::at(i);
        if (load_u8(rdram, g + wave_group::state) == group_waiting && load_u8(rdram, g + wave_group::kind) == kind_immediate) {
            store_u8(rdram, g + wave_group::state, group_active);
        }
    }
}

// selection_table_get(wave index): its selection word (0 = not selectable).
TALVEX_ROUTINE(selection_table_get) {
    ret_u32(ctx, load_u32(rdram, selection_table + 4 * a0(ctx)));
}
