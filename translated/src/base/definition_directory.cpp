// The definition directory and the nested definition files. A definition is
// a number that the directory maps to a name in its name pool; the name
// serves as the file name of a nested definition file and as the base of
// resource names. The directory is loaded once at start-up from two files of
// the ROM, together with the boot definition file. Also the two lists that
// definition files fill for the wave code: the definition list and its
// groups.
#include "definition_commands.h"
#include "file_helpers.h"

#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using korvalis::definitions::command_arg;
using korvalis::definitions::command_arg_s32;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

// Replaces the extension of the name in `buffer` (from its first '.'; a name
// without one gets it appended).
void set_extension(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t buffer, std::uint32_t extension) {
    if (const std::uint32_t dot = call(rdram, ctx, game_strchr, buffer, '.').v0_u32(); dot != 0) {
        call(rdram, ctx, game_strcpy, dot, extension);
    } else {
        call(rdram, ctx, game_strcat, buffer, extension);
    }
}

// The heap block holding the directory file named in `buffer`; a heap
// without room for it stops with a message naming the file.
std::uint32_t load_directory_file(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t buffer, std::uint32_t size_word) {
    const std::uint32_t block = call(rdram, ctx, load_named_file, buffer, size_word).v0_u32();
    if (block == 0) {
        stop_with_message(rdram, ctx,
            message("definition_directory_load: no room in the heap for %s (%u bytes)", guest_string(rdram, buffer).c_str(),
                load_u32(rdram, size_word)));
    }
    return block;
}

// The nested-file commands: runs the definition file that the record's
// definition names, with `table`. The third command first re-registers the
// named variables leniently and leaves no boss group current. A definition
// without a name has no file to run: that stops with a message naming it.
void run_nested_file(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t table, const char* command, bool reregister) {
    const std::int32_t definition = command_arg_s32(rdram, a0(ctx), 1);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t name = call(rdram, ctx, definition_lookup, definition).v0_u32();
    if (name == 0) {
        stop_with_message(rdram, ctx, message("%s: definition %d has no name, so no file to run", command, definition));
    }
    if (reregister) {
        store_u32(rdram, strict_binding_word, 0);
        call(rdram, ctx, register_definitions);
        store_u32(rdram, strict_binding_word, 1);
        store_u32(rdram, objects::boss_group_index_word, static_cast<std::uint32_t>(-1));
    }
    call(rdram, ctx, run_definition_file, name, table, 0u);
}

} // namespace

// definition_lookup(number): the address of the definition's name, 0 when
// the directory has none. The number is not range-checked.
TALVEX_ROUTINE(definition_lookup) {
    const std::int32_t number = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t offset = load_s16(rdram, offset_table + 2 * static_cast<std::uint32_t>(number));
    ret_u32(ctx, offset == -1 ? 0 : name_pool + static_cast<std::uint32_t>(offset));
}

// definition_find(name): the lowest definition number below the loaded count
// whose name equals `name` exactly; -1 for none and for a null name.
// Numbers the directory has no name for are passed over.
TALVEX_ROUTINE(definition_find) {
    const std::uint32_t name = a0(ctx);
    if (name == 0) {
        ret_s32(ctx, -1);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t count = load_s16(rdram, offset_count_word);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t candidate = call(rdram, ctx, definition_lookup, i).v0_u32();
        if (candidate != 0 && call(rdram, ctx, game_strcmp, candidate, name).v0_s32() == 0) {
            ret_s32(ctx, i);
            return;
        }
    }
    ret_s32(ctx, -1);
}

// definition_directory_clear(): every offset-table entry -1; the count stays.
TALVEX_ROUTINE(definition_directory_clear) {
    (void)ctx;
    for (std::uint32_t i = 0; i < offset_table_entries; ++i) {
        store_u16(rdram, offset_table + 2 * i, 0xFFFF);
    }
}

// definition_directory_load(master name): the offset file (an s16 count,
// then count s16 offsets) into the offset table and the name-pool file whole
// into the name pool, both named after the master name with their own
// extensions. A file larger than its table would overwrite what follows it:
// that stops with a message naming the file and its size.
TALVEX_ROUTINE(definition_directory_load) {
    const std::uint32_t master = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 4 + directory_name_buffer);
    const std::uint32_t size_word = frame.data();
    const std::uint32_t buffer = frame.data() + 4;

    call(rdram, ctx, game_strcpy, buffer, master);
    set_extension(rdram, ctx, buffer, offset_file_extension);
    std::uint32_t block = load_directory_file(rdram, ctx, buffer, size_word);
    const std::int32_t count = load_s16(rdram, block);
    if (count > static_cast<std::int32_t>(offset_table_entries)) {
        stop_with_message(rdram, ctx,
            message("definition_directory_load: %s lists %d definitions; the directory holds %u", guest_string(rdram, buffer).c_str(),
                count, offset_table_entries));
    }
    call(rdram, ctx, game_memcpy, offset_table, block + 2, mul32(count, 2));
    store_u16(rdram, offset_count_word, static_cast<std::uint16_t>(count));
    call(rdram, ctx, release_file, block);

    set_extension(rdram, ctx, buffer, name_pool_extension);
    block = load_directory_file(rdram, ctx, buffer, size_word);
    const std::uint32_t size = load_u32(rdram, size_word);
    if (size > name_pool_size) {
        stop_with_message(rdram, ctx,
            message("definition_directory_load: %s is %u bytes; the name pool holds %u", guest_string(rdram, buffer).c_str(), size,
                name_pool_size));
    }
    call(rdram, ctx, game_memcpy, name_pool, block, size);
    call(rdram, ctx, release_file, block);
}

// definitions_reset(): empties the definition list, its groups and the
// variable registry and clears the directory.
TALVEX_ROUTINE(definitions_reset) {
    store_u32(rdram, definition_list_length, 0);
    store_u32(rdram, group_count_word, 0);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, registry_reset);
    call(rdram, ctx, definition_directory_clear);
}

// definitions_boot_load(name): loads the directory named by the master name,
// then runs the boot definition file `name` with the boot command table.
TALVEX_ROUTINE(definitions_boot_load) {
    const std::uint32_t name = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, definition_directory_load, master_name);
    call(rdram, ctx, defload_hook_nop);
    call(rdram, ctx, run_definition_file, name, boot_commands, 0u);
}

// defscript_nested_file_1/2/3(record: definition number): run the definition
// file the definition names, each with its own command table. The run
// rewrites the name's extension in the pool where it fits, so
// definition_find sees the changed name from then on.
TALVEX_ROUTINE(defscript_nested_file_1) {
    run_nested_file(rdram, ctx, nested_file_1_commands, "defscript_nested_file_1", false);
}

TALVEX_ROUTINE(defscript_nested_file_2) {
    run_nested_file(rdram, ctx, nested_file_2_commands, "defscript_nested_file_2", false);
}

TALVEX_ROUTINE(defscript_nested_file_3) {
    run_nested_file(rdram, ctx, nested_file_3_commands, "defscript_nested_file_3", true);
}

// defcmd_wave_section_add(record: group id): begins a group of the definition
// list at its current length; an 81st group is the game's fatal report.
TALVEX_ROUTINE(defcmd_wave_section_add) {
    const std::uint32_t id = command_arg(rdram, a0(ctx), 1);
    const std::int32_t count = load_s32(rdram, group_count_word);
    if (count >= static_cast<std::int32_t>(group_capacity)) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, fatal_report, too_many_groups_message, count);
        return;
    }
    const std::uint32_t entry = group::at(static_cast<std::uint32_t>(count));
    store_u32(rdram, entry + group::position, load_u32(rdram, definition_list_length));
    store_u32(rdram, entry + group::id, id);
    store_u32(rdram, group_count_word, static_cast<std::uint32_t>(count + 1));
}

// defcmd_wave_list_add(record: word): appends the word to the definition
// list; a 221st word is the game's fatal report.
TALVEX_ROUTINE(defcmd_wave_list_add) {
    const std::uint32_t word = command_arg(rdram, a0(ctx), 1);
    const std::int32_t length = load_s32(rdram, definition_list_length);
    if (length >= static_cast<std::int32_t>(definition_list_capacity)) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, fatal_report, list_full_message, length);
        return;
    }
    store_u32(rdram, definition_list + 4 * static_cast<std::uint32_t>(length), word);
    store_u32(rdram, definition_list_length, static_cast<std::uint32_t>(length + 1));
}
