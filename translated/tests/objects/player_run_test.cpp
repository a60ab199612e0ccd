// A scripted player in a running arena: it walks, stands into its fidget
// and fires every weapon; its shots ramp up to their target speed and expire
// by their lifetime; the player's and the pool's invariants hold every frame.
#include "player_test.h"

#include <cstdlib>
#include <set>
#include <utility>

namespace {

using namespace player_tests;
using harness::ArenaScenario;

constexpr std::uint32_t shot_lifetime = 600;

class PlayerRunTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        for (std::uint32_t type = 0; type < 4; ++type) {
            image.word(definitions::class45_record::at(type) + definitions::record::lifetime, shot_lifetime);
        }
        call(collision_table_init);
    }

    // One frame: the script's input, the arena's passes, then the checks.
    void frame() {
        players->run(arena(), 1);
        const int f = arena().frames_run();
        ASSERT_EQ(s32(player + object_record::pos_z), players::hover_height) << f;
        const std::int32_t edge = arena_half_width - s16(player + object_record::radius);
        ASSERT_LE(std::abs(s32(player + object_record::pos_x)), edge) << f;
        ASSERT_LE(std::abs(s32(player + object_record::pos_y)), edge) << f;
        const std::int32_t direction = s32(record + player_record::fire_direction);
        ASSERT_TRUE(direction >= 0 && direction <= 8) << f;
        const std::int32_t acceleration = s32(record + player_record::acceleration);
        ASSERT_TRUE(acceleration >= 0 && acceleration <= 256) << f;
        ASSERT_GE(s32(record + player_record::shake_meter), 0) << f;
        for (const std::uint32_t shot : shots()) {
            const std::uint32_t age = clock_now() - image.read_word(shot + object_record::stamp);
            // Its behaviour ran one frame time ago and found it younger than
            // its lifetime, or it would be gone.
            ASSERT_LT(age - frame_time, shot_lifetime) << "a shot outlived its lifetime, frame " << f;
            const std::uint32_t type = image.read_byte(image.read_word(shot + object_record::definition) + definitions::record::index);
            seen_types.insert(type);
            if (type == 0) {
                const std::int32_t speed = s32(shot + object_record::speed);
                const std::int32_t target = s32(shot + object_record::private_54);
                ASSERT_LE(speed, target) << f;
                if (age > 100 + frame_time) { // older than 100 units when its behaviour ran
                    ASSERT_EQ(speed, target) << "ramped up after 100 units, frame " << f;
                    ramped.insert(shot);
                }
            }
            ever.insert({shot, image.read_word(shot + object_record::stamp)}); // slots are reused
        }
    }
    void frames(int n) {
        for (int i = 0; i < n && !HasFatalFailure(); ++i) {
            frame();
        }
    }

    std::set<std::uint32_t> seen_types;
    std::set<std::uint32_t> ramped;
    std::set<std::pair<std::uint32_t, std::uint32_t>> ever; // {slot, creation time} of every shot seen
};

TEST_F(PlayerRunTest, AScriptedPlayerWalksStandsIntoItsFidgetAndFiresEveryWeapon) {
    // Walk right for 10 frames (100 x 20 units each).
    players->hold(0, {.held = controllers::game_right}, 10);
    frames(10);
    EXPECT_EQ(s32(player + object_record::pos_x), 10 * player_speed * static_cast<std::int32_t>(frame_time));
    EXPECT_EQ(animation(player), players::animation_moving);

    // Stand: the standing animation at once, a fidget 2000 units on.
    const std::uint32_t walked_to = image.read_word(player + object_record::pos_x);
    players->idle(0, 110);
    frame();
    EXPECT_EQ(animation(player), players::animation_standing);
    const std::uint32_t stood_at = image.read_word(player + object_record::stamp);
    frames(109);
    EXPECT_EQ(image.read_word(player + object_record::pos_x), walked_to) << "standing still";
    EXPECT_GT(image.read_word(player + object_record::stamp), stood_at + 2000) << "the fidget restamped the player";
    EXPECT_EQ(image.read_word(player + object_record::frame_callback), address_of::anim_end_swap_animation);

    // Every weapon: the basic one and weapons 0 to 4, firing up for a few
    // frames each while walking down.
    for (const std::int32_t weapon : {-1, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(weapon);
        image.word(record + player_record::weapon_kind, static_cast<std::uint32_t>(weapon)).word(record + player_record::weapon_shots, 0);
        const std::size_t before = ever.size();
        players->hold(0, {.held = controllers::game_down | controllers::game_second_up}, 20);
        frames(20);
        EXPECT_GT(ever.size(), before) << "the weapon fired";
    }
    EXPECT_EQ(seen_types, (std::set<std::uint32_t> {0, 1, 2, 3}));
    EXPECT_FALSE(ramped.empty());

    // Shots expire by their lifetime.
    players->idle(0, 40);
    frames(40);
    EXPECT_TRUE(shots().empty());
}

} // namespace
