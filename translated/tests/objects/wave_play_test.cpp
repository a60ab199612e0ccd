// A wave of enemies that stand still, played out in game state (the
// fixture: harness/wave_play.h): the kills are paid, a death saves the wave
// with its survivors, and players taking turns get their own waves back.
#include "harness/wave_play.h"

#include <cstdio>

namespace {

using namespace harness::wave_play;

struct EnemyType {
    std::uint8_t type;
    std::int16_t score;
    std::int16_t health;
};
// An exploding type (a blast), a nesting parent (shake and debris) and a
// type whose end scatters debris; their health is above the player's, so an
// enemy that hits the player survives the exchange.
constexpr EnemyType enemy_types[] = {{1, 100, 300}, {10, 250, 500}, {29, 75, 400}};

class WavePlayTest : public WavePlay {
protected:
    void describe_wave(harness::WaveBuilder& w) override {
        w.music(4, 0)
            .group({.kind = waves::kind_timed, .type = 10, .cls = class_enemy, .amount = 300, .count = 3})
            .group({.kind = waves::kind_timed, .type = 29, .cls = class_enemy, .amount = 1500, .count = 2})
            .group({.kind = waves::kind_trickle, .type = 1, .cls = class_enemy, .amount = 1, .count = 4});
    }
    void define_enemies() override {
        for (const EnemyType& e : enemy_types) {
            definitions.define(class_enemy, e.type, address_of::behaviour_idle_spare).score(e.score).health(e.health).radius_source(30);
        }
    }
};

TEST_F(WavePlayTest, TheWavePlaysOutAndEverythingKilledIsPaid) {
    begin();
    EXPECT_EQ(image.read_bytes(wave_record::field(0), wave_record::size), wave.record()) << "the wave file became the wave record";
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_wave_cleared; }));
    EXPECT_EQ(driver->director_result(), 0);
    EXPECT_GT(kills, 0);
    EXPECT_EQ(s32(player_record::at(0) + player_record::score), killed_points);
    EXPECT_EQ(s32(player_record::at(0) + player_record::lives), start_lives) << "nobody touched the player";
    EXPECT_EQ(hits, 0);

    // The celebration: the player takes its leaving pose and play goes on
    // to the next level.
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_next_level; }, 100));
    EXPECT_EQ(image.read_byte(player_object() + object_record::animation), 3);

    // The whole end state, kept as a regression check.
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
    std::snprintf(text, sizeof text, "frames %d\nkills %d\nscore %d\nclock %d\nstate fnv1a64 %016llx\n", driver->frames(), kills,
        s32(player_record::at(0) + player_record::score), s32(clock::game_time), static_cast<unsigned long long>(hash));
    harness::expect_golden("wave_play_state", text);
}

TEST_F(WavePlayTest, ADeathCostsOneLifeSavesTheWaveAndTheSurvivorsComeBack) {
    begin();
    ASSERT_TRUE(run_until([&] { return enemies().size() >= 3; }));
    const std::map<std::uint8_t, int> before = inserted(wave_bytes());
    const std::map<std::uint8_t, int> survivors = force_death();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(seen_substates.contains(flow::play_life_lost));
    EXPECT_EQ(s32(player_record::at(0) + player_record::lives), start_lives - 1);
    EXPECT_EQ(s32(state_words::state), flow::state_play);
    ASSERT_FALSE(survivors.empty());
    // The saved wave holds every survivor in an inserted group beside what
    // the wave still had to send, and it is the wave play resumes with.
    const std::vector<std::uint8_t> saved = saved_wave(0);
    std::map<std::uint8_t, int> expected = before;
    for (const auto& [type, n] : survivors) {
        expected[type] += n;
    }
    EXPECT_EQ(inserted(saved), expected);
    EXPECT_EQ(wave_bytes(), saved);
    // The survivors are spawned again, and the wave still plays out.
    int total = 0;
    for (const auto& [type, n] : survivors) {
        total += n;
    }
    EXPECT_TRUE(run_until([&] { return static_cast<int>(enemies().size()) >= total; }, 400)) << "the survivors came back";
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_wave_cleared; }));
    EXPECT_EQ(s32(player_record::at(0) + player_record::score), killed_points);
    EXPECT_EQ(hits, 1);
}

TEST_F(WavePlayTest, PlayersTakingTurnsGetTheirOwnWavesBack) {
    players->game(2, flow::play_mode_two_players);
    image.word(player_record::at(0) + flow::player_start_level_index, 0);
    begin();
    ASSERT_TRUE(run_until([&] { return enemies().size() >= 2; }));
    force_death();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(current(), 1) << "the turn passed";
    const std::vector<std::uint8_t> first = saved_wave(0);
    EXPECT_EQ(wave_bytes(), wave.record()) << "the second player begins the wave afresh";

    ASSERT_TRUE(run_until([&] { return enemies().size() >= 1; }));
    force_death();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(current(), 0) << "the turn came back";
    const std::vector<std::uint8_t> second = saved_wave(1);
    EXPECT_EQ(saved_wave(0), first) << "the second player's turn left the first one's wave alone";
    EXPECT_EQ(wave_bytes(), first) << "the first player's wave is back as it was saved";
    EXPECT_EQ(inserted(second).empty(), false) << "the second player's survivors were saved";
    EXPECT_EQ(s32(player_record::at(0) + player_record::lives), start_lives - 1);
    EXPECT_EQ(s32(player_record::at(1) + player_record::lives), start_lives - 1);
}

} // namespace
