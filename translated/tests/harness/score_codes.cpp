/*
 * Turns a ten-letter score code back into its fields: letters become half-bytes, pairs of letters
 * become five bytes, the first four bytes form a packed word and the fifth is the level. A wrong
 * check does not throw; it only leaves check_ok false, so callers must test that.
 */
#include "harness/score_codes.h"

namespace harness {

namespace {

// The code entry's letter rule: c - 97 = d; d above 14: c - 101; 9..14:
// c - 100; 5..8: c - 99; else c - 98.
std::uint32_t score_code_letter_value(std::uint8_t c) {
    const int d = c - 97;
    if (d > 14) {
        return static_cast<std::uint32_t>(c - 101);
    }
    if (d >= 9) {
        return static_cast<std::uint32_t>(c - 100);
    }
    if (d >= 5) {
        return static_cast<std::uint32_t>(c - 99);
    }
    return static_cast<std::uint32_t>(c - 98);
}

} // namespace

DecodedScoreCode decode_score_code(const std::string& text) {
    std::uint8_t bytes[5];
    for (int k = 0; k < 5; ++k) {
        // The second letter of a pair is the high half: "cd" gives 1 and 2, hence 0x21.
        bytes[k] = static_cast<std::uint8_t>((score_code_letter_value(static_cast<std::uint8_t>(text[2 * k + 1])) << 4) +
            score_code_letter_value(static_cast<std::uint8_t>(text[2 * k])));
    }
    const std::uint32_t w =
        (std::uint32_t {bytes[0]} << 24) | (std::uint32_t {bytes[1]} << 16) | (std::uint32_t {bytes[2]} << 8) | bytes[3];
    DecodedScoreCode d {w & 0x7F, (w >> 7) & 0xF, (w >> 11) & 0x7, (w >> 14) & 0x7FFF, w >> 29, bytes[4], false};
    d.check_ok = d.check == ((d.lives + d.thousands + d.level + d.option_0c + d.option_08) % 8);
    return d;
}

} // namespace harness
