#pragma once
// A score-code decoder written from the code entry's rules (letters back to
// half-bytes, the word's fields, the level byte and the check), for the
// score code's tests and the code entry's stand-in.
#include <cstdint>
#include <string>

namespace harness {

struct DecodedScoreCode {
    std::uint32_t lives, option_0c, option_08, thousands, check, level;
    bool check_ok;
};

// `text` must hold 10 characters.
DecodedScoreCode decode_score_code(const std::string& text);

} // namespace harness
