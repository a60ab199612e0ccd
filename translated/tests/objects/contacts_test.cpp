// The player character's contacts (enemies, tokens, shots, the boss, pick-ups
// and props) and the enemies' contacts among themselves: who is hurt, what
// is collected or seized, who is pushed where.
#include "collision_routines_test.h"

#include "translated/game/camera.h"

#include <string>

namespace {

using namespace collision_tests;

// The full health of a fresh character; hurt() takes anything below it as damage, without checking
// the amount.
constexpr std::int16_t player_health = 1000;

class ContactsTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        // With a latch limit of 3, the first two latchers do no harm and the third does.
        image.word(players::latch_limit_word, 3).word(collisions::height_threshold_word, 1000);
        image.word(collisions::bonus_popup_offset_word, 300);
        // The contacts make effects of these indices, so their definitions have to exist before
        // any contact runs.
        for (const std::uint32_t n : {9u, 10u, 11u, 12u, 13u, 14u, collisions::swallow_effect_index}) {
            definitions.define(class_effect, n, effect_behaviour);
        }
    }
    // Makes a new character with full health and links it both ways: the object's parent is the
    // player record, and the record names the object. A later call points the record at the newer
    // character, so what a test keeps in the record carries over while health and flags start
    // afresh.
    std::uint32_t character() {
        const std::uint32_t p = object(class_player, 0, player_health, {5000, 5000, 0});
        image.word(p + object_record::parent, player).word(player + players::player_record::object, p);
        return p;
    }
    // A negative heading is stored as its 16-bit pattern. For example -1000 becomes 64536, whose
    // low 12 bits are 3096, the same direction as 4096 - 1000.
    std::uint32_t enemy_at(std::uint32_t type, std::int16_t hp, std::int32_t x, std::int32_t y, std::int16_t heading) {
        const std::uint32_t e = object(class_enemy, type, hp, {x, y, 0});
        image.half(e + object_record::heading, static_cast<std::uint16_t>(heading));
        return e;
    }
    bool hurt(std::uint32_t p) const { return health(p) < player_health; }
    std::uint32_t flags(std::uint32_t o) const { return image.read_word(o + object_record::flags); }
};

TEST_F(ContactsTest, EnemiesHurtAlongTheirAxisWithinTheirArc) {
    // The player lies straight along +x from the enemy (bearing 0): the
    // heading sets how far off the axis it is.
    struct Case {
        std::uint32_t type;
        std::int16_t off;
        bool hits;
    };
    // Each pair of cases sits on the last angle that hits and the first that misses: 1000 for type
    // 7, 700 for type 6 and 850 for type 8. The axis counts at both ends: 2048 + 1000 off the
    // front is 1000 off the back, so type 7 hits there as well.
    for (const Case c : {Case {7, 1000, true}, Case {7, 1001, false}, Case {6, 700, true}, Case {6, 701, false}, Case {8, 850, true},
             Case {8, 851, false}, Case {7, 2048 + 1000, true}, Case {10, 2000, true}}) {
        const std::uint32_t p = character();
        // The enemy stands 1000 units to the left of the player, so the bearing is 0 and a heading
        // of -off lies exactly that far from it.
        const std::uint32_t e = enemy_at(c.type, 10, 4000, 5000, static_cast<std::int16_t>(-c.off));
        EXPECT_EQ(collide(collide_class0_class2, e, p), 0u);
        EXPECT_EQ(hurt(p), c.hits) << "type " << c.type << " off " << c.off;
    }
}

// Latching and hurting are separate results of one contact. A latch raises the count on the player
// object, and damage follows once the count has reached the limit, whether this enemy latched or
// not.
TEST_F(ContactsTest, LatchersLatchUpToTheLimitAndHurtAtIt) {
    const std::uint32_t p = character();
    const std::uint32_t first = enemy_at(33, 10, 5000, 5100, 0);
    collide(collide_class0_class2, first, p);
    EXPECT_EQ(s32(p + players::latch_count), 1);
    EXPECT_EQ(byte(first + object_record::animation), 6);
    // The parent is the character object itself, not the player record, since the latcher clings
    // to the body.
    EXPECT_EQ(image.read_word(first + object_record::parent), p);
    EXPECT_EQ(image.read_word(first + object_record::frame_callback), address_of::anim_end_start_anim3);
    EXPECT_FALSE(hurt(p));
    // A different enemy each time; the count of 2 is still below the limit of 3.
    collide(collide_class0_class2, enemy_at(33, 10, 5000, 5100, 0), p);
    EXPECT_FALSE(hurt(p)) << "two latched";
    collide(collide_class0_class2, enemy_at(33, 10, 5000, 5100, 0), p);
    EXPECT_EQ(s32(p + players::latch_count), 3);
    EXPECT_TRUE(hurt(p)) << "the third latch reaches the limit";

    // Shaken off 500 units ago: no new latch, but it hurts at the limit.
    const std::uint32_t p2 = character();
    // The count is written directly, so the limit is already reached although nothing is attached
    // to this character.
    image.word(p2 + players::latch_count, 3);
    const std::uint32_t shaken = enemy_at(33, 10, 5000, 5100, 0);
    // The stamp lies 500 units back, which is recent enough to refuse a new latch. The enemy keeps
    // out of animation 6 and the count stays at 3, yet the contact hurts.
    image.word(shaken + object_record::private_54, collision_now - 500);
    collide(collide_class0_class2, shaken, p2);
    EXPECT_EQ(s32(p2 + players::latch_count), 3);
    EXPECT_NE(byte(shaken + object_record::animation), 6);
    EXPECT_TRUE(hurt(p2));
}

TEST_F(ContactsTest, DyingOrImmunePlayersAreNotHurtAndShotsGoAnyway) {
    struct Case {
        const char* what;
        std::uint8_t animation;
        std::uint32_t flag;
    };
    // Each case gives one reason for protection by itself: the dying animation, or one of two flag
    // bits. The same three contacts then run against it, and none may cost health.
    for (const Case c : {Case {"dying", 1, 0}, Case {"power-up", 0, 0x400}, Case {"grace", 0, 0x4000}}) {
        const std::uint32_t p = character();
        if (c.animation != 0) {
            call(object_set_animation, Args().arg(p).arg(c.animation).arg(1));
        }
        image.word(p + object_record::flags, flags(p) | c.flag);
        collide(collide_class0_class2, enemy_at(10, 10, 5000, 5100, 0), p);
        // The result 0x20 says that the shot is used up, and it comes back even though the player
        // loses nothing.
        EXPECT_EQ(collide(collide_class2_class5, p, object(class_enemy_shot, 6, 10)), 0x20u) << c.what;
        collide(collide_class2_class8, p, object(class_boss, 0, 10));
        EXPECT_FALSE(hurt(p)) << c.what;
    }
    // A chaser creature hurts through the grace period.
    const std::uint32_t p = character();
    image.word(p + object_record::flags, flags(p) | 0x4000);
    // Flag 0x4000 stopped the enemy, the shot and the boss above, but not this creature. It also
    // returns 0 where a collected token returns 0x20, so it is not taken away by the touch.
    EXPECT_EQ(collide(collide_class2_class3, p, object(class_creature, 4, 10)), 0u);
    EXPECT_TRUE(hurt(p));
}

TEST_F(ContactsTest, TokensPayTheGrowingBonusTwiceOnceTheSequenceIsComplete) {
    // The order to collect is 2, 0, 3, and each correct token moves the progress word on by one.
    image.words(collisions::token_sequence_table, {2, 0, 3});
    const std::uint32_t bonus = flow::game_record::field(collisions::token_bonus);
    image.half(class3_live_count(2), 1).half(class3_live_count(0), 1).half(class3_live_count(3), 1);
    const std::uint32_t p = character();
    std::int32_t paid = 0;
    // The bonus grows by 1000 before it is paid, so it is read after the contact: 1000 for the
    // first token and 2000 for the second, 3000 in all.
    for (const std::uint32_t t : {2u, 0u}) {
        EXPECT_EQ(collide(collide_class2_class3, p, object(class_creature, t, 10)), 0x20u);
        paid += s32(bonus);
        EXPECT_EQ(score(), paid);
    }
    EXPECT_EQ(s32(players::token_progress_word), 2);
    EXPECT_EQ(s32(bonus), 2000);
    const std::size_t before = effects().size();
    collide(collide_class2_class3, p, object(class_creature, 3, 10));
    EXPECT_EQ(s32(players::token_progress_word), 3);
    // The bonus has grown to 3000 and is paid twice, which brings the score from 3000 to 9000.
    EXPECT_EQ(score(), paid + 2 * 3000) << "the third correct token pays twice";
    EXPECT_EQ(effects().size(), before + 2);
    EXPECT_EQ(effects().back(), 12u);
    EXPECT_EQ(s16(class3_live_count(3)), 0);
    EXPECT_EQ(s16(waves::level_summary::class3_total), -1);

    // At 5000 the bonus stays; in camera mode 3 no popup.
    image.word(bonus, 5000).word(players::token_progress_word, 0).word(camera::level_camera_mode_word, 3);
    // Cleared so that the score afterwards is exactly this one payment.
    image.word(player + players::player_record::score, 0);
    const std::size_t now = effects().size();
    // Type 1 is not the token the sequence expects first, so the bonus is paid once: 5000, not
    // 10000.
    collide(collide_class2_class3, p, object(class_creature, 1, 10));
    EXPECT_EQ(s32(bonus), 5000);
    EXPECT_EQ(score(), 5000);
    EXPECT_EQ(effects().size(), now);
}

TEST_F(ContactsTest, InARoundAHittingEnemyDiesWithoutPointsAndOneFromTheSideLives) {
    // A round index of 0 means that a round is being played; outside rounds the word holds -1.
    image.word(waves::wave_record::field(waves::wave_record::round_index), 0);
    // The definition is worth 50, so a score of 0 shows that the points were withheld and not that
    // there were none to give.
    definitions.ensure(class_enemy, 10).score(50);
    const std::uint32_t hitting = enemy_at(10, 5000, 5000, 5100, 0);
    collide(collide_class0_class2, hitting, character());
    EXPECT_EQ(byte(hitting + object_record::animation), animation_out_of_play);
    EXPECT_EQ(score(), 0);
    // Type 6 hits only within 700 of its axis. Heading 1024 against bearing 0 is outside that arc,
    // so there is no hit, and without a hit the enemy lives.
    const std::uint32_t side = enemy_at(6, 5000, 4000, 5000, 1024);
    collide(collide_class0_class2, side, character());
    EXPECT_NE(byte(side + object_record::animation), animation_out_of_play);
}

TEST_F(ContactsTest, PickupsArmTheRecordAndStayCollectedOrGo) {
    namespace pr = players::player_record;
    const std::uint32_t p = character();
    // A leftover count, so that the return to 0 on taking a weapon can be seen.
    image.word(player + pr::weapon_shots, 7);
    EXPECT_EQ(collide(collide_class2_class7, p, object(class_pickup, 2, 1)), 0u);
    const std::uint32_t second = object(class_pickup, 4, 1);
    // The later weapon replaces the kind in the record. The pick-up itself is not removed at once
    // but moves to animation 3.
    collide(collide_class2_class7, p, second);
    EXPECT_EQ(s32(player + pr::weapon_kind), 4);
    EXPECT_EQ(s32(player + pr::weapon_shots), 0);
    EXPECT_EQ(byte(second + object_record::animation), 3);
    // Animation 3 marks it as collected; it may still be touched while it plays.
    EXPECT_EQ(collide(collide_class2_class7, p, second), 0u) << "collected already";

    // Both item slots are taken. The third item is still collected, but it goes into neither slot
    // and pushes nothing out.
    image.word(player + pr::item_slot_a, 8).word(player + pr::item_slot_b, 9);
    const std::uint32_t item = object(class_pickup, 10, 1);
    collide(collide_class2_class7, p, item);
    EXPECT_EQ(s32(player + pr::item_slot_a), 8);
    EXPECT_EQ(s32(player + pr::item_slot_b), 9);
    EXPECT_EQ(byte(item + object_record::animation), 3);

    // The same letter twice: its bit is set once and a repeat leaves the letter bits as they were.
    collide(collide_class2_class7, p, object(class_pickup, 13, 1));
    collide(collide_class2_class7, p, object(class_pickup, 13, 1));
    EXPECT_EQ(byte(player + pr::letter_bits), 0x04);

    // A companion present: health and the link only.
    image.word(objects::companion_health_boost_word, 2);
    const std::uint32_t companion = object(class_companion, 1, 1);
    // The record already names a companion, so the pick-up makes no second one. It raises health
    // by 2 x 256 = 512, ties the companion to the player record and, unlike the pick-ups above,
    // returns 0x20.
    image.word(player + pr::companion_object, companion);
    EXPECT_EQ(collide(collide_class2_class7, p, object(class_pickup, 6, 1)), 0x20u);
    EXPECT_EQ(image.read_word(companion + object_record::parent), player);
    EXPECT_EQ(health(p), player_health + 512);
    EXPECT_EQ(image.read_word(player + pr::companion_object), companion);
}

TEST_F(ContactsTest, ACompanionPickupWhoseCompanionIsRefusedIsCollectedForNothing) {
    namespace pr = players::player_record;
    const std::uint32_t p = character();
    // The companion's definition is present, so that the full pool is the one thing in the way.
    definitions.ensure(class_companion, collisions::companion_pickup_index);
    image.word(objects::companion_health_boost_word, 2);
    const std::uint32_t pickup = object(class_pickup, 6, 1);
    // Only the count is raised, after the player and the pick-up have been made; no objects really
    // fill the pool.
    image.word(object_count, object_pool_slots); // the pool is full: no companion can be made
    EXPECT_EQ(collide(collide_class2_class7, p, pickup), 0u) << "the pick-up stays";
    // The pick-up is spent even so, and the health boost, which comes with a companion, is not
    // given.
    EXPECT_EQ(byte(pickup + object_record::animation), 3);
    EXPECT_EQ(image.read_word(player + pr::companion_object), 0u);
    EXPECT_EQ(health(p), player_health);
}

TEST_F(ContactsTest, APickupTypeAbove15StopsTheGame) {
    // The message is placed in the image first, because the stop reports its text from there and
    // the test compares the two.
    image.string(collisions::pickup_type_message, "pick-up type out of range");
    const std::uint32_t p = character();
    EXPECT_EQ(expect_fatal_stop([&] { collide(collide_class2_class7, p, object(class_pickup, 16, 1)); }), "pick-up type out of range");
}

TEST_F(ContactsTest, APadSendsThePlayerToAnotherVisiblePadButNotBackTooSoon) {
    namespace pr = players::player_record;
    const std::uint32_t p = character();
    const std::uint32_t from = object(class_prop, 8, 1, {5000, 5000, 0});
    // No other pad: nothing happens.
    image.word(player + pr::time_stamp, collision_now - 1000);
    collide(collide_class1_class2, from, p);
    EXPECT_EQ(image.read_word(player + collisions::player_teleport_pad), 0u);
    EXPECT_NE(byte(p + object_record::animation), 7);

    // From here on there is a place to go, and only the waiting times decide.
    const std::uint32_t to = object(class_prop, 8, 1, {20000, 20000, 0});
    // The wait depends on which pad is touched. Any other pad works once more than 500 units have
    // passed, while the pad the player arrived on is still refused at 4000 and works at 5001.
    // Without the longer wait the player would be sent straight back.
    const struct {
        const char* what;
        std::uint32_t since_departure;
        bool arrival_pad; // the pad touched is the one the player last arrived on
        bool leaves;
    } cases[] = {
        {"another pad 500 after the departure", 500, false, false},
        {"another pad 501 after it", 501, false, true},
        {"the arrival pad 4000 after it", 4000, true, false},
        {"the arrival pad 5001 after it", 5001, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A departure puts the player into another animation, which would carry over into the next
        // case.
        image.byte(p + object_record::animation, 0); // walking again
        image.word(player + pr::time_stamp, collision_now - c.since_departure);
        image.word(player + collisions::player_teleport_pad, c.arrival_pad ? from : 0);
        collide(collide_class1_class2, from, p);
        // A departure stamps the record and names the pad it goes to.
        EXPECT_EQ(s32(player + pr::time_stamp) == static_cast<std::int32_t>(collision_now), c.leaves);
        // On a departure the record names the destination, which makes it the arrival pad at the
        // next touch; otherwise the word keeps its old content.
        EXPECT_EQ(image.read_word(player + collisions::player_teleport_pad), c.leaves ? to : c.arrival_pad ? from : 0u);
    }
}

TEST_F(ContactsTest, AWarpStepsUpToTheLastChoosableWaveAndNotBelowWaveZero) {
    const std::uint32_t p = character();
    const std::uint32_t warp = object(class_prop, 9, 1, {5000, 5000, 0});
    image.word(definitions::definition_list_length, 10);
    // Going up, the steps are taken one wave at a time and end before the first wave whose word is
    // 0. From wave 2 with step 3, waves 3, 4 and 5 give a jump of 3, but wave 3 alone gives 1.
    // Going down, 2 - 2 = 0 is allowed, while 0 - 2 would pass below wave 0 and the warp does
    // nothing.
    const struct {
        const char* what;
        std::int16_t sign;
        std::int16_t step;
        std::int32_t wave;
        std::vector<std::uint32_t> choosable; // waves whose selection word is set
        std::int32_t jump;                    // waves to jump (0: the warp does nothing)
    } cases[] = {
        {"three up, all choosable", 1, 3, 2, {3, 4, 5}, 3},
        {"three up, stopping before a zero word", 1, 3, 2, {3}, 1},
        {"down from wave 0", -1, 2, 0, {0, 1}, 0},
        {"down from wave 2", -1, 2, 2, {0, 1}, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All four entries get the same sign and step, so the result does not depend on which
        // entry the warp picks.
        for (std::uint32_t e = 0; e < 4; ++e) {
            image.half(collisions::warp_table + collisions::warp_entry_size * e, static_cast<std::uint16_t>(c.sign))
                .half(collisions::warp_table + collisions::warp_entry_size * e + 2, static_cast<std::uint16_t>(c.step));
        }
        // The choices of the previous case have to go first, or a wave left choosable would
        // lengthen the next jump.
        for (std::uint32_t w = 0; w < 10; ++w) {
            image.word(waves::selection_table + 4 * w, 0);
        }
        for (const std::uint32_t w : c.choosable) {
            image.word(waves::selection_table + 4 * w, 1);
        }
        // The same warp and player serve every case, so the jump and the play state are put back
        // before each contact.
        image.word(flow::game_record::field(flow::game_record::wave_index), static_cast<std::uint32_t>(c.wave))
            .word(flow::game_record::field(flow::game_record::jump_count), 0)
            .word(flow::game_state_words::play_substate, flow::play_running);
        collide(collide_class1_class2, warp, p);
        EXPECT_EQ(s32(flow::game_record::field(flow::game_record::jump_count)), c.jump);
        // A warp takes effect by ending the wave: the state changes to cleared exactly when there
        // are waves to jump.
        EXPECT_EQ(s32(flow::game_state_words::play_substate), c.jump == 0 ? flow::play_running : flow::play_wave_cleared);
    }
}

TEST_F(ContactsTest, ABlockNeverMovesAndAnImmunePlayerPassesEveryProp) {
    const std::uint32_t p = character();
    const std::uint32_t block = object(class_prop, 14, 1, {5600, 5000, 0});
    points(5600, 5000, 5000, 5000); // the prop's point, then the player's
    // The centres are 600 apart and the radii add up to 1000, so the two overlap by 400.
    image.half(block + object_record::radius, 500).half(p + object_record::radius, 500);
    collide(collide_class1_class2, block, p);
    EXPECT_EQ(s32(block + object_record::pos_x), 5600);
    EXPECT_EQ(s32(block + object_record::pos_y), 5000);
    EXPECT_LT(s32(p + object_record::pos_x), 5000) << "the player takes the push";

    // Immune: pads, warps, barriers and blocks all leave it be.
    image.word(p + object_record::flags, flags(p) | players::flag_invulnerable);
    // A second pad gives the first one somewhere to send the player; without it, staying put would
    // prove nothing about immunity.
    object(class_prop, 8, 1, {20000, 20000, 0});
    for (const std::uint32_t type : {8u, 9u, 13u, 14u}) {
        SCOPED_TRACE(type);
        const std::uint32_t prop = object(class_prop, type, 1, {5600, 5000, 0});
        image.half(prop + object_record::radius, 500);
        // The position is put back after the push above, and the old time stamp rules out the
        // waiting time as the reason why a pad does nothing.
        image.word(p + object_record::pos_x, 5000).word(player + players::player_record::time_stamp, 0);
        collide(collide_class1_class2, prop, p);
        EXPECT_EQ(s32(p + object_record::pos_x), 5000);
        EXPECT_EQ(health(p), player_health);
        EXPECT_NE(byte(p + object_record::animation), 7);
        EXPECT_EQ(s32(flow::game_record::field(flow::game_record::jump_count)), 0);
    }
}

TEST_F(ContactsTest, EnemiesShoveByTheirSharesAtAboutTheSameHeight) {
    struct Case {
        std::uint32_t a, b;
        std::int32_t za, zb;
        bool round;
        bool moved;
    };
    // In turn: equal shares, unequal shares, heights 501 apart and so too far, 500 apart and still
    // close enough, a round in progress, and type 18, which is not shoved. Each case that stays
    // still differs from the first in one respect.
    for (const Case c : {Case {3, 10, 0, 0, false, true}, Case {6, 10, 0, 0, false, true}, Case {3, 10, 0, 501, false, false},
             Case {3, 10, 0, 500, false, true}, Case {3, 10, 0, 0, true, false}, Case {18, 10, 0, 0, false, false}}) {
        image.word(waves::wave_record::field(waves::wave_record::round_index), c.round ? 0 : static_cast<std::uint32_t>(-1));
        const std::uint32_t a = object(class_enemy, c.a, 10, {0, 0, c.za});
        const std::uint32_t b = object(class_enemy, c.b, 10, {100, 0, c.zb});
        image.half(a + object_record::radius, 500).half(b + object_record::radius, 500);
        // The counts are written into the definitions, which all objects of a type share, so both
        // are set again for every case.
        image.half(image.read_word(a + object_record::definition) + definitions::record::spawn_count, c.a == 6 ? 1 : 4);
        image.half(image.read_word(b + object_record::definition) + definitions::record::spawn_count, 4);
        points(0, 0, 100, 0);
        collide(collide_class0_class0, a, b);
        EXPECT_EQ(s32(a + object_record::pos_x) != 0, c.moved) << c.a << "/" << c.b << " z " << c.zb;
        if (c.moved) {
            // The first enemy is pushed towards -x and the second towards +x from 100; both
            // distances are turned into positive numbers to compare them.
            const std::int32_t da = -s32(a + object_record::pos_x);
            const std::int32_t db = s32(b + object_record::pos_x) - 100;
            // With counts of 4 and 4 both move equally far. With 1 and 4 the type 6 enemy moves a
            // quarter as far as the other, so four times its distance has to match. The tolerance
            // of 5 allows for whole-number rounding.
            EXPECT_NEAR(da * (c.a == 6 ? 4 : 1), db, 5) << c.a << "/" << c.b;
        }
    }
}

TEST_F(ContactsTest, PostsRepelOnlyFromTheirPositiveSideAndLanesEndAt500) {
    struct Case {
        std::int32_t dx, lane_off;
        std::int32_t moved_x;
    };
    // At dx 0 the push is the full 20000, with no division; at dx 200 it is 20000 / 200 = 100; at
    // a negative dx there is none. The last two cases keep dx at 200 and vary the lane: 499 is
    // still pushed, 500 is not.
    for (const Case c :
        {Case {0, 0, 20 * 1000}, Case {200, 0, 20 * 1000 / 200}, Case {-200, 0, 0}, Case {200, 499, 100}, Case {200, 500, 0}}) {
        const std::uint32_t post = object(class_prop, 10, 100, {0, 0, 0});
        const std::uint32_t e = object(class_enemy, 3, 10, {c.dx, 0, 0});
        // The position now holds the lane offset, while dx reaches the routine through the contact
        // points below. That lets the two be chosen separately.
        image.word(e + object_record::pos_x, static_cast<std::uint32_t>(c.lane_off));
        points(c.dx, 1000, 0, 0);
        const std::int32_t x0 = s32(e + object_record::pos_x);
        collide(collide_class0_class1, e, post);
        EXPECT_EQ(s32(e + object_record::pos_x) - x0, c.moved_x) << "dx " << c.dx << " lane " << c.lane_off;
    }
}

TEST_F(ContactsTest, WreckingEnemiesAndSturdyProps) {
    const std::uint32_t sturdy = object(class_prop, 12, 100, {0, 0, 0});
    const std::uint32_t e = object(class_enemy, 2, 10, {0, 0, 0});
    collide(collide_class0_class1, e, sturdy);
    EXPECT_EQ(byte(e + object_record::animation), animation_out_of_play);
    EXPECT_EQ(byte(sturdy + object_record::remove), 0);
    const std::uint32_t plain = object(class_prop, 3, 100, {0, 0, 0});
    // The first enemy is out of play after its contact, so the second prop needs a new one.
    const std::uint32_t e2 = object(class_enemy, 2, 10, {0, 0, 0});
    collide(collide_class0_class1, e2, plain);
    EXPECT_EQ(byte(e2 + object_record::animation), animation_out_of_play);
    // The enemy is lost in both contacts; what differs is the prop, which falls here while the
    // sturdy one stays.
    EXPECT_EQ(byte(plain + object_record::animation), animation_out_of_play);
}

TEST_F(ContactsTest, SeizedTokensAndChasersAreIgnoredAndEachSeizureLeavesItsState) {
    const std::uint32_t seized = object(class_creature, 1, 10);
    // Animation 1 is the seized state, so this token is already held when the enemies touch it.
    call(object_set_animation, Args().arg(seized).arg(1).arg(1));
    const std::uint32_t chaser = object(class_creature, 4, 10);
    for (const std::uint32_t type : {5u, 6u, 7u, 8u, 25u}) {
        for (const std::uint32_t c : {seized, chaser}) {
            const std::uint32_t e = enemy_at(type, 10, 0, 0, 2048);
            collide(collide_class0_class3, e, c);
            // The enemy's own animation shows whether it reacted: a seizure would have taken it
            // out of animation 0.
            EXPECT_EQ(byte(e + object_record::animation), 0) << type;
        }
    }
    // A token behind each enemy's axis (bearing 0, heading 1024: 1024 off).
    struct Case {
        std::uint32_t type;
        std::uint8_t token_animation;
        std::int32_t render_kind;
    };
    // Type 26 does not seize: it puts the token into the splitting animation 3. A render kind of
    // -1 means that the case has no special look to check.
    for (const Case c : {Case {5, 1, -1}, Case {6, 1, 108}, Case {7, 1, 110}, Case {8, 1, 109}, Case {26, 3, -1}}) {
        const std::uint32_t e = enemy_at(c.type, 10, 0, 0, 1024);
        const std::uint32_t token = object(class_creature, 0, 10, {3000, 0, 0});
        collide(collide_class0_class3, e, token);
        EXPECT_EQ(byte(token + object_record::animation), c.token_animation) << c.type;
        if (c.render_kind >= 0) {
            EXPECT_EQ(rendered(token).render_kind, c.render_kind) << c.type;
            // The link holds the enemy's instance number, narrowed to 16 bits, so the drawing can
            // join the token to its captor.
            EXPECT_EQ(rendered(token).link, static_cast<std::int16_t>(image.read_half(e + object_record::instance))) << c.type;
        }
        // Type 5 draws no link. It moves the token from x 3000 to its own place at 0, leaves 500
        // in its private word and waits for its animation callback to resume.
        if (c.type == 5) {
            EXPECT_EQ(s32(e + object_record::private_4c), 500);
            EXPECT_EQ(image.read_word(e + object_record::frame_callback), address_of::anim_end_stun_resume);
            EXPECT_EQ(s32(token + object_record::pos_x), 0) << "the token sits in the enemy";
        }
        if (c.type == 26) {
            EXPECT_EQ(image.read_word(token + object_record::frame_callback), address_of::anim_end_segmented_split);
        }
    }
}

TEST_F(ContactsTest, OnlyTheSplittingEnemyShotSplitsATokenAndStopsIt) {
    struct Case {
        std::uint32_t creature_type, shot_type;
        bool splits;
    };
    // Both sides have to fit: shot type 8 against a token. Creature 4 is a chaser and stays whole,
    // and shot type 7 leaves a token alone.
    for (const Case c : {Case {0, 8, true}, Case {3, 8, true}, Case {4, 8, false}, Case {0, 7, false}}) {
        const std::uint32_t creature = object(class_creature, c.creature_type, 10);
        // Moving at first, so that the stop on a split shows as 40 turning into 0.
        image.word(creature + object_record::vel_x, 40).word(creature + object_record::vel_y, 40);
        EXPECT_EQ(collide(collide_class3_class5, creature, object(class_enemy_shot, c.shot_type, 10)), 0u);
        // The contact only arms the split; the callback carries it out when animation 3 ends.
        const bool split = image.read_word(creature + object_record::frame_callback) == address_of::anim_end_segmented_split;
        EXPECT_EQ(split, c.splits) << c.creature_type << "/" << c.shot_type;
        EXPECT_EQ(byte(creature + object_record::animation), c.splits ? 3 : 0) << c.creature_type << "/" << c.shot_type;
        EXPECT_EQ(s32(creature + object_record::vel_x), c.splits ? 0 : 40) << c.creature_type << "/" << c.shot_type;
        EXPECT_EQ(s32(creature + object_record::vel_y), c.splits ? 0 : 40) << c.creature_type << "/" << c.shot_type;
    }
}

// The tongue shows the token's animation record 1, the beam and the chain
// its record 0; a definition without that record leaves the instance's
// resource as it was.
TEST_F(ContactsTest, ASeizedTokenShowsTheResourceOfItsRecordOrKeepsItsOwn) {
    struct Case {
        std::uint32_t enemy_type;
        std::uint32_t token_type;
        bool record_0;
        std::int32_t resource;
    };
    // Two different numbers, so the resource shown tells whether it was taken from a record or
    // left alone.
    constexpr std::int16_t seized_resource = 2, own_resource = 7;
    for (const Case c : {Case {6, 0, true, seized_resource}, Case {7, 1, true, seized_resource}, Case {8, 2, true, seized_resource},
             Case {7, 3, false, own_resource}, Case {8, 3, false, own_resource}}) {
        SCOPED_TRACE("enemy type " + std::to_string(c.enemy_type) + (c.record_0 ? ", record 0" : ", no record 0"));
        harness::Definition d = definitions.ensure(class_creature, c.token_type);
        // Record 0 is written on every pass, because token type 3 comes twice and its first pass
        // takes the record away again.
        d.animation(0, {.resource = seized_resource});
        const std::uint32_t token = object(class_creature, c.token_type, 10, {3000, 0, 0});
        // Record 1 is there in every case. When record 0 is missing, the beam and the chain must
        // still keep the token's own resource and not fall back on this one.
        d.animation(1, {.resource = seized_resource});
        if (!c.record_0) {
            d.no_animation(0); // only after the token was created in its animation 0
        }
        // Set just before the contact, after the token is made, so that nothing in its creation
        // can overwrite the value.
        rendered(token).resource = own_resource;
        const std::uint32_t e = enemy_at(c.enemy_type, 10, 0, 0, 1024);
        collide(collide_class0_class3, e, token);
        // The resource says something only if the token was really seized, so the case ends here
        // otherwise.
        ASSERT_EQ(byte(token + object_record::animation), 1);
        EXPECT_EQ(rendered(token).resource, c.resource);
    }
}

} // namespace

namespace {

using namespace collision_tests;

TEST_F(CollisionTest, AnEnemyKnocksOutABumperAndALaterShotOfThePassGoesThrough) {
    // These tests use the plain collision fixture, so the height threshold has to be set here.
    image.word(collisions::height_threshold_word, 1000);
    const std::uint32_t bumper = object(class_prop, 14, 100, {0, 0, 0});
    const std::uint32_t e = object(class_enemy, 5, 10, {0, 0, 0});
    collide(collide_class0_class1, e, bumper);
    ASSERT_EQ(byte(bumper + object_record::animation), animation_out_of_play);
    // Taken after the knock-out has been counted; any later change would mean the same bumper was
    // counted twice.
    const std::int16_t tally = s16(class1_live_count(14));
    // The result is 0 and not 0x20: the falling bumper does not use up the shot, which flies on.
    EXPECT_EQ(collide(collide_class1_class4, bumper, shot(0, 10)), 0u);
    EXPECT_EQ(byte(bumper + object_record::animation), animation_out_of_play) << "it stays falling";
    EXPECT_EQ(byte(bumper + object_record::remove), 0) << "its removal waits for the end of the fall";
    // A second contact of the pass does not knock it out again.
    collide(collide_class0_class1, object(class_enemy, 6, 10, {0, 0, 0}), bumper);
    EXPECT_EQ(s16(class1_live_count(14)), tally);
}

} // namespace
