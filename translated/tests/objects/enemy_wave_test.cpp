// A wave of enemies that move and attack, played out in game state (the
// fixture: harness/wave_play.h): burrowers (index 1 dropping and burrowing),
// prowlers, nesters laying spinners, hover nesters laying brooders, trail
// hunters, stalkers, cycle-out objects and class-3 prey. Every frame the
// fixture's invariants hold, the homing trails own one buffer each and the
// chasing types stay within 15 speed steps; in the end every family has
// moved, spinners fired, brooders brooded, trail hunters' trails turned
// towards the player, nesters laid and left, and the wave cleared with the
// score the kills paid.
#include "harness/wave_play.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

namespace {

using namespace harness::wave_play;

constexpr std::uint32_t wave_class0_routines[36] = {address_of::behaviour_burrower, address_of::behaviour_burrower,
    address_of::behaviour_burrower, address_of::behaviour_burrower, address_of::behaviour_burrower, address_of::behaviour_prowler,
    address_of::behaviour_prowler, address_of::behaviour_prowler, address_of::behaviour_prowler, address_of::behaviour_nester,
    address_of::behaviour_nester, address_of::behaviour_nester, address_of::behaviour_nester, address_of::behaviour_spinner,
    address_of::behaviour_spinner, address_of::behaviour_spinner, address_of::behaviour_spinner, address_of::behaviour_hover_nester,
    address_of::behaviour_hover_nester, address_of::behaviour_hover_nester, address_of::behaviour_hover_nester,
    address_of::behaviour_brooder, address_of::behaviour_brooder, address_of::behaviour_brooder, address_of::behaviour_brooder,
    address_of::behaviour_trail_hunter, address_of::behaviour_trail_hunter, address_of::behaviour_trail_hunter,
    address_of::behaviour_trail_hunter, address_of::behaviour_hover, address_of::behaviour_idle_30, address_of::behaviour_stalk8,
    address_of::behaviour_idle_32, address_of::behaviour_stalk16, address_of::behaviour_stalk16, address_of::behaviour_cycle_out};
// The types the wave sends (their companions 13-16 and 21-24 are laid).
constexpr std::uint8_t wave_sent_types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20, 25, 26, 27, 28, 31, 33, 35};
constexpr std::int32_t wave_base_speed = 20;
constexpr std::int16_t wave_speed_step = 2;
constexpr std::uint32_t wave_prey_index = 1;

enum WaveFamily {
    wave_burrowers,
    wave_prowlers,
    wave_nesters,
    wave_spinners,
    wave_hover_nesters,
    wave_brooders,
    wave_hunters,
    wave_stalk8,
    wave_stalk16,
    family_count
};
constexpr const char* wave_family_names[family_count] = {
    "burrowers", "prowlers", "nesters", "spinners", "hover nesters", "brooders", "trail hunters", "stalk8", "stalk16"};
int wave_family_of(std::uint8_t type) {
    if (type <= 4) {
        return wave_burrowers;
    }
    if (type <= 28) {
        return static_cast<int>(wave_prowlers) + (type - 5) / 4;
    }
    return type == 31 ? wave_stalk8 : type == 33 || type == 34 ? wave_stalk16 : -1;
}

class EnemyWaveTest : public WavePlay {
protected:
    void describe_wave(harness::WaveBuilder& w) override {
        for (const std::uint8_t type : wave_sent_types) {
            w.group({.kind = waves::kind_timed, .type = type, .cls = class_enemy, .amount = 400, .count = type <= 1 ? 2 : 1});
        }
        w.group({.kind = waves::kind_timed, .type = wave_prey_index, .cls = class_creature, .amount = 500, .count = 2});
    }
    void define_enemies() override {
        for (std::uint32_t type = 0; type < 36; ++type) {
            // Trail hunters stay quiet for their first 4000 units of the
            // wave: they hold out past that to fire.
            const bool hunter = wave_class0_routines[type] == address_of::behaviour_trail_hunter;
            harness::Definition d = definitions.define(class_enemy, type, wave_class0_routines[type])
                                        .score(static_cast<std::int16_t>(10 + type))
                                        .health(hunter ? 2000 : 250)
                                        .radius_source(30)
                                        .speed(wave_base_speed);
            for (std::uint32_t n = 1; n <= 9; ++n) {
                d.animation(n);
            }
            const std::uint32_t r = definitions::class0_record::at(type);
            image.half(r + object_definition::speed_spread, static_cast<std::uint16_t>(wave_speed_step));
            image.half(r + object_definition::turn_period, type == 31 ? 30 : 600); // the stalker turns soon after it appears
            // Spinners and brooders attack soon after the wave's quiet start:
            // enemies that shove each other apart leave the player a clear
            // line to them, and a brooder on a long period is shot before
            // its first brood.
            image.half(r + object_definition::attack_period, (type >= 13 && type <= 16) || (type >= 21 && type <= 24) ? 100 : 600);
        }
        harness::Definition prey =
            definitions.define(class_creature, wave_prey_index, address_of::class3_behaviour).radius_source(30).speed(15);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            prey.animation(n);
        }
        // The chaser a prey seized by a splitter or split by a shot becomes.
        harness::Definition chaser =
            definitions.define(class_creature, wave_prey_index + 4, address_of::class3_behaviour).radius_source(30).speed(15);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            chaser.animation(n);
        }
        for (std::uint32_t index = 4; index <= 8; ++index) {
            definitions.define(class_enemy_shot, index, address_of::class5_behaviour).speed(600).radius_source(10);
            image.word(definitions::class45_record::at(index) + definitions::record::lifetime, 1500);
        }
        definitions.define(class_prop, 11, address_of::class1_behaviour);
        // The props the fights leave: puffs, pop-ups, bursts, sparks, debris.
        for (const std::uint32_t index : {35u, collisions::bonus_popup_index, collisions::shot_burst_index,
                 collisions::oriented_effect_index, collisions::deflection_spark_index, collisions::hopping_debris_index}) {
            definitions.define(class_effect, index, address_of::class9_behaviour);
        }
        definitions.define(class_prop, collisions::enemy_leftover_prop_index, address_of::class1_behaviour);
        image.word(tuning_interval_word, 1000)
            .word(burrower_turn_factor_word, 100)
            .word(burrow_period_word, 30)
            .word(burrow_time_word, 1500)
            .word(burrow_speed_percent_word, 50)
            .word(stalk16_turn_time_word, 300)
            .word(prowler_turn_time_word, 300)
            .word(nester_turn_time_word, 400)
            .word(nester_free_turn_odds_word, 3)
            .word(nester_lay_delay_word, 1500)
            .word(hover_nester_lay_delay_word, 1500)
            .word(hover_nester_turn_time_word, 300)
            .word(hover_nester_companion_limit_word, 4)
            .word(spinner_turn_time_word, 300)
            .word(brooder_turn_time_word, 300)
            .word(brood_child_limit_word, 4)
            .word(trail_limit_word, 6)
            .word(trail_hunter_turn_time_word, 300)
            .word(creature_turn_time_word, 300)
            .word(creature_melt_time_word, 2000);
        image.string(prowler_animation_message, "prowler animation").string(creature_animation_message, "creature animation");
        for (std::uint32_t k = 0; k < trail_buffer::buffer_count; ++k) {
            image.byte(trail_buffer::in_use_bytes + k, 0);
        }
        for (std::int32_t p = 0; p < 2; ++p) {
            image.word(player_record::at(static_cast<std::uint32_t>(p)) + player_record::lives, 30);
        }
        // Prowlers deflect every shot and pay its points without dying: the
        // collision routine runs as it is, and what it pays for a prowler is
        // kept apart from the kills.
        // Tokens the player collects pay their bonus: kept apart too.
        fake_indirect(address_of::collide_class2_class3, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::int32_t before = s32(player_record::at(0) + player_record::score);
            collide_class2_class3(rdram, ctx);
            collected_points += s32(player_record::at(0) + player_record::score) - before;
        });
        fake_indirect(address_of::collide_class0_class4, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t enemy = talvex::a0(ctx);
            const std::int32_t before = s32(player_record::at(0) + player_record::score);
            collide_class0_class4(rdram, ctx);
            const std::uint8_t type = type_of(enemy);
            if (type >= 5 && type <= 8) {
                deflected_points += s32(player_record::at(0) + player_record::score) - before;
            }
        });
    }

    std::uint8_t type_byte(std::uint32_t o) const { return type_of(o); }
    std::int32_t bearing(std::uint32_t from, std::uint32_t to) const {
        const double dx = s32(to + object_record::pos_x) - static_cast<double>(s32(from + object_record::pos_x));
        const double dy = s32(to + object_record::pos_y) - static_cast<double>(s32(from + object_record::pos_y));
        return static_cast<std::int32_t>(std::lround(std::atan2(dy, dx) * 2048.0 / std::numbers::pi)) & 0xFFF;
    }
    static std::int32_t angle_between(std::int32_t a, std::int32_t b) {
        const std::int32_t d = (a - b) & 0xFFF;
        return d > 2048 ? 4096 - d : d;
    }

    void check_frame(int f) override {
        std::set<std::uint32_t> trail_buffers;
        int live_trails = 0;
        std::set<std::uint32_t> segment_buffers;
        nesters_now.clear();
        const std::uint32_t player = player_object();
        for (const std::uint32_t o : arena().listed()) {
            const std::uint8_t cls = image.read_byte(o + object_record::object_class);
            const std::int32_t x = s32(o + object_record::pos_x), y = s32(o + object_record::pos_y);
            if (cls == class_enemy) {
                const int family = wave_family_of(type_of(o));
                if (family >= 0) {
                    const auto last = positions.find(o);
                    if (last != positions.end() && (last->second.first != x || last->second.second != y)) {
                        moved[static_cast<std::size_t>(family)] = true;
                    }
                }
                const std::uint8_t type = type_of(o);
                if (type >= 13 && type <= 16) {
                    laid_spinners.insert(o);
                }
                if (type >= 21 && type <= 24) {
                    laid_brooders.insert(o);
                }
                if ((type >= 9 && type <= 12) || (type >= 17 && type <= 20)) {
                    nesters_seen.insert(o);
                    nesters_now.insert(o);
                }
            }
            positions[o] = {x, y};
            if (cls == class_enemy_shot) {
                const std::uint8_t index = type_of(o);
                if (index == 4) {
                    spinner_shots.insert(o);
                }
                if (index == 5 || index == 6) {
                    broods.insert(o);
                }
                if (image.read_word(o + object_record::behaviour) == address_of::homing_trail_update) {
                    ++live_trails;
                    const std::uint32_t buffer = image.read_word(o + trail_buffer::buffer);
                    ASSERT_TRUE(trail_buffers.insert(buffer).second) << "trail buffer shared, frame " << f;
                    ASSERT_EQ(image.read_byte(trail_buffer::in_use_bytes + (buffer - trail_buffer::buffers) / 192), 1u) << f;
                    const std::int16_t heading = s16(o + object_record::heading);
                    const auto last = trail_headings.find(o);
                    if (last != trail_headings.end() && last->second.first != heading && player != 0) {
                        ++trail_steers;
                        if (angle_between(heading & 0xFFF, bearing(o, player)) <
                            angle_between(last->second.first & 0xFFF, last->second.second)) {
                            ++trail_steers_toward;
                        }
                    }
                    trail_headings[o] = {heading, player != 0 ? bearing(o, player) : 0};
                    trails_seen.insert(o);
                }
            }
            if (cls == class_creature && image.read_word(o + segment_history::owned_buffer) != 0) {
                ASSERT_TRUE(segment_buffers.insert(image.read_word(o + segment_history::owned_buffer)).second) << f;
            }
        }
        // A nester gone with its health left after its visits.
        for (auto it = nesters_alive.begin(); it != nesters_alive.end();) {
            if (!nesters_now.contains(*it)) {
                nesters_left +=
                    s16(*it + object_record::health) > 0 && image.read_byte(*it + object_record::object_class) == class_free_slot;
                it = nesters_alive.erase(it);
            } else {
                ++it;
            }
        }
        nesters_alive.insert(nesters_now.begin(), nesters_now.end());
        int in_use = 0;
        for (std::uint32_t k = 0; k < trail_buffer::buffer_count; ++k) {
            in_use += image.read_byte(trail_buffer::in_use_bytes + k);
        }
        ASSERT_EQ(in_use, live_trails) << "frame " << f;
        ASSERT_LE(live_trails, 24);
        for (std::uint32_t type = 0; type < 5; ++type) {
            const std::uint32_t r = definitions::class0_record::at(type);
            ASSERT_LE(s16(r + object_definition::current_speed), wave_base_speed + 15 * wave_speed_step)
                << "type " << type << ", frame " << f;
        }
        max_speed = std::max<std::int32_t>(max_speed, s16(definitions::class0_record::at(0) + object_definition::current_speed));
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy && type_of(o) == 1 &&
                image.read_byte(o + object_record::animation) == 7) {
                burrowed = true;
            }
        }
    }

    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> positions;
    std::array<bool, family_count> moved {};
    std::set<std::uint32_t> laid_spinners, laid_brooders, nesters_seen, spinner_shots, broods, trails_seen;
    std::set<std::uint32_t> nesters_now, nesters_alive;
    int nesters_left = 0;
    std::map<std::uint32_t, std::pair<std::int16_t, std::int32_t>> trail_headings;
    std::int64_t deflected_points = 0;
    std::int64_t collected_points = 0; // token bonuses
    int trail_steers = 0;
    int trail_steers_toward = 0;
    std::int32_t max_speed = 0;
    bool burrowed = false;
};

TEST_F(EnemyWaveTest, AWaveOfEnemiesThatMoveAndAttackPlaysOut) {
    // The families' own behaviour is watched here: the player, shielded,
    // outlives their contacts and shots.
    shielded = true;
    // A brood that reaches the player is spent at the contact, within the
    // frame it was laid in: the contact counts it too.
    fake_indirect(address_of::collide_class2_class5, [this](std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t shot = talvex::a1(ctx);
        if (type_of(shot) == 5 || type_of(shot) == 6) {
            broods.insert(shot);
        }
        collide_class2_class5(rdram, ctx);
    });
    // A trail hunter that seizes a prey stands in its seizing animation for
    // good and never fires: that seizure has tests of its own, so here the
    // hunters let the prey pass (every other enemy-creature contact runs).
    fake_indirect(address_of::collide_class0_class3, [this](std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint8_t hunter = type_of(talvex::a0(ctx));
        if (hunter >= 25 && hunter <= 28) {
            talvex::ret_u32(ctx, 0);
            return;
        }
        collide_class0_class3(rdram, ctx);
    });
    begin();
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_wave_cleared; }, 12000));
    ASSERT_FALSE(HasFatalFailure());
    for (int family = 0; family < family_count; ++family) {
        EXPECT_TRUE(moved[static_cast<std::size_t>(family)]) << wave_family_names[family] << " moved";
    }
    EXPECT_FALSE(spinner_shots.empty()) << "spinners fired";
    EXPECT_FALSE(broods.empty()) << "brooders brooded";
    EXPECT_FALSE(trails_seen.empty()) << "trail hunters fired trails";
    EXPECT_GT(trail_steers_toward, trail_steers / 2) << "the trails turned towards the player";
    EXPECT_FALSE(laid_spinners.empty()) << "nesters laid spinners";
    EXPECT_FALSE(laid_brooders.empty()) << "hover nesters laid brooders";
    EXPECT_GT(nesters_left, 0) << "nesters left after their visits";
    EXPECT_TRUE(burrowed) << "index 1 went underground";
    EXPECT_GT(max_speed, wave_base_speed) << "the chasing types sped up";
    EXPECT_EQ(s32(player_record::at(0) + player_record::score), killed_points + deflected_points + collected_points);

    char text[256];
    std::snprintf(text, sizeof text, "frames %d\nkills %d\nscore %d\nclock %d\ntrails %zu\nshots %zu\nbroods %zu\n", driver->frames(),
        kills, s32(player_record::at(0) + player_record::score), s32(clock::game_time), trails_seen.size(), spinner_shots.size(),
        broods.size());
    harness::expect_golden("enemy_wave_state", text);
}

// The title's demo: the same wave with pick-ups, in game state 6 with no
// pad input for 1000 frames (25000 units). The real pilot chooses the
// player's velocity every frame: one of the eight directions at the
// movement speed, a flight from a near threat bent toward a goal by at
// most 768, or none; never more than 768 from the flee angle of a near
// threat. The aim stage fires at the enemy the pilot returns when it is
// in range; the player stays in the arena and kills.
class DemoPilotTest : public EnemyWaveTest {
protected:
    static constexpr std::uint32_t demo_pickup_kind = 3;
    static constexpr int demo_frames = 1000;
    static constexpr std::int32_t pilot_range_squared = 1976836; // the aim stage's range, in steps of 32 squared

    void describe_wave(harness::WaveBuilder& w) override {
        EnemyWaveTest::describe_wave(w);
        w.group({.kind = waves::kind_timed, .type = demo_pickup_kind, .cls = class_pickup, .amount = 300, .count = 4});
    }
    void define_enemies() override {
        EnemyWaveTest::define_enemies();
        harness::Definition pickup = definitions.define(class_pickup, demo_pickup_kind, address_of::pickup_update).radius_source(20);
        pickup.animation(1).animation(3).no_animation(9);
        image.half(definitions::class7_record::at(demo_pickup_kind) + definitions::record::value_10, 400);
        image.word(waves::class7_spawn_tuning_word, 1);
    }
    void SetUp() override {
        EnemyWaveTest::SetUp();
        input = [] { return harness::PadInput {}; };
        fake_indirect(address_of::player_demo_pilot, [this](std::uint8_t* rdram, cpu_context* ctx) { pilot(rdram, ctx); });
    }

    static std::int32_t off_by(std::int32_t a, std::int32_t b) {
        const std::int32_t d = (a - b) & 0xFFF;
        return d > 2048 ? 4096 - d : d;
    }
    // The real pilot, then its choice checked against the positions it saw.
    void pilot(std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t self = talvex::a1(ctx);
        const std::uint32_t vx_at = talvex::a2(ctx), vy_at = talvex::a3(ctx);
        const std::int32_t speed = talvex::arg_s32(rdram, ctx, 4);
        const std::int32_t vx0 = s32(vx_at), vy0 = s32(vy_at);
        player_demo_pilot(rdram, ctx);
        const auto enemy = static_cast<std::uint32_t>(ctx->r[talvex::r_v0]);
        ++pilot_calls;
        const auto trig = [&](void (*routine)(std::uint8_t*, cpu_context*), std::int32_t a) {
            return talvex::call(rdram, ctx, routine, a).v0_s32();
        };
        const auto bearing = [&](std::uint32_t to) {
            return talvex::call(rdram, ctx, korvalis::by_address::fixed_atan2,
                s32(to + object_record::pos_y) - s32(self + object_record::pos_y),
                s32(to + object_record::pos_x) - s32(self + object_record::pos_x))
                .v0_s32();
        };
        const auto steps_to = [&](std::uint32_t o) {
            const std::int32_t sx = (s32(o + object_record::pos_x) - s32(self + object_record::pos_x)) / 32;
            const std::int32_t sy = (s32(o + object_record::pos_y) - s32(self + object_record::pos_y)) / 32;
            return sx * sx + sy * sy;
        };
        const auto nearest = [&](std::uint8_t cls, std::uint32_t below) {
            talvex::GuestStackFrame frame(rdram, ctx, 0, 1);
            return frame
                .call(korvalis::by_address::object_find_nearest, self + object_record::pos_x, std::uint32_t {cls}, 0u, below, 0xDEADu)
                .v0_u32();
        };
        // The threat: the first near one of the enemy, the arena object and
        // the enemy shot nearest to the player.
        std::optional<std::int32_t> flee;
        for (const std::uint32_t o : {enemy, nearest(class_prop, 16), nearest(class_enemy_shot, 11)}) {
            if (o != 0 && steps_to(o) < 8649) {
                flee = (bearing(o) + 2304) & 0xE00;
                break;
            }
        }
        const std::int32_t vx = s32(vx_at), vy = s32(vy_at);
        const auto heads = [&](std::int32_t d) {
            return vx == speed * trig(korvalis::by_address::fixed_cos, d & 0xFFF) / 4096 &&
                vy == speed * trig(korvalis::by_address::fixed_sin, d & 0xFFF) / 4096;
        };
        std::optional<std::int32_t> g;
        if (vx != vx0 || vy != vy0) {
            for (std::int32_t d = 0; d < 4096 && !g; d += 512) {
                if (heads(d)) {
                    g = d;
                }
            }
            // A flight bent toward a goal: within 768 of the flee angle.
            for (std::int32_t d = -768; flee && !g && d <= 768; ++d) {
                if (heads(*flee + d)) {
                    g = (*flee + d) & 0xFFF;
                    ++bent;
                }
            }
            EXPECT_TRUE(g.has_value()) << "(" << vx << ", " << vy << ") at speed " << speed << " is no chosen direction";
            ++directions[g.value_or(-1) & ~511];
        } else {
            ++stood;
        }
        if (flee) {
            EXPECT_TRUE(g.has_value()) << "a threat always moves the pilot";
            if (g) {
                EXPECT_LE(off_by(*g, *flee), 768) << "fleeing a near threat";
            }
            ++fled;
        }
        expected_aim.reset();
        if (enemy != 0) {
            EXPECT_EQ(image.read_byte(enemy + object_record::object_class), class_enemy);
            if (steps_to(enemy) < pilot_range_squared) {
                const std::int32_t a = (bearing(enemy) + 256) & 0xE00;
                expected_aim = talvex::call(rdram, ctx, korvalis::by_address::fixed_atan2, trig(korvalis::by_address::fixed_sin, a),
                    trig(korvalis::by_address::fixed_cos, a))
                                   .v0_s32();
            }
        }
        talvex::ret_u32(ctx, enemy);
    }

    void check_frame(int f) override {
        EnemyWaveTest::check_frame(f);
        if (const std::uint32_t p = player_object(); p != 0) {
            ASSERT_LE(std::abs(s32(p + object_record::pos_x)), 30000) << "inside the arena; frame " << f;
            ASSERT_LE(std::abs(s32(p + object_record::pos_y)), 30000) << "inside the arena; frame " << f;
        }
        if (expected_aim) {
            EXPECT_EQ(s32(players::aim_angle_word), *expected_aim) << "the aim stage fires at the pilot's enemy; frame " << f;
            ++aimed;
            expected_aim.reset();
        }
    }

    int pilot_calls = 0;
    int stood = 0;
    int fled = 0;
    int aimed = 0;
    int bent = 0;
    std::map<std::int32_t, int> directions;
    std::optional<std::int32_t> expected_aim;
};

TEST_F(DemoPilotTest, TheDemoPlaysItself) {
    shielded = true;
    begin();
    image.word(state_words::state, flow::state_demo);
    // The demo plays until its wave ends it (the play code leaves state 6);
    // the pilot flies the player while the wave runs (sub-state 3).
    int played = 0;
    for (int i = 0; i < demo_frames && !HasFatalFailure(); ++i) {
        played += s32(state_words::state) == flow::state_demo && driver->substate() == flow::play_running ? 1 : 0;
        frame();
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(s32(clock::game_time), static_cast<std::int32_t>(start_clock + demo_frames * frame_units));
    EXPECT_GT(played, demo_frames / 4);
    EXPECT_GT(pilot_calls, played * 9 / 10) << "the pilot moves the player in play";
    EXPECT_GT(fled, 0) << "near enemies were fled";
    EXPECT_GT(directions.size(), 4u) << "the pilot went many ways";
    EXPECT_GT(aimed, 0);
    EXPECT_GT(kills, 0);

    std::string text = "frames " + std::to_string(driver->frames()) + "\nkills " + std::to_string(kills) + "\nscore " +
        std::to_string(s32(player_record::at(0) + player_record::score)) + "\nstood " + std::to_string(stood) + "\nfled " +
        std::to_string(fled) + "\naimed " + std::to_string(aimed) + "\nbent " + std::to_string(bent) + "\ndirections";
    for (const auto& [g, n] : directions) {
        text += " " + std::to_string(g) + ":" + std::to_string(n);
    }
    text += "\n";
    harness::expect_golden("demo_played", text);
}

} // namespace
