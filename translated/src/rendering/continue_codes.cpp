// Continue codes: the 16-letter code alphabet both ways, and the code entry,
// which checks a typed 10-letter code and starts a fresh game at the coded
// level with the coded score, reserve lives and options.
//
// A code is five bytes, each spelled low half first: a big-endian word of
// lives (bits 0-6), option A (7-10), option B (11-13), score in thousands
// (14-28) and a check (29-31), then the level.
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace player_record = korvalis::game::players::player_record;

namespace {

constexpr std::uint32_t code_option_a = 0x0C; // option block word of option A
constexpr std::uint32_t code_option_b = 0x08; // option block word of option B
constexpr std::int32_t code_lives_none = 0;
constexpr std::int32_t code_lives_full = 127;
constexpr std::int32_t code_option_a_limit = 10;
constexpr std::int32_t code_option_b_limit = 2;

} // namespace

// code_nibble_to_letter(v): b c d, f g h, j..n, p..t for 0..15; values past
// 15 continue the last range.
TALVEX_ROUTINE(code_nibble_to_letter) {
    (void)rdram;
    const std::int32_t v = static_cast<std::int32_t>(a0(ctx));
    std::int32_t shift = 101;
    if (v < 3) {
        shift = 98;
    } else if (v < 6) {
        shift = 99;
    } else if (v < 11) {
        shift = 100;
    }
    ret_s32(ctx, add32(v, shift));
}

// code_letter_to_nibble(c): the alphabet back to its values; any character
// falls in one of the ranges.
TALVEX_ROUTINE(code_letter_to_nibble) {
    (void)rdram;
    const std::int32_t c = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t d = sub32(c, 97);
    std::int32_t shift = 98;
    if (d > 14) {
        shift = 101;
    } else if (d >= 9) {
        shift = 100;
    } else if (d >= 5) {
        shift = 99;
    }
    ret_s32(ctx, sub32(c, shift));
}

// score_code_enter(player record, code): v0 = 1 when the code was accepted
// and a new game started at its level, 0 when it was refused (a rejected
// character, a wrong check, or a field out of range).
TALVEX_ROUTINE(score_code_enter) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t text = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0, 4);
    for (std::uint32_t r = flow::code_rejected_characters; load_u8(rdram, r) != 0; ++r) {
        if (frame.call(by_address::game_strchr, text, load_u8(rdram, r)).v0_u32() != 0) {
            ret_u32(ctx, 0);
            return;
        }
    }
    std::uint32_t bytes[5];
    for (std::uint32_t k = 0; k < 5; ++k) {
        const std::uint32_t low = frame.call(code_letter_to_nibble, load_u8(rdram, text + 2 * k)).v0_u32();
        const std::uint32_t high = frame.call(code_letter_to_nibble, load_u8(rdram, text + 2 * k + 1)).v0_u32();
        bytes[k] = ((high << 4) + low) & 0xFF;
    }
    const std::uint32_t word = (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    const std::int32_t level = static_cast<std::int32_t>(bytes[4]);
    const std::int32_t lives = static_cast<std::int32_t>(word & 0x7F);
    const std::int32_t option_a = static_cast<std::int32_t>((word >> 7) & 0xF);
    const std::int32_t option_b = static_cast<std::int32_t>((word >> 11) & 0x7);
    const std::int32_t thousands = static_cast<std::int32_t>((word >> 14) & 0x7FFF);
    const std::int32_t check = static_cast<std::int32_t>(word >> 29);
    if (check != ((lives + thousands + level + option_a + option_b) & 7)) {
        frame.call(by_address::debug_printf, flow::code_check_message, static_cast<std::uint32_t>(check));
        ret_u32(ctx, 0);
        return;
    }
    if (lives == code_lives_none || lives == code_lives_full || level >= static_cast<std::int32_t>(flow::code_level_limit) ||
        option_b > code_option_b_limit || option_a >= code_option_a_limit) {
        ret_u32(ctx, 0);
        return;
    }
    frame.call(by_address::menu_close_screen, 0u, 0u);
    frame.call(by_address::players_clear_objects);
    frame.call(by_address::player_spawn, 0u, 1u, 0u);
    const std::uint32_t game = flow::game_record::base;
    store_u32(rdram, game + flow::game_record::level, static_cast<std::uint32_t>(level));
    store_u32(rdram, player + player_record::saved_level, static_cast<std::uint32_t>(level));
    store_u32(rdram, player + player_record::score, static_cast<std::uint32_t>(mul32(thousands, 1000)));
    store_u32(rdram, player + player_record::lives, static_cast<std::uint32_t>(lives));
    store_u32(rdram, flow::option_block + code_option_a, static_cast<std::uint32_t>(option_a));
    store_u32(rdram, flow::option_block + code_option_b, static_cast<std::uint32_t>(option_b));
    store_u32(rdram, game + flow::game_record::turn_position, 0);
    store_u32(rdram, game + flow::game_record::players, 1);
    store_u32(rdram, game + flow::game_record::current_player, load_u32(rdram, game + flow::game_record::turn_players));
    frame.call(by_address::debug_printf, flow::code_accepted_message);
    frame.call(by_address::level_start, 1u);
    frame.call(
        by_address::game_memcpy, player_record::at(0) + player_record::saved_wave, waves::wave_record_address, waves::wave_record::size);
    ret_u32(ctx, 1);
}
