#pragma once
// What the player-update tests share: the object tests' fixture with the
// players' (harness/players.h), a game in play with player 0's object at
// the arena's centre, the shot and weapon definitions the weapons read, and
// one update of a player object with this frame's scripted input.
#include "harness/arena.h"
#include "harness/players.h"
#include "harness/render_instances.h"

#include "native_hooks/settings.h"
#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"
#include "translated/game/waves.h"

#include <optional>
#include <vector>

namespace player_tests {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace player_record = players::player_record;
namespace input_record = players::input_record;
namespace address_of = korvalis::address_of;

inline constexpr std::uint32_t player_now = 50000;
inline constexpr std::uint32_t frame_time = 20;
// The player definition's speed word: with no latch, no bonus and full
// acceleration the player's speed is this + 1.
inline constexpr std::int32_t player_definition_speed = 99;
inline constexpr std::int32_t player_speed = 100;
inline constexpr std::int32_t latch_limit = 4;
inline constexpr std::int16_t player_radius_source = 32; // radius 1000
// Player shot types 0..3: speed and repeat interval.
inline constexpr std::int32_t shot_speeds[4] = {70, 80, 90, 10};
inline constexpr std::int16_t shot_intervals[4] = {100, 200, 300, 0};
inline constexpr std::int32_t weapon_shot_limit = 50;

class PlayerTest : public harness::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        native_hooks::test_hooks::reset_native_hooks();
        arena().clock(player_now, frame_time).speed_option(10);
        players.emplace(image);
        players->define_player(definitions).speed(player_definition_speed).radius_source(player_radius_source);
        image.word(flow::game_state_words::state, flow::state_play)
            .word(flow::game_state_words::play_substate, 3)
            .word(waves::wave_record_address + waves::wave_record::round_index, 0xFFFFFFFFu)
            .word(players::latch_limit_word, latch_limit)
            .word(flow::difficulty_option_word, 1)
            .word(sdk_math::random_seed, 12345);
        for (std::uint32_t type = 0; type < 4; ++type) {
            const std::uint32_t d = definitions.define(class_player_shot, type, address_of::class4_behaviour).speed(shot_speeds[type]).address();
            image.half(d + definitions::record::value_12, static_cast<std::uint16_t>(shot_intervals[type]));
        }
        for (std::uint32_t weapon = 0; weapon < 5; ++weapon) {
            image.word(definitions::class7_record::at(weapon) + definitions::record::lifetime, weapon_shot_limit);
        }
        // The standing animation's tail as the class-2 part copy keeps it:
        // resource 0, one frame per unit, no sound cue.
        image.words(definitions::class2_part_copies[0], {0, 0x0100FF00u});
        player = players->place(arena(), 0, {0, 0});
        record = harness::PlayerFixture::record(0);
    }

    // Feeds this frame's input and runs the player's update once.
    void update(std::uint32_t object = 0) {
        players->feed();
        run_update(object);
    }
    // The update alone, on the input records as they are.
    void run_update(std::uint32_t object = 0) { call(player_update, Args().arg(object == 0 ? player : object).arg(0)); }
    void advance(std::uint32_t units) { image.word(clock::game_time, image.read_word(clock::game_time) + units); }
    std::uint32_t clock_now() const { return image.read_word(clock::game_time); }

    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::uint32_t flags(std::uint32_t o) const { return image.read_word(o + object_record::flags); }
    std::uint8_t animation(std::uint32_t o) const { return image.read_byte(o + object_record::animation); }
    // The live objects of a class, oldest first.
    std::vector<std::uint32_t> objects_of(std::uint8_t cls) {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == cls) {
                out.insert(out.begin(), o);
            }
        }
        return out;
    }
    std::vector<std::uint32_t> shots() { return objects_of(class_player_shot); }

    std::optional<harness::PlayerFixture> players;
    std::uint32_t player = 0;
    std::uint32_t record = 0;
};

} // namespace player_tests
