// The player records' life cycle: spawning at the wave's start points, the
// new game's reset, the per-life reset, the life-lost start, and the player
// objects hidden and brought back around a wave's set-up.
#include "harness/players.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"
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

// The clock stands at this value through every test here, so a stamp equal to it was written by
// the call under test and not left over from the set-up.
constexpr std::uint32_t records_now = 40000;

// Gives each test a player definition of render type 7, three starting lives in the options and
// five enabled start points, so a test only has to change what it is about. The derived fixtures
// below reuse all of it.
class PlayerRecordsTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(records_now, 16);
        players_ = std::make_unique<harness::PlayerFixture>(image);
        players().define_player(definitions).render_type(7);
        image.word(flow::starting_lives_option, 3);
        for (std::uint32_t k = 0; k < wave_record::start_point_count; ++k) {
            start_point(k, true);
        }
    }
    // Start point k at (1000 k + 100, -2000 k, 7); enabled or not.
    void start_point(std::uint32_t k, bool enabled) {
        const std::uint32_t at = wave_record::field(wave_record::start_points + wave_record::start_point_size * k);
        // The multiplication is done signed and then cast, because the image takes unsigned words:
        // k = 2 gives (2100, -4000, 7). The z of 7 is there to be ignored, since a spawned player
        // must end up at 500 whatever the start point says.
        image.words(at, {1000 * k + 100, static_cast<std::uint32_t>(-2000 * static_cast<std::int32_t>(k)), 7});
        image.byte(wave_record::field(wave_record::start_point_present + k), enabled ? 1 : 0);
    }
    // Returns the object word of the player's record after the call, not a result of the routine
    // itself. After a new-game spawn, which creates no object, this is therefore whatever the word
    // held before.
    std::uint32_t spawn(std::uint32_t n, std::uint32_t new_game, std::int32_t x_offset = 0) {
        call(player_spawn, Args().arg(n).arg(new_game).arg(x_offset));
        return image.read_word(player_record::at(n) + player_record::object);
    }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }

    harness::PlayerFixture& players() { return *players_; }

private:
    std::unique_ptr<harness::PlayerFixture> players_;
};

// The search begins at (player + offset) mod 5 and steps forward, wrapping, until it meets an
// enabled point. Player 0 with offset 0 and points 0 to 2 disabled lands on point 3, so with the x
// offset of 300 the object stands at x = 3000 + 100 + 300 = 3400 and y = -6000.
TEST_F(PlayerRecordsTest, SpawnTakesTheFirstEnabledStartPointFromTheOffset) {
    struct Case {
        std::uint32_t player;
        std::uint8_t offset;
        std::vector<std::uint32_t> disabled;
        std::int32_t expected;
    };
    const Case cases[] = {
        {1, 4, {}, 0},        // (1 + 4) mod 5
        {0, 0, {0, 1, 2}, 3}, // 0..2 disabled
        {1, 2, {3, 4}, 0},    // the search wraps past 4
        {0, 2, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("player " + std::to_string(c.player) + " offset " + std::to_string(c.offset));
        // Every case spawns another player object, so the pool is emptied first to keep the cases
        // independent.
        call_at(address_of::objects_mark_all_free);
        // The previous case's disabled points are still off at this moment. Without switching them
        // all back on, points 0 to 2 would stay disabled in the third case, which expects to wrap
        // round to point 0.
        for (std::uint32_t k = 0; k < wave_record::start_point_count; ++k) {
            start_point(k, true);
        }
        for (const std::uint32_t k : c.disabled) {
            start_point(k, false);
        }
        const std::uint32_t r = player_record::at(c.player);
        image.byte(r + player_record::start_offset, c.offset);
        // The 300 is added to x alone; the y expected below carries no offset.
        const std::uint32_t o = spawn(c.player, 0, 300);
        // A zero object word would turn the reads below into reads from the bottom of memory, so
        // the test ends here instead.
        ASSERT_NE(o, 0u);
        EXPECT_EQ(s32(o + object_record::pos_x), 1000 * c.expected + 100 + 300) << "start x plus the offset";
        EXPECT_EQ(s32(o + object_record::pos_y), -2000 * c.expected);
        EXPECT_EQ(s32(o + object_record::pos_z), 500) << "players hover";
    }
}

TEST_F(PlayerRecordsTest, SpawnedObjectIsLinkedAndSetUp) {
    const std::uint32_t r = player_record::at(1);
    // A stale companion is planted so that the zero expected below can only come from the spawn
    // clearing it.
    image.word(r + player_record::companion_object, 0x80123456u);
    const std::uint32_t o = spawn(1, 0);
    ASSERT_NE(o, 0u);
    // The instance number is a signed half-word in the object but a full word in the player table,
    // so it is sign-extended here before the two are compared.
    const std::int16_t instance = static_cast<std::int16_t>(image.read_half(o + object_record::instance));
    EXPECT_EQ(image.read_byte(o + object_record::object_class), class_player);
    EXPECT_EQ(image.read_word(o + object_record::definition), definitions::class2_record);
    EXPECT_EQ(image.read_word(o + object_record::parent), r);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(o + object_record::health)), 255);
    EXPECT_EQ(image.read_half(o + object_record::heading), 0u);
    EXPECT_EQ(image.read_word(r + player_record::companion_object), 0u) << "a new object has no companion yet";
    // The table holds one word per player, so player 1's entry lies 4 bytes in.
    EXPECT_EQ(s32(players::player_instance_words + 4), instance);
    EXPECT_EQ(image.read_byte(players::player_render_type_byte), 7u);
    const harness::RenderInstance& shown = rendered(o);
    EXPECT_EQ(shown.shadow, 1);
    EXPECT_EQ(shown.rot_y, 0);
    // Player 1 takes start point 1, hence x = 1000 + 100. The instance's second coordinate is
    // compared with 500, the object's z: height is the second axis on the rendering side.
    EXPECT_FLOAT_EQ(shown.position[0], 1100.0f) << "the instance stands at the object's position";
    EXPECT_FLOAT_EQ(shown.position[1], 500.0f);
}

// With the new-game argument set, the routine resets the record and stops short of making an
// object. The fields are filled with values other than their reset ones first, so a field the
// routine skips is caught.
TEST_F(PlayerRecordsTest, NewGameResetsTheRecordAndCreatesNothing) {
    const std::uint32_t r = player_record::at(0);
    image.word(r + player_record::object, 0x80100000u)
        .word(r + player_record::score, 1234)
        .byte(r + player_record::wave_started, 1)
        .byte(r + player_record::letter_bits, 0x1F)
        .byte(r + player_record::view_mode, 3)
        .word(r + player_record::lives, 0);
    // The count is taken before the call because an object could be created without being linked
    // into the record, which the object word alone would not show.
    const std::int32_t objects_before = s32(object_count);
    EXPECT_EQ(spawn(0, 1), 0x80100000u) << "the object word is left as it was";
    EXPECT_EQ(s32(object_count), objects_before);
    EXPECT_EQ(s32(r + player_record::score), 0);
    EXPECT_EQ(s32(r + player_record::lives), 3) << "the starting-lives option";
    EXPECT_EQ(image.read_byte(r + player_record::wave_started), 0u);
    EXPECT_EQ(image.read_byte(r + player_record::letter_bits), 0u);
    EXPECT_EQ(image.read_byte(r + player_record::view_mode), 10u);

    // Player 0's record still holds the planted object word and the 3 lives just given to it, so
    // the zeros below show that the call really clears them.
    call(players_clear_objects);
    for (std::uint32_t n = 0; n < 2; ++n) {
        EXPECT_EQ(image.read_word(player_record::at(n) + player_record::object), 0u);
        EXPECT_EQ(s32(player_record::at(n) + player_record::lives), 0);
    }
}

// The fields that belong to one life are reset on both paths, with and without a new game. Each is
// planted with a value different from the expected one, and planted again on the second pass
// because the first has already reset it.
TEST_F(PlayerRecordsTest, EverySpawnResetsTheLifeFields) {
    for (const std::uint32_t new_game : {0u, 1u}) {
        SCOPED_TRACE("new game " + std::to_string(new_game));
        const std::uint32_t r = player_record::at(0);
        image.word(r + player_record::item_slot_a, 8)
            .word(r + player_record::item_slot_b, 9)
            .word(r + player_record::weapon_kind, 2)
            .word(r + player_record::speed_bonus, 4)
            .word(r + player_record::acceleration, 17)
            .word(r + player_record::fire_direction, 0)
            .word(r + player_record::move_direction, 8)
            .byte(r + player_record::standing_still, 1)
            .word(r + player_record::input + players::input_record::pending_action, 3)
            .word(players::token_progress_word, 2);
        spawn(0, new_game);
        EXPECT_EQ(s32(r + player_record::item_slot_a), 0);
        EXPECT_EQ(s32(r + player_record::item_slot_b), 0);
        // Weapon kind -1 is the basic weapon, so losing a life also loses a special one; 0 would
        // be a real weapon kind.
        EXPECT_EQ(s32(r + player_record::weapon_kind), -1);
        EXPECT_EQ(s32(r + player_record::speed_bonus), 0);
        EXPECT_EQ(s32(r + player_record::acceleration), 0x100);
        EXPECT_EQ(s32(r + player_record::fire_direction), 5);
        EXPECT_EQ(s32(r + player_record::move_direction), 5);
        EXPECT_EQ(image.read_byte(r + player_record::standing_still), 0u);
        EXPECT_EQ(s32(r + player_record::input + players::input_record::pending_action), -1) << "the input's sequences reset";
        EXPECT_EQ(s32(players::token_progress_word), 0);
        // All five stamps start from the same clock value, so times measured from them begin at
        // zero for the new life. The message prints the field's byte offset within the record.
        for (const std::uint32_t field : {player_record::last_shot_time, player_record::spawn_time, player_record::last_move_time,
                 player_record::last_still_time, player_record::time_stamp}) {
            EXPECT_EQ(image.read_word(r + field), records_now) << "field +" << field;
        }
    }
}

// With every point disabled the search has nothing to find, and it must end in a report and not go
// round for ever.
TEST_F(PlayerRecordsTest, AWaveWithoutStartPointsStopsTheGameNamingIt) {
    for (std::uint32_t k = 0; k < wave_record::start_point_count; ++k) {
        start_point(k, false);
    }
    // The number and the index differ on purpose: a report built from the index would say 40 and
    // fail the search for "wave 12".
    image.word(wave_record::field(wave_record::wave_number), 12).word(wave_record::field(wave_record::wave_index), 40);
    const std::string report = expect_fatal_stop([&] { spawn(0, 0); });
    EXPECT_NE(report.find("wave 12"), std::string::npos) << report;
    EXPECT_NE(report.find("start point"), std::string::npos) << report;
}

TEST_F(PlayerRecordsTest, AFullPoolIsTheGamesFatalReport) {
    image.string(players::spawn_failed_format, "no player object");
    // Raising the count to the number of slots is enough to make the pool look full; no objects
    // have to be created.
    image.word(object_count, object_pool_slots);
    EXPECT_EQ(expect_fatal_stop([&] { spawn(0, 0); }), "no player object");
    // The failed spawn must not leave an object word behind for later code to follow.
    EXPECT_EQ(image.read_word(player_record::at(0) + player_record::object), 0u);
}

class PlayerLifeLostTest : public PlayerRecordsTest {
protected:
    // The definition gets animations 1 to 9 before the enemy is placed in one of them. The stamp
    // of 5 is far from the clock's value, so a restamp by the routine under test is visible.
    std::uint32_t enemy(std::uint32_t index, std::uint8_t animation) {
        harness::Definition d = definitions.ensure(class_enemy, index);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        const std::uint32_t o = arena().place(class_enemy, index, {0, 0, 0});
        image.byte(o + object_record::animation, animation).word(o + object_record::stamp, 5);
        return o;
    }
};

// The cue needs both conditions: exactly one life left and none pending. One life with one pending
// is not the last, and neither is two lives with none pending.
TEST_F(PlayerLifeLostTest, LastLifePlaysItsCue) {
    struct Case {
        std::uint8_t pending;
        std::int32_t lives;
        bool cue;
    };
    for (const Case c : {Case {0, 1, true}, Case {1, 1, false}, Case {0, 2, false}}) {
        SCOPED_TRACE("pending " + std::to_string(c.pending) + " lives " + std::to_string(c.lives));
        // The routine takes no arguments and works on the current player, so player 1 is made
        // current and player 1's record is the one filled in.
        players().current(1);
        const std::uint32_t r = player_record::at(1);
        image.byte(r + player_record::pending_lives, c.pending).word(r + player_record::lives, static_cast<std::uint32_t>(c.lives));
        // The fake is set up again on each pass, since the first case counts one call and the
        // later ones expect none.
        harness::Fake& sfx = fake_neighbour(address_of::play_sfx);
        clear_trace();
        call(player_life_lost);
        EXPECT_EQ(sfx.calls(), c.cue ? 1u : 0u);
        if (c.cue) {
            EXPECT_EQ(trace().front(), "play_sfx(35, 0, 1, 0)");
        }
    }
}

TEST_F(PlayerLifeLostTest, EnemiesDisappearButRunnersKeepRunning) {
    struct Case {
        std::uint32_t index;
        std::uint8_t animation;
        bool disappears;
    };
    // Indices 5 and 8 are the ends of the runner range and 4 and 9 lie just outside it, so an
    // error of one at either end shows. Being a runner is not enough: index 6 in animation 0
    // disappears like the others.
    const Case cases[] = {
        {5, 3, false}, {8, 3, false}, // runners in their run
        {4, 3, true}, {9, 3, true},   // not runners
        {6, 0, true},                 // a runner not running
        {2, 1, false}, {2, 4, false}, // out of play, animation 4
        {2, 0, true}, {2, 8, true},
    };
    // Filled in the order of the cases, so made[i] is the enemy of cases[i] in the checks below.
    std::vector<std::uint32_t> made;
    for (const Case& c : cases) {
        made.push_back(enemy(c.index, c.animation));
    }
    const std::uint32_t prop = arena().place(class_prop, 0, {0, 0, 0});
    image.word(flow::game_state_words::play_substate, 3);
    call(player_life_lost);
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE("index " + std::to_string(cases[i].index) + " animation " + std::to_string(cases[i].animation));
        const std::uint32_t o = made[i];
        if (cases[i].disappears) {
            // A disappearing enemy changes in three ways together: the transition animation, the
            // flag and a fresh stamp. Those that stay keep their animation and never get the flag.
            EXPECT_EQ(image.read_byte(o + object_record::animation), animation_transition);
            EXPECT_NE(image.read_word(o + object_record::flags) & flag_disappearing, 0u);
            EXPECT_EQ(image.read_word(o + object_record::stamp), records_now);
        } else {
            EXPECT_EQ(image.read_byte(o + object_record::animation), cases[i].animation);
            EXPECT_EQ(image.read_word(o + object_record::flags) & flag_disappearing, 0u);
        }
    }
    EXPECT_EQ(image.read_byte(prop + object_record::animation), 0u) << "only class-0 definitions";
    EXPECT_EQ(s32(flow::game_state_words::play_substate), 4);
    EXPECT_EQ(image.read_word(flow::game_record::field(flow::game_record::life_lost_stamp)), records_now);
}

TEST_F(PlayerLifeLostTest, FadesAndSelectsTheLifeLostView) {
    use_real_routines("rendering"); // the fade is the real one
    fake_neighbours({address_of::camera_set_view_mode, address_of::camera_set_aux});
    // Three lives keep this clear of the last-life cue, which would add a play_sfx call to a trace
    // that is compared as a whole.
    image.word(player_record::at(0) + player_record::lives, 3);
    call(player_life_lost);
    EXPECT_EQ(trace(), (Lines {"camera_set_view_mode(4, 1)", "camera_set_aux(0)"}));
    // The real fade over 6 frames' worth of time: from full level, 102400 / (6 x 256) a unit.
    EXPECT_EQ(s32(flow::fade_level_word), -sequences::fade_full);
    // The division is whole: 102400 / 1536 gives 66. The level starts negative and the speed is
    // positive, so the fade runs up towards zero.
    EXPECT_EQ(s32(flow::fade_speed_word), sequences::fade_full / (6 * 256));
}

class PlayerObjectsResetTest : public PlayerRecordsTest {};

// Argument 1 hides and argument 0 brings back. The prop shows that objects are chosen by class and
// the whole arena is not blanked.
TEST_F(PlayerObjectsResetTest, HidesPlayersAndCompanionsOnly) {
    const std::uint32_t player = players().place(arena(), 0, {100, 200});
    const std::uint32_t companion = arena().place(class_companion, 0, {0, 0, 0});
    const std::uint32_t prop = arena().place(class_prop, 0, {0, 0, 0});
    call(player_objects_reset, Args().arg(1));
    EXPECT_EQ(rendered(player).visible, 0);
    EXPECT_EQ(rendered(companion).visible, 0);
    EXPECT_EQ(rendered(prop).visible, 1);
    EXPECT_EQ(image.read_byte(player + object_record::animation), 0u) << "hiding changes nothing else";
}

TEST_F(PlayerObjectsResetTest, BringsPlayersBackIdleAndStill) {
    const std::uint32_t player = players().place(arena(), 0, {100, 200});
    const std::uint32_t companion = arena().place(class_companion, 0, {0, 0, 0});
    // Hidden first, so that the visible flags checked at the end are the work of the second call.
    call(player_objects_reset, Args().arg(1));
    image.word(player + object_record::speed, 30)
        .word(player + object_record::vel_x, 5)
        .word(player + object_record::vel_y, -5)
        .half(player + object_record::heading, 1500);
    // The object's heading and the instance's rotation start equal, so the checks below can tell
    // them apart: the rotation returns to 0 while the heading stays at 1500.
    rendered(player).rot_y = 1500;

    // A callback still armed runs first.
    image.word(player + object_record::flags, flag_frame_callback_armed).word(player + object_record::frame_callback, 0x80400000u);
    // Collects the first argument of every call, which proves both that the armed callback ran
    // exactly once and that it was given the player.
    std::vector<std::uint32_t> earlier;
    fake_indirect(0x80400000u, [&](std::uint8_t*, cpu_context* ctx) { earlier.push_back(talvex::a0(ctx)); });

    call(player_objects_reset, Args().arg(0));
    EXPECT_EQ(earlier, std::vector<std::uint32_t> {player});
    EXPECT_EQ(image.read_byte(player + object_record::animation), 6u);
    EXPECT_EQ(s32(player + object_record::speed), 0);
    EXPECT_EQ(s32(player + object_record::vel_x), 0);
    EXPECT_EQ(s32(player + object_record::vel_y), 0);
    EXPECT_EQ(image.read_half(player + object_record::heading), 1500u) << "the heading field is kept";
    EXPECT_EQ(rendered(player).rot_y, 0);
    EXPECT_EQ(rendered(player).visible, 1);
    EXPECT_EQ(rendered(companion).visible, 1);
    EXPECT_NE(image.read_word(player + object_record::flags) & flag_frame_callback_armed, 0u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(player + object_record::callback_frame)), callback_at_end);
    // An object has a single callback word, so the earlier callback has to run before this one
    // replaces it; in the other order it would be lost.
    EXPECT_EQ(image.read_word(player + object_record::frame_callback), address_of::anim_end_swap_animation);
}

} // namespace
