// Score and extra lives, the status display's numbers and the pause
// overlay's phases on a manual real-time clock.
#include "harness/players.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
using harness::Lines;
namespace address_of = korvalis::address_of;
namespace player_record = players::player_record;
namespace wave_record = waves::wave_record;
namespace game_record = flow::game_record;

// A stand-in for the life pickup's behaviour routine.
constexpr std::uint32_t pickup_behaviour = 0x80400100u;

// Shared fixture for the score tests and the base of StatusTest and PauseOverlayTest, whose SetUp
// calls this one first and then adds its own state.
class ScoreTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(1000, 16);
        // Built here rather than in a constructor, after the base SetUp and the clock, because it
        // works on the fixture's image.
        players_ = std::make_unique<harness::PlayerFixture>(image);
        players_->define_player(definitions);
        // Definition 23 of the effect class gets a behaviour address that the next call fakes, so
        // starting a pickup lands in the recorder below instead of in real code.
        definitions.define(class_effect, 23, pickup_behaviour);
        // The lambda keeps the two argument registers of each start call, which the pickup tests
        // later compare with the created objects.
        fake_indirect(pickup_behaviour, [this](std::uint8_t*, cpu_context* ctx) {
            started.push_back({talvex::a0(ctx), talvex::a1(ctx)});
        });
        // Default threshold for tests that set none of their own: 24000 + 26000 = 50000 goes from
        // 0 to 2 multiples of 25000, so it earns two lives.
        image.word(players::bonus_life_threshold_word, 25000);
    }
    // Points go in the first argument and the player record's address in the second; the result is
    // the new score as a signed number.
    std::int32_t add(std::int32_t points, std::uint32_t r) { return call(add_score, Args().arg(points).arg(r)).v0(); }
    void award(std::int32_t count, std::uint32_t r) { call(award_lives, Args().arg(count).arg(r)); }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    // The life pickups in creation order.
    std::vector<std::uint32_t> pickups() const {
        std::vector<std::uint32_t> out;
        // The walk meets the newest object first, so each match is inserted at the front to give
        // oldest first. The match is on class alone, so an effect of another kind would be listed
        // too.
        for (const std::uint32_t o : const_cast<ScoreTest*>(this)->arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_effect) {
                out.insert(out.begin(), o);
            }
        }
        return out;
    }

    // Null until SetUp has run. The accessor shares its name with the players namespace, but
    // players:: still finds the namespace because lookup before :: ignores functions.
    harness::PlayerFixture& players() { return *players_; }
    // One entry per start call, in call order: the object's address, then the second argument.
    std::vector<std::vector<std::uint32_t>> started;

private:
    std::unique_ptr<harness::PlayerFixture> players_;
};

// Lives change by the difference between the threshold multiples in the new and the old score, so
// a single call can add several lives or take one away.
TEST_F(ScoreTest, CrossedThresholdsBecomeLives) {
    struct Case {
        std::int32_t threshold, score, points, lives;
    };
    // The lives column is the expected change, not the total. For 26000 - 2000 the quotients by
    // 25000 go from 1 to 0, which gives -1.
    const Case cases[] = {
        {25000, 24000, 2000, 1},  // one multiple crossed
        {25000, 0, 50000, 2},     // two in one call
        {25000, 25000, 100, 0},   // already past it
        {25000, 26000, -2000, -1}, // back below a multiple
        {55000, 0, 200000, 0},    // this threshold awards nothing
        {10000, -500, 1000, 0},   // truncating division: -500 / 10000 = 0
        {0, 100, 50, 0},          // a threshold of 0: the processor's quotients (-1 and -1), the game goes on
    };
    const std::uint32_t r = player_record::at(0);
    for (const Case& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold) + " score " + std::to_string(c.score) + " + " +
            std::to_string(c.points));
        // Threshold, score and lives are all rewritten for each case, so no case depends on the
        // result of the one before.
        image.word(players::bonus_life_threshold_word, static_cast<std::uint32_t>(c.threshold))
            .word(r + player_record::score, static_cast<std::uint32_t>(c.score))
            .word(r + player_record::lives, 3);
        EXPECT_EQ(add(c.points, r), c.score + c.points);
        EXPECT_EQ(s32(r + player_record::score), c.score + c.points);
        EXPECT_EQ(s32(r + player_record::lives), 3 + c.lives);
    }
}

TEST_F(ScoreTest, PickupModeOwesLivesAsPickupsBesideThePlayer) {
    const std::uint32_t r = player_record::at(1);
    const std::uint32_t p = players().place(arena(), 1, {2000, -3000});
    // The owed count starts at 1 and the stock at 2, so the checks can tell an addition to the
    // count from an overwrite, and see any change to the stock.
    image.word(players::life_pickup_mode_word, 1).byte(r + player_record::pending_lives, 1).word(r + player_record::lives, 2);
    image.word(r + player_record::score, 24000);
    add(26000, r); // 24000 -> 50000: two lives
    // One already owed plus the two just earned makes 3.
    EXPECT_EQ(image.read_byte(r + player_record::pending_lives), 3u);
    EXPECT_EQ(s32(r + player_record::lives), 2) << "the stock waits for the pickups";
    const std::vector<std::uint32_t> made = pickups();
    ASSERT_EQ(made.size(), 2u);
    for (std::size_t i = 0; i < made.size(); ++i) {
        // Each further pickup is shifted by 1000 on both x and y: the first lies on the player at
        // (2000, -3000), the second at (3000, -2000). Height is the player's own.
        const std::int32_t step = 1000 * static_cast<std::int32_t>(i);
        EXPECT_EQ(image.read_word(made[i] + object_record::definition), definitions::class9_record::at(23));
        EXPECT_EQ(s32(made[i] + object_record::pos_x), 2000 + step);
        EXPECT_EQ(s32(made[i] + object_record::pos_y), -3000 + step);
        EXPECT_EQ(s32(made[i] + object_record::pos_z), s32(p + object_record::pos_z));
    }
    EXPECT_EQ(started, (std::vector<std::vector<std::uint32_t>> {{made[0], 1}, {made[1], 1}})) << "each pickup's start call";
}

TEST_F(ScoreTest, PickupsWithAFullPoolStillCountAsOwed) {
    const std::uint32_t r = player_record::at(0);
    players().place(arena(), 0, {0, 0});
    // Writing the slot total into the object count makes the pool look full without filling it.
    // This comes after the player is placed, as the player needs a slot too.
    image.word(players::life_pickup_mode_word, 1).word(object_count, object_pool_slots);
    award(3, r);
    // The owed count rises by the full 3 although no pickup was started, so it must not be derived
    // from the number of objects created.
    EXPECT_EQ(image.read_byte(r + player_record::pending_lives), 3u);
    EXPECT_TRUE(started.empty());
}

TEST_F(ScoreTest, NegativeCountsLowerTheStockOrTheOwedCountDownToZero) {
    const std::uint32_t r = player_record::at(0);
    players().place(arena(), 0, {0, 0});
    image.word(r + player_record::lives, 2);
    // With the pickup mode left unset, a negative count comes straight off the stock: 2 - 1 = 1.
    award(-1, r);
    EXPECT_EQ(s32(r + player_record::lives), 1);

    image.word(players::life_pickup_mode_word, 1).byte(r + player_record::pending_lives, 2);
    award(-1, r);
    EXPECT_EQ(image.read_byte(r + player_record::pending_lives), 1u);
    // One is owed and three are taken. The count is a byte, so the subtraction has to stop at 0
    // instead of storing -2.
    award(-3, r);
    EXPECT_EQ(image.read_byte(r + player_record::pending_lives), 0u) << "no wrap to 254 owed pickups";
    // A negative count in pickup mode creates no objects and leaves the stock at the 1 it had
    // before.
    EXPECT_TRUE(pickups().empty());
    EXPECT_EQ(s32(r + player_record::lives), 1);
}

TEST_F(ScoreTest, WithoutAPlayerObjectPickupsStartAtTheCentre) {
    const std::uint32_t r = player_record::at(0);
    // An object word of 0 means the player has no object to take a position from; x and y then
    // start at 0 and the 1000 step still applies.
    image.word(r + player_record::object, 0).word(players::life_pickup_mode_word, 1);
    award(2, r);
    const std::vector<std::uint32_t> made = pickups();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(s32(made[0] + object_record::pos_x), 0);
    EXPECT_EQ(s32(made[0] + object_record::pos_y), 0);
    EXPECT_EQ(s32(made[1] + object_record::pos_x), 1000);
    EXPECT_EQ(s32(made[1] + object_record::pos_y), 1000);
}

TEST_F(ScoreTest, PickupModeSetterStoresAndReturns) {
    // The value 7 shows that the argument is stored and returned whole, not reduced to 0 or 1.
    EXPECT_EQ(call(life_pickup_mode_set, Args().arg(7)).v0(), 7);
    EXPECT_EQ(s32(players::life_pickup_mode_word), 7);
}

// Fixture for the status display: a state in which it is drawn, and two records with different
// values so that a swapped player or field shows up in the traced line.
class StatusTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        // Pause 0, sub-state 3 and a round index of -1 are the state in which the numbers appear;
        // 7 is the live wave number.
        image.word(flow::game_state_words::pause, 0)
            .word(flow::game_state_words::play_substate, 3)
            .word(wave_record::field(wave_record::round_index), 0xFFFFFFFFu)
            .word(wave_record::field(wave_record::wave_number), 7);
        // The saved waves, 3 and 1, differ from the live 7, so a line tells which source was used.
        // The letter bits 0x15 and 0x0A are traced in decimal as 21 and 10.
        fill(0, 100, 4, 8, 9, 2, 0x15, 3);
        fill(1, 200, 5, 10, 0, -1, 0x0A, 1);
    }
    void fill(std::uint32_t n, std::int32_t score, std::int32_t lives, std::int32_t a, std::int32_t b, std::int32_t weapon,
        std::uint8_t letters, std::int32_t saved_wave) {
        const std::uint32_t r = player_record::at(n);
        image.word(r + player_record::score, static_cast<std::uint32_t>(score))
            .word(r + player_record::lives, static_cast<std::uint32_t>(lives))
            .word(r + player_record::item_slot_a, static_cast<std::uint32_t>(a))
            .word(r + player_record::item_slot_b, static_cast<std::uint32_t>(b))
            .word(r + player_record::weapon_kind, static_cast<std::uint32_t>(weapon))
            .byte(r + player_record::letter_bits, letters)
            .word(r + player_record::saved_wave_number, static_cast<std::uint32_t>(saved_wave));
    }
    Lines status() {
        // Earlier lines are dropped first, so the result holds just what this call traced and an
        // empty result means nothing was drawn.
        clear_trace();
        call(hud_player_status);
        return trace();
    }
};

TEST_F(StatusTest, TwoPlayersShowPlayerZeroFirst) {
    players().game(2, flow::play_mode_two_players).current(1);
    // Each player takes seven numbers: score, wave, lives, item slots a and b, weapon and letter
    // bits. The last argument is the number of players shown.
    EXPECT_EQ(status(), (Lines {"hud_text(100, 3, 4, 8, 9, 2, 21, 200, 7, 5, 10, 0, -1, 10, 2)"}))
        << "player 0 with its saved wave, player 1 with the live wave";
    players().current(0);
    // Player 1 is no longer current, so its wave comes from the saved word; the 0 stored here must
    // appear as 1.
    image.word(player_record::at(1) + player_record::saved_wave_number, 0);
    EXPECT_EQ(status(), (Lines {"hud_text(100, 7, 4, 8, 9, 2, 21, 200, 1, 5, 10, 0, -1, 10, 2)"}))
        << "the saved wave number shows as at least 1";
}

TEST_F(StatusTest, OnePlayerShowsTheCurrentPlayerAlone) {
    players().game(1).current(1);
    // Record 1 fills the first group because it is current, and the second group is all zeros with
    // a player count of 1.
    EXPECT_EQ(status(), (Lines {"hud_text(200, 7, 5, 10, 0, -1, 10, 0, 0, 0, 0, 0, 0, 0, 1)"}));
}

TEST_F(StatusTest, BossFightShowsTheBossHealth) {
    const std::uint32_t boss = arena().place(class_boss, 0, {0, 0, 0});
    // Health is a signed halfword: 0xFF9C is 65436, and 65436 - 65536 = -100. It takes the wave
    // number's place in the line, without being raised to 0.
    image.half(boss + object_record::health, 0xFF9C); // -100
    image.word(game_record::field(game_record::boss_object), boss).word(game_record::field(game_record::boss_fight), 1);
    EXPECT_EQ(status(), (Lines {"hud_text(100, -100, 4, 8, 9, 2, 21, 0, 0, 0, 0, 0, 0, 0, 1)"}));
}

TEST_F(StatusTest, ASweptBossShowsTheWaveNotWhatTookItsSlot) {
    // After a death in the fight the boss is swept before the next level
    // start ends the fight: its word may name a free slot or another object.
    const std::uint32_t boss = arena().place(class_boss, 0, {0, 0, 0});
    image.word(game_record::field(game_record::boss_object), boss).word(game_record::field(game_record::boss_fight), 1);
    // Frees the object but leaves the boss word and the fight flag set, so the display has to
    // check what the word names before reading health from it.
    call_at(korvalis::address_of::object_free, harness::Args().arg(boss));
    EXPECT_EQ(status(), (Lines {"hud_text(100, 7, 4, 8, 9, 2, 21, 0, 0, 0, 0, 0, 0, 0, 1)"})) << "a free slot";
    const std::uint32_t enemy = arena().place(class_enemy, 0, {0, 0, 0});
    // 0x1234 is 4660, a value that would stand out in place of the 7 if the enemy's health were
    // shown as the boss's.
    image.half(enemy + object_record::health, 0x1234);
    image.word(game_record::field(game_record::boss_object), enemy);
    EXPECT_EQ(status(), (Lines {"hud_text(100, 7, 4, 8, 9, 2, 21, 0, 0, 0, 0, 0, 0, 0, 1)"})) << "an enemy in the slot";
}

TEST_F(StatusTest, DrawnOnlyInPlayAndWhileALifeIsLost) {
    struct Case {
        std::int32_t pause, round, substate;
        bool drawn;
    };
    // A round index of -1 means no round is running. The last two rows change one value each from
    // the first, so each shows that its condition alone hides the display.
    const Case cases[] = {
        {0, -1, 3, true}, {0, -1, 4, true},                    // in play, life lost
        {0, -1, 0, false}, {0, -1, 5, false}, {0, -1, 7, false}, // set-up, round end, wave end
        {2, -1, 3, false},                                      // paused
        {0, 0, 3, false},                                       // a round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pause " + std::to_string(c.pause) + " round " + std::to_string(c.round) + " sub-state " +
            std::to_string(c.substate));
        image.word(flow::game_state_words::pause, static_cast<std::uint32_t>(c.pause))
            .word(wave_record::field(wave_record::round_index), static_cast<std::uint32_t>(c.round))
            .word(flow::game_state_words::play_substate, static_cast<std::uint32_t>(c.substate));
        EXPECT_EQ(status().size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(StatusTest, SimultaneousPlaySharesTheWaveNumberEvenWhenNotDrawn) {
    players().game(2, flow::play_mode_simultaneous);
    // Sub-state 0 suppresses the drawing, yet the call must still copy the live 7 over the saved 3
    // and 1 of both records.
    image.word(flow::game_state_words::play_substate, 0);
    status();
    EXPECT_EQ(s32(player_record::at(0) + player_record::saved_wave_number), 7);
    EXPECT_EQ(s32(player_record::at(1) + player_record::saved_wave_number), 7);
}

// Fixture for the pause overlay. Tests move the clock by hand and read the phase from the pause
// word, the same word that hides the status display when it is not 0.
class PauseOverlayTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        fake_routine("debug_printf", address_of::debug_printf, 1);
    }
    void at(std::uint32_t ms) { image.word(clock::now_word, ms); }
    std::int32_t phase() const { return s32(flow::game_state_words::pause); }
    // The x at which the step drew its caption, or -1 when it drew none.
    std::int32_t step() {
        // The fake is installed anew for each step so that its call count starts at zero;
        // otherwise a step that draws nothing would look like the one before it.
        harness::Fake& text = fake_routine("debug_draw_text", address_of::debug_draw_text, 4);
        call(pause_overlay_step);
        if (text.calls() == 0) {
            return -1;
        }
        const std::vector<std::uint32_t> args = text.arguments().back();
        EXPECT_EQ(args[0], caption) << "the phase's caption";
        EXPECT_EQ(args[2], 300u);
        EXPECT_EQ(args[3], players::pause_font_record);
        return static_cast<std::int32_t>(args[1]);
    }
    // The caption step() expects. A test must switch it to the resume caption once the overlay is
    // leaving.
    std::uint32_t caption = players::pause_caption;
};

TEST_F(PauseOverlayTest, PhasesFollowTheRealTimeClock) {
    fake_neighbour(address_of::play_sfx);
    at(1000);
    call(pause_overlay_enter);
    EXPECT_EQ(phase(), 1);
    // Elapsed milliseconds are scaled by 99, so the end of phase 1 lies between 303 ms and 304 ms,
    // and the two steps here sit on either side of it.
    at(1303); // 303 x 99 = 29997
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(phase(), 1);
    at(1304); // 30096
    step();
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(step(), 300) << "the pause caption at x 300";
    EXPECT_EQ(phase(), 2) << "phase 2 lasts until something leaves it";

    at(5000);
    call(pause_overlay_leave);
    EXPECT_EQ(phase(), 3);
    caption = players::resume_caption;
    at(5100);
    // At 5100 the elapsed time still counts from 5000: 100 x 99 = 9900, and 9900 / 100 + 300 =
    // 399. A restarted phase would draw at 300.
    call(pause_overlay_leave); // already leaving: the phase keeps its start
    EXPECT_EQ(step(), 9900 / 100 + 300);
    at(5343); // 33957
    // 343 ms x 99 = 33957, and integer division gives 339, so the caption has slid to x 639 on its
    // last drawn step.
    EXPECT_EQ(step(), 33957 / 100 + 300);
    EXPECT_EQ(phase(), 3);
    at(5344); // 34056
    // One millisecond later the step draws nothing and sets the phase back to 0, which ends the
    // pause.
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(phase(), 0);
    Lines trace_lines = trace();
    const std::uint32_t enter[] = {players::pause_enter_format};
    const std::uint32_t leave[] = {players::pause_leave_format};
    // Caption draws were already checked in step(), so they are removed to leave the messages and
    // sounds in order.
    std::erase_if(trace_lines, [](const std::string& l) { return l.rfind("debug_draw_text", 0) == 0; });
    // The second leave call prints its message again but plays no second sound, so the leave line
    // appears twice around a single play_sfx(22, ...).
    EXPECT_EQ(trace_lines, (Lines {harness::format_call("debug_printf", enter), "play_sfx(21, 0, 1, 0)", harness::format_call("debug_printf", leave),
                           "play_sfx(22, 0, 1, 0)", harness::format_call("debug_printf", leave)}));
}

TEST_F(PauseOverlayTest, TheClockWrappingStillEndsThePhase) {
    at(0xFFFFFF00u);
    call(pause_overlay_enter);
    // Unsigned subtraction gives 0x100 - 0xFFFFFF00 = 0x200, and 512 x 99 = 50688 is well past the
    // end of phase 1. Comparing the raw times would put now before the start.
    at(0x00000100u); // 512 ms later across the wrap
    step();
    EXPECT_EQ(phase(), 2);
}

} // namespace
