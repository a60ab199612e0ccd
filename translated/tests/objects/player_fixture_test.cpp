// The player fixture feeds what the player code reads: the input records,
// the shared record, the sticks of the right pads and the new presses.
#include "harness/players.h"

#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"

namespace {

using namespace korvalis::game;
namespace input_record = players::input_record;

// Checks the fixture that other player tests lean on: hold() queues input for a number of frames,
// and each feed() plays one frame into the player records, the shared record and the raw pad
// words. Presses are worked out against the frame before, so the order of feeds matters.
class PlayerFixtureTest : public harness::ObjectsTest {};

TEST_F(PlayerFixtureTest, FeedsRecordsPadsAndNewPresses) {
    harness::PlayerFixture players(image);
    // The mask connects pads 0 and 2, so the second player reads pad 2.
    players.game(2, flow::play_mode_simultaneous).current(1).connected_pads(0b0101);
    // This queues three frames: two with right, then one that adds A. Pad words are four bytes
    // apart, so pad 2 is at +8, and the second stick arrives as pad 3 at +12.
    players.hold(1, {.held = controllers::game_right, .stick_x = 40, .second_y = -30, .z = true}, 2)
        .hold(1, {.held = controllers::game_right | controllers::game_a, .stick_aims = true});
    players.hold(0, {.stick_y = 20});
    image.word(flow::game_record::base + input_record::direction_word, 7);

    players.feed();
    const std::uint32_t r1 = harness::PlayerFixture::input(1);
    EXPECT_EQ(players.pad_of(1), 2u);
    EXPECT_EQ(image.read_word(r1 + input_record::held_buttons), controllers::game_right);
    EXPECT_EQ(image.read_word(r1 + input_record::pressed_copy), controllers::game_right);
    EXPECT_EQ(image.read_s32(controllers::stick_x_words + 8), 40);
    EXPECT_EQ(image.read_s32(controllers::stick_y_words + 12), -30);
    EXPECT_EQ(image.read_word(controllers::button_words + 8), controllers::button_z);
    EXPECT_EQ(image.read_s32(controllers::stick_y_words), 20) << "player 0 on pad 0";
    EXPECT_EQ(image.read_word(flow::game_record::base + input_record::held_buttons), controllers::game_right)
        << "the shared record is the current player's";
    EXPECT_EQ(image.read_word(flow::game_record::base + input_record::direction_word), 7u) << "its last word is left alone";

    players.feed();
    EXPECT_EQ(image.read_word(r1 + input_record::pressed_copy), 0u) << "held on: not newly pressed";
    players.feed();
    // Right was already down in the frame before, so A alone counts as new.
    EXPECT_EQ(image.read_word(r1 + input_record::pressed_copy), controllers::game_a);
    EXPECT_EQ(image.read_word(r1 + input_record::previous), controllers::game_right);
    EXPECT_EQ(image.read_word(r1 + input_record::flags), 1u);
    players.feed();
    EXPECT_EQ(image.read_word(r1 + input_record::held_buttons), 0u) << "no input once the script ends";
    EXPECT_EQ(image.read_s32(controllers::stick_x_words + 8), 0);

    players.connected_pads(1);
    EXPECT_EQ(players.pad_of(1), 0u) << "without pad 2 player 1 reads pad 0";
}

} // namespace
