// The score code: the current player's score in thousands, reserve lives,
// level and the two code options packed with a 3-bit check into five bytes,
// each half-byte spelled as a letter of the code alphabet (low half first).
// The code entry decodes the same format.
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace by_address = korvalis::by_address;
namespace player_record = korvalis::game::players::player_record;

namespace {

// The 32-bit word of a code: check (bits 29-31), score in thousands (14-28),
// option block +0x08 (11-13), option block +0x0C (7-10), lives (0-6). The
// check is the sum of the fields and the level, modulo 8.
std::uint32_t score_code_word(std::int32_t score, std::uint32_t lives, std::uint32_t level, std::uint32_t option_08, std::uint32_t option_0c) {
    const std::uint32_t thousands = static_cast<std::uint32_t>(div_s32(score, 1000).quotient) & 0x7FFF;
    const std::uint32_t l = lives & 0x7F;
    const std::uint32_t b = option_08 & 0x7;
    const std::uint32_t a = option_0c & 0xF;
    const std::uint32_t check = (l + thousands + (level & 0xFF) + a + b) & 7;
    return (check << 29) | (thousands << 14) | (b << 11) | (a << 7) | l;
}

} // namespace

// score_code_build(player record, buffer): the player's code as ten letters
// and a terminator.
TALVEX_ROUTINE(score_code_build) {
    const std::uint32_t player = a0(ctx);
    const std::uint32_t out = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t level = load_u32(rdram, game_record::field(game_record::level)) & 0xFF;
    const std::uint32_t word = score_code_word(load_s32(rdram, player + player_score),
        load_u32(rdram, player + player_record::lives), level, load_u32(rdram, difficulty_option_word), load_u32(rdram, speed_option_word));
    const std::uint8_t bytes[5] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
        static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(level)};
    for (std::uint32_t i = 0; i < 5; ++i) {
        for (std::uint32_t half = 0; half < 2; ++half) {
            const std::uint32_t nibble = half == 0 ? bytes[i] & 0xF : bytes[i] >> 4;
            const std::uint32_t letter = call(rdram, ctx, by_address::code_nibble_to_letter, nibble).v0_u32();
            store_u8(rdram, out + 2 * i + half, static_cast<std::uint8_t>(letter));
        }
    }
    store_u8(rdram, out + score_code_length, 0);
}
