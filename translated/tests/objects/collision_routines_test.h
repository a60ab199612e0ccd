#pragma once
// The fixture of the collision routines' tests: an arena with enemies,
// props, creatures, shots and the boss of chosen types and health, contact
// points in scratch memory, player 0's record as the shots' parent, and the
// class-9 effects the routines place, started through a stand-in behaviour.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/collisions.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace collision_tests {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;

inline constexpr std::uint32_t collision_now = 20000;
inline constexpr std::uint32_t effect_behaviour = 0x80400200u;
inline constexpr std::uint32_t contact_a = 0x80790000u;
inline constexpr std::uint32_t contact_b = 0x80790010u;
inline const std::uint32_t player = players::player_record::at(0);

class CollisionTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        arena().clock(collision_now, 20);
        image.word(players::bonus_life_threshold_word, static_cast<std::uint32_t>(players::no_bonus_threshold));
        image.word(waves::wave_record::field(waves::wave_record::round_index), static_cast<std::uint32_t>(-1));
        for (const std::uint32_t n : {10u, 19u, 32u, 129u, 133u, 143u, 189u}) {
            definitions.define(class_effect, n, effect_behaviour);
        }
        fake_indirect(effect_behaviour, [this](std::uint8_t*, cpu_context* ctx) { started.push_back(talvex::a0(ctx)); });
        // The debris routines (reached through their forwarders) have tests
        // of their own; here only their calls are traced.
        fake_indirect(korvalis::address_of::debris_scatter,
            [](std::uint8_t*, cpu_context* ctx) { harness::trace_line(harness::line("debris_scatter", {talvex::a0(ctx)})); });
        fake_indirect(korvalis::address_of::debris_burst, [](std::uint8_t*, cpu_context* ctx) {
            harness::trace_line(harness::line("debris_burst", {talvex::a0(ctx), talvex::a1(ctx), talvex::a2(ctx)}));
        });
        points(0, 0);
        points(1000, 0);
    }

    // An object of the class and type with all animations, at the position.
    std::uint32_t object(std::uint8_t cls, std::uint32_t type, std::int16_t health, harness::Vec3 at = {1000, 2000, 0}) {
        harness::Definition d = definitions.ensure(cls, type);
        for (std::uint32_t n = 1; n <= 9; ++n) {
            d.animation(n);
        }
        const std::uint32_t o = arena().place(cls, type, at);
        image.half(o + object_record::health, static_cast<std::uint16_t>(health));
        if (cls == class_player_shot) {
            image.word(o + object_record::parent, player);
        }
        return o;
    }
    std::uint32_t enemy(std::uint32_t type, std::int16_t health) { return object(class_enemy, type, health); }
    std::uint32_t shot(std::uint32_t type, std::int16_t health) { return object(class_player_shot, type, health, {1100, 2000, 0}); }
    // Contact points of the two parties.
    void points(std::int32_t ax, std::int32_t ay, std::int32_t bx = 0, std::int32_t by = 0) {
        image.words(contact_a, {static_cast<std::uint32_t>(ax), static_cast<std::uint32_t>(ay), 0});
        image.words(contact_b, {static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by), 0});
    }
    // Runs a collision routine on (first, second) with the contact points.
    std::uint32_t collide(translated_func* routine, std::uint32_t first, std::uint32_t second) {
        return static_cast<std::uint32_t>(call(routine, Args().arg(first).arg(second).arg(contact_a).arg(contact_b)).v0());
    }

    std::int16_t health(std::uint32_t o) const { return static_cast<std::int16_t>(image.read_half(o + object_record::health)); }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::uint8_t byte(std::uint32_t a) const { return image.read_byte(a); }
    std::int32_t score() const { return image.read_s32(player + players::player_record::score); }
    // The class-9 definition indices of the effects created, oldest first.
    std::vector<std::uint32_t> effects() {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (byte(o + object_record::object_class) == class_effect) {
                out.insert(out.begin(), byte(image.read_word(o + object_record::definition) + definitions::record::index));
            }
        }
        return out;
    }
    std::vector<std::string> calls_of(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& line : trace()) {
            if (line.rfind(name + "(", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    std::vector<std::uint32_t> started;
};

} // namespace collision_tests
