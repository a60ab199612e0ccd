#pragma once
// Game words of a level's round: the round record the definition commands
// build, the round state of the round's play and results screen, the eight
// timed slots that release its formations, and the wave backdrop's record
// and drift words.
#include "translated/game/flow.h"
#include "translated/game/waves.h"

#include <cstdint>

namespace korvalis::game::rounds {

// ---- The round record (a 9096-byte heap block) --------------------------------------
inline constexpr std::uint32_t current_record_word = waves::current_round_record_word; // u32: the current round record
inline constexpr std::uint32_t count_word = flow::round_record_count_word;             // s32: rounds defined, at most 10
inline constexpr std::int32_t round_capacity = 10;

} // namespace korvalis::game::rounds

// The round record's fields beside those the spawning code names.
namespace korvalis::game::waves {
namespace round_record {
inline constexpr std::uint32_t time_limit = 0x0000;  // s32: thousands of clock units
inline constexpr std::uint32_t path_count = 0x0008;  // s32: closed paths = the open path's index
inline constexpr std::uint32_t entry_count = 0x000C; // s32
inline constexpr std::uint32_t paths = 0x04E8;
inline constexpr std::uint32_t entries = 0x1C80;
inline constexpr std::uint32_t size = 9096;
inline constexpr std::int32_t group_capacity = 10;
inline constexpr std::int32_t path_capacity = 10;
inline constexpr std::int32_t entry_capacity = 50;
} // namespace round_record
namespace round_group {
inline constexpr std::int32_t member_capacity = 10;
} // namespace round_group
} // namespace korvalis::game::waves

namespace korvalis::game::rounds {

namespace round_record = waves::round_record;
namespace round_group = waves::round_group;

namespace round_path {
inline constexpr std::uint32_t point_count = 0x000; // s32
inline constexpr std::uint32_t points = 0x004;      // {s32 x, s32 y} each; a pause mark is {-1, time}
inline constexpr std::uint32_t lengths = 0x190;     // s32 per point i >= 1: length of the segment ending at it
inline constexpr std::uint32_t size = 604;
inline constexpr std::int32_t point_capacity = 50;
inline constexpr std::int32_t pause_mark = -1;
constexpr std::uint32_t at(std::uint32_t round, std::uint32_t f) {
    return round + round_record::paths + size * f;
}
constexpr std::uint32_t point(std::uint32_t path, std::uint32_t i) {
    return path + points + 8 * i;
}
// Segment k joins points k and k + 1.
constexpr std::uint32_t segment_length(std::uint32_t path, std::uint32_t k) {
    return path + lengths + 4 * (k + 1);
}
} // namespace round_path

namespace round_entry {
inline constexpr std::uint32_t start = 0x00;    // u32: clock units after the level's play began
inline constexpr std::uint32_t group = 0x04;    // s32
inline constexpr std::uint32_t path = 0x08;     // s32
inline constexpr std::uint32_t speed = 0x0C;    // s32: the leader's speed word
inline constexpr std::uint32_t angle = 0x10;    // s32: 12-bit turn of the path and the offsets
inline constexpr std::uint32_t x = 0x14;        // s32
inline constexpr std::uint32_t y = 0x18;        // s32
inline constexpr std::uint32_t count = 0x1C;    // s32: formations to send
inline constexpr std::uint32_t interval = 0x20; // s32: clock units between formations
inline constexpr std::uint32_t size = 36;
constexpr std::uint32_t at(std::uint32_t round, std::uint32_t e) {
    return round + round_record::entries + size * e;
}
} // namespace round_entry

// Grid coordinates of the commands: v * 320 - 32000; member offsets: v * 200.
inline constexpr std::int32_t grid_scale = 320;
inline constexpr std::int32_t round_grid_origin = -32000;
inline constexpr std::int32_t member_grid = 200;
inline constexpr std::int32_t pause_scale = 10;

// Report formats of the game's data: an eleventh round, a fifty-first point
// or pause, the fiftieth entry (a trace).
inline constexpr std::uint32_t too_many_rounds_message = 0x8008F990u;
inline constexpr std::uint32_t too_many_points_message = 0x8008F9A8u;
inline constexpr std::uint32_t too_many_pauses_message = 0x8008F9F4u;
inline constexpr std::uint32_t entries_full_message = 0x8008FA0Cu;

// ---- The round state ------------------------------------------------------------------
namespace round_state {
inline constexpr std::uint32_t base = 0x800AE300u;
inline constexpr std::uint32_t state = base + 0x000;            // s32: see state_* below
inline constexpr std::uint32_t entries_finished = base + 0x004; // s32
inline constexpr std::uint32_t spawned = base + 0x008;          // s16[36]
inline constexpr std::uint32_t destroyed = base + 0x050;        // s16[36]
inline constexpr std::uint32_t time_left = base + 0x098;        // s32
inline constexpr std::uint32_t step_clock = base + 0x0A0;       // u32: game clock at the results step's start
inline constexpr std::uint32_t models = base + 0x0A4;           // 36 {s32 instance, s32 done}
inline constexpr std::uint32_t texts = base + 0x1C4;            // s32[10] text numbers
inline constexpr std::uint32_t bonus_pending = base + 0x1EC;    // s32
inline constexpr std::uint32_t last_tick = base + 0x1F0;        // s32
inline constexpr std::uint32_t count_table_bytes = 72;
inline constexpr std::uint32_t type_count = 36;
inline constexpr std::uint32_t shown_types = 33;
inline constexpr std::uint32_t text_lines = 10;
inline constexpr std::int32_t state_running = 0;
inline constexpr std::int32_t state_requested = 1;
inline constexpr std::int32_t state_countdown = 2;
inline constexpr std::int32_t no_tick = 48879;
constexpr std::uint32_t model(std::uint32_t type) {
    return models + 8 * type;
}
constexpr std::uint32_t done(std::uint32_t type) {
    return models + 8 * type + 4;
}
constexpr std::uint32_t text(std::uint32_t line) {
    return texts + 4 * line;
}
} // namespace round_state

inline constexpr std::uint32_t bonus_step_word = 0x800972B0u; // s32: 1 at round start, at most 5
inline constexpr std::uint32_t countdown_word = 0x800972BCu;  // s32: get-ready countdown, clock units
inline constexpr std::int32_t countdown_length = 3000;
inline constexpr std::int32_t bonus_step_cap = 5;
// game_record fields the round reads: the next entry index and the clock
// value when the level's play began.
inline constexpr std::uint32_t next_entry_field = 0x54;
inline constexpr std::uint32_t play_start_field = 0x6C;

// ---- The timed slots ------------------------------------------------------------------
namespace timed_slots {
inline constexpr std::uint32_t cursor = 0x800972C0u; // s32: 0..7
inline constexpr std::uint32_t count = 8;
constexpr std::uint32_t left(std::uint32_t n) {
    return 0x800972C8u + 2 * n; // s16
}
constexpr std::uint32_t timer(std::uint32_t n) {
    return 0x800972D8u + 4 * n; // s32
}
constexpr std::uint32_t entry(std::uint32_t n) {
    return 0x800972F8u + 4 * n; // u32
}
constexpr std::uint32_t required(std::uint32_t n) {
    return 0x80097318u + 2 * n; // s16
}
constexpr std::uint32_t shot(std::uint32_t n) {
    return 0x80097328u + 2 * n; // s16
}
} // namespace timed_slots

// Formation objects' working words (object_record +0x4C/+0x50/+0x54).
inline constexpr std::int32_t appearance_effect = 19;
inline constexpr std::int32_t shrink_start_size = 4096;
inline constexpr std::int32_t shrink_rate = 15;
inline constexpr std::int32_t shrink_end_size = 700;
inline constexpr float shrink_scale_divisor = 40960.0f;
inline constexpr std::uint32_t bonus_popup_first = 9; // class-9 definition 9 + bonus step

// ---- The results screen ---------------------------------------------------------------
inline constexpr std::uint32_t model_template = 0x80073158u; // three s32: x, y, z
inline constexpr std::uint32_t title_text = 0x8008FA2Cu;
inline constexpr std::uint32_t type_line_format = 0x8008FA3Cu;
inline constexpr std::uint32_t waiting_line_format = 0x8008FA4Cu;
inline constexpr std::uint32_t share_format = 0x8008FA50u;
inline constexpr std::uint32_t share_waiting_format = 0x8008FA68u;
inline constexpr std::uint32_t bonus_full_format = 0x8008FA6Cu;
inline constexpr std::uint32_t bonus_high_format = 0x8008FA94u;
inline constexpr std::uint32_t bonus_mid_format = 0x8008FAA8u;
inline constexpr std::uint32_t bonus_none_format = 0x8008FABCu;
inline constexpr std::uint32_t bonus_waiting_format = 0x8008FAD8u;
inline constexpr std::uint32_t total_format = 0x8008FADCu;
inline constexpr std::uint32_t tick_cue = 89;
inline constexpr std::uint32_t model_cue = 88;
inline constexpr std::uint32_t results_cue = 23;
inline constexpr std::uint32_t definition_scale_field = 0x0C; // s32 of an object definition
inline constexpr std::uint32_t definition_model_field = 0x28; // u32: record of render kind (+0x06) and animation (+0x00)

// ---- The wave backdrop ----------------------------------------------------------------
namespace backdrop_record {
inline constexpr std::uint32_t base = 0x800B8F68u;
inline constexpr std::uint32_t id = base + 0x00;     // s16: 0 none, -1 applied
inline constexpr std::uint32_t flags = base + 0x02;  // s16: bit 0 show, bit 1 rebuild colours
inline constexpr std::uint32_t scroll = base + 0x04; // s16
inline constexpr std::uint32_t mode = base + 0x08;   // s32: 0 camera, 9 fixed at the word below, 10 fixed at 0
inline constexpr std::uint32_t fourth = base + 0x0C; // s16
inline constexpr std::int16_t applied = -1;
inline constexpr std::uint16_t flag_show = 0x1;
inline constexpr std::uint16_t flag_rebuild = 0x2;
inline constexpr std::int32_t mode_camera = 0;
inline constexpr std::int32_t mode_fixed_word = 9;
inline constexpr std::int32_t mode_fixed_zero = 10;
} // namespace backdrop_record
inline constexpr std::uint32_t backdrop_fixed_offset_word = 0x800AD2A8u; // s32
inline constexpr std::uint32_t drift_scroll_x_word = 0x80075930u;        // s32
inline constexpr std::uint32_t drift_position_word = 0x80075934u;        // f32
inline constexpr std::uint32_t drift_speed_word = 0x80075938u;           // f32
inline constexpr std::uint32_t drift_acceleration_word = 0x8007593Cu;    // f32
inline constexpr std::uint32_t drift_speed_limit = 0x8009195Cu;          // f32 of the game's data
inline constexpr std::uint32_t fixed_angle_offset = 0x80091958u;         // f32 of the game's data
inline constexpr std::uint32_t missing_backdrop_message = 0x800917C0u;
inline constexpr std::uint32_t unknown_backdrop_mode_message = 0x800917E0u;
inline constexpr float drift_wrap = 480.0f;
inline constexpr std::int32_t scroll_width = 480;

} // namespace korvalis::game::rounds
