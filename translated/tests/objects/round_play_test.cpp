// A level with a round played to its results (the fixture:
// harness/wave_play.h): a wave naming round 0, whose round file the level
// start loads, with groups of 3 and 5, two paths (one with a pause mark)
// and four timed entries, runs through the frame driver: the countdown
// releases nothing, the entries go into their slots at their times,
// leaders fly their turned paths with the followers on their turned
// offsets, shot leaders stop and their followers vanish, a slot shot down
// pays the token bonus once with its popup, and the time limit ends the
// play; then the end of play, the reset and the results screen, whose lines
// count the kills per type and whose total is paid once. The backdrop is
// set at set-up, rebuilt once and drawn each frame at the offsets of its
// camera scroll and drift.
#include "harness/render_instances.h"
#include "harness/round_builder.h"
#include "harness/text_objects.h"
#include "harness/wave_play.h"

#include "translated/game/camera.h"
#include "translated/game/rounds.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace harness::wave_play;
namespace rounds = korvalis::game::rounds;
namespace round_state = rounds::round_state;
namespace timed_slots = rounds::timed_slots;
namespace round_entry = rounds::round_entry;
namespace round_path = rounds::round_path;

constexpr std::uint8_t played_leader_type = 1;
constexpr std::uint8_t played_wing_type = 2; // followers of the group of 3
constexpr std::uint8_t played_tail_type = 3; // followers of the group of 5
constexpr std::int32_t played_token_bonus = 700;
constexpr std::int32_t played_backdrop = play_wave_id; // a definition the directory names
constexpr float played_drift_acceleration = 0.25f;
constexpr float played_drift_limit = 3.0f;
constexpr std::uint32_t played_definition_name = 0x80600400u;

harness::RoundBuilder played_round() {
    harness::RoundBuilder r(60);
    r.group({{played_leader_type, 0, 0}, {played_wing_type, 2, -2}, {played_wing_type, -2, -2}})
        .group({{played_leader_type, 0, 0}, {played_tail_type, 2, -2}, {played_tail_type, -2, -2}, {played_tail_type, 4, -4},
            {played_tail_type, -4, -4}})
        // Across the arena near its centre, where the player stands.
        .path({{30, 104}, {90, 104}, {100, 100}, {170, 96}})
        // Down the middle with a pause mark, flown as the point {-1, 50}.
        .path({{100, 30}, {102, 80}, harness::RoundBuilder::pause(5), {110, 140}, {160, 170}})
        .entry({.start = 0, .group = 0, .path = 0, .speed = 40, .count = 2, .interval = 2000})
        .entry({.start = 1500, .group = 1, .path = 1, .speed = 30, .angle = 1024, .count = 2, .interval = 4000})
        .entry({.start = 9000, .group = 0, .path = 1, .speed = 50, .angle = 2048, .x = 2000, .count = 2, .interval = 2500})
        // Formations until after the time limit: the time, not the
        // entries, ends the play.
        .entry({.start = 12000, .group = 1, .path = 0, .speed = 20, .angle = 512, .count = 20, .interval = 3000});
    return r;
}

class RoundToResultsTest : public WavePlay {
protected:
    void describe_wave(harness::WaveBuilder& w) override { w.round_index(0).backdrop(played_backdrop, 0x7).backdrop_param(9); }
    void add_files(harness::defs::DefinitionImage& rom) override {
        harness::defs::CommandCatalog catalog = harness::defs::CommandCatalog::engine_commands();
        harness::RoundBuilder::add_commands(catalog);
        table.emplace(catalog, definitions::nested_file_3_commands, harness::RoundBuilder::command_names());
        rom.table(*table).file(harness::RoundBuilder::file_name(0), round.round_file()).file("ROUND.DEF", round.definition_file(*table));
    }
    void define_enemies() override {
        for (const std::uint8_t type : {played_leader_type, played_wing_type, played_tail_type}) {
            // The spawned type stands until the formation gives it its
            // behaviour.
            harness::Definition d = definitions.define(class_enemy, type, address_of::formation_lead_stop)
                                        .score(static_cast<std::int16_t>(10 * type))
                                        .health(250)
                                        .radius_source(30)
                                        .speed(20);
            for (std::uint32_t n = 1; n <= 9; ++n) {
                d.animation(n);
            }
        }
        definitions.define(class_effect, rounds::appearance_effect, address_of::class9_behaviour);
        for (const std::uint32_t index :
            {35u, collisions::shot_burst_index, collisions::oriented_effect_index, collisions::deflection_spark_index}) {
            definitions.define(class_effect, index, address_of::class9_behaviour);
        }
        definitions.define(class_prop, collisions::enemy_leftover_prop_index, address_of::class1_behaviour);
        image.string(rounds::title_text, "RESULTS")
            .string(rounds::type_line_format, "%d OF %d X%d %d")
            .string(rounds::waiting_line_format, "-")
            .string(rounds::share_format, "SHARE %d%c %d")
            .string(rounds::share_waiting_format, "SHARE")
            .string(rounds::bonus_full_format, "%cALL %d")
            .string(rounds::bonus_high_format, "%cHIGH %d")
            .string(rounds::bonus_mid_format, "%c%cMID %d")
            .string(rounds::bonus_none_format, "%c%cNONE")
            .string(rounds::bonus_waiting_format, "BONUS")
            .string(rounds::total_format, "TOTAL %d");
        image.f32(rounds::drift_position_word, 0)
            .f32(rounds::drift_speed_word, 0)
            .f32(rounds::drift_acceleration_word, played_drift_acceleration)
            .f32(rounds::drift_speed_limit, played_drift_limit);
        image.word(flow::round_record_count_word, 0);
    }

    // The player shoots at the formations of path 0; those of path 1 fly
    // their path to its end unless a shot meets them on its way.
    std::vector<std::uint32_t> targets() override {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t o : enemies()) {
            if (s32(image.read_word(o + object_record::bounds_exempt) + round_entry::path) == 0) {
                out.push_back(o);
            }
        }
        return out;
    }

    void SetUp() override {
        WavePlay::SetUp();
        colours = &fake_neighbour(address_of::colour_table_init);
        fake_indirect(address_of::formation_lead_path, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t o = talvex::a0(ctx);
            formation_lead_path(rdram, ctx);
            check_leader(rdram, ctx, o);
        });
        fake_indirect(address_of::formation_follow, [this](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t o = talvex::a0(ctx);
            formation_follow(rdram, ctx);
            check_follower(rdram, ctx, o);
        });
        // The reset runs in sub-state 5, which ends in its frame.
        fake_indirect(address_of::round_reset, [this](std::uint8_t* rdram, cpu_context* ctx) {
            resets.push_back(driver->substate());
            round_reset(rdram, ctx);
        });
        fake_indirect(address_of::formation_leader_hit, [this](std::uint8_t* rdram, cpu_context* ctx) { leader_hit(rdram, ctx); });
        fake_routine("wave_step_nop_b", address_of::wave_step_nop_b, 4, [this](std::uint8_t* rdram, cpu_context* ctx) {
            backdrop_drawn(ctx);
            wave_step_nop_b(rdram, ctx);
        });
    }

    // ---- Formations, checked as each routine runs -------------------------------------

    struct Point {
        std::int32_t x, y;
    };
    static Point turn(std::uint8_t* rdram, cpu_context* ctx, Point p, std::int32_t angle) {
        const std::int32_t a = angle & 0xFFF;
        const std::int32_t c = talvex::call(rdram, ctx, korvalis::by_address::fixed_cos, a).v0_s32();
        const std::int32_t s = talvex::call(rdram, ctx, korvalis::by_address::fixed_sin, a).v0_s32();
        return {(c * p.x + s * p.y) / 4096, (c * p.y - s * p.x) / 4096};
    }
    std::uint32_t record_block() const { return image.read_word(rounds::current_record_word); }
    Point path_point(std::uint32_t entry, std::int32_t i) const {
        const std::uint32_t path = round_path::at(record_block(), image.read_word(entry + round_entry::path));
        const std::uint32_t at = round_path::point(path, static_cast<std::uint32_t>(i));
        return {s32(at), s32(at + 4)};
    }
    // A leader still on its path stands where its segment and distance put
    // it on the path turned by its entry's angle.
    void check_leader(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o) {
        if (image.read_word(o + object_record::behaviour) != address_of::formation_lead_path) {
            ++leaders_ended;
            return;
        }
        const std::uint32_t entry = image.read_word(o + object_record::bounds_exempt);
        const std::int32_t angle = s32(entry + round_entry::angle);
        const std::int32_t seg = s32(o + object_record::private_4c);
        const std::int32_t along = s32(o + object_record::private_50);
        const Point q0 = turn(rdram, ctx, path_point(entry, seg), angle);
        const Point q1 = turn(rdram, ctx, path_point(entry, seg + 1), angle);
        const std::uint32_t path = round_path::at(record_block(), image.read_word(entry + round_entry::path));
        const std::int32_t length = s32(round_path::segment_length(path, static_cast<std::uint32_t>(seg)));
        ASSERT_GT(length, 0) << "a leader on a segment of length 0";
        EXPECT_EQ(s32(o + object_record::pos_x), q0.x + std::int64_t {q1.x - q0.x} * along / length) << "segment " << seg;
        EXPECT_EQ(s32(o + object_record::pos_y), q0.y + std::int64_t {q1.y - q0.y} * along / length) << "segment " << seg;
        if (path_point(entry, seg).x == rounds::round_path::pause_mark || path_point(entry, seg + 1).x == rounds::round_path::pause_mark) {
            ++pause_steps;
        }
        ++leader_steps;
        angles_flown.insert(angle);
    }
    // A follower of a leader on its path keeps its offset turned by the
    // leader's heading.
    void check_follower(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o) {
        const std::uint32_t leader = image.read_word(o + object_record::parent);
        if (leader == 0 || image.read_word(leader + object_record::behaviour) != address_of::formation_lead_path ||
            image.read_byte(leader + object_record::remove) != 0) {
            return;
        }
        const std::int32_t heading = s16(leader + object_record::heading);
        const Point offset = turn(rdram, ctx, {s32(o + object_record::private_4c), s32(o + object_record::private_50)}, 1024 - heading);
        EXPECT_EQ(s32(o + object_record::pos_x), s32(leader + object_record::pos_x) + offset.x);
        EXPECT_EQ(s32(o + object_record::pos_y), s32(leader + object_record::pos_y) + offset.y);
        EXPECT_EQ(s16(o + object_record::heading), heading);
        ++follower_steps;
    }
    // A leader on its path hit: it stops; the slot's last required leader
    // pays the token bonus with a popup at the bonus step.
    void leader_hit(std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t o = talvex::a0(ctx);
        const std::uint32_t record = talvex::a1(ctx);
        const bool leading = image.read_word(o + object_record::behaviour) == address_of::formation_lead_path;
        const std::uint32_t n = image.read_word(o + object_record::private_54) & 7;
        const std::int16_t shot_before = s16(timed_slots::shot(n));
        const std::int32_t score_before = s32(record + player_record::score);
        const std::int32_t step = s32(rounds::bonus_step_word);
        const std::vector<std::uint32_t> before = arena().listed();
        formation_leader_hit(rdram, ctx);
        if (!leading) {
            EXPECT_EQ(s16(timed_slots::shot(n)), shot_before) << "only a leader on its path counts";
            return;
        }
        EXPECT_EQ(image.read_word(o + object_record::behaviour), address_of::formation_lead_stop);
        ++leaders_shot;
        if (s16(timed_slots::shot(n)) < s16(timed_slots::required(n))) {
            EXPECT_EQ(s32(record + player_record::score), score_before);
            return;
        }
        EXPECT_EQ(s32(record + player_record::score), score_before + played_token_bonus) << "the token bonus";
        int popups = 0;
        for (const std::uint32_t p : arena().listed()) {
            if (std::find(before.begin(), before.end(), p) == before.end() &&
                image.read_word(p + object_record::definition) ==
                    definitions::class9_record::at(rounds::bonus_popup_first + static_cast<std::uint32_t>(step))) {
                ++popups;
                EXPECT_EQ(s32(p + object_record::pos_z), 0) << "on the floor";
            }
        }
        EXPECT_EQ(popups, 1) << "one popup at bonus step " << step;
        ++payments[image.read_word(timed_slots::entry(n))];
    }

    // ---- The backdrop --------------------------------------------------------------------

    // The draw hook's offsets against the test's own drift: the speed grows
    // by the acceleration in play up to the limit, shrinks by five outside
    // it; the position wraps into the 480-wide strip.
    void backdrop_drawn(cpu_context* ctx) {
        const std::uint32_t a = talvex::a0(ctx), b = talvex::a1(ctx), c = talvex::a2(ctx), d = talvex::a3(ctx);
        const float rx = image.read_f32(camera::camera_record::base + camera::camera_record::rotation);
        const float ry = image.read_f32(camera::camera_record::base + camera::camera_record::rotation + 4);
        const bool in_play = s32(state_words::state) == flow::state_play && driver->substate() == flow::play_running;
        if (in_play) {
            if (drift_speed < played_drift_limit) {
                drift_speed += played_drift_acceleration;
            }
        } else if (drift_speed > 0.0f) {
            drift_speed -= 5.0f * played_drift_acceleration;
        }
        drift_position -= drift_speed * static_cast<float>(frame_units);
        if (drift_position < 0.0f) {
            drift_position += 480.0f;
        }
        std::int32_t x = static_cast<std::int32_t>(rx * 100.0f + drift_position);
        x = x < 0 ? x + 480 : x > 479 ? x - 480 : x;
        const auto y = static_cast<std::int32_t>(ry * 150.0f);
        EXPECT_EQ(std::vector<std::uint32_t>({a, b, c, d}),
            std::vector<std::uint32_t>({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x), 0, 1}))
            << "draw " << draws;
        EXPECT_EQ(image.read_f32(rounds::drift_speed_word), drift_speed);
        if (in_play) {
            peak_speed = std::max(peak_speed, drift_speed);
        }
        ++draws;
    }

    // ---- Every frame -----------------------------------------------------------------------

    void check_frame(int f) override {
        if (driver->substate() != last_substate) {
            substates.push_back(driver->substate());
            last_substate = driver->substate();
        }
        const std::int32_t state = s32(round_state::state);
        const std::int32_t next = s32(game_record::field(rounds::next_entry_field));
        const std::uint32_t played = image.read_word(clock::game_time) - image.read_word(game_record::field(rounds::play_start_field));
        if (driver->substate() == flow::play_running && state != round_state::state_running) {
            ASSERT_EQ(next, 0) << "no release in the countdown; frame " << f;
            ASSERT_TRUE(tracked.empty()) << "no formation in the countdown; frame " << f;
            ++countdown_frames;
        } else if (state == round_state::state_running && countdown_frames > 0 && running_since == 0) {
            running_since = played;
        }
        if (next != released) {
            ASSERT_EQ(next, released + 1) << "one entry a frame; frame " << f;
            const std::uint32_t e = round_entry::at(record_block(), static_cast<std::uint32_t>(released));
            const std::uint32_t slot = static_cast<std::uint32_t>(released) % timed_slots::count;
            EXPECT_GT(played, image.read_word(e + round_entry::start)) << "entry " << released;
            EXPECT_EQ(image.read_word(timed_slots::entry(slot)), e) << "entry " << released;
            EXPECT_EQ(s16(timed_slots::required(slot)), s32(e + round_entry::count)) << "entry " << released;
            release_times.push_back(played);
            released = next;
        }
        const std::int32_t cursor = s32(timed_slots::cursor);
        ASSERT_TRUE(cursor >= 0 && cursor < 8) << f;
        for (std::uint32_t n = 0; n < timed_slots::count; ++n) {
            ASSERT_GE(s16(timed_slots::left(n)), 0) << "slot " << n << ", frame " << f;
            ASSERT_LE(s16(timed_slots::shot(n)), s16(timed_slots::required(n))) << "slot " << n << ", frame " << f;
        }
        // The tallies the test keeps: a new class-0 object is a spawn, one
        // whose health went to 0 a kill.
        std::set<std::uint32_t> now;
        const std::uint32_t entries_from = round_entry::at(record_block(), 0);
        const std::uint32_t entries_to = round_entry::at(record_block(), static_cast<std::uint32_t>(round.entries().size()));
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) != class_enemy) {
                continue;
            }
            now.insert(o);
            const std::uint32_t entry = image.read_word(o + object_record::bounds_exempt);
            ASSERT_TRUE(entry >= entries_from && entry < entries_to && (entry - entries_from) % round_entry::size == 0)
                << "a member is bounds-exempt with its entry; frame " << f;
            const bool alive = s16(o + object_record::health) > 0;
            auto it = tracked.find(o);
            if (it == tracked.end()) {
                ASSERT_TRUE(alive) << f;
                tracked[o] = {type_of(o), true};
                ++spawned[type_of(o)];
            } else if (it->second.alive && !alive) {
                it->second.alive = false;
                ++destroyed[it->second.type];
            }
            if (image.read_word(o + object_record::behaviour) == address_of::formation_lead_stop) {
                EXPECT_EQ(s32(o + object_record::vel_x), 0);
                EXPECT_EQ(s32(o + object_record::vel_y), 0);
                if (stopped.insert(o).second) {
                    newly_stopped.push_back(o);
                }
            }
        }
        // Gone since the last frame: killed when its freed slot keeps a
        // health of 0 or less.
        for (auto it = tracked.begin(); it != tracked.end();) {
            if (now.count(it->first) != 0) {
                ++it;
                continue;
            }
            if (it->second.alive && s16(it->first + object_record::health) <= 0) {
                ++destroyed[it->second.type];
            }
            it = tracked.erase(it);
        }
        for (auto it = stopped.begin(); it != stopped.end();) {
            it = now.count(*it) == 0 ? stopped.erase(it) : std::next(it);
        }
        // A stopped leader's followers vanish at their next step: those
        // seen in the frame it stopped are gone or going once they step
        // again (one still appearing steps when its transition ends).
        for (auto it = leaving.begin(); it != leaving.end();) {
            const std::uint32_t o = it->first;
            if (now.count(o) == 0 || image.read_byte(o + object_record::remove) != 0) {
                vanished.insert(o);
                it = leaving.erase(it);
                continue;
            }
            if (image.read_byte(o + object_record::animation) != animation_transition) {
                ASSERT_LT(++it->second, 2) << "a follower of a stopped leader stayed; frame " << f;
            }
            ++it;
        }
        for (const std::uint32_t leader : newly_stopped) {
            for (const std::uint32_t o : now) {
                if (image.read_word(o + object_record::parent) == leader &&
                    image.read_word(o + object_record::behaviour) == address_of::formation_follow &&
                    image.read_byte(o + object_record::remove) == 0) {
                    leaving[o] = 0;
                }
            }
        }
        newly_stopped.clear();
        if (driver->substate() == flow::play_round_results) {
            results_frame(f);
        }
    }

    // The results screen: the lines by the text-object model, the models.
    void results_frame(int f) {
        if (screen_frames++ == 0) {
            // The reset: camera fixed, every object hidden.
            EXPECT_EQ(s32(camera::camera_record::base + camera::camera_record::mode), 0);
            for (const std::uint32_t o : arena().listed()) {
                const std::int32_t n = s16(o + object_record::instance);
                if (harness::render_instances().valid(n)) {
                    EXPECT_EQ(harness::render_instances()[n].visible, 0) << "object hidden; frame " << f;
                }
            }
        }
        for (std::uint32_t line = 0; line < round_state::text_lines; ++line) {
            const std::int32_t h = s32(round_state::text(line));
            if (h >= 0) {
                lines_seen[line].push_back(harness::text_objects::record(h).text);
            }
        }
        for (std::uint32_t t = 0; t < round_state::type_count; ++t) {
            if (s32(round_state::model(t)) != -1) {
                models_made.insert(t);
            }
        }
        const std::int32_t score = s32(player_record::at(0) + player_record::score);
        if (score != screen_score) {
            ++screen_payments;
            paid += score - screen_score;
            screen_score = score;
        }
    }

    harness::RoundBuilder round = played_round();
    std::optional<harness::defs::CommandTable> table;
    harness::Fake* colours = nullptr;

    std::vector<std::int32_t> substates;
    std::vector<std::int32_t> resets;
    std::int32_t last_substate = -1;
    std::int32_t released = 0;
    std::vector<std::uint32_t> release_times;
    std::uint32_t running_since = 0; // the played time when the countdown ended
    int countdown_frames = 0;
    struct Tracked {
        std::uint8_t type;
        bool alive;
    };
    std::map<std::uint32_t, Tracked> tracked;
    std::map<std::uint8_t, int> spawned, destroyed;
    std::set<std::uint32_t> stopped, vanished;
    std::vector<std::uint32_t> newly_stopped;
    std::map<std::uint32_t, int> leaving; // followers of stopped leaders: frames seen stepping
    std::map<std::uint32_t, int> payments;
    std::set<std::int32_t> angles_flown;
    int leader_steps = 0, follower_steps = 0, pause_steps = 0, leaders_ended = 0, leaders_shot = 0;
    float drift_speed = 0.0f, drift_position = 0.0f, peak_speed = 0.0f;
    int draws = 0;
    int screen_frames = 0;
    std::map<std::uint32_t, std::vector<std::string>> lines_seen;
    std::set<std::uint32_t> models_made;
    std::int32_t screen_score = 0;
    int screen_payments = 0;
    std::int32_t paid = 0;
};

// The round definition file, run by the definition code, builds the
// builder's record on the heap; the round file is that record.
TEST_F(RoundToResultsTest, TheRoundsDefinitionFileBuildsTheBuildersRecord) {
    image.string(played_definition_name, "ROUND.DEF");
    call(run_definition_file, Args().arg(played_definition_name).arg(table->address()).arg(0));
    ASSERT_NE(record_block(), 0u);
    EXPECT_EQ(image.read_bytes(record_block(), rounds::round_record::size), round.record());
    EXPECT_EQ(s32(wave_record::field(wave_record::round_index)), 0);
    EXPECT_EQ(s32(flow::round_record_count_word), 1);
    EXPECT_EQ(round.round_file(), round.record());
}

TEST_F(RoundToResultsTest, ARoundIsPlayedToItsResults) {
    begin();
    image.word(game_record::field(collisions::token_bonus), static_cast<std::uint32_t>(played_token_bonus));
    ASSERT_EQ(image.read_bytes(record_block(), rounds::round_record::size), round.record()) << "level start loads ROUND0";
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_running; }, 100));
    // The backdrop set at the set-up and applied by its first step, which
    // the frame step runs before the next frame's play.
    frame();
    EXPECT_EQ(s16(rounds::backdrop_record::id), rounds::backdrop_record::applied);
    EXPECT_EQ(s16(rounds::backdrop_record::flags), 3);
    EXPECT_EQ(s16(rounds::backdrop_record::scroll), 1);
    EXPECT_EQ(colours->calls(), 1u);
    EXPECT_GT(draws, 0);

    ASSERT_TRUE(run_until([&] { return driver->substate() != flow::play_running; }, 3000))
        << "the play ends; time left " << s32(round_state::time_left) << ", state " << s32(round_state::state);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(driver->substate(), flow::play_wave_cleared);
    EXPECT_EQ(s32(round_state::time_left), 0) << "the time limit ended the play";
    EXPECT_EQ(s32(round_state::entries_finished), 0);
    // The set-up frame asks for the start, the next starts the countdown,
    // which ends once below 0.
    EXPECT_EQ(countdown_frames, 2 + 3000 / static_cast<int>(frame_units));
    // Each entry goes into its slot on the first frame that may take it: the
    // round running since the frame before, its start passed, one entry a
    // frame.
    ASSERT_EQ(release_times.size(), round.entries().size());
    std::uint32_t due = running_since + frame_units;
    for (std::size_t i = 0; i < release_times.size(); ++i) {
        while (due <= round.entries()[i].start) {
            due += frame_units;
        }
        EXPECT_EQ(release_times[i], due) << "entry " << i;
        due += frame_units;
    }
    EXPECT_GT(leader_steps, 0);
    EXPECT_GT(follower_steps, 0);
    EXPECT_GT(pause_steps, 0) << "a leader flew past the pause mark";
    EXPECT_EQ(angles_flown, (std::set<std::int32_t> {0, 512, 1024, 2048}));
    EXPECT_GT(leaders_ended, 0) << "leaders reached their paths' ends and shrank";
    EXPECT_GT(leaders_shot, 0);
    EXPECT_FALSE(vanished.empty()) << "followers of a shot leader vanished";
    EXPECT_FALSE(payments.empty()) << "a slot shot down paid its bonus";
    for (const auto& [entry, times] : payments) {
        EXPECT_EQ(times, 1) << "paid once for the entry at " << entry;
    }
    EXPECT_EQ(colours->calls(), 1u) << "the backdrop's colours rebuilt once";
    EXPECT_EQ(peak_speed, played_drift_limit) << "the drift grew in play";

    const std::int32_t score_before = s32(player_record::at(0) + player_record::score);
    screen_score = score_before;
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_next_level; }, 1000)) << "the screen ends";
    EXPECT_EQ(substates.back(), flow::play_next_level);
    ASSERT_GE(substates.size(), 5u);
    EXPECT_EQ(std::vector<std::int32_t>(substates.end() - 5, substates.end()),
        (std::vector<std::int32_t> {
            flow::play_running, flow::play_wave_cleared, flow::play_round_reset, flow::play_round_results, flow::play_next_level}));
    EXPECT_EQ(resets, (std::vector<std::int32_t> {flow::play_round_reset}));
    EXPECT_EQ(s32(state_words::phase), 0);

    // The tallies against the test's count.
    std::int32_t spawned_sum = 0, destroyed_sum = 0, points = 0;
    std::vector<std::uint8_t> types;
    for (std::uint32_t t = 0; t < round_state::type_count; ++t) {
        const auto type = static_cast<std::uint8_t>(t);
        EXPECT_EQ(s16(round_state::spawned + 2 * t), spawned[type]) << "spawned of type " << t;
        EXPECT_EQ(s16(round_state::destroyed + 2 * t), destroyed[type]) << "destroyed of type " << t;
        if (spawned[type] > 0) {
            types.push_back(type);
        }
        spawned_sum += spawned[type];
        destroyed_sum += destroyed[type];
        points += 100 * destroyed[type];
    }
    ASSERT_EQ(types, (std::vector<std::uint8_t> {played_leader_type, played_wing_type, played_tail_type}));
    // Each type's line counts up one per 30 units to its destroyed count.
    // The first counts from 0; a later one opens, in the frame its
    // predecessor finished, at the count that frame's clock gives (the
    // screen measures the clock once a frame), finishing at once when that
    // reaches its destroyed count.
    for (std::size_t k = 0; k < types.size(); ++k) {
        const std::int32_t s = spawned[types[k]], d = destroyed[types[k]];
        std::vector<std::int32_t> counts;
        for (const std::string& text : lines_seen[1 + static_cast<std::uint32_t>(k)]) {
            for (std::int32_t c = 0; c <= d; ++c) {
                if (text ==
                        harness::text_objects::font_digits(
                            std::to_string(c) + " OF " + std::to_string(s) + " X100 " + std::to_string(100 * c)) &&
                    (counts.empty() || counts.back() != c)) {
                    counts.push_back(c);
                }
            }
        }
        ASSERT_FALSE(counts.empty()) << "type " << int(types[k]);
        EXPECT_EQ(counts.back(), d) << "type " << int(types[k]);
        if (k == 0) {
            EXPECT_EQ(counts.front(), 0);
            EXPECT_EQ(counts.size(), static_cast<std::size_t>(d + 1)) << "every count shown";
        }
        if (k > 0 && counts.size() > 1) {
            EXPECT_LT(counts.front(), d) << "type " << int(types[k]) << ": the opening count";
            counts.erase(counts.begin());
            EXPECT_EQ(counts.front(), 0) << "type " << int(types[k]);
        }
        for (std::size_t i = 1; i < counts.size(); ++i) {
            EXPECT_EQ(counts[i], counts[i - 1] + 1) << "type " << int(types[k]) << ": one per 30 units";
        }
    }
    const std::int32_t share = spawned_sum == 0 ? 0 : 100 * destroyed_sum / spawned_sum;
    points += 100 * share;
    std::string tier;
    if (share >= 100) {
        points = 2 * points + 100000;
        tier = "%ALL 100000";
    } else if (share >= 81) {
        points += 50000;
        tier = "%HIGH 50000";
    } else if (share >= 51) {
        points += 25000;
        tier = "%%MID 25000";
    } else {
        tier = "%%NONE";
    }
    const auto shown = [&](const std::string& text) {
        for (const auto& [line, texts] : lines_seen) {
            if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(shown("SHARE " + std::to_string(share) + "% " + std::to_string(100 * share)));
    EXPECT_TRUE(shown(tier));
    EXPECT_TRUE(shown("TOTAL " + std::to_string(points)));
    EXPECT_EQ(paid, points) << "the score raised by the total";
    EXPECT_EQ(screen_payments, 1) << "once";
    EXPECT_EQ(models_made, (std::set<std::uint32_t> {played_leader_type, played_wing_type, played_tail_type})) << "a model per type";
    for (std::uint32_t t = 0; t < round_state::type_count; ++t) {
        EXPECT_EQ(s32(round_state::model(t)), -1) << "model " << t << " destroyed";
    }
    EXPECT_TRUE(harness::text_objects::live().empty()) << "every text destroyed";

    char text[512];
    std::snprintf(text, sizeof text,
        "frames %d\nspawned %d %d %d\ndestroyed %d %d %d\nshare %d\ntotal %d\nscore %d\nleaders shot %d\npayments %zu\nclock %d\n",
        driver->frames(), spawned[played_leader_type], spawned[played_wing_type], spawned[played_tail_type], destroyed[played_leader_type],
        destroyed[played_wing_type], destroyed[played_tail_type], share, points, s32(player_record::at(0) + player_record::score),
        leaders_shot, payments.size(), s32(clock::game_time));
    harness::expect_golden("round_played", text);
}

} // namespace
