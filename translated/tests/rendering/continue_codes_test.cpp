// The continue-code alphabet both ways and the code entry: refused codes
// (a rejected character, a wrong check, fields out of range) change
// nothing; an accepted one starts a fresh game at its level. The score code
// the front end builds runs for real to make the codes of the round trip.
#include "harness/harness.h"

#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace player_record = korvalis::game::players::player_record;
using harness::Args;
using harness::Lines;

constexpr std::uint32_t code_text = 0x80300000u;
// A letter's position is the value of the half byte it stands for, so b is 0 and t is 15.
constexpr const char alphabet[] = "bcdfghjklmnpqrst";

struct Fields {
    std::uint32_t lives, option_a, option_b, thousands, level;
};

// A code of the given fields, spelled low half first; the check is right
// unless `check_offset` moves it.
std::string spell(const Fields& f, std::uint32_t check_offset = 0) {
    // The check is the sum of the fields modulo 8. For {3, 1, 1, 20, 5} it is 30 & 7 = 6 and the
    // word becomes 0xC0050883. Its bytes from the top down, followed by the level byte, give the
    // ten letters "bqhblbflhb".
    const std::uint32_t check = (f.lives + f.thousands + f.level + f.option_a + f.option_b + check_offset) & 7;
    const std::uint32_t word =
        (check << 29) | ((f.thousands & 0x7FFF) << 14) | ((f.option_b & 7) << 11) | ((f.option_a & 0xF) << 7) | (f.lives & 0x7F);
    const std::uint32_t bytes[5] = {word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF, f.level & 0xFF};
    std::string out;
    for (const std::uint32_t b : bytes) {
        out += alphabet[b & 0xF];
        out += alphabet[b >> 4];
    }
    return out;
}

class ContinueCodesTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // The fakes record their calls in order, so a test can show both that a refused code
        // starts nothing and that an accepted one goes through its steps in sequence.
        fake_neighbours(
            {address_of::menu_close_screen, address_of::players_clear_objects, address_of::player_spawn, address_of::level_start});
        fake_routine("debug_printf", address_of::debug_printf, 2);
        image.string(flow::code_rejected_characters, "aeiouvwxyz");
        // Marker values: a refused code has to leave them as they are, and an accepted one
        // replaces them.
        image.word(player + player_record::score, 777).word(player + player_record::lives, 5);
        image.word(flow::game_record::field(flow::game_record::turn_players), 1);
    }
    std::int32_t enter(const std::string& code) {
        image.string(code_text, code);
        return call(score_code_enter, Args().arg(player).arg(code_text)).v0();
    }
    const std::uint32_t player = player_record::at(0);
};

TEST_F(ContinueCodesTest, EverySixteenValuesRoundTripThroughTheAlphabet) {
    for (std::uint32_t v = 0; v < 16; ++v) {
        const std::uint32_t letter = call(code_nibble_to_letter, Args().arg(v)).v0_u32();
        EXPECT_EQ(letter, static_cast<std::uint32_t>(alphabet[v])) << v;
        EXPECT_EQ(call(code_letter_to_nibble, Args().arg(letter)).v0_u32(), v) << v;
    }
    EXPECT_EQ(call(code_nibble_to_letter, Args().arg(16)).v0_u32(), 117u) << "past 15 the last range goes on";
    EXPECT_EQ(call(code_letter_to_nibble, Args().arg('e')).v0_u32(), 3u) << "any character falls in a range";
}

// The flow tests stand the routine in with the harness's own alphabet (its
// neighbour fake); both give the same letter for every value.
TEST_F(ContinueCodesTest, TheFlowTestsStandInGivesTheRoutinesLetters) {
    std::vector<std::uint32_t> letters;
    for (std::uint32_t v = 0; v < 16; ++v) {
        letters.push_back(call(code_nibble_to_letter, Args().arg(v)).v0_u32());
    }
    const harness::Fake& stand_in = fake_neighbour_indirect(korvalis::address_of::code_nibble_to_letter);
    for (std::uint32_t v = 0; v < 16; ++v) {
        EXPECT_EQ(call_at(korvalis::address_of::code_nibble_to_letter, Args().arg(v)).v0_u32(), letters[v]) << v;
    }
    EXPECT_EQ(stand_in.calls(), 16u) << "the stand-in answered";
}

TEST_F(ContinueCodesTest, RefusedCodesChangeNothing) {
    struct Case {
        const char* why;
        std::string code;
    };
    // The first five codes carry a right check, so the one bad field alone gets them refused. Each
    // is a step outside its limit: lives run from 1 to 126, levels up to 209, option B up to 2 and
    // option A up to 9. The last puts an x in place of the first letter.
    const Case cases[] = {
        {"lives 0", spell({0, 1, 1, 20, 5})},
        {"lives 127", spell({127, 1, 1, 20, 5})},
        {"level 210", spell({3, 1, 1, 20, 210})},
        {"option B 3", spell({3, 1, 3, 20, 5})},
        {"option A 10", spell({3, 10, 1, 20, 5})},
        {"a rejected character", "x" + spell({3, 1, 1, 20, 5}).substr(1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enter(c.code), 0) << c.why;
    }
    EXPECT_EQ(trace(), Lines {}) << "no trace line and no game started";
    EXPECT_EQ(image.read_s32(player + player_record::score), 777);
    EXPECT_EQ(image.read_s32(player + player_record::lives), 5);
}

TEST_F(ContinueCodesTest, AWrongCheckLeavesATraceLineWithTheCheckField) {
    EXPECT_EQ(enter(spell({3, 1, 1, 20, 5}, 1)), 0);
    // The offset makes the sum 31, so the code carries 7 where its fields give 6. The trace line
    // reports the 7 found in the code.
    const std::uint32_t check = (3 + 1 + 1 + 20 + 5 + 1) & 7;
    EXPECT_EQ(trace(), (Lines {harness::line("debug_printf", {flow::code_check_message, check})}));
}

TEST_F(ContinueCodesTest, AnAcceptedCodeStartsANewGameAtItsLevelInOrder) {
    image.fill(waves::wave_record_address, waves::wave_record::size, 0x5A);
    // Values left from an earlier game, which the new one must bring back to position 0 and one
    // player.
    image.word(flow::game_record::field(flow::game_record::turn_position), 9).word(flow::game_record::field(flow::game_record::players), 2);
    // All five fields are at their highest accepted value, which shows that the limits are
    // inclusive.
    EXPECT_EQ(enter(spell({126, 9, 2, 32767, 209})), 1);
    const Lines calls = trace();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "menu_close_screen(0, 0)");
    EXPECT_EQ(calls[1], "players_clear_objects()");
    EXPECT_EQ(calls[2], "player_spawn(0, 1, 0)");
    // The arguments after the message are not fixed here, so the comparison stops after 24
    // characters, which cover the name and the message address.
    EXPECT_EQ(calls[3].rfind(harness::line("debug_printf", {flow::code_accepted_message, 0}).substr(0, 24), 0), 0u) << calls[3];
    EXPECT_EQ(calls[4], "level_start(1)");
    EXPECT_EQ(image.read_s32(flow::game_record::field(flow::game_record::level)), 209);
    EXPECT_EQ(image.read_word(player + player_record::saved_level), 0x5A5A5A5Au) << "written before the wave copy, which covers it";
    EXPECT_EQ(image.read_s32(player + player_record::score), 32767000);
    EXPECT_EQ(image.read_s32(player + player_record::lives), 126);
    EXPECT_EQ(image.read_s32(flow::option_block + 0x0C), 9);
    EXPECT_EQ(image.read_s32(flow::option_block + 0x08), 2);
    EXPECT_EQ(image.read_s32(flow::game_record::field(flow::game_record::turn_position)), 0);
    EXPECT_EQ(image.read_s32(flow::game_record::field(flow::game_record::players)), 1);
    EXPECT_EQ(image.read_s32(flow::game_record::field(flow::game_record::current_player)), 1);
    EXPECT_EQ(image.read_bytes(player + player_record::saved_wave, waves::wave_record::size),
        std::vector<std::uint8_t>(waves::wave_record::size, 0x5A));
    EXPECT_EQ(image.read_word(player + player_record::saved_wave + waves::wave_record::size), 0u) << "no more than the wave record";
}

TEST_F(ContinueCodesTest, ScoresComeBackInWholeThousandsOfFifteenBits) {
    struct Case {
        std::int32_t score, back;
    };
    const Case cases[] = {{12345678, 12345000}, {32767999, 32767000}, {40000000, (40000 & 0x7FFF) * 1000}, {999, 0}};
    // Set once for all the cases: an accepted code writes the same level and options back, so the
    // next round builds from unchanged values. Score and lives are set again in the loop.
    image.word(flow::game_record::field(flow::game_record::level), 17)
        .word(flow::difficulty_option_word, 1)
        .word(flow::speed_option_word, 4);
    for (const Case& c : cases) {
        image.word(player + player_record::score, static_cast<std::uint32_t>(c.score)).word(player + player_record::lives, 3);
        call_at(address_of::score_code_build, Args().arg(player).arg(code_text));
        ASSERT_EQ(call(score_code_enter, Args().arg(player).arg(code_text)).v0(), 1) << image.read_string(code_text);
        // The code holds score / 1000 in 15 bits. 12345678 loses its last 678, and 40000 thousands
        // wrap to 40000 - 32768 = 7232, so 40000000 comes back as 7232000.
        EXPECT_EQ(image.read_s32(player + player_record::score), c.back) << c.score;
        EXPECT_EQ(image.read_s32(player + player_record::lives), 3);
        EXPECT_EQ(image.read_s32(flow::speed_option_word), 4);
    }
}

} // namespace
