// Spawning by type and the spawn helpers: parents of companion types, the
// visit counters of the nesting types, the per-type tallies, props on a
// random frame, removal at the animation's end, vanishing and the blast.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace level_summary = waves::level_summary;

constexpr std::uint32_t spawn_now = 30000;
// The spawn routines take the address of a position, not its coordinates, so the position lives in
// the scratch part of the arena.
constexpr std::uint32_t spawn_position = harness::arena_scratch + 0x100;
// The scale expected of an object that appears at full size, 1048576 / 40960 = 25.6. A companion
// laid by a parent starts at 0 instead.
constexpr float normal_scale = 256 * 4096 / 40960.0f;

class SpawningTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(spawn_now, 20);
        image.words(spawn_position, {7000u, static_cast<std::uint32_t>(-8000), 900u});
        // A round index of -1 means that no round is running, and then the per-round tally must
        // stay still. A test that wants it counted sets an index of its own.
        image.word(waves::wave_record::field(waves::wave_record::round_index), static_cast<std::uint32_t>(-1));
        // The types spawned here get animations 1 to 9, so that whichever of these a spawn or a
        // callback switches to is defined.
        for (const std::uint32_t type : {9u, 10u, 14u, 18u, 22u, 33u, 34u, 5u}) {
            harness::Definition d = definitions.define(0, type);
            for (std::uint32_t n = 1; n <= 9; ++n) {
                d.animation(n);
            }
        }
    }
    // Returns the address of the new object, or 0 when the spawn was refused. A partner of 0
    // leaves the choice of a parent to the routine, while spawn_without_parent tells it to take
    // none.
    std::uint32_t spawn(std::uint32_t type, std::uint32_t partner) {
        return call(func_8001AF44, Args().arg(type).arg(spawn_position).arg(partner)).v0_u32();
    }
    // Puts an enemy into the arena without the spawn routine, so no tally or cursor moves. The
    // heading of 300 is there to be found again as the drawn rotation.
    std::uint32_t enemy(std::uint32_t type, harness::Vec3 at = {-500, 600, 0}) {
        const std::uint32_t o = arena().place(0, type, at);
        image.half(o + object_record::heading, 300);
        return o;
    }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::uint8_t byte(std::uint32_t a) const { return image.read_byte(a); }
    // Joins both live and round tallies of 36 halfwords each and the two cursors into one list of
    // bytes, so that a refused spawn can be checked for side effects with a single comparison.
    std::vector<std::uint8_t> tallies() const {
        std::vector<std::uint8_t> all = image.read_bytes(class0_live_counts, 2 * 36);
        const std::vector<std::uint8_t> round = image.read_bytes(waves::round_spawned_counts, 2 * 36);
        all.insert(all.end(), round.begin(), round.end());
        for (const std::uint32_t cursor : {level_summary::child_cursor_a, level_summary::child_cursor_b}) {
            const std::vector<std::uint8_t> c = image.read_bytes(cursor, 4);
            all.insert(all.end(), c.begin(), c.end());
        }
        return all;
    }
};

TEST_F(SpawningTest, AnEnemyAppearsInItsTransitionAndIsCounted) {
    const std::uint32_t o = spawn(5, 0);
    ASSERT_NE(o, 0u);
    EXPECT_EQ(s32(o + object_record::pos_x), 7000);
    EXPECT_EQ(byte(o + object_record::animation), animation_transition);
    EXPECT_EQ(byte(o + object_record::transition_mode), 1);
    EXPECT_EQ(s16(class0_live_count(5)), 1);
    EXPECT_EQ(s16(waves::round_spawned_count(5)), 0) << "no round";
    // With a round running, the second spawn counts in both tallies. The live count reaches 2 and
    // the round count only 1, because the first spawn came before the round.
    image.word(waves::wave_record::field(waves::wave_record::round_index), 2);
    spawn(5, 0);
    EXPECT_EQ(s16(class0_live_count(5)), 2);
    EXPECT_EQ(s16(waves::round_spawned_count(5)), 1);
}

TEST_F(SpawningTest, ACompanionWithoutItsParentTypeAliveIsNotCreated) {
    // The refusal has to come before any count is moved, so the tallies are taken first and
    // compared after the call.
    const std::vector<std::uint8_t> before = tallies();
    EXPECT_EQ(spawn(14, 0), 0u);
    EXPECT_EQ(tallies(), before);
    EXPECT_EQ(arena().listed().size(), 0u);
}

TEST_F(SpawningTest, ACompanionIsLaidBesideItsParentWhichStopsToLay) {
    const std::uint32_t parent = enemy(10);
    // The parent gets a speed and a velocity first, since the zeros expected below would prove
    // nothing about an object that stood still already.
    image.word(parent + object_record::speed, 50).word(parent + object_record::vel_x, 9).word(parent + object_record::vel_y, 9);
    const std::uint32_t o = spawn(14, 0);
    ASSERT_NE(o, 0u);
    // The companion takes the place of its parent at (-500, 600). The position passed to the
    // spawn, (7000, -8000), is ignored in this case.
    EXPECT_EQ(s32(o + object_record::pos_x), -500);
    EXPECT_EQ(s32(o + object_record::pos_y), 600);
    EXPECT_EQ(rendered(o).scale, 0.0f);
    EXPECT_EQ(image.read_word(o + object_record::parent), parent);
    // Laying is played by both: parent and companion switch to animation 5 and stand still.
    for (const std::uint32_t stopped : {o, parent}) {
        EXPECT_EQ(byte(stopped + object_record::animation), 5);
        EXPECT_EQ(s32(stopped + object_record::speed), 0);
        EXPECT_EQ(s32(stopped + object_record::vel_x), 0);
        EXPECT_EQ(s32(stopped + object_record::vel_y), 0);
    }
    EXPECT_EQ(rendered(parent).rot_y, 300);
    // The parent is handed on by its callback: it waits in animation 5 until the end and then goes
    // to anim_end_revisit_random.
    EXPECT_EQ(image.read_word(parent + object_record::frame_callback), address_of::anim_end_revisit_random);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(parent + object_record::callback_frame)), callback_at_end);
    EXPECT_EQ(s16(class0_live_count(14)), 1);
}

TEST_F(SpawningTest, TheMarkerNeverTakesAParentAndALateCompanionNeedsNone) {
    const std::uint32_t ten = enemy(10);
    // A type 10 object is alive and would be taken with a partner of 0. With the marker the
    // companion keeps the given position, has no parent and leaves the other object's animation
    // alone.
    const std::uint32_t o = spawn(14, spawn_without_parent);
    ASSERT_NE(o, 0u);
    EXPECT_EQ(s32(o + object_record::pos_x), 7000);
    EXPECT_EQ(image.read_word(o + object_record::parent), 0u);
    EXPECT_EQ(byte(ten + object_record::animation), 0);

    const std::uint32_t late = spawn(22, 0); // no type-18 object alive
    ASSERT_NE(late, 0u);
    EXPECT_EQ(s32(late + object_record::pos_y), -8000);
    EXPECT_EQ(byte(late + object_record::animation), animation_transition);
    EXPECT_EQ(rendered(late).scale, normal_scale);
}

TEST_F(SpawningTest, AFullPoolRefusesEverySpawnAndMovesNoTally) {
    // Fills every slot with class 1 objects placed directly. As they are not spawned, the class 1
    // tally is still 0 at the end of the test.
    for (std::uint32_t k = 0; k < object_pool_slots; ++k) {
        arena().place(1, 0, {});
    }
    const std::vector<std::uint8_t> before = tallies();
    // Types 9 and 18 each draw on a cursor besides the live tally, so they show that the cursors
    // wait for a successful allocation as well.
    for (const std::uint32_t type : {5u, 9u, 18u, 33u}) {
        EXPECT_EQ(spawn(type, 0), 0u) << type;
    }
    EXPECT_EQ(call(spawn_random, Args().arg(definitions::class1_record::at(0)).arg(spawn_position)).v0_u32(), 0u);
    EXPECT_EQ(tallies(), before);
    EXPECT_EQ(s16(class1_live_count(0)), 0);
}

TEST_F(SpawningTest, NestersTakeTheirVisitCountersFromTheLevelSummaryTables) {
    // Table entries are words, so entry 3 of table A is 12 bytes in. The value 0x105 does not fit
    // the one-byte counter and leaves 5. Cursor B is not set here and is expected to start at 0.
    image.word(level_summary::child_table_a + 4 * 3, 0x105).word(level_summary::child_table_b, 7);
    image.word(level_summary::child_cursor_a, 3);
    const std::uint32_t a = spawn(9, 0);
    EXPECT_EQ(byte(a + object_record::repeat_count), 5) << "the entry's low byte";
    EXPECT_EQ(s32(level_summary::child_cursor_a), 4);
    const std::uint32_t b = spawn(18, 0);
    EXPECT_EQ(byte(b + object_record::repeat_count), 7);
    EXPECT_EQ(s32(level_summary::child_cursor_b), 1);
}

TEST_F(SpawningTest, ACursorOutsideItsTableGivesAVisitCounterOfZero) {
    // Cursor A at 50 would read cursor B's table; at -1 the cursor word B.
    image.word(level_summary::child_table_b, 9).word(level_summary::child_cursor_b, 0x0A0A0A0Au);
    // The words planted outside table A are not zero (9 and 0x0A0A0A0A), so a lookup without a
    // range test would give a visit counter other than 0.
    const struct {
        std::int32_t cursor;
    } cases[] = {{50}, {51}, {-1}};
    for (const auto& c : cases) {
        image.word(level_summary::child_cursor_a, static_cast<std::uint32_t>(c.cursor));
        const std::uint32_t o = spawn(10, 0);
        ASSERT_NE(o, 0u);
        EXPECT_EQ(byte(o + object_record::repeat_count), 0) << c.cursor;
        // The cursor must move even when no entry was read, because removing a nester lowers it
        // again. From -1 it goes to 0 and from 50 to 51.
        EXPECT_EQ(s32(level_summary::child_cursor_a), c.cursor + 1) << "the cursor still counts the creation";
    }
}

TEST_F(SpawningTest, DroppedTypesStartOnTheGroundWithATurnRequest) {
    for (const std::uint32_t type : {33u, 34u}) {
        const std::uint32_t o = spawn(type, 0);
        EXPECT_EQ(s32(o + object_record::pos_z), 0);
        EXPECT_NE(image.read_word(o + object_record::flags) & flag_turn_request, 0u);
        // The spawn time is kept in private_54, which is why the fixture's clock is set to
        // spawn_now.
        EXPECT_EQ(s32(o + object_record::private_54), static_cast<std::int32_t>(spawn_now));
    }
    // The counterpart: a type that is not dropped keeps the height of 900 it was given.
    const std::uint32_t other = spawn(5, 0);
    EXPECT_EQ(s32(other + object_record::pos_z), 900);
}

TEST_F(SpawningTest, RemovalAtTheEndGivesBackTheTallyOnceAndTheCursorAlways) {
    image.word(level_summary::child_cursor_a, 0);
    const std::uint32_t o = spawn(9, 0);
    const std::uint32_t p = spawn(9, 0);
    EXPECT_EQ(s16(class0_live_count(9)), 2);
    // Marks the second object as already waiting for removal. The call then raises the mark to
    // remove_now and lowers the cursor from 2 to 1, but leaves the live tally at 2. The unmarked
    // object lowers both.
    image.byte(p + object_record::remove, remove_at_sweep);
    call(object_remove_at_end, Args().arg(p));
    EXPECT_EQ(byte(p + object_record::remove), remove_now);
    EXPECT_EQ(s16(class0_live_count(9)), 2) << "its removal was asked for before";
    EXPECT_EQ(s32(level_summary::child_cursor_a), 1);
    call(object_remove_at_end, Args().arg(o));
    EXPECT_EQ(s16(class0_live_count(9)), 1);
    EXPECT_EQ(s32(level_summary::child_cursor_a), 0);

    const std::uint32_t prop = arena().place(1, 9, {});
    // The prop has index 9 too, so a tally chosen by index without looking at the class would drop
    // from 4 to 3.
    image.half(class0_live_count(9), 4);
    call(object_remove_at_end, Args().arg(prop));
    EXPECT_EQ(byte(prop + object_record::remove), remove_now);
    EXPECT_EQ(s16(class0_live_count(9)), 4) << "only class 0 is counted";
}

TEST_F(SpawningTest, PropsStartOnARandomWholeFrame) {
    definitions.define(1, 3);
    const std::uint32_t one = call(spawn_random, Args().arg(definitions::class1_record::at(3)).arg(spawn_position)).v0_u32();
    EXPECT_EQ(s32(one + object_record::anim_phase), 0) << "an instance of one frame";
    EXPECT_EQ(s16(class1_live_count(3)), 1);

    harness::render_instances().set_frame_count(definitions::class1_record::at(3), 0, 6);
    // The low three bits of the random number are dropped, which leaves 27. With six frames that
    // is frame 27 % 6 = 3, and at 256 phase units to a frame the phase is 768.
    fake(address_of::game_random, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 8 * 27); });
    const std::uint32_t six = call(spawn_random, Args().arg(definitions::class1_record::at(3)).arg(spawn_position)).v0_u32();
    EXPECT_EQ(s32(six + object_record::anim_phase), (27 % 6) * 256);
    EXPECT_EQ(s16(class1_live_count(3)), 2);
}

TEST_F(SpawningTest, AVanishingObjectIsRemovedWhenItsAnimationEnds) {
    const std::uint32_t o = enemy(5);
    // The render kind is read from this word at run time, so a value of the test's own shows that
    // it is not fixed in the routine.
    image.word(vanish_render_kind_word, 33);
    call(object_begin_vanish, Args().arg(o));
    EXPECT_EQ(rendered(o).render_kind, 33);
    // The vanish itself removes nothing. It arms object_remove_at_end, which does so when the
    // animation is over, so the test ends with the armed callback.
    EXPECT_EQ(image.read_word(o + object_record::frame_callback), address_of::object_remove_at_end);
    EXPECT_NE(image.read_word(o + object_record::flags) & flag_frame_callback_armed, 0u);
}

TEST_F(SpawningTest, TheBlastStartsAtOnceOnTheGroundAndIsDrawnAsAShot) {
    constexpr std::uint32_t blast_behaviour = 0x80400500u; // a stand-in routine
    definitions.define(class_effect, 32, blast_behaviour);
    std::vector<std::vector<std::uint32_t>> started;
    // The behaviour is called through its address in the definition. The fake notes its arguments,
    // and the test expects exactly one call, with the blast and 1, made from within spawn_blast.
    fake_indirect(blast_behaviour, [&](std::uint8_t*, cpu_context* ctx) { started.push_back({talvex::a0(ctx), talvex::a1(ctx)}); });
    const std::uint32_t o = enemy(5, {100, 200, 300});
    call(spawn_blast, Args().arg(o));
    // The newest object stands at the front of the list, ahead of the enemy it came from.
    const std::uint32_t blast = arena().listed().front();
    EXPECT_EQ(started, (std::vector<std::vector<std::uint32_t>> {{blast, 1}}));
    EXPECT_EQ(s32(blast + object_record::pos_x), 100);
    // The blast copies x from the enemy but not the height: 300 becomes 0.
    EXPECT_EQ(s32(blast + object_record::pos_z), 0);
    EXPECT_EQ(s32(blast + object_record::private_54), 0);
    EXPECT_EQ(image.read_word(blast + object_record::draw_routine), address_of::draw_object_sprite);
}

TEST_F(SpawningTest, TheEffectRelayReturnsTheEffect) {
    // The relay has to hand the result of effect_spawn on in v0. A value that no other step here
    // produces shows that it does.
    fake_neighbour(address_of::effect_spawn).returns(0x80423450u);
    const std::uint32_t o = enemy(5);
    EXPECT_EQ(call(effect_spawn_relay, Args().arg(o).arg(3)).v0_u32(), 0x80423450u);
}

} // namespace
