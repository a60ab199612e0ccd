#include "harness/frame_driver.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/waves.h"
#include "translated/routines.h"

#include <algorithm>
#include <cstdlib>

namespace harness {

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace by_address = korvalis::by_address;
namespace game_record = flow::game_record;
namespace state_words = flow::game_state_words;
namespace player_record = players::player_record;
namespace wave_record = waves::wave_record;
namespace object_record = objects::object_record;

// Wave set-up.
constexpr std::int32_t camera_mode_boss_level = 6;
constexpr std::int32_t camera_mode_level = 1;
constexpr std::uint32_t shake_amplitude = 30;
constexpr std::uint32_t shake_axes = 2;
constexpr std::uint32_t tune_start = 1;
constexpr std::uint32_t tune_back_off = 0;
constexpr std::uint32_t tune_step = 2;
// Life lost: the waits from the death stamp.
constexpr std::int32_t life_lost_wait = 1300;
constexpr std::int32_t last_life_wait = 3900;
constexpr std::uint32_t handled_all = 0xFFFF;
// Wave cleared.
constexpr std::int32_t camera_mode_cleared = 5;
constexpr std::uint8_t player_pose_cleared = 8;
constexpr std::uint8_t player_pose_leaving = 3;
constexpr std::int32_t progress_end = 110;
constexpr std::int32_t progress_pose = 66;
constexpr std::int32_t fade_out_speed = 4;
constexpr std::int32_t fade_out_mode = 3;
// Round results.
constexpr std::uint32_t results_cue = 23;

std::uint32_t u(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

// The driver whose frames draw (one at a time): the scheduler stand-ins
// record for it.
FrameDriver* g_drawing_driver = nullptr;

} // namespace

void FrameDriver::record_task(std::uint8_t*, cpu_context* ctx) {
    // gfx_build_task(task, list start, size in bytes, microcode, flags).
    if (g_drawing_driver != nullptr) {
        g_drawing_driver->submitted_ = {a1(ctx), a1(ctx) + a2(ctx)};
    }
}

void FrameDriver::skip_wait(std::uint8_t*, cpu_context*) {
}

FrameDriver& FrameDriver::drawing(bool on) {
    drawing_ = on;
    if (on) {
        g_drawing_driver = this;
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::gfx_build_task), record_task);
        overlays::add_loaded_function(static_cast<std::int32_t>(address_of::gfx_wait_frame), skip_wait);
    } else if (g_drawing_driver == this) {
        g_drawing_driver = nullptr;
    }
    return *this;
}

FrameDriver::~FrameDriver() {
    if (g_drawing_driver == this) {
        g_drawing_driver = nullptr;
    }
}

FrameDriver::FrameDriver(std::uint8_t* rdram, std::uint32_t stack) : rdram_(rdram), stack_(stack) {
    ctx_.r[r_sp] = sext32(stack_);
}

FrameDriver& FrameDriver::frame_time(std::uint32_t units) {
    frame_time_ = units;
    return *this;
}

std::int32_t FrameDriver::s32(std::uint32_t address) const {
    return load_s32(rdram_, address);
}

void FrameDriver::set(std::uint32_t address, std::int32_t value) {
    store_u32(rdram_, address, u(value));
}

std::int32_t FrameDriver::substate() const {
    return s32(state_words::play_substate);
}

void FrameDriver::run(std::uint32_t address) {
    call(rdram_, &ctx_, get_function(static_cast<std::int32_t>(address)));
}

void FrameDriver::frame() {
    ctx_ = cpu_context {};
    ctx_.r[r_sp] = sext32(stack_);
    set(clock::frame_time, static_cast<std::int32_t>(frame_time_));
    set(clock::game_time, static_cast<std::int32_t>(load_u32(rdram_, clock::game_time) + frame_time_));
    const std::int32_t state = s32(state_words::state);
    if (state != flow::state_play && state != flow::state_demo) {
        return; // out of play (the game-over check leaves it)
    }

    if (substate() == flow::play_intro && call(rdram_, &ctx_, by_address::sequence_timer).v0_u32() != 0) {
        run(address_of::sequence_stop);
        set(state_words::play_substate, flow::play_wave_setup);
    }
    switch (substate()) {
    case flow::play_wave_setup:
        wave_setup();
        passes(false);
        break;
    case flow::play_running:
        passes(true);
        break;
    case flow::play_life_lost:
        life_lost();
        break;
    case flow::play_wave_cleared:
        wave_cleared();
        passes(false);
        break;
    case flow::play_round_reset:
        run(address_of::round_reset);
        call(rdram_, &ctx_, by_address::play_sfx, results_cue, 0u, 1u, 0u);
        set(state_words::play_substate, flow::play_round_results);
        passes(false);
        break;
    case flow::play_round_results:
        round_results();
        passes(false);
        break;
    default:
        passes(false);
        break;
    }
    if (drawing_) {
        run(address_of::draw_scene_entry);
    }
    tail();
    if (drawing_) {
        draw_tail();
    }
    ++frames_;
}

void FrameDriver::draw_tail() {
    run(address_of::draw_status_notice);
    run(address_of::fade_step);
    run(address_of::frame_end_entry);
}

void FrameDriver::wave_setup() {
    call(rdram_, &ctx_, by_address::camera_setup, 0u);
    const bool boss_level = (load_u32(rdram_, waves::level_summary::flags) & waves::summary_word_boss) != 0;
    const std::int32_t mode = boss_level ? camera_mode_boss_level : camera_mode_level;
    set(camera::level_camera_mode_word, mode);
    call(rdram_, &ctx_, by_address::camera_set_view_mode, u(mode), 1u);
    call(rdram_, &ctx_, by_address::camera_shake, shake_amplitude, shake_axes);
    if (s32(wave_record::field(wave_record::round_index)) != -1) {
        run(address_of::round_begin);
    }
    call(rdram_, &ctx_, by_address::definition_types_tune, tune_start);
    call(rdram_, &ctx_, by_address::definition_types_tune, tune_back_off);
    run(address_of::wave_apply_colours);
    {
        GuestStackFrame frame(rdram_, &ctx_, 0, 1);
        frame.call(by_address::backdrop_set, u(s32(wave_record::field(wave_record::backdrop))),
            u(s32(wave_record::field(wave_record::backdrop_flags))), 0u, 1u, u(s32(wave_record::field(wave_record::backdrop_scroll))));
    }
    call(rdram_, &ctx_, by_address::player_objects_reset, 0u);
    if (s32(wave_record::field(wave_record::arena_layout)) != -1) {
        call(rdram_, &ctx_, by_address::arena_populate, 1u);
    }
    set(state_words::play_substate, flow::play_running);
}

void FrameDriver::passes(bool playing) {
    const bool layout = s32(wave_record::field(wave_record::arena_layout)) != -1;
    call(rdram_, &ctx_, by_address::definition_types_tune, tune_step);
    run(address_of::objects_run_behaviours);
    if (layout) {
        call(rdram_, &ctx_, by_address::arena_populate, 0u);
    }
    if (s32(clock::frame_time) != 0) {
        run(address_of::objects_collide);
    }
    run(address_of::objects_update);
    if (s32(clock::frame_time) != 0) {
        run(address_of::objects_arena_bounds);
    }
    if (playing) {
        run(address_of::boss_frame_step);
        const bool round = s32(wave_record::field(wave_record::round_index)) != -1;
        if (round) {
            run(address_of::round_timer_step);
        }
        director_result_ = call(rdram_, &ctx_, by_address::wave_director).v0_s32();
        if (director_result_ == 0 && s32(game_record::field(game_record::boss_fight)) == 0 &&
            (!round || s32(flow::round_done_word) != 0) && substate() == flow::play_running) {
            set(state_words::play_substate, flow::play_wave_cleared);
            set(state_words::phase, 0);
        }
    }
    run(address_of::attached_objects_follow);
    run(address_of::objects_sweep_removed);
}

void FrameDriver::life_lost() {
    const std::uint32_t record = player_record::at(load_u32(rdram_, game_record::field(game_record::current_player)));
    const std::int32_t lives = load_u8(rdram_, record + player_record::pending_lives) + s32(record + player_record::lives);
    const std::int32_t waited = s32(clock::game_time) - s32(game_record::field(game_record::life_lost_stamp));
    if (waited <= life_lost_wait) {
        passes(false);
        return;
    }
    if (lives == 1 && waited < last_life_wait) {
        set(clock::frame_time, 0); // the world stands still
        passes(false);
        return;
    }
    const std::uint8_t pending = load_u8(rdram_, record + player_record::pending_lives);
    if (pending != 0) {
        set(record + player_record::lives, s32(record + player_record::lives) + pending);
    }
    store_u8(rdram_, record + player_record::pending_lives, 0);
    run(address_of::fade_cancel);
    if (s32(game_record::field(game_record::play_mode)) == flow::play_mode_simultaneous) {
        game_over_check(record);
        return;
    }
    run(address_of::wave_population_step);
    set(record + player_record::lives, s32(record + player_record::lives) - 1);
    for (std::uint32_t off = 0; off < wave_record::size; off += 4) {
        store_u32(rdram_, record + player_record::saved_wave + off, load_u32(rdram_, wave_record::field(off)));
    }
    if (s32(record + player_record::lives) > 0) {
        pass_turn();
        passes(false);
    } else {
        game_over_check(record);
    }
}

// The turn passes to the next player in the turn list with lives left (the
// dying one again when it is alone).
void FrameDriver::pass_turn() {
    const std::int32_t players = std::max(1, s32(game_record::field(game_record::players)));
    for (std::int32_t tries = 0; tries < players; ++tries) {
        std::int32_t turn = s32(game_record::field(game_record::turn_position)) + 1;
        if (turn >= players) {
            turn = 0;
        }
        set(game_record::field(game_record::turn_position), turn);
        const std::int32_t next = s32(game_record::field(game_record::turn_players) + 4 * u(turn));
        set(game_record::field(game_record::current_player), next);
        const std::uint32_t next_record = player_record::at(u(next));
        if (s32(next_record + player_record::lives) <= 0) {
            continue;
        }
        if (load_u8(rdram_, next_record + player_record::wave_started) != 0) {
            for (std::uint32_t off = 0; off < wave_record::size; off += 4) {
                store_u32(rdram_, wave_record::field(off), load_u32(rdram_, next_record + player_record::saved_wave + off));
            }
            set(game_record::field(game_record::wave_index), s32(wave_record::field(wave_record::wave_index)));
            call(rdram_, &ctx_, by_address::level_start, 0u);
        } else {
            set(game_record::field(game_record::wave_index), s32(player_record::at(0) + flow::player_start_level_index));
            call(rdram_, &ctx_, by_address::level_start, 1u);
        }
        return;
    }
}

void FrameDriver::game_over_check(std::uint32_t record) {
    set(state_words::phase, 0);
    set(record + player_record::lives, 0);
    if (s32(game_record::field(game_record::play_mode)) == flow::play_mode_simultaneous) {
        set(game_record::field(game_record::turn_position), 0);
        const std::int32_t first = s32(game_record::field(game_record::turn_players));
        set(game_record::field(game_record::current_player), first);
        store_u32(rdram_, players::current_player_record_word, player_record::at(u(first)));
    } else {
        store_u32(rdram_, players::current_player_record_word, record);
    }
    store_u32(rdram_, game_record::field(game_record::handled), handled_all);
    set(state_words::state, flow::state_player_out);
}

void FrameDriver::wave_cleared() {
    const std::uint32_t record = player_record::at(load_u32(rdram_, game_record::field(game_record::current_player)));
    const std::uint32_t player = load_u32(rdram_, record + player_record::object);
    const std::uint32_t now = load_u32(rdram_, clock::game_time);
    if (s32(state_words::phase) == 0) {
        for (std::uint32_t o = load_u32(rdram_, objects::object_list_head); o != 0; o = load_u32(rdram_, o + object_record::next)) {
            const std::uint32_t definition = load_u32(rdram_, o + object_record::definition);
            if (load_u8(rdram_, definition + objects::object_definition::definition_class) != 0) {
                continue;
            }
            call(rdram_, &ctx_, by_address::object_set_animation, o, u(objects::animation_transition), 1u);
            store_u32(rdram_, o + object_record::vel_x, 0);
            store_u32(rdram_, o + object_record::flags, load_u32(rdram_, o + object_record::flags) | objects::flag_disappearing);
            store_u32(rdram_, o + object_record::vel_y, 0);
            store_u32(rdram_, o + object_record::stamp, now);
        }
        if (player != 0) {
            store_u32(rdram_, player + object_record::stamp, now);
        }
        set(state_words::phase, 1);
        call(rdram_, &ctx_, by_address::camera_set_view_mode, u(camera_mode_cleared), 1u);
        call(rdram_, &ctx_, by_address::camera_set_aux, 0u);
        if (player != 0) {
            call(rdram_, &ctx_, by_address::object_set_animation, player, u(player_pose_cleared), 1u);
        }
        if (const std::uint32_t companion = load_u32(rdram_, record + player_record::companion_object); companion != 0) {
            store_u8(rdram_, companion + object_record::remove, objects::remove_now);
            store_u32(rdram_, record + player_record::companion_object, 0);
        }
        set(flow::wave_cleared_progress_word, 0);
        return;
    }
    const std::int32_t step = std::clamp(s32(clock::frame_time) / 20, 1, 8);
    const std::int32_t progress = s32(flow::wave_cleared_progress_word);
    call(rdram_, &ctx_, by_address::camera_set_aux, u(progress / 4));
    const bool round = s32(wave_record::field(wave_record::round_index)) != -1;
    if (progress >= progress_end) {
        if (std::abs(s32(flow::fade_level_word)) < 2) {
            set(state_words::play_substate, round ? flow::play_round_reset : flow::play_next_level);
        }
        return;
    }
    set(flow::wave_cleared_progress_word, progress + 3 * step);
    if (progress + 3 * step > progress_pose && player != 0 && load_u8(rdram_, player + object_record::animation) != player_pose_leaving) {
        if (!round) {
            call(rdram_, &ctx_, by_address::fade_out, u(fade_out_speed), u(fade_out_mode));
        }
        call(rdram_, &ctx_, by_address::object_set_animation, player, u(player_pose_leaving), 1u);
        std::uint32_t flags = load_u32(rdram_, player + object_record::flags);
        if ((flags & objects::flag_frame_callback_armed) != 0) {
            flags &= ~objects::flag_frame_callback_armed;
            store_u32(rdram_, player + object_record::flags, flags);
            call(rdram_, &ctx_, get_function(static_cast<std::int32_t>(load_u32(rdram_, player + object_record::frame_callback))), player);
        }
        store_u32(rdram_, player + object_record::flags, load_u32(rdram_, player + object_record::flags) | objects::flag_frame_callback_armed);
        store_u32(rdram_, player + object_record::frame_callback, address_of::anim_end_hold);
        store_u16(rdram_, player + object_record::callback_frame, static_cast<std::uint16_t>(objects::callback_at_end));
    }
}

void FrameDriver::round_results() {
    if (call(rdram_, &ctx_, by_address::round_end_screen).v0_u32() == 1) {
        set(state_words::play_substate, flow::play_next_level);
        set(state_words::phase, 0);
    }
}

void FrameDriver::tail() {
    run(address_of::hud_player_status);
    run(address_of::backdrop_update);
    const std::uint32_t record = player_record::at(load_u32(rdram_, game_record::field(game_record::current_player)));
    call(rdram_, &ctx_, by_address::camera_update, load_u32(rdram_, record + player_record::fire_direction),
        load_u32(rdram_, record + player_record::move_direction));
    // The frame tail steps the fade every frame; when drawing, the draw tail
    // steps it in its place after the status notice.
    if (!drawing_) {
        run(address_of::fade_step);
    }
}

} // namespace harness
