// The text-entry editor: a text spelt one character at a time from a strip
// (a new entry's name, the top scorer's message, a score code), and the
// high-score table sliding in row by row.
#include "translated/game/text_entry.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::text_entry;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint32_t entry = entry_record::base;
// A held next or previous button repeats once more than this time has passed since the last
// change.
constexpr std::int32_t entry_repeat_ms = 100;
// Next and previous are one bit each. Select and done are groups, where any bit of the mask is
// enough.
constexpr std::uint32_t entry_button_next = 0x2;
constexpr std::uint32_t entry_button_previous = 0x1;
constexpr std::uint32_t entry_buttons_held = 0x3;
constexpr std::uint32_t entry_buttons_select = 0xF0;
constexpr std::uint32_t entry_buttons_done = 0x300;
constexpr std::uint32_t entry_flag_leave = 0x10;       // the text's leave effect, clears itself when over
constexpr std::uint32_t entry_flag_marked = 0x1400;    // the cursor mark of the edited text
constexpr std::uint32_t entry_flag_strip_in = 0x10000; // the strip's appear effect
constexpr std::uint32_t entry_flag_selected = 0x8000;
constexpr std::int32_t entry_fade_frames = 22;
// Added to the player index to give the label's argument: 171 for player 0, 172 for player 1.
constexpr std::uint32_t entry_player_letter = 171;
constexpr std::uint32_t entry_text_buffer = 64; // a label or prompt, formatted on the stack
constexpr std::uint32_t entry_row_buffer = 96;  // a table row
constexpr std::uint32_t entry_name_copy = 10;   // a name of at most 9 characters and its terminator
constexpr std::uint32_t entry_title_copy = 20;  // a title of at most 19 characters and its terminator

// What differs between the three texts. `longest` counts characters without the terminator and
// must stay below `buffer_size`, because a full text gets its terminator at index `longest`: a
// name of 9 characters ends at index 9 of its 10 bytes.
struct EntryMode {
    std::uint32_t strip;
    std::uint32_t buffer_size;
    std::int32_t longest;
    std::uint32_t format;
};

// Any mode other than message and code is treated as a name, here and in entry_buffer. The two
// switches have to agree, since one gives the size of the buffer that the other returns.
EntryMode entry_mode_of(std::int32_t mode) {
    switch (mode) {
    case mode_message:
        return {name_strip, flow::high_score_title_bytes, 19, message_format};
    case mode_code:
        return {code_strip, 11, 10, code_format};
    default:
        return {name_strip, 10, 9, name_format};
    }
}

// The mode shares one state byte with the finished bit, so the setters below change their own bits
// and keep the rest.
std::int32_t entry_mode(std::uint8_t* rdram) {
    return (load_u8(rdram, entry + entry_record::state) & mode_mask) >> mode_shift;
}
void entry_set_mode(std::uint8_t* rdram, std::int32_t mode) {
    const std::uint8_t s = load_u8(rdram, entry + entry_record::state);
    store_u8(rdram, entry + entry_record::state, static_cast<std::uint8_t>((s & ~mode_mask) | ((mode << mode_shift) & mode_mask)));
}
bool entry_finished(std::uint8_t* rdram) {
    return (load_u8(rdram, entry + entry_record::state) & finished_bit) != 0;
}
void entry_set_finished(std::uint8_t* rdram, bool on) {
    const std::uint8_t s = load_u8(rdram, entry + entry_record::state);
    store_u8(rdram, entry + entry_record::state, static_cast<std::uint8_t>(on ? (s | finished_bit) : (s & ~finished_bit)));
}
std::uint32_t entry_handle(std::uint8_t* rdram, std::uint32_t field) {
    return load_u32(rdram, entry + field);
}
std::int32_t entry_cursor(std::uint8_t* rdram) {
    return load_s16(rdram, entry + entry_record::cursor);
}
void entry_set_cursor(std::uint8_t* rdram, std::int32_t c) {
    store_u16(rdram, entry + entry_record::cursor, static_cast<std::uint16_t>(c));
}

// The text the mode edits.
std::uint32_t entry_buffer(std::uint8_t* rdram, std::int32_t mode) {
    switch (mode) {
    case mode_message:
        return flow::high_score_title;
    case mode_code:
        return code_buffer;
    default:
        // A name is edited in place in the player's record, so the entry's player pointer must be
        // set before the editor starts in this mode.
        return load_u32(rdram, entry + entry_record::player) + player_name;
    }
}

// Counts up to the zero byte without a limit, so the text must be terminated. It also measures the
// score code and the formatted scores.
std::uint32_t entry_strip_length(std::uint8_t* rdram, std::uint32_t strip) {
    std::uint32_t n = 0;
    while (load_u8(rdram, strip + n) != 0) {
        ++n;
    }
    return n;
}

// The position of character c on the strip (a space is the strip's space
// code); a character not on the strip selects the strip's first.
std::uint32_t entry_strip_index(std::uint8_t* rdram, std::uint32_t strip, std::uint8_t c) {
    // Finished text holds plain spaces while the strip shows its own code for one, so the two are
    // matched here.
    const std::uint8_t wanted = c == ' ' ? strip_space : c;
    for (std::uint32_t i = 0; load_u8(rdram, strip + i) != 0; ++i) {
        if (load_u8(rdram, strip + i) == wanted) {
            return i;
        }
    }
    return 0;
}

// The strip position goes into the bits from 18 up, with the selected flag below it: position 5
// gives 0x140000 + 0x8000 = 0x148000.
void entry_select(std::uint8_t* rdram, cpu_context* ctx, std::uint8_t c) {
    const std::uint32_t strip = load_u32(rdram, strip_pointer_word);
    call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::strip),
        (entry_strip_index(rdram, strip, c) << 18) + entry_flag_selected, 0);
}

// Same layout as the strip's selection: cursor 3 gives 0xC0000 | 0x1400 = 0xC1400.
void entry_mark_cursor(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::edited),
        (static_cast<std::uint32_t>(entry_cursor(rdram)) << 18) | entry_flag_marked, 0);
}

std::uint32_t entry_create(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t text, std::uint32_t size) {
    return call(rdram, ctx, by_address::text_object_create, text, size, 10, 0).v0_u32();
}

// The editor's start in `mode`: the text, its prompt, the player label and
// the strip, with the strip's first selection.
void entry_start(std::uint8_t* rdram, cpu_context* ctx, std::int32_t mode) {
    call(rdram, ctx, by_address::menu_model_create, static_cast<std::uint32_t>(-90000), 7000);
    entry_set_mode(rdram, mode);
    const EntryMode m = entry_mode_of(mode);
    store_u32(rdram, strip_pointer_word, m.strip);
    const std::uint32_t buffer = entry_buffer(rdram, mode);
    // The whole buffer is zeroed, not just its first byte. entry_edit lengthens the text one
    // character at a time without writing a new terminator, and relies on the zeros that follow.
    for (std::uint32_t i = 0; i < m.buffer_size; ++i) {
        store_u8(rdram, buffer + i, 0);
    }
    call(rdram, ctx, by_address::format_text, buffer, m.format);
    // The strips were converted to font codes by message_text_init. The starting text needs the
    // same codes, or its characters would not be found on the strip.
    call(rdram, ctx, by_address::digits_to_font_codes, buffer);
    store_u32(rdram, entry + entry_record::edited, entry_create(rdram, ctx, buffer, 100));
    entry_set_cursor(rdram, 0);
    entry_mark_cursor(rdram, ctx);
    GuestStackFrame frame(rdram, ctx, entry_text_buffer);
    const std::uint32_t text = frame.data();
    const std::uint32_t player = load_u32(rdram, flow::game_record::field(flow::game_record::current_player));
    frame.call(by_address::format_text, text, label_format, player + entry_player_letter);
    store_u32(rdram, entry + entry_record::label, entry_create(rdram, ctx, text, 112));
    frame.call(by_address::format_text, text, mode == mode_name ? name_prompt : other_prompt);
    store_u32(rdram, entry + entry_record::prompt, entry_create(rdram, ctx, text, 112));
    frame.call(by_address::text_object_modify, entry_handle(rdram, entry_record::prompt), entry_flag_leave, 0);
    store_u32(rdram, entry + entry_record::strip, entry_create(rdram, ctx, m.strip, 150));
    // Comes last, because it needs both the strip's handle and strip_pointer_word.
    entry_select(rdram, ctx, load_u8(rdram, buffer));
}

void entry_animate(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t field, std::int32_t x, std::int32_t y, std::int32_t z,
    std::int32_t turn, std::int32_t scale, std::int32_t last) {
    // Fifteen arguments: four in registers and eleven on the stack.
    GuestStackFrame frame(rdram, ctx, 0, 11);
    frame.call(by_address::text_object_animate, entry_handle(rdram, field), x, y, z, turn, 0, 0, scale, 0, 0, 0, 1, 1, 0x7FFF, last);
}

// One step of the editor while the entry is open; whether anything changed
// and whether the cursor moved.
void entry_edit(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t pressed_word = flow::game_record::field(flow::game_record::pressed_copy);
    std::uint32_t b = load_u32(rdram, pressed_word);
    const std::int32_t now = load_s32(rdram, clock::now_word);
    // A stamp of 1000 gives no repeat at 1100 and one at 1101. The wrapping subtraction keeps this
    // right when the clock overflows.
    if (sub32(now, load_s32(rdram, entry + entry_record::repeat_stamp)) > entry_repeat_ms) {
        // Only next and previous repeat while held; select and done need a fresh press each time.
        b |= load_u32(rdram, flow::game_record::field(players::input_record::held_buttons)) & entry_buttons_held;
        store_u32(rdram, pressed_word, b);
        store_u32(rdram, entry + entry_record::repeat_stamp, static_cast<std::uint32_t>(now));
    }
    const std::int32_t mode = entry_mode(rdram);
    const EntryMode m = entry_mode_of(mode);
    const std::uint32_t buffer = entry_buffer(rdram, mode);
    const std::uint32_t strip = load_u32(rdram, strip_pointer_word);
    const std::uint32_t length = entry_strip_length(rdram, strip);
    const std::int32_t cursor_before = entry_cursor(rdram);
    bool changed = false;
    // Works out the address anew at each use, since the cursor moves between the steps below.
    const auto at_cursor = [&] { return buffer + static_cast<std::uint32_t>(entry_cursor(rdram)); };
    // An empty strip is left alone: length - 1 would wrap to a huge index.
    if ((b & (entry_button_next | entry_button_previous)) != 0 && length != 0) {
        std::uint32_t i = entry_strip_index(rdram, strip, load_u8(rdram, at_cursor()));
        if (b & entry_button_next) {
            // The strip is a ring: with 40 characters, next goes from 39 to 0 and previous from 0
            // to 39. With both buttons down the two steps cancel out.
            i = i + 1 == length ? 0 : i + 1;
        }
        if (b & entry_button_previous) {
            i = i == 0 ? length - 1 : i - 1;
        }
        store_u8(rdram, at_cursor(), load_u8(rdram, strip + i));
        changed = true;
    }
    if (b & entry_buttons_select) {
        changed = true;
        // Read after the step above, so a select in the same frame takes the character just
        // reached.
        const std::uint8_t c = load_u8(rdram, at_cursor());
        if (c == strip_delete) {
            // The delete code sits in the text at the cursor itself. Going from 3 to 2 blanks
            // position 3 and makes position 2 the edited one again. At position 0 the cursor stays
            // and the text is not touched.
            const std::int32_t back = entry_cursor(rdram) - 1;
            if (back < 0) {
                entry_set_cursor(rdram, 0);
            } else {
                entry_set_cursor(rdram, back);
                if (load_u8(rdram, at_cursor() + 1) == strip_delete) {
                    store_u8(rdram, at_cursor() + 1, 0);
                }
                // The edited position holds a space as the strip's visible code, while positions
                // before it hold plain spaces. Moving back turns the character into the first
                // form.
                if (load_u8(rdram, at_cursor()) == ' ') {
                    store_u8(rdram, at_cursor(), strip_space);
                }
            }
        } else if (c == strip_end) {
            store_u8(rdram, at_cursor(), 0);
            entry_set_finished(rdram, true);
        } else {
            if (c == strip_space) {
                store_u8(rdram, at_cursor(), ' ');
            }
            const std::int32_t next = entry_cursor(rdram) + 1;
            entry_set_cursor(rdram, next);
            // The new position starts with the character just chosen, so after an A at position 0
            // position 1 also shows A, ready to be stepped from there.
            if (next < m.longest) {
                const std::uint8_t previous = load_u8(rdram, at_cursor() - 1);
                store_u8(rdram, at_cursor(), previous == ' ' ? strip_space : previous);
            } else {
                // The text is full: for a name, choosing index 8 gives next = 9, where the
                // terminator goes. The cursor returns to 8 so that it stays on a character.
                store_u8(rdram, at_cursor(), 0);
                entry_set_cursor(rdram, m.longest - 1);
                entry_set_finished(rdram, true);
            }
        }
    }
    // Also taken in the frame in which a select finished the text, so both ways of ending share
    // the clean-up below.
    if ((b & entry_buttons_done) != 0 || entry_finished(rdram)) {
        changed = true;
        const std::uint8_t c = load_u8(rdram, at_cursor());
        // The character under the cursor belongs to the text, but the strip's special codes do
        // not: end and delete become the terminator, and the strip's space becomes a plain one.
        if (c == strip_end || c == strip_delete) {
            store_u8(rdram, at_cursor(), 0);
        } else if (c == strip_space) {
            store_u8(rdram, at_cursor(), ' ');
        }
        // Starts the leave effect and takes the cursor mark off. message_text_update closes the
        // entry once the leave flag has cleared itself.
        call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::edited), entry_flag_leave, entry_flag_marked);
        const std::uint32_t player = load_u32(rdram, entry + entry_record::player);
        // A name in table row 0 gets no fade, because entry_close goes on to the message editor on
        // the same screen.
        if (mode != mode_name || load_s32(rdram, player + player_table_row) != 0) {
            call(rdram, ctx, by_address::fade_out, entry_fade_frames);
        }
        entry_set_finished(rdram, true);
    }
    // Includes the bits added by the repeat, so those count as handled as well.
    store_u32(rdram, flow::game_record::field(flow::game_record::handled), b);
    if (!changed) {
        return;
    }
    // Each change restarts the wait, so holding a button first repeats more than 100 ms after the
    // press itself.
    store_u32(rdram, entry + entry_record::repeat_stamp, static_cast<std::uint32_t>(now));
    // Taking the flag off here lets message_text_update find it missing and set it again, which
    // restarts the strip's appear effect.
    call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::strip), 0, entry_flag_strip_in);
    if (entry_cursor(rdram) != cursor_before) {
        entry_mark_cursor(rdram, ctx);
    }
    entry_select(rdram, ctx, load_u8(rdram, at_cursor()));
    call(rdram, ctx, by_address::text_object_set_string, entry_handle(rdram, entry_record::edited), buffer);
}

// The entry is over and its text has left: hands the text on. The result
// of the step.
std::int32_t entry_close(std::uint8_t* rdram, cpu_context* ctx) {
    // Cleared first, because a top scorer's name goes on to a second entry, which entry_edit would
    // otherwise never be called for.
    entry_set_finished(rdram, false);
    // The destroy calls take the address of the handle word, unlike the modify calls, which take
    // the handle itself.
    call(rdram, ctx, by_address::text_object_destroy, entry + entry_record::prompt);
    call(rdram, ctx, by_address::text_object_destroy, entry + entry_record::edited);
    const std::int32_t mode = entry_mode(rdram);
    if (mode == mode_code) {
        bool accepted = false;
        // A code counts only at its full ten characters. A shorter one is refused without asking
        // score_code_enter.
        if (entry_strip_length(rdram, code_buffer) == 10) {
            accepted = call(rdram, ctx, by_address::score_code_enter, players::player_records, code_buffer).v0_s32() != 0;
        }
        if (!accepted) {
            // A refused code goes back to the front end, where open_first_screen shows the
            // one-shot screen and clears this word. Phase 0 makes the front end run its set-up.
            store_u32(rdram, flow::one_shot_screen_word, 1);
            store_u32(rdram, flow::game_record::field(flow::game_record::handled), 0xFFFF);
            store_u32(rdram, flow::game_state_words::state, static_cast<std::uint32_t>(flow::state_front_end));
            store_u32(rdram, flow::game_state_words::phase, 0);
        }
        // Zero for an accepted code as well, so the caller does not take the step as a completed
        // entry.
        return 0;
    }
    if (mode == mode_name) {
        const std::uint32_t player = load_u32(rdram, entry + entry_record::player);
        const std::int32_t row = load_s32(rdram, player + player_table_row);
        // Ten bytes hold the longest name of 9 characters with its terminator.
        call(rdram, ctx, by_address::game_strncpy,
            flow::high_score_table + score_entry::size * static_cast<std::uint32_t>(row) + score_entry::name, player + player_name, 10);
        // Row 0 is the top score, whose player also writes the table's message. The editor starts
        // over in message mode and returns 0, so the caller keeps stepping it.
        if (row == 0) {
            entry_set_mode(rdram, mode_message);
            call(rdram, ctx, by_address::text_object_destroy, entry + entry_record::label);
            entry_set_cursor(rdram, 0);
            for (std::uint32_t i = 0; i < flow::high_score_title_bytes; ++i) {
                store_u8(rdram, flow::high_score_title + i, 0);
            }
            call(rdram, ctx, by_address::format_text, flow::high_score_title, message_after_name_format);
            // The strip object is kept from the name entry, since both modes use name_strip; only
            // its effect and selection are set anew.
            call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::strip), 0, entry_flag_strip_in);
            entry_select(rdram, ctx, load_u8(rdram, flow::high_score_title));
            store_u32(rdram, entry + entry_record::edited, entry_create(rdram, ctx, flow::high_score_title, 75));
            entry_mark_cursor(rdram, ctx);
            store_u32(rdram, entry + entry_record::prompt, entry_create(rdram, ctx, title_prompt, 112));
            call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::prompt), entry_flag_leave, 0);
            return 0;
        }
    }
    // Reached by a name outside row 0 and by a finished message. The 1 returned here is what ends
    // the name-entry scene in sequence_state.
    call(rdram, ctx, by_address::text_object_destroy, entry + entry_record::strip);
    call(rdram, ctx, by_address::menu_model_remove);
    return 1;
}

} // namespace

// message_text_init(mode): the strips in font codes with space, delete and
// end as their last three characters; no entry open, no row highlighted.
TALVEX_ROUTINE(message_text_init) {
    store_u16(rdram, backdrop_fade_half, 10);
    // The conversion runs before the last three characters are overwritten below, so it does not
    // work on the special codes.
    call(rdram, ctx, by_address::digits_to_font_codes, name_strip);
    call(rdram, ctx, by_address::digits_to_font_codes, code_strip);
    entry_set_mode(rdram, static_cast<std::int32_t>(a0(ctx)));
    store_u32(rdram, boot_word, 0xFFFFFFFFu);
    // All ones reads as row -1, which matches no row in high_scores_step.
    store_u32(rdram, highlight_row_word, 0xFFFFFFFFu);
    entry_set_finished(rdram, false);
    for (const std::uint32_t strip : {name_strip, code_strip}) {
        const std::uint32_t n = entry_strip_length(rdram, strip);
        // Keeps n - 3 from wrapping on a short strip. With 40 characters, positions 37, 38 and 39
        // become space, delete and end.
        if (n >= 3) {
            store_u8(rdram, strip + n - 3, strip_space);
            store_u8(rdram, strip + n - 2, strip_delete);
            store_u8(rdram, strip + n - 1, strip_end);
        }
    }
}

// object_idle_animation(object): animation 0.
TALVEX_ROUTINE(object_idle_animation) {
    call(rdram, ctx, by_address::object_set_animation, a0(ctx), 0, 1);
}

// message_text_update(0, mode) starts an entry; message_text_update(1, -)
// steps it: 1 once the entry is complete.
TALVEX_ROUTINE(message_text_update) {
    if (a0(ctx) == 0) {
        entry_start(rdram, ctx, static_cast<std::int32_t>(a1(ctx)));
        ret_u32(ctx, 0);
        return;
    }
    // Once finished, the text is no longer edited, but the calls below still run while it leaves
    // the screen.
    if (!entry_finished(rdram)) {
        entry_edit(rdram, ctx);
    }
    entry_animate(rdram, ctx, entry_record::prompt, 0, -4285, -985, 2248, 2500, 180);
    entry_animate(rdram, ctx, entry_record::edited, 0, -4285, 0, 2148, 2500, 88);
    entry_animate(rdram, ctx, entry_record::strip, -128, -4714, 1242, 1548, 3000, 24);
    // Sets the appear flag whenever it is missing: after the strip is created, and after each
    // change that took it off.
    if ((call(rdram, ctx, by_address::text_object_get_flags, entry_handle(rdram, entry_record::strip)).v0_u32() & entry_flag_strip_in) ==
        0) {
        call(rdram, ctx, by_address::text_object_modify, entry_handle(rdram, entry_record::strip), entry_flag_strip_in, 0);
    }
    std::int32_t result = 0;
    // Waits for the leave effect to end. In the step that starts it the flag is still set, so the
    // entry closes in a later one.
    if (entry_finished(rdram) &&
        (call(rdram, ctx, by_address::text_object_get_flags, entry_handle(rdram, entry_record::edited)).v0_u32() & entry_flag_leave) == 0) {
        result = entry_close(rdram, ctx);
    }
    ret_s32(ctx, result);
}

namespace {

// Places a table text: (x, p, y) in text units.
void scores_place(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t handle, std::int32_t x, std::int32_t p, std::int32_t y) {
    // Scales by 60000 / 1400 and drops the fraction: 70 gives 3000, 1 gives 42. The product fits
    // 32 bits for values up to 35791.
    const auto units = [](std::int32_t v) { return div_s32(mul32(v, 60000), 1400).quotient; };
    GuestStackFrame frame(rdram, ctx, 0, 11);
    frame.call(by_address::text_object_animate, handle, units(x), units(p), units(y), 2048, 0, 0, 2500, 0, 0, 0, 0, 0, 0x7FFF, 24);
}

// Takes the address of the handle word. The callers read the handle from that word for
// scores_place afterwards, so showing has to come before placing.
void scores_show(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t handle_word, std::uint32_t text, std::int32_t size) {
    GuestStackFrame frame(rdram, ctx, 0, 2);
    frame.call(by_address::text_object_show, handle_word, text, size, 8, 1, 0);
}

// Copies at most `limit` - 1 characters of the text at `from` and a
// terminator: names and the title come from the pak note and may lack one.
void scores_bounded_copy(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t limit) {
    std::uint32_t i = 0;
    // Written as i + 1 < limit so that one byte is kept for the terminator: a limit of 10 copies
    // at most 9 characters. The limit must be at least 1, because the terminator is stored in any
    // case.
    for (; i + 1 < limit; ++i) {
        const std::uint8_t c = load_u8(rdram, from + i);
        if (c == 0) {
            break;
        }
        store_u8(rdram, to + i, c);
    }
    store_u8(rdram, to + i, 0);
}

} // namespace

// high_scores_step(): the table's rows sliding in over 10000 units, the
// newest larger, rows outside the window blank; 1 once 15001 units passed.
TALVEX_ROUTINE(high_scores_step) {
    const std::int32_t elapsed = sub32(load_s32(rdram, clock::game_time), load_s32(rdram, table_start_word));
    if (elapsed >= display_time) {
        // The texts go away here, so nothing may place or show a row after this return until the
        // next set-up.
        call(rdram, ctx, high_scores_end);
        ret_u32(ctx, 1);
        return;
    }
    const std::int32_t t = elapsed > slide_time ? slide_time : elapsed;
    // Runs from -10000 at the start to 0 when the rows have arrived, and stays 0 for the rest of
    // the display.
    const std::int32_t o = t - slide_time;
    // One block holds four buffers, at offsets 0, 96, 112 and 128; the 6 extra bytes round the
    // name copy up to 16. The 3 is for the stack arguments of the seven-argument format_text call.
    GuestStackFrame frame(rdram, ctx, entry_row_buffer + 16 + entry_name_copy + 6 + entry_title_copy, 3);
    const std::uint32_t row_text = frame.data();
    const std::uint32_t score_text = row_text + entry_row_buffer;
    const std::uint32_t name_copy = score_text + 16;
    const std::uint32_t title_copy = name_copy + entry_name_copy + 6;
    const std::int32_t highlight = load_s32(rdram, highlight_row_word);
    for (std::uint32_t r = 0; r < score_entry::count; ++r) {
        // Finds the row's group and its place c in it by taking off the size of each group passed.
        // If the first groups held 3 and 5 rows, r = 4 would give c = 1 in the second. A group
        // with no rows ends the search.
        std::uint32_t group = row_group::base;
        std::int32_t c = static_cast<std::int32_t>(r);
        for (std::int32_t rows = load_s32(rdram, group + row_group::rows); rows > 0 && c >= rows;
             rows = load_s32(rdram, group + row_group::rows)) {
            c -= rows;
            group += row_group::size;
        }
        const std::int32_t ys = load_s32(rdram, group + row_group::y_step);
        const std::int32_t x = add32(load_s32(rdram, group + row_group::x), mul32(c, load_s32(rdram, group + row_group::x_step)));
        // The last term is the slide: it starts at -30 row steps, is -15 halfway and ends at 0.
        // The row comes to rest c + 3 steps from the group's y.
        const std::int32_t y =
            add32(add32(load_s32(rdram, group + row_group::y), mul32(c + 3, ys)), div_s32(mul32(mul32(30, ys), o), slide_time).quotient);
        const std::int32_t p = load_s32(rdram, group + row_group::param);
        const std::int32_t size = static_cast<std::int32_t>(r) == highlight ? 160 : 120;
        const std::uint32_t e = flow::high_score_table + score_entry::size * r;
        // Both limits belong to the window. Rows outside it skip the formatting but still get a
        // blank text, so their handle can be placed like the others.
        if (y >= -60 && y <= 70) {
            const std::uint32_t score = load_u32(rdram, e + score_entry::score);
            // Formatted first only to measure it. The buffer is then refilled with the lead-in
            // spaces, and the score itself goes to the row format as a number.
            frame.call(by_address::format_text, score_text, score_format, score);
            // Lead-in spaces right-align the score in 8 characters.
            const std::int32_t lead = 8 - static_cast<std::int32_t>(entry_strip_length(rdram, score_text));
            // A score of five characters gets three spaces, one of eight or more gets none.
            const std::uint32_t spaces = lead > 0 ? static_cast<std::uint32_t>(lead) : 0;
            for (std::uint32_t i = 0; i < spaces; ++i) {
                store_u8(rdram, score_text + i, ' ');
            }
            store_u8(rdram, score_text + spaces, 0);
            scores_bounded_copy(rdram, name_copy, e + score_entry::name, entry_name_copy);
            // Rows 0 to 8 show the ranks 1 to 9 in the single format; from rank 10 on the double
            // format is used.
            frame.call(by_address::format_text, row_text, row_format, r < 9 ? rank_format_single : rank_format_double, r + 1, score_text,
                score, name_copy);
            frame.call(by_address::digits_to_font_codes, row_text);
            frame.call(by_address::game_strlwr, row_text);
            scores_show(rdram, ctx, e + score_entry::handle, row_text, size);
        } else {
            scores_show(rdram, ctx, e + score_entry::handle, blank_row_text, size);
        }
        scores_place(rdram, ctx, load_u32(rdram, e + score_entry::handle), x, p, y);
        // The title and its caption take their position from row 0, so they slide in with it. The
        // title stands two row steps before the row, the caption 21 after it.
        if (r == 0) {
            scores_bounded_copy(rdram, title_copy, flow::high_score_title, entry_title_copy);
            scores_show(rdram, ctx, title_row_handle, title_copy, 120);
            scores_place(rdram, ctx, load_u32(rdram, title_row_handle), add32(x, 2 * ys), p, sub32(y, 2 * ys));
            scores_show(rdram, ctx, title_caption_handle, title_caption_text, 120);
            scores_place(rdram, ctx, load_u32(rdram, title_caption_handle), add32(x, 2 * ys), p, add32(sub32(y, 2 * ys), mul32(23, ys)));
        }
    }
    ret_u32(ctx, 0);
}

// high_scores_setup(): the title in the table's font, the display's start,
// its first step.
TALVEX_ROUTINE(high_scores_setup) {
    // The title comes from the pak note: its last byte ends it whatever it holds.
    store_u8(rdram, flow::high_score_title + flow::high_score_title_bytes - 1, 0);
    call(rdram, ctx, by_address::game_strlwr, flow::high_score_title);
    call(rdram, ctx, by_address::digits_to_font_codes, flow::high_score_title);
    // Stamped just before the first step, so that step sees an elapsed time of about 0 and creates
    // the texts at the start of the slide.
    store_u32(rdram, table_start_word, load_u32(rdram, clock::game_time));
    call(rdram, ctx, high_scores_step);
}

// high_scores_end(): the row and title texts destroyed.
TALVEX_ROUTINE(high_scores_end) {
    // Called by high_scores_step when the time is up and again by the exit of the high-score
    // state, so it must not count on the texts still being there.
    for (std::uint32_t r = 0; r < score_entry::count; ++r) {
        call(rdram, ctx, by_address::text_object_destroy, flow::high_score_table + score_entry::size * r + score_entry::handle);
    }
    call(rdram, ctx, by_address::text_object_destroy, title_row_handle);
    call(rdram, ctx, by_address::text_object_destroy, title_caption_handle);
}
