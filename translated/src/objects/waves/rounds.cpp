// A level's round: the definition commands that build the round record, the
// round's start, countdown and timer with the release of its timed entries
// into the eight slots, and the results screen that counts the kills per
// type, turns the hit share into a bonus and pays the total once.
#include "../../base/file_helpers.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rounds.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::rounds;
namespace by_address = korvalis::by_address;

namespace {

std::int32_t round_arg(std::uint8_t* rdram, std::uint32_t record, std::uint32_t k) {
    return load_s32(rdram, record + 4 * k);
}
std::uint32_t round_current(std::uint8_t* rdram) {
    return load_u32(rdram, current_record_word);
}
std::int32_t round_field(std::uint8_t* rdram, std::uint32_t offset) {
    return load_s32(rdram, round_current(rdram) + offset);
}
void round_set_field(std::uint8_t* rdram, std::uint32_t offset, std::int32_t v) {
    store_u32(rdram, round_current(rdram) + offset, static_cast<std::uint32_t>(v));
}
std::uint32_t round_game_field(std::uint32_t offset) {
    return flow::game_record::field(offset);
}

// The round's number for messages: the index of the current round.
std::int32_t round_number(std::uint8_t* rdram) {
    return sub32(load_s32(rdram, count_word), 1);
}

// A command that would write past its room in the 9096-byte record stops
// the game naming the round and the command; the game's data never asks for
// it, but a record past its end overwrites the heap's next block.
void round_check_room(
    std::uint8_t* rdram, cpu_context* ctx, const char* command, const char* what, std::int32_t index, std::int32_t capacity) {
    if (index < 0 || index >= capacity) {
        korvalis::files::stop_with_message(rdram, ctx,
            korvalis::files::message("%s: round %d has room for %d %s; the command asks for number %d", command, round_number(rdram),
                capacity, what, index + 1));
    }
}

std::uint32_t open_group(std::uint8_t* rdram, cpu_context* ctx, const char* command) {
    const std::int32_t g = round_field(rdram, round_record::group_count);
    round_check_room(rdram, ctx, command, "groups", g, round_record::group_capacity);
    return round_group::at(round_current(rdram), static_cast<std::uint32_t>(g));
}
std::uint32_t open_path(std::uint8_t* rdram, cpu_context* ctx, const char* command) {
    const std::int32_t f = round_field(rdram, round_record::path_count);
    round_check_room(rdram, ctx, command, "paths", f, round_record::path_capacity);
    return round_path::at(round_current(rdram), static_cast<std::uint32_t>(f));
}

// Appends a point (or pause mark) to the open path and the length of the
// segment that ends at it.
void round_append_point(std::uint8_t* rdram, std::uint32_t path, std::int32_t n, std::int32_t x, std::int32_t y) {
    const std::uint32_t i = static_cast<std::uint32_t>(n);
    store_u32(rdram, round_path::point(path, i), static_cast<std::uint32_t>(x));
    store_u32(rdram, round_path::point(path, i) + 4, static_cast<std::uint32_t>(y));
    store_u32(rdram, path + round_path::point_count, static_cast<std::uint32_t>(n + 1));
}

void segment_to(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t path, std::int32_t n) {
    if (n <= 0) {
        return;
    }
    const std::uint32_t i = static_cast<std::uint32_t>(n);
    const std::int32_t dx = sub32(load_s32(rdram, round_path::point(path, i)), load_s32(rdram, round_path::point(path, i - 1)));
    const std::int32_t dy = sub32(load_s32(rdram, round_path::point(path, i) + 4), load_s32(rdram, round_path::point(path, i - 1) + 4));
    const std::int32_t length = call(rdram, ctx, by_address::int_sqrt, add32(mul32(dx, dx), mul32(dy, dy))).v0_s32();
    store_u32(rdram, path + round_path::lengths + 4 * i, static_cast<std::uint32_t>(length));
}

} // namespace

// grid_to_world_pair(&a, &b): both grid values to world units in place.
TALVEX_ROUTINE(grid_to_world_pair) {
    for (const std::uint32_t w : {a0(ctx), a1(ctx)}) {
        store_u32(rdram, w, static_cast<std::uint32_t>(add32(mul32(load_s32(rdram, w), grid_scale), round_grid_origin)));
    }
}

// round_define_begin(record: time limit): a new, zeroed round record on the
// heap becomes the current one; the wave names it. An eleventh round is the
// game's fatal report.
TALVEX_ROUTINE(round_define_begin) {
    const std::uint32_t r = a0(ctx);
    const std::int32_t i = load_s32(rdram, count_word);
    store_u32(rdram, waves::wave_record::field(waves::wave_record::round_index), static_cast<std::uint32_t>(i));
    store_u32(rdram, count_word, static_cast<std::uint32_t>(i + 1));
    if (i + 1 > round_capacity) {
        call(rdram, ctx, by_address::fatal_report, too_many_rounds_message);
        return;
    }
    const std::int32_t limit = round_arg(rdram, r, 1);
    const std::uint32_t block = call(rdram, ctx, by_address::heap_alloc, round_record::size).v0_u32();
    if (block == 0) {
        korvalis::files::stop_with_message(rdram, ctx, korvalis::files::message("round_define_begin: no heap room for round %d", i));
    }
    store_u32(rdram, current_record_word, block);
    for (std::uint32_t off = 0; off < round_record::size; off += 4) {
        store_u32(rdram, block + off, 0);
    }
    round_set_field(rdram, round_record::time_limit, limit);
}

// round_group_begin(record): the open group has no members.
TALVEX_ROUTINE(round_group_begin) {
    store_u32(rdram, open_group(rdram, ctx, "round_group_begin") + round_group::member_count, 0);
}

// round_group_add(record: type, x, y): a member at the grid offsets.
TALVEX_ROUTINE(round_group_add) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t g = open_group(rdram, ctx, "round_group_add");
    const std::int32_t k = load_s32(rdram, g + round_group::member_count);
    round_check_room(rdram, ctx, "round_group_add", "members in a group", k, round_group::member_capacity);
    const std::uint32_t m = g + round_group::members + round_group::member_size * static_cast<std::uint32_t>(k);
    store_u32(rdram, m, static_cast<std::uint32_t>(round_arg(rdram, r, 1)));
    store_u32(rdram, m + 4, static_cast<std::uint32_t>(mul32(round_arg(rdram, r, 2), member_grid)));
    store_u32(rdram, m + 8, static_cast<std::uint32_t>(mul32(round_arg(rdram, r, 3), member_grid)));
    store_u32(rdram, g + round_group::member_count, static_cast<std::uint32_t>(k + 1));
}

// round_group_end(record): the next group becomes the open one.
TALVEX_ROUTINE(round_group_end) {
    open_group(rdram, ctx, "round_group_end");
    round_set_field(rdram, round_record::group_count, add32(round_field(rdram, round_record::group_count), 1));
}

// round_path_begin(record): the open path has no points.
TALVEX_ROUTINE(round_path_begin) {
    store_u32(rdram, open_path(rdram, ctx, "round_path_begin") + round_path::point_count, 0);
}

// round_path_add_point(record: grid x, grid y): a point and the length of
// the segment ending at it. A fifty-first point is the game's fatal report.
TALVEX_ROUTINE(round_path_add_point) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t p = open_path(rdram, ctx, "round_path_add_point");
    const std::int32_t n = load_s32(rdram, p + round_path::point_count);
    if (n >= round_path::point_capacity) {
        call(rdram, ctx, by_address::fatal_report, too_many_points_message, round_arg(rdram, r, 1), round_arg(rdram, r, 2));
        return;
    }
    GuestStackFrame frame(rdram, ctx, 8);
    const std::uint32_t pair = frame.data();
    store_u32(rdram, pair, static_cast<std::uint32_t>(round_arg(rdram, r, 1)));
    store_u32(rdram, pair + 4, static_cast<std::uint32_t>(round_arg(rdram, r, 2)));
    frame.call(by_address::grid_to_world_pair, pair, pair + 4);
    round_append_point(rdram, p, n, load_s32(rdram, pair), load_s32(rdram, pair + 4));
    segment_to(rdram, ctx, p, n);
}

// round_path_add_pause(record: time): a pause mark {-1, time x 10}; no
// segment length is stored for it. A fifty-first is the game's fatal report.
TALVEX_ROUTINE(round_path_add_pause) {
    const std::uint32_t r = a0(ctx);
    const std::uint32_t p = open_path(rdram, ctx, "round_path_add_pause");
    const std::int32_t n = load_s32(rdram, p + round_path::point_count);
    if (n >= round_path::point_capacity) {
        call(rdram, ctx, by_address::fatal_report, too_many_pauses_message);
        return;
    }
    round_append_point(rdram, p, n, round_path::pause_mark, mul32(round_arg(rdram, r, 1), pause_scale));
}

// round_path_end(record): the next path becomes the open one.
TALVEX_ROUTINE(round_path_end) {
    open_path(rdram, ctx, "round_path_end");
    round_set_field(rdram, round_record::path_count, add32(round_field(rdram, round_record::path_count), 1));
}

// round_entry_add(record: start, group, x, y, speed, path, angle, count,
// interval): a timed entry; the fiftieth leaves a trace report.
TALVEX_ROUTINE(round_entry_add) {
    const std::uint32_t r = a0(ctx);
    const std::int32_t n = round_field(rdram, round_record::entry_count);
    round_check_room(rdram, ctx, "round_entry_add", "entries", n, round_record::entry_capacity);
    const std::uint32_t e = round_entry::at(round_current(rdram), static_cast<std::uint32_t>(n));
    struct Field {
        std::uint32_t offset;
        std::uint32_t argument;
    };
    static constexpr Field fields[] = {{round_entry::start, 1}, {round_entry::group, 2}, {round_entry::x, 3}, {round_entry::y, 4},
        {round_entry::speed, 5}, {round_entry::path, 6}, {round_entry::angle, 7}, {round_entry::count, 8}, {round_entry::interval, 9}};
    for (const Field& f : fields) {
        store_u32(rdram, e + f.offset, static_cast<std::uint32_t>(round_arg(rdram, r, f.argument)));
    }
    round_set_field(rdram, round_record::entry_count, n + 1);
    if (n + 1 >= round_record::entry_capacity) {
        call(rdram, ctx, by_address::debug_report, entries_full_message);
    }
}

// round_begin(): the round starts on the next timer step; the tallies of the
// level's play start from 0.
TALVEX_ROUTINE(round_begin) {
    static_cast<void>(ctx);
    store_u32(rdram, round_state::state, round_state::state_requested);
    store_u32(rdram, round_state::entries_finished, 0);
    store_u32(rdram, bonus_step_word, 1);
    for (std::uint32_t off = 0; off < round_state::count_table_bytes; off += 2) {
        store_u16(rdram, round_state::spawned + off, 0);
        store_u16(rdram, round_state::destroyed + off, 0);
    }
}

// round_timer_step(): start, get-ready countdown, then the time limit runs
// down while the entries are released; time out ends the play.
TALVEX_ROUTINE(round_timer_step) {
    const std::int32_t state = load_s32(rdram, round_state::state);
    const std::int32_t frame_time = load_s32(rdram, clock::frame_time);
    if (state == round_state::state_requested) {
        store_u32(rdram, round_state::state, round_state::state_countdown);
        store_u32(rdram, round_state::time_left, static_cast<std::uint32_t>(mul32(round_field(rdram, round_record::time_limit), 1000)));
        call(rdram, ctx, by_address::timed_slots_clear);
        store_u32(rdram, countdown_word, countdown_length);
        return;
    }
    if (state == round_state::state_countdown) {
        const std::int32_t left = sub32(load_s32(rdram, countdown_word), frame_time);
        store_u32(rdram, countdown_word, static_cast<std::uint32_t>(left));
        if (left < 0) {
            store_u32(rdram, round_state::state, round_state::state_running);
        }
        return;
    }
    const std::int32_t time_left = sub32(load_s32(rdram, round_state::time_left), frame_time);
    store_u32(rdram, round_state::time_left, static_cast<std::uint32_t>(time_left));
    call(rdram, ctx, by_address::round_entries_step);
    if (time_left <= 0) {
        store_u32(rdram, round_state::time_left, 0);
        store_u32(rdram, flow::game_state_words::play_substate, flow::play_wave_cleared);
        store_u32(rdram, flow::game_state_words::phase, 0);
    }
}

// timed_slots_clear(): every slot empty, the cursor at slot 0; the timers
// keep their values.
TALVEX_ROUTINE(timed_slots_clear) {
    static_cast<void>(ctx);
    store_u32(rdram, timed_slots::cursor, 0);
    for (std::uint32_t n = 0; n < timed_slots::count; ++n) {
        store_u16(rdram, timed_slots::left(n), 0);
        store_u32(rdram, timed_slots::entry(n), 0);
        store_u16(rdram, timed_slots::required(n), 0);
        store_u16(rdram, timed_slots::shot(n), 0);
    }
}

// round_entries_step(): releases the next entry whose start time has passed
// (one per frame, into the cursor's slot whatever that slot holds), steps
// the eight slots, and marks the entries finished once all are released and
// no slot has formations left.
TALVEX_ROUTINE(round_entries_step) {
    const std::int32_t i = load_s32(rdram, round_game_field(next_entry_field));
    const std::int32_t n = round_field(rdram, round_record::entry_count);
    if (i < n) {
        const std::uint32_t e = round_entry::at(round_current(rdram), static_cast<std::uint32_t>(i));
        const std::uint32_t played = load_u32(rdram, clock::game_time) - load_u32(rdram, round_game_field(play_start_field));
        if (load_u32(rdram, e + round_entry::start) < played) {
            const std::uint32_t s = load_u32(rdram, timed_slots::cursor) & 7;
            const auto count = static_cast<std::uint16_t>(load_u32(rdram, e + round_entry::count));
            store_u32(rdram, timed_slots::entry(s), e);
            store_u16(rdram, timed_slots::left(s), count);
            store_u16(rdram, timed_slots::required(s), count);
            store_u16(rdram, timed_slots::shot(s), 0);
            store_u32(rdram, timed_slots::timer(s), 0);
            store_u32(rdram, timed_slots::cursor, (s + 1) & 7);
            store_u32(rdram, round_game_field(next_entry_field), static_cast<std::uint32_t>(i + 1));
        }
        for (std::uint32_t s = 0; s < timed_slots::count; ++s) {
            call(rdram, ctx, by_address::timed_slot_step, s);
        }
        return;
    }
    bool busy = false;
    for (std::uint32_t s = 0; s < timed_slots::count; ++s) {
        busy = call(rdram, ctx, by_address::timed_slot_step, s).v0_u32() != 0 || busy;
    }
    if (!busy) {
        store_u32(rdram, round_state::entries_finished, 1);
    }
}

// ---- The results screen ---------------------------------------------------------------

namespace {

constexpr std::int32_t results_distance = 500;
constexpr std::uint32_t title_size = 1500;
constexpr std::uint32_t line_size = 750;
constexpr std::uint32_t total_size = 1125;
constexpr std::uint32_t text_kind = 10;
constexpr std::uint32_t shown_type_lines = 4; // title + four types + share, gap, bonus, gap, total = ten
constexpr std::uint32_t results_text_bytes = 64;
constexpr std::uint32_t share_shown_after = 1000;
constexpr std::uint32_t bonus_shown_after = 2000;
constexpr std::uint32_t screen_ends_after = 3000;
constexpr std::uint32_t units_per_count = 30;
constexpr std::int32_t percent_sign = 37;

struct ModelLook {
    std::int32_t scale; // per mille of the definition's scale
    std::int32_t step;  // height step
};
ModelLook model_look(std::uint32_t type) {
    if (type <= 4) {
        return {110, 5};
    }
    switch (type) {
    case 29:
        return {75, 25};
    case 30:
        return {110, 20};
    case 32:
        return {90, -40};
    default:
        return {85, 0};
    }
}

bool type_done(std::uint8_t* rdram, std::uint32_t type) {
    return load_s32(rdram, round_state::done(type)) != 0;
}
void finish_type(std::uint8_t* rdram, std::uint32_t type) {
    store_u32(rdram, round_state::done(type), 1);
    store_u32(rdram, round_state::step_clock, load_u32(rdram, clock::game_time));
}

// The screen's lines of one frame: each shown line takes the next text
// number; an empty line keeps its number unused.
struct ResultsLines {
    std::uint8_t* rdram;
    cpu_context* ctx;
    std::uint32_t count = 1;
    void show(std::uint32_t text, std::uint32_t size) {
        GuestStackFrame frame(rdram, ctx, 0, 2);
        frame.call(by_address::text_object_show, round_state::text(count), text, size, text_kind, 1, 0);
        ++count;
    }
    void gap() { ++count; }
};

// Creates, places and turns the type's model beside its line.
void results_model(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t type, std::uint32_t line) {
    const std::uint32_t definition = definitions::class0_record::at(type);
    if (load_s32(rdram, round_state::model(type)) == -1) {
        call(rdram, ctx, by_address::definition_instantiate, definition, 1);
        const std::int32_t instance =
            call(rdram, ctx, by_address::instance_create, std::uint32_t {load_u8(rdram, definition + 1)}, 0, 0, definition).v0_s32();
        store_u32(rdram, round_state::model(type), static_cast<std::uint32_t>(instance));
        if (instance != -1) {
            const std::uint32_t look = load_u32(rdram, definition + definition_model_field);
            call(rdram, ctx, by_address::instance_set_render_kind, instance, std::uint32_t {load_u16(rdram, look + 6)});
            call(rdram, ctx, by_address::instance_set_animation, instance, std::uint32_t {load_u16(rdram, look)});
        }
        call(rdram, ctx, by_address::play_sfx, model_cue, 0, 1, 0);
        if (instance != -1) {
            const ModelLook m = model_look(type);
            const float scale = static_cast<float>(mul32(m.scale, load_s32(rdram, definition + definition_scale_field)) / 1000);
            call(rdram, ctx, by_address::instance_set_scale, instance, scale);
            GuestStackFrame frame(rdram, ctx, 12);
            const std::uint32_t at = frame.data();
            store_u32(rdram, at, load_u32(rdram, model_template));
            store_u32(rdram, at + 4, load_u32(rdram, model_template + 4));
            const std::int32_t z = sub32(sub32(13000, mul32(3000, static_cast<std::int32_t>(line))), mul32(30, m.step));
            store_u32(rdram, at + 8, static_cast<std::uint32_t>(z));
            frame.call(by_address::object_set_position, instance, at);
        }
    }
    const std::int32_t instance = load_s32(rdram, round_state::model(type));
    if (instance != -1) {
        const std::uint32_t turn = (line * 2048 + 2 * load_u32(rdram, clock::game_time)) & 0xFFE;
        call(rdram, ctx, by_address::instance_set_rot_y, instance, turn);
    }
}

} // namespace

// round_reset(): the results screen's start: fixed camera, no lines, no
// models, the bonus pending, every object hidden.
TALVEX_ROUTINE(round_reset) {
    {
        GuestStackFrame frame(rdram, ctx, 0);
        frame.call(by_address::camera_set_view_mode, 0, 0);
        frame.call(by_address::camera_set_rotation, 0, 0, 0);
        frame.call(by_address::camera_set_target, 0.0f, 0.0f, 0.0f);
        frame.call(by_address::camera_set_distance, static_cast<float>(results_distance));
    }
    for (std::uint32_t i = 0; i < round_state::text_lines; ++i) {
        store_u32(rdram, round_state::text(i), 0xFFFFFFFFu);
    }
    for (std::uint32_t t = 0; t < round_state::type_count; ++t) {
        store_u32(rdram, round_state::model(t), 0xFFFFFFFFu);
        store_u32(rdram, round_state::done(t), 0);
    }
    store_u32(rdram, round_state::bonus_pending, 1);
    store_u32(rdram, round_state::last_tick, static_cast<std::uint32_t>(round_state::no_tick));
    store_u32(rdram, round_state::step_clock, load_u32(rdram, clock::game_time));
    call(rdram, ctx, by_address::set_scene_pass_flag, 0);
    for (std::uint32_t o = load_u32(rdram, objects::object_list_head); o != 0; o = load_u32(rdram, o + objects::object_record::next)) {
        call(rdram, ctx, by_address::instance_set_visible, static_cast<std::int32_t>(load_s16(rdram, o + objects::object_record::instance)),
            0);
    }
    call(rdram, ctx, by_address::life_pickup_mode_set, 0);
}

// number_text_stub(number, text): an empty text.
TALVEX_ROUTINE(number_text_stub) {
    store_u8(rdram, a1(ctx), 0);
}

// round_end_screen(): one frame of the results screen; 1 once it has
// finished. The lines of types past the fourth with spawned enemies count in
// the sums and points but are not shown: the ten text numbers have room for
// four (an eleventh line's number would be the bonus-pending word).
TALVEX_ROUTINE(round_end_screen) {
    const std::uint32_t now = load_u32(rdram, clock::game_time);
    const std::uint32_t t = now - load_u32(rdram, round_state::step_clock);
    call(rdram, ctx, by_address::life_pickup_mode_set, 0);
    GuestStackFrame frame(rdram, ctx, 2 * results_text_bytes, 3);
    const std::uint32_t text = frame.data();
    const std::uint32_t scratch = text + results_text_bytes;
    std::int32_t points = 0;
    std::int32_t spawned_sum = 0;
    std::int32_t destroyed_sum = 0;
    frame.call(by_address::text_object_show, round_state::text(0), title_text, title_size, text_kind, 1, 0);
    ResultsLines lines {rdram, ctx};
    std::uint32_t type_lines = 0;
    for (std::uint32_t type = 0; type < round_state::shown_types; ++type) {
        const std::int32_t s = load_s16(rdram, round_state::spawned + 2 * type);
        const std::int32_t d = load_s16(rdram, round_state::destroyed + 2 * type);
        if (s == 0) {
            if ((type == 0 || type_done(rdram, type - 1)) && !type_done(rdram, type)) {
                finish_type(rdram, type);
            }
            continue;
        }
        const bool shown = type_lines < shown_type_lines;
        ++type_lines;
        std::int32_t c = 0;
        if (type > 0 && !type_done(rdram, type - 1)) {
            frame.call(by_address::format_text, text, waiting_line_format);
        } else {
            if (!type_done(rdram, type)) {
                const std::uint32_t ticks = t / units_per_count;
                c = static_cast<std::int32_t>(ticks);
                if (ticks != load_u32(rdram, round_state::last_tick)) {
                    store_u32(rdram, round_state::last_tick, ticks);
                    frame.call(by_address::play_sfx, tick_cue, 0, 1, 0);
                }
                if (static_cast<std::int64_t>(ticks) >= d) {
                    c = d;
                    finish_type(rdram, type);
                }
            } else {
                c = d;
            }
            frame.call(by_address::format_text, text, type_line_format, c, s, 100, mul32(100, c));
            if (shown) {
                results_model(rdram, ctx, type, lines.count);
            }
        }
        points = add32(points, mul32(100, c));
        frame.call(by_address::digits_to_font_codes, text);
        destroyed_sum = add32(destroyed_sum, d);
        spawned_sum = add32(spawned_sum, s);
        if (shown) {
            lines.show(text, line_size);
        }
    }

    const bool last_done = type_done(rdram, round_state::shown_types - 1);
    std::int32_t share = 0;
    if (last_done && t > share_shown_after) {
        share = spawned_sum == 0 ? 0 : div_s32(mul32(100, destroyed_sum), spawned_sum).quotient;
        frame.call(by_address::format_text, text, share_format, share, percent_sign, mul32(100, share));
        points = add32(points, mul32(100, share));
    } else {
        frame.call(by_address::format_text, text, share_waiting_format);
    }
    lines.show(text, line_size);
    lines.gap();

    if (last_done && t > bonus_shown_after) {
        if (share >= 100) {
            points = add32(mul32(2, points), 100000);
            frame.call(by_address::format_text, text, bonus_full_format, percent_sign, 100000);
        } else if (share >= 81) {
            points = add32(points, 50000);
            frame.call(by_address::format_text, text, bonus_high_format, percent_sign, 50000);
        } else if (share >= 51) {
            points = add32(points, 25000);
            frame.call(by_address::format_text, text, bonus_mid_format, percent_sign, percent_sign, 25000);
        } else {
            frame.call(by_address::format_text, text, bonus_none_format, percent_sign, percent_sign);
        }
        frame.call(by_address::number_text_stub, points, scratch);
        if (load_s32(rdram, round_state::bonus_pending) != 0) {
            const std::uint32_t player =
                players::player_record::at(load_u32(rdram, flow::game_record::field(flow::game_record::current_player)));
            frame.call(by_address::add_score, points, player);
            store_u32(rdram, round_state::bonus_pending, 0);
        }
    } else {
        frame.call(by_address::format_text, text, bonus_waiting_format);
    }
    lines.show(text, line_size);
    lines.gap();

    frame.call(by_address::format_text, text, total_format, points);
    lines.show(text, total_size);

    {
        GuestStackFrame layout(rdram, ctx, 0, 11);
        for (std::uint32_t i = 0; i < lines.count; ++i) {
            const bool edge = i == 0 || i + 1 == lines.count;
            const std::int32_t h = edge ? -27000 : -20000;
            const std::uint32_t size = i + 1 == lines.count ? 160 : 128;
            const std::int32_t y = add32(-13000, mul32(3000, static_cast<std::int32_t>(i)));
            layout.call(by_address::text_object_animate, load_u32(rdram, round_state::text(i)), h, -60000, y, 2278, 0, 0, 2500, 0, 0, 0, 0,
                0, 0x7FFF, size);
        }
    }

    if (load_s32(rdram, round_state::bonus_pending) == 0 && t > screen_ends_after) {
        for (std::uint32_t i = 0; i < lines.count; ++i) {
            frame.call(by_address::text_object_destroy, round_state::text(i));
        }
        for (std::uint32_t type = 0; type < round_state::type_count; ++type) {
            const std::int32_t instance = load_s32(rdram, round_state::model(type));
            if (instance != -1) {
                frame.call(by_address::instance_destroy, instance);
                store_u32(rdram, round_state::model(type), 0xFFFFFFFFu);
            }
        }
        ret_u32(ctx, 1);
        return;
    }
    ret_u32(ctx, 0);
}
