// Named data-file slots: 100 slots through which a data file of the ROM is
// opened by name, loaded on demand into a heap block, handed out, freed and
// closed. A slot is found again by the file's base name (the part after the
// last backslash), compared without regard to case. The game reaches these
// routines only through routine addresses kept in its data.
//
// The flags are the top byte of the slot's first word: bit 7 in use, bit 6
// loaded. Traces go through debug_printf, which shows nothing.
#include "file_helpers.h"

#include "translated/game/files.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::files;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

std::uint8_t slot_flags(std::uint8_t* rdram, std::uint32_t index) {
    return load_u8(rdram, file_slot::at(index) + file_slot::flags);
}
void set_slot_flags(std::uint8_t* rdram, std::uint32_t index, std::uint8_t flags) {
    store_u8(rdram, file_slot::at(index) + file_slot::flags, flags);
}
bool in_use(std::uint8_t* rdram, std::uint32_t index) {
    return (slot_flags(rdram, index) & file_slot::flag_in_use) != 0;
}
bool loaded(std::uint8_t* rdram, std::uint32_t index) {
    return (slot_flags(rdram, index) & file_slot::flag_loaded) != 0;
}

// Ends with a message when `name` does not fit a slot's name field of
// `field_size` bytes (terminator included): the game would copy it over the
// rest of the slot and into the next one.
void check_fits(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name, std::uint32_t field_size, const char* what) {
    const std::uint32_t length = call(rdram, ctx, game_strlen, name).v0_u32();
    if (length >= field_size) {
        stop_with_message(rdram, ctx,
            message("file_slot_open: the %s \"%s\" has %u characters, more than a slot holds (%u)", what,
                guest_string(rdram, name, 120).c_str(), length, field_size - 1));
    }
}

} // namespace

// file_slots_clear_marks(): marks every slot free; loaded blocks, sizes and
// the loaded bit stay, so a slot opened again hands back its old block.
TALVEX_ROUTINE(file_slots_clear_marks) {
    (void)ctx;
    for (std::uint32_t i = 0; i < file_slot_count; ++i) {
        set_slot_flags(rdram, i, slot_flags(rdram, i) & ~file_slot::flag_in_use);
    }
}

// file_slot_open(name): takes the lowest free slot for the file, storing its
// base name and its full name; returns the slot's index, or 0xFFFF when all
// are in use. A base name already open is the game's fatal report. Names too
// long for the slot's fields stop with a message naming them.
TALVEX_ROUTINE(file_slot_open) {
    const std::uint32_t name = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    std::uint32_t base = name;
    while (const std::uint32_t backslash = call(rdram, ctx, game_strchr, base, '\\').v0_u32()) {
        base = backslash + 1;
    }
    for (std::uint32_t i = 0; i < file_slot_count; ++i) {
        if (in_use(rdram, i) && call(rdram, ctx, game_strcasecmp, file_slot::at(i) + file_slot::base_name, base).v0_s32() == 0) {
            call(rdram, ctx, fatal_report, slot_already_open_message, name);
            return;
        }
    }
    for (std::uint32_t i = 0; i < file_slot_count; ++i) {
        if (in_use(rdram, i)) {
            continue;
        }
        check_fits(rdram, ctx, base, file_slot::base_name_size, "base name");
        check_fits(rdram, ctx, name, file_slot::full_name_size, "name");
        const std::uint32_t slot = file_slot::at(i);
        set_slot_flags(rdram, i, slot_flags(rdram, i) | file_slot::flag_in_use);
        call(rdram, ctx, game_strcpy, slot + file_slot::base_name, base);
        call(rdram, ctx, game_strcpy, slot + file_slot::full_name, name);
        call(rdram, ctx, debug_printf, slot_open_trace, i, base);
        ret_u32(ctx, i);
        return;
    }
    ret_u32(ctx, no_free_slot);
}

// file_slot_find(base name): the lowest slot in use whose base name equals
// the argument regardless of case (the argument is compared as given); none
// is the game's fatal report.
TALVEX_ROUTINE(file_slot_find) {
    const std::uint32_t name = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t i = 0; i < file_slot_count; ++i) {
        if (in_use(rdram, i) && call(rdram, ctx, game_strcasecmp, file_slot::at(i) + file_slot::base_name, name).v0_s32() == 0) {
            call(rdram, ctx, debug_printf, slot_find_trace, i, name);
            ret_u32(ctx, i);
            return;
        }
    }
    call(rdram, ctx, fatal_report, slot_not_open_message, name);
}

// file_slot_load(index): the slot's block, reading the file by its full name
// the first time; 0 for a slot not in use. A heap without room leaves the
// slot marked loaded with block 0.
TALVEX_ROUTINE(file_slot_load) {
    const std::uint32_t index = a0(ctx);
    const std::uint32_t slot = file_slot::at(index);
    if (!in_use(rdram, index)) {
        ret_u32(ctx, 0);
        return;
    }
    if (!loaded(rdram, index)) {
        GuestStackFrame frame(rdram, ctx, 0);
        const std::uint32_t block = call(rdram, ctx, load_named_file, slot + file_slot::full_name, slot + file_slot::file_size).v0_u32();
        store_u32(rdram, slot + file_slot::block, block);
        set_slot_flags(rdram, index, slot_flags(rdram, index) | file_slot::flag_loaded);
        call(rdram, ctx, debug_printf, slot_load_trace, index, block);
    }
    ret_u32(ctx, load_u32(rdram, slot + file_slot::block));
}

// file_slot_data(index): the block of a slot in use and loaded; otherwise the
// game's fatal report.
TALVEX_ROUTINE(file_slot_data) {
    const std::uint32_t index = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (in_use(rdram, index) && loaded(rdram, index)) {
        const std::uint32_t block = load_u32(rdram, file_slot::at(index) + file_slot::block);
        call(rdram, ctx, debug_printf, slot_data_trace, block);
        ret_u32(ctx, block);
        return;
    }
    call(rdram, ctx, fatal_report, slot_not_loaded_message, index);
}

// file_slot_free(index): releases the block of a slot in use and loaded and
// clears its loaded bit (the address stays in the slot); otherwise nothing.
TALVEX_ROUTINE(file_slot_free) {
    const std::uint32_t index = a0(ctx);
    if (!in_use(rdram, index) || !loaded(rdram, index)) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, debug_printf, slot_free_trace, index);
    call(rdram, ctx, release_file, load_u32(rdram, file_slot::at(index) + file_slot::block));
    set_slot_flags(rdram, index, slot_flags(rdram, index) & ~file_slot::flag_loaded);
}

// file_slot_close(index): frees the slot's file and marks the slot free.
TALVEX_ROUTINE(file_slot_close) {
    const std::uint32_t index = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, debug_printf, slot_close_trace, index);
    call(rdram, ctx, file_slot_free, index);
    set_slot_flags(rdram, index, slot_flags(rdram, index) & ~file_slot::flag_in_use);
}
