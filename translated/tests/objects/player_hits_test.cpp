// Player hits: health loss and the companion's reaction, the invulnerability
// after a hit, the latch limit, the death poses by attacker, the hand-over of
// simultaneous play, and the companion's health bands.
#include "harness/render_instances.h"
#include "player_test.h"

#include <array>

namespace player_tests {
namespace {

// Tests mask this bit out of the flags word, so other flags set by the same hit do not disturb the
// comparison.
constexpr std::uint32_t invulnerable = 0x4000;

// Follows a hit from the health loss through the companion's reaction to the death pose and the
// hand-over between players. hit() calls the routine that subtracts the attacker's health and
// returns 1 when the player dies; the pose and hand-over tests call player_die directly. The tests
// share one player and one record, so those that loop restore health, position and play state
// before each pass and sweep out objects that are no longer needed.
class PlayerHitsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Four companions are defined because the health bands choose among indices 0 to 3.
        // Animation 6, the last one given, is the hurt reaction.
        for (std::uint32_t n = 0; n < 4; ++n) {
            harness::Definition d = definitions.define(class_companion, n);
            for (std::uint32_t a = 1; a <= 6; ++a) {
                d.animation(a);
            }
        }
        // These indices cover both the attackers with a pose of their own and the ordinary ones;
        // animations 3 and 4 are what a killer may be switched to.
        for (std::uint32_t index = 2; index <= 9; ++index) {
            harness::Definition d = definitions.define(class_enemy, index);
            for (std::uint32_t a = 1; a <= 4; ++a) {
                d.animation(a);
            }
        }
        definitions.define(class_prop, 3);
        // The sinking debris a death by a burrower throws.
        definitions.define(class_effect, 190, korvalis::address_of::class9_behaviour);
        // Each possible source of the death animation's tail is filled with its own byte, 1, 2 or
        // 3, so a single byte of the result tells which one was copied.
        image.bytes(players::capture_death_tail, {1, 1, 1, 1, 1, 1, 1, 1});
        image.bytes(players::prop_death_tail, {2, 2, 2, 2, 2, 2, 2, 2});
        image.bytes(definitions::class2_part_copies[1], {3, 3, 3, 3, 3, 3, 3, 3});
        image.word(flow::invincibility_word, 0);
        // From 300, a hit of 44 lands exactly on 256, the edge below which the companion is lost,
        // and 43 stops one above it.
        image.half(player + object_record::health, 300);
        // A wave with a round: a death hands nothing over outside simultaneous play.
        image.word(waves::wave_record::field(waves::wave_record::round_index), 0);
    }
    // The link is made in both directions: the companion names the player record as its parent,
    // and the record holds the companion.
    std::uint32_t companion(std::uint32_t index = 0) {
        const std::uint32_t c = arena().place(class_companion, index, {0, 0, 0});
        image.word(c + object_record::parent, record);
        image.word(record + player_record::companion_object, c);
        return c;
    }
    // An attacker's health is also the damage it does. Its position differs from the player's 0,
    // 0, so a test can see which of the two was moved to the other.
    std::uint32_t attacker(std::uint8_t cls, std::uint32_t index, std::int16_t health = 44) {
        const std::uint32_t e = arena().place(cls, index, {3000, 4000, 0});
        image.half(e + object_record::health, static_cast<std::uint16_t>(health));
        image.half(e + object_record::heading, 77);
        return e;
    }
    std::uint32_t hit(std::uint32_t e) { return call(player_take_hit, Args().arg(player).arg(e)).v0_u32(); }
    // Entries are four-byte pointers, so +4 is animation 1, the death animation. Its eight-byte
    // tail starts at +8 in the record.
    std::uint32_t death_entry() const {
        return image.read_word(image.read_word(player + object_record::definition) + object_definition::animations + 4);
    }
    std::vector<std::uint8_t> death_tail() const { return image.read_bytes(death_entry() + 8, 8); }
};

TEST_F(PlayerHitsTest, AHitDownTo256RemovesTheCompanionAndStartsTheInvulnerability) {
    const std::uint32_t c = companion();
    // 300 - 44 = 256: the edge itself already costs the companion, while the return value 0 says
    // that the player survives.
    EXPECT_EQ(hit(attacker(class_enemy, 2, 44)), 0u);
    EXPECT_EQ(s16(player + object_record::health), 256);
    EXPECT_EQ(image.read_byte(c + object_record::remove), remove_now);
    EXPECT_EQ(image.read_word(record + player_record::companion_object), 0u);
    EXPECT_EQ(flags(player) & invulnerable, invulnerable);
    EXPECT_EQ(image.read_word(player + object_record::stamp), clock_now());
}

TEST_F(PlayerHitsTest, AHitAbove256LeavesTheCompanionHurtButThere) {
    const std::uint32_t c = companion();
    // 300 - 43 = 257 is one above the edge, so the companion stays and plays its hurt animation.
    hit(attacker(class_enemy, 2, 43));
    EXPECT_EQ(image.read_byte(c + object_record::remove), 0);
    EXPECT_EQ(animation(c), 6);
    EXPECT_EQ(call(companion_take_hit, Args().arg(0).arg(10)).v0_u32(), 0u) << "no companion";
}

TEST_F(PlayerHitsTest, TheLatchLimitKillsAPlayerWithHealthLeft) {
    // With the latch count at its limit, a hit of 10 kills although 290 health would be left.
    image.word(player + object_record::private_54, latch_limit);
    EXPECT_EQ(hit(attacker(class_enemy, 2, 10)), 1u);
    EXPECT_EQ(animation(player), 1);
}

TEST_F(PlayerHitsTest, CaptureIndicesKeepTheirHealthEveryOtherAttackerExchanges) {
    for (const std::uint32_t index : {5u, 6u, 7u, 8u, 9u}) {
        SCOPED_TRACE("index " + std::to_string(index));
        // Health is set again for each attacker because the hit before took 100 from it.
        image.half(player + object_record::health, 1000);
        image.word(flow::game_state_words::play_substate, 0); // no death pose
        const std::uint32_t e = attacker(class_enemy, index, 100);
        hit(e);
        EXPECT_EQ(s16(player + object_record::health), 900);
        // Index 9 takes the player's old health in return, 100 - 1000 = -900. Indices 5 to 8 keep
        // their 100, since they still have to act in the capture.
        EXPECT_EQ(s16(e + object_record::health), index == 9 ? -900 : 100);
    }
}

TEST_F(PlayerHitsTest, TheInvulnerabilityWordIgnoresEveryHit) {
    const std::uint32_t c = companion();
    // The word is tested ahead of every effect: a hit of 999 costs no health, keeps the companion
    // and does not even start its hurt animation.
    image.word(flow::invincibility_word, 1);
    EXPECT_EQ(hit(attacker(class_enemy, 2, 999)), 0u);
    EXPECT_EQ(s16(player + object_record::health), 300);
    EXPECT_EQ(image.read_word(record + player_record::companion_object), c);
    EXPECT_EQ(animation(c), 0);
}

TEST_F(PlayerHitsTest, DyingOutsidePlayLeavesThePlayerUntouched) {
    image.word(flow::game_state_words::play_substate, 4);
    // The start offset would step from 2 to 3 in a death that counts, so finding 2 shows that
    // nothing ran in this substate.
    image.byte(record + player_record::start_offset, 2);
    call(player_die, Args().arg(player).arg(attacker(class_enemy, 2)));
    EXPECT_EQ(animation(player), 0);
    EXPECT_EQ(image.read_byte(record + player_record::start_offset), 2);
}

// One row gives an attacker by class and index and the marks its pose should leave on both sides.
// The values -1 and 0 switch off a check or replace it with the opposite one, as noted at the
// fields.
struct Pose {
    std::uint8_t cls;
    std::uint32_t index;
    std::uint8_t tail;               // the tail's byte; 0 = animation 0's own tail
    std::int32_t render_kind;        // of the player's instance, -1 = untouched
    std::int32_t attacker_animation; // -1 = unchanged
    bool player_moved_to_attacker;
    bool attacker_moved_to_player;
};

TEST_F(PlayerHitsTest, EachDeathPoseOfTheTable) {
    const std::array<Pose, 7> poses {{
        {class_enemy, 5, 1, -1, 3, true, false},
        {class_enemy, 6, 0, 108, 3, false, false},
        {class_enemy, 7, 0, 110, 3, false, false},
        {class_enemy, 8, 3, 109, 3, false, false},
        {class_enemy, 2, 3, -1, 4, false, true},
        {class_prop, 3, 2, -1, -1, false, false},
        {class_creature, 0, 3, -1, -1, false, false},
    }};
    for (const Pose& p : poses) {
        SCOPED_TRACE("class " + std::to_string(p.cls) + " index " + std::to_string(p.index));
        // A death changes the play state, offset, position and heading, so each row starts by
        // putting them back.
        image.word(flow::game_state_words::play_substate, 3);
        image.byte(record + player_record::start_offset, 4);
        image.words(player + object_record::pos_x, {0, 0, 0});
        image.half(player + object_record::heading, 5);
        const std::uint32_t e = attacker(p.cls, p.index);
        // Animation 0's tail is read before the death, so the comparison does not depend on what
        // the call writes.
        const std::vector<std::uint8_t> own_tail =
            image.read_bytes(image.read_word(image.read_word(player + object_record::definition) + object_definition::animations) + 8, 8);
        call(player_die, Args().arg(player).arg(e));
        EXPECT_EQ(animation(player), 1);
        EXPECT_EQ(image.read_byte(record + player_record::start_offset), 0) << "(4 + 1) mod 5";
        if (p.tail == 0) {
            const std::vector<std::uint8_t> tail = death_tail();
            EXPECT_EQ(std::vector<std::uint8_t>(tail.begin(), tail.begin() + 4),
                std::vector<std::uint8_t>(own_tail.begin(), own_tail.begin() + 4))
                << "the rate may be quartered; the rest is animation 0's";
        } else {
            EXPECT_EQ(death_tail()[0], p.tail);
        }
        if (p.render_kind >= 0) {
            EXPECT_EQ(rendered(player).render_kind, p.render_kind);
            // With a special render kind the player's instance is linked to the attacker's
            // instance and the heading is fixed at 1024, whatever it was before.
            EXPECT_EQ(rendered(player).link, s16(e + object_record::instance));
            EXPECT_EQ(s16(player + object_record::heading), 1024);
        }
        if (p.attacker_animation >= 0) {
            EXPECT_EQ(animation(e), p.attacker_animation);
        }
        // Each comparison works both ways: a row that expects no move fails if the position
        // changed, and one that expects a move fails if it did not.
        EXPECT_EQ(s32(player + object_record::pos_x) == 3000, p.player_moved_to_attacker);
        EXPECT_EQ(s32(e + object_record::pos_x) == 0, p.attacker_moved_to_player);
        EXPECT_EQ(s32(player + object_record::vel_x), 0);
        // The attacker is marked and swept out here, so the seven rows do not pile up in the
        // arena.
        image.byte(e + object_record::remove, remove_now);
        arena().run(1, harness::ArenaScenario::sweep);
    }
}

TEST_F(PlayerHitsTest, SimultaneousPlayHandsOverByTheStocksSum) {
    players->game(2, flow::play_mode_simultaneous);
    // The round index of -1 lifts the block from SetUp, where a wave with a round prevents the
    // hand-over.
    image.word(waves::wave_record::field(waves::wave_record::round_index), static_cast<std::uint32_t>(-1));
    // The sum over both players decides: 1 + 1 = 2 hands the turn to player 1 and play goes on in
    // substate 3, while 1 + 0 = 1 below ends the life at once.
    image.word(player_record::at(0) + player_record::lives, 1).word(player_record::at(1) + player_record::lives, 1);
    call(player_die, Args().arg(player).arg(attacker(class_enemy, 2)));
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::current_player)), 1) << "two lives left: the other player plays on";
    EXPECT_EQ(s32(flow::game_state_words::play_substate), 3);

    // The first death made player 1 current, so player 0 has to be put back before the second one.
    image.word(flow::game_record::field(flow::game_record::current_player), 0);
    image.word(player_record::at(1) + player_record::lives, 0);
    call(player_die, Args().arg(player).arg(attacker(class_enemy, 2)));
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::current_player)), 0);
    EXPECT_NE(s32(flow::game_state_words::play_substate), 3) << "one life in total: the life is lost at once";
}

TEST_F(PlayerHitsTest, TheCompanionShowsTheHealthBand) {
    struct Band {
        std::int16_t health;
        std::int32_t index; // -1 = not replaced
    };
    // A dying player's health below 0 stays in the lowest band: the last of
    // the four companions, never an index past them.
    for (const Band b :
        {Band {1024, -1}, Band {800, -1}, Band {768, -1}, Band {767, 1}, Band {300, 2}, Band {0, 3}, Band {-256, 3}, Band {-600, 3}}) {
        SCOPED_TRACE("health " + std::to_string(b.health));
        // Starting from index 0 means the top band needs no change. The other results fit 3 -
        // health / 256: 767 gives 3 - 2 = 1, 300 gives 2 and 0 gives 3.
        const std::uint32_t c = companion(0);
        image.half(player + object_record::health, static_cast<std::uint16_t>(b.health));
        call(companion_behaviour, Args().arg(c).arg(0));
        const std::uint32_t now_held = image.read_word(record + player_record::companion_object);
        if (b.index < 0) {
            EXPECT_EQ(now_held, c);
        } else {
            // A change of band replaces the object: the old companion is marked for removal and a
            // new one takes its place in the record, with its parent set as well.
            EXPECT_EQ(image.read_byte(c + object_record::remove), remove_now);
            ASSERT_NE(now_held, 0u);
            EXPECT_EQ(image.read_byte(image.read_word(now_held + object_record::definition) + object_definition::index), b.index);
            EXPECT_EQ(image.read_word(now_held + object_record::parent), record);
        }
        // Both the old companion and its replacement are marked, so the sweep leaves neither
        // behind for the next band.
        image.byte(c + object_record::remove, remove_now);
        if (now_held != c && now_held != 0) {
            image.byte(now_held + object_record::remove, remove_now);
        }
        arena().run(1, harness::ArenaScenario::sweep);
    }
}

} // namespace
} // namespace player_tests
