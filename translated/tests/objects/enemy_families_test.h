#pragma once
// The fixture of the class-0 enemy families' tests: objects with animations
// 0-9 made at a chosen stamp, a current player object placed (or none), the
// game clock and frame time, and a fixed random seed.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"

namespace enemy_test {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;

inline constexpr std::uint32_t enemy_now = 50000;

class EnemyFamiliesTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(enemy_now, 16);
        image.word(sdk_math::random_seed, 4321);
    }
    // An object of the class and index with animations 0-9, made at `stamp`.
    std::uint32_t make(std::uint8_t cls, std::uint32_t index, harness::Vec3 at = {}, std::uint32_t stamp = enemy_now) {
        harness::Definition d = definitions.ensure(cls, index);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        const std::uint32_t o = arena().place(cls, index, at);
        image.word(o + object_record::stamp, stamp);
        return o;
    }
    // The current player's object (player 0), placed at `at`.
    std::uint32_t player_at(harness::Vec3 at) {
        const std::uint32_t o = arena().place(class_player, 0, at);
        set_player_object(o);
        return o;
    }
    void set_player_object(std::uint32_t o) {
        image.word(flow::game_record::field(flow::game_record::current_player), 0);
        image.word(players::player_record::at(0) + players::player_record::object, o);
    }
    void clock_at(std::uint32_t t) { image.word(clock::game_time, t); }
    void frame_time(std::uint32_t t) { image.word(clock::frame_time, t); }
    void run(std::uint32_t routine, std::uint32_t object, bool start = false) { call_at(routine, Args().arg(object).arg(start ? 1u : 0u)); }
    void animate(std::uint32_t o, std::uint8_t animation) { image.byte(o + object_record::animation, animation); }
    // The real animation change (the render instance follows).
    void set_animation(std::uint32_t o, std::uint32_t animation) { call(object_set_animation, Args().arg(o).arg(animation).arg(1)); }
    // The frame count of every animation of the object's definition.
    void frames(std::uint32_t o, std::int32_t count) {
        for (std::int32_t n = 0; n <= 9; ++n) {
            harness::render_instances().set_frame_count(image.read_word(o + object_record::definition), n, count);
        }
    }
    void request_turn(std::uint32_t o) {
        image.word(o + object_record::flags, image.read_word(o + object_record::flags) | flag_turn_request);
    }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t heading(std::uint32_t o) const { return static_cast<std::int16_t>(image.read_half(o + object_record::heading)); }
    std::uint8_t animation(std::uint32_t o) const { return image.read_byte(o + object_record::animation); }
    std::uint32_t armed(std::uint32_t o) const {
        return (image.read_word(o + object_record::flags) & flag_frame_callback_armed) != 0
            ? image.read_word(o + object_record::frame_callback)
            : 0;
    }
    // Runs the armed callback as the animation pass does: disarmed, then
    // called with the object.
    void fire_callback(std::uint32_t o) {
        const std::uint32_t routine = armed(o);
        ASSERT_NE(routine, 0u) << "no callback armed";
        image.word(o + object_record::flags, image.read_word(o + object_record::flags) & ~flag_frame_callback_armed);
        call_at(routine, Args().arg(o));
    }
    std::int16_t armed_frame(std::uint32_t o) const {
        return static_cast<std::int16_t>(image.read_half(o + object_record::callback_frame));
    }
    std::uint8_t removal(std::uint32_t o) const { return image.read_byte(o + object_record::remove); }
    // A class-0 definition word.
    void class0_half(std::uint32_t index, std::uint32_t field, std::int16_t v) {
        definitions.ensure(class_enemy, index);
        image.half(definitions::class0_record::at(index) + field, static_cast<std::uint16_t>(v));
    }
};

} // namespace enemy_test
