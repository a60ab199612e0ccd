// The score code against a decoder written from the code entry's rules:
// letters back to half-bytes, the word's fields, the level byte and the check.
#include "flow/flow_test.h"

#include "translated/game/players.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using namespace korvalis::game::flow;
namespace player_record = players::player_record;

constexpr std::uint32_t code_buffer = 0x80300000u;

struct Decoded {
    std::uint32_t lives, option_0c, option_08, thousands, check, level;
    bool check_ok;
};

// The code entry's letter rule: c - 97 = d; d above 14: c - 101; 9..14:
// c - 100; 5..8: c - 99; else c - 98.
std::uint32_t letter_value(std::uint8_t c) {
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

Decoded decode(const std::string& text) {
    std::uint8_t bytes[5];
    for (int k = 0; k < 5; ++k) {
        bytes[k] = static_cast<std::uint8_t>((letter_value(static_cast<std::uint8_t>(text[2 * k + 1])) << 4) +
                                             letter_value(static_cast<std::uint8_t>(text[2 * k])));
    }
    const std::uint32_t w = (std::uint32_t {bytes[0]} << 24) | (std::uint32_t {bytes[1]} << 16) | (std::uint32_t {bytes[2]} << 8) | bytes[3];
    Decoded d {w & 0x7F, (w >> 7) & 0xF, (w >> 11) & 0x7, (w >> 14) & 0x7FFF, w >> 29, bytes[4], false};
    d.check_ok = d.check == ((d.lives + d.thousands + d.level + d.option_0c + d.option_08) % 8);
    return d;
}

class ScoreCodeTest : public FlowTest {
protected:
    std::string build(std::int32_t score, std::uint32_t lives, std::uint32_t level, std::uint32_t option_08, std::uint32_t option_0c) {
        const std::uint32_t player = player_record::at(1);
        image.word(player + player_score, static_cast<std::uint32_t>(score)).word(player + player_record::lives, lives);
        image.word(game_record::field(game_record::level), level);
        image.word(difficulty_option_word, option_08).word(speed_option_word, option_0c);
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
