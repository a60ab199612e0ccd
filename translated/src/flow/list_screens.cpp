// The list screen built at run time (up to 16 string items and a back item in
// one reusable screen record), the controller-pak notes screen on which the
// player deletes notes, and the pak probe that decides which screen the
// front end starts with.
#include "menu_common.h"

#include "translated/game/controllers.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
using namespace korvalis::flow::menu;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

// Guest address of the list screen's own cursor index. Every list item uses it as its value
// pointer, which is how an item callback learns the row that was picked.
constexpr std::uint32_t list_selected = list_screen + menu_screen::selected;
// Bytes reserved for a note's name; the frames that use it add 8 bytes in front for the page count
// word.
constexpr std::uint32_t note_text_buffer = 64;

std::uint32_t list_item(std::uint32_t i) {
    return list_items + menu_item::size * i;
}

// Entry word 3 is written before the state changes, so the front end finds it when it starts over.
void leave_to_front_end_start(std::uint8_t* rdram) {
    store_u32(rdram, front_end_entry_word, 3);
    set_state(rdram, state_front_end);
}

} // namespace

// list_screen_build(title, strings, n, word; model, -, item callback, back
// callback, top row): fills and opens the list screen.
TALVEX_ROUTINE(list_screen_build) {
    const std::uint32_t title = a0(ctx);
    const std::uint32_t strings = a1(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    const std::uint32_t word_28 = a3(ctx);
    // Arguments from the fifth on lie on the caller's stack, so they are read before the frame
    // below moves the stack pointer. Slot 5 is passed by callers but not used.
    const std::uint32_t model = arg_u32(rdram, ctx, 4);
    const std::uint32_t item_callback = arg_u32(rdram, ctx, 6);
    const std::uint32_t back_callback = arg_u32(rdram, ctx, 7);
    const std::uint32_t top = arg_u32(rdram, ctx, 8);
    GuestStackFrame frame(rdram, ctx, 0);
    // Checked before any item is written, so a list that is too long leaves the old records
    // untouched and opens nothing.
    if (n > static_cast<std::int32_t>(list_item_capacity)) {
        call(rdram, ctx, by_address::fatal_report, list_too_long_format, list_item_capacity);
        return;
    }
    // A negative n counts as 0 and gives a screen with the back item alone.
    const std::uint32_t count = n > 0 ? static_cast<std::uint32_t>(n) : 0u;
    // Runs count + 1 times, the last pass making the back item, so the item array needs room for
    // one record more than the capacity. With n = 3, items 0 to 2 take the strings and item 3 is
    // the back item.
    for (std::uint32_t i = 0; i <= count; ++i) {
        const std::uint32_t item = list_item(i);
        const bool back = i == count;
        const std::uint32_t label = back ? list_back_label : load_u32(rdram, strings + 4 * i);
        // MENU_ITEM_DEFAULT makes menu_open_screen put the cursor on the back item first, and
        // MENU_ITEM_BACK lets the B button find it.
        store_u32(rdram, item + menu_item::flags,
            back ? (MENU_ITEM_LIST_BACK | MENU_ITEM_DEFAULT | MENU_ITEM_BACK | MENU_ITEM_PLAIN) : MENU_ITEM_PLAIN);
        store_u32(rdram, item + menu_item::callback, back ? back_callback : item_callback);
        store_u32(rdram, item + menu_item::label, label);
        // menu_draw shows the alternative label for the item under the cursor; using the same text
        // keeps the row from changing when it is selected.
        store_u32(rdram, item + menu_item::alt_label, label);
        // -1 means that no text object exists yet. Closing the screen skips such a handle.
        store_u32(rdram, item + menu_item::handle, static_cast<std::uint32_t>(-1));
        store_u32(rdram, item + menu_item::value, list_selected);
        store_u32(rdram, item + menu_item::next, back ? 0u : list_item(i + 1));
        // The last string item gets a larger step to set the back item apart. With three strings
        // and top row 100, the rows are 100, 120, 140 and 170.
        store_u32(rdram, item + menu_item::row_step, !back && i + 1 == count ? 30u : 20u);
        store_u32(rdram, item + menu_item::count, 0);
        store_u32(rdram, item + menu_item::cue, 68);
    }
    store_u32(rdram, list_screen + menu_screen::title, title);
    store_u32(rdram, list_screen + menu_screen::title_handle, static_cast<std::uint32_t>(-1));
    store_u32(rdram, list_screen + menu_screen::x, 0);
    store_u32(rdram, list_screen + menu_screen::top_row, top);
    store_u32(rdram, list_screen + menu_screen::word_10, 90);
    store_u32(rdram, list_screen + menu_screen::word_18, 100);
    store_u32(rdram, list_screen + menu_screen::word_1c, 200);
    store_u32(rdram, list_screen + menu_screen::first_item, list_item(0));
    store_u32(rdram, list_screen + menu_screen::open_cue, 34);
    store_u32(rdram, list_screen + menu_screen::word_28, word_28);
    store_u32(rdram, list_screen + menu_screen::model_flag, model);
    // The 1 asks for the camera distance to be reset; for the list screen menu_open_screen leaves
    // rotation and target alone.
    call(rdram, ctx, menu_open_screen, list_screen, 1);
}

// list_items_set_labels(strings, n): new labels for the first n list items.
TALVEX_ROUTINE(list_items_set_labels) {
    const std::uint32_t strings = a0(ctx);
    // The extra 1 lets a caller relabel the back item too. A negative n changes nothing.
    const std::int32_t n = std::min(static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(list_item_capacity) + 1);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t label = load_u32(rdram, strings + 4 * static_cast<std::uint32_t>(i));
        store_u32(rdram, list_item(static_cast<std::uint32_t>(i)) + menu_item::label, label);
        // Both labels must change together, or the item under the cursor would go on showing its
        // old text.
        store_u32(rdram, list_item(static_cast<std::uint32_t>(i)) + menu_item::alt_label, label);
    }
}

// menu_pak_entry(): probes the pak in port 0 and builds the notes screen;
// v0 1 built, 0 not built, -1 no pak, -2 a rumble pak.
TALVEX_ROUTINE(menu_pak_entry) {
    GuestStackFrame frame(rdram, ctx, note_text_buffer + 8, 1);
    // Stays -1 on every return before the notes have been counted.
    store_u32(rdram, note_count_word, static_cast<std::uint32_t>(-1));
    const std::int32_t probe = call(rdram, ctx, by_address::pak_probe, 1).v0_s32();
    if (probe != 1) {
        // Just the two results that callers tell apart are passed on; anything else becomes 0.
        ret_s32(ctx, probe == -1 || probe == -2 ? probe : 0);
        return;
    }
    const std::int32_t free_pages = call(rdram, ctx, by_address::pak_free_pages).v0_s32();
    if (free_pages == -1) {
        ret_s32(ctx, 0);
        return;
    }
    // The frame holds the page count at offset 0 and the name text from offset 8.
    const std::uint32_t pages = frame.data();
    const std::uint32_t text = pages + 8;
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < note_count_max; ++k) {
        if (call(rdram, ctx, by_address::pak_note_name_text, k, pages, text).v0_s32() == 0) {
            continue;
        }
        // Label storage is indexed by note slot k, while the table is packed by count. Notes in
        // slots 0 and 3 fill table entries 0 and 1, and entry 1 points at the label of slot 3.
        // pak_notes_pick relies on this to get the slot back from the address.
        const std::uint32_t label = note_labels + note_label_bytes * k;
        store_u32(rdram, note_label_table + 4 * count, label);
        // The formatted line with the page count is written first and the name is then laid over
        // its start. The order matters, because formatting afterwards would wipe the name.
        call(rdram, ctx, by_address::format_text, label, note_label_format, load_u32(rdram, pages));
        // The cap keeps a long name inside its own label record. The copy below takes no
        // terminator, so the rest of the formatted line stays visible after the name.
        const std::uint32_t length = std::min(call(rdram, ctx, by_address::game_strlen, text).v0_u32(), note_label_bytes);
        for (std::uint32_t b = 0; b < length; ++b) {
            store_u8(rdram, label + b, load_u8(rdram, text + b));
        }
        ++count;
    }
    store_u32(rdram, note_count_word, count);
    // The save is looked for only when the pak holds at least one note.
    if (count != 0 && call(rdram, ctx, by_address::pak_open_save, notes_save_name, notes_save_mode).v0_u32() != 0) {
        call(rdram, ctx, by_address::format_text, notes_title, notes_title_own, free_pages);
    } else {
        call(rdram, ctx, by_address::format_text, notes_title, count != 0 ? notes_title_other : notes_title_empty, note_count_max,
            free_pages);
    }
    // Set before the screen is built, because menu_open_screen reads it to choose the vertical
    // offset and menu_draw to place the title.
    store_u32(rdram, notes_mode_word, 1);
    {
        // list_screen_build takes nine arguments, four in registers and five on the stack, so this
        // frame reserves five argument words. The model argument is 0, which removes the menu
        // model while the notes are shown.
        GuestStackFrame build(rdram, ctx, 0, 5);
        build.call(list_screen_build, notes_title, note_label_table, count, -1, 0, 0, address_of::pak_notes_pick,
            address_of::pak_notes_back, notes_top_row);
    }
    ret_s32(ctx, 1);
}

// pak_notes_menu_open(): the notes screen, or the screen that says why not.
TALVEX_ROUTINE(pak_notes_menu_open) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t r = call(rdram, ctx, menu_pak_entry).v0_s32();
    // With result 1 the notes screen is already open, so just the counter is reset.
    if (r == 1) {
        store_u32(rdram, no_pak_counter_word, 0);
    } else if (r == -1) {
        // Repeated tries without a pak alternate between two screens: counter 0 shows the first
        // and stores 1, counter 1 shows the second and stores 2, and 2 is taken as 0 again.
        std::int32_t c = load_s32(rdram, no_pak_counter_word);
        if (c >= 2) {
            c = 0;
        }
        call(rdram, ctx, menu_open_screen, no_pak_screens[c == 1 ? 1 : 0], 0);
        store_u32(rdram, no_pak_counter_word, static_cast<std::uint32_t>(c + 1));
    } else {
        call(rdram, ctx, menu_open_screen, load_s32(rdram, note_count_word) != 0 ? load_no_controller_screen : load_no_note_screen, 0);
        store_u32(rdram, no_pak_counter_word, 0);
    }
}

// pak_notes_menu_open_checked(): the pak check, then the notes screen.
TALVEX_ROUTINE(pak_notes_menu_open_checked) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::pak_check);
    call(rdram, ctx, pak_notes_menu_open);
}

// pak_notes_menu_enter(): the notes screen in place of the current one, or
// back to the front end's start.
TALVEX_ROUTINE(pak_notes_menu_enter) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, menu_leave_screen, 0, 0, 0);
    // The old screen is already closed, so a failed build has to lead back to the front end or no
    // screen would be left.
    if (call(rdram, ctx, menu_pak_entry).v0_s32() != 1) {
        leave_to_front_end_start(rdram);
    }
}

// pak_notes_menu_exit(): back to the front end's start.
TALVEX_ROUTINE(pak_notes_menu_exit) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, menu_leave_screen, 0, 0, 0);
    leave_to_front_end_start(rdram);
}

// pak_notes_pick(&selected): asks to confirm the deletion of the chosen note.
TALVEX_ROUTINE(pak_notes_pick) {
    const std::uint32_t selected = a0(ctx);
    GuestStackFrame frame(rdram, ctx, note_text_buffer + 8);
    // The argument is the list's cursor index. The back item has its own callback, so the index
    // here belongs to a note.
    const std::uint32_t index = load_u32(rdram, selected);
    const std::uint32_t label = load_u32(rdram, note_label_table + 4 * index);
    // Turns the label address back into the pak slot. A label three records past note_labels gives
    // 3, even if it is the second row on the screen.
    const std::int32_t note = div_s32(static_cast<std::int32_t>(label - note_labels), static_cast<std::int32_t>(note_label_bytes)).quotient;
    store_u32(rdram, chosen_note_word, static_cast<std::uint32_t>(note));
    const std::uint32_t pages = frame.data();
    const std::uint32_t text = pages + 8;
    // Emptied first, so that if the name cannot be fetched the question shows no name instead of
    // leftover stack bytes.
    store_u8(rdram, text, 0);
    call(rdram, ctx, by_address::pak_note_name_text, note, pages, text);
    // The confirmation screen's title buffer comes from its record.
    const std::uint32_t title = load_u32(rdram, delete_confirm_screen + menu_screen::title);
    // The buffer is written to below, so its full 64 bytes must lie in guest memory, not just its
    // start.
    if (title == 0 || !korvalis::files::guest_range_ok(title, note_text_buffer)) {
        korvalis::files::stop_with_message(
            rdram, ctx, korvalis::files::message("menu screen 0x%08X: title buffer 0x%08X is not in memory", delete_confirm_screen, title));
    }
    call(rdram, ctx, by_address::format_text, title, delete_confirm_format, text);
    // Cleared before opening, so the confirmation screen gets the normal vertical offset.
    store_u32(rdram, notes_mode_word, 0);
    call(rdram, ctx, menu_open_screen, delete_confirm_screen, 0);
}

// pak_notes_delete(confirm): deletes the chosen note when confirmed and
// rebuilds the notes screen.
TALVEX_ROUTINE(pak_notes_delete) {
    const std::uint32_t confirm = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (confirm != 0) {
        call(rdram, ctx, by_address::pak_delete_note, load_u32(rdram, chosen_note_word));
    }
    // Rebuilt after a refusal as well, since the confirmation screen has replaced the list. If the
    // pak can no longer be read, the player leaves the notes.
    if (call(rdram, ctx, menu_pak_entry).v0_s32() != 1) {
        call(rdram, ctx, pak_notes_back);
    }
}

// pak_notes_back(): leaves the notes screen.
TALVEX_ROUTINE(pak_notes_back) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, notes_mode_word, 0);
    // A nonzero entry word leads back to the front end's start; with 0 the main menu is opened
    // instead.
    if (load_s32(rdram, front_end_entry_word) != 0) {
        leave_to_front_end_start(rdram);
    } else {
        call(rdram, ctx, menu_open_screen, main_menu_screen, 0);
    }
}

namespace {

void status_refresh(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t name, std::uint32_t mode) {
    call(rdram, ctx, menu_leave_screen, 0, 0, 0);
    set_state(rdram, state_front_end);
    // Read here so that the held button test at the end sees the present state of the pad.
    call(rdram, ctx, by_address::input_read_buttons, game_record::base);
    // The default result. It stands when the pak has room or the own note, and also for an
    // unexpected probe result.
    store_u32(rdram, front_end_entry_word, 1);
    const std::int32_t r = call(rdram, ctx, by_address::pak_probe, 0).v0_s32();
    switch (r) {
    case 0:
        store_u32(rdram, front_end_entry_word, 4);
        return;
    case -2:
        store_u32(rdram, front_end_entry_word, 6);
        return;
    case -1:
        store_u32(rdram, front_end_entry_word, 5);
        return;
    case 1:
        break;
    default:
        return;
    }
    // An existing own note makes the two room checks below irrelevant, so it is looked up before
    // them.
    const bool own_note = call(rdram, ctx, by_address::pak_open_save, name, mode).v0_u32() != 0;
    if (call(rdram, ctx, by_address::pak_free_pages).v0_u32() < save_note_pages && !own_note) {
        store_u32(rdram, front_end_entry_word, 2);
    }
    if (call(rdram, ctx, by_address::pak_note_count).v0_s32() == static_cast<std::int32_t>(note_count_max) && !own_note) {
        store_u32(rdram, front_end_entry_word, 2);
    }
    // Comes last so that a held start button replaces the 2 set for a full pak.
    if ((load_u32(rdram, game_record::field(players::input_record::held_buttons)) & DIR_START) != 0) {
        store_u32(rdram, front_end_entry_word, 1);
    }
}

} // namespace

// pak_status_refresh(): probes the pak and sets the front end's entry word.
TALVEX_ROUTINE(pak_status_refresh) {
    GuestStackFrame frame(rdram, ctx, 0);
    status_refresh(rdram, ctx, status_save_name, status_save_mode);
}

// pak_status_refresh_checked(): the pak check, then the same probe.
TALVEX_ROUTINE(pak_status_refresh_checked) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::pak_check);
    status_refresh(rdram, ctx, status_checked_save_name, status_checked_save_mode);
}
