// The boss fight's routines one by one: the group commands, the start and
// the stage changes, the movement modes, the decision routine, the fire
// patterns and shots, the explosion chain, the timed spawns and the frame
// step.
#include "enemy_families_test.h"
#include "harness/boss_builder.h"

#include "translated/game/collisions.h"
#include "translated/game/rendering.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace enemy_test;
namespace game_record = flow::game_record;
namespace timed = boss_timed_spawn;

// Three words, x, y and z, passed by address. boss_start also writes to it, so a test can fill it
// beforehand and read the start position back from it afterwards.
constexpr std::uint32_t boss_vector = harness::arena_scratch + 0x100;
// Holds the words of a group command. The longest record here is 13 words (52 bytes), and the
// 0x100 bytes between the two scratch addresses keep a record clear of the vector.
constexpr std::uint32_t boss_command = harness::arena_scratch + 0x200;
// Walking speed of modes 0 and 1. A full-length direction is 4095 of 4096, so along an axis it
// becomes 40 x 4095 / 4096 = 39.
constexpr std::int32_t boss_walk = 40;
// Sound cue given to animation 8 alone, so that starting that animation leaves a play_sfx line in
// the trace.
constexpr std::uint8_t fresh_cue = 88;

// The stage the tests start from. An action's first number is its animation: 3 for the intro, 1
// for the resume, 2 for the stage end. The second number of a mode record is a speed in modes 0, 1
// and 4 and a turn per unit of frame time in modes 2 and 3. There are no attacks, triggered
// actions or timed spawns, so a decision falls through to movement unless a test adds some.
harness::BossStage sample_stage() {
    harness::BossStage st;
    st.intro = {3, 0, 0, 1};
    st.resume = {1};
    st.stage_end = {2};
    st.modes = {{{4, boss_walk}, {5, boss_walk}, {6, -3}, {6, 3}, {7, 30}, {7, 0}}};
    return st;
}

// Fixture with a defined boss for each stage and the tables the routines read. The builder is a
// copy on the test's side and the routines read the image, so a test that changes a stage, an
// angle or a timed spawn has to call write_boss before running them.
class BossTest : public EnemyFamiliesTest {
protected:
    void SetUp() override {
        EnemyFamiliesTest::SetUp();
        // One threshold per stage on a scale where full health is 100. Object health is the same
        // scale times 256, so full health is 0x6400 and stage 2 ends at 40 x 256 = 0x2800.
        boss.thresholds({0, 20, 40, 60, 80, 100, 100, 100, 100, 100});
        for (std::uint32_t s = 0; s < harness::BossBuilder::stage_count; ++s) {
            boss.stage(s, sample_stage());
            // The speed differs by stage (30 to 30 + s), so an object made from the wrong stage's
            // definition would also show the wrong speed.
            harness::Definition d = definitions.define(class_boss, s, address_of::func_80010A3C).speed(30 + static_cast<std::int32_t>(s));
            // Animations 0 to 9 exist in every stage, because the sample stage and the attacks the
            // tests add pick numbers from this range.
            for (std::uint32_t n = 0; n <= 9; ++n) {
                harness::AnimationSpec spec;
                if (n == 8) {
                    spec.sound_cue = fresh_cue;
                }
                d.animation(n, spec);
            }
        }
        harness::BossBuilder::define_effects(definitions, address_of::class5_behaviour, address_of::class9_behaviour);
        write_boss();
        // Matches carried() and carry(), which read and write the record of player 0.
        image.word(flow::game_record::field(game_record::current_player), 0);
        // All ones is -1, the value for no open group. The tests of the group commands rely on it
        // to show that a refused command wrote nothing.
        image.word(boss_group_index_word, 0xFFFFFFFFu);
    }
    // Copies the whole builder into the image, group thresholds and stage data alike.
    void write_boss() {
        boss.write_group(image);
        boss.write_data(image);
    }
    // Starts group 0 and returns the boss object's address, or 0 when no fight starts. The health
    // argument does not set the player record, so callers store the same value with carry() first.
    std::uint32_t start(std::int32_t health) {
        return call(boss_start, Args().arg(0).arg(boss_vector).arg(static_cast<std::uint32_t>(health))).v0_u32();
    }
    // Health is a signed halfword, so it is sign-extended here before it is compared.
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::int32_t field(std::uint32_t offset) const { return s32(game_record::field(offset)); }
    void set_field(std::uint32_t offset, std::int32_t v) { image.word(game_record::field(offset), static_cast<std::uint32_t>(v)); }
    // Boss health kept in the player record between fights: 0 gives a fresh fight, a positive
    // value a resumed one, and a negative one means the boss is beaten.
    std::int32_t carried() const { return s32(players::player_record::at(0) + players::player_record::boss_health); }
    void carry(std::int32_t health) {
        image.word(players::player_record::at(0) + players::player_record::boss_health, static_cast<std::uint32_t>(health));
    }
    // A started fight in `stage`, its boss at (x, y) facing `heading`.
    std::uint32_t boss_in_stage(std::int32_t stage, std::int32_t health = 0x3000, harness::Vec3 at = {}, std::int16_t heading = 0) {
        // The stage and a health above 0 must be in place before the start: with 0 the start would
        // take the fresh path and put the fight in stage 4. The default 0x3000 is 48 on the
        // threshold scale, just above stage 2's 40. A test that runs the decision routine needs
        // health above its stage's threshold, or the stage end is chosen.
        set_field(game_record::boss_stage, stage);
        set_field(game_record::boss_advance_stage, 5);
        carry(health);
        const std::uint32_t o = start(health);
        EXPECT_NE(o, 0u);
        // The start places the boss at (0, -20000, 0) facing 0x400, so position and heading are
        // overwritten afterwards. Only x and y of the argument are used; z stays 0.
        image.word(o + object_record::pos_x, static_cast<std::uint32_t>(at.x))
            .word(o + object_record::pos_y, static_cast<std::uint32_t>(at.y));
        image.half(o + object_record::heading, static_cast<std::uint16_t>(heading));
        return o;
    }
    // game_random answers r << 3 for each r in turn (the last repeats).
    harness::Fake& rolls(std::vector<std::uint32_t> r) {
        // Shifting here lets a test name the roll in the unit of the weights: {45} makes
        // game_random answer 360, which is compared as 45.
        for (std::uint32_t& v : r) {
            v <<= 3;
        }
        return fake_routine("game_random", address_of::game_random, 0).returns_each(r);
    }
    // The decision routine as the animation pass calls it: the callback
    // disarmed first.
    void choose(std::uint32_t o) {
        // With the flag left set, a callback found armed after the call could be the one from
        // before it.
        image.word(o + object_record::flags, image.read_word(o + object_record::flags) & ~flag_frame_callback_armed);
        call(boss_choose_action, Args().arg(o));
    }
    std::uint32_t stage_record(std::int32_t stage, std::uint32_t n) const {
        // Reads table 0, the one boss_start selects, so the marks seen here are those the routines
        // set and clear.
        return boss_stage_entry::record(boss_stage_table_0, static_cast<std::uint32_t>(stage), n);
    }
    // Ring, fan and stream shots share one object class, so the type is read from the index in the
    // definition each object points to.
    std::vector<std::uint32_t> shots(std::uint32_t type) {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy_shot &&
                image.read_byte(image.read_word(o + object_record::definition) + object_definition::index) == type) {
                out.push_back(o);
            }
        }
        return out;
    }
    std::size_t count_of(std::uint8_t cls) {
        const std::vector<std::uint32_t> live = arena().listed();
        return static_cast<std::size_t>(std::count_if(
            live.begin(), live.end(), [&](std::uint32_t o) { return image.read_byte(o + object_record::object_class) == cls; }));
    }
    // The opening bracket is part of the prefix, so a routine whose longer name begins the same
    // way is not counted. The lines keep their order in the trace.
    std::vector<std::string> calls_of(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& l : trace()) {
            if (l.rfind(name + "(", 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    }

    harness::BossBuilder boss;
};

// ---- Group commands, start, stages --------------------------------------------------

TEST_F(BossTest, TheGroupCommandsOpenGroupZeroWithItsThresholdsAndCloseIt) {
    image.word(definitions::class8_count_word, 7);
    // The second word is the group number, and the thresholds begin at the fourth. The loop fills
    // them with 100 - 10k, so the last one, k = 9, is 10; a read that started one word off would
    // find 0xDEAD or a neighbour's value.
    std::vector<std::uint32_t> record = {0, 0, 0xDEAD};
    for (std::uint32_t k = 0; k < 10; ++k) {
        record.push_back(100 - 10 * k);
    }
    image.words(boss_command, record);
    call(boss_group_begin, Args().arg(boss_command));
    EXPECT_EQ(s32(boss_group::at(0) + boss_group::entry_count), 5);
    EXPECT_EQ(s32(boss_group::at(0) + boss_group::thresholds + 4 * 9), 10);
    EXPECT_EQ(s32(boss_group_index_word), 0);
    call(boss_group_end, Args().arg(boss_command));
    EXPECT_EQ(s32(boss_group_index_word), -1);
    EXPECT_EQ(s32(definitions::class8_count_word), 7)
        << "the running class-8 count is never reset: an eleventh definition would pass the block";
}

TEST_F(BossTest, AGroupOtherThanZeroStopsTheGameNamingItsSource) {
    // Group 1 in the second word. The stop comes before the index is stored, which is why it is
    // still -1 below.
    image.words(boss_command, {0, 1});
    EXPECT_EQ(expect_fatal_stop([&] { call(boss_group_begin, Args().arg(boss_command)); }),
        "boss_group_begin (a definition file's boss group command): boss group 1; the game holds only group 0");
    EXPECT_EQ(s32(boss_group_index_word), -1) << "nothing written";
    EXPECT_EQ(expect_fatal_stop([&] { call(boss_start, Args().arg(1).arg(boss_vector).arg(0)); }),
        "boss_start (a wave's class-8 group): boss group 1; the game holds only group 0");
    EXPECT_TRUE(arena().listed().empty());
}

TEST_F(BossTest, AFreshStartAndAResume) {
    struct Case {
        std::int32_t carried;
        std::int32_t stage;
        std::int32_t health;
        bool fresh_animation;
    };
    // Carried health decides the path. With 0 the stage set below is ignored and the fight opens
    // in stage 4 at 100 x 256 = 0x6400; with 0x3000 both stage 2 and the health are kept.
    const Case cases[] = {{0, 4, 0x6400, true}, {0x3000, 2, 0x3000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carried);
        // Empties the pool so that the second case does not run beside the first case's boss.
        call_at(address_of::objects_mark_all_free);
        clear_trace();
        set_field(game_record::boss_stage, 2);
        set_field(game_record::boss_advance_stage, 0);
        // Nonzero values, so that the zeros found later in x and z must have been written by the
        // start.
        image.words(boss_vector, {7, 7, 7});
        carry(c.carried);
        const std::uint32_t o = start(c.carried);
        ASSERT_NE(o, 0u);
        EXPECT_EQ(field(game_record::boss_object), static_cast<std::int32_t>(o));
        EXPECT_EQ(field(game_record::boss_stage), c.stage);
        EXPECT_EQ(image.read_word(o + object_record::definition), harness::BossBuilder::definition(static_cast<std::uint32_t>(c.stage)));
        EXPECT_EQ(s32(o + object_record::pos_x), 0);
        EXPECT_EQ(s32(o + object_record::pos_y), -20000);
        EXPECT_EQ(s32(o + object_record::pos_z), 0);
        EXPECT_EQ(s32(boss_vector + 4), -20000) << "the position is written into the caller's vector";
        EXPECT_EQ(s32(boss_vector + 8), 0);
        // A quarter turn of 4096, which points along +y: from y = -20000 the boss faces the
        // origin.
        EXPECT_EQ(heading(o), 0x400);
        // In stage 4 the created speed is 34, and 34 x 4095 / 4096 gives 33.
        EXPECT_EQ(s32(o + object_record::vel_y), s32(o + object_record::speed) * 4095 / 4096) << "along 0x400 at the created speed";
        EXPECT_EQ(s16(o + object_record::health), c.health);
        EXPECT_EQ(carried(), c.health);
        // The resume action has already replaced animation 8 when the call returns, so the object
        // no longer shows it and the trace has to.
        EXPECT_EQ(calls_of("play_sfx").size(), c.fresh_animation ? 1u : 0u) << "animation 8 only for a fresh fight";
        EXPECT_EQ(field(game_record::boss_fight), 1);
        EXPECT_EQ(field(game_record::boss_action), flow::boss_action_resume);
        EXPECT_EQ(animation(o), 1) << "then the resume action";
        EXPECT_EQ(armed(o), address_of::boss_choose_action);
        EXPECT_EQ(field(game_record::boss_stage_table), static_cast<std::int32_t>(boss_stage_table_0));
    }
}

TEST_F(BossTest, ABeatenBossDoesNotStart) {
    // A negative value is needed here, since 0 would mean a fresh fight.
    carry(-1);
    EXPECT_EQ(start(-1), 0u);
    EXPECT_TRUE(arena().listed().empty());
    EXPECT_EQ(field(game_record::boss_fight), 0);
}

TEST_F(BossTest, AStageChangeSwapsTheObjectWithItsIntroOrResumeAndRearmsTheTriggeredActions) {
    harness::BossStage third = sample_stage();
    // Two triggered records, so the list of stage 3 ends at index 2.
    third.triggered = {{7, 10}, {8, 20}};
    boss.stage(3, third);
    harness::BossStage second = sample_stage();
    // Stage 2 gets an empty intro, which makes the second advance take the resume path.
    second.intro = {};
    boss.stage(2, second);
    write_boss();
    // Marks both records as used, and the one after them as well. The advance must clear the first
    // two marks and stop at the end of the list.
    image.byte(stage_record(3, boss_stage_entry::triggered) + boss_action::kind, 1)
        .byte(stage_record(3, boss_stage_entry::triggered + 1) + boss_action::kind, 1)
        .byte(stage_record(3, boss_stage_entry::triggered + 2) + boss_action::kind, 1);
    // Stages count down, so advancing from stage 4 leads to stage 3 and then to stage 2.
    const std::uint32_t o = boss_in_stage(4, 0x4000, {1000, 2000}, 300);
    clear_trace();
    call(boss_stage_advance, Args().arg(o));
    // The advance makes a new object and marks the old one for removal, so the boss's address must
    // be read again after each one. Position, heading and health are handed over to the new
    // object.
    const std::uint32_t next = static_cast<std::uint32_t>(field(game_record::boss_object));
    EXPECT_EQ(removal(o), remove_now);
    EXPECT_EQ(image.read_word(next + object_record::definition), harness::BossBuilder::definition(3));
    EXPECT_EQ(s32(next + object_record::pos_x), 1000);
    EXPECT_EQ(heading(next), 300);
    EXPECT_EQ(s16(next + object_record::health), 0x4000);
    EXPECT_EQ(animation(next), 3) << "the intro";
    EXPECT_EQ(field(game_record::boss_action), flow::boss_action_stage);
    EXPECT_EQ(field(collisions::boss_invulnerable), 1) << "the intro's byte of the fixed table";
    EXPECT_EQ(calls_of("camera_shake"), harness::Lines({"camera_shake(10, 5)"}));
    EXPECT_EQ(image.read_byte(stage_record(3, boss_stage_entry::triggered) + boss_action::kind), 0);
    EXPECT_EQ(image.read_byte(stage_record(3, boss_stage_entry::triggered + 1) + boss_action::kind), 0);
    EXPECT_EQ(image.read_byte(stage_record(3, boss_stage_entry::triggered + 2) + boss_action::kind), 1) << "past the list's end";

    // Drops the intro's camera shake, so that an empty list below speaks for the second advance
    // alone.
    clear_trace();
    call(boss_stage_advance, Args().arg(next));
    const std::uint32_t third_object = static_cast<std::uint32_t>(field(game_record::boss_object));
    EXPECT_EQ(animation(third_object), 1) << "no intro: the resume action";
    EXPECT_EQ(field(game_record::boss_action), flow::boss_action_resume);
    EXPECT_TRUE(calls_of("camera_shake").empty());
}

TEST_F(BossTest, MovementModes) {
    struct Case {
        std::int32_t mode;
        std::int32_t attack;
        std::int16_t heading;
        std::int32_t speed, vel_x, vel_y;
        std::int16_t heading_after;
    };
    // The columns are mode, attack kind, heading before, then the expected speed, velocity and
    // heading. The last row pairs mode 5, which changes nothing by itself, with attack kind 4 to
    // show that the attack takes precedence over the mode.
    const Case cases[] = {
        {0, -1, 0, boss_walk, 39, 0, 0},                                  // 40 x 4095 / 4096
        {1, -1, 1024, boss_walk, 0, 39, 1024}, {2, -1, 10, 0, 0, 0, -20}, // -3 x 10: the remainder keeps the sign
        {3, -1, 4090, 0, 0, 0, 24},                                       // 4090 + 30 = 4120, remainder 24
        {4, -1, 1024, 30, 29, 0, 1024},                                   // a quarter turn right of the heading
        {5, -1, 0, 99, 7, 8, 0},                                          // nothing changes
        {-1, -1, 512, 0, 0, 0, 512},                                      // stands
        {5, 4, 0, boss_walk, 39, 0, 0},                                   // a charge walks at mode 0's speed
    };
    const std::uint32_t o = boss_in_stage(2);
    // Turns scale with the frame time: mode 3 adds 3 x 10 = 30 to the heading. Walking speeds do
    // not, and stay at the record's value.
    frame_time(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.attack);
        set_field(game_record::boss_move_mode, c.mode);
        set_field(game_record::boss_attack_kind, c.attack);
        image.half(o + object_record::heading, static_cast<std::uint16_t>(c.heading));
        // Odd starting values tell a written result from an untouched one. The zeros expected of
        // modes 2, 3 and -1 must come from the routine, while the row for mode 5 gets 99, 7 and 8
        // back.
        image.word(o + object_record::speed, 99).word(o + object_record::vel_x, 7).word(o + object_record::vel_y, 8);
        run(address_of::func_80010A3C, o);
        EXPECT_EQ(s32(o + object_record::speed), c.speed);
        EXPECT_EQ(s32(o + object_record::vel_x), c.vel_x);
        EXPECT_EQ(s32(o + object_record::vel_y), c.vel_y);
        EXPECT_EQ(heading(o), c.heading_after);
    }
}

// ---- Decision ---------------------------------------------------------------------------

TEST_F(BossTest, RangeConditionsAtTheirBorders) {
    harness::BossStage st = sample_stage();
    // Each record weighs 100, so with a roll of 0 the first one whose range holds is taken. The
    // last has no range and wins when the three before it are passed over.
    st.attacks = {{5, static_cast<std::int32_t>(harness::boss_range_far | 100)},
        {6, static_cast<std::int32_t>(harness::boss_range_middle | 100)}, {7, static_cast<std::int32_t>(harness::boss_range_near | 100)},
        {9, 100}};
    boss.stage(2, st);
    write_boss();
    struct Case {
        std::int32_t dx;
        std::int32_t animation;
    };
    // The ranges exclude their borders: near is below 9000, middle lies between 9000 and 25000,
    // and far is above 25000. At exactly 9000 or 25000 none holds, so animation 9 is chosen.
    const Case cases[] = {{8900, 7}, {9000, 9}, {9100, 6}, {24900, 6}, {25000, 9}, {25100, 5}};
    const std::uint32_t o = boss_in_stage(2, 0x3000);
    const std::uint32_t player = player_at({0, 0, 0});
    rolls({0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        // The player stands on the negative side, so the expected distance shows that its sign is
        // dropped.
        image.word(player + object_record::pos_x, static_cast<std::uint32_t>(-c.dx));
        choose(o);
        EXPECT_EQ(field(game_record::boss_distance), c.dx);
        EXPECT_EQ(animation(o), c.animation);
        EXPECT_EQ(field(game_record::boss_action), flow::boss_action_attack);
    }
}

TEST_F(BossTest, WeightsAreTakenFromTheRollInTurn) {
    harness::BossStage st = sample_stage();
    // The first record is of kind 1, fire; the other two are of kind 0. The weights add up to 100.
    st.attacks = {{5, 30, 1}, {6, 30}, {7, 40}};
    boss.stage(2, st);
    write_boss();
    const std::uint32_t o = boss_in_stage(2);
    player_at({0, 0, 0});
    rolls({45});
    choose(o);
    EXPECT_EQ(animation(o), 6) << "45 - 30 = 15 passes the first over, 15 - 30 < 0 chooses the second";
    EXPECT_EQ(field(game_record::boss_attack_kind), 0);

    // A fire attack while a pattern is pending is skipped without its weight.
    image.word(boss_stream_left, 3);
    // A roll of 25 would choose the first record if its weight still counted, so animation 6
    // proves that the record was skipped.
    rolls({25});
    choose(o);
    EXPECT_EQ(animation(o), 6) << "25 - 30 < 0 at the second record";
    image.word(boss_stream_left, 0);
    // The last roll repeats, so this is 25 again and only the pending stream has changed.
    choose(o);
    EXPECT_EQ(animation(o), 5) << "fire is eligible again";
    EXPECT_EQ(field(game_record::boss_attack_kind), 1);
    // A fire attack arms the fire callback at frame 1 in place of the decision routine; the fire
    // callback then arms the decision routine again.
    EXPECT_EQ(armed(o), address_of::boss_fire_callback);
    EXPECT_EQ(armed_frame(o), 1);
}

TEST_F(BossTest, AnAttackWithoutAnimationKeepsItsEffectsAndRollsAgain) {
    harness::BossStage st = sample_stage();
    // The first record has no animation to play, so choosing it cannot end the decision.
    st.attacks = {{boss_action::no_animation, 100, 4}, {9, 100}};
    boss.stage(2, st);
    write_boss();
    const std::uint32_t o = boss_in_stage(2);
    player_at({0, 0, 0});
    // The roll of 45 chooses the first record. On the second roll that record is passed over,
    // since 60 - 100 < 0 would otherwise choose it again and animation 9 would not start.
    harness::Fake& random = rolls({45, 60});
    clear_trace();
    choose(o);
    EXPECT_EQ(random.calls(), 2u);
    EXPECT_EQ(calls_of("camera_shake"), harness::Lines({"camera_shake(20, 2)"}));
    EXPECT_EQ(animation(o), 9);
    EXPECT_EQ(field(game_record::boss_action), flow::boss_action_attack);
}

TEST_F(BossTest, ASummonSpawnsOnlyBelowFiftyInstances) {
    harness::BossStage st = sample_stage();
    st.attacks = {{8, 100, 2}};
    boss.stage(2, st);
    write_boss();
    // The summoned enemy's definition has to exist before the action can create an object from it.
    definitions.ensure(class_enemy, 0x21);
    const std::uint32_t o = boss_in_stage(2);
    player_at({0, 0, 0});
    // The two sides of the limit: with 49 slots in use nothing is spawned, with 48 one enemy is.
    // The count of enemies is taken anew for each value.
    for (const std::int32_t slots : {49, 48}) {
        const std::size_t before = count_of(class_enemy);
        image.word(rendering::instance_slot_count, static_cast<std::uint32_t>(slots));
        choose(o);
        EXPECT_EQ(count_of(class_enemy), before + (slots == 48 ? 1 : 0)) << slots;
        EXPECT_EQ(field(game_record::boss_attack_kind), 2);
        EXPECT_EQ(field(game_record::boss_action), flow::boss_action_attack) << "chosen all the same";
    }
}

TEST_F(BossTest, HealthTriggeredActionsFireOncePerStageByPercentage) {
    harness::BossStage st = sample_stage();
    st.triggered = {{7, 10}, {8, 20}};
    boss.stage(2, st);
    write_boss();
    // 0x3200 is 50 x 256. That lies above stage 2's threshold of 40, so the stage does not end and
    // the triggered actions are considered.
    const std::uint32_t o = boss_in_stage(2, 0x3200);
    player_at({0, 0, 0});
    choose(o);
    EXPECT_EQ(animation(o), 8) << "(50 - 40) x 100 / 60 = 16: 20 fires, 10 does not";
    EXPECT_EQ(field(game_record::boss_action), flow::boss_action_triggered);
    // The mark is written into the stage table itself, in the byte that a stage change clears for
    // the stage it enters.
    EXPECT_EQ(image.read_byte(stage_record(2, boss_stage_entry::triggered + 1) + boss_action::kind), 1);
    // Health is unchanged, so 16 still lies under 20 and nothing but the mark holds the action
    // back.
    choose(o);
    EXPECT_EQ(field(game_record::boss_action), flow::boss_action_move) << "used: it does not fire again";
}

TEST_F(BossTest, TheStageEndsAtItsThresholdWithItsExplosions) {
    struct Case {
        std::int32_t stage;
        std::uint32_t callback;
        std::int32_t chain;
    };
    // Stage 2 hands over to the next stage when its animation ends, with a chain of 10. Stage 0 is
    // the last: its animation is held at the end and the chain is 30.
    for (const Case& c : {Case {2, address_of::boss_stage_advance, 10}, Case {0, address_of::anim_end_hold, 30}}) {
        SCOPED_TRACE(c.stage);
        call_at(address_of::objects_mark_all_free);
        // Health at the stage's threshold (T[2] = 40; T[0] = 0 with a carried
        // health above 0, so that the start resumes).
        const std::uint32_t o = boss_in_stage(c.stage, c.stage == 2 ? 40 << 8 : 0x80);
        player_at({0, 5000, 0});
        choose(o);
        // The explosions take their placement from the announced stage, so it has to be set by the
        // time they are spawned.
        EXPECT_EQ(s32(boss_announced_stage), c.stage);
        EXPECT_EQ(field(game_record::boss_action), flow::boss_action_stage);
        EXPECT_EQ(animation(o), 2);
        EXPECT_EQ(armed(o), c.callback);
        EXPECT_EQ(armed_frame(o), callback_at_end);
        EXPECT_EQ(s32(boss_explosions_left), c.chain);
        const std::vector<std::uint32_t> live = arena().listed();
        const std::size_t explosions = std::count_if(live.begin(), live.end(), [&](std::uint32_t e) {
            return image.read_word(e + object_record::definition) == definitions::class9_record::at(boss_explosion_index);
        });
        // One call of the explosion routine makes two objects, and the rest of the chain is still
        // to come.
        EXPECT_EQ(explosions, 2u);
    }
}

TEST_F(BossTest, MovementFollowsThePlayersBearing) {
    // Empty records take both walking modes away from stage 1, while stage 2 keeps them. The same
    // bearing can then be tried with and without a walk.
    harness::BossStage no_walk = sample_stage();
    no_walk.modes[0] = {};
    no_walk.modes[1] = {};
    boss.stage(1, no_walk);
    write_boss();
    struct Case {
        std::int32_t stage;
        harness::Vec3 player;
        std::int32_t mode;
    };
    const Case cases[] = {
        {2, {10000, 0, 0}, 0},    // straight ahead
        {1, {10000, 0, 0}, -1},   // ahead without a mode-0 record: nothing
        {2, {-10000, 0, 0}, 1},   // behind
        {1, {-10000, 100, 0}, 2}, // behind without a mode-1 record: a turn (-2048 counts as right)
        {2, {0, 10000, 0}, 3},    // a quarter turn left, near: turn
        {2, {0, -5000, 0}, 2},    // a quarter turn right, near: turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stage) + " " + std::to_string(c.player.x) + "," + std::to_string(c.player.y));
        call_at(address_of::objects_mark_all_free);
        // 0x7000 is 112 on the threshold scale, above both stages' thresholds, so neither a stage
        // end nor a triggered action comes before movement. The boss stands at the origin with
        // heading 0, so the player's position alone sets the bearing.
        const std::uint32_t o = boss_in_stage(c.stage, 0x7000);
        image.word(o + object_record::flags, 0);
        player_at(c.player);
        choose(o);
        EXPECT_EQ(field(game_record::boss_move_mode), c.mode);
        if (c.mode < 0) {
            EXPECT_EQ(field(game_record::boss_action), flow::boss_action_none);
            EXPECT_EQ(armed(o), 0u) << "nothing starts: the callback is not armed again";
        } else {
            EXPECT_EQ(field(game_record::boss_action), flow::boss_action_move);
            EXPECT_EQ(armed(o), address_of::boss_choose_action);
        }
    }
}

TEST_F(BossTest, WithoutAPlayerObjectRangedAttacksAndMovementArePassedOverAndTheRoutineWaitsAgain) {
    harness::BossStage st = sample_stage();
    st.attacks = {{5, static_cast<std::int32_t>(harness::boss_range_near | 100)}};
    boss.stage(2, st);
    write_boss();
    const std::uint32_t o = boss_in_stage(2, 0x7000);
    set_player_object(0);
    // An old distance that would satisfy the near condition. The attack is still passed over, so
    // the value left from before is not used in its place.
    set_field(game_record::boss_distance, 100);
    image.word(o + object_record::flags, 0);
    choose(o);
    EXPECT_EQ(field(game_record::boss_action), flow::boss_action_none);
    EXPECT_EQ(field(game_record::boss_move_mode), -1);
    EXPECT_EQ(field(game_record::boss_distance), 100) << "no distance measured";
    // Unlike a missing movement record, a missing player leaves the decision routine armed for the
    // end of the animation, so the boss tries again.
    EXPECT_EQ(armed(o), address_of::boss_choose_action);
    EXPECT_EQ(armed_frame(o), callback_at_end);
}

// ---- Fire patterns, shots, frame step ----------------------------------------------------

TEST_F(BossTest, TheFirePatternByWaveIndexStageAndCounter) {
    struct Case {
        std::int32_t wave_index, stage, counter;
        std::int32_t stream, volleys;
        std::size_t ring, fan;
    };
    // Counter 0 gives a stream and counter 1 a ring. Counter 2 gives a fan when the wave index is
    // 170 and the stage is 3, and a stream in the other two rows. The ring's first ten shots leave
    // in the callback itself, so three volleys remain; a stream starts with all 30 still to fire.
    const Case cases[] = {
        {169, 3, 0, 30, 0, 0, 0},
        {169, 3, 1, 0, 3, 10, 0},
        {169, 3, 2, 30, 0, 0, 0},
        {170, 3, 0, 30, 0, 0, 0},
        {170, 3, 1, 0, 3, 10, 0},
        {170, 3, 2, 0, 0, 0, 4},
        {170, 4, 2, 30, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wave_index) + "/" + std::to_string(c.stage) + "/" + std::to_string(c.counter));
        call_at(address_of::objects_mark_all_free);
        const std::uint32_t o = boss_in_stage(c.stage);
        player_at({0, 8000, 0});
        image.word(game_record::field(game_record::wave_index), static_cast<std::uint32_t>(c.wave_index));
        // Clears what an earlier case left pending, so the counts below come from this one call.
        image.word(boss_fire_counter, static_cast<std::uint32_t>(c.counter)).word(boss_stream_left, 0).word(boss_volleys_left, 0);
        clear_trace();
        call(boss_fire_callback, Args().arg(o));
        EXPECT_EQ(s32(boss_fire_counter), c.counter + 1);
        EXPECT_EQ(calls_of("play_sfx"), harness::Lines({"play_sfx(13, 0, 1, 0)"}));
        EXPECT_EQ(s32(boss_stream_left), c.stream);
        EXPECT_EQ(s32(boss_volleys_left), c.volleys);
        EXPECT_EQ(shots(boss_ring_shot).size(), c.ring);
        EXPECT_EQ(shots(boss_fan_shot).size(), c.fan);
        EXPECT_EQ(armed(o), address_of::boss_choose_action);
    }
}

TEST_F(BossTest, TheFanSpreadsOverIndexesTwoFiveEightAndEleven) {
    const std::uint32_t o = boss_in_stage(3);
    player_at({10000, 0, 0}); // bearing 0
    // Wave index 170, stage 3 and counter 2 together select the fan.
    image.word(game_record::field(game_record::wave_index), 170).word(boss_fire_counter, 2);
    rolls({0});
    call(boss_fire_callback, Args().arg(o));
    std::vector<std::int32_t> headings;
    for (const std::uint32_t s : shots(boss_fan_shot)) {
        headings.push_back(rendered(s).rot_y);
    }
    // Sorted so that the comparison does not depend on the order in which the pool lists the
    // shots.
    std::sort(headings.begin(), headings.end());
    // An index is worth 80 heading units: 2 x 80 = 160, 5 x 80 = 400, 8 x 80 = 640, 11 x 80 = 880.
    // With bearing and roll both 0, taking off 912 and wrapping gives 3344, 3584, 3824 and 4064.
    EXPECT_EQ(headings, (std::vector<std::int32_t> {(160 - 912) & 0xFFF, (400 - 912) & 0xFFF, (640 - 912) & 0xFFF, (880 - 912) & 0xFFF}));
}

TEST_F(BossTest, AnAimedShotsSpeedGrowsWithTheDistance) {
    struct Case {
        std::int32_t dx, dy;
        std::int32_t speed;
    };
    // The divisions drop their remainders: 12000 gives 5 x 7 / 10 = 3, 9000 gives 4 x 7 / 10 = 2
    // and 2999 gives 7 / 10 = 0. The second row shows that the distance is the sum of both axes:
    // 3000 + 3500 = 6500 gives 3 x 7 / 10 = 2, where the straight line of about 4610 would give 1.
    const Case cases[] = {{6500, 0, 2}, {3000, 3500, 2}, {2999, 0, 0}, {9000, 0, 2}, {12000, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx + c.dy);
        call_at(address_of::objects_mark_all_free);
        const std::uint32_t source = boss_in_stage(3);
        player_at({c.dx, -c.dy, 0});
        const std::uint32_t shot = call(boss_shot_create, Args().arg(source).arg(0).arg(boss_fan_shot)).v0_u32();
        ASSERT_NE(shot, 0u);
        EXPECT_EQ(s32(shot + object_record::speed), c.speed) << "((d / 3000 + 1) x 60 / 60) x 7 / 10";
        EXPECT_EQ(s32(shot + object_record::pos_z), -1000);
        EXPECT_EQ(image.read_word(shot + object_record::parent), source);
    }
}

TEST_F(BossTest, StreamShotsFollowTheBossAndAShotWithoutAPlayerTakesTheBossesHeading) {
    const std::uint32_t source = boss_in_stage(3, 0x3000, {}, 1024);
    const std::uint32_t stream = call(boss_shot_create, Args().arg(source).arg(5).arg(boss_stream_shot)).v0_u32();
    // The index of 5 has no effect on a stream shot, which takes the boss's heading as it is.
    EXPECT_EQ(rendered(stream).rot_y, 1024);
    EXPECT_EQ(s32(stream + object_record::speed), 15) << "60 / 4";
    EXPECT_EQ(image.read_word(stream + object_record::draw_routine), address_of::draw_object_sprite);
    set_player_object(0);
    rolls({512});
    const std::uint32_t aimed = call(boss_shot_create, Args().arg(source).arg(5).arg(boss_fan_shot)).v0_u32();
    // Index 5 adds 5 x 80 = 400. The roll and the index offset together cancel the 912, so the
    // result is the boss's own 1024.
    EXPECT_EQ(rendered(aimed).rot_y, (1024 + 512 + 400 - 912) & 0xFFF);
    // Without a player the distance counts as 0.
    EXPECT_EQ(s32(aimed + object_record::speed), 0) << "(0 / 3000 + 1) x 60 / 60 x 7 / 10";
}

TEST_F(BossTest, ARingIsFourVolleysOfTenAndAStreamThirtyShots) {
    const std::uint32_t o = boss_in_stage(3);
    player_at({0, 8000, 0});
    // Counter 1 selects the ring. With wave index 0 the counter's next value, 2, gives a stream
    // and not a fan, and the second call below relies on that.
    image.word(boss_fire_counter, 1).word(game_record::field(game_record::wave_index), 0);
    call(boss_fire_callback, Args().arg(o));
    // The callback fired ten shots, and the frame steps send the other three volleys as the clock
    // advances. The loop calls nothing but the frame step, so no shot's own behaviour runs and all
    // of them can be counted at the end.
    for (int step = 0; step < 40; ++step) {
        clock_at(enemy_now + 100 * static_cast<std::uint32_t>(step));
        call(boss_frame_step);
    }
    EXPECT_EQ(shots(boss_ring_shot).size(), 40u);
    EXPECT_EQ(s32(boss_volleys_left), 0);
    call(boss_fire_callback, Args().arg(o));
    // Continues from step 40 so that the clock does not run backwards between the two patterns.
    for (int step = 40; step < 100; ++step) {
        clock_at(enemy_now + 100 * static_cast<std::uint32_t>(step));
        call(boss_frame_step);
    }
    EXPECT_EQ(shots(boss_stream_shot).size(), 30u);
    EXPECT_EQ(s32(boss_stream_left), 0);
}

TEST_F(BossTest, TheFrameStepsIdleEffectsRadiusHealthAndEnd) {
    const std::uint32_t o = boss_in_stage(2, 0x2000);
    image.word(flow::control_settings_copy, 30);
    struct Case {
        std::uint8_t animation;
        std::int32_t invulnerable;
        std::int16_t radius_source;
        std::size_t effects;
    };
    // Animation 5 while vulnerable gives the large radius and one idle effect; animation 4 while
    // invulnerable gives the small radius and none.
    const Case cases[] = {{5, 0, 90, 1}, {4, 1, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.animation);
        clear_trace();
        animate(o, c.animation);
        set_field(collisions::boss_invulnerable, c.invulnerable);
        // Dates the last idle effect 101 units back in both cases, so the missing effect in the
        // second is not due to the waiting time.
        image.word(boss_idle_effect_time, enemy_now - 101);
        call(boss_frame_step);
        // The radius is written to the definition the boss points to, not to the object.
        EXPECT_EQ(
            static_cast<std::int16_t>(image.read_half(image.read_word(o + object_record::definition) + object_definition::radius_source)),
            c.radius_source);
        EXPECT_EQ(calls_of("effect_spawn").size(), c.effects);
        EXPECT_EQ(calls_of("light_set_color"), harness::Lines({"light_set_color(186, 250, 235, 35)"}));
    }
    // The frame step copies the object's health to the player record, which is what a later start
    // resumes from.
    image.half(o + object_record::health, 0x1234);
    call(boss_frame_step);
    EXPECT_EQ(carried(), 0x1234);
    // The fight ends when health is 0 and no explosions are left; either one alone keeps it
    // running.
    image.half(o + object_record::health, 0).word(boss_explosions_left, 1);
    call(boss_frame_step);
    EXPECT_EQ(field(game_record::boss_fight), 1) << "the chain still runs";
    image.word(boss_explosions_left, 0);
    call(boss_frame_step);
    EXPECT_EQ(field(game_record::boss_fight), 0);
    EXPECT_EQ(carried(), 0) << "a fight ended at exactly 0 leaves 0: a fresh fight if the group returns";
}

TEST_F(BossTest, TheHitFlashFadesFromTwoHundredToNothing) {
    const std::uint32_t o = boss_in_stage(2);
    image.word(collisions::boss_last_hit_word, enemy_now);
    struct Case {
        std::uint32_t after;
        std::int32_t red;
    };
    // Red falls from 200 over 500 units: (500 - 250) x 200 / 500 = 100, and at 499 the 200 / 500
    // that remains rounds down to 0.
    for (const Case& c : {Case {0, 200}, Case {250, 100}, Case {499, 0}}) {
        // Tells a written 0 from no write at all: at 499 units the routine stores 0, at 500 it
        // leaves the -1 in place.
        rendered(o).flash[0] = -1;
        clock_at(enemy_now + c.after);
        call(boss_timed_spawns_step, Args().arg(o));
        EXPECT_EQ(rendered(o).flash[0], c.red) << c.after;
    }
    rendered(o).flash[0] = -1;
    clock_at(enemy_now + 500);
    call(boss_timed_spawns_step, Args().arg(o));
    EXPECT_EQ(rendered(o).flash[0], -1) << "over";
}

// Stages count down, so a record for stage 3 is due for a boss already in stage 2. The second
// record also needs a point in animation 4, and the third inserts an enemy group instead of
// creating an object.
TEST_F(BossTest, TimedSpawnsFireOnceByStageOrAnimationPoint) {
    boss.timed_spawn({.stage = 3, .class9_index = 189})
        .timed_spawn({.stage = 2, .class9_index = 189, .animation = 4, .frame = 10})
        .timed_spawn({.stage = 3, .class0_type = 5, .count = 3});
    write_boss();
    definitions.define(class_effect, 189, address_of::class9_behaviour);
    definitions.ensure(class_enemy, 5);
    const std::uint32_t o = boss_in_stage(2, 0x3000, {0, 0, 0}, 0);
    player_at({0, 9000, 0});
    // One unit past the 1000 that must separate timed spawns, so the first record can fire at
    // once.
    image.word(boss_last_timed_spawn, enemy_now - 1001);
    animate(o, 4);
    // Frame 10 is phase 2560. The phase has to be greater than that, so the second record does not
    // fire at exactly this value.
    image.word(o + object_record::anim_phase, 10 * 256);
    const std::int32_t groups_before = s32(waves::wave_record::field(waves::wave_record::group_count));
    call(boss_timed_spawns_step, Args().arg(o));
    EXPECT_EQ(s32(timed::at(0) + timed::state), timed::state_done);
    EXPECT_EQ(s32(timed::at(1) + timed::state), timed::state_armed) << "1001 units from the first: not in the same frame";
    // The first record's object restarts the waiting time within the same pass, which holds back
    // the records after it.
    EXPECT_EQ(s32(boss_last_timed_spawn), static_cast<std::int32_t>(enemy_now));
    std::uint32_t thrown = 0;
    for (const std::uint32_t e : arena().listed()) {
        if (image.read_word(e + object_record::definition) == definitions::class9_record::at(189)) {
            thrown = e;
        }
    }
    ASSERT_NE(thrown, 0u);
    EXPECT_EQ(s32(thrown + object_record::pos_x), 7998) << "8000 x 4095 >> 12";
    // The bearing is the boss's, not that of the spawn point: from the origin the player at (0,
    // 9000) lies at exactly 1024, while from (7998, 0) the angle would be larger.
    EXPECT_EQ(heading(thrown), 1024) << "toward the player";
    EXPECT_EQ(s32(thrown + object_record::vel_y), 49);
    EXPECT_EQ(s32(waves::wave_record::field(waves::wave_record::group_count)), groups_before) << "the group waits for its 1001 units too";

    clock_at(enemy_now + 1001);
    call(boss_timed_spawns_step, Args().arg(o));
    EXPECT_EQ(s32(timed::at(1) + timed::state), timed::state_armed) << "the phase must pass frame x 256";
    EXPECT_EQ(s32(waves::wave_record::field(waves::wave_record::group_count)), groups_before + 1) << "a group without an object";
    EXPECT_EQ(s32(timed::at(2) + timed::state), timed::state_armed) << "stays armed";
    // One unit later the group is inserted again. Inserting a group therefore neither uses the
    // record up nor restarts the waiting time.
    clock_at(enemy_now + 1002);
    call(boss_timed_spawns_step, Args().arg(o));
    EXPECT_EQ(s32(waves::wave_record::field(waves::wave_record::group_count)), groups_before + 2) << "inserted every time it is triggered";
    // Phase 2561 is past frame 10, so the second record fires. Its object restarts the waiting
    // time before the third record is reached, and the group count stays the same.
    image.word(o + object_record::anim_phase, 10 * 256 + 1);
    call(boss_timed_spawns_step, Args().arg(o));
    EXPECT_EQ(s32(timed::at(1) + timed::state), timed::state_done);
    EXPECT_EQ(s32(waves::wave_record::field(waves::wave_record::group_count)), groups_before + 2) << "not within 1001 units of an object";

    // Gives the first record a state that the reset has to replace. The reset re-arms records up
    // to the end mark and leaves the mark itself, since it bounds the list.
    image.word(timed::at(0) + timed::state, 1);
    call(boss_timed_spawns_reset);
    for (std::uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(s32(timed::at(n) + timed::state), timed::state_armed);
    }
    EXPECT_EQ(s32(timed::at(3) + timed::state), timed::state_end);
}

TEST_F(BossTest, ATimedSpawnOutsideTheTablesStopsTheGameNamingTheRecord) {
    struct Case {
        harness::BossTimedSpawn spawn;
        const char* report;
    };
    // 36 and 244 are the first values past their tables. The -1 in each report is the field the
    // record leaves unset.
    const Case cases[] = {
        {{.stage = 5, .class0_type = 36, .count = 1},
            "boss_timed_spawns_step: timed spawn 0 names class-9 definition -1 and enemy type 36 (outside 0..243 and 0..35)"},
        {{.stage = 5, .class9_index = 244},
            "boss_timed_spawns_step: timed spawn 0 names class-9 definition 244 and enemy type -1 (outside 0..243 and 0..35)"},
    };
    for (const Case& c : cases) {
        // A new builder for each case, because timed spawns are appended and the reports name
        // record 0. The stages have to be filled in again before the boss can start.
        boss = harness::BossBuilder();
        for (std::uint32_t s = 0; s < 5; ++s) {
            boss.stage(s, sample_stage());
        }
        boss.timed_spawn(c.spawn);
        write_boss();
        call_at(address_of::objects_mark_all_free);
        const std::uint32_t o = boss_in_stage(2);
        // The waiting time must be over, or the step would hold the record back before using its
        // numbers.
        image.word(boss_last_timed_spawn, enemy_now - 2000);
        EXPECT_EQ(expect_fatal_stop([&] { call(boss_timed_spawns_step, Args().arg(o)); }), c.report);
    }
}

// ---- Explosions ----------------------------------------------------------------------------

TEST_F(BossTest, ExplosionsAtTheStagesAngleOrScatteredAtTheDeath) {
    boss.angle(3, 1024);
    write_boss();
    const std::uint32_t o = boss_in_stage(3, 0x3000, {1000, 2000}, 0);
    struct Case {
        std::int32_t stage;
        std::int32_t x_low, x_high, y_low, y_high;
    };
    // Stage 3 puts the explosion about 8000 units from the boss at angle 1024, +y for heading 0:
    // around (1000, 10000), give or take 500. Stage 0 scatters it up to 5000 to either side of the
    // boss on both axes.
    const Case cases[] = {{3, 500, 1500, 9500, 10500}, {0, -4000, 6000, -3000, 7000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // The boss itself stays in stage 3 in both cases; the announced stage alone selects the
        // placement.
        image.word(boss_announced_stage, static_cast<std::uint32_t>(c.stage));
        const std::uint32_t second = call(boss_explosion_spawn, Args().arg(10)).v0_u32();
        ASSERT_NE(second, 0u);
        EXPECT_EQ(s32(boss_explosions_left), 10);
        // The second explosion carries the chain's length as well as the global word.
        EXPECT_EQ(s32(second + object_record::private_54), 10);
        EXPECT_EQ(s32(second + object_record::pos_z), 0);
        EXPECT_GE(s32(second + object_record::pos_x), c.x_low);
        EXPECT_LT(s32(second + object_record::pos_x), c.x_high);
        EXPECT_GE(s32(second + object_record::pos_y), c.y_low);
        EXPECT_LT(s32(second + object_record::pos_y), c.y_high);
    }
    static_cast<void>(o);
}

TEST_F(BossTest, AChainThatFindsThePoolFullEnds) {
    boss_in_stage(3);
    // Fills the pool until a creation returns 0, so that the explosion routine finds no free
    // object.
    while (call(object_create, Args().arg(class_effect).arg(definitions::class9_record::at(32)).arg(boss_vector)).v0_u32() != 0) {
    }
    image.word(boss_explosions_left, 5);
    EXPECT_EQ(call(boss_explosion_spawn, Args().arg(9)).v0_u32(), 0u);
    // The frame step ends a fight at health 0 only when this count is 0. The 5 set above would
    // hold the fight open with no explosion left to bring it down.
    EXPECT_EQ(s32(boss_explosions_left), 0) << "no explosion carries the chain: none are left";
}

} // namespace
