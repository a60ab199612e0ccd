// The save block on the controller pak: one 4096-byte note with a copy of the
// high-score table, eight save slots and the options, under an additive check
// sum; reading and writing it, the slot records, the save and load menus and
// their error screens.
//
// The note is a user file: a slot whose stored game record could not have
// been written by the game (players outside 1-2, a current player or turn
// entry outside 0-1, a level outside the level count) is taken as empty when
// the block is read, so that it is never resumed nor its level used as an
// index.
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/pak.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace by_address = korvalis::by_address;
namespace player_record = korvalis::game::players::player_record;
namespace input_record = korvalis::game::players::input_record;
namespace gs = korvalis::game::flow::game_state_words;

namespace {

constexpr std::uint32_t page_count = 16;
constexpr std::uint32_t no_sum_known = 0xFFFFFFFFu;

constexpr std::int32_t read_ok = 1;
constexpr std::int32_t fail_damaged = -1; // wrong size or check sum
constexpr std::int32_t fail_no_controller = -2;
constexpr std::int32_t fail_no_note = -3;
constexpr std::int32_t fail_no_pak = -4;

std::uint32_t slot_used_word(std::uint32_t s) {
    return save_block + save_layout::slot_used + 4 * s;
}

std::uint32_t check_sum(std::uint8_t* rdram) {
    std::uint32_t sum = save_layout::sum_start;
    for (std::uint32_t k = 0; k < save_layout::summed_words; ++k) {
        sum += load_u32(rdram, save_block + 4 * k);
    }
    return sum;
}

bool in_range(std::int32_t v, std::int32_t low, std::int32_t high) {
    return v >= low && v <= high;
}

// Whether slot s's stored game is one the game could have written.
bool slot_is_sound(std::uint8_t* rdram, std::uint32_t s) {
    const std::uint32_t game = save_slot::at(s) + save_slot::game;
    const auto word = [&](std::uint32_t offset) { return load_s32(rdram, game + offset); };
    const std::int32_t players = word(game_record::players);
    const std::int32_t levels = load_s32(rdram, definitions::definition_list_length);
    if (!in_range(players, 1, 2) || !in_range(word(game_record::current_player), 0, 1) || !in_range(word(game_record::turn_position), 0, 1) ||
        !in_range(word(game_record::level), 0, levels - 1)) {
        return false;
    }
    for (std::int32_t p = 0; p < players; ++p) {
        const std::uint32_t i = static_cast<std::uint32_t>(p);
        if (!in_range(word(game_record::turn_players + 4 * i), 0, 1) ||
            !in_range(load_s32(rdram, save_slot::at(s) + save_slot::levels + 4 * i), 0, levels - 1)) {
            return false;
        }
    }
    return true;
}

void copy(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t to, std::uint32_t from, std::uint32_t bytes) {
    call(rdram, ctx, by_address::game_memcpy, to, from, bytes);
}

// list_screen_build(title, label table, 8, model 197, 0, 0, pick, back, top
// row 300).
void build_slot_list(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t title, std::uint32_t pick) {
    GuestStackFrame frame(rdram, ctx, 0, 5);
    frame.call(by_address::list_screen_build, title, slot_label_table, slot_list_items, slot_list_model, 0, 0, pick,
        korvalis::address_of::save_list_back, slot_list_top_row);
}

void leave_screen(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::menu_leave_screen, 0, 1, 0);
}

void open_screen(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t screen) {
    call(rdram, ctx, by_address::menu_open_screen, screen, 0);
}

// No pak: the first attempt remembers the current screen and shows the first
// screen, the second shows the other one, the third starts over.
void no_pak_screen(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t counter, const std::uint32_t (&screens)[2]) {
    std::int32_t c = load_s32(rdram, counter);
    if (c >= 2) {
        c = 0;
    }
    if (c == 1) {
        open_screen(rdram, ctx, screens[1]);
    } else {
        store_u32(rdram, slot_return_screen_word, load_u32(rdram, current_menu_screen));
        leave_screen(rdram, ctx);
        open_screen(rdram, ctx, screens[0]);
    }
    store_u32(rdram, counter, static_cast<std::uint32_t>(c + 1));
}

} // namespace

// save_block_read(report, apply options): reads and checks the block; 1, or
// on failure 0 (when not reporting), -1 damaged, -2 no controller, -3 no
// note, -4 no pak.
TALVEX_ROUTINE(save_block_read) {
    const std::uint32_t report = a0(ctx);
    const std::uint32_t apply = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, save_changed_word, 0);

    const auto fail = [&](std::int32_t result, bool sum_failure) {
        if (report == 0 && !sum_failure) {
            result = 0;
        }
        for (std::uint32_t s = 0; s < save_layout::slot_count; ++s) {
            store_u32(rdram, slot_used_word(s), 0);
        }
        if (result == fail_no_note || result == fail_no_controller) {
            store_u32(rdram, read_toggle_word, load_u32(rdram, read_toggle_word) ^ 1u);
        }
        call(rdram, ctx, save_slot_labels_build);
        ret_s32(ctx, result);
    };

    const std::int32_t probe = call(rdram, ctx, by_address::pak_reprobe, 0, 0).v0_s32();
    if (probe != 1) {
        fail(probe == -1 ? fail_no_pak : fail_no_controller, false);
        return;
    }
    const std::int32_t open = call(rdram, ctx, by_address::pak_open_save, 0, save_read_mode).v0_s32();
    if (open == 0 || open == -1) {
        fail(open == 0 ? fail_no_note : fail_no_pak, false);
        return;
    }
    if (call(rdram, ctx, by_address::pak_read_save, save_block, pak::page_bytes, page_count).v0_u32() != save_block_size) {
        fail(fail_damaged, false);
        return;
    }
    call(rdram, ctx, by_address::pak_status_clear);

    const std::uint32_t sum = check_sum(rdram);
    const std::uint32_t stored = load_u32(rdram, save_block + save_layout::check_sum);
    if (sum != stored) {
        call(rdram, ctx, by_address::debug_report, save_sum_report, sum, stored);
        fail(fail_damaged, true);
        return;
    }
    const std::uint32_t last = load_u32(rdram, last_check_sum_word);
    if (sum != last) {
        store_u32(rdram, save_changed_word, 1);
        if (last != no_sum_known) {
            store_u32(rdram, pak_access_word, static_cast<std::uint32_t>(pak_access_notice));
            store_u32(rdram, pak_notice_stamp_word, load_u32(rdram, clock::now_word));
        }
        store_u32(rdram, last_check_sum_word, sum);
    }
    for (std::uint32_t s = 0; s < save_layout::slot_count; ++s) {
        if (load_u32(rdram, slot_used_word(s)) != 0 && !slot_is_sound(rdram, s)) {
            store_u32(rdram, slot_used_word(s), 0);
        }
    }
    copy(rdram, ctx, high_score_title, save_block + save_layout::title, high_score_title_bytes);
    copy(rdram, ctx, high_score_table, save_block + save_layout::scores, high_score_table_bytes);
    if (apply != 0) {
        call(rdram, ctx, options_restore, save_block + save_layout::options);
    }
    call(rdram, ctx, save_slot_labels_build);
    ret_s32(ctx, read_ok);
}

// save_block_write(keep slot list): fills and writes the block; 1, 0 (the
// note could not be opened or made), -2 no controller, -3 the write failed.
TALVEX_ROUTINE(save_block_write) {
    const std::uint32_t keep_list = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const auto fail = [&](std::int32_t result) {
        if (keep_list != 0) {
            store_u32(rdram, slot_used_word(static_cast<std::uint32_t>(load_s32(rdram, chosen_slot_word))), 0);
        } else {
            call(rdram, ctx, save_slot_labels_build);
        }
        ret_s32(ctx, result);
    };

    if (call(rdram, ctx, by_address::pak_reprobe, 0, 0).v0_s32() == 0) {
        fail(fail_no_controller);
        return;
    }
    copy(rdram, ctx, save_block + save_layout::title, high_score_title, high_score_title_bytes);
    copy(rdram, ctx, save_block + save_layout::scores, high_score_table, high_score_table_bytes);
    call(rdram, ctx, options_store, save_block + save_layout::options);
    const std::int32_t open = call(rdram, ctx, by_address::pak_open_save, 0, save_write_mode).v0_s32();
    if (open == 0 || open == -1) {
        ret_s32(ctx, 0);
        return;
    }
    const std::uint32_t sum = check_sum(rdram);
    store_u32(rdram, save_block + save_layout::check_sum, sum);
    const std::uint32_t written = call(rdram, ctx, by_address::pak_write_save, save_block, pak::page_bytes, page_count).v0_u32();
    call(rdram, ctx, by_address::pak_status_clear);
    if (written != save_block_size) {
        fail(-3);
        return;
    }
    store_u32(rdram, last_check_sum_word, sum);
    call(rdram, ctx, save_slot_labels_build);
    ret_s32(ctx, 1);
}

// save_slot_store(slot): the game in progress into the slot record.
TALVEX_ROUTINE(save_slot_store) {
    const std::uint32_t slot = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t current = load_u32(rdram, game_record::field(game_record::current_player));
    store_u32(rdram, player_record::at(current) + player_level, load_u32(rdram, game_record::field(game_record::level)));
    for (std::uint32_t p = 0; p < players::player_count; ++p) {
        copy(rdram, ctx, slot + save_slot::players + player_saved_bytes * p, player_record::at(p), player_saved_bytes);
        store_u32(rdram, slot + save_slot::levels + 4 * p, load_u32(rdram, player_record::at(p) + player_level));
    }
    copy(rdram, ctx, slot + save_slot::game, game_record::base, game_record::saved_size);
    call(rdram, ctx, options_store, slot + save_slot::options);
}

// save_slot_restore(slot): the slot's players, game record and options.
TALVEX_ROUTINE(save_slot_restore) {
    const std::uint32_t slot = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t p = 0; p < players::player_count; ++p) {
        copy(rdram, ctx, player_record::at(p), slot + save_slot::players + player_saved_bytes * p, player_saved_bytes);
    }
    copy(rdram, ctx, game_record::base, slot + save_slot::game, game_record::saved_size);
    call(rdram, ctx, options_restore, slot + save_slot::options);
}

// options_store(record): the options and both players' control words.
TALVEX_ROUTINE(options_store) {
    const std::uint32_t r = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    copy(rdram, ctx, r + option_record::block_words, option_block, option_block_words);
    store_u32(rdram, r + option_record::effects_volume, load_u32(rdram, option_block + option_block_effects_volume));
    store_u32(rdram, r + option_record::music_volume, load_u32(rdram, option_block + option_block_music_volume));
    for (std::uint32_t p = 0; p < players::player_count; ++p) {
        store_u32(rdram, r + option_record::control_words + 4 * p, load_u32(rdram, player_record::at(p) + player_record::input + input_record::flags));
    }
}

// options_restore(record): the reverse, then the input records and volumes.
TALVEX_ROUTINE(options_restore) {
    const std::uint32_t r = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    copy(rdram, ctx, option_block, r + option_record::block_words, option_block_words);
    store_u32(rdram, option_block + option_block_effects_volume, load_u32(rdram, r + option_record::effects_volume));
    store_u32(rdram, option_block + option_block_music_volume, load_u32(rdram, r + option_record::music_volume));
    for (std::uint32_t p = 0; p < players::player_count; ++p) {
        store_u32(rdram, player_record::at(p) + player_record::input + input_record::flags, load_u32(rdram, r + option_record::control_words + 4 * p));
    }
    call(rdram, ctx, by_address::input_records_init);
    call(rdram, ctx, by_address::set_sfx_volume, load_u32(rdram, option_block + option_block_effects_volume));
    call(rdram, ctx, by_address::set_music_volume, load_u32(rdram, option_block + option_block_music_volume));
}

// save_slot_labels_build(): the eight slot labels (level value and players,
// or empty) in font codes, handed to an open slot list.
TALVEX_ROUTINE(save_slot_labels_build) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t s = 0; s < save_layout::slot_count; ++s) {
        const std::uint32_t label = slot_labels + slot_label_bytes * s;
        if (load_u32(rdram, slot_used_word(s)) != 0) {
            const std::uint32_t game = save_slot::at(s) + save_slot::game;
            const std::uint32_t level = load_u32(rdram, game + game_record::level);
            std::uint32_t value = call(rdram, ctx, by_address::selection_table_get, level).v0_u32();
            if (value == 0) {
                value = call(rdram, ctx, by_address::selection_table_get, level + 1).v0_u32();
            }
            const bool two = load_s32(rdram, game + game_record::players) == 2;
            call(rdram, ctx, by_address::format_text, label, slot_label_format, value, two ? slot_two_players_text : slot_one_player_text);
        } else {
            call(rdram, ctx, by_address::format_text, label, slot_empty_format);
        }
        store_u32(rdram, slot_label_table + 4 * s, label);
        call(rdram, ctx, by_address::digits_to_font_codes, label);
    }
    call(rdram, ctx, by_address::list_items_set_labels, slot_label_table, save_layout::slot_count);
}

// save_menu_open(): reads the block and opens the save list or an error
// screen.
TALVEX_ROUTINE(save_menu_open) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, read_toggle_word, 0);
    switch (call(rdram, ctx, save_block_read, 1, 0).v0_s32()) {
    case fail_no_pak:
        no_pak_screen(rdram, ctx, save_no_pak_counter, save_no_pak_screens);
        break;
    case fail_no_controller:
        open_screen(rdram, ctx, pak_no_controller_screen);
        store_u32(rdram, save_no_pak_counter, 0);
        break;
    case read_ok:
    case fail_damaged:
    case fail_no_note:
        store_u32(rdram, slot_return_screen_word, single_pad_screens[0]);
        leave_screen(rdram, ctx);
        build_slot_list(rdram, ctx, save_menu_title, korvalis::address_of::save_slot_pick);
        store_u32(rdram, save_no_pak_counter, 0);
        break;
    default:
        break;
    }
}

// load_menu_open(): reads the block with its options and opens the load list
// or an error screen.
TALVEX_ROUTINE(load_menu_open) {
    GuestStackFrame frame(rdram, ctx, 0);
    const auto error_screen = [&](std::uint32_t screen) {
        open_screen(rdram, ctx, screen);
        store_u32(rdram, load_no_pak_counter, 0);
    };
    switch (call(rdram, ctx, save_block_read, 1, 1).v0_s32()) {
    case read_ok:
        store_u32(rdram, slot_return_screen_word, load_return_screen);
        leave_screen(rdram, ctx);
        build_slot_list(rdram, ctx, load_list_title, korvalis::address_of::load_slot_pick);
        store_u32(rdram, load_no_pak_counter, 0);
        break;
    case fail_no_pak:
        no_pak_screen(rdram, ctx, load_no_pak_counter, load_no_pak_screens);
        break;
    case fail_no_note:
        error_screen(load_no_note_screen);
        break;
    case fail_no_controller:
        error_screen(load_no_controller_screen);
        break;
    case fail_damaged:
        error_screen(load_damaged_screen);
        break;
    default:
        break;
    }
}

// save_menu_open_checked(), load_menu_open_checked(): the pak check first.
TALVEX_ROUTINE(save_menu_open_checked) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::pak_check);
    call(rdram, ctx, save_menu_open);
}
TALVEX_ROUTINE(load_menu_open_checked) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::pak_check);
    call(rdram, ctx, load_menu_open);
}

// save_menu_from_main(): the save menu as if opened from the pause screen.
TALVEX_ROUTINE(save_menu_from_main) {
    GuestStackFrame frame(rdram, ctx, 0);
    leave_screen(rdram, ctx);
    store_u32(rdram, current_menu_screen, single_pad_screens[0]);
    call(rdram, ctx, save_menu_open);
}

// save_list_open(), save_list_confirm(): the save list with their titles;
// the confirmation (after the overwrite question) writes the chosen slot.
TALVEX_ROUTINE(save_list_open) {
    GuestStackFrame frame(rdram, ctx, 0);
    leave_screen(rdram, ctx);
    build_slot_list(rdram, ctx, save_list_title, korvalis::address_of::save_slot_pick);
}
TALVEX_ROUTINE(save_list_confirm) {
    GuestStackFrame frame(rdram, ctx, 0);
    leave_screen(rdram, ctx);
    build_slot_list(rdram, ctx, save_confirm_title, korvalis::address_of::save_slot_pick);
    call(rdram, ctx, save_slot_write);
}

// save_slot_pick(address of the selected index): asks before overwriting a
// used slot, else writes it.
TALVEX_ROUTINE(save_slot_pick) {
    const std::int32_t s = load_s32(rdram, a0(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, chosen_slot_word, static_cast<std::uint32_t>(s));
    if (load_u32(rdram, slot_used_word(static_cast<std::uint32_t>(s))) != 0) {
        leave_screen(rdram, ctx);
        open_screen(rdram, ctx, overwrite_screen);
    } else {
        call(rdram, ctx, save_slot_write);
    }
}

// save_slot_write(): re-reads the pak; when it still holds what the menu was
// opened with, stores the game in the chosen slot and writes the block.
TALVEX_ROUTINE(save_slot_write) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, save_block_read, 1, 0);
    if (load_s32(rdram, save_changed_word) != 0 || load_s32(rdram, read_toggle_word) != 0) {
        open_screen(rdram, ctx, pak_changed_screen);
        store_u32(rdram, pak_access_word, 0);
        return;
    }
    const std::uint32_t s = load_u32(rdram, chosen_slot_word);
    call(rdram, ctx, save_slot_store, save_slot::at(s));
    store_u32(rdram, slot_used_word(s), 1);
    switch (call(rdram, ctx, save_block_write, 1).v0_s32()) {
    case fail_no_note:
        open_screen(rdram, ctx, write_failed_screen);
        break;
    case 0:
        open_screen(rdram, ctx, write_no_note_screen);
        break;
    case fail_no_controller:
        open_screen(rdram, ctx, pak_no_controller_screen);
        break;
    default:
        break;
    }
}

// load_slot_pick(address of the selected index): resumes a used slot; the
// other player's level starts first, so the live wave record is the current
// player's when play begins.
TALVEX_ROUTINE(load_slot_pick) {
    const std::uint32_t s = load_u32(rdram, a0(ctx));
    if (load_u32(rdram, slot_used_word(s)) == 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t slot = save_slot::at(s);
    leave_screen(rdram, ctx);
    call(rdram, ctx, save_slot_restore, slot);
    if (load_s32(rdram, gs::pause) != 0) {
        call(rdram, ctx, by_address::pause_notify_nop, 0);
        store_u32(rdram, gs::pause, 0);
    }
    store_u32(rdram, gs::state, static_cast<std::uint32_t>(state_play));
    const std::uint32_t current = load_u32(rdram, game_record::field(game_record::current_player));
    for (const std::uint32_t p : {current ^ 1u, current}) {
        const std::uint32_t player = player_record::at(p);
        if (load_s32(rdram, player + player_record::lives) == 0) {
            continue;
        }
        const std::uint32_t level = load_u32(rdram, slot + save_slot::levels + 4 * p);
        store_u32(rdram, game_record::field(game_record::level), level);
        store_u32(rdram, player + player_level, level);
        call(rdram, ctx, by_address::level_start, 1);
        copy(rdram, ctx, player + player_record::saved_wave, waves::wave_record_address, waves::wave_record::size);
    }
}

// save_list_back(): closes the list and opens the screen it came from.
TALVEX_ROUTINE(save_list_back) {
    GuestStackFrame frame(rdram, ctx, 0);
    leave_screen(rdram, ctx);
    open_screen(rdram, ctx, load_u32(rdram, slot_return_screen_word));
}

// save_and_return(): writes the block and opens the main menu.
TALVEX_ROUTINE(save_and_return) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, save_block_write, 0);
    open_screen(rdram, ctx, main_menu_screen);
}
