// A wave of enemies that stand still, played out in game state (the
// fixture: harness/wave_play.h): the kills are paid, a death saves the wave
// with its survivors, and players taking turns get their own waves back.
#include "harness/wave_play.h"

#include "harness/camera_data.h"
#include "harness/render_instances.h"
#include "native_hooks/settings.h"
#include "translated/game/arena_layout.h"
#include "translated/game/camera.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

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
    EXPECT_EQ(director_result, 0);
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

// ---- The camera through a wave ----------------------------------------------------

namespace camera = korvalis::game::camera;
namespace camera_record = camera::camera_record;

// What one call of camera_update did.
struct CameraStep {
    std::int32_t counter_in = 0, counter_out = 0;
    bool committed = false;
};

// The wave with the real camera: its services, the view button, the
// first-person hook, and render units of ±700 over the
// arena (K = 60000) as the views expect.
class CameraWavePlayTest : public WavePlayTest {
protected:
    void SetUp() override {
        WavePlayTest::SetUp();
        native_hooks::test_hooks::reset_native_hooks();
        native_hooks::set_first_person_mode(native_hooks::first_person_classic);
        harness::camera_data::write(image);
        arena().constants(60000.0f, 0.5f, 0.5f);
        const std::pair<std::uint32_t, translated_func*> services[] = {{address_of::camera_set_view_mode, camera_set_view_mode},
            {address_of::camera_get_view_mode, camera_get_view_mode}, {address_of::camera_set_aux, camera_set_aux},
            {address_of::camera_get_aux, camera_get_aux}, {address_of::camera_shake, camera_shake},
            {address_of::camera_set_rotation, camera_set_rotation}, {address_of::camera_set_distance, camera_set_distance},
            {address_of::camera_get_distance, camera_get_distance}, {address_of::camera_stub, camera_stub}};
        for (const auto& [address, routine] : services) {
            fake(address, [routine](std::uint8_t* rdram, cpu_context* ctx) { routine(rdram, ctx); });
        }
        fake(address_of::camera_set_target, [this](std::uint8_t* rdram, cpu_context* ctx) {
            step.committed = step.committed || in_update;
            camera_set_target(rdram, ctx);
        });
        fake_indirect(address_of::camera_update, [this](std::uint8_t* rdram, cpu_context* ctx) {
            step = {talvex::load_s32(rdram, camera::transition_counter_word), 0, false};
            snapshot = words(camera::camera_snapshot);
            in_update = true;
            camera_update(rdram, ctx);
            in_update = false;
            step.counter_out = talvex::load_s32(rdram, camera::transition_counter_word);
        });
        input = [this] { return scripted_input(); };
        after_frame = [this] { check_camera(); };
    }
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        WavePlayTest::TearDown();
    }

    std::array<float, 6> words(std::uint32_t address) const {
        std::array<float, 6> out {};
        for (std::uint32_t i = 0; i < 6; ++i) {
            out[i] = image.read_f32(address + 4 * i);
        }
        return out;
    }
    std::int32_t mode() const { return s32(camera_record::field(camera_record::mode)); }
    std::uint8_t view() const {
        return image.read_byte(player_record::at(static_cast<std::uint32_t>(current())) + player_record::view_mode);
    }
    // A view change as the pause handling makes it: the view byte, the snap
    // flag and a 20-frame transition from the last snapshot.
    void force_view(std::uint8_t v) {
        image.byte(player_record::at(static_cast<std::uint32_t>(current())) + player_record::view_mode, v);
        image.word(camera::snap_flag_word, 1).word(camera::transition_counter_word, 20);
    }

    // The walk: a square loop of 30 frames a side; the view button when the
    // test asks for it, as the gameplay input acts on it (view_mode_cycle(1),
    // which that routine's own tests see it call).
    harness::PadInput scripted_input() {
        if (view_button) {
            call_at(address_of::view_mode_cycle, Args().arg(1).arg(0));
            view_button = false;
        }
        static constexpr std::uint32_t sides[4] = {
            controllers::game_right, controllers::game_down, controllers::game_left, controllers::game_up};
        return {.held = sides[(walked++ / 30) % 4]};
    }

    // After every camera step: the view matrix is a rotation, the counter
    // moves only on a commit, a blend starts at the snapshot and ends at the
    // goal after 20 commits, and a settled view keeps the player in sight.
    void check_camera() {
        ++checked;
        call(camera_build_view_matrix);
        std::array<double, 9> m {};
        for (std::uint32_t i = 0; i < 9; ++i) {
            m[i] = s32(camera::view_rotation_matrix + 4 * i) / 32768.0;
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const double dot = m[3 * r] * m[3 * c] + m[3 * r + 1] * m[3 * c + 1] + m[3 * r + 2] * m[3 * c + 2];
                ASSERT_NEAR(dot, r == c ? 1.0 : 0.0, 0.002) << "check " << checked;
            }
        }
        ASSERT_EQ(step.counter_out, step.committed && step.counter_in > 0 ? step.counter_in - 1 : step.counter_in)
            << "the counter moves only on a commit, check " << checked;
        const std::array<float, 6> goal = words(camera::camera_goal);
        const std::array<float, 6> now {image.read_f32(camera_record::field(camera_record::point)),
            image.read_f32(camera_record::field(camera_record::point + 4)), image.read_f32(camera_record::field(camera_record::point + 8))};
        if (step.committed && step.counter_in == 20) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(now[i], snapshot[i], 1e-3 * (1 + std::abs(snapshot[i]))) << "a blend starts at the snapshot, check " << checked;
            }
            blend_commits = 1;
        } else if (step.committed && step.counter_in > 0 && blend_commits > 0) {
            ++blend_commits;
        }
        if (step.committed && step.counter_in == 0) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(now[i], goal[i]) << "check " << checked;
            }
        }
        if (step.counter_in == 1 && step.committed) {
            if (blend_commits > 0) {
                EXPECT_EQ(blend_commits, 20) << "check " << checked;
                ++blends_completed;
            }
            blend_commits = 0;
        }
        if (step.counter_in == 0) {
            blend_commits = 0; // no blend runs (or a level start cut it short)
        }

        const std::int32_t m_now = mode();
        const std::uint8_t v_now = view();
        modes_seen.insert(m_now);
        if (m_now == 1 || m_now == 6) {
            views_seen.insert(v_now);
        }
        settled = (m_now == last_mode && v_now == last_view && step.counter_out == 0) ? settled + 1 : 0;
        last_mode = m_now;
        last_view = v_now;
        // In simultaneous play the views track the first player plus half
        // the second, which is no player's position: the sight check is
        // made in single play.
        const std::uint32_t p = player_object();
        if ((m_now == 1 || m_now == 6) && (v_now == 1 || v_now == 3 || v_now == 9 || v_now == 11) && settled >= 20 && p != 0 &&
            s32(game_record::field(game_record::play_mode)) != flow::play_mode_simultaneous) {
            expect_in_view(p, m);
        }
        if (checked % 10 == 0) {
            golden += camera_text();
        }
    }

    // The player's render position in view space (relative to the camera's
    // integer point, halved, through the view rotation) lies in front of the
    // eye, within 60 degrees of its axis. View 2 is not checked: its eye
    // stands on the tracked position itself, 40 units up, so the player lies
    // straight below it.
    void expect_in_view(std::uint32_t player, const std::array<double, 9>& m) {
        const harness::RenderInstance& r = rendered(player);
        double d[3];
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::int32_t w = talvex::trunc_f32_s32(r.position[k] * 12.0f);
            d[k] = static_cast<double>((w - s32(camera::camera_integers::field(camera::camera_integers::point) + 4 * k)) >> 1);
        }
        const double vx = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
        const double vy = m[3] * d[0] + m[4] * d[1] + m[5] * d[2];
        const double vz = m[6] * d[0] + m[7] * d[1] + m[8] * d[2];
        const double cone = std::tan(60.0 * std::numbers::pi / 180.0);
        EXPECT_TRUE(vz > 0 && std::abs(vx) <= cone * vz && std::abs(vy) <= cone * vz)
            << "view " << int(view()) << ", check " << checked << ": (" << vx << ", " << vy << ", " << vz << ")";
        ++in_view_checks[view()];
    }

    std::string camera_text() const {
        char line[512];
        std::string out;
        std::snprintf(line, sizeof line, "%d mode %d view %d n %d\n", checked, mode(), view(), s32(camera::transition_counter_word));
        out += line;
        out += " record";
        for (std::uint32_t off = 0; off < camera_record::shake_enables; off += 4) {
            if (off == camera_record::mode || off == camera_record::mode_companion || off == camera_record::aux) {
                std::snprintf(line, sizeof line, " %d", s32(camera_record::field(off)));
            } else {
                std::snprintf(line, sizeof line, " %.6g", image.read_f32(camera_record::field(off)));
            }
            out += line;
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            std::snprintf(line, sizeof line, " %u", image.read_byte(camera_record::field(camera_record::shake_enables + k)));
            out += line;
        }
        out += "\n ints";
        for (std::uint32_t k = 0; k < 10; ++k) {
            std::snprintf(line, sizeof line, " %d", s32(camera::camera_integers::field(4 * k)));
            out += line;
        }
        out += "\n matrix";
        for (std::uint32_t k = 0; k < 9; ++k) {
            std::snprintf(line, sizeof line, " %d", s32(camera::view_rotation_matrix + 4 * k));
            out += line;
        }
        return out + "\n";
    }

    // Frames of play; paused frames run only the camera step, as the game
    // does while paused.
    void play(int frames) {
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            frame();
        }
    }
    void paused(int frames) {
        image.word(state_words::pause, 1).word(clock::frame_time, 0);
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            call_at(address_of::camera_update, Args().arg(0).arg(4));
            check_camera();
        }
        image.word(state_words::pause, 0);
    }
    void press_view() { view_button = true; }

    CameraStep step;
    std::array<float, 6> snapshot {};
    bool in_update = false;
    bool view_button = false;
    int walked = 0;
    int checked = 0;
    int settled = 0;
    int blend_commits = 0;
    int blends_completed = 0;
    std::int32_t last_mode = -1;
    std::uint8_t last_view = 0;
    std::set<std::int32_t> modes_seen;
    std::set<std::uint8_t> views_seen;
    std::map<std::uint8_t, int> in_view_checks;
    std::string golden;
};

TEST_F(CameraWavePlayTest, TheCameraFollowsThePlayerThroughTheWave) {
    begin();
    image.byte(player_record::at(0) + player_record::view_mode, 1);
    play(40);
    // The view button through the list: 2, 3, then the first-person view
    // the hook splices in after the overhead view, then back to 1.
    for (const std::uint8_t expected : {2, 3, 8, 1}) {
        press_view();
        play(40);
        ASSERT_EQ(view(), expected);
    }
    // Views outside the list, set as the flow sets a view.
    for (const std::uint8_t v : {9, 11, 1}) {
        force_view(v);
        play(40);
    }
    // A pause forces view 10 and restores the view after it.
    const std::uint8_t before_pause = view();
    force_view(10);
    paused(30);
    force_view(before_pause);
    play(30);
    ASSERT_FALSE(HasFatalFailure());

    // A death: the life-lost camera; then the wave is cleared and the orbit
    // celebrates.
    input = nullptr;
    force_death();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_wave_cleared; }));
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_next_level; }, 200));

    EXPECT_TRUE(modes_seen.contains(4)) << "life lost";
    EXPECT_TRUE(modes_seen.contains(5)) << "the orbit";
    EXPECT_TRUE(modes_seen.contains(1));
    for (const std::uint8_t v : {1, 2, 3, 8, 9, 10, 11}) {
        EXPECT_TRUE(views_seen.contains(v)) << int(v);
    }
    for (const std::uint8_t v : {1, 3, 9, 11}) {
        EXPECT_GT(in_view_checks[v], 0) << "view " << int(v) << " was checked";
    }
    EXPECT_GE(blends_completed, 6);
    harness::expect_golden("camera_wave_play", golden);
}

TEST_F(CameraWavePlayTest, TheCameraFollowsSimultaneousPlay) {
    players->game(2, flow::play_mode_simultaneous);
    begin();
    image.byte(player_record::at(0) + player_record::view_mode, 1);
    play(40);
    for (const std::uint8_t v : {2, 3, 9, 10, 11, 1}) {
        force_view(v);
        play(30);
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(blends_completed, 5);
    // The tracked position is the first player's plus half the second's.
    const std::uint32_t first = image.read_word(player_record::at(0) + player_record::object);
    const std::uint32_t second = image.read_word(player_record::at(1) + player_record::object);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    force_view(8); // the first-person goal is the tracked position itself
    image.word(camera::transition_counter_word, 0);
    play(1);
    EXPECT_EQ(words(camera::camera_goal)[0], rendered(first).position[0] + rendered(second).position[0] / 2.0f);
    harness::expect_golden("camera_wave_play_simultaneous", golden);
}

// A wave with an arena layout: the posts stand from the set-up, the phased
// barriers rise and fall with the layout's phase, the permanent ones stay,
// and a knocked-out post drops every barrier that leans on it.
TEST_F(WavePlayTest, AnArenaLayoutRaisesAndLowersItsBarriers) {
    namespace layout = arena_layout;
    using Cell = std::pair<std::int32_t, std::int32_t>; // row, column
    const std::uint32_t frames = harness::arena_scratch + 0x2000;
    for (const std::uint32_t index : {layout::post_index, layout::barrier_index}) {
        definitions.define(class_prop, index, address_of::class1_behaviour).animation(0).animation(1).animation(6);
    }
    const Cell posts[] = {{4, 2}, {4, 4}, {4, 6}, {2, 4}, {6, 4}};
    const std::map<Cell, std::uint8_t> bars = {{{4, 3}, layout::cell_horizontal_phased}, {{4, 5}, layout::cell_horizontal},
        {{3, 4}, layout::cell_vertical}, {{5, 4}, layout::cell_vertical_phased}};
    for (std::uint32_t f = 0; f < 3; ++f) {
        for (const auto& [at, v] : bars) {
            image.byte(frames + layout::frame_size * f + static_cast<std::uint32_t>(9 * at.first + at.second), v);
        }
    }
    for (const Cell& at : posts) {
        image.byte(frames + static_cast<std::uint32_t>(9 * at.first + at.second), layout::cell_post);
    }
    image.word(layout::layout_table, frames).word(layout::layout_table + 4, 4);
    begin();
    image.word(wave_record::field(wave_record::arena_layout), 0)
        .word(wave_record::field(wave_record::layout_first_time), 500)
        .word(wave_record::field(wave_record::layout_second_time), 500);
    call_at(address_of::arena_layout_start); // as the game's data starts it
    input = [] { return harness::PadInput {}; };
    // The player stands in a corner cell, off the posts and barriers it
    // would otherwise knock out.
    ASSERT_NE(player_object(), 0u);
    image.word(player_object() + object_record::pos_x, static_cast<std::uint32_t>(-26000))
        .word(player_object() + object_record::pos_y, static_cast<std::uint32_t>(-26000));

    const auto cell_of = [&](std::uint32_t o) {
        return Cell {(s32(o + object_record::pos_y) + 29400) / 7200, (s32(o + object_record::pos_x) + 29400) / 7200};
    };
    const auto props = [&](std::uint32_t index, bool standing_only) {
        std::map<Cell, std::uint32_t> out;
        for (const std::uint32_t o : arena().listed()) {
            if (image.read_byte(o + object_record::object_class) == class_prop && type_of(o) == index &&
                (!standing_only || image.read_byte(o + object_record::animation) != animation_out_of_play)) {
                out[cell_of(o)] = o;
            }
        }
        return out;
    };
    // The intro's two frames, then the wave set-up.
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_running; }, 10));
    std::map<Cell, std::uint32_t> built = props(layout::post_index, true);
    ASSERT_EQ(built.size(), 5u) << "the posts stand from the set-up";
    for (const auto& [at, o] : built) {
        EXPECT_EQ(image.read_byte(o + object_record::animation), 6);
    }
    std::set<std::int32_t> phases;
    std::int32_t last_q = -1;
    int checks = 0;
    for (int i = 0; i < 240 && !HasFatalFailure(); ++i) {
        frame();
        const std::int32_t q = s32(layout::phase_word);
        phases.insert(q);
        // The set-up's pass already stored phase 0, so the first frames of
        // phase 0 raise nothing: the barriers come with the first odd phase.
        if (q == last_q && !phases.empty() && *phases.rbegin() > 0) { // a phase that has lasted a frame
            std::set<Cell> expected = {{4, 5}, {3, 4}};
            if (q % 2 == 1) {
                expected.insert({4, 3});
                expected.insert({5, 4});
            }
            std::set<Cell> standing;
            for (const auto& [at, o] : props(layout::barrier_index, true)) {
                standing.insert(at);
            }
            ASSERT_EQ(standing, expected) << "phase " << q << ", frame " << i;
            ++checks;
        }
        last_q = q;
    }
    EXPECT_EQ(phases, (std::set<std::int32_t> {0, 1, 2, 3, 4})) << "the phase went round";
    EXPECT_GT(checks, 150);

    // The centre post is knocked out: all four barriers lean on it.
    call_at(address_of::arena_prop_knock_out, Args().arg(built.at({4, 4})).arg(player_object()));
    frame();
    EXPECT_TRUE(props(layout::barrier_index, true).empty());
}

} // namespace
