#pragma once
// A wave played out in game state, the fixture of the wave tests: the frame
// driver runs the game's play frame over the real object, player, collision,
// wave and behaviour code and the engine base's definition, file and clock
// routines; the wave comes from a wave file in an image ROM. Only render
// instances, effects drawing, the HUD text, sounds and the routines not
// translated yet are fakes. The player fires at the nearest enemy; the
// pool's, the wave's and the tallies' invariants hold every frame. A test
// names its wave's groups (describe_wave), defines its enemies
// (define_enemies) and may add checks of its own after each frame.
#include "harness/arena.h"
#include "harness/definitions.h"
#include "harness/display_lists.h"
#include "harness/frame_driver.h"
#include "harness/game_data.h"
#include "harness/players.h"
#include "harness/waves.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/collisions.h"
#include "translated/game/controllers.h"
#include "translated/game/debug.h"
#include "translated/game/definitions.h"
#include "translated/game/files.h"
#include "translated/game/flow.h"
#include "translated/game/heap.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"
#include "translated/game/waves.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace harness::wave_play {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace game_record = flow::game_record;
namespace state_words = flow::game_state_words;
namespace player_record = players::player_record;
namespace wave_record = waves::wave_record;
namespace wave_group = waves::wave_group;

inline constexpr std::uint32_t frame_units = 25;
inline constexpr std::uint32_t start_clock = 40000;
inline constexpr std::uint32_t seed = 20240611;
constexpr int frame_bound = 4000;               // a wave that has not ended by then never will
inline constexpr std::int32_t play_wave_id = 3; // the wave's definition number
inline constexpr std::int32_t start_lives = 3;
inline constexpr std::uint32_t effect_lifetime = 300; // the sparks' fade time
inline constexpr std::uint32_t blast_index = 32;      // the class-9 blast of exploding enemies
inline constexpr std::int32_t walk_in_range = 12000;  // the player walks closer than this to its target
inline constexpr std::uint32_t play_scene = 0x80600200u;
inline constexpr std::uint32_t play_tunnel_record = 0x80600300u;

// The level's entry in the level table: the translucent gradient backdrop
// (kind 4, kept by the level set-up), floor texture 0 and colour entry 2,
// whose six colour bytes the set-up copies into the backdrop's colours.
inline constexpr std::uint8_t play_level_kind = 4;
inline constexpr std::uint8_t play_level_colour_entry = 2;
inline constexpr std::uint8_t play_level_colours[6] = {30, 40, 110, 10, 20, 60};

inline constexpr std::int32_t play_shot_speeds[4] = {70, 80, 90, 10};
inline constexpr std::int16_t play_shot_intervals[4] = {100, 200, 300, 0};

class WavePlay : public harness::ObjectsTest {
protected:
    // The wave's groups and settings beyond the two start points.
    virtual void describe_wave(harness::WaveBuilder& w) = 0;
    // The enemies' definitions, made after the definitions' image is loaded.
    virtual void define_enemies() = 0;
    // A test's own checks after each frame's invariants (the frame number).
    virtual void check_frame(int) {}
    // Further files of the image ROM (definition files a test runs itself).
    virtual void add_files(harness::defs::DefinitionImage&) {}
    // What the player fires at: by default the live enemies.
    virtual std::vector<std::uint32_t> targets() { return enemies(); }

    void SetUp() override {
        ObjectsTest::SetUp();
        wave.start_point(0, 10, 10, 0).start_point(1, 11, 10, 0);
        describe_wave(wave);
        std::vector<std::string> names(play_wave_id + 1);
        names[play_wave_id] = "LEVEL1.DEF";
        harness::defs::DefinitionImage rom;
        rom.directory(names).file("LEVEL1.WAV", wave.wave_file());
        add_files(rom);
        rom.load(rdram);
        // What the object tests' fixture wrote before the image came.
        harness::game_data::write_all(image);
        image.string(debug::fatal_stop_format, "%s");
        image.word(heap::initialised_word, 1).word(files::directory_loaded_word, 0);
        call_at(address_of::heap_init, Args().arg(heap::start).arg(heap::end));
        call_at(address_of::rom_directory_init);
        call_at(address_of::definition_directory_load, Args().arg(definitions::master_name));

        arena().clock(start_clock, frame_units).speed_option(10);
        call_at(address_of::collision_table_init);
        image.string(files::wave_data_prefixes[0], "LEVEL")
            .string(files::wave_data_prefixes[1], "ROUND")
            .string(files::wave_data_prefixes[2], "BONUS")
            .string(files::wave_data_extension, ".WAV")
            .string(waves::wave_file_extension, ".WAV")
            .string(waves::round_file_format, "ROUND%d")
            .string(waves::default_sequence_name, "TUNNEL")
            .string(waves::pass_flag_prefix, "PASS")
            .word(definitions::definition_list, play_wave_id)
            .word(game_record::field(game_record::wave_index), 0)
            .word(state_words::state, flow::state_play)
            .word(flow::scene_record_pointer, play_scene)
            .word(play_scene + 0xE8, play_tunnel_record)
            .word(sdk_math::random_seed, seed)
            .word(players::latch_limit_word, 4)
            .word(flow::difficulty_option_word, 1);
        // The play code's four caption handles, none shown (the game's data
        // holds -1).
        for (std::uint32_t i = 0; i < flow::intro_caption_count; ++i) {
            image.word(flow::intro_caption_handles + 4 * i, 0xFFFFFFFFu);
        }
        image.byte(flow::level_entry::at(0) + flow::level_entry::kind, play_level_kind)
            .byte(flow::level_entry::at(0) + flow::level_entry::light, 0)
            .byte(flow::level_entry::at(0) + flow::level_entry::colour, play_level_colour_entry)
            .word(flow::level_entry::at(0) + flow::level_entry::name, 0)
            .bytes(flow::colour_table + flow::colour_entry_size * play_level_colour_entry,
                std::vector<std::uint8_t>(std::begin(play_level_colours), std::end(play_level_colours)));

        players.emplace(image);
        players->define_player(definitions).speed(9).radius_source(32); // 250 units a frame
        for (std::uint32_t type = 0; type < 4; ++type) {
            const std::uint32_t d =
                definitions.define(class_player_shot, type, address_of::class4_behaviour).speed(play_shot_speeds[type]).address();
            image.half(d + definitions::record::value_12, static_cast<std::uint16_t>(play_shot_intervals[type]));
            image.word(d + definitions::record::lifetime, 600);
        }
        // The blasts of exploding enemies and the sparks of hits are real
        // class-9 props that remove themselves.
        // So are the debris that deaths throw (scattered, hopping, sinking).
        // The token bonus popups and the swallowed token's effect too.
        for (const std::uint32_t effect : {blast_index, collisions::hit_spark_index, scatter_debris_index, collisions::hopping_debris_index,
                 collisions::sinking_debris_index, collisions::swallow_effect_index, 10u, 11u, 12u, 13u, 14u}) {
            definitions.define(class_effect, effect, address_of::class9_behaviour);
        }
        image.word(prop_fade_time_word, effect_lifetime);
        define_enemies();
        // The level's render resources: instancing the definitions the wave
        // names is render-instance work, left to its fakes' tests.
        fake_routine("definitions_prepare_level", address_of::definitions_prepare_level, 1);
        // The intro sequence is over as soon as it is asked.
        fake_neighbour(address_of::sequence_timer).returns(1);
        // The enemy-player contact runs for real; passing through it counts
        // the contacts that cost the player health.
        // The play frame calls the real wave director; its result is kept.
        fake_indirect(address_of::wave_director, [this](std::uint8_t* rdram, cpu_context* ctx) {
            wave_director(rdram, ctx);
            director_result = static_cast<std::int32_t>(ctx->r[talvex::r_v0]);
        });
        fake_indirect(address_of::collide_class0_class2, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t player = talvex::a1(ctx);
            const std::int16_t before = s16(player + object_record::health);
            collide_class0_class2(rdram, ctx);
            if (s16(player + object_record::health) < before) {
                ++hits;
            }
        });
        for (std::int32_t p = 0; p < 2; ++p) {
            image.word(player_record::at(static_cast<std::uint32_t>(p)) + player_record::lives, start_lives)
                .word(player_record::at(static_cast<std::uint32_t>(p)) + player_record::weapon_kind, 0xFFFFFFFFu); // the basic weapon
        }
        driver.emplace(rdram);
        driver->frame_time(frame_units);
    }

    std::int32_t s32(std::uint32_t a) const { return image.read_s32(a); }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
    std::int32_t current() const { return s32(game_record::field(game_record::current_player)); }
    std::uint32_t player_object() const {
        return image.read_word(player_record::at(static_cast<std::uint32_t>(current())) + player_record::object);
    }
    std::uint8_t type_of(std::uint32_t o) const {
        return image.read_byte(image.read_word(o + object_record::definition) + definitions::record::index);
    }
    // Live enemies that can still be hit.
    std::vector<std::uint32_t> enemies() {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy && s16(o + object_record::health) > 0 &&
                image.read_byte(o + object_record::remove) == 0) {
                out.push_back(o);
            }
        }
        return out;
    }

    // The input: walk until the nearest enemy lies on one of the eight
    // firing lines, firing along the nearest line all the while.
    harness::PadInput aim() {
        const std::uint32_t p = player_object();
        std::optional<std::uint32_t> best;
        std::int64_t best_d = 0;
        for (const std::uint32_t e : targets()) {
            const std::int64_t dx = s32(e + object_record::pos_x) - s32(p + object_record::pos_x);
            const std::int64_t dy = s32(e + object_record::pos_y) - s32(p + object_record::pos_y);
            if (!best || dx * dx + dy * dy < best_d) {
                best = e;
                best_d = dx * dx + dy * dy;
            }
        }
        if (p == 0 || !best) {
            return {};
        }
        const std::int32_t dx = s32(*best + object_record::pos_x) - s32(p + object_record::pos_x);
        const std::int32_t dy = s32(*best + object_record::pos_y) - s32(p + object_record::pos_y);
        const std::int32_t tolerance = s16(*best + object_record::radius) / 2;
        harness::PadInput in;
        const auto axis = [&](std::int32_t d, std::uint32_t minus, std::uint32_t plus) {
            return std::abs(d) <= tolerance ? 0u : d < 0 ? minus : plus;
        };
        in.held |= axis(dx, controllers::game_second_left, controllers::game_second_right);
        in.held |= axis(dy, controllers::game_second_up, controllers::game_second_down);
        const std::int32_t ax = std::abs(dx), ay = std::abs(dy);
        const bool on_line = ax <= tolerance || ay <= tolerance || std::abs(ax - ay) <= tolerance;
        if (on_line && std::max(ax, ay) > walk_in_range) {
            // Out of a shot's range: walk along the firing line.
            in.held |= axis(dx, controllers::game_left, controllers::game_right) | axis(dy, controllers::game_up, controllers::game_down);
        }
        if (!on_line) {
            // Close the smaller offset.
            if (ax < ay) {
                in.held |= dx < 0 ? controllers::game_left : controllers::game_right;
            } else {
                in.held |= dy < 0 ? controllers::game_up : controllers::game_down;
            }
        }
        return in;
    }

    // One frame: this frame's input, the driver, then the invariants.
    void frame() {
        const std::int32_t who = current();
        players->hold(who, input ? input() : aim()).idle(1 - who);
        players->feed();
        if (shielded) {
            image.word(players::power_up_active_word, 1).word(players::power_up_start_word, image.read_word(clock::game_time));
        }
        struct Seen {
            std::int16_t points;
        };
        std::map<std::uint32_t, Seen> before;
        for (const std::uint32_t e : enemies()) {
            if ((image.read_word(e + object_record::flags) & flag_disappearing) == 0) {
                before[e] = {s16(image.read_word(e + object_record::definition) + object_definition::score)};
            }
        }
        // The play code spawns before the object passes run, so an enemy can
        // be made and killed within one frame: the pool as it was, to find it.
        const std::vector<std::uint8_t> pool_before = image.read_bytes(object_pool, object_pool_slots * object_record::size);
        driver->frame();
        if (after_frame) {
            after_frame();
        }
        const int f = driver->frames();
        seen_substates.insert(driver->substate());
        // A kill: the enemy's health went to 0 (a freed slot keeps it), or its
        // slot went to an object of another class within the frame. An
        // enemy that leaves (removed with its health) is no kill.
        for (const auto& [e, seen] : before) {
            const std::uint8_t cls = image.read_byte(e + object_record::object_class);
            const bool reused = cls != class_enemy && cls != class_free_slot;
            if (reused || s16(e + object_record::health) <= 0) {
                killed_points += seen.points;
                ++kills;
            }
        }
        // A slot that held no enemy before the frame and now holds a dead one
        // (listed or freed) whose record the frame wrote: spawned and killed.
        for (std::uint32_t slot = 0; slot < object_pool_slots; ++slot) {
            const std::uint32_t o = object_record::at(slot);
            if (before.contains(o)) {
                continue;
            }
            const std::uint8_t cls = image.read_byte(o + object_record::object_class);
            const std::uint32_t definition = image.read_word(o + object_record::definition);
            const std::vector<std::uint8_t> now = image.read_bytes(o, object_record::size);
            const bool changed = !std::equal(now.begin(), now.end(), pool_before.begin() + slot * object_record::size);
            const std::uint8_t was = pool_before[slot * object_record::size + object_record::object_class];
            if (changed && was != class_enemy && (cls == class_enemy || cls == class_free_slot) && definition != 0 &&
                image.read_byte(definition + definitions::record::class_number) == class_enemy && s16(o + object_record::health) <= 0) {
                killed_points += s16(definition + object_definition::score);
                ++kills;
            }
        }
        arena().check_pool();
        check_frame(f);
        const std::int32_t groups = s32(wave_record::field(wave_record::group_count));
        ASSERT_TRUE(groups >= 0 && groups <= 256) << f;
        for (std::int32_t g = 0; g < groups; ++g) {
            const std::uint8_t state = image.read_byte(wave_group::at(static_cast<std::uint32_t>(g)) + wave_group::state);
            ASSERT_LE(state, 2) << "group " << g << ", frame " << f;
        }
        for (std::uint32_t t = 0; t < definitions::class0_record::count; ++t) {
            ASSERT_GE(s16(class0_live_count(t)), 0) << "type " << t << ", frame " << f;
        }
        for (std::uint32_t t = 0; t < definitions::class1_record::count; ++t) {
            ASSERT_GE(s16(class1_live_count(t)), 0) << "type " << t << ", frame " << f;
        }
        for (std::uint32_t t = 0; t < definitions::class3_record::count; ++t) {
            ASSERT_GE(s16(class3_live_count(t)), 0) << "type " << t << ", frame " << f;
        }
        for (std::uint32_t t = 0; t < 11; ++t) {
            ASSERT_GE(s16(waves::class7_live_count(t)), 0) << "type " << t << ", frame " << f;
        }
    }
    // Frames until `done` holds (true) or the bound (false).
    template <class Done>
    bool run_until(Done done, int bound = frame_bound) {
        for (int i = 0; i < bound && !HasFatalFailure(); ++i) {
            if (done()) {
                return true;
            }
            frame();
        }
        return done();
    }
    // Live enemies by type as the population save counts them.
    std::map<std::uint8_t, int> census() {
        std::map<std::uint8_t, int> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_enemy && image.read_word(o + object_record::bounds_exempt) == 0) {
                ++out[type_of(o)];
            }
        }
        return out;
    }
    std::vector<std::uint8_t> wave_bytes() const { return image.read_bytes(wave_record::field(0), wave_record::size); }
    std::vector<std::uint8_t> saved_wave(std::int32_t player) const {
        return image.read_bytes(player_record::at(static_cast<std::uint32_t>(player)) + player_record::saved_wave, wave_record::size);
    }
    // Puts a live enemy that hurts from any side on the current player (its
    // shield ended), so that the real contact hits it.
    void enemy_onto_player() {
        const std::uint32_t p = player_object();
        if (shielded) {
            shielded = false;
            image.word(players::power_up_active_word, 0);
            if (p != 0) {
                image.word(p + object_record::flags, image.read_word(p + object_record::flags) & ~players::flag_power_up);
            }
        }
        for (const std::uint32_t e : enemies()) {
            const std::uint8_t t = type_of(e);
            if (p == 0 || (t >= 6 && t <= 8) || t == 33) {
                continue;
            }
            image.word(e + object_record::pos_x, image.read_word(p + object_record::pos_x))
                .word(e + object_record::pos_y, image.read_word(p + object_record::pos_y) + 100)
                .word(e + object_record::pos_z, image.read_word(p + object_record::pos_z));
            return;
        }
    }
    // The current player dies: enemies are put on it and their contacts hit
    // it until play reaches the life-lost sub-state; then frames until that
    // sub-state's work is done. The enemies as the population save found
    // them.
    std::map<std::uint8_t, int> force_death() {
        std::map<std::uint8_t, int> survivors;
        const bool reached = run_until(
            [&] {
                if (driver->substate() == flow::play_life_lost) {
                    return true;
                }
                enemy_onto_player();
                return false;
            },
            200);
        EXPECT_TRUE(reached) << "the hits killed the player";
        EXPECT_TRUE(run_until(
            [&] {
                if (driver->substate() == flow::play_life_lost) {
                    survivors = census();
                    return false;
                }
                return true;
            },
            400))
            << "the life-lost sub-state ends";
        return survivors;
    }
    // The groups the population save inserted into a wave record (timed
    // class-0 groups), by type.
    static std::map<std::uint8_t, int> inserted(const std::vector<std::uint8_t>& record) {
        std::map<std::uint8_t, int> out;
        const auto half = [&](std::uint32_t at) { return static_cast<std::int16_t>((record[at] << 8) | record[at + 1]); };
        const auto word = [&](std::uint32_t at) {
            return static_cast<std::int32_t>((record[at] << 24) | (record[at + 1] << 16) | (record[at + 2] << 8) | record[at + 3]);
        };
        for (std::int32_t g = 0; g < word(wave_record::group_count); ++g) {
            const std::uint32_t e = wave_record::groups + wave_group::size * static_cast<std::uint32_t>(g);
            if (record[e + wave_group::kind] == waves::kind_timed && record[e + wave_group::object_class] == class_enemy &&
                record[e + wave_group::state] != waves::group_free) {
                out[record[e + wave_group::type]] += half(e + wave_group::count);
            }
        }
        return out;
    }

    void begin() { call_at(address_of::level_start, Args().arg(1)); }

    harness::WaveBuilder wave;
    std::optional<harness::PlayerFixture> players;
    std::optional<harness::FrameDriver> driver;
    std::set<std::int32_t> seen_substates;
    // A test's own input in place of aim(), and its checks after each frame.
    std::function<harness::PadInput()> input;
    std::function<void()> after_frame;
    // wave_director's result in the last frame that ran it; -1 before.
    std::int32_t director_result = -1;
    // Enemy contacts that cost the player health.
    int hits = 0;
    // The timed power-up is kept running (the player is immune to every
    // contact) until force_death.
    bool shielded = false;
    int kills = 0;
    std::int64_t killed_points = 0;
};

} // namespace harness::wave_play
