// Enemies that aim at the current player while there is no player object
// (the player record's object word 0): nothing aims, chases, fires or
// steers that frame, and every one keeps its heading and motion.
#include "enemy_families_test.h"

#include <functional>
#include <string>

namespace {

using namespace enemy_test;

// Adds no state or set-up of its own; the arena, the definitions and the make, run and
// request_turn helpers are inherited from EnemyFamiliesTest.
class EnemyWithoutPlayerTest : public EnemyFamiliesTest {};

TEST_F(EnemyWithoutPlayerTest, NothingAimsAtAMissingPlayerAndMotionIsKept) {
    struct Case {
        const char* what;
        std::uint8_t cls;
        std::uint32_t index;
        std::uint32_t routine;
        // Called after the common heading, speed and velocity are written and before the objects
        // are counted, so anything it lists itself is not taken for a shot.
        std::function<void(std::uint32_t)> prepare;
    };
    image.word(stalk16_turn_time_word, 300).word(spinner_turn_time_word, 300).word(burrow_time_word, 100000);
    image.word(burrower_turn_factor_word, 100);
    arena().freeze_stamp(0);
    definitions.ensure(class_enemy_shot, 4);
    definitions.ensure(class_enemy_shot, 7);
    const auto request = [this](std::uint32_t o) { request_turn(o); };
    const Case cases[] = {
        {"walking burrower re-aim", class_enemy, 2, address_of::behaviour_burrower, request},
        {"underground burrower re-aim", class_enemy, 1, address_of::behaviour_burrower,
            [this](std::uint32_t o) {
                animate(o, 7);
                image.word(o + object_record::private_54, enemy_now);
            }},
        {"stalk8 turn", class_enemy, 31, address_of::behaviour_stalk8, request},
        {"stalk16 turn", class_enemy, 34, address_of::behaviour_stalk16, request},
        {"spinner chase", class_enemy, 13, address_of::behaviour_spinner, request},
        {"spinner shot", class_enemy, 15, address_of::behaviour_spinner,
            [this](std::uint32_t) {
                // These go into the definition of index 15 rather than into the object, so they
                // outlast this case; the only case after it uses index 7.
                class0_half(15, object_definition::turn_period, 0);
                class0_half(15, object_definition::attack_period, 1);
            }},
        {"trail steering", class_enemy_shot, 7, address_of::homing_trail_update,
            [this](std::uint32_t o) {
                // A trail starts with 180 updates of life and first steers on the update that
                // begins at 120, so this puts the object right at a steering step.
                image.word(o + trail_buffer::life_left, 120).word(o + trail_buffer::steer_toggle, 0);
                // The object comes from make, not homing_trail_create, so it has to be given a
                // ring buffer by hand.
                image.word(o + trail_buffer::buffer, trail_buffer::buffers);
            }},
    };
    set_player_object(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t o = make(c.cls, c.index, {4000, -3000, 0});
        image.word(definitions::class0_record::at(c.index) + object_definition::walk_speed, 20);
        class0_half(c.index, object_definition::current_speed, 20);
        image.half(o + object_record::heading, 1000);
        // 25 differs from the 20 in the definition, so a routine that reloaded the speed from
        // there would be caught.
        image.words(o + object_record::speed, {25});
        image.words(o + object_record::vel_x, {7, static_cast<std::uint32_t>(-3)});
        c.prepare(o);
        // Objects of earlier cases are not removed by this loop, so the check compares with a
        // count taken just before the run instead of a fixed number.
        const std::size_t objects = arena().listed().size();
        run(c.routine, o);
        EXPECT_EQ(heading(o), 1000);
        EXPECT_EQ(s32(o + object_record::speed), 25);
        EXPECT_EQ(s32(o + object_record::vel_x), 7);
        EXPECT_EQ(s32(o + object_record::vel_y), -3);
        // Catches a turn that was started but has not yet changed the heading.
        EXPECT_EQ(s32(o + object_record::turn_left), 0);
        EXPECT_EQ(arena().listed().size(), objects) << "no shot";
    }
}

} // namespace
