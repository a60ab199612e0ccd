// The definition-file interpreter: runs a definition file of the ROM through
// a caller's command table, record by record, with sections that switch
// records off and commands that end the run; and the small commands and the
// number-to-text routine of its module.
//
// The interpreter knows no command itself: each record's table entry names
// the handler (a console address, called through the function table with the
// record's address in a0) and how many argument words follow the head.
#include "definition_commands.h"
#include "file_helpers.h"

#include "translated/game/definitions.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>

using namespace talvex;
using namespace korvalis::game;
using korvalis::definitions::command_arg;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

// A name whose definition extension does not fit its own bytes is run from a
// copy of this size (the file directory's names are far shorter).
constexpr std::uint32_t name_copy_size = 100;
constexpr std::uint32_t max_digits = 10;

// The name of the file to load for `name`: the text before its first '.'
// followed by the definition extension. The game writes this over the
// caller's string; that is kept where the extension fits the string's own
// bytes. Where it does not (no '.' at all, or a shorter extension than the
// definition one) the string would grow into whatever follows it, the next
// name of the definition directory's pool for one, so the file is named in
// `copy` instead and the caller's string stays as it was.
std::uint32_t definition_file_of(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name, std::uint32_t copy) {
    const std::uint32_t extension = definitions::definition_extension;
    const std::uint32_t length = call(rdram, ctx, game_strlen, name).v0_u32();
    const std::uint32_t dot = call(rdram, ctx, game_strchr, name, '.').v0_u32();
    const std::uint32_t stem = dot != 0 ? dot - name : length;
    const std::uint32_t extension_length = call(rdram, ctx, game_strlen, extension).v0_u32();
    if (std::uint64_t {stem} + extension_length <= length) {
        call(rdram, ctx, game_strcpy, name + stem, extension);
        return name;
    }
    if (std::uint64_t {stem} + extension_length >= name_copy_size) {
        stop_with_message(rdram, ctx,
            message("run_definition_file: the name \"%s\" is too long for a definition file name",
                guest_string(rdram, name, name_copy_size).c_str()));
    }
    call(rdram, ctx, game_memcpy, copy, name, stem);
    call(rdram, ctx, game_strcpy, copy + stem, extension);
    return copy;
}

void set_stop_flag(std::uint8_t* rdram) {
    store_u32(rdram, definitions::stop_flag, 1);
}

} // namespace

// run_definition_file(name, table, ignored): loads the definition file named
// by `name` (its extension replaced by the definition extension) and runs its
// records through `table`; returns 1. A file that cannot be loaded is the
// game's fatal report.
//
// Every record is looked up in the table by the low 15 bits of its head; its
// handler runs when it has one and either the section is enabled or the
// index is 0 (so a disabled section can only be switched back on by the
// command at index 0). The end marker or a stop command ends the run, which
// then clears the stop flag: a stop ends only the innermost file.
//
// The file's records come from the ROM; a file whose records run past its
// end without an end marker stops with a message instead of walking on
// through whatever memory follows its block.
TALVEX_ROUTINE(run_definition_file) {
    using namespace definitions;
    const std::uint32_t name = a0(ctx);
    const std::uint32_t table = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 4 + name_copy_size);
    const std::uint32_t size_word = frame.data();
    const std::uint32_t copy = frame.data() + 4;

    store_u32(rdram, section_enable_word, 1);
    if (name == 0) {
        stop_with_message(rdram, ctx, "run_definition_file: no file name (the name's address is 0)");
    }
    const std::uint32_t file = definition_file_of(rdram, ctx, name, copy);
    const std::uint32_t block = call(rdram, ctx, load_named_file, file, size_word).v0_u32();
    if (block == 0) {
        call(rdram, ctx, fatal_report, file_not_loaded_message, file);
        return;
    }
    const std::uint64_t size = load_u32(rdram, size_word);

    if (load_u32(rdram, stop_flag) == 0) {
        for (std::uint64_t offset = 0;;) {
            if (offset + 4 > size) {
                stop_with_message(rdram, ctx,
                    message("run_definition_file: %s ends after %u bytes without its end marker", guest_string(rdram, file).c_str(),
                        static_cast<unsigned>(size)));
            }
            const std::uint32_t record = block + static_cast<std::uint32_t>(offset);
            const std::uint32_t head = load_u32(rdram, record);
            if (head == end_marker) {
                set_stop_flag(rdram);
                break;
            }
            const std::uint32_t index = head & head_index_mask;
            const std::uint32_t entry = table + command_entry::size * index;
            const std::uint32_t handler = load_u32(rdram, entry + command_entry::handler);
            if (handler != 0 && (index == 0 || load_u32(rdram, section_enable_word) != 0)) {
                call(rdram, ctx, get_function(static_cast<std::int32_t>(handler)), record);
            }
            offset += 4 + 4 * std::uint64_t {load_u32(rdram, entry + command_entry::arg_count)};
            if (load_u32(rdram, stop_flag) != 0) {
                break;
            }
        }
    }

    call(rdram, ctx, release_file, block);
    store_u32(rdram, stop_flag, 0);
    ret_u32(ctx, 1);
}

// definitions_enable(): switches the section word on.
TALVEX_ROUTINE(definitions_enable) {
    (void)ctx;
    store_u32(rdram, definitions::section_enable_word, 1);
}

// defscript_section(record: section number): sections 2, 4 and 7 run the
// records that follow, 0, 1, 3 and 5 skip them (index-0 commands excepted);
// 6 and anything from 8 on (negative numbers too) is the fatal report.
TALVEX_ROUTINE(defscript_section) {
    const std::uint32_t section = command_arg(rdram, a0(ctx), 1);
    store_u32(rdram, definitions::section_enable_word, 0);
    switch (section) {
    case 2:
    case 4:
    case 7:
        store_u32(rdram, definitions::section_enable_word, 1);
        break;
    case 0:
    case 1:
    case 3:
    case 5:
        break;
    default: {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, fatal_report, definitions::bad_section_message, section);
        break;
    }
    }
}

// defscript_stop(record) and defscript_stop_objects(record): end the file's
// run after this record (two routines of the game with the same effect).
TALVEX_ROUTINE(defscript_stop) {
    (void)ctx;
    set_stop_flag(rdram);
}

TALVEX_ROUTINE(defscript_stop_objects) {
    (void)ctx;
    set_stop_flag(rdram);
}

// defscript_nop(record): a command that does nothing.
TALVEX_ROUTINE(defscript_nop) {
    (void)rdram;
    (void)ctx;
}

// int_to_decimal(value, buffer, base): the value as text: a minus sign when
// negative, then at most ten digits ('0' + each remainder of the signed
// division by the base), highest first. No routine of the game calls it.
// Base 0 would be the console's division trap: it writes an empty string.
TALVEX_ROUTINE(int_to_decimal) {
    std::int32_t value = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t buffer = a1(ctx);
    const std::int32_t base = static_cast<std::int32_t>(a2(ctx));
    if (value == 0) {
        store_u8(rdram, buffer, '0');
        store_u8(rdram, buffer + 1, 0);
        return;
    }
    if (base == 0) {
        store_u8(rdram, buffer, 0);
        return;
    }
    const bool negative = value < 0;
    if (negative) {
        GuestStackFrame frame(rdram, ctx, 0);
        value = call(rdram, ctx, game_abs, value).v0_s32();
    }
    std::uint8_t digits[max_digits];
    std::uint32_t count = 0;
    do {
        const DivResult<std::int32_t> step = div_s32(value, base);
        digits[count++] = static_cast<std::uint8_t>('0' + step.remainder);
        value = step.quotient;
    } while (value != 0 && count < max_digits);

    std::uint32_t p = buffer;
    if (negative) {
        store_u8(rdram, p++, '-');
    }
    while (count > 0) {
        store_u8(rdram, p++, digits[--count]);
    }
    store_u8(rdram, p, 0);
}
