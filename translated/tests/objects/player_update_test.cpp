// The player update's frame entry and exit, its dispatch on the animation,
// the dying state with the hand-over of simultaneous play, and the live
// bookkeeping: play gate, timed power-up, invulnerability blink, shake meter
// and item slots.
#include "player_test.h"

#include <string>

namespace {

using namespace player_tests;
using harness::render_instances;

// Adds a companion to the shared fixture. The blink and the end of the power-up show in the
// visible flag of the companion's render instance, so a test that checks them calls companion()
// first and reads that flag after update().
class PlayerUpdateTest : public PlayerTest {
protected:
    // Ensures the definition before placing the object, then stores the object's address in player
    // 0's record, which is what ties it to the player. The address is returned so that a test can
    // look up the render instance with rendered().
    std::uint32_t companion() {
        definitions.ensure(class_companion, 0);
        const std::uint32_t c = arena().place(class_companion, 0, {0, 0});
        image.word(record + player_record::companion_object, c);
        return c;
    }
};

// The held input asks for movement and for a shot, and the planted values differ from what a
// handled animation would leave. A field that keeps its value was therefore not touched by the
// animation's code, while the changed ones come from the frame's entry or exit.
TEST_F(PlayerUpdateTest, OtherAnimationsRunOnlyTheFrameEntryAndExit) {
    for (const std::uint8_t a : {2, 3, 4, 5, 6, 7, 9, 10, 200}) {
        SCOPED_TRACE(int {a});
        // Planted anew on every pass, because the update before it has already overwritten the
        // height and the aim angle.
        image.byte(player + object_record::animation, a)
            .word(player + object_record::vel_x, 7)
            .word(player + object_record::pos_z, 0)
            .half(player + object_record::heading, 0xF123)
            .word(players::aim_angle_word, 99)
            .word(record + player_record::fire_direction, 5);
        players->hold(0, {.held = controllers::game_right | controllers::game_second_up});
        update();
        EXPECT_EQ(s32(player + object_record::vel_x), 7) << "not moved";
        EXPECT_EQ(s32(record + player_record::fire_direction), 5) << "not aimed";
        EXPECT_TRUE(shots().empty());
        // -1 means no aim. The planted 99 has to go even though this animation does not aim, or an
        // old angle would outlive the frame.
        EXPECT_EQ(s32(players::aim_angle_word), -1);
        EXPECT_EQ(image.read_word(rendering::tracked_object), player);
        EXPECT_NE(flags(player) & players::flag_updated, 0u);
        EXPECT_EQ(s32(player + object_record::pos_z), players::hover_height);
        // The heading is a 16-bit field and the tracked heading a full word: 0xF123 is 61731
        // unsigned but -3805 as a signed half, and the word must hold -3805.
        EXPECT_EQ(s32(players::tracked_heading_word), static_cast<std::int16_t>(0xF123)) << "sign-extended";
    }
}

TEST_F(PlayerUpdateTest, OutsideTheRunningSubStateALivePlayerIsHeldStill) {
    // The fixture sets sub-state 3, the running one; with 4 the play gate is closed.
    image.word(flow::game_state_words::play_substate, 4);
    // Three different non-zero speeds, so the zeros below can only come from the update. The held
    // direction would otherwise give a new velocity, and the held fire direction a burst.
    image.word(player + object_record::vel_x, 7).word(player + object_record::vel_y, 8).word(player + object_record::vel_z, 9);
    players->hold(0, {.held = controllers::game_right | controllers::game_second_up});
    update();
    for (const std::uint32_t v : {object_record::vel_x, object_record::vel_y, object_record::vel_z}) {
        EXPECT_EQ(s32(player + v), 0);
    }
    EXPECT_TRUE(shots().empty());
}

// The power-up ends on the first frame more than 10000 units after its
// start; the difference is unsigned, so a start in the future ends it too.
TEST_F(PlayerUpdateTest, ThePowerUpEndsPast10000UnitsCountedUnsigned) {
    // The last case starts at player_now + 1: now minus start is then 0xFFFFFFFF, which as an
    // unsigned number is far past 10000. A signed comparison would see -1 and keep the power-up
    // running.
    const std::uint32_t c = companion();
    const struct {
        std::uint32_t started_ago;
        bool ends;
    } cases[] = {{0, false}, {10000, false}, {10001, true}, {0xFFFFFFFFu, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.started_ago);
        // Started again for each case, since a case that ends the power-up clears both the active
        // word and the backdrop.
        image.word(players::power_up_active_word, 1)
            .word(rendering::backdrop_kind, 1)
            .word(players::power_up_start_word, player_now - k.started_ago);
        // Cleared so that the power-up flag checked below is the one this frame's update set, not
        // one left from the case before.
        image.word(player + object_record::flags, 0);
        // Hidden beforehand: the companion stays hidden while the power-up runs, and the frame
        // that ends it must make it visible again.
        rendered(c).visible = 0;
        update();
        EXPECT_EQ(image.read_word(players::power_up_active_word), k.ends ? 0u : 1u);
        EXPECT_EQ(image.read_word(rendering::backdrop_kind), k.ends ? 0u : 1u);
        EXPECT_EQ(flags(player) & players::flag_power_up, k.ends ? 0u : players::flag_power_up);
        EXPECT_EQ(rendered(c).visible, k.ends ? 1 : 0);
    }
}

// The loop never resets the visible flag. The companion is hidden at 0 and visible at 1, so the
// update has to write the flag both ways and not just hide.
TEST_F(PlayerUpdateTest, TheBlinkHidesTheCompanionAtTheListedTimesOnly) {
    const std::uint32_t c = companion();
    std::string hidden;
    for (std::uint32_t t = 0; t <= 1000; ++t) {
        // The stamp is the start of the invulnerability. Moving it back by t gives the state after
        // t units without touching the clock.
        image.word(player + object_record::flags, players::flag_invulnerable).word(player + object_record::stamp, player_now - t);
        update();
        if (rendered(c).visible == 0) {
            hidden += std::to_string(t) + " ";
        }
        // Invulnerability lasts through 1000 units inclusive. The assert stops at the first
        // failing time instead of reporting up to a thousand of them.
        ASSERT_NE(flags(player) & players::flag_invulnerable, 0u) << t;
    }
    // The times are joined with a space after each, hence the one at the end. From 17 to 1000
    // nothing is hidden.
    EXPECT_EQ(hidden, "0 2 4 6 8 9 12 13 16 ");
    // The last pass left the companion visible, so it is hidden by hand. Otherwise the check below
    // would pass even if the end of the blink did not restore it.
    rendered(c).visible = 0;
    image.word(player + object_record::stamp, player_now - 1001);
    update();
    EXPECT_EQ(rendered(c).visible, 1);
    EXPECT_EQ(flags(player) & players::flag_invulnerable, 0u);
}

// The meter gains four frame times per frame with a new direction and loses
// one without; at 1001 it throws off the latched enemy (and drops by 500
// even when none is found), but keeps its value while nobody is latched.
TEST_F(PlayerUpdateTest, TheShakeMeterThrowsOffALatchedEnemy) {
    const std::uint32_t latcher_definition = definitions.define(class_enemy, 33).address();
    // This half of the definition supplies the speed of the thrown enemy: the 300 expected further
    // down is this value.
    image.half(latcher_definition + 0x18, 300);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        definitions.ensure(class_enemy, 33).animation(n);
    }
    const std::uint32_t enemy = arena().place(class_enemy, 33, {5000, 0});
    // The enemy counts as latched through its parent, the player, and its animation 3. Heading 100
    // is the base for the half turn it makes when thrown.
    image.byte(enemy + object_record::animation, 3).word(enemy + object_record::parent, player).half(enemy + object_record::heading, 100);

    // With 20 units per frame a new direction adds 80 and a frame without one takes 20. So 900
    // becomes 980; 1000 becomes 1080 and drops to 580 on the throw; 1100 becomes 1080 and then 580
    // with no enemy to throw; 10 stops at 0 instead of going to -10.
    const struct {
        const char* name;
        std::int32_t meter, latched;
        std::uint32_t pressed;
        std::int32_t meter_after, latched_after;
        bool thrown;
    } cases[] = {
        {"below the mark", 900, 1, controllers::game_left, 980, 1, false},
        {"latched", 1000, 1, controllers::game_up, 580, 0, true},
        {"nobody latched", 1000, 0, controllers::game_up, 1080, 0, false},
        {"latch count without a latched enemy", 1100, 1, 0, 580, 1, false},
        {"never below 0", 10, 0, 0, 0, 0, false},
    };
    // The enemy is not set up again between cases, so their order matters: the first must leave it
    // latched for the second, which throws it.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The direction word holds the last new directions. It is cleared so that nothing from the
        // case before is left in it when this case's press is judged.
        image.word(record + player_record::shake_meter, static_cast<std::uint32_t>(k.meter))
            .word(player + players::latch_count, static_cast<std::uint32_t>(k.latched))
            .word(flow::game_record::base + input_record::direction_word, 0);
        // Cuts the enemy's link to the player while the latch count stays 1. The search then finds
        // nobody, the meter still drops by 500 and the count is not lowered.
        if (std::string(k.name) == "latch count without a latched enemy") {
            image.word(enemy + object_record::parent, 0);
        }
        players->hold(0, {.pressed = k.pressed});
        update();
        EXPECT_EQ(s32(record + player_record::shake_meter), k.meter_after);
        EXPECT_EQ(s32(player + players::latch_count), k.latched_after);
        EXPECT_EQ(image.read_word(flow::game_record::base + input_record::direction_word), k.pressed) << "the last new directions";
        if (k.thrown) {
            // Half a turn is 2048 in a circle of 4096, so heading 100 becomes 2148 and the enemy
            // flies off the opposite way.
            EXPECT_EQ(s16(enemy + object_record::heading), 2148);
            EXPECT_EQ(s32(enemy + object_record::speed), 300);
            // Sine and cosine are fixed-point with 4096 as one. At 2148 the cosine is near -0.988,
            // which gives an x speed of about -296 after the division cuts off the fraction.
            EXPECT_EQ(s32(enemy + object_record::vel_x), 300 * call(fixed_cos, Args().arg(2148)).v0() / 4096);
            EXPECT_EQ(s32(enemy + object_record::vel_y), 300 * call(fixed_sin, Args().arg(2148)).v0() / 4096);
            EXPECT_EQ(rendered(enemy).rot_y, 2148);
            EXPECT_EQ(animation(enemy), 0);
            EXPECT_EQ(image.read_word(enemy + 0x54), player_now);
        }
    }
}

TEST_F(PlayerUpdateTest, ItemSlotsRunTheirControlActionsAThenB) {
    std::vector<std::int32_t> actions;
    // The first argument is the address of the action code, not the code itself, so it is loaded
    // from memory. The second must be the player's record.
    fake_routine("run_control_action", address_of::run_control_action, 2, [&](std::uint8_t* rdram, cpu_context* ctx) {
        actions.push_back(talvex::load_s32(rdram, talvex::a0(ctx)));
        EXPECT_EQ(talvex::a1(ctx), record);
    });
    // Code 10 runs action 0, code 8 action 12 and code 9 action 13. A slot is emptied only when
    // its own button is pressed, and a slot holding 0 runs nothing.
    const struct {
        std::int32_t a, b;
        std::uint32_t pressed;
        std::vector<std::int32_t> actions;
        std::int32_t a_after, b_after;
    } cases[] = {
        {10, 8, controllers::game_a | controllers::game_b, {0, 12}, 0, 0},
        {9, 0, controllers::game_a | controllers::game_b, {13}, 0, 0},
        {0, 10, controllers::game_a, {}, 0, 10},
        {5, 3, controllers::game_a | controllers::game_b, {}, 0, 0}, // other codes: emptied, no action
        {8, 9, 0, {}, 8, 9},
    };
    for (const auto& k : cases) {
        // The fake appends to one list for the whole test, so it is emptied before each case.
        actions.clear();
        image.word(record + player_record::item_slot_a, k.a).word(record + player_record::item_slot_b, k.b);
        players->hold(0, {.pressed = k.pressed});
        update();
        EXPECT_EQ(actions, k.actions) << k.a << " " << k.b;
        EXPECT_EQ(s32(record + player_record::item_slot_a), k.a_after);
        EXPECT_EQ(s32(record + player_record::item_slot_b), k.b_after);
    }
}

// Here the control action is not faked. The active word, the backdrop and the start time are the
// three values that the power-up's end test plants by hand.
TEST_F(PlayerUpdateTest, ItemCode10StartsTheTimedPowerUp) {
    image.word(record + player_record::item_slot_a, 10);
    players->hold(0, {.pressed = controllers::game_a});
    update();
    EXPECT_EQ(image.read_word(players::power_up_active_word), 1u);
    EXPECT_EQ(image.read_word(rendering::backdrop_kind), 1u);
    EXPECT_EQ(image.read_word(players::power_up_start_word), player_now);
}

TEST_F(PlayerUpdateTest, SignedShiftRightRoundsTowardZero) {
    // A plain arithmetic shift would give -1 for -1 and -2 for -257; rounding toward zero gives 0
    // and -1. The count uses its low five bits, so 33 shifts by 1 and turns 100 into 50. A count
    // of 0 must leave even the largest value unchanged.
    const struct {
        std::int32_t x;
        std::uint32_t n;
        std::int32_t result;
    } cases[] = {{6400, 8, 25}, {-6400, 8, -25}, {-1, 8, 0}, {-257, 8, -1}, {100, 33, 50}, {0x7FFFFFFF, 0, 0x7FFFFFFF}};
    for (const auto& k : cases) {
        EXPECT_EQ(call(signed_shift_right, Args().arg(static_cast<std::uint32_t>(k.x)).arg(k.n)).v0(), k.result) << k.x << " " << k.n;
    }
}

// In a wave with a round a death costs no life: 1000 units after it the
// player stands up again, invulnerable.
TEST_F(PlayerUpdateTest, InAWaveWithARoundTheDyingPlayerStandsUpAfter1000Units) {
    image.word(waves::wave_record_address + waves::wave_record::round_index, 2);
    image.word(record + player_record::lives, 3);
    for (const std::uint32_t ago : {1000u, 1001u}) {
        // The callback flag is planted to show that standing up drops it, while a player still
        // dying keeps it.
        image.byte(player + object_record::animation, players::animation_dying)
            .word(player + object_record::flags, flag_frame_callback_armed)
            .word(player + object_record::stamp, player_now - ago);
        update();
        const bool up = ago == 1001;
        EXPECT_EQ(animation(player), up ? players::animation_standing : players::animation_dying) << ago;
        EXPECT_EQ(flags(player), up ? players::flag_invulnerable | players::flag_updated : flag_frame_callback_armed | players::flag_updated);
        // The stamp restarts on standing up, so the invulnerability is timed from this frame and
        // not from the death.
        EXPECT_EQ(image.read_word(player + object_record::stamp), up ? player_now : player_now - ago);
        EXPECT_EQ(s32(record + player_record::lives), 3);
    }
}

TEST_F(PlayerUpdateTest, TheMeltingPlayerSinksAndFlattensPastTheMiddleOfItsAnimation) {
    const std::uint32_t scale = 512;
    image.word(definitions::class2_record + definitions::record::scale, scale);
    // A fresh stamp keeps the death at 0 units, well short of the 1000 after which the dying state
    // would move on.
    image.byte(player + object_record::animation, players::animation_dying).word(player + object_record::stamp, player_now);
    harness::RenderInstance& instance = rendered(player);
    instance.render_kind = players::render_kind_melt;
    render_instances().set_frame_count(definitions::class2_record, instance.animation, 4);
    // A frame is 256 phase units, so four frames are 1024 and the middle is 512. Exactly at the
    // middle nothing sinks yet; the next phase, 576, is 64 past it.
    image.word(player + object_record::anim_phase, 4 * 128);
    update();
    EXPECT_EQ(s32(player + object_record::pos_z), players::hover_height) << "not past the middle";
    image.word(player + object_record::anim_phase, 4 * 128 + 64);
    update();
    // q is 512 here, which gives a y scale of 3584 * 512 / 40960 = 44.8 and an x scale of (1024 *
    // 512 + 4096) / 40960 = 12.9.
    const std::int32_t q = 64 * 32 / 4;
    EXPECT_EQ(s32(player + object_record::pos_z), -64);
    EXPECT_FLOAT_EQ(instance.scale_y, static_cast<float>((4096 - q) * scale) / 40960.0f);
    EXPECT_FLOAT_EQ(instance.scale_x, static_cast<float>(2 * q * scale + 4096) / 40960.0f);
}

// Two players in simultaneous play, player 0 dying for exactly 1000 units. That is one unit short
// of losing the life, so a test's advance(1) crosses the mark.
class SimultaneousDeathTest : public PlayerUpdateTest {
protected:
    void SetUp() override {
        PlayerUpdateTest::SetUp();
        players->game(2, flow::play_mode_simultaneous);
        image.byte(player + object_record::animation, players::animation_dying).word(player + object_record::stamp, player_now - 1000);
    }
    // Feeds the frame's input, then gives player 1 an input record of its own.
    void update() {
        // The feed has to come first, as it writes the input records, and run_update() must follow
        // directly: the fixture's own update() would feed again after the planted words.
        players->feed();
        image.words(harness::PlayerFixture::input(1), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});
        run_update();
    }
    std::uint32_t shared(std::uint32_t offset) const { return image.read_word(flow::game_record::base + offset); }
};

TEST_F(SimultaneousDeathTest, TheLifeIsTaken1001UnitsAfterTheDeathAndThePlayerComesBack) {
    // With two lives one is left after the death, so the player respawns and the game stays in
    // simultaneous mode.
    image.word(record + player_record::lives, 2);
    update();
    EXPECT_EQ(s32(record + player_record::lives), 2) << "not at 1000";
    EXPECT_EQ(animation(player), players::animation_dying);
    advance(1);
    update();
    EXPECT_EQ(s32(record + player_record::lives), 1);
    EXPECT_EQ(image.read_word(player + object_record::stamp), player_now + 1);
    EXPECT_NE(flags(player) & players::flag_invulnerable, 0u);
    EXPECT_EQ(animation(player), animation_respawn) << "the shell's respawn starts the respawn animation";
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::play_mode)), flow::play_mode_simultaneous);
}

TEST_F(SimultaneousDeathTest, APlayerOutOfLivesHandsTheGameToTheOther) {
    // Player 0 loses the last life while player 1 still has two, so play goes on in single mode
    // with player 1 as the current player.
    image.word(record + player_record::lives, 1).word(harness::PlayerFixture::record(1) + player_record::lives, 2);
    advance(1);
    update();
    EXPECT_EQ(s32(record + player_record::lives), 0);
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::play_mode)), flow::play_mode_single);
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::current_player)), 1);
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::turn_position)), 1);
    // Player 1's record is copied over the shared one. Checking its first word and its tenth, the
    // direction word, covers both ends of the 40 bytes.
    EXPECT_EQ(shared(0), 0x11u);
    EXPECT_EQ(shared(input_record::direction_word), 0xAAu) << "all 40 bytes";
    EXPECT_EQ(s32(flow::game_state_words::play_substate), 3) << "no life-lost sequence";
}

TEST_F(SimultaneousDeathTest, WhenNobodyHasLivesLeftTheLifeLostSequenceRuns) {
    // Neither player has a life left after this death. The mode still falls back to single, but
    // sub-state 4 starts instead of a hand-over and player 1's input is not copied.
    image.word(record + player_record::lives, 1).word(harness::PlayerFixture::record(1) + player_record::lives, 0);
    advance(1);
    update();
    EXPECT_EQ(s32(flow::game_record::field(flow::game_record::play_mode)), flow::play_mode_single);
    EXPECT_EQ(s32(flow::game_state_words::play_substate), 4);
    EXPECT_NE(shared(0), 0x11u) << "no input record taken over";
}

} // namespace
