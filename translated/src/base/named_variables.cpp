// Named variables and option adjustments. Definition files declare members
// of variable groups: a member names a definition (whose name is the
// variable's name) and gives its default. At start-up and at every level
// start the game binds its own variables to the members by name, which
// writes the defaults into them; the wave record may then override single
// members, and adjustments add an offset chosen by the difficulty option.
#include "definition_commands.h"
#include "file_helpers.h"

#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using korvalis::definitions::command_arg_s32;
using korvalis::definitions::store_s16;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

constexpr std::uint32_t wave = waves::wave_record_address;

std::int32_t count_of(std::uint8_t* rdram, std::uint32_t count_word) {
    return load_s16(rdram, count_word);
}
void set_count(std::uint8_t* rdram, std::uint32_t count_word, std::int32_t count) {
    store_u16(rdram, count_word, static_cast<std::uint16_t>(count));
}

// The game's fatal report with up to two values.
void report_variable(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t text, std::uint32_t a, std::uint32_t b = 0) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, fatal_report, text, a, b);
}

// The lowest member of all 150 (counted or not) carrying the definition that
// the command record names first; none is the game's fatal report
// `missing_message` (and -1).
std::int32_t find_member(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record, std::uint32_t missing_message) {
    const std::int32_t definition = command_arg_s32(rdram, record, 1);
    for (std::uint32_t m = 0; m < member_capacity; ++m) {
        if (load_s16(rdram, member::at(m) + member::definition) == definition) {
            return static_cast<std::int32_t>(m);
        }
    }
    report_variable(rdram, ctx, missing_message, static_cast<std::uint32_t>(definition));
    return -1;
}

// The variable a member is bound to, for writing. A member never bound has
// none (address 0): writing there would leave guest memory, so that stops
// with a message naming the member's definition.
std::uint32_t bound_variable(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t m, const char* routine) {
    const std::uint32_t variable = load_u32(rdram, member::at(m) + member::variable);
    if (variable == 0) {
        stop_with_message(rdram, ctx,
            message("%s: the variable of definition %d was never bound", routine, load_s16(rdram, member::at(m) + member::definition)));
    }
    return variable;
}

bool skipped_by_overrides(std::uint32_t variable) {
    for (std::uint32_t i = 0; i < override_skipped_records; ++i) {
        if (variable == class7_record::at(i) + record::lifetime) {
            return true;
        }
    }
    return false;
}

} // namespace

// registry_reset(): no groups, members or adjustments (the tables keep their
// contents).
TALVEX_ROUTINE(registry_reset) {
    (void)ctx;
    set_count(rdram, member_count_word, 0);
    set_count(rdram, variable_group_count_word, 0);
    set_count(rdram, adjustment_count_word, 0);
    store_u32(rdram, registry_reset_words[0], 0);
    store_u32(rdram, registry_reset_words[1], 1);
}

// defscript_var_group(record: group id): opens a group at the current member
// count; a 21st group is the game's fatal report.
TALVEX_ROUTINE(defscript_var_group) {
    const std::int32_t count = count_of(rdram, variable_group_count_word);
    if (count >= static_cast<std::int32_t>(variable_group_capacity)) {
        report_variable(rdram, ctx, too_many_variable_groups_message, static_cast<std::uint32_t>(count));
        return;
    }
    const std::uint32_t g = variable_group::at(static_cast<std::uint32_t>(count));
    store_s16(rdram, g + variable_group::id, command_arg_s32(rdram, a0(ctx), 1));
    store_s16(rdram, g + variable_group::first_member, count_of(rdram, member_count_word));
    store_s16(rdram, g + variable_group::member_count, 0);
    set_count(rdram, variable_group_count_word, count + 1);
}

// defscript_var_member(record: definition number, default): appends a member
// with no variable yet and counts it in the last group (the files open a
// group first); a 151st member is the game's fatal report.
TALVEX_ROUTINE(defscript_var_member) {
    const std::uint32_t record = a0(ctx);
    const std::int32_t count = count_of(rdram, member_count_word);
    if (count >= static_cast<std::int32_t>(member_capacity)) {
        report_variable(rdram, ctx, too_many_members_message, static_cast<std::uint32_t>(count));
        return;
    }
    const std::uint32_t m = member::at(static_cast<std::uint32_t>(count));
    store_s16(rdram, m + member::default_value, command_arg_s32(rdram, record, 2));
    store_s16(rdram, m + member::definition, command_arg_s32(rdram, record, 1));
    store_u32(rdram, m + member::variable, 0);
    set_count(rdram, member_count_word, count + 1);
    const std::uint32_t last = variable_group::at(static_cast<std::uint32_t>(count_of(rdram, variable_group_count_word) - 1));
    store_s16(rdram, last + variable_group::member_count, load_s16(rdram, last + variable_group::member_count) + 1);
}

// defscript_var_adjust(record: definition number, value for option 0, value
// for option 2 and up): appends an adjustment of the member carrying the
// definition. No such member, or a 61st adjustment, is the game's fatal
// report.
TALVEX_ROUTINE(defscript_var_adjust) {
    const std::uint32_t record = a0(ctx);
    const std::int32_t m = find_member(rdram, ctx, record, adjusted_member_missing_message);
    if (m < 0) {
        return;
    }
    const std::int32_t count = count_of(rdram, adjustment_count_word);
    const std::uint32_t a = adjustment::at(static_cast<std::uint32_t>(count));
    store_s16(rdram, a + adjustment::member_index, m);
    store_s16(rdram, a + adjustment::option_0, command_arg_s32(rdram, record, 2));
    store_s16(rdram, a + adjustment::option_2, command_arg_s32(rdram, record, 3));
    set_count(rdram, adjustment_count_word, count + 1);
    if (count + 1 > static_cast<std::int32_t>(adjustment_capacity)) {
        report_variable(rdram, ctx, too_many_adjustments_message, static_cast<std::uint32_t>(count + 1));
    }
}

// defcmd_bind_value(record: definition number, value): appends an override
// pair {member, value} to the wave record. No such member, or a 26th pair,
// is the game's fatal report (the latter with the wave's number and index).
TALVEX_ROUTINE(defcmd_bind_value) {
    const std::uint32_t record = a0(ctx);
    const std::int32_t m = find_member(rdram, ctx, record, overridden_member_missing_message);
    if (m < 0) {
        return;
    }
    const std::uint32_t n = load_u32(rdram, wave + waves::wave_record::binding_pair_count);
    const std::uint32_t pair = wave + waves::wave_record::binding_pairs + 4 * n;
    store_s16(rdram, pair, m);
    store_s16(rdram, pair + 2, command_arg_s32(rdram, record, 2));
    store_u32(rdram, wave + waves::wave_record::binding_pair_count, n + 1);
    if (static_cast<std::int32_t>(n + 1) > static_cast<std::int32_t>(waves::wave_record::binding_pair_capacity)) {
        report_variable(rdram, ctx, too_many_overrides_message, load_u32(rdram, wave + waves::wave_record::wave_number),
            load_u32(rdram, wave + waves::wave_record::wave_index));
    }
}

// registry_bind(name, variable): binds the variable to the counted member
// carrying the named definition and writes the member's default into it
// (sign-extended). No such member is the game's fatal report while binding
// is strict, and nothing otherwise.
TALVEX_ROUTINE(registry_bind) {
    const std::uint32_t name = a0(ctx);
    const std::uint32_t variable = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t definition = call(rdram, ctx, definition_find, name).v0_s32();
    const std::int32_t count = count_of(rdram, member_count_word);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t m = member::at(static_cast<std::uint32_t>(i));
        if (load_s16(rdram, m + member::definition) == definition) {
            store_u32(rdram, m + member::variable, variable);
            store_u32(rdram, variable, static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, m + member::default_value))));
            return;
        }
    }
    if (load_u32(rdram, strict_binding_word) != 0) {
        call(rdram, ctx, fatal_report, unbound_name_message, name);
    }
}

// register_definitions(): binds the game's 100 variables by name. Pair 91
// binds a word of this routine's own frame, whose low half then goes to its
// halfword; the word starts as that halfword, so a name without a member
// leaves it as it was.
TALVEX_ROUTINE(register_definitions) {
    GuestStackFrame frame(rdram, ctx, 4);
    const std::uint32_t frame_word = frame.data();
    store_u32(rdram, frame_word, static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, frame_word_target))));
    call(rdram, ctx, debug_marker, binding_start_marker);
    for (std::uint32_t k = 0; k < named_variables::count; ++k) {
        const named_variables::Binding& binding = named_variables::bindings[k];
        const std::uint32_t variable = k == named_variables::frame_word_pair ? frame_word : binding.variable;
        call(rdram, ctx, registry_bind, binding.name, variable);
    }
    store_u16(rdram, frame_word_target, static_cast<std::uint16_t>(load_u32(rdram, frame_word)));
    call(rdram, ctx, debug_marker, binding_end_marker);
}

// registry_apply_adjustments(): adds every adjustment's value for the
// difficulty option to its member's variable: option 0 the first value,
// option 2 and up the second, option 1 (or below 0) nothing.
TALVEX_ROUTINE(registry_apply_adjustments) {
    const std::int32_t option = load_s32(rdram, flow::difficulty_option_word);
    if (option == 1 || option < 0) {
        return;
    }
    const std::uint32_t value_field = option == 0 ? adjustment::option_0 : adjustment::option_2;
    const std::int32_t count = count_of(rdram, adjustment_count_word);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t a = adjustment::at(static_cast<std::uint32_t>(i));
        const auto m = static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, a + adjustment::member_index)));
        const std::uint32_t variable = bound_variable(rdram, ctx, m, "registry_apply_adjustments");
        store_u32(rdram, variable, static_cast<std::uint32_t>(add32(load_s32(rdram, variable), load_s16(rdram, a + value_field))));
    }
}

// level_bind_definitions(): every variable back to its default, then the
// wave record's override pairs (except on the lifetime of the first five
// class-7 records), the adjustments and the speed scaling.
TALVEX_ROUTINE(level_bind_definitions) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, register_definitions);
    const std::int32_t pairs = load_s32(rdram, wave + waves::wave_record::binding_pair_count);
    for (std::int32_t k = 0; k < pairs; ++k) {
        const std::uint32_t pair = wave + waves::wave_record::binding_pairs + 4 * static_cast<std::uint32_t>(k);
        const auto m = static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, pair)));
        const std::uint32_t variable = load_u32(rdram, member::at(m) + member::variable);
        if (skipped_by_overrides(variable)) {
            continue;
        }
        store_u32(rdram, bound_variable(rdram, ctx, m, "level_bind_definitions"),
            static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, pair + 2))));
    }
    call(rdram, ctx, registry_apply_adjustments);
    call(rdram, ctx, definitions_scale_values);
}

// definitions_scale_values(): scales the speed of some class-0 records by a
// fraction, in 32-bit arithmetic truncating toward zero.
TALVEX_ROUTINE(definitions_scale_values) {
    (void)ctx;
    for (const SpeedScale& s : speed_scales) {
        const std::uint32_t speed = class0_record::at(s.record) + record::speed;
        store_u32(rdram, speed, static_cast<std::uint32_t>(div_s32(mul32(load_s32(rdram, speed), s.multiplier), s.divisor).quotient));
    }
}
