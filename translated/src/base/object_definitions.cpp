// Object-definition records and their commands. Every kind of object is
// described by a definition record: a template that names its model and its
// parts' resources, holds its tuning values and points at the behaviour
// routine of its objects. Definition files build them: a begin command
// selects and initialises the record of a class and index, field commands
// set its values, part commands attach part records, and the end command
// checks the record and gives it its kind number.
//
// The current record is the one whose address is in current_record_word. A
// guarded command does nothing while that record is instantiated (its flags
// halfword is negative); the other field commands still write it.
#include "definition_commands.h"

#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using korvalis::definitions::command_arg;
using korvalis::definitions::command_arg_s32;
using korvalis::definitions::store_s16;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::uint32_t class8 = 8;
[[maybe_unused]] constexpr std::uint32_t class9 = 9;
// Class 0: the index whose value_14 starts at half, the indexes whose spawn
// count starts at 1, and the scale class-8 records get from two commands.
constexpr std::uint32_t class0_half_scale_index = 34;
constexpr std::uint32_t class0_single_spawn_first = 5;
constexpr std::uint32_t class0_single_spawn_last = 8;
constexpr std::int16_t class0_spawn_count = 4;
constexpr std::int16_t class0_single_spawn_count = 1;
constexpr std::int32_t class8_value_14 = 25600;
constexpr std::int32_t class8_percentage_factor = 120;
constexpr std::uint32_t highest_part_kind_bit = 12;

// The behaviour routines of the game's object code that the begin command
// installs: by class, and for class 0 by index.
constexpr std::array<std::uint32_t, class_count> class_behaviours = {0, address_of::class1_behaviour, address_of::player_update,
    address_of::class3_behaviour, address_of::class4_behaviour, address_of::class5_behaviour, address_of::companion_behaviour,
    address_of::pickup_update, address_of::func_80010A3C, address_of::class9_behaviour};

constexpr std::array<std::uint32_t, class0_record::count> class0_behaviours = {address_of::behaviour_burrower,
    address_of::behaviour_burrower, address_of::behaviour_burrower, address_of::behaviour_burrower, address_of::behaviour_burrower,
    address_of::behaviour_prowler, address_of::behaviour_prowler, address_of::behaviour_prowler, address_of::behaviour_prowler,
    address_of::behaviour_nester, address_of::behaviour_nester, address_of::behaviour_nester, address_of::behaviour_nester,
    address_of::behaviour_spinner, address_of::behaviour_spinner, address_of::behaviour_spinner, address_of::behaviour_spinner,
    address_of::behaviour_hover_nester, address_of::behaviour_hover_nester, address_of::behaviour_hover_nester,
    address_of::behaviour_hover_nester, address_of::behaviour_brooder, address_of::behaviour_brooder, address_of::behaviour_brooder,
    address_of::behaviour_brooder, address_of::behaviour_trail_hunter, address_of::behaviour_trail_hunter,
    address_of::behaviour_trail_hunter, address_of::behaviour_trail_hunter, address_of::behaviour_hover, address_of::behaviour_idle_30,
    address_of::behaviour_stalk8, address_of::behaviour_idle_32, address_of::behaviour_stalk16, address_of::behaviour_stalk16,
    address_of::behaviour_cycle_out};

std::uint32_t current_record(std::uint8_t* rdram) {
    return load_u32(rdram, current_record_word);
}

// True while the current record is instantiated: guarded commands then leave
// it alone.
bool current_record_locked(std::uint8_t* rdram) {
    return load_s16(rdram, current_record(rdram) + record::flags) < 0;
}

// The last part allocated.
std::uint32_t current_part(std::uint8_t* rdram) {
    return part_pool + part::size * (load_u32(rdram, part_count_word) - 1);
}

std::uint32_t argument(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t k) {
    return command_arg(rdram, a0(ctx), k);
}
std::int32_t argument_s32(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t k) {
    return command_arg_s32(rdram, a0(ctx), k);
}

// The game's fatal report with one value.
void report(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t text, std::uint32_t value) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, fatal_report, text, value);
}

// The record a begin command selects, with the per-class work done at
// selection; `index` becomes the index the record keeps.
std::uint32_t select_record(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cls, std::uint32_t& index) {
    switch (cls) {
    case 0: {
        const std::uint32_t r = class0_record::at(index);
        store_u32(rdram, r + record::arrival_time, 0);
        return r;
    }
    case 1:
        return class1_record::at(index);
    case 2:
        index = 0; // one record: its index is not read
        return class2_record;
    case 3:
        return class3_record::at(index);
    case 4:
    case 5: {
        const std::uint32_t r = class45_record::at(index);
        store_u32(rdram, r + record::lifetime, static_cast<std::uint32_t>(default_lifetime));
        return r;
    }
    case 6:
        return class6_record::at(index);
    case 7:
        return class7_record::at(index);
    case class8: {
        const std::uint32_t n = load_u32(rdram, class8_count_word);
        store_u32(rdram, class8_count_word, n + 1);
        index = n;
        const std::uint32_t block = objects::boss_group::at(load_u32(rdram, objects::boss_group_index_word));
        return block + class8_record::first + class8_record::size * n;
    }
    default: // class 9
        if (index >= class9_record::count) {
            report(rdram, ctx, class9_index_message, index);
        }
        return class9_record::at(index);
    }
}

// The header defaults of a record the begin command initialises.
void write_defaults(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t r, std::uint32_t cls, std::uint32_t index) {
    {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, game_memset, r, 0u, record::header_size);
    }
    store_u8(rdram, r + record::class_number, static_cast<std::uint8_t>(cls));
    store_u8(rdram, r + record::kind, static_cast<std::uint8_t>(load_u32(rdram, definition_counter_word)));
    store_u8(rdram, r + record::index, static_cast<std::uint8_t>(index));
    store_u16(rdram, r + record::flags, record::flag_defined);
    store_u32(rdram, r + record::speed, static_cast<std::uint32_t>(default_speed));
    store_u32(rdram, r + record::scale, static_cast<std::uint32_t>(default_scale));
    store_s16(rdram, r + record::value_12, default_value_12);
    const bool half = cls == 0 && index == class0_half_scale_index;
    store_s16(rdram, r + record::value_14, half ? default_value_14 / 2 : default_value_14);
    store_s16(rdram, r + record::reaim_interval, default_reaim_interval);
    for (std::uint32_t field = record::kind0_slot; field <= record::kind2_resource; field += 2) {
        store_s16(rdram, r + field, -1);
    }
    if (cls == 0) {
        const bool single = index >= class0_single_spawn_first && index <= class0_single_spawn_last;
        store_s16(rdram, r + record::spawn_count, single ? class0_single_spawn_count : class0_spawn_count);
    }
}

// Fails the record at the end command: a trace line comes first for every
// check, then the report when `failed`.
void end_check(std::uint8_t* rdram, cpu_context* ctx, bool failed, std::uint32_t text, std::uint32_t value) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, debug_printf, text, value);
    if (failed) {
        call(rdram, ctx, fatal_report, text, value);
    }
}

// Bytes +8 to +15 of a part: definition number (or -2), value, two bytes.
void fill_part_resource(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t p) {
    store_s16(rdram, p + part::kind1_resource, argument_s32(rdram, ctx, 1));
    store_s16(rdram, p + part::value_12, argument_s32(rdram, ctx, 2));
    store_u8(rdram, p + part::byte_14, static_cast<std::uint8_t>(argument(rdram, ctx, 4)));
    store_u8(rdram, p + part::byte_15, static_cast<std::uint8_t>(argument(rdram, ctx, 5)));
}

// A definition-number field that may be given once per record.
void set_once(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t field, std::uint32_t twice_message) {
    if (current_record_locked(rdram)) {
        return;
    }
    const std::uint32_t r = current_record(rdram);
    const std::int32_t number = argument_s32(rdram, ctx, 1);
    if (load_s16(rdram, r + field) != -1) {
        report(rdram, ctx, twice_message, static_cast<std::uint32_t>(number));
    }
    store_s16(rdram, r + field, number);
}

} // namespace

// defscript_begin_object(record: class, index): selects the record of the
// class and index (class 8 while a boss group is current: entry n of that
// group, n the running class-8 count) and, unless it is instantiated,
// clears its header to the defaults and installs its behaviour routine.
// Class 10 and up, a class-9 index from 244 and a class-0 index from 36 are
// the game's fatal reports; other indexes are not checked.
TALVEX_ROUTINE(defscript_begin_object) {
    store_u32(rdram, begin_marker_word, static_cast<std::uint32_t>(-1));
    const bool boss_group = load_s32(rdram, objects::boss_group_index_word) != -1;
    const std::uint32_t cls = boss_group ? class8 : argument(rdram, ctx, 1);
    store_u32(rdram, last_class_word, cls);
    if (cls >= class_count) {
        report(rdram, ctx, bad_class_message, cls);
        return;
    }
    std::uint32_t index = cls == class8 ? 0 : argument(rdram, ctx, 2);
    const std::uint32_t r = select_record(rdram, ctx, cls, index);
    store_u32(rdram, current_record_word, r);
    if (load_s16(rdram, r + record::flags) < 0) {
        store_u32(rdram, record_initialised_word, 0);
        return;
    }
    store_u32(rdram, record_initialised_word, 1);
    write_defaults(rdram, ctx, r, cls, index);

    std::uint32_t behaviour = class_behaviours[cls];
    if (cls == 0) {
        if (index >= class0_record::count) {
            report(rdram, ctx, class0_behaviour_message, load_u32(rdram, class0_report_words + 4 * index));
            return;
        }
        behaviour = class0_behaviours[index];
    }
    store_u32(rdram, r + record::behaviour, behaviour);
}

// defscript_set_field_8002ECC4(record: w1, w2, w3): three words of the game.
TALVEX_ROUTINE(defscript_set_field_8002ECC4) {
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, field_words[k], argument(rdram, ctx, k + 1));
    }
}

// defscript_set_field_8002ECEC(record: w1): value_04.
TALVEX_ROUTINE(defscript_set_field_8002ECEC) {
    store_s16(rdram, current_record(rdram) + record::value_04, argument_s32(rdram, ctx, 1));
}

// defscript_set_field_8002ED00(record: w1): value_14 = w1 x 256 (class 8:
// always 25600).
TALVEX_ROUTINE(defscript_set_field_8002ED00) {
    const bool boss = load_u32(rdram, last_class_word) == class8;
    store_s16(rdram, current_record(rdram) + record::value_14, boss ? class8_value_14 : mul32(argument_s32(rdram, ctx, 1), 256));
}

// defscript_set_field_8002ED3C(record: w1): value_12.
TALVEX_ROUTINE(defscript_set_field_8002ED3C) {
    store_s16(rdram, current_record(rdram) + record::value_12, argument_s32(rdram, ctx, 1));
}

// defscript_set_field_8002ED50(record: w1): the switch bit of the flags = w1 & 1.
TALVEX_ROUTINE(defscript_set_field_8002ED50) {
    const std::uint32_t flags = current_record(rdram) + record::flags;
    std::uint16_t value = load_u16(rdram, flags) & static_cast<std::uint16_t>(~record::flag_switch);
    if ((argument(rdram, ctx, 1) & 1) != 0) {
        value |= record::flag_switch;
    }
    store_u16(rdram, flags, value);
}

// defscript_set_field_8002ED78(record: w1, w2): speed (word) and value_10.
TALVEX_ROUTINE(defscript_set_field_8002ED78) {
    const std::uint32_t r = current_record(rdram);
    store_u32(rdram, r + record::speed, argument(rdram, ctx, 1));
    store_s16(rdram, r + record::value_10, argument_s32(rdram, ctx, 2));
}

// defscript_set_field_8002ED9C(record: w1): the re-aim interval.
TALVEX_ROUTINE(defscript_set_field_8002ED9C) {
    store_s16(rdram, current_record(rdram) + record::reaim_interval, argument_s32(rdram, ctx, 1));
}

// defscript_set_field_8002EDB0(record: w1): percentage_value = w1 x the
// percentage variable / 100 (class 8: the percentage x 120 / 100), divisions
// truncating toward zero.
TALVEX_ROUTINE(defscript_set_field_8002EDB0) {
    const std::int32_t percentage = load_s32(rdram, percentage_word);
    const bool boss = load_u32(rdram, last_class_word) == class8;
    const std::int32_t product = boss ? mul32(percentage, class8_percentage_factor) : mul32(argument_s32(rdram, ctx, 1), percentage);
    store_s16(rdram, current_record(rdram) + record::percentage_value, div_s32(product, 100).quotient);
}

// defscript_set_field_8002EE24(record: w1): the number the end command's
// reports name.
TALVEX_ROUTINE(defscript_set_field_8002EE24) {
    store_s16(rdram, current_record(rdram) + record::report_number, argument_s32(rdram, ctx, 1));
}

// defscript_end_object(record): the record needs a model, a third resource
// and a part in slot 0 with a resource; any missing is the game's fatal
// report. A record the begin command initialised takes the next kind number.
TALVEX_ROUTINE(defscript_end_object) {
    const std::uint32_t r = current_record(rdram);
    const auto number = static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, r + record::report_number)));
    end_check(rdram, ctx, load_s16(rdram, r + record::model) == -1, no_model_message, number);
    end_check(rdram, ctx, load_s16(rdram, r + record::third_resource) == -1, no_third_resource_message, number);
    const std::uint32_t slot0 = load_u32(rdram, r + record::parts);
    end_check(rdram, ctx, slot0 == 0, no_part_message, load_u32(rdram, part_slot_report_word));
    end_check(rdram, ctx, load_s16(rdram, slot0 + part::kind1_resource) == -1, part_without_resource_message, number);
    if (load_u32(rdram, record_initialised_word) != 0) {
        store_u32(rdram, definition_counter_word, load_u32(rdram, definition_counter_word) + 1);
    }
}

// defscript_begin_part(record: slot): guarded; allocates the next part
// record (filled with 0xFF) into the slot. The 550th part is the game's
// fatal report; the slot is not checked.
TALVEX_ROUTINE(defscript_begin_part) {
    if (current_record_locked(rdram)) {
        return;
    }
    const std::uint32_t slot = argument(rdram, ctx, 1);
    const std::int32_t k = load_s32(rdram, part_count_word);
    store_u32(rdram, part_count_word, static_cast<std::uint32_t>(k + 1));
    if (k + 1 >= static_cast<std::int32_t>(part_pool_limit)) {
        report(rdram, ctx, part_pool_full_message, static_cast<std::uint32_t>(k + 1));
        return;
    }
    const std::uint32_t p = part::at(static_cast<std::uint32_t>(k));
    store_u32(rdram, current_record(rdram) + record::parts + 4 * slot, p);
    for (std::uint32_t i = 0; i < part::size; ++i) {
        store_u8(rdram, p + i, 0xFF);
    }
}

// defscript_set_field_8002F088(record: w1): the begin marker word.
TALVEX_ROUTINE(defscript_set_field_8002F088) {
    store_u32(rdram, begin_marker_word, argument(rdram, ctx, 1));
}

// defscript_set_field_8002F098(record: kind id): guarded; the current part's
// kind from the kind table, and the record's flag bit of that kind (0-12).
TALVEX_ROUTINE(defscript_set_field_8002F098) {
    if (current_record_locked(rdram)) {
        return;
    }
    const std::int32_t kind = load_s32(rdram, part_kind_table + 4 * argument(rdram, ctx, 1));
    store_s16(rdram, current_part(rdram) + part::kind, kind);
    if (kind >= 0 && kind <= static_cast<std::int32_t>(highest_part_kind_bit)) {
        const std::uint32_t flags = current_record(rdram) + record::flags;
        store_u16(rdram, flags, static_cast<std::uint16_t>(load_u16(rdram, flags) | (1u << kind)));
    }
}

// defscript_set_field_8002F100(record): a command the game refuses: always
// the fatal report.
TALVEX_ROUTINE(defscript_set_field_8002F100) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, fatal_report, refused_command_message);
}

// defscript_set_field_8002F128(record: definition number, w2): guarded; the
// model (once per record) and the scale.
TALVEX_ROUTINE(defscript_set_field_8002F128) {
    if (current_record_locked(rdram)) {
        return;
    }
    set_once(rdram, ctx, record::model, model_twice_message);
    store_u32(rdram, current_record(rdram) + record::scale, argument(rdram, ctx, 2));
}

// defscript_set_field_8002F1A4(record: definition number): guarded; the
// current part's cached resource.
TALVEX_ROUTINE(defscript_set_field_8002F1A4) {
    if (current_record_locked(rdram)) {
        return;
    }
    store_s16(rdram, current_part(rdram) + part::cached_resource, argument_s32(rdram, ctx, 1));
}

// defscript_set_field_8002F1DC(record: definition number): guarded; the
// third resource, once per record.
TALVEX_ROUTINE(defscript_set_field_8002F1DC) {
    set_once(rdram, ctx, record::third_resource, third_resource_twice_message);
}

// defscript_set_field_8002F23C(record: definition number): guarded; the
// kind-2 resource, once per record.
TALVEX_ROUTINE(defscript_set_field_8002F23C) {
    set_once(rdram, ctx, record::kind2_resource, kind2_resource_twice_message);
}

// defscript_set_field_8002F29C(record: definition number or -2, w2, w3, w4,
// w5): guarded; the current part's resource and values (w3 is not used).
TALVEX_ROUTINE(defscript_set_field_8002F29C) {
    if (current_record_locked(rdram)) {
        return;
    }
    fill_part_resource(rdram, ctx, current_part(rdram));
}

// defscript_set_field_8002F334(record: the same five): the next of the four
// shared parts; a fifth is the game's fatal report.
TALVEX_ROUTINE(defscript_set_field_8002F334) {
    const std::int32_t count = load_s32(rdram, shared_part_count_word);
    if (count >= static_cast<std::int32_t>(shared_part_capacity)) {
        report(rdram, ctx, shared_parts_full_message, static_cast<std::uint32_t>(count));
        return;
    }
    const std::uint32_t p = shared_parts + part::size * static_cast<std::uint32_t>(count);
    for (std::uint32_t i = part::kind1_resource; i < part::size; ++i) {
        store_u8(rdram, p + i, 0xFF);
    }
    fill_part_resource(rdram, ctx, p);
    store_u32(rdram, shared_part_count_word, static_cast<std::uint32_t>(count + 1));
}

// defscript_set_field_8002F414(record: w1, w2): the two words behind the
// header.
TALVEX_ROUTINE(defscript_set_field_8002F414) {
    const std::uint32_t r = current_record(rdram);
    store_u32(rdram, r + record::lifetime, argument(rdram, ctx, 1));
    store_u32(rdram, r + record::lifetime_b, argument(rdram, ctx, 2));
}

// defscript_set_field_8002F450(record: w1): the halfword at +0x58.
TALVEX_ROUTINE(defscript_set_field_8002F450) {
    store_s16(rdram, current_record(rdram) + record::lifetime, argument_s32(rdram, ctx, 1));
}

// defcmd_arrival_time(record: w1): the record's arrival time, and the
// largest given so far.
TALVEX_ROUTINE(defcmd_arrival_time) {
    const std::int32_t time = argument_s32(rdram, ctx, 1);
    store_u32(rdram, current_record(rdram) + record::arrival_time, static_cast<std::uint32_t>(time));
    if (time > load_s32(rdram, largest_arrival_time_word)) {
        store_u32(rdram, largest_arrival_time_word, static_cast<std::uint32_t>(time));
    }
}

// defscript_set_field_8002F49C(record: w1): the class-0 spawn count.
TALVEX_ROUTINE(defscript_set_field_8002F49C) {
    store_s16(rdram, current_record(rdram) + record::spawn_count, argument_s32(rdram, ctx, 1));
}

// defscript_set_field_8002F4B0(record: w1): the word at +0x58.
TALVEX_ROUTINE(defscript_set_field_8002F4B0) {
    store_u32(rdram, current_record(rdram) + record::lifetime, argument(rdram, ctx, 1));
}
