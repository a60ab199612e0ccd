// Every pair of the collision table whose routine is a contact of the player
// character, the props, the creatures, the enemy shots, the boss or the
// enemies among themselves, met in a played wave (the fixture:
// harness/wave_play.h). The player stands still; the test brings each pair
// together in the arena and the real collision pass meets it through the
// table. A pass-through counter at each routine's address sees every call
// and checks the call's effect on that frame. Every frame: the fixture's
// invariants, the token tallies equal to the live tokens of each type, the
// token bonus in {0, 1000 ... 5000} and a block never moved.
#include "harness/wave_play.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

using namespace harness::wave_play;

// The objects the test places do nothing of their own: the stand-in behaviour.
constexpr std::uint32_t still_behaviour = 0x80400300u;
constexpr std::uint32_t shot_spent = 0x20;
constexpr std::uint32_t second_removed = 0x20;
constexpr std::uint32_t enemy_turn_flag = 0x2;
constexpr std::uint32_t hurt_spell_flag = 0x4000;
constexpr std::uint8_t token_split_animation = 3;
constexpr std::int16_t placed_radius_source = 30;
constexpr std::int16_t placed_health = 300;
constexpr int meet_bound = 30;  // frames a placed pair has to meet
constexpr int hurt_bound = 300; // frames for a pair that hurts the player

// One pair: its routine's address and the classes of its two parties.
struct MetPair {
    const char* name;
    std::uint32_t address;
    translated_func* routine;
};

class CollisionPairsWaveTest : public WavePlay {
protected:
    void describe_wave(harness::WaveBuilder& w) override {
        // Two enemies far off that stand still keep the wave running.
        w.group({.kind = waves::kind_timed, .type = 1, .cls = class_enemy, .amount = 100, .count = 2});
    }
    void define_enemies() override {
        definitions.define(class_enemy, 1, address_of::behaviour_idle_spare).score(10).health(placed_health).radius_source(30);
        for (const std::uint32_t type : {2u, 3u, 7u}) {
            still(class_enemy, type).score(50).health(placed_health);
        }
        for (const std::uint32_t type : {8u, 12u, 14u}) {
            still(class_prop, type);
        }
        for (const std::uint32_t type : {0u, 1u}) {
            still(class_creature, type).score(100);
        }
        still(class_creature, 4); // the chaser a split token of type 0 becomes
        for (const std::uint32_t type : {1u, 7u, 8u}) {
            still(class_enemy_shot, type);
        }
        still(class_pickup, 2);
        still(class_boss, 0).health(placed_health);
        still(class_player, 1);
        image.word(collisions::height_threshold_word, 1000).word(collisions::bonus_popup_offset_word, 300);
        for (const std::uint32_t n : {9u, collisions::bonus_popup_index, collisions::swallow_effect_index, collisions::shot_burst_index,
                 collisions::oriented_effect_index, collisions::deflection_spark_index, 35u, 129u, 143u}) {
            definitions.define(class_effect, n, address_of::class9_behaviour);
        }
        definitions.define(class_prop, collisions::enemy_leftover_prop_index, still_behaviour);
    }
    harness::Definition still(std::uint8_t cls, std::uint32_t type) {
        harness::Definition d = definitions.define(cls, type, still_behaviour).radius_source(placed_radius_source);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        return d;
    }

    void SetUp() override {
        WavePlay::SetUp();
        fake_indirect(still_behaviour, [](std::uint8_t*, cpu_context*) {});
        input = [] { return harness::PadInput {}; };
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            fake_indirect(pairs[i].address, [this, i](std::uint8_t* rdram, cpu_context* ctx) { pass_through(i, rdram, ctx); });
        }
    }

    // The counter at a routine's address: the parties before, the real
    // routine, then the effect the test expects of this pair.
    void pass_through(std::size_t i, std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t a = talvex::a0(ctx), b = talvex::a1(ctx);
        const Snapshot sa = snap(a), sb = snap(b);
        const std::int32_t score_before = s32(player_record::at(0) + player_record::score);
        const std::int16_t tally_before = s16(class3_live_count(type_of(b)));
        pairs[i].routine(rdram, ctx);
        const std::uint32_t result = static_cast<std::uint32_t>(ctx->r[talvex::r_v0]);
        ++met[i];
        if (!watched(a, b)) {
            return;
        }
        const Snapshot na = snap(a), nb = snap(b);
        bool effect = false;
        switch (i) {
        case 0: // enemies shove each other apart
        case 9: // the two players push each other apart
            effect = distance(na, nb) > distance(sa, sb);
            break;
        case 1: // the pad pushes the enemy out and turns it
            effect = (image.read_word(a + object_record::flags) & enemy_turn_flag) != 0;
            break;
        case 2:  // the enemy hurts the player
        case 11: // the enemy shot hurts the player and goes
            effect = nb.health < sb.health && (i == 2 || result == second_removed);
            break;
        case 3: // the beam seizes the token
            effect = nb.animation != 0;
            break;
        case 4: // enemies and enemy shots pass through each other
            effect = result == 0 && na.health == sa.health && nb.health == sb.health;
            break;
        case 5: // the boss never moves; the enemy takes the whole push
            effect = nb.x == sb.x && nb.y == sb.y && distance(na, nb) > distance(sa, sb);
            break;
        case 6: // the bumper never moves and pushes the player
            effect = na.x == sa.x && na.y == sa.y && (nb.x != sb.x || nb.y != sb.y);
            break;
        case 7: // a prop pushes the token off and turns it
            effect = (image.read_word(b + object_record::flags) & enemy_turn_flag) != 0;
            break;
        case 8: // a type-7 shot wrecks the prop and is spent
            effect = result == shot_spent && (na.animation != sa.animation || na.remove != 0);
            break;
        case 10: // the token is collected: paid, its tally lowered
            effect = result == second_removed && s32(player_record::at(0) + player_record::score) > score_before &&
                s16(class3_live_count(type_of(b))) == tally_before - 1;
            break;
        case 12: // the pick-up sets the weapon
            effect = s32(player_record::at(0) + player_record::weapon_kind) == 2;
            break;
        case 13: // the boss pushes the player off and hurts it
            effect = na.health < sa.health && nb.x == sb.x;
            break;
        case 14: // a type-8 shot splits the token
            effect = na.animation == token_split_animation;
            break;
        default:
            break;
        }
        if (effect) {
            effected[i] = driver->frames() + 1;
        }
    }
    struct Snapshot {
        std::int32_t x, y;
        std::int16_t health;
        std::uint8_t animation;
        std::uint8_t remove;
    };
    Snapshot snap(std::uint32_t o) const {
        return {s32(o + object_record::pos_x), s32(o + object_record::pos_y), s16(o + object_record::health),
            image.read_byte(o + object_record::animation), image.read_byte(o + object_record::remove)};
    }
    static std::int64_t distance(const Snapshot& a, const Snapshot& b) {
        const std::int64_t dx = a.x - b.x, dy = a.y - b.y;
        return dx * dx + dy * dy;
    }
    bool watched(std::uint32_t a, std::uint32_t b) const { return staged.count(a) != 0 || staged.count(b) != 0; }

    // Places an object of the test's definitions beside the player (dx, dy).
    std::uint32_t put(std::uint8_t cls, std::uint32_t type, std::int32_t dx, std::int32_t dy) {
        const std::uint32_t p = player_object();
        const std::uint32_t o = arena().place(
            cls, type, {s32(p + object_record::pos_x) + dx, s32(p + object_record::pos_y) + dy, s32(p + object_record::pos_z)});
        image.half(o + object_record::health, static_cast<std::uint16_t>(placed_health));
        // Counted as the spawns count them.
        for (const auto& [counted, tally] : {std::pair {class_enemy, class0_live_count(type)},
                 std::pair {class_prop, class1_live_count(type)}, std::pair {class_creature, class3_live_count(type)}}) {
            if (cls == counted) {
                image.half(tally, static_cast<std::uint16_t>(s16(tally) + 1));
            }
        }
        staged.insert(o);
        if (cls == class_prop && type == 14) {
            blocks[o] = {s32(o + object_record::pos_x), s32(o + object_record::pos_y)};
        }
        return o;
    }
    // Frames until the pair's routine has been met with its effect.
    void meet(std::size_t i, int bound = meet_bound) {
        EXPECT_TRUE(run_until([&] { return effected[i] != 0; }, bound)) << pairs[i].name << " met with its effect";
        staged.clear();
    }

    void check_frame(int f) override {
        std::map<std::uint8_t, int> tokens;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_creature && image.read_byte(o + object_record::remove) == 0 &&
                type_of(o) < 4) {
                ++tokens[type_of(o)];
            }
        }
        for (std::uint8_t t = 0; t < 4; ++t) {
            ASSERT_EQ(s16(class3_live_count(t)), tokens[t])
                << "the tally of token type " << int(t) << " counts its live tokens; frame " << f;
        }
        for (const auto& [o, at] : blocks) {
            if (image.read_byte(o + object_record::object_class) != class_prop) {
                continue; // its slot went to another object
            }
            ASSERT_EQ(s32(o + object_record::pos_x), at.first) << "a block never moves; frame " << f;
            ASSERT_EQ(s32(o + object_record::pos_y), at.second) << "a block never moves; frame " << f;
        }
        const std::int32_t bonus = s32(game_record::field(collisions::token_bonus));
        ASSERT_TRUE(bonus == 0 || (bonus >= 1000 && bonus <= 5000 && bonus % 1000 == 0)) << bonus << ", frame " << f;
    }

    std::array<MetPair, 15> pairs {{
        {"enemy-enemy", address_of::collide_class0_class0, collide_class0_class0},
        {"enemy-prop", address_of::collide_class0_class1, collide_class0_class1},
        {"enemy-player", address_of::collide_class0_class2, collide_class0_class2},
        {"enemy-creature", address_of::collide_class0_class3, collide_class0_class3},
        {"enemy-enemy shot", address_of::collide_class0_class5, collide_class0_class5},
        {"enemy-boss", address_of::collide_class0_class8, collide_class0_class8},
        {"prop-player", address_of::collide_class1_class2, collide_class1_class2},
        {"prop-creature", address_of::collide_class1_class3, collide_class1_class3},
        {"prop-enemy shot", address_of::collide_class1_class5, collide_class1_class5},
        {"player-player", address_of::collide_class2_class2, collide_class2_class2},
        {"player-creature", address_of::collide_class2_class3, collide_class2_class3},
        {"player-enemy shot", address_of::collide_class2_class5, collide_class2_class5},
        {"player-pick-up", address_of::collide_class2_class7, collide_class2_class7},
        {"player-boss", address_of::collide_class2_class8, collide_class2_class8},
        {"creature-enemy shot", address_of::collide_class3_class5, collide_class3_class5},
    }};
    std::array<int, 15> met {};
    std::array<int, 15> effected {};
    std::set<std::uint32_t> staged;
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> blocks; // where each block was placed
};

TEST_F(CollisionPairsWaveTest, EveryCollisionPairIsMetInAPlayedWaveWithItsEffect) {
    begin();
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_running && player_object() != 0; }, 200));
    run_until([] { return false; }, 5);
    constexpr std::int32_t far = 6000; // away from the player, for the pairs without it

    put(class_enemy, 2, far, 0);
    put(class_enemy, 3, far + 100, 0);
    meet(0);
    put(class_enemy, 2, -far, 0);
    put(class_prop, 8, -far, 0);
    meet(1);
    put(class_enemy, 7, 0, far);
    put(class_creature, 0, 0, far);
    meet(3);
    put(class_enemy, 2, far, far);
    put(class_enemy_shot, 1, far, far);
    meet(4);
    put(class_enemy, 2, -far, -far + 100);
    put(class_boss, 0, -far, -far);
    meet(5);
    put(class_prop, 12, far, -far);
    put(class_creature, 1, far + 100, -far);
    meet(7);
    put(class_prop, 12, -far, far);
    put(class_enemy_shot, 7, -far, far);
    meet(8);

    // The player's pairs, its shield off.
    shielded = false;
    const auto fresh = [&] {
        // Health for a hit, and the spell after the last hit over.
        image.half(player_object() + object_record::health, 2000);
        image.word(player_object() + object_record::flags, image.read_word(player_object() + object_record::flags) & ~hurt_spell_flag);
    };
    fresh();
    image.word(players::power_up_active_word, 0);
    image.word(player_object() + object_record::flags, image.read_word(player_object() + object_record::flags) & ~players::flag_power_up);
    put(class_pickup, 2, 0, 0);
    meet(12);
    put(class_creature, 0, 0, 100);
    meet(10);
    put(class_prop, 14, 0, 150);
    meet(6);
    put(class_player, 1, 100, 0);
    meet(9);
    put(class_enemy_shot, 1, 0, 0);
    meet(11);
    fresh();
    put(class_enemy, 2, 0, 100);
    meet(2, hurt_bound);
    fresh();
    put(class_boss, 0, 0, 150);
    meet(13, hurt_bound);
    put(class_creature, 0, -far / 2, far / 2);
    put(class_enemy_shot, 8, -far / 2, far / 2);
    meet(14);

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_GT(met[i], 0) << pairs[i].name << " met";
        EXPECT_NE(effected[i], 0) << pairs[i].name << " had its effect";
    }

    // The end state, kept as a regression check.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint32_t address, std::uint32_t size) {
        for (const std::uint8_t b : image.read_bytes(address, size)) {
            hash = (hash ^ b) * 0x100000001B3ull;
        }
    };
    add(player_record::at(0), player_record::size);
    add(object_pool, object_pool_slots * object_record::size);
    add(game_record::base, 0x128);
    std::string text = "frames " + std::to_string(driver->frames()) + "\n";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        text += std::string(pairs[i].name) + " met " + std::to_string(met[i]) + " effect at frame " + std::to_string(effected[i]) + "\n";
    }
    char line[64];
    std::snprintf(line, sizeof line, "state fnv1a64 %016llx\n", static_cast<unsigned long long>(hash));
    harness::expect_golden("collision_pairs_wave_state", text + line);
}

} // namespace
