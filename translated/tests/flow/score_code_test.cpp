// The score code against a decoder written from the code entry's rules:
// letters back to half-bytes, the word's fields, the level byte and the check.
#include "flow/flow_test.h"
#include "harness/score_codes.h"

#include "translated/game/players.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace player_record = players::player_record;

// Builds score codes from a player's state in emulated memory and decodes them with the harness,
// so the tests compare fields and not fixed text. build() plants the score, lives, level and two
// options, has score_code_build write to code_buffer and returns the string, which decode() splits
// into fields and a check result. One test makes the round trip, the other takes fields past their
// width.
constexpr std::uint32_t code_buffer = 0x80300000u;

using Decoded = harness::DecodedScoreCode;

Decoded decode(const std::string& text) {
    return harness::decode_score_code(text);
}

class ScoreCodeTest : public FlowTest {
protected:
    std::string build(std::int32_t score, std::uint32_t lives, std::uint32_t level, std::uint32_t option_08, std::uint32_t option_0c) {
        const std::uint32_t player = player_record::at(1);
        image.word(player + player_score, static_cast<std::uint32_t>(score)).word(player + player_record::lives, lives);
        image.word(game_record::field(game_record::level), level);
        image.word(difficulty_option_word, option_08).word(speed_option_word, option_0c);
        // Filled with a non-zero byte so that the terminator at offset 10 must come from the
        // routine.
        image.fill(code_buffer, 12, 0xEE);
        call(score_code_build, Args().arg(player).arg(code_buffer));
        EXPECT_EQ(image.read_byte(code_buffer + 10), 0) << "terminated";
        return image.read_string(code_buffer);
    }
};

TEST_F(ScoreCodeTest, RoundTrip) {
    const std::string code = build(1'234'567, 5, 77, 2, 9);
    ASSERT_EQ(code.size(), 10u);
    for (const char c : code) {
        // Sixteen letters give four bits each, so ten of them carry 40 bits.
        EXPECT_NE(std::string("bcdfghjklmnpqrst").find(c), std::string::npos) << code;
    }
    const Decoded d = decode(code);
    EXPECT_EQ(d.thousands, 1234u);
    EXPECT_EQ(d.lives, 5u);
    EXPECT_EQ(d.level, 77u);
    EXPECT_EQ(d.option_08, 2u);
    EXPECT_EQ(d.option_0c, 9u);
    EXPECT_TRUE(d.check_ok);
    EXPECT_EQ(build(1'234'567, 5, 77, 2, 9), code) << "the same state gives the same code";
}

TEST_F(ScoreCodeTest, FieldsKeepTheirLowBits) {
    struct Case {
        std::int32_t score;
        std::uint32_t lives, level;
        std::uint32_t thousands, kept_lives, kept_level;
    };
    // The thousands keep 15 bits: 32,768,000 gives 32768, which wraps to 0, and 33,000,500 gives
    // 33000 - 32768 = 232. Lives keep 7 bits, so 200 becomes 72; the level keeps 8, so 300 becomes
    // 44.
    for (const Case c : {Case {999, 3, 0, 0, 3, 0}, Case {32'767'999, 1, 209, 32767, 1, 209}, Case {32'768'000, 1, 1, 0, 1, 1},
             Case {33'000'500, 200, 300, 232, 200 & 0x7F, 300 & 0xFF}}) {
        const Decoded d = decode(build(c.score, c.lives, c.level, 1, 4));
        EXPECT_EQ(d.thousands, c.thousands) << c.score;
        EXPECT_EQ(d.lives, c.kept_lives) << c.lives;
        EXPECT_EQ(d.level, c.kept_level) << c.level;
        EXPECT_TRUE(d.check_ok) << c.score;
    }
}

} // namespace
