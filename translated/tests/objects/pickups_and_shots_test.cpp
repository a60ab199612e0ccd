// Pick-ups waiting, expiring and collected; debris scattered and burst out
// of objects; the enemy shots' lifetime, pulse, homing and re-aiming; the
// fixed effect definitions.
#include "enemy_families_test.h"

#include "translated/game/collisions.h"

#include <string>
#include <vector>

namespace {

using namespace enemy_test;

// Drives the routines for pick-ups, debris and enemy shots one call at a time on objects placed in
// a memory image, then reads the outcome back from the object records. A test makes an object,
// moves the clock to a chosen age past the object's stamp, runs the behaviour and checks fields
// such as animation, removal, speed and heading. Lifetimes and intervals sit in the definition
// that objects of one kind share, so a helper that writes them changes earlier objects of that
// kind too. Random draws are replaced by a scripted fake, which makes the debris numbers exact and
// lets tests count the draws.
class PickupsAndShotsTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        // A period of 4096 cancels the factor 4096 in the spin, so the expected rotation comes
        // down to minus a third of the age.
        image.word(prop_spin_period_word, 4096);
        // With this word at 1 a re-aimed shot gets its full defined speed; the re-aiming test sets
        // it to 0 to see the speed halved.
        image.word(flow::difficulty_option_word, 1);
    }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    // The object has to be made first, because the lifetime is written through its definition
    // pointer. It is a half word in the definition, and the start call may replace it, as it does
    // for kind 12.
    std::uint32_t pickup(std::uint32_t kind, std::int16_t lifetime = 1000) {
        const std::uint32_t o = make(class_pickup, kind);
        image.half(image.read_word(o + object_record::definition) + definitions::record::value_10, static_cast<std::uint16_t>(lifetime));
        return o;
    }
    // The age counts from the object's own stamp, not from the current clock, so repeated calls do
    // not add up: ages 1000 and 1001 in turn are one unit apart as long as the stamp stays.
    std::uint32_t age_to(std::uint32_t o, std::uint32_t age) {
        clock_at(s32(o + object_record::stamp) + age);
        run(address_of::pickup_update, o);
        return o;
    }
    // The definition is filled in before the object is made from it. Here the lifetime is a whole
    // word, unlike the half word a pick-up uses.
    std::uint32_t shot(std::uint32_t index, std::uint32_t lifetime, std::int32_t speed = 40) {
        const std::uint32_t d = definitions.define(class_enemy_shot, index, address_of::class5_behaviour).speed(speed).address();
        image.word(d + definitions::record::lifetime, lifetime);
        return make(class_enemy_shot, index);
    }
    // game_random answers r << 3 for each r in turn (the last repeats).
    harness::Fake& rolls(std::vector<std::uint32_t> r) {
        // The list is a copy, so shifting it leaves the caller's values alone. A listed 1024 is
        // answered as 8192, and the tests expect the routines to arrive back at 1024.
        for (std::uint32_t& v : r) {
            v <<= 3;
        }
        return fake_routine("game_random", address_of::game_random, 0).returns_each(r);
    }
    // Picks out listed objects by the address of their definition and keeps the arena's order,
    // newest first, so back() is the first one made.
    std::vector<std::uint32_t> effects_of(std::uint32_t index) {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_word(o + object_record::definition) == definitions::class9_record::at(index)) {
                out.push_back(o);
            }
        }
        return out;
    }
};

// ---- Pick-ups --------------------------------------------------------------------------------

TEST_F(PickupsAndShotsTest, TheStartCallSetsTheLookAndTintedKindsLiveThreeThousand) {
    struct Case {
        std::uint32_t kind;
        std::int16_t lifetime;
        bool sprite;
    };
    for (const Case& c : {Case {3, 1000, true}, Case {12, 3000, false}}) {
        SCOPED_TRACE(c.kind);
        // Both kinds get tint mode 7, so the glyph code of 0 expected for kind 3 shows that a
        // sprite kind does not take its look from this table.
        image.byte(pickup_tint_modes + c.kind, 7);
        const std::uint32_t o = pickup(c.kind);
        run(address_of::pickup_update, o, true);
        EXPECT_EQ(image.read_word(o + object_record::draw_routine) == address_of::draw_object_sprite, c.sprite);
        // The lifetime is read from the definition: kind 3 keeps the 1000 written by the helper,
        // while the start call overwrites it with 3000 for kind 12.
        EXPECT_EQ(s16(image.read_word(o + object_record::definition) + definitions::record::value_10), c.lifetime);
        EXPECT_EQ(rendered(o).glyph_code, c.sprite ? 0 : 7);
        EXPECT_EQ(animation(o), animation_transition);
        EXPECT_EQ(image.read_byte(o + object_record::transition_mode), 1);
        // The scale works out at 256 x 0.9 = 230.4.
        EXPECT_FLOAT_EQ(rendered(o).scale, 256.0f * 36864.0f / 40960.0f);
    }
}

// The start call runs twice in a pick-up's life. If the second one began the appearance again,
// animation 0 would never last and the pick-up would never reach its waiting state.
TEST_F(PickupsAndShotsTest, TheStartCallThatEndsTheAppearanceLetsThePickupWait) {
    const std::uint32_t o = pickup(3);
    run(address_of::pickup_update, o, true);
    // The behaviour pass ends the appearance: animation 0, restamped, and
    // the start call again.
    set_animation(o, 0);
    run(address_of::pickup_update, o, true);
    EXPECT_EQ(animation(o), 0) << "no new appearance";
    EXPECT_EQ(image.read_word(o + object_record::draw_routine), address_of::draw_object_sprite);
}

TEST_F(PickupsAndShotsTest, AWaitingPickupPulsesByKindAndSpinsBackwards) {
    struct Case {
        std::uint32_t kind;
        std::uint32_t age;
        std::int32_t level;
    };
    // Ages lie on both sides of 0x100 to show the shape of each pulse. Kind 8's level is half the
    // age: 0x1FE gives 0xFF and 0x0FE gives 0x7F. Kinds 0 and 10 fall during the first 0x100
    // units, 0x100 - 0xFE = 2, and kind 0 has risen to 0xFE at 0x1FE. Kind 12 already shows 0xFE
    // at 0x0FE.
    const Case cases[] = {
        {3, 0x1FE, 0xFE},
        {8, 0x1FE, 0xFF},
        {8, 0x0FE, 0x7F},
        {0, 0x1FE, 0xFE},
        {0, 0x0FE, 0x02},
        {10, 0x0FE, 0x02},
        {12, 0x0FE, 0xFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.age));
        const std::uint32_t o = pickup(c.kind, 2000);
        age_to(o, c.age);
        EXPECT_EQ(s32(o + pickup_draw_level), c.level);
        // Age 0x1FE is 510: -510 / 3 = -170, and the mask turns that into 3926. The division
        // truncates toward zero before the mask, so age 254 gives -84 and then 4012.
        EXPECT_EQ(rendered(o).rot_y, ((-static_cast<std::int32_t>(c.age) * 4096) / 4096 / 3) & 0xFFF);
    }
}

TEST_F(PickupsAndShotsTest, APickupExpiresPastItsLifetime) {
    const std::uint32_t o = pickup(3, 1000);
    age_to(o, 1000);
    EXPECT_EQ(animation(o), 0) << "an age equal to the lifetime still waits";
    age_to(o, 1001);
    // Expiry does not remove the pick-up at once. It starts animation 1 and arms the removal for
    // that animation's end.
    EXPECT_EQ(animation(o), 1);
    EXPECT_EQ(armed(o), address_of::object_remove_at_end);
    EXPECT_EQ(armed_frame(o), callback_at_end);
}

TEST_F(PickupsAndShotsTest, ACollectedPickupBlinksFasterAndGoesAtFiveHundred) {
    struct Case {
        std::uint32_t age;
        std::int32_t visible;
        std::uint8_t removal;
    };
    // The divisor shrinks with age, which speeds up the blinking. At 250 it is 300 - 150 = 150 and
    // 250 / 150 = 1, so visible; at 300 it is 120 and 300 / 120 = 2, so hidden; at 499 it is 1 and
    // 499 is odd. At 500 it would be 0, so the removal has to be decided before the division.
    const Case cases[] = {{0, 0, 0}, {250, 1, 0}, {300, 0, 0}, {499, 1, 0}, {500, -1, remove_now}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        const std::uint32_t o = pickup(3);
        animate(o, 3);
        // The marker -1 is a value the blink never writes, so finding it at age 500 shows the
        // blink was skipped.
        rendered(o).visible = -1;
        age_to(o, c.age);
        EXPECT_EQ(rendered(o).visible, c.visible) << "(age / (300 - age x 300 / 500)) & 1";
        EXPECT_EQ(removal(o), c.removal);
    }
}

// ---- Debris --------------------------------------------------------------------------------

TEST_F(PickupsAndShotsTest, DebrisScatterThrowsThreeAgedRisingParticles) {
    definitions.define(class_effect, scatter_debris_index, address_of::class9_behaviour);
    const std::uint32_t source = make(class_enemy, 3, {1000, 2000, 0});
    // The first particle takes these eight in order, and the expected values fit: 749 / 2 = 374
    // units of age, heading 1024, 9 + 5 = 14 rising, 1000 + 999 - 500 = 1499 and 2000 + 0 - 500 =
    // 1500 for the position, then speed 19 and the factors 10 and 19 for the velocity. Later
    // particles get the repeated 19, so their fields are not checked.
    harness::Fake& random = rolls({749, 1024, 9, 999, 0, 19, 10, 19});
    call(debris_scatter, Args().arg(source));
    const std::vector<std::uint32_t> pieces = effects_of(scatter_debris_index);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(random.calls(), 24u) << "eight draws a particle";
    const std::uint32_t p = pieces.back(); // the first made (the list is newest first)
    EXPECT_EQ(s32(p + object_record::stamp), static_cast<std::int32_t>(enemy_now) - 374);
    EXPECT_EQ(heading(p), 1024);
    EXPECT_EQ(s32(p + object_record::vel_z), 14);
    EXPECT_EQ(s32(p + object_record::pos_x), 1499);
    EXPECT_EQ(s32(p + object_record::pos_y), 1500);
    EXPECT_EQ(s32(p + object_record::speed), 19);
    EXPECT_EQ(s32(p + object_record::vel_x), 0) << "10 x cos(1024) / 4096";
    EXPECT_EQ(s32(p + object_record::vel_y), 18) << "19 x 4095 / 4096";
    EXPECT_EQ(image.read_word(p + object_record::draw_routine), address_of::draw_object_sprite);
}

TEST_F(PickupsAndShotsTest, WithAFullPoolARefusedParticleDrawsNoRandoms) {
    definitions.define(class_effect, scatter_debris_index, address_of::class9_behaviour);
    const std::uint32_t source = make(class_enemy, 3);
    // Creation returns 0 when no slot is left, which ends the loop with a full pool. Freeing one
    // object afterwards leaves room for exactly one of the three particles.
    while (call(object_create,
               Args().arg(class_effect).arg(definitions::class9_record::at(scatter_debris_index)).arg(source + object_record::pos_x))
               .v0_u32() != 0) {
    }
    call(object_free, Args().arg(arena().listed().front()));
    // The fake is installed after the pool is filled, so its count covers the scatter alone. Eight
    // draws instead of 24 show that a refused particle skips its draws.
    harness::Fake& random = rolls({1});
    call(debris_scatter, Args().arg(source));
    EXPECT_EQ(random.calls(), 8u) << "one particle made";
}

TEST_F(PickupsAndShotsTest, ABurstsVelocityComesFromItsHeadingNotItsSpeedWord) {
    definitions.define(class_effect, 189, address_of::class9_behaviour);
    const std::uint32_t source = make(class_enemy, 3);
    const std::uint32_t killer_velocity = harness::arena_scratch + 0x400;
    // A twentieth of 400 and -400 is 20 and -20, which turns the plain burst's velocity of 5 and 0
    // into 25 and -20.
    image.words(killer_velocity, {400, static_cast<std::uint32_t>(-400)});
    struct Case {
        std::uint32_t velocity;
        std::int32_t vel_x, vel_y;
    };
    // A velocity address of 0 stands for no killer velocity, and the pieces then move by their
    // heading alone.
    for (const Case& c : {Case {0, 5, 0}, Case {killer_velocity, 25, -20}}) {
        SCOPED_TRACE(c.velocity);
        // Emptying the pool keeps the first case's five pieces out of the second count. The new
        // enemy's address is not stored, so the test counts on it landing in the slot that source
        // already names.
        call_at(address_of::objects_mark_all_free);
        make(class_enemy, 3);
        rolls({9});
        call(debris_burst, Args().arg(189).arg(source).arg(c.velocity));
        const std::vector<std::uint32_t> pieces = effects_of(189);
        ASSERT_EQ(pieces.size(), 5u);
        for (const std::uint32_t p : pieces) {
            // The speed word is 9 + 5 = 14, yet the velocity is built from 5. Deriving one from
            // the other would break this test.
            EXPECT_EQ(s32(p + object_record::speed), 14);
            EXPECT_EQ(s32(p + object_record::vel_x), c.vel_x) << "(5 x cos 9 + 9) / 4096, plus a twentieth of the killer's";
            EXPECT_EQ(s32(p + object_record::vel_y), c.vel_y);
            EXPECT_EQ(s32(p + object_record::stamp), static_cast<std::int32_t>(enemy_now) - 9);
        }
    }
}

TEST_F(PickupsAndShotsTest, TheFixedEffectDefinitionsAreInstancedInTheirOrder) {
    clear_trace();
    call(definitions_prepare_fixed);
    // The whole trace is compared, so order counts as well as content: 190 comes before 189, and
    // sorting the calls by index would fail here.
    EXPECT_EQ(trace(),
        (harness::Lines {harness::line("definition_instantiate", {definitions::class9_record::at(187), 0}),
            harness::line("definition_instantiate", {definitions::class9_record::at(188), 0}),
            harness::line("definition_instantiate", {definitions::class9_record::at(190), 0}),
            harness::line("definition_instantiate", {definitions::class9_record::at(189), 0})}));
}

// ---- Enemy shots ----------------------------------------------------------------------------

TEST_F(PickupsAndShotsTest, AShotLivesUntilItsAgePassesItsLifetime) {
    // The limit is exclusive: at age 500 the shot stays, and at 501 it is marked for removal.
    const std::uint32_t o = shot(9, 500);
    clock_at(enemy_now + 500);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(removal(o), 0);
    clock_at(enemy_now + 501);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(removal(o), remove_now);
}

TEST_F(PickupsAndShotsTest, FadingAndPulsingShots) {
    struct Case {
        std::uint32_t index;
        std::uint32_t age;
        std::int32_t value;
    };
    // Index 4 holds 0 through age 990 of its 1000 and leaves it at 991. Index 5 fits twice the age
    // kept to eight bits: 0x40 gives 0x80, 0x80 wraps to 0 and 0x81 gives 2.
    const Case cases[] = {{4, 990, 0}, {4, 991, 1}, {5, 0x80, 0}, {5, 0x81, 2}, {5, 0x40, 0x80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " at " + std::to_string(c.age));
        const std::uint32_t o = shot(c.index, 1000);
        clock_at(enemy_now + c.age);
        run(address_of::class5_behaviour, o);
        EXPECT_EQ(s32(o + object_record::private_4c), c.value);
    }
}

TEST_F(PickupsAndShotsTest, HomingShotsTurnTowardThePlayerAndLeaveTrailEffects) {
    player_at({0, 10000, 0});
    definitions.define(class_effect, collisions::oriented_effect_index, address_of::class9_behaviour);
    const std::uint32_t o = shot(10, 100000);
    request_turn(o);
    clear_trace();
    run(address_of::class5_behaviour, o, true);
    EXPECT_NE(s32(o + object_record::turn_left), 0) << "a requested turn starts";
    EXPECT_EQ(s32(o + shot_last_trail) <= static_cast<std::int32_t>(enemy_now), true);
    clock_at(enemy_now + 251);
    // Setting the last trail back to enemy_now makes exactly 251 units pass, and the behaviour
    // answers by stamping the word with the current time.
    image.word(o + shot_last_trail, enemy_now);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(s32(o + shot_last_trail), static_cast<std::int32_t>(enemy_now + 251));

    // A period of 0 never starts a turn and draws nothing.
    const std::uint32_t quiet = shot(10, 100000);
    // The interval belongs to the definition, so it is cleared after shot() has defined index 10
    // again.
    image.half(definitions::class45_record::at(10) + definitions::record::reaim_interval, 0);
    // The last trail is set to the current clock, so no trail is due and any draw counted below
    // would come from the turn.
    image.word(quiet + shot_last_trail, enemy_now + 251);
    harness::Fake& random = rolls({0});
    run(address_of::class5_behaviour, quiet);
    EXPECT_EQ(s32(quiet + object_record::turn_left), 0);
    EXPECT_EQ(random.calls(), 0u);
}

TEST_F(PickupsAndShotsTest, ReaimingShotsTurnInSixteenDirectionsACountedNumberOfTimes) {
    player_at({10000, 10000, 0});
    // Lifetime 1000 for index 7; divisor 250: four re-aims.
    image.word(shot_reaim_divisor_word, 250);
    const std::uint32_t o = shot(7, 1000, 60);
    // The age divided by the divisor is compared with the count of re-aims made: 249 / 250 is
    // still 0, and 250 / 250 = 1 calls for the first one. Until then the shot's own speed stays 0,
    // although its definition says 60.
    clock_at(enemy_now + 249);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(image.read_byte(o + shot_reaims), 0);
    EXPECT_EQ(s32(o + object_record::speed), 0) << "not yet";
    clock_at(enemy_now + 250);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(image.read_byte(o + shot_reaims), 1);
    // The diagonal toward the player is heading 512. The mask keeps steps of 256, sixteen to a
    // full turn of 4096, and leaves 512 as it is.
    EXPECT_EQ(heading(o), 512 & 0xFF00);
    EXPECT_EQ(s32(o + object_record::speed), 60);

    // The option word at 0 halves the speed.
    image.word(flow::difficulty_option_word, 0);
    clock_at(enemy_now + 500);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(s32(o + object_record::speed), 30);
}

TEST_F(PickupsAndShotsTest, ADivisorAboveTheLifetimeOrZeroGivesNoReaim) {
    player_at({10000, 10000, 0});
    // 1000 / 1001 truncates to no re-aims at all, and a divisor of 0 has to end the same way
    // instead of being divided by.
    for (const std::uint32_t divisor : {1001u, 0u}) {
        image.word(shot_reaim_divisor_word, divisor);
        const std::uint32_t o = shot(7, 1000);
        clock_at(enemy_now + 999);
        run(address_of::class5_behaviour, o);
        EXPECT_EQ(s32(o + object_record::speed), 0) << divisor;
        EXPECT_EQ(image.read_byte(o + shot_reaims), 0) << divisor;
        // The clock goes back before the next shot is made, so that shot is stamped at enemy_now
        // and age 999 means the same in both passes.
        clock_at(enemy_now);
    }
}

TEST_F(PickupsAndShotsTest, TheReaimCountKeepsEightBitsSoPastTwoHundredFiftyFiveItReaimsEveryFrame) {
    player_at({10000, 0, 0});
    image.word(shot_reaim_divisor_word, 1);
    const std::uint32_t o = shot(7, 1000);
    // With a divisor of 1 the age itself is the number of re-aims due, so age 256 is the first
    // that the byte cannot hold.
    clock_at(enemy_now + 256);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(image.read_byte(o + shot_reaims), 0) << "256 wraps to 0";
    // Clearing the speed makes a second re-aim visible. The stored 0 still differs from the 256
    // due, so the same age triggers it again and the speed returns to 40.
    image.word(o + object_record::speed, 0);
    run(address_of::class5_behaviour, o);
    EXPECT_EQ(s32(o + object_record::speed), 40) << "re-aimed again in the same age";
}

} // namespace
