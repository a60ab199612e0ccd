// A boss fight won and lost in a played wave (the fixture:
// harness/wave_play.h). The boss group comes from its definition file; its
// stages attack at every range condition with fire, summon and charge
// attacks, play health-triggered actions, move in every mode and throw timed
// spawns (objects and an enemy group), beside a group of enemies and a
// group of pick-ups. The player fires at the enemies, then at the boss.
// Every frame: the fixture's invariants, one listed boss while the fight is
// on, the stage in 0..4 and never rising, the action state in -1..4, the
// carried health equal to the boss's at its step, at most 30 stream shots
// and 3 volleys left, pick-ups that wait no longer than their lifetime.
#include "harness/boss_builder.h"
#include "harness/render_instances.h"
#include "harness/wave_play.h"

#include <cstdio>
#include <string>

namespace {

using namespace harness::wave_play;
using harness::BossAction;

constexpr std::uint32_t boss_file_name = 0x80600400u;
constexpr std::uint8_t boss_wave_enemy = 1;
constexpr std::uint8_t boss_group_enemy = 5; // the timed spawns' group
constexpr std::uint8_t boss_summoned = 0x21;
constexpr std::uint32_t boss_pickup_kind = 3;
constexpr std::uint32_t boss_thrown = 189;
constexpr std::int16_t boss_pickup_lifetime = 400;
constexpr std::int16_t boss_radius_source = 60;  // radius 1875
constexpr std::int32_t boss_action_frames = 150; // one frame per time unit: six play frames

BossAction ranged(std::int32_t animation, std::uint32_t range, std::int32_t weight, std::uint8_t kind) {
    return {animation, static_cast<std::int32_t>(range | static_cast<std::uint32_t>(weight)), kind, 0};
}

harness::BossBuilder wave_boss() {
    harness::BossBuilder b;
    b.thresholds({0, 20, 40, 60, 80, 100, 100, 100, 100, 100});
    for (std::uint32_t s = 0; s < harness::BossBuilder::stage_count; ++s) {
        harness::BossStage st;
        st.intro = {3, 0, 0, 1};
        st.resume = {4};
        st.stage_end = {2};
        // No mode 1: with the player behind, the boss turns.
        st.modes = {{{5, 60}, {}, {7, -2}, {7, 2}, {5, 40}, {6, 0}}};
        st.attacks = {ranged(1, harness::boss_range_far, 30, 1), ranged(1, harness::boss_range_middle, 30, 1),
            ranged(8, harness::boss_range_near, 20, 4), {9, 10, 2, 0}};
        st.triggered = {{8, 50}, {9, 10}};
        b.stage(s, st);
        b.angle(s, 512 * static_cast<std::int32_t>(s));
    }
    // A stage without intro.
    harness::BossStage third = b.stage_at(1);
    third.intro = {};
    b.stage(1, third);
    b.timed_spawn({.stage = 4, .class9_index = boss_thrown, .animation = 1, .frame = 20})
        .timed_spawn({.stage = 3, .class9_index = boss_thrown})
        .timed_spawn({.stage = 2, .class9_index = boss_thrown, .class0_type = boss_group_enemy, .count = 2});
    return b;
}

class BossWaveTest : public WavePlay {
protected:
    void describe_wave(harness::WaveBuilder& w) override {
        w.group({.kind = waves::kind_timed, .type = boss_wave_enemy, .cls = class_enemy, .amount = 400, .count = 2});
        w.group({.kind = waves::kind_timed,
            .type = static_cast<std::uint8_t>(boss_pickup_kind),
            .cls = class_pickup,
            .amount = 600,
            .count = 3});
        w.boss(0);
    }
    void add_files(harness::defs::DefinitionImage& rom) override {
        harness::defs::CommandCatalog catalog = harness::defs::CommandCatalog::engine_commands();
        harness::BossBuilder::add_commands(catalog);
        table.emplace(catalog, definitions::nested_file_3_commands, harness::BossBuilder::command_names());
        rom.table(*table).file("BOSS.DEF", boss.definition_file(*table));
    }
    void define_enemies() override {
        // The summoned type hides until its spawn time has passed and then
        // stalks the player, as its own routine has it.
        for (const std::uint8_t type : {boss_wave_enemy, boss_group_enemy, boss_summoned}) {
            harness::Definition d =
                definitions.define(class_enemy, type, type == boss_summoned ? address_of::behaviour_stalk16 : address_of::behaviour_idle_30)
                    .score(10)
                    .health(250)
                    .radius_source(30)
                    .speed(20);
            for (std::uint32_t n = 1; n <= 9; ++n) {
                d.animation(n);
            }
        }
        harness::Definition pickup = definitions.define(class_pickup, boss_pickup_kind, address_of::pickup_update).radius_source(20);
        pickup.animation(1).animation(3).no_animation(9);
        image.half(definitions::class7_record::at(boss_pickup_kind) + definitions::record::value_10,
            static_cast<std::uint16_t>(boss_pickup_lifetime));
        harness::render_instances().set_frame_count(definitions::class7_record::at(boss_pickup_kind), 1, 40);
        harness::BossBuilder::define_effects(definitions, address_of::class5_behaviour, address_of::class9_behaviour);
        definitions.define(class_effect, boss_thrown, address_of::class9_behaviour);
        // The props the fights leave: puffs, pop-ups, bursts, sparks.
        for (const std::uint32_t index : {35u, collisions::bonus_popup_index, collisions::shot_burst_index,
                 collisions::oriented_effect_index, collisions::deflection_spark_index}) {
            definitions.define(class_effect, index, address_of::class9_behaviour);
        }
        definitions.define(class_prop, collisions::enemy_leftover_prop_index, address_of::class1_behaviour);
        image.word(prop_spin_period_word, 2048).word(shot_reaim_divisor_word, 100).word(stalk16_turn_time_word, 300);
        image.word(waves::class7_spawn_tuning_word, 1); // the director makes pick-ups

        // The boss group through its definition file.
        image.word(boss_group_index_word, 0xFFFFFFFFu).word(definitions::class8_count_word, 0);
        image.string(boss_file_name, "BOSS.DEF");
        call(run_definition_file, Args().arg(boss_file_name).arg(table->address()).arg(0));
        for (std::uint32_t s = 0; s < harness::BossBuilder::stage_count; ++s) {
            const std::uint32_t d = harness::BossBuilder::definition(s);
            harness::Definition stage_object(definitions, d);
            // The radius source the fight's frame step keeps writing, there
            // from the start.
            stage_object.radius_source(boss_radius_source);
            for (std::uint32_t n = 0; n <= 9; ++n) {
                stage_object.animation(n);
                harness::render_instances().set_frame_count(d, static_cast<std::int32_t>(n), boss_action_frames);
            }
        }
        boss.write_data(image);
        image.word(flow::control_settings_copy, boss_radius_source);
        // Player shots of five units: twenty hits from a fresh fight to the
        // death.
        for (std::uint32_t type = 0; type < 4; ++type) {
            image.half(definitions::class45_record::at(type) + object_definition::health, 5 * 256);
        }
    }
    // The boss while the fight is on, else the enemies.
    std::vector<std::uint32_t> targets() override {
        const std::uint32_t b = boss_object();
        if (b != 0 && fight_on() && image.read_byte(b + object_record::remove) == 0 && s16(b + object_record::health) > 0) {
            return {b};
        }
        return enemies();
    }
    std::uint32_t boss_object() const { return image.read_word(game_record::field(game_record::boss_object)); }
    std::int32_t stage() const { return s32(game_record::field(game_record::boss_stage)); }
    bool fight_on() const { return s32(game_record::field(game_record::boss_fight)) != 0; }
    std::int32_t carried() const { return s32(player_record::at(static_cast<std::uint32_t>(current())) + player_record::boss_health); }

    void SetUp() override {
        boss = wave_boss();
        WavePlay::SetUp();
        // Chained explosions (the blasts' calls) are counted by chain count.
        fake_indirect(address_of::boss_explosion_spawn, [this](std::uint8_t* rdram, cpu_context* ctx) {
            ++chained[static_cast<std::int32_t>(talvex::a0(ctx))];
            boss_explosion_spawn(rdram, ctx);
        });
        // The frame's boss step carries the boss's health into the player's
        // record before the object passes hit it: what it carried is kept.
        fake_indirect(address_of::boss_frame_step, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t b = boss_object();
            const bool live = fight_on() && b != 0 && image.read_byte(b + object_record::remove) == 0;
            boss_frame_step(rdram, ctx);
            health_at_step = live ? s16(b + object_record::health) : -1;
        });
        // The boss, its shots and its summoned enemies hurt the player and
        // latch on for real: the timed power-up, kept running, lets the
        // fight be seen out (force_death ends it).
        shielded = true;
    }

    void check_frame(int f) override {
        std::set<std::uint32_t> thrown_now;
        std::vector<std::uint32_t> bosses;
        for (const std::uint32_t o : arena().listed()) {
            const std::uint8_t cls = image.read_byte(o + object_record::object_class);
            if (cls == class_boss && image.read_byte(o + object_record::remove) == 0) {
                bosses.push_back(o);
            }
            if (cls == class_pickup && image.read_byte(o + object_record::animation) == 0 &&
                image.read_byte(o + object_record::transition_mode) == 1) {
                const std::uint32_t age = static_cast<std::uint32_t>(s32(clock::game_time) - s32(o + object_record::stamp));
                ASSERT_LE(age, static_cast<std::uint32_t>(boss_pickup_lifetime) + frame_units) << "a waiting pick-up expires; frame " << f;
                levels.insert(s32(o + pickup_draw_level));
            }
            if (cls == class_pickup && image.read_byte(o + object_record::animation) == 1) {
                ++expiring_frames;
            }
            if (cls == class_effect && image.read_word(o + object_record::definition) == definitions::class9_record::at(boss_thrown)) {
                thrown_now.insert(o);
                if (thrown.count(o) == 0) {
                    ++thrown_count;
                }
            }
        }
        const std::int32_t s = stage();
        // In play (a death sweeps the boss before the next level start ends
        // the fight).
        if (fight_on() && driver->substate() == flow::play_running) {
            ASSERT_EQ(bosses.size(), 1u) << "one listed boss while the fight is on; frame " << f;
            ASSERT_EQ(bosses.front(), boss_object()) << f;
            ASSERT_GE(s, 0) << f;
            ASSERT_LE(s, 4) << f;
            if (last_stage >= 0) {
                ASSERT_LE(s, last_stage) << "the stage never rises; frame " << f;
            }
            if (health_at_step >= 0) { // not the frame the fight began in
                ASSERT_EQ(carried(), health_at_step) << f;
            }
            if (boss_object() != last_boss && last_boss != 0 && s != last_stage) {
                // A stage object replaced at its place with its health (the
                // swept slot still holds them).
                ASSERT_EQ(s16(boss_object() + object_record::health), s16(last_boss + object_record::health)) << f;
                ASSERT_LE(std::abs(s32(boss_object() + object_record::pos_x) - s32(last_boss + object_record::pos_x)),
                    std::abs(s32(boss_object() + object_record::vel_x)) * static_cast<std::int32_t>(frame_units))
                    << "the new object moved one frame at most from the old one's place; frame " << f;
                stages.push_back(s);
            }
            last_stage = s;
            last_boss = boss_object();
            last_x = s32(boss_object() + object_record::pos_x);
            last_health = s16(boss_object() + object_record::health);
        }
        const std::int32_t action = s32(game_record::field(game_record::boss_action));
        ASSERT_GE(action, -1) << f;
        ASSERT_LE(action, 4) << f;
        ASSERT_LE(s32(boss_stream_left), 30) << f;
        ASSERT_LE(s32(boss_volleys_left), 3) << f;
        ASSERT_GE(s32(boss_stream_left), 0) << f;
        if (s32(boss_stream_left) == 30 && last_stream != 30) {
            ++streams;
        }
        last_stream = s32(boss_stream_left);
        if (s32(boss_volleys_left) == 3 && last_volleys != 3) {
            ++rings;
        }
        last_volleys = s32(boss_volleys_left);
        if (fight_on()) {
            fight_frames_health.push_back(s16(boss_object() + object_record::health));
        }
        if (was_on && !fight_on()) {
            ended_health = last_health;
            ended_left = s32(boss_explosions_left);
        }
        was_on = fight_on();
        health_at_step = -1;
        thrown = thrown_now;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy_shot) {
                shot_types.insert(image.read_byte(image.read_word(o + object_record::definition) + object_definition::index));
            }
        }
    }

    harness::BossBuilder boss;
    std::optional<harness::defs::CommandTable> table;
    std::map<std::int32_t, int> chained;
    std::vector<std::int32_t> stages;
    std::set<std::int32_t> levels;
    std::set<std::uint8_t> shot_types;
    std::vector<std::int16_t> fight_frames_health;
    int expiring_frames = 0;
    std::set<std::uint32_t> thrown;
    int thrown_count = 0;
    int streams = 0;
    int rings = 0;
    std::int32_t last_volleys = 0;
    std::int32_t last_stream = 0;
    std::int32_t last_stage = -1;
    std::uint32_t last_boss = 0;
    std::int32_t last_x = 0;
    std::int16_t last_health = 0;
    std::int32_t health_at_step = -1; // the boss's health when its step ran
    bool was_on = false;
    std::int16_t ended_health = 1;
    std::int32_t ended_left = 1;
};

TEST_F(BossWaveTest, TheBossFightIsWon) {
    begin();
    image.word(game_record::field(game_record::wave_index), 170);
    // The warp a destroyed type-4 enemy leaves behind stays in wave 170:
    // the list reaches it and no wave beside it can be chosen.
    image.word(definitions::definition_list_length, 171)
        .word(waves::selection_table + 4 * 169, 0)
        .word(waves::selection_table + 4 * 171, 0);
    ASSERT_TRUE(run_until([&] { return fight_on(); }, 600)) << "the boss group starts the fight";
    EXPECT_EQ(stage(), 4);
    EXPECT_EQ(carried(), 0x6400);
    ASSERT_TRUE(run_until([&] { return !fight_on(); })) << "the fight ends";
    EXPECT_EQ(stages, (std::vector<std::int32_t> {3, 2, 1, 0})) << "stages 4 to 0 in order";
    EXPECT_LE(ended_health, 0);
    EXPECT_LE(ended_left, 0) << "the chain spent";
    for (std::int32_t k = 0; k < 30; ++k) {
        EXPECT_EQ(chained[k], k < 10 ? 5 : 1) << "ten chained explosions at each of four stage ends, thirty at the death; count " << k;
    }
    EXPECT_GT(streams, 0);
    EXPECT_GT(rings, 0);
    EXPECT_TRUE(shot_types.count(boss_fan_shot)) << "fans from wave index 170";
    for (std::uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(s32(boss_timed_spawn::at(n) + boss_timed_spawn::state), boss_timed_spawn::state_done) << "each timed spawn once";
        EXPECT_EQ(thrown_count, 3) << "one object each";
    }
    EXPECT_GT(levels.size(), 3u) << "pick-ups pulse";
    EXPECT_GT(expiring_frames, 0) << "pick-ups expire";
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_wave_cleared; }, 800)) << "the director's 0 ends the wave";

    // The end state, as a regression summary.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint32_t address, std::uint32_t size) {
        for (const std::uint8_t b : image.read_bytes(address, size)) {
            hash = (hash ^ b) * 0x100000001B3ull;
        }
    };
    add(wave_record::field(0), wave_record::size);
    add(player_record::at(0), player_record::size);
    add(object_pool, object_pool_slots * object_record::size);
    add(game_record::base, 0x128);
    char text[256];
    std::snprintf(text, sizeof text, "frames %d\nkills %d\nscore %d\nstreams %d\nrings %d\nclock %d\nstate fnv1a64 %016llx\n",
        driver->frames(), kills, s32(player_record::at(0) + player_record::score), streams, rings, s32(clock::game_time),
        static_cast<unsigned long long>(hash));
    harness::expect_golden("boss_wave_won", text);
}

// A group entry of the boss in a stored wave record (big-endian halfwords):
// its amount, or -1 when there is none.
std::int32_t saved_boss_amount(const std::vector<std::uint8_t>& record) {
    const auto word = [&](std::uint32_t at) {
        return static_cast<std::int32_t>((record[at] << 24) | (record[at + 1] << 16) | (record[at + 2] << 8) | record[at + 3]);
    };
    for (std::int32_t g = 0; g < word(wave_record::group_count); ++g) {
        const std::uint32_t e = wave_record::groups + wave_group::size * static_cast<std::uint32_t>(g);
        if (record[e + wave_group::object_class] == class_boss && record[e + wave_group::state] != waves::group_free) {
            return static_cast<std::int16_t>((record[e + wave_group::amount] << 8) | record[e + wave_group::amount + 1]);
        }
    }
    return -1;
}

class BossWaveLostTest : public BossWaveTest {
protected:
    // Plays until the fight is in `s`, then adds an enemy for force_death.
    void reach_stage(std::int32_t s) {
        begin();
        ASSERT_TRUE(run_until([&] { return fight_on() && stage() == s; })) << "stage " << s;
        image.words(enemy_place, {0, 25000, 0});
        call_at(address_of::func_8001AF44, Args().arg(boss_wave_enemy).arg(enemy_place).arg(0));
        ASSERT_FALSE(enemies().empty());
    }
    static constexpr std::uint32_t enemy_place = 0x80600500u;
};

TEST_F(BossWaveLostTest, ADeathInStageTwoResumesTheStageWithTheCarriedHealthAndTheTimedSpawnsAsTheyWere) {
    reach_stage(2);
    // The carried health and the timed spawns' states as the death left them.
    std::vector<std::int32_t> spawn_states;
    std::int32_t at_death = 0;
    after_frame = [&] {
        if (driver->substate() == flow::play_life_lost && at_death == 0) {
            at_death = carried();
            for (std::uint32_t n = 0; n < 3; ++n) {
                spawn_states.push_back(s32(boss_timed_spawn::at(n) + boss_timed_spawn::state));
            }
        }
    };
    force_death();
    after_frame = nullptr;
    ASSERT_NE(at_death, 0);
    EXPECT_EQ(saved_boss_amount(saved_wave(0)), 20) << "the boss group saved with the survivors";
    std::uint32_t listed_bosses_after_save = 0;
    for (const std::uint32_t o : arena().listed()) {
        listed_bosses_after_save += image.read_byte(o + object_record::object_class) == class_boss ? 1 : 0;
    }
    ASSERT_TRUE(run_until([&] { return fight_on(); }, 600)) << "the fight resumes";
    EXPECT_EQ(stage(), 2);
    EXPECT_EQ(s16(boss_object() + object_record::health), at_death);
    EXPECT_EQ(image.read_word(boss_object() + object_record::definition), harness::BossBuilder::definition(2));
    for (std::uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(s32(boss_timed_spawn::at(n) + boss_timed_spawn::state), spawn_states[n]) << "timed spawn " << n;
    }
    EXPECT_EQ(listed_bosses_after_save, 0u) << "the boss was swept";
}

TEST_F(BossWaveLostTest, ABeatenBossFreesItsGroupAndTheWaveClears) {
    begin();
    image.word(player_record::at(0) + player_record::boss_health, static_cast<std::uint32_t>(-1));
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_wave_cleared; })) << "the wave clears without a fight";
    EXPECT_TRUE(stages.empty());
    EXPECT_FALSE(was_on);
    EXPECT_EQ(carried(), -1);
}

TEST_F(BossWaveLostTest, TheLastLifeLostInTheFightGoesToTheGameOverCheck) {
    image.word(player_record::at(0) + player_record::lives, 1);
    reach_stage(3);
    EXPECT_TRUE(run_until(
        [&] {
            if (s32(state_words::state) == flow::state_player_out) {
                return true;
            }
            enemy_onto_player();
            return false;
        },
        600))
        << "the game-over check takes the player out";
    EXPECT_EQ(s32(player_record::at(0) + player_record::lives), 0);
}

TEST_F(BossWaveLostTest, APoolFullAtTheDeathStillEndsTheFight) {
    begin();
    ASSERT_TRUE(run_until([&] {
        return fight_on() && stage() == 0 && s32(boss_explosions_left) > 0 && s16(boss_object() + object_record::health) <= 0;
    })) << "the death's chain runs";
    definitions.define(class_effect, 48, address_of::class9_behaviour); // a prop that never changes
    image.words(enemy_place, {0, 0, 0});
    while (call(object_create, Args().arg(class_effect).arg(definitions::class9_record::at(48)).arg(enemy_place)).v0_u32() != 0) {
    }
    ASSERT_TRUE(run_until([&] { return !fight_on(); }, 400)) << "a refused chain ends it";
    EXPECT_LE(ended_health, 0);
}

} // namespace
