// One frame of play as the game step runs it (the test kit's frame driver
// running the game's play frame in sub-state 3: the pause check, the round
// timer, the boss step and the wave director, the object passes, the draw
// tail with the status and camera steps) over 200 live objects: the player standing at the centre, 150
// enemies of two types on a grid (radius 937, 3600 apart across and 5400
// between rows) and 49 player shots (radius 250) flying out from the centre,
// 24 up the column between the two middle columns of enemies and 25 along
// a row. Three cases:
// - play_frame: the 25 run along the grid's middle row into its enemies:
//   7 enemies and 7 shots meet and are removed in the frame (186 of the 200
//   are left after it);
// - play_frame_all_alive: the 25 run half a row over, between two rows: no
//   shot touches an enemy and all 200 objects live through the frame;
// - play_frame_layout_camera: the wave carries a 9 x 9 arena layout of 25
//   posts and 40 barriers, all standing in an odd phase, beside the player,
//   100 enemies and 34 shots (200 objects), and the camera follows the
//   player in view 1 with a shake on all three axes: the layout's census and
//   cell pass and the camera step (with the real camera record and
//   instance-position routines) run in the frame.
// Routines not translated yet and the game-rendering routines (render
// instances, camera record, effects drawing) answer 0 at once, except in the
// third case the camera record and instance-position routines.
//
// Two more cases put the enemy families to work:
// - play_frame_enemy_classes: the player and 199 objects of the moving and
//   attacking families: 145 enemies on the same grid (prowlers, nesters,
//   spinners, trail hunters, eight- and sixteen-direction stalkers in turn),
//   24 homing trails flying out from the centre and 30 puffs;
// - enemy_draw_routines: the two effect draw routines alone, for 24 homing
//   trails and 20 segmented bodies with full histories (one iteration draws
//   them all; goal: at most 1 % of a video frame).
// One more puts the boss fight to work:
// - play_frame_boss: the player, the boss in stage 3 (the fight on, its
//   ring volley due this frame and a stream pending) and 188 more objects:
//   60 enemies on the grid, 50 enemy shots of the ring and stream types, 40
//   expanding debris particles, 28 waiting pick-ups and 10 player shots; the
//   frame's ring adds 10 shots (200 objects).
// One more flies a level's round:
// - play_frame_round: all eight timed slots have released a formation of
//   ten (a leader on its path, turned by 512 more per slot, and nine
//   followers on their offsets), beside the player, the formations'
//   appearance effects and enemies on the grid (200 objects); the round's
//   timer steps the slots in the frame.
// One more meets the collision table's pairs through their real routines:
// - play_frame_contacts: the player (its timed power-up on) in a pile of 150
//   enemies, 10 posts, 10 blocks and 29 tokens, all within 600 units of it:
//   every object overlaps every other (at most 29 contacts an object), so
//   enemies shove each other and are repelled by posts and blocks, seize
//   tokens, and the player is pushed by blocks and collects tokens;
// - collide_overlapping/translated: the collision pass alone on that pile,
//   beside collide_overlapping/plain, the plain all-pairs pass over the
//   same objects with a host routine that does nothing per contact (the
//   peer; goal: within 3 times it).
// Each iteration restores the guest state of the frame's start (not timed)
// and runs one frame. Reported: microseconds per frame, the counter
// objects_after (live objects after one frame) and video_frame_pct, the
// frame's share of a 16.7 ms video frame (goal: at most 3 %) and, under
// instruction counting (instruction_count.h), the instructions per frame;
// the contacts frame has its budget in them. No peer: there is no other
// implementation of the game step to run beside it.
#include "collision_peer.h"
#include "harness/camera_data.h"
#include "harness/frame_driver.h"
#include "harness/game_data.h"
#include "harness/guest_image.h"
#include "instruction_count.h"

#include "translated/game.h"
#include "translated/game/arena_layout.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/collisions.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rounds.h"
#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"
#include "translated/game/waves.h"

#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
namespace address_of = korvalis::address_of;
namespace record = definitions::record;
namespace od = object_definition;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t animation_area = 0x80700000u;
constexpr std::uint32_t frame_units = 25;
constexpr std::uint32_t animation_numbers = (od::radius_source - od::animations) / 4;
constexpr int enemy_count = 150;
constexpr int shot_count = 49;
constexpr std::uint8_t enemy_types[2] = {1, 10};
// The grid's middle row, and half a row over (rows are 5400 apart).
constexpr std::int32_t middle_row = 0;
constexpr std::int32_t between_rows = 2700;
// The guest range a frame changes (game data, pools, records, counters).
constexpr std::uint32_t state_first = 0x80070000u;
constexpr std::uint32_t state_end = 0x80130000u;
constexpr double video_frame_seconds = 0.0167;
// The contacts frame's budget in instructions: its 3 % of a video frame at
// the rate it runs pinned, some 1.6 M instructions a per cent (measured on
// the shared machine for the pass before and after its faster walk alike).
constexpr double contacts_frame_goal = 4'800'000;

void answer_zero(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, 0);
}

// Where the 25 shots that run along a row fly.
// The enemy-classes scene sends no shots.
enum class Shots { into_the_middle_row, between_rows, enemy_classes, boss, round, contacts };
constexpr int boss_enemy_count = 60;
constexpr int boss_enemy_shot_count = 50;
constexpr int boss_debris_count = 40;
constexpr int boss_pickup_count = 28;
constexpr int boss_player_shot_count = 10;
constexpr std::uint32_t boss_pickup_kind = 3;
constexpr std::uint8_t family_types[] = {5, 9, 13, 25, 31, 33};
constexpr int trail_count = 24;
constexpr int puff_count = 30;
constexpr int body_count = 20;
constexpr std::uint32_t puff_index = 35;
constexpr int family_enemy_count = 145; // with the player, the trails and the puffs: 200
constexpr std::uint32_t timed_slot_count = 8;
constexpr std::uint32_t round_members = 10;
// The contacts scene.
constexpr std::uint8_t contact_enemy_types[2] = {2, 3};
constexpr std::uint32_t contact_block_type = 14;
constexpr int contact_enemy_count = 150;
constexpr int contact_prop_count = 20;
constexpr int contact_token_count = 29;

void answer_one(std::uint8_t*, cpu_context* ctx) {
    ret_u32(ctx, 1);
}

// The third case: the layout, the camera, and fewer enemies and shots.
constexpr int layout_enemy_count = 100;
constexpr int layout_shot_count = 34;
constexpr std::uint32_t layout_frames = 0x80720000u;
constexpr std::int32_t layout_cycle_half = 500;

struct Play {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    harness::GuestImage image {rdram};
    std::uint32_t next_animation = animation_area;
    std::vector<std::uint8_t> start_state;
    harness::FrameDriver driver {rdram, stack_top};

    const bool layout_camera;
    const int enemies;
    const int shots_made;

    explicit Play(Shots shots, bool with_layout_camera = false)
        : layout_camera(with_layout_camera), enemies(with_layout_camera ? layout_enemy_count : enemy_count),
          shots_made(with_layout_camera ? layout_shot_count : shot_count) {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        stand_ins();
        harness::game_data::write_all(image);
        run(address_of::objects_mark_all_free);
        run(address_of::collision_table_init);

        image.word(clock::game_time, 40000).word(clock::frame_time, frame_units);
        image.word(flow::speed_option_word, 10).word(flow::difficulty_option_word, 1);
        image.word(sdk_math::random_seed, 12345).word(players::latch_limit_word, 4);
        image.f32(render_scale_divisor, 1400.0f).f32(motion_base_factor, 0.5f).f32(collision_base_factor, 0.5f);
        image.word(flow::game_state_words::state, flow::state_play).word(flow::game_state_words::play_substate, flow::play_running);
        image.word(flow::game_record::field(flow::game_record::players), 1);
        image.word(players::player_record::at(0) + players::player_record::lives, 3);
        image.word(players::player_record::at(0) + players::player_record::fire_direction, players::direction_none);
        wave();
        define(class_player, 0, address_of::player_update, 99, 32);
        for (std::uint32_t t = 0; t < 4; ++t) {
            const std::uint32_t d = define(class_player_shot, t, address_of::class4_behaviour, 70, 8);
            image.word(d + record::lifetime, 600);
        }
        for (const std::uint8_t t : enemy_types) {
            define(class_enemy, t, address_of::behaviour_idle_spare, 20, 30);
        }
        for (const std::uint32_t effect : {19u, 32u}) {
            define(class_effect, effect, address_of::behaviour_idle_spare, 0, 8);
        }

        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::player_spawn)), 0u, 0u, 0u);
        if (shots == Shots::enemy_classes) {
            shield_player();
            enemy_scene();
        } else if (shots == Shots::boss) {
            boss_scene();
        } else if (shots == Shots::round) {
            round_scene();
        } else if (shots == Shots::contacts) {
            contacts_scene();
        } else {
            // The grid's two middle enemies of the middle row touch the
            // player at the centre.
            shield_player();
            if (layout_camera) {
                layout_and_camera();
            }
            for (int i = 0; i < enemies; ++i) {
                const std::int32_t x = -27000 + 3600 * (i % 15);
                const std::int32_t y = -27000 + 5400 * (i / 15);
                create(class_enemy, definitions::class0_record::at(enemy_types[i % 2]), x, y, 0, 0);
            }
            for (int i = 0; i < shots_made; ++i) {
                // From the centre along the grid's rows and columns.
                const std::int32_t d = 1500 + 400 * i;
                const bool across = i % 2 == 0;
                const std::int32_t row = shots == Shots::into_the_middle_row ? middle_row : between_rows;
                create(class_player_shot, definitions::class45_record::at(0), across ? d : 0, across ? row : d, across ? 70 : 0,
                    across ? 0 : 70);
            }
        }
        if (shots != Shots::boss && shots != Shots::round && shots != Shots::contacts &&
            load_s32(rdram, object_count) != (layout_camera ? 66 : 1) + enemies + shots_made) {
            throw std::runtime_error("the arena did not fill");
        }
        start_state.assign(rdram_at(state_first), rdram_at(state_first) + (state_end - state_first));
    }

    // Posts on the 25 even cells, horizontal barriers that follow the phase
    // on the 20 cells between two posts of a row and permanent vertical
    // ones on the 20 between two posts of a column, in three identical
    // frames; the timer 600 units into its first cycle (phase 1, all up).
    // The camera in view 1 with a shake, its record and the instance
    // positions served by the real routines.
    void layout_and_camera() {
        namespace layout = arena_layout;
        define(class_prop, layout::post_index, address_of::class1_behaviour, 0, 40);
        define(class_prop, layout::barrier_index, address_of::class1_behaviour, 0, 40);
        for (std::uint32_t f = 0; f < 3; ++f) {
            for (std::int32_t r = 0; r < 9; ++r) {
                for (std::int32_t c = 0; c < 9; ++c) {
                    const std::uint8_t v = (r % 2 == 0 && c % 2 == 0) ? layout::cell_post
                        : r % 2 == 0 && c % 2 == 1                    ? layout::cell_horizontal_phased
                        : r % 2 == 1 && c % 2 == 0                    ? layout::cell_vertical
                                                                      : layout::cell_empty;
                    image.byte(layout_frames + layout::frame_size * f + static_cast<std::uint32_t>(9 * r + c), v);
                }
            }
        }
        image.word(layout::layout_table, layout_frames).word(layout::layout_table + 4, 4);
        const std::uint32_t w = waves::wave_record_address;
        image.word(w + waves::wave_record::arena_layout, 0)
            .word(w + waves::wave_record::layout_first_time, static_cast<std::uint32_t>(layout_cycle_half))
            .word(w + waves::wave_record::layout_second_time, static_cast<std::uint32_t>(layout_cycle_half));
        image.word(layout::start_time_word, load_u32(rdram, clock::game_time) - 600).word(layout::phase_word, 1);
        for (std::int32_t r = 0; r < 9; ++r) {
            for (std::int32_t c = 0; c < 9; ++c) {
                if (r % 2 == 1 && c % 2 == 1) {
                    continue;
                }
                const std::uint32_t index = (r % 2 == 0 && c % 2 == 0) ? layout::post_index : layout::barrier_index;
                create(class_prop, definitions::class1_record::at(index), 7200 * c - 29400, 7200 * r - 29400, 0, 0);
            }
        }

        harness::camera_data::write(image);
        const std::pair<std::uint32_t, translated_func*> real[] = {{address_of::camera_set_view_mode, camera_set_view_mode},
            {address_of::camera_get_view_mode, camera_get_view_mode}, {address_of::camera_get_aux, camera_get_aux},
            {address_of::camera_set_target, camera_set_target}, {address_of::camera_get_target, camera_get_target},
            {address_of::camera_set_rotation, camera_set_rotation}, {address_of::camera_get_rotation, camera_get_rotation},
            {address_of::camera_set_distance, camera_set_distance}, {address_of::camera_get_distance, camera_get_distance},
            {address_of::camera_stub, camera_stub}, {address_of::instance_get_pos_x, instance_get_pos_x},
            {address_of::instance_get_pos_z, instance_get_pos_z}};
        for (const auto& [address, routine] : real) {
            overlays::add_loaded_function(static_cast<std::int32_t>(address), routine);
        }
        namespace cr = camera::camera_record;
        image.word(cr::field(cr::mode), 1).f32(cr::field(cr::shake_amplitude), 25.0f).bytes(cr::field(cr::shake_enables), {1, 1, 1});
        image.f32(clock::rate_ratio, 0.0f); // the shake holds its amplitude frame after frame
        image.f32(camera::zoom_factor, 0.5f).word(camera::transition_counter_word, 0);
        image.byte(players::player_record::at(0) + players::player_record::view_mode, 1);
    }

    // The families' named words, 145 of their enemies on the grid, 24
    // homing trails from a hunter at the centre (16 points recorded each) and
    // 30 puffs.
    void enemy_scene() {
        image.word(tuning_interval_word, 1000).word(burrower_turn_factor_word, 100).word(prowler_turn_time_word, 300);
        image.word(nester_turn_time_word, 400).word(nester_free_turn_odds_word, 3).word(nester_lay_delay_word, 100000);
        image.word(spinner_turn_time_word, 300).word(trail_hunter_turn_time_word, 300).word(stalk16_turn_time_word, 300);
        image.word(trail_limit_word, 24).word(flow::game_record::field(flow::game_record::freeze_stamp), 0);
        for (const std::uint8_t t : family_types) {
            const std::uint32_t d = define(class_enemy, t, routine_of(t), 20, 30);
            image.half(d + od::speed_spread, 8).half(d + od::turn_period, 300).half(d + od::attack_period, 600);
        }
        define(class_enemy_shot, 7, address_of::class5_behaviour, 20, 8);
        define(class_effect, puff_index, address_of::class9_behaviour, 0, 8);
        for (std::uint32_t k = 0; k < trail_buffer::buffer_count; ++k) {
            image.byte(trail_buffer::in_use_bytes + k, 0);
        }
        for (int i = 0; i < family_enemy_count; ++i) {
            const std::int32_t x = -27000 + 3600 * (i % 15);
            const std::int32_t y = -27000 + 5400 * (i / 15);
            create(class_enemy, definitions::class0_record::at(family_types[i % 6]), x, y, 0, 0);
        }
        const std::uint32_t hunter = load_u32(rdram, object_list_head);
        for (int i = 0; i < trail_count; ++i) {
            cpu_context ctx {};
            ctx.r[r_sp] = sext32(stack_top);
            const std::uint32_t trail = call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::homing_trail_create)), hunter,
                static_cast<std::uint32_t>(170 * i))
                                            .v0_u32();
            if (trail == 0) {
                throw std::runtime_error("homing_trail_create refused");
            }
            for (int n = 0; n < 16; ++n) {
                call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::homing_trail_update)), trail, 0u);
                image.word(trail + object_record::pos_x, static_cast<std::uint32_t>(load_s32(rdram, trail + object_record::pos_x) + 150));
            }
            trails.push_back(trail);
        }
        for (int i = 0; i < puff_count; ++i) {
            create(class_effect, definitions::class9_record::at(puff_index), 1000 * i - 15000, 2700, 0, 0);
        }
    }
    // The boss in stage 3 of a resumed fight, its ring volley due, and the
    // objects around it.
    void boss_scene() {
        namespace entry = boss_stage_entry;
        namespace action = boss_action;
        namespace gr = flow::game_record;
        const std::uint32_t group = boss_group::at(0);
        for (std::uint32_t k = 0; k < boss_group::threshold_count; ++k) {
            image.word(group + boss_group::thresholds + 4 * k, 20 * k);
        }
        define(class_boss, 3, address_of::func_80010A3C, 30, 60);
        image.word(boss_stage_tables, boss_stage_table_0);
        for (std::uint32_t n = 0; n < entry::size / 12; ++n) {
            const std::uint32_t r = entry::record(boss_stage_table_0, 3, n);
            image.word(r + action::animation, static_cast<std::uint32_t>(action::none)).word(r + action::parameter, 0).word(r + 8, 0);
        }
        for (const std::uint32_t n : {entry::resume, entry::modes}) {
            image.word(entry::record(boss_stage_table_0, 3, n) + action::animation, 0)
                .word(entry::record(boss_stage_table_0, 3, n) + action::parameter, 30);
        }
        image.word(boss_timed_spawns + boss_timed_spawn::state, static_cast<std::uint32_t>(boss_timed_spawn::state_end));
        image.word(gr::field(gr::boss_stage), 3).word(gr::field(gr::boss_advance_stage), 5);
        image.word(players::player_record::at(0) + players::player_record::boss_health, 0x3000);
        for (const std::uint32_t type : {boss_ring_shot, boss_stream_shot}) {
            const std::uint32_t d = define(class_enemy_shot, type, address_of::class5_behaviour, 60, 8);
            image.word(d + record::lifetime, 100000);
        }
        define(class_effect, scatter_debris_index, address_of::class9_behaviour, 0, 8);
        define(class_effect, boss_explosion_index, address_of::class9_behaviour, 0, 8);
        // The effects of the frame's hits.
        for (const std::uint32_t index : {collisions::hit_spark_index, collisions::shot_burst_index, collisions::deflection_spark_index,
                 collisions::oriented_effect_index, collisions::bonus_popup_index, collisions::hopping_debris_index, puff_index}) {
            define(class_effect, index, address_of::class9_behaviour, 0, 8);
        }
        const std::uint32_t pickup = define(class_pickup, boss_pickup_kind, address_of::pickup_update, 0, 20);
        image.half(pickup + record::value_10, 30000);
        image.word(prop_spin_period_word, 2048).word(prop_fade_time_word, 1000);

        constexpr std::uint32_t position = stack_top + 0x200;
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        const std::uint32_t boss =
            call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::boss_start)), 0u, position, 0x3000u).v0_u32();
        if (boss == 0) {
            throw std::runtime_error("boss_start refused");
        }
        image.word(boss + object_record::pos_y, 9000);
        image.word(gr::field(gr::boss_move_mode), 0);
        const std::uint32_t now = load_u32(rdram, clock::game_time);
        image.word(boss_volleys_left, 3).word(boss_last_volley_time, now - 701).word(boss_stream_left, 30).word(boss_last_stream_time, now);
        image.word(boss_idle_effect_time, now);

        for (int i = 0; i < boss_enemy_count; ++i) {
            create(
                class_enemy, definitions::class0_record::at(enemy_types[i % 2]), -27000 + 3600 * (i % 15), -27000 + 5400 * (i / 15), 0, 0);
        }
        for (int i = 0; i < boss_enemy_shot_count; ++i) {
            const std::uint32_t type = i % 2 == 0 ? boss_ring_shot : boss_stream_shot;
            create(class_enemy_shot, definitions::class45_record::at(type), 600 * i - 15000, 4000, 0, -20);
        }
        for (int i = 0; i < boss_debris_count; ++i) {
            create(class_effect, definitions::class9_record::at(scatter_debris_index), 700 * i - 14000, -6000, 5, 5);
        }
        for (int i = 0; i < boss_pickup_count; ++i) {
            create(class_pickup, definitions::class7_record::at(boss_pickup_kind), 1000 * i - 14000, 15000, 0, 0);
            image.byte(load_u32(rdram, object_list_head) + object_record::transition_mode, 1);
        }
        for (int i = 0; i < boss_player_shot_count; ++i) {
            create(class_player_shot, definitions::class45_record::at(0), 0, 1500 + 600 * i, 0, 70);
        }
        if (load_s32(rdram, object_count) != 190) {
            throw std::runtime_error("the boss scene did not fill: " + std::to_string(load_s32(rdram, object_count)));
        }
    }
    // A round of eight entries, one formation of ten each, all released:
    // the round record lies above the state the frame changes (it only
    // reads it); the round's timer spawns the eight formations; enemies on
    // the grid fill the arena to 200 objects.
    // The player (its timed power-up on) in a pile of 199 objects within
    // 600 units of it: 150 enemies of two types, 10 posts, 10 blocks and 29
    // tokens of the four collected types; every object overlaps every
    // other, so each pair of the table among them meets through its real
    // routine (at most 29 contacts an object).
    void contacts_scene() {
        namespace layout = arena_layout;
        for (const std::uint8_t t : contact_enemy_types) {
            define(class_enemy, t, address_of::behaviour_idle_spare, 20, 30);
        }
        for (const std::uint32_t t : {layout::post_index, contact_block_type}) {
            define(class_prop, t, address_of::class1_behaviour, 0, 30);
        }
        for (std::uint32_t t = 0; t < 4; ++t) {
            define(class_creature, t, address_of::behaviour_idle_spare, 0, 8);
        }
        for (std::uint32_t e = collisions::token_popup_base_index; e <= collisions::token_popup_base_index + 5; ++e) {
            define(class_effect, e, address_of::behaviour_idle_spare, 0, 8);
        }
        for (std::uint32_t k = 0; k < 3; ++k) {
            image.word(collisions::token_sequence_table + 4 * k, k + 1);
        }
        image.word(collisions::height_threshold_word, 1000);
        const std::uint32_t player = shield_player();
        const std::int32_t px = load_s32(rdram, player + object_record::pos_x), py = load_s32(rdram, player + object_record::pos_y);
        std::uint32_t n = 0;
        const auto near = [&](std::uint8_t cls, std::uint32_t definition) {
            // On a spiral within 600 units of the player.
            const std::int32_t x = px + static_cast<std::int32_t>((n * 37) % 1200) - 600;
            const std::int32_t y = py + static_cast<std::int32_t>((n * 53) % 1200) - 600;
            create(cls, definition, x, y, static_cast<std::int32_t>(n % 7) - 3, static_cast<std::int32_t>(n % 5) - 2);
            // At the player's height.
            const std::uint32_t o = load_u32(rdram, object_list_head);
            image.word(o + object_record::pos_z, load_u32(rdram, player + object_record::pos_z));
            ++n;
        };
        // The list runs newest first and an object meets at most 29 of
        // those after it: the props, made first, lie next to the player at
        // the list's end, then the tokens, which meet the props and the
        // player, then the enemies.
        for (int i = 0; i < contact_prop_count; ++i) {
            near(class_prop, definitions::class1_record::at(i % 2 == 0 ? layout::post_index : contact_block_type));
        }
        for (int i = 0; i < contact_token_count; ++i) {
            near(class_creature, definitions::class3_record::at(static_cast<std::uint32_t>(i % 4)));
        }
        for (int i = 0; i < contact_enemy_count; ++i) {
            near(class_enemy, definitions::class0_record::at(contact_enemy_types[i % 2]));
        }
        for (const std::uint32_t t : {0u, 1u, 2u, 3u}) {
            image.half(class3_live_count(t), static_cast<std::uint16_t>(contact_token_count / 4 + (t < contact_token_count % 4 ? 1 : 0)));
        }
    }

    // The player's timed power-up on: enemies that touch it do not hurt it
    // (it has no health to lose), so the frame stays in play.
    std::uint32_t shield_player() {
        const std::uint32_t player = load_u32(rdram, players::player_record::at(0) + players::player_record::object);
        image.word(players::power_up_active_word, 1).word(players::power_up_start_word, load_u32(rdram, clock::game_time));
        image.word(player + object_record::flags, load_u32(rdram, player + object_record::flags) | players::flag_power_up);
        return player;
    }

    // The live objects as the peer's host array, in list order.
    std::vector<collision_peer::Body> peer_bodies() const {
        std::vector<collision_peer::Body> out;
        for (std::uint32_t o = load_u32(rdram, object_list_head); o != 0; o = load_u32(rdram, o + object_record::next)) {
            out.push_back({load_s32(rdram, o + object_record::pos_x), load_s32(rdram, o + object_record::pos_y),
                load_s32(rdram, o + object_record::vel_x), load_s32(rdram, o + object_record::vel_y),
                static_cast<std::int16_t>(load_u16(rdram, o + object_record::radius)), load_u8(rdram, o + object_record::object_class)});
        }
        return out;
    }

    void round_scene() {
        namespace rr = waves::round_record;
        namespace rg = waves::round_group;
        namespace rp = rounds::round_path;
        namespace re = rounds::round_entry;
        namespace gr = flow::game_record;
        constexpr std::uint32_t block = 0x80740000u;
        image.fill(block, rr::size, 0);
        const std::uint32_t group = rg::at(block, 0);
        image.word(group + rg::member_count, round_members);
        for (std::uint32_t k = 0; k < round_members; ++k) {
            const std::uint32_t m = group + rg::members + rg::member_size * k;
            const std::int32_t side = k % 2 == 0 ? 1 : -1;
            image.word(m, enemy_types[k == 0 ? 0 : 1])
                .word(m + 4, static_cast<std::uint32_t>(side * 600 * static_cast<std::int32_t>((k + 1) / 2)))
                .word(m + 8, static_cast<std::uint32_t>(-600 * static_cast<std::int32_t>((k + 1) / 2)));
        }
        const std::uint32_t path = rp::at(block, 0);
        image.word(path + rp::point_count, 3).words(rp::point(path, 0), {static_cast<std::uint32_t>(-24000), 4000, 0, 4000, 24000, 4000});
        image.word(rp::segment_length(path, 0), 24000).word(rp::segment_length(path, 1), 24000);
        image.word(block + rr::group_count, 1).word(block + rr::path_count, 1).word(block + rr::entry_count, timed_slot_count);
        for (std::uint32_t n = 0; n < timed_slot_count; ++n) {
            const std::uint32_t e = re::at(block, n);
            image.word(e + re::speed, 40).word(e + re::angle, 512 * n).word(e + re::count, 1).word(e + re::interval, 100000);
            image.word(rounds::timed_slots::entry(n), e)
                .half(rounds::timed_slots::left(n), 1)
                .half(rounds::timed_slots::required(n), 1)
                .half(rounds::timed_slots::shot(n), 0)
                .word(rounds::timed_slots::timer(n), 0);
        }
        image.word(rounds::current_record_word, block).word(waves::wave_record_address + waves::wave_record::round_index, 0);
        image.word(rounds::round_state::state, rounds::round_state::state_running)
            .word(rounds::round_state::time_left, 1000000)
            .word(gr::field(rounds::next_entry_field), timed_slot_count)
            .word(gr::field(rounds::play_start_field), load_u32(rdram, clock::game_time));
        run(address_of::round_timer_step);
        std::uint32_t members = 0;
        for (const std::uint32_t o : live_of_class(class_enemy)) {
            members += load_u32(rdram, o + object_record::bounds_exempt) != 0 ? 1 : 0;
        }
        if (members != timed_slot_count * round_members) {
            throw std::runtime_error("the round spawned " + std::to_string(members) + " formation members");
        }
        for (int i = 0; load_s32(rdram, object_count) < 200; ++i) {
            create(
                class_enemy, definitions::class0_record::at(enemy_types[i % 2]), -27000 + 3600 * (i % 15), -27000 + 5400 * (i / 15), 0, 0);
        }
    }
    static std::uint32_t routine_of(std::uint8_t type) {
        switch (type) {
        case 5:
            return address_of::behaviour_prowler;
        case 9:
            return address_of::behaviour_nester;
        case 13:
            return address_of::behaviour_spinner;
        case 25:
            return address_of::behaviour_trail_hunter;
        case 31:
            return address_of::behaviour_stalk8;
        default:
            return address_of::behaviour_stalk16;
        }
    }
    // 20 class-3 chasers (indices 4-7) with full segment histories.
    void bodies() {
        for (std::uint32_t index = 4; index < 8; ++index) {
            define(class_creature, index, address_of::behaviour_idle_spare, 20, 30);
        }
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        for (std::uint32_t k = 0; k < segment_history::buffer_count; ++k) {
            image.byte(segment_history::in_use_bytes + k, 0);
        }
        // Room for the chasers: the puffs go.
        for (const std::uint32_t o : live_of_class(class_effect)) {
            call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::object_free)), o);
        }
        for (int i = 0; i < body_count; ++i) {
            create(class_creature, definitions::class3_record::at(4 + static_cast<std::uint32_t>(i % 4)), 1200 * i - 12000, -2700, 0, 0);
            const std::uint32_t o = load_u32(rdram, object_list_head);
            call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::segment_history_attach)), o);
            for (int n = 0; n < 16; ++n) {
                image.word(o + object_record::pos_y, static_cast<std::uint32_t>(-2700 - 150 * n));
                call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::segment_history_record)), o);
            }
            chasers.push_back(o);
        }
    }
    std::vector<std::uint32_t> live_of_class(std::uint8_t cls) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t o = load_u32(rdram, object_list_head); o != 0; o = load_u32(rdram, o + object_record::next)) {
            if (load_u8(rdram, o + object_record::object_class) == cls) {
                out.push_back(o);
            }
        }
        return out;
    }

    const std::uint8_t* rdram_at(std::uint32_t address) const { return rdram + (address - 0x80000000u); }

    // Every routine not translated yet, and the render-instance, camera and
    // effect routines, answer 0.
    static void stand_ins() {
        std::set<std::uint32_t> built;
        for (const func_entry& e : korvalis::translated_functions()) {
            built.insert(korvalis::code_link_address + e.offset);
        }
        const std::uint32_t named[] = {
#define TALVEX_ROUTINE_ADDRESS(address, name) address,
#include "translated/game/routines/addresses.inc"
#undef TALVEX_ROUTINE_ADDRESS
        };
        for (const std::uint32_t address : named) {
            if (!built.contains(address)) {
                overlays::add_loaded_function(static_cast<std::int32_t>(address), answer_zero);
            }
        }
#define TALVEX_GAME_ROUTINE(name, size) overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::name), answer_zero);
#include "translated/game/routines/rendering.inc"
#undef TALVEX_GAME_ROUTINE
    }

    void run(std::uint32_t address) {
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        get_function(static_cast<std::int32_t>(address))(rdram, &ctx);
    }

    // A definition as its begin command leaves it (nothing to instantiate),
    // with an animation record for each of its animation numbers. The table
    // ends where the radius source begins: a pointer past it would become
    // every object's radius.
    std::uint32_t define(std::uint8_t cls, std::uint32_t index, std::uint32_t behaviour, std::int32_t speed, std::int16_t radius_source) {
        std::uint32_t r = 0;
        std::uint32_t size = record::header_size;
        switch (cls) {
        case class_enemy:
            r = definitions::class0_record::at(index);
            size = definitions::class0_record::size;
            break;
        case class_player:
            r = definitions::class2_record;
            break;
        case class_creature:
            r = definitions::class3_record::at(index);
            break;
        case class_player_shot:
        case class_enemy_shot:
            r = definitions::class45_record::at(index);
            size = definitions::class45_record::size;
            break;
        case class_prop:
            r = definitions::class1_record::at(index);
            size = definitions::class1_record::size;
            break;
        case class_pickup:
            r = definitions::class7_record::at(index);
            size = definitions::class7_record::size;
            break;
        case class_boss:
            r = boss_group::at(0) + definitions::class8_record::first + definitions::class8_record::size * index;
            size = definitions::class8_record::size;
            break;
        default:
            r = definitions::class9_record::at(index);
            break;
        }
        image.fill(r, size, 0)
            .byte(r + record::class_number, cls)
            .byte(r + record::index, static_cast<std::uint8_t>(index))
            .half(r + record::flags, 0xFFFF)
            .word(r + record::speed, static_cast<std::uint32_t>(speed))
            .word(r + record::scale, static_cast<std::uint32_t>(definitions::default_scale))
            .half(r + record::value_12, static_cast<std::uint16_t>(definitions::default_value_12))
            .half(r + record::value_14, static_cast<std::uint16_t>(definitions::default_value_14))
            .half(r + record::reaim_interval, static_cast<std::uint16_t>(definitions::default_reaim_interval))
            .half(r + od::radius_source, static_cast<std::uint16_t>(radius_source))
            .word(r + record::behaviour, behaviour);
        for (std::uint32_t field = record::kind0_slot; field <= record::kind2_resource; field += 2) {
            image.half(r + field, 0xFFFF);
        }
        if (cls == class_enemy) {
            image.half(r + record::spawn_count, 4);
        }
        for (std::uint32_t n = 0; n < animation_numbers; ++n) {
            const std::uint32_t a = next_animation;
            next_animation += animation_record::size;
            image.fill(a, animation_record::size, 0)
                .half(a + animation_record::animation_number, static_cast<std::uint16_t>(n))
                .half(a + animation_record::cached_slot, 0xFFFF)
                .half(a + animation_record::rate, 256)
                .byte(a + animation_record::sound_cue, 255);
            image.word(r + od::animations + 4 * n, a);
        }
        return r;
    }

    void create(std::uint8_t cls, std::uint32_t definition, std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy) {
        constexpr std::uint32_t position = stack_top + 0x100;
        image.word(position, static_cast<std::uint32_t>(x)).word(position + 4, static_cast<std::uint32_t>(y)).word(position + 8, 0);
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        const std::uint32_t o =
            call(rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::object_create)), std::uint32_t {cls}, definition, position)
                .v0_u32();
        if (o == 0) {
            throw std::runtime_error(
                "object_create refused class " + std::to_string(cls) + " at " + std::to_string(load_s32(rdram, object_count)));
        }
        image.word(o + object_record::vel_x, static_cast<std::uint32_t>(vx)).word(o + object_record::vel_y, static_cast<std::uint32_t>(vy));
        if (cls == class_player_shot) {
            image.word(o + object_record::parent, players::player_record::at(0));
        }
    }

    // A wave with one start point and one timed group that waits for ever,
    // so the wave does not end under the benchmark.
    void wave() {
        const std::uint32_t w = waves::wave_record_address;
        image.fill(w, waves::wave_record::size, 0);
        image.word(w + waves::wave_record::arena_layout, 0xFFFFFFFFu).word(w + waves::wave_record::round_index, 0xFFFFFFFFu);
        image.byte(w + waves::wave_record::start_point_present, 1);
        const std::uint32_t g = waves::wave_group::at(0);
        image.byte(g + waves::wave_group::kind, waves::kind_timed)
            .byte(g + waves::wave_group::state, waves::group_active)
            .byte(g + waves::wave_group::type, enemy_types[0])
            .byte(g + waves::wave_group::object_class, class_enemy)
            .half(g + waves::wave_group::amount, 32000)
            .half(g + waves::wave_group::count, 10)
            .half(g + waves::wave_group::x, 0xFFFF)
            .half(g + waves::wave_group::y, 0xFFFF);
        image.word(w + waves::wave_record::group_count, 1);
    }

    std::vector<std::uint32_t> trails;
    std::vector<std::uint32_t> chasers;

    void restore() { std::memcpy(rdram + (state_first - 0x80000000u), start_state.data(), start_state.size()); }
};

void play_frames(benchmark::State& state, Shots shots, bool layout_camera = false, const char* budget = nullptr) {
    Play play(shots, layout_camera);
    std::chrono::nanoseconds played {0};
    bench_instructions::Count count(budget != nullptr ? budget : "play_frame");
    for (auto _ : state) {
        state.PauseTiming();
        count.pause();
        play.restore();
        count.resume();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        play.driver.frame();
        state.PauseTiming();
        played += std::chrono::steady_clock::now() - start;
        state.ResumeTiming();
    }
    const std::optional<double> instructions = count.end(state.iterations());
    if (instructions) {
        state.counters["instructions"] = *instructions;
        if (budget != nullptr) {
            bench_instructions::budget(state, budget, *instructions, "per frame", contacts_frame_goal);
        }
    }
    if (play.driver.substate() != flow::play_running) {
        state.SkipWithError("the frame left play");
    }
    // What is left after one frame from the start (shots and enemies that met).
    const std::uint32_t after = play.image.read_word(object_count);
    if (shots == Shots::boss) {
        if (play.image.read_word(boss_volleys_left) != 2 ||
            play.image.read_word(flow::game_record::field(flow::game_record::boss_fight)) != 1) {
            state.SkipWithError("the boss did not fire its ring");
        }
    } else if (shots == Shots::round) {
        int leaders = 0;
        for (const std::uint32_t o : play.live_of_class(class_enemy)) {
            leaders += play.image.read_word(o + object_record::behaviour) == address_of::formation_lead_path ? 1 : 0;
        }
        if (leaders != static_cast<int>(timed_slot_count)) {
            state.SkipWithError("the eight leaders did not stay on their paths");
        }
    } else if (shots != Shots::into_the_middle_row && shots != Shots::contacts && !layout_camera && after != 1 + enemy_count + shot_count) {
        state.SkipWithError("an object left the frame that should have lived through it");
    }
    // The layout's pass and the camera's view 1 with its shake ran.
    if (layout_camera &&
        (play.image.read_word(arena_layout::phase_word) != 1 || play.image.read_word(camera::last_shake_index_word) != 25)) {
        state.SkipWithError("the layout or the camera did not run");
    }
    state.counters["objects_after"] = static_cast<double>(after);
    // Time per frame over a video frame, in per cent.
    const double per_frame = std::chrono::duration<double>(played).count() / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["video_frame_pct"] = 100.0 * per_frame / video_frame_seconds;
}

void play_frame(benchmark::State& state) {
    play_frames(state, Shots::into_the_middle_row);
}
void play_frame_all_alive(benchmark::State& state) {
    play_frames(state, Shots::between_rows);
}
void play_frame_layout_camera(benchmark::State& state) {
    play_frames(state, Shots::between_rows, true);
}
void play_frame_enemy_classes(benchmark::State& state) {
    play_frames(state, Shots::enemy_classes);
}
void play_frame_boss(benchmark::State& state) {
    play_frames(state, Shots::boss);
}
void play_frame_round(benchmark::State& state) {
    play_frames(state, Shots::round);
}
void play_frame_contacts(benchmark::State& state) {
    play_frames(state, Shots::contacts, false, "play_frame_contacts");
}

// The collision pass alone on the pile of the contacts scene: the real pair
// routines, each pass from the same start (restored, not timed); beside it
// the peer's plain all-pairs pass over the same objects, with the pairs the
// game's table fills, each contact answered by a host routine that does
// nothing (so the ratio is the pass's whole cost, routines included, over
// bare detection).
void collide_overlapping_translated(benchmark::State& state) {
    Play play(Shots::contacts);
    const std::vector<collision_peer::Body> before = play.peer_bodies();
    for (auto _ : state) {
        state.PauseTiming();
        play.restore();
        state.ResumeTiming();
        play.run(address_of::objects_collide);
    }
    // The routines did their work: objects were pushed, tokens collected.
    const std::vector<collision_peer::Body> after = play.peer_bodies();
    int moved = 0;
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        moved += before[i].x != after[i].x || before[i].y != after[i].y ? 1 : 0;
    }
    if (moved == 0 || play.image.read_word(flow::game_record::field(collisions::token_bonus)) == 0) {
        state.SkipWithError("the pass pushed nothing or collected no token");
    }
    state.counters["moved"] = moved;
}
void collide_overlapping_plain(benchmark::State& state) {
    Play play(Shots::contacts);
    std::vector<collision_peer::Body> list = play.peer_bodies();
    std::array<std::array<collision_peer::Routine, 10>, 10> table {};
    for (std::uint32_t a = 0; a < 10; ++a) {
        for (std::uint32_t b = 0; b < 10; ++b) {
            if (play.image.read_word(collision_entry(a, b)) != 0) {
                table[a][b] = collision_peer::host_routine;
            }
        }
    }
    collision_peer::g_contacts = 0;
    collision_peer::plain_collide(list, table, static_cast<std::int32_t>(frame_units));
    const std::uint32_t per_frame = collision_peer::g_contacts;
    for (auto _ : state) {
        collision_peer::plain_collide(list, table, static_cast<std::int32_t>(frame_units));
        benchmark::ClobberMemory();
    }
    state.counters["contacts"] = per_frame;
}

// The two effect draw routines for every trail and body, the scene pass's
// share of them (the visibility test answers 1).
void enemy_draw_routines(benchmark::State& state) {
    Play play(Shots::enemy_classes);
    play.bodies();
    overlays::add_loaded_function(static_cast<std::int32_t>(address_of::instance_is_visible), answer_one);
    std::chrono::nanoseconds drawn {0};
    cpu_context ctx {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::uint32_t trail : play.trails) {
            ctx.r[r_sp] = sext32(stack_top);
            call(play.rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::homing_trail_draw)), trail);
        }
        for (const std::uint32_t body : play.chasers) {
            ctx.r[r_sp] = sext32(stack_top);
            call(play.rdram, &ctx, get_function(static_cast<std::int32_t>(address_of::draw_segmented_effect)), body, 0u, 10u);
        }
        drawn += std::chrono::steady_clock::now() - start;
    }
    const double per_iteration =
        std::chrono::duration<double>(drawn).count() / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["video_frame_pct"] = 100.0 * per_iteration / video_frame_seconds;
}

// Under counting the frames run a fixed count.
void counted(benchmark::internal::Benchmark* b) {
    bench_instructions::counted_iterations(b, 10);
}

BENCHMARK(play_frame)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(play_frame_all_alive)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(play_frame_layout_camera)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(play_frame_enemy_classes)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(play_frame_boss)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(play_frame_round)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(play_frame_contacts)->Unit(benchmark::kMicrosecond)->Apply(counted);
BENCHMARK(collide_overlapping_translated)->Name("collide_overlapping/translated")->Unit(benchmark::kMicrosecond);
BENCHMARK(collide_overlapping_plain)->Name("collide_overlapping/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(enemy_draw_routines)->Unit(benchmark::kMicrosecond);

} // namespace
