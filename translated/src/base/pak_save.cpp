// The game's save on the controller pak: one note of 4096 bytes in port 0.
// This layer probes the pak and reads its directory of 16 notes, opens the
// game's note (creating it for writing), reads and writes it whole, reports
// free space and the note count, deletes notes and gives a note's display
// text. Every operation is one of the pak routines on the handle of port 0:
// the replaced SDK routines through their addresses, the presence test, the
// check and the note count (which have no address) directly.
#include "game/controller_pak.h"

#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/pak.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::pak;
using controllers::serial_queue;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint32_t handle = controllers::pak_handle::at(0);
constexpr std::uint32_t pak_channel = 0;
constexpr std::uint32_t mode_read = 0;
constexpr std::uint32_t mode_write = 1;
// Results of the pak routines this layer tells apart.
constexpr std::int32_t pak_done = 0;
constexpr std::int32_t pak_no_note = 5;
constexpr std::int32_t pak_errors[] = {10, 11}; // no usable pak: another accessory answers

bool pak_error(std::int32_t r) {
    return r == pak_errors[0] || r == pak_errors[1];
}

void set_access(std::uint8_t* rdram, std::int32_t value) {
    store_u32(rdram, flow::pak_access_word, static_cast<std::uint32_t>(value));
}

// The display character of a pak code: the game's table for codes 15..65,
// a space for any other.
std::uint8_t display_character(std::uint8_t* rdram, std::uint8_t code) {
    return code >= first_display_code && code <= last_display_code ? load_u8(rdram, display_characters + code - first_display_code)
                                                                   : static_cast<std::uint8_t>(' ');
}

std::int32_t pak_init(std::uint8_t* rdram, cpu_context* ctx) {
    return call(rdram, ctx, by_address::guest_pak_init, serial_queue, handle, pak_channel).v0_s32();
}

// Searches the pak for the game's note under `name` (converted to pak codes)
// and `extension`; the note's number goes to the open-note word. The frame
// must have two outgoing argument slots.
std::int32_t find_note(std::uint8_t* rdram, GuestStackFrame& frame, cpu_context* ctx, std::uint32_t name, std::uint32_t extension) {
    const std::uint32_t encoded = call(rdram, ctx, pak_encode_name, name).v0_u32();
    return frame.call(by_address::guest_pak_find_file, handle, company_code, game_code, encoded, extension, open_note_word).v0_s32();
}

// Reads or writes `size` bytes of the open note from offset 0.
std::int32_t transfer(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t mode, std::uint32_t buffer, std::uint32_t size) {
    GuestStackFrame frame(rdram, ctx, 0, 2);
    return frame.call(by_address::guest_pak_read_write_file, handle, load_u32(rdram, open_note_word), mode, 0u, size, buffer).v0_s32();
}

} // namespace

// pak_probe(retry): probes port 0 and reads the pak's directory. 1 with the
// 16 note states and their status words filled; -2 for a rumble pak, -1 for
// another accessory that is no controller pak; 0 when the pak does not
// answer (with a retry, after a second pak init also failed).
TALVEX_ROUTINE(pak_probe) {
    const std::uint32_t retry = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::guest_controller_init, serial_queue, controllers::controller_bits, controllers::probe_status_records);
    call(rdram, ctx, guest_pak_is_plugged, serial_queue, controllers::accessory_bits);
    const std::int32_t r = pak_init(rdram, ctx);
    if (r != pak_done) {
        if (pak_error(r)) {
            const std::int32_t rumble = call(rdram, ctx, by_address::guest_rumble_init, serial_queue, handle, pak_channel).v0_s32();
            ret_s32(ctx, rumble == 0 ? -2 : -1);
            return;
        }
        if (retry == 0 || pak_init(rdram, ctx) != pak_done) {
            ret_s32(ctx, 0);
            return;
        }
    }
    for (std::uint32_t i = 0; i < note_count; ++i) {
        const std::uint32_t status = call(rdram, ctx, by_address::guest_pak_file_state, handle, i, note_state::at(i)).v0_u32();
        store_u32(rdram, note_status_words + 4 * i, status);
    }
    ret_s32(ctx, 1);
}

// pak_check(): the pak's consistency check on the handle of port 0 (the
// emulated pak is always consistent: 0).
TALVEX_ROUTINE(pak_check) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, pak_stub_zero_talvex, handle);
}

// pak_reprobe(): redetects the controllers; 1 a usable pak in port 0, 0
// none, -1 another accessory, -2 a rumble pak (traced through debug_printf).
TALVEX_ROUTINE(pak_reprobe) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t r = call(rdram, ctx, controller_reprobe).v0_s32();
    call(rdram, ctx, debug_printf, reprobe_format, r);
    ret_s32(ctx, r);
}

// pak_open_save(name (unused), mode text): opens the game's note; a mode
// starting with 'w' creates it when it is missing. 1 open, 0 no note, -1 the
// pak answers with an error. From the third call on, the access word says
// whether the note is open for reading (1) or writing (2) until the next
// read, write or close.
TALVEX_ROUTINE(pak_open_save) {
    const std::uint32_t mode = a1(ctx);
    const std::int32_t calls = load_s32(rdram, open_call_count);
    store_u32(rdram, open_call_count, static_cast<std::uint32_t>(calls + 1));
    const bool writing = load_u8(rdram, mode) == 'w';
    if (calls >= 2) {
        set_access(rdram, writing ? flow::pak_access_writing : flow::pak_access_reading);
    }
    GuestStackFrame frame(rdram, ctx, 0, 3);
    const std::int32_t found = find_note(rdram, frame, ctx, search_name, search_extension);
    if (pak_error(found)) {
        ret_s32(ctx, -1);
        return;
    }
    if (found != pak_no_note) {
        ret_s32(ctx, 1);
        return;
    }
    if (!writing) {
        set_access(rdram, flow::pak_access_idle);
        ret_s32(ctx, 0);
        return;
    }
    // A full pak shows up as the search after the creation finding nothing.
    const std::uint32_t encoded = call(rdram, ctx, pak_encode_name, create_name).v0_u32();
    frame.call(by_address::guest_pak_allocate_file, handle, company_code, game_code, encoded, create_extension, note_size, open_note_word);
    const std::int32_t again = find_note(rdram, frame, ctx, research_name, research_extension);
    if (pak_error(again) || again == pak_no_note) {
        set_access(rdram, flow::pak_access_idle);
        ret_s32(ctx, pak_error(again) ? -1 : 0);
        return;
    }
    ret_s32(ctx, 1);
}

// pak_read_save(buffer, size, count): the buffer's size x count bytes are
// zeroed, then read from the open note; the access word is cleared. Returns
// size x count whatever the pak answers: a failed read leaves zeros, whose
// check sum the caller finds wrong.
TALVEX_ROUTINE(pak_read_save) {
    const std::uint32_t buffer = a0(ctx);
    const std::uint32_t bytes = mul32(a1(ctx), a2(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, game_memset, buffer, 0u, bytes);
    transfer(rdram, ctx, mode_read, buffer, bytes);
    set_access(rdram, flow::pak_access_idle);
    ret_u32(ctx, bytes);
}

// pak_write_save(buffer, size, count): writes size x count bytes of the
// buffer to the open note and clears the access word. Returns the byte count
// when the pak took them and 0 when the write failed, so that a failed save
// is not shown as saved.
TALVEX_ROUTINE(pak_write_save) {
    const std::uint32_t buffer = a0(ctx);
    const std::uint32_t bytes = mul32(a1(ctx), a2(ctx));
    const std::int32_t r = transfer(rdram, ctx, mode_write, buffer, bytes);
    set_access(rdram, flow::pak_access_idle);
    ret_u32(ctx, r == pak_done ? bytes : 0u);
}

// pak_status_clear(unused): closes the open note (clears the access word); 0.
TALVEX_ROUTINE(pak_status_clear) {
    set_access(rdram, flow::pak_access_idle);
    ret_s32(ctx, 0);
}

// pak_free_pages(): free pages of 256 bytes, -1 when the pak does not answer.
TALVEX_ROUTINE(pak_free_pages) {
    GuestStackFrame frame(rdram, ctx, 4);
    const std::uint32_t free_bytes = frame.data();
    if (call(rdram, ctx, by_address::guest_pak_free_blocks, handle, free_bytes).v0_s32() != pak_done) {
        ret_s32(ctx, -1);
        return;
    }
    ret_s32(ctx, load_s32(rdram, free_bytes) >> 8);
}

// pak_note_count(): notes in use, 0 when the pak does not answer.
TALVEX_ROUTINE(pak_note_count) {
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t most = frame.data();
    const std::uint32_t used = frame.data() + 4;
    if (call(rdram, ctx, guest_pak_num_files, handle, most, used).v0_s32() != pak_done) {
        ret_s32(ctx, 0);
        return;
    }
    ret_s32(ctx, load_s32(rdram, used));
}

// pak_delete_note(note): deletes the note the directory of the last probe
// describes; deleting the game's own note also clears the save block's note
// words. 1 when the pak deleted it, else 0. The directory is not refreshed.
TALVEX_ROUTINE(pak_delete_note) {
    const std::uint32_t i = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 4 + decoded_name_size, 1);
    const std::uint32_t pages = frame.data();
    const std::uint32_t text = frame.data() + 4;
    call(rdram, ctx, pak_note_name_text, i, pages, text);
    const std::uint32_t r = note_state::at(i);
    const std::uint32_t company = load_u16(rdram, r + note_state::company_code);
    const std::uint32_t game = load_u32(rdram, r + note_state::game_code);
    if (game == game_code && company == company_code) {
        for (std::uint32_t w = 0; w < flow::save_block_note_word_count; ++w) {
            store_u32(rdram, flow::save_block_note_words + 4 * w, 0);
        }
    }
    const std::int32_t deleted =
        frame.call(by_address::guest_pak_delete_file, handle, company, game, r + note_state::name, r + note_state::extension).v0_s32();
    ret_s32(ctx, deleted == pak_done ? 1 : 0);
}

// pak_note_name_text(note, address of a page count, text buffer): the note's
// display text (its name, characters the font lacks as spaces, and its
// extension character, through the game's note format) and its size in
// pages; 0 and nothing written for a note that is not in use.
TALVEX_ROUTINE(pak_note_name_text) {
    const std::uint32_t i = a0(ctx);
    const std::uint32_t pages = a1(ctx);
    const std::uint32_t text = a2(ctx);
    if (load_s32(rdram, note_status_words + 4 * i) != 0) {
        ret_s32(ctx, 0);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t r = note_state::at(i);
    call(rdram, ctx, game_strcpy, text, call(rdram, ctx, pak_decode_name, r + note_state::name).v0_u32());
    const std::uint32_t extension = display_character(rdram, load_u8(rdram, r + note_state::extension));
    for (std::uint32_t c = text; load_u8(rdram, c) != 0; ++c) {
        if (call(rdram, ctx, by_address::char_to_font_code, load_u8(rdram, c)).v0_s32() == -1) {
            store_u8(rdram, c, ' ');
        }
    }
    call(rdram, ctx, format_text, text, note_text_format, text, extension);
    store_u32(rdram, pages, (load_u32(rdram, r + note_state::length) + (page_bytes - 1)) >> 8);
    ret_s32(ctx, 1);
}

// pak_encode_name(text): the text in pak codes ('A'-'Z' 26-51, '0'-'9'
// 16-25, space 15; every other byte, the terminator included, as it is) in the
// encoded-name buffer, whose address it returns.
TALVEX_ROUTINE(pak_encode_name) {
    const std::uint32_t text = a0(ctx);
    for (std::uint32_t k = 0;; ++k) {
        std::uint8_t c = load_u8(rdram, text + k);
        const std::uint8_t original = c;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<std::uint8_t>(c - 'A' + code_letter_a);
        } else if (c >= '0' && c <= '9') {
            c = static_cast<std::uint8_t>(c - '0' + code_digit_0);
        } else if (c == ' ') {
            c = code_space;
        }
        store_u8(rdram, encoded_name + k, c);
        if (original == 0) {
            break;
        }
    }
    ret_u32(ctx, encoded_name);
}

// pak_decode_name(pak-coded name): its display text in the 256-byte decode
// buffer (cleared first), whose address it returns. Codes 15-65 become their
// display characters, every other code (the terminator included) a space; at
// most the 16 bytes of a note's name are read.
TALVEX_ROUTINE(pak_decode_name) {
    const std::uint32_t name = a0(ctx);
    for (std::uint32_t k = 0; k < decoded_name_size; ++k) {
        store_u8(rdram, decoded_name + k, 0);
    }
    for (std::uint32_t k = 0; k < note_state::name_size; ++k) {
        const std::uint8_t code = load_u8(rdram, name + k);
        store_u8(rdram, decoded_name + k, display_character(rdram, code));
        if (code == 0) {
            break;
        }
    }
    ret_u32(ctx, decoded_name);
}
