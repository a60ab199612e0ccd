// Game initialisation and the boot check. game_init puts every module into
// its boot state in a fixed order, loads the boot-time files (control
// settings, selection table, master definition file), reads the save block,
// probes the controller pak to choose the first front-end screen and leaves
// the game in the front end. boot_check then looks for the special entry in
// the loaded save block.
#include "../base/file_helpers.h"

#include "translated/game/controllers.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace by_address = korvalis::by_address;
namespace gs = korvalis::game::flow::game_state_words;

namespace {

// Records 0..10 of the class-7 pool get word +0x58 := 1; records 0, 1, 6 and
// 10 get halfword +0x26 of class-0 definition 5.
constexpr std::uint32_t class7_flag_field = 0x58;
constexpr std::uint32_t class7_flag_records = 11;
constexpr std::uint32_t shared_half_field = 0x26;
constexpr std::uint32_t shared_half_records[] = {0, 1, 6, 10};
constexpr std::uint32_t shared_half_source = 5;
// Fields of the class-4/5 pool scaled down after the master file ran.
constexpr std::uint32_t scaled_word_5 = definitions::class45_record::at(2) + 0x08;
// The digit in these names is the divisor: game_init divides the _5 fields by 5 once the
// definitions are registered, and the _3 field by 3 after definitions_prepare_level has run.
constexpr std::uint32_t scaled_half_5 = definitions::class45_record::at(2) + 0x18;
constexpr std::uint32_t scaled_word_3 = definitions::class45_record::at(4) + 0x58;
// Wave defaults from the master definition file.
constexpr std::uint32_t wave_default_fields[] = {0xCDC, 0xCE0, 0xCE4};

constexpr std::uint32_t pad_start_bit = 0x100;
// Compared with a strict less-than, so 15 free pages count as few and 16 are enough.
constexpr std::uint32_t few_free_pages = 16;
constexpr std::int32_t all_notes_used = 16;

// Loads the file into a heap block, copies it over the fixed table and gives the block back. The
// copy length is the constant selection_table_bytes, not the size word handed to the loader.
void copy_selection_table(std::uint8_t* rdram, cpu_context* ctx) {
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t size_word = frame.data();
    const std::uint32_t file = call(rdram, ctx, by_address::load_named_file, selection_file_name, size_word).v0_u32();
    // Zero is the loader's failure result; going on would make the copy below read from address 0.
    if (file == 0) {
        korvalis::files::stop_with_message(rdram, ctx,
            korvalis::files::message("game_init: no room in the game heap for the selection file \"%s\"",
                korvalis::files::guest_string(rdram, selection_file_name).c_str()));
    }
    call(rdram, ctx, by_address::game_memcpy, selection_table, file, selection_table_bytes);
    // The block may go back to the heap only after the copy, which still reads from it.
    call(rdram, ctx, by_address::release_file, file);
}

// The front-end entry word from the controller pak in port 0.
void choose_entry_screen(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t probe = call(rdram, ctx, by_address::pak_probe, 0).v0_s32();
    // A probe result other than 0, 1, -1 and -2 leaves the entry word as it was.
    switch (probe) {
    case 0:
        store_u32(rdram, front_end_entry_word, 4);
        break;
    case -2:
        store_u32(rdram, front_end_entry_word, 6);
        break;
    case -1:
        store_u32(rdram, front_end_entry_word, 5);
        break;
    case 1: {
        // Opened once, before the two room checks, because both need to know whether the game's
        // own note is there. When it is, a full pak does not matter, since no new note is needed.
        const std::int32_t found = call(rdram, ctx, by_address::pak_open_save, pak_open_name, pak_open_mode).v0_s32();
        // The page count is compared unsigned, so a result of -1 reads as 0xFFFFFFFF and does not
        // count as few pages.
        if (call(rdram, ctx, by_address::pak_free_pages).v0_u32() < few_free_pages && found == 0) {
            store_u32(rdram, front_end_entry_word, 2);
        }
        // A pak can have free pages and still no free note entry, so this is tested apart from the
        // pages.
        if (call(rdram, ctx, by_address::pak_note_count).v0_s32() == all_notes_used && found == 0) {
            store_u32(rdram, front_end_entry_word, 2);
        }
        // Tested last so that holding the button overrides the 2 written above. The held buttons
        // are those game_init read just before this call.
        if ((load_u32(rdram, game_record::field(players::input_record::held_buttons)) & pad_start_bit) != 0) {
            store_u32(rdram, front_end_entry_word, 1);
        }
        break;
    }
    default:
        break;
    }
    // Fallback for a word that is still 0, for example after probe result 1 with enough room and
    // the button not held. The function does not clear the word itself, so a nonzero value from
    // earlier also blocks the 3.
    if ((load_u32(rdram, controllers::connected_pad_mask) & 1) != 0 && load_s32(rdram, front_end_entry_word) == 0) {
        store_u32(rdram, front_end_entry_word, 3);
    }
}

// Byte 15 of the text whose address is held in `pointer` := `digit`.
void set_label_digit(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t pointer, char digit) {
    constexpr std::uint32_t digit_offset = 15;
    const std::uint32_t text = load_u32(rdram, pointer);
    // Just the one byte that is about to be written has to lie in guest memory, hence the length
    // 1.
    if (!korvalis::files::guest_range_ok(text + digit_offset, 1)) {
        korvalis::files::stop_with_message(rdram, ctx, korvalis::files::message("game_init: the label text at 0x%08X is not in memory", text));
    }
    store_u8(rdram, text + digit_offset, static_cast<std::uint8_t>(digit));
}

// Front-end data chosen by the settings bits 1, 2 and 3.
void choose_front_end_data(std::uint8_t* rdram, cpu_context* ctx) {
    // Worked cases: mask 1 stores both data words and sets both label digits; mask 3 stores
    // neither but sets the digits; mask 7 stores the second word and leaves the labels alone; mask
    // 15 changes nothing.
    const std::uint32_t bits = load_u32(rdram, controllers::connected_pad_mask);
    if ((bits & 2) == 0) {
        store_u32(rdram, front_end_data_words[0], front_end_data_values[0]);
    }
    if ((bits & 4) != 0) {
        if ((bits & 8) == 0) {
            store_u32(rdram, front_end_data_words[1], front_end_data_values[1]);
        }
        return;
    }
    if ((bits & 2) == 0) {
        store_u32(rdram, front_end_data_words[1], front_end_data_values[1]);
    }
    set_label_digit(rdram, ctx, label_text_pointers[0], '1');
    set_label_digit(rdram, ctx, label_text_pointers[1], '2');
}

} // namespace

// game_init(master definition file name): boot-time initialisation.
TALVEX_ROUTINE(game_init) {
    // Taken before the first guest call, because calls reuse the argument registers.
    const std::uint32_t master_file = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);

    for (std::uint32_t k = 0; k < class7_flag_records; ++k) {
        store_u32(rdram, definitions::class7_record::at(k) + class7_flag_field, 1);
    }
    store_u32(rdram, controllers::view_toggle_word, 0);
    store_u32(rdram, init_cleared_word, 0);

    call(rdram, ctx, game_init_nop);
    call(rdram, ctx, by_address::sequence_init);
    call(rdram, ctx, by_address::objects_mark_all_free);
    call(rdram, ctx, by_address::fade_cancel);
    call(rdram, ctx, by_address::message_text_init, 0);
    call(rdram, ctx, by_address::collision_table_init);
    // Leaves the menu with no current screen, so menu_update and menu_draw return at once until a
    // screen is opened.
    call(rdram, ctx, by_address::menu_init);
    call(rdram, ctx, by_address::debug_flush_nop);
    call(rdram, ctx, by_address::clock_init);
    call(rdram, ctx, by_address::timed_sfx_init);
    call(rdram, ctx, by_address::sfx_init_nop);
    call(rdram, ctx, by_address::camera_setup);
    store_u32(rdram, round_record_count_word, 0);
    call(rdram, ctx, by_address::camera_init_nop, 1);
    store_u32(rdram, definitions::part_count_word, 0);
    store_u32(rdram, game_record::field(game_record::current_player), 0);
    store_u32(rdram, attract_sound_word, 0);

    call(rdram, ctx, by_address::wave_stub, init_stub_name, 0);
    call(rdram, ctx, by_address::control_settings_load);
    copy_selection_table(rdram, ctx);

    call(rdram, ctx, by_address::definitions_enable);
    call(rdram, ctx, by_address::definitions_reset);
    call(rdram, ctx, by_address::definitions_boot_load, master_file);

    call(rdram, ctx, by_address::options_reset, 0);
    call(rdram, ctx, save_block_read, 0, 1);
    call(rdram, ctx, by_address::register_definitions);

    // Scaled in place, with the fraction dropped: 1003 becomes 200. Doing this again without
    // reloading the definitions would shrink the value a second time.
    store_u32(rdram, scaled_word_5, static_cast<std::uint32_t>(div_s32(load_s32(rdram, scaled_word_5), 5).quotient));
    for (std::size_t k = 0; k < 3; ++k) {
        store_u32(rdram, waves::wave_record::field(wave_default_fields[k]), load_u32(rdram, definitions::field_words[k]));
    }
    // The halfword is signed and the division rounds toward zero, so -7 becomes -1; the cast then
    // keeps the low 16 bits.
    store_u16(rdram, scaled_half_5, static_cast<std::uint16_t>(load_s16(rdram, scaled_half_5) / 5));
    store_u32(rdram, waves::current_round_record_word, 0);

    call(rdram, ctx, by_address::wave_stub, init_done_stub_name, 1);
    store_u32(rdram, init_set_word, 1);
    call(rdram, ctx, by_address::input_init_nop);
    // Must come before choose_entry_screen, which tests the held buttons in this record.
    call(rdram, ctx, by_address::input_read_buttons, game_record::base);

    choose_entry_screen(rdram, ctx);
    // These three stores follow the same pattern as set_state in the menu code: buttons marked as
    // handled, then the state, then phase 0.
    store_u32(rdram, game_record::field(game_record::handled), 0xFFFF);
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_front_end));
    store_u32(rdram, gs::phase, 0);

    call(rdram, ctx, by_address::definst_nop);
    call(rdram, ctx, by_address::defload_nop);
    call(rdram, ctx, by_address::definitions_prepare_level, 1);
    call(rdram, ctx, by_address::init_defs_done_nop);
    call(rdram, ctx, by_address::colour_table_init, colour_source_name);
    call(rdram, ctx, by_address::colour_anim_reset);

    store_u32(rdram, scaled_word_3, static_cast<std::uint32_t>(div_s32(load_s32(rdram, scaled_word_3), 3).quotient));
    const std::uint16_t shared = load_u16(rdram, definitions::class0_record::at(shared_half_source) + shared_half_field);
    for (const std::uint32_t r : shared_half_records) {
        store_u16(rdram, definitions::class7_record::at(r) + shared_half_field, shared);
    }
    // Widened through a signed type, so a halfword of 0xFFFF is stored as the word 0xFFFFFFFF,
    // still -1.
    store_u32(rdram, control_settings_copy, static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, control_settings_value))));
    store_u32(rdram, game_record::field(game_record::field_a0), 5);
    store_u32(rdram, game_record::field(game_record::field_9c), 4);

    choose_front_end_data(rdram, ctx);
}

// game_init_nop(): empty, the first of the module resets.
TALVEX_ROUTINE(game_init_nop) {
    (void)rdram;
    (void)ctx;
}

// boot_check(): 1 and the hidden invincibility when the saved table holds the
// special entry (title, top score and name), else 0.
TALVEX_ROUTINE(boot_check) {
    constexpr std::uint32_t top_score = save_block + save_layout::scores;
    constexpr std::uint32_t top_name = top_score + 4;
    GuestStackFrame frame(rdram, ctx, 8);
    // The tests run in order and stop at the first mismatch, which returns 0 without touching the
    // invincibility word.
    if (call(rdram, ctx, by_address::game_strcmp, save_block + save_layout::title, signature_text).v0_s32() != 0 ||
        load_s32(rdram, top_score) != signature_score ||
        call(rdram, ctx, by_address::game_strcmp, top_name, signature_name).v0_s32() != 0) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, invincibility_word, 1);
    // run_control_action takes the address of a guest word, so the action number 3 is put in the
    // stack frame first.
    const std::uint32_t action = frame.data();
    store_u32(rdram, action, 3);
    call(rdram, ctx, by_address::run_control_action, action, 0);
    ret_u32(ctx, 1);
}

// alloc_callback(size): a block of the game heap.
TALVEX_ROUTINE(alloc_callback) {
    GuestStackFrame frame(rdram, ctx, 0);
    // The block address that heap_alloc leaves in v0 is also this routine's result, so nothing is
    // set here.
    call(rdram, ctx, by_address::heap_alloc, a0(ctx));
}

// free_callback(block): gives the block back.
TALVEX_ROUTINE(free_callback) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::heap_free, a0(ctx));
}
