// Player shots against enemies, arena props, class-3 creatures, enemy shots
// and the boss: who wounds whom, deflections, points and the result bits.
#include "collision_routines_test.h"

#include "translated/game/rounds.h"

namespace {

using namespace collision_tests;

// Result bits that ask for one object of the colliding pair to be removed, by its place in the
// pair. The player's shot is second against classes 0, 1 and 3 but first against classes 5 and 8,
// so the same outcome for a shot is a different bit. Both can be set at once when two shots
// destroy each other.
constexpr std::uint32_t remove_shot_second = 0x20;
constexpr std::uint32_t remove_shot_first = 0x02;

// Sets the tuning words that the collision routines read from the image, so the numbers expected
// below follow from the values here.
class PlayerShotsTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        image.word(collisions::deflected_shot_life_word, 500).word(collisions::bonus_popup_offset_word, 1000);
        // With 1000 here, a height of 500 still counts as a hit and 501 does not, as the height
        // cases below show.
        image.word(collisions::height_threshold_word, 1000);
        // The first colour byte equals the enemy's type, so a test that reads flash[0] also learns
        // that the right row of the table was used.
        for (std::uint32_t type = 0; type < 36; ++type) {
            image.byte(collisions::enemy_flash_colour(type), static_cast<std::uint8_t>(type))
                .byte(collisions::enemy_flash_colour(type) + 1, 200)
                .byte(collisions::enemy_flash_colour(type) + 2, 7);
        }
    }
    // The points belong to the definition and not to the enemy, so two enemies of one type share
    // whatever was set last.
    std::uint32_t scored_enemy(std::uint32_t type, std::int16_t hp, std::int16_t points) {
        definitions.ensure(class_enemy, type).score(points);
        return enemy(type, hp);
    }
    // Round index 0 counts as being in a round. Tests that don't call this run outside rounds,
    // where enemies pay points and props pay none; inside a round it is the other way about.
    void start_round() { image.word(waves::wave_record::field(waves::wave_record::round_index), 0); }
    std::uint32_t game_word(std::uint32_t offset) const { return flow::game_record::field(offset); }
    harness::RenderInstance& shown(std::uint32_t o) { return rendered(o); }
};

// A shot that already carries flag_no_wall_effect is removed by whatever it touches, and neither
// side loses health. The same rule is checked in all five routines, with the shot on either side
// of the pair.
TEST_F(PlayerShotsTest, DeflectedShotsGoAtAnyContactWithoutAnExchange) {
    const std::uint32_t boss_definition = definitions.ensure(class_boss, 0).address();
    (void)boss_definition;
    struct Case {
        const char* what;
        translated_func* routine;
        std::uint8_t cls;
        std::uint32_t type;
        bool shot_first;
        std::uint32_t result;
    };
    for (const Case c : {Case {"enemy", collide_class0_class4, class_enemy, 0, false, remove_shot_second},
             Case {"prop", collide_class1_class4, class_prop, 10, false, remove_shot_second},
             Case {"creature", collide_class3_class4, class_creature, 4, false, remove_shot_second},
             Case {"enemy shot", collide_class4_class5, class_enemy_shot, 6, true, remove_shot_first},
             Case {"boss", collide_class4_class8, class_boss, 0, true, remove_shot_first}}) {
        const std::uint32_t target = object(c.cls, c.type, 100);
        const std::uint32_t s = shot(0, 256);
        // The flag is added to those the shot already has, so its other state stays as created.
        image.word(s + object_record::flags, image.read_word(s + object_record::flags) | flag_no_wall_effect);
        // Each routine expects its objects in the order of the classes in its name, so the shot
        // has to go first for classes 5 and 8.
        const std::uint32_t result = c.shot_first ? collide(c.routine, s, target) : collide(c.routine, target, s);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(health(target), 100) << c.what;
        EXPECT_EQ(health(s), 256) << c.what;
    }
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(score(), 0);
}

TEST_F(PlayerShotsTest, GeneralHitDestroysOrWoundsAndTheSpentShotGoes) {
    // 256 against 100: the enemy dies and pays its points; the shot flies on with 156.
    const std::uint32_t weak = scored_enemy(0, 100, 50);
    const std::uint32_t s = shot(0, 256);
    // A result of 0 asks for no removal: each side loses the other's health, and the shot still
    // has 256 - 100 = 156 to spend.
    EXPECT_EQ(collide(collide_class0_class4, weak, s), 0u);
    EXPECT_EQ(health(weak), 0);
    EXPECT_EQ(health(s), 156);
    EXPECT_EQ(score(), 50);
    EXPECT_EQ(byte(weak + object_record::animation), animation_out_of_play);
    // The dead enemy stays in its slot until its last animation ends, which is why later contacts
    // in the same pass can still reach it.
    EXPECT_EQ(image.read_word(weak + object_record::frame_callback), address_of::object_remove_at_end);

    // 256 against 300: the enemy keeps 44, flashes, shows its hit frame;
    // the shot ends at -44 and is removed; a spark at the contact's middle.
    const std::uint32_t strong = scored_enemy(0, 300, 50);
    // Seven frames make the expected hit frame 7 / 3 = 2 in whole numbers, a phase of 2 x 512 =
    // 1024.
    harness::render_instances().set_frame_count(image.read_word(strong + object_record::definition), 0, 7);
    const std::uint32_t s2 = shot(0, 256);
    // The sums are odd on purpose: the middle of 1000 and 1101 is 1050 and that of 2000 and 2001
    // is 2000, both rounded down.
    points(1000, 2000, 1101, 2001);
    EXPECT_EQ(collide(collide_class0_class4, strong, s2), remove_shot_second);
    EXPECT_EQ(health(strong), 44);
    EXPECT_EQ(health(s2), -44);
    EXPECT_EQ(s32(strong + object_record::anim_phase), (7 / 3) * 512);
    EXPECT_EQ(shown(strong).flash[0], 0);
    EXPECT_EQ(shown(strong).flash[1], 200);
    // Still the 50 of the first enemy, because a wounded enemy pays nothing.
    EXPECT_EQ(score(), 50);
    // New objects come first in the list, so the front one is the spark that was just made.
    const std::uint32_t spark = arena().listed().front();
    EXPECT_EQ(effects().back(), 19u);
    EXPECT_EQ(s32(spark + object_record::pos_x), 1050);
    EXPECT_EQ(s32(spark + object_record::pos_y), 2000);
    EXPECT_TRUE(calls_of("formation_leader_hit").empty());
}

TEST_F(PlayerShotsTest, AnEnemyDestroyedEarlierInThePassIsNeitherPaidNorDestroyedAgain) {
    // Two shots reach one enemy in the same pass: the first destroys it.
    const std::uint32_t e = scored_enemy(0, 100, 50);
    const std::uint32_t first = shot(0, 256);
    // Both shots exist before the first collision, as they would when one pass handles two
    // contacts with the same enemy.
    const std::uint32_t second = shot(0, 256);
    EXPECT_EQ(collide(collide_class0_class4, e, first), 0u);
    const std::size_t effects_of_the_kill = effects().size();
    // Makes sure the kill produced effects at all; otherwise the equal counts at the end would
    // prove nothing.
    ASSERT_GT(effects_of_the_kill, 0u);
    EXPECT_EQ(collide(collide_class0_class4, e, second), 0u) << "the second shot flies on";
    EXPECT_EQ(score(), 50) << "paid once";
    // An exchange would have taken the enemy to 0 - 256 = -256. The shot's own health could not
    // show this, since taking 0 from it leaves 256 either way.
    EXPECT_EQ(health(e), 0);
    EXPECT_EQ(health(second), 256) << "no exchange with a destroyed enemy";
    EXPECT_EQ(effects().size(), effects_of_the_kill) << "destroyed once";
}

TEST_F(PlayerShotsTest, InARoundTheFormationHearsOfTheHitAndNoPointsArePaid) {
    start_round();
    const std::uint32_t e = scored_enemy(0, 100, 50);
    // The enemy leads a formation of slot 3, which needs two leaders shot.
    image.word(e + object_record::behaviour, address_of::formation_lead_path).word(e + object_record::private_54, 3);
    // One hit raises the slot's tally to 1, short of the 2 required, so the bonus for the whole
    // formation stays unpaid.
    image.half(rounds::timed_slots::required(3), 2);
    const std::uint32_t s = shot(0, 256);
    collide(collide_class0_class4, e, s);
    EXPECT_EQ(image.read_word(e + object_record::behaviour), address_of::formation_lead_stop) << "the leader stops";
    EXPECT_EQ(image.read_half(rounds::timed_slots::shot(3)), 1u);
    EXPECT_EQ(score(), 0) << "no points, and no bonus before the second leader";
}

// A hit of 10 leaves this enemy alive, so it staggers: the velocity is cleared, animation 8 plays,
// and the callback set for its end makes it walk again.
TEST_F(PlayerShotsTest, StaggeringTypesStopAndResumeWalking) {
    const std::uint32_t e = scored_enemy(26, 300, 5);
    image.word(e + object_record::vel_x, 30).word(e + object_record::speed, 30);
    collide(collide_class0_class4, e, shot(0, 10));
    EXPECT_EQ(byte(e + object_record::animation), 8);
    EXPECT_EQ(s32(e + object_record::vel_x), 0);
    EXPECT_EQ(image.read_word(e + object_record::frame_callback), address_of::anim_end_resume_walk_rescale);
}

// The armour turns a hit that would have killed, 256 against 100, into a health of 3072. Enemy and
// shot both survive, and the shot is sent off with a short life.
TEST_F(PlayerShotsTest, ArmouredEnemiesDeflectAndComeBackAt3072) {
    const std::uint32_t e = scored_enemy(5, 100, 25);
    image.half(e + object_record::heading, 1024).word(e + object_record::vel_x, 10);
    const std::uint32_t s = shot(0, 256);
    image.word(s + object_record::vel_x, 200).word(s + object_record::vel_y, -61);
    EXPECT_EQ(collide(collide_class0_class4, e, s), 0u);
    EXPECT_EQ(health(e), 3072);
    EXPECT_EQ(score(), 25); // outside rounds, the enemy's points; no bonus without the token
    // The enemy keeps the velocity of the shot in its private words, x in the first and y in the
    // next.
    EXPECT_EQ(s32(e + object_record::private_54), 200);
    EXPECT_EQ(s32(e + object_record::private_54 + 4), -61);
    // The push matches the shot's velocity shifted right by 5: 200 gives 6 and -61 gives -2.
    // Division that drops the fraction would give -1 for the second, so the rounding is downwards.
    EXPECT_EQ(s32(e + object_record::vel_x), 10 + 6);
    EXPECT_EQ(s32(e + object_record::vel_y), -2);
    EXPECT_NE(image.read_word(e + object_record::flags) & 0x10, 0u);
    EXPECT_EQ(s32(e + object_record::stamp), static_cast<std::int32_t>(collision_now));
    // The shot turns back along the mean of the headings at half speed with
    // the deflected life left, marked.
    EXPECT_EQ(s16(s + object_record::heading), 2560);
    EXPECT_EQ(s32(s + object_record::speed), 10);
    // Ageing the stamp by 10000 - 500 leaves 500 units of a 10000-unit life, the value put in
    // deflected_shot_life_word by the set-up.
    EXPECT_EQ(s32(s + object_record::stamp), static_cast<std::int32_t>(collision_now) - (10000 - 500));
    EXPECT_NE(image.read_word(s + object_record::flags) & flag_no_wall_effect, 0u);
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({143}));
    EXPECT_EQ(shown(e).flash[0], 5);
    // A type-3 shot bursts on the armour.
    const std::uint32_t e2 = scored_enemy(6, 5000, 0);
    EXPECT_EQ(collide(collide_class0_class4, e2, shot(3, 10)), remove_shot_second);
    EXPECT_EQ(calls_of("effect_spawn").size(), 1u);
}

// With the token, each deflection lowers the counter first and pays only if it is still above
// zero: 2 becomes 1 and pays, 1 becomes 0 and does not. The counter is not held at zero, so 0 goes
// on to -1. Without the token it is left alone.
TEST_F(PlayerShotsTest, ArmourBonusOnlyWithTheTokenAndWhileTheCounterStaysAboveZero) {
    struct Case {
        std::int32_t token, counter, counter_after, bonus;
    };
    for (const Case c : {Case {0, 2, 2, 0}, Case {1, 2, 1, 1000}, Case {1, 1, 0, 0}, Case {1, 0, -1, 0}}) {
        image.word(game_word(collisions::token_bonus), static_cast<std::uint32_t>(c.token));
        image.word(game_word(collisions::armour_bonuses_left), static_cast<std::uint32_t>(c.counter));
        // The score is cleared for each case and the enemy is worth 0 points, so what is left can
        // only be the bonus.
        image.word(player + players::player_record::score, 0);
        const std::size_t before = effects().size();
        collide(collide_class0_class4, scored_enemy(7, 100, 0), shot(0, 256));
        EXPECT_EQ(s32(game_word(collisions::armour_bonuses_left)), c.counter_after) << c.token << "/" << c.counter;
        EXPECT_EQ(score(), c.bonus) << c.token << "/" << c.counter;
        const std::vector<std::uint32_t> now_effects = effects();
        // Effects of earlier cases are still in the list, so only those added since the count was
        // taken are searched.
        const bool popup = std::count(now_effects.begin() + static_cast<std::ptrdiff_t>(before), now_effects.end(), 10u) == 1;
        EXPECT_EQ(popup, c.bonus != 0) << c.token << "/" << c.counter;
    }
    // The popup's stamp is moved back by a fifth of the offset word.
    for (const std::uint32_t o : arena().listed()) {
        // An index is unique only within its class, so the class has to be checked as well to pick
        // out the popup.
        if (byte(image.read_word(o + object_record::definition) + definitions::record::index) == 10 &&
            byte(o + object_record::object_class) == class_effect) {
            EXPECT_EQ(s32(o + object_record::stamp), static_cast<std::int32_t>(collision_now) - 200);
        }
    }
}

TEST_F(PlayerShotsTest, PhaseWindowsAndHeightDecideWhetherAShotHits) {
    struct Case {
        std::uint32_t enemy_type, shot_type;
        std::int32_t phase, z;
        bool hit;
    };
    // Types 11 and 12 cannot be hit from phase 2048 to 2560, nor types 15 and 16 from 1280 to
    // 1792, both ends included. The height limit works in both directions but stops only shot
    // types 0 and 3; types 1 and 2 hit at any height tried here. Type 33 is not hit by shot type 0
    // at all.
    for (const Case c : {Case {12, 0, 2047, 0, true}, Case {12, 0, 2048, 0, false}, Case {11, 0, 2560, 0, false},
             Case {12, 0, 2561, 0, true}, Case {15, 0, 1279, 0, true}, Case {16, 0, 1280, 0, false}, Case {15, 0, 1792, 0, false},
             Case {15, 0, 1793, 0, true}, Case {1, 0, 0, 501, false}, Case {1, 0, 0, -501, false}, Case {1, 1, 0, 501, true},
             Case {1, 2, 0, 501, true}, Case {1, 3, 0, 501, false}, Case {1, 0, 0, 500, true}, Case {33, 0, 0, 0, false},
             Case {34, 3, 0, 0, true}}) {
        const std::uint32_t e = scored_enemy(c.enemy_type, 300, 0);
        image.word(e + object_record::anim_phase, static_cast<std::uint32_t>(c.phase));
        image.word(e + object_record::pos_z, static_cast<std::uint32_t>(c.z));
        // A shot of 10 can never kill here, so the health tells the two outcomes apart: 290 after
        // a hit, 300 after a miss.
        collide(collide_class0_class4, e, shot(c.shot_type, 10));
        EXPECT_EQ(health(e), c.hit ? 290 : 300) << "type " << c.enemy_type << " shot " << c.shot_type << " phase " << c.phase << " z " << c.z;
    }
}

TEST_F(PlayerShotsTest, ShieldedHoverersSparkAndLetTheShotFlyOn) {
    const std::uint32_t e = scored_enemy(18, 300, 0);
    // The shield goes with animation 8, so the enemy must be put into it before the shot arrives.
    call(object_set_animation, Args().arg(e).arg(8).arg(1));
    // The two contact points are far apart, so a spark at 4321 must come from the shot's own point
    // and not from the middle used for ordinary hits.
    points(0, 0, 4321, 1234);
    EXPECT_EQ(collide(collide_class0_class4, e, shot(0, 10)), 0u);
    EXPECT_EQ(health(e), 300);
    EXPECT_EQ(calls_of("play_sfx"), harness::Lines({"play_sfx(62, 0, 1, 0)"}));
    EXPECT_EQ(s32(arena().listed().front() + object_record::pos_x), 4321); // at the shot's contact point
}

TEST_F(PlayerShotsTest, PropsScoreOnlyInRoundsAndSpentShotsGoOnlyAtZero) {
    definitions.ensure(class_prop, 3).score(70);
    const std::uint32_t p = object(class_prop, 3, 10);
    collide(collide_class1_class4, p, shot(0, 256));
    EXPECT_EQ(score(), 0);
    EXPECT_EQ(byte(p + object_record::animation), animation_out_of_play);
    start_round();
    // A new prop is needed, because the first is already out of play and would pay nothing.
    collide(collide_class1_class4, object(class_prop, 3, 10), shot(0, 256));
    EXPECT_EQ(score(), 70);

    // A shot ending below 0 flies on; at exactly 0 it goes.
    const std::uint32_t tough = object(class_prop, 3, 300);
    const std::uint32_t s = shot(0, 256);
    EXPECT_EQ(collide(collide_class1_class4, tough, s), 0u);
    // An enemy facing this same shot, 256 against 300, would have had it removed. Against props
    // only a shot ending at exactly 0 goes, so 256 against 256 is the case that removes it.
    EXPECT_EQ(health(s), -44);
    EXPECT_EQ(collide(collide_class1_class4, object(class_prop, 3, 256), shot(0, 256)), remove_shot_second);
    // Pads, warps and barriers ignore shots; type 11 only takes shot types 1 and 2.
    for (const std::uint32_t type : {8u, 9u, 13u, 11u}) {
        const std::uint32_t ignoring = object(class_prop, type, 100);
        EXPECT_EQ(collide(collide_class1_class4, ignoring, shot(0, 50)), 0u);
        EXPECT_EQ(health(ignoring), 100) << type;
    }
    const std::uint32_t crate = object(class_prop, 11, 100);
    // The same type ignored a type-0 shot just above; a type-2 shot gets through and takes 50 from
    // its 100.
    collide(collide_class1_class4, crate, shot(2, 50));
    EXPECT_EQ(health(crate), 50);
}

TEST_F(PlayerShotsTest, APropKnockedOutEarlierInThePassIsNeitherPaidNorKnockedOutAgain) {
    // A prop newer than two shots holds both in its contact list: the second
    // reaches it after the first (or another contact) knocked it out.
    start_round();
    definitions.ensure(class_prop, 3).score(70);
    struct Case {
        const char* what;
        bool by_a_shot;
        std::int32_t paid;
    };
    for (const Case c : {Case {"knocked out by a shot", true, 70}, Case {"knocked out by another contact", false, 0}}) {
        image.word(player + players::player_record::score, 0);
        // The tally of live props starts at 5, so one knock-out leaves 4 and a second would show
        // as 3.
        image.half(class1_live_count(3), 5);
        const std::uint32_t p = object(class_prop, 3, 10);
        const std::uint32_t second = shot(0, 256);
        if (c.by_a_shot) {
            EXPECT_EQ(collide(collide_class1_class4, p, shot(0, 256)), 0u) << c.what;
        } else {
            // Knocks the prop out directly, as a contact with something other than a player's shot
            // does. The player is paid nothing for it, and the second shot must not collect the
            // points afterwards.
            call(arena_prop_knock_out, Args().arg(p).arg(object(class_enemy_shot, 7, 100)));
        }
        // Confirms the state after the first knock-out, so that a failure further down can be
        // blamed on the second shot.
        ASSERT_EQ(score(), c.paid) << c.what;
        const std::size_t knock_out_effects = calls_of("effect_spawn").size();
        ASSERT_EQ(s16(class1_live_count(3)), 4) << c.what;

        EXPECT_EQ(collide(collide_class1_class4, p, second), 0u) << c.what << ": the second shot flies on";
        EXPECT_EQ(health(second), 256) << c.what << ": no exchange with a knocked-out prop";
        EXPECT_EQ(score(), c.paid) << c.what << ": paid once";
        EXPECT_EQ(s16(class1_live_count(3)), 4) << c.what << ": the tally lowered once";
        EXPECT_EQ(calls_of("effect_spawn").size(), knock_out_effects) << c.what;
        // The remove mark would free the prop at once, whereas the callback checked next waits for
        // the end of its fall.
        EXPECT_EQ(byte(p + object_record::remove), 0) << c.what << ": it plays its fall to the end";
        EXPECT_EQ(image.read_word(p + object_record::frame_callback), address_of::object_remove_at_end) << c.what;
    }
}

TEST_F(PlayerShotsTest, ACreatureDyingSinceEarlierInThePassIsNotKilledAgain) {
    struct Case {
        const char* what;
        bool by_a_shot;
    };
    for (const Case c : {Case {"killed by a shot", true}, Case {"killed by another contact", false}}) {
        const std::uint32_t chaser = object(class_creature, 4, 100);
        const std::uint32_t second = shot(0, 256);
        if (c.by_a_shot) {
            EXPECT_EQ(collide(collide_class3_class4, chaser, shot(0, 256)), 0u) << c.what;
        } else {
            // Starts the death without a shot, to show that the second shot is turned away because
            // of the creature's state and not because of who killed it.
            call(segmented_object_die, Args().arg(chaser));
        }
        ASSERT_EQ(byte(chaser + object_record::animation), animation_out_of_play) << c.what;
        const std::size_t effects_before = effects().size();

        EXPECT_EQ(collide(collide_class3_class4, chaser, second), 0u) << c.what << ": the second shot flies on";
        EXPECT_EQ(health(second), 256) << c.what;
        // Releasing the segment history belongs to the final removal, which the end-of-animation
        // callback has yet to do.
        EXPECT_TRUE(calls_of("segment_history_release").empty()) << c.what << ": its dying animation is not cut short";
        EXPECT_EQ(byte(chaser + object_record::remove), 0) << c.what;
        EXPECT_EQ(image.read_word(chaser + object_record::frame_callback), address_of::anim_end_segmented_remove) << c.what;
        EXPECT_EQ(effects().size(), effects_before) << c.what;
    }
}

// A deflector gives a marked shot its power back: the flag that would make it vanish at its next
// contact is cleared and its speed becomes 20 x 7 / 10 = 14. A bumper only plays animation 3 and
// then returns to animation 0, and the shot flies on.
TEST_F(PlayerShotsTest, DeflectorRearmsAShotAndBumpersBounce) {
    const std::uint32_t deflector = object(class_prop, 12, 100);
    const std::uint32_t s = shot(0, 50);
    image.word(s + object_record::flags, flag_no_wall_effect);
    EXPECT_EQ(collide(collide_class1_class4, deflector, s), 0u);
    EXPECT_EQ(image.read_word(s + object_record::flags) & flag_no_wall_effect, 0u);
    EXPECT_EQ(s32(s + object_record::speed), 20 * 7 / 10);
    EXPECT_TRUE(calls_of("play_sfx").empty()); // the cue only for a shot not deflected before
    // This shot comes without the mark, so it takes the other branch and the cue is heard.
    collide(collide_class1_class4, deflector, shot(0, 50));
    EXPECT_EQ(calls_of("play_sfx"), harness::Lines({"play_sfx(84, 0, 1, 0)"}));
    EXPECT_EQ(health(deflector), 100);

    const std::uint32_t bumper = object(class_prop, 14, 100);
    EXPECT_EQ(collide(collide_class1_class4, bumper, shot(0, 50)), 0u);
    EXPECT_EQ(byte(bumper + object_record::animation), 3);
    EXPECT_EQ(image.read_word(bumper + object_record::frame_callback), address_of::anim_end_start_anim0);
}

TEST_F(PlayerShotsTest, CreaturesTokensPassAndChasersTrade) {
    const std::uint32_t token = object(class_creature, 2, 100);
    EXPECT_EQ(collide(collide_class3_class4, token, shot(0, 256)), 0u);
    EXPECT_EQ(health(token), 100);
    const std::uint32_t chaser = object(class_creature, 4, 300);
    const std::uint32_t s = shot(0, 256);
    // The chaser keeps 300 - 256 = 44 and the shot falls to -44, yet no removal is asked for:
    // creatures follow the rule for props here, not the one for enemies.
    EXPECT_EQ(collide(collide_class3_class4, chaser, s), 0u);
    EXPECT_EQ(health(chaser), 44);
    EXPECT_EQ(health(s), -44);
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({19}));
}

TEST_F(PlayerShotsTest, EnemyShotsBurstByType) {
    const std::uint32_t bomb = object(class_enemy_shot, 7, 100);
    // Here the second object is the enemy's shot, so this bit removes the bomb while the player's
    // shot flies on with 156.
    EXPECT_EQ(collide(collide_class4_class5, shot(0, 256), bomb), remove_shot_second);
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({129}));
    EXPECT_EQ(calls_of("play_sfx"), harness::Lines({"play_sfx(15, 0, 1, 0)"}));
    const std::uint32_t heavy = object(class_enemy_shot, 6, 256);
    EXPECT_EQ(collide(collide_class4_class5, shot(0, 100), heavy), remove_shot_first);
    // The heavy shot wins with 256 - 100 = 156 and only the player's shot goes. In the next case
    // 10 meets 10, both end at 0 and both bits are set.
    EXPECT_EQ(health(heavy), 156);
    const std::uint32_t plain = object(class_enemy_shot, 9, 10);
    EXPECT_EQ(collide(collide_class4_class5, shot(0, 10), plain), remove_shot_second | remove_shot_first);
    EXPECT_EQ(effects().back(), 19u);
    EXPECT_EQ(calls_of("play_sfx").size(), 1u);
}

// The damage is a fifth in whole numbers, 504 / 5 = 100, and the same amount is paid as points.
// The shot is used up whatever it had left.
TEST_F(PlayerShotsTest, BossTakesAFifthOfTheShotOnlyWhenVulnerable) {
    const std::uint32_t boss = object(class_boss, 0, 1000);
    const std::uint32_t s = shot(0, 504);
    EXPECT_EQ(collide(collide_class4_class8, s, boss), remove_shot_first);
    EXPECT_EQ(health(boss), 1000 - 100);
    EXPECT_EQ(score(), 100);
    EXPECT_EQ(shown(boss).flash[0], 150);
    EXPECT_EQ(shown(boss).flash[2], 0);
    EXPECT_EQ(s32(collisions::boss_last_hit_word), static_cast<std::int32_t>(collision_now));
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({133}));

    image.word(game_word(collisions::boss_invulnerable), 1);
    // An invulnerable boss still stops the shot, but loses no health and pays nothing, and the
    // effect is the ordinary spark 19 instead of 133.
    EXPECT_EQ(collide(collide_class4_class8, shot(0, 504), boss), remove_shot_first);
    EXPECT_EQ(health(boss), 900);
    EXPECT_EQ(score(), 100);
    EXPECT_EQ(effects(), std::vector<std::uint32_t>({133, 19}));
}

} // namespace
