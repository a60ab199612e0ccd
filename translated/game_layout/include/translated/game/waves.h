#pragma once
// The wave record of the wave being played, its group table, the level
// summary derived from it at level preparation, and the round records.

#include <cstdint>

namespace korvalis::game::waves {

inline constexpr std::uint32_t wave_record_address = 0x800B9A78u;
namespace wave_record {
inline constexpr std::uint32_t start_points = 0x000; // five {s32 x, s32 y, s32 z}
inline constexpr std::uint32_t start_point_size = 12;
inline constexpr std::uint32_t start_point_count = 5;
inline constexpr std::uint32_t start_point_present = 0x03C; // five u8: 1 = the start point is set
inline constexpr std::uint32_t groups = 0x044;              // group table: wave_group entries
inline constexpr std::uint32_t group_capacity = 256;
inline constexpr std::uint32_t arena_layout = 0xC44;       // s32: definition id, -1 = none
inline constexpr std::uint32_t layout_first_time = 0xC48;  // s32: clock units
inline constexpr std::uint32_t layout_second_time = 0xC4C; // s32: clock units
inline constexpr std::uint32_t binding_pairs = 0xC54; // 25 x {s16 member index, s16 value}: overrides of named variables
inline constexpr std::uint32_t binding_pair_capacity = 25;
inline constexpr std::uint32_t colour_firsts = 0xCB8;  // four s16: first value of each colour pair
inline constexpr std::uint32_t colour_seconds = 0xCC0; // four s16: second value of each colour pair
inline constexpr std::uint32_t colour_capacity = 4;
inline constexpr std::uint32_t group_count = 0xCC8;        // s32: entries of the group table in use
inline constexpr std::uint32_t wave_index = 0xCCC;         // s32: index into the definition list
inline constexpr std::uint32_t wave_number = 0xCD0;        // s32: shared by both players in simultaneous play
inline constexpr std::uint32_t round_index = 0xCD4;        // s32: -1 = the wave has no round
inline constexpr std::uint32_t wave_number_extra = 0xCD8;  // s32: second word of the wave-number command
inline constexpr std::uint32_t params3 = 0xCDC;            // three s32
inline constexpr std::uint32_t backdrop = 0xCE8;           // s32: backdrop definition id
inline constexpr std::uint32_t backdrop_param = 0xCEC;     // s32
inline constexpr std::uint32_t music_track = 0xCF0;        // s32: 0 = keep the current music
inline constexpr std::uint32_t music_argument = 0xCF4;     // s32
inline constexpr std::uint32_t start_sequence = 0xCF8;     // s32: sequence definition id
inline constexpr std::uint32_t colour_count = 0xCFC;       // s32: colour pairs, 0..4
inline constexpr std::uint32_t binding_pair_count = 0xD00; // s32
inline constexpr std::uint32_t backdrop_flags = 0xD04;     // s32: bits 0-1
inline constexpr std::uint32_t backdrop_scroll = 0xD08;    // s32: 0 or 1
inline constexpr std::uint32_t corner_cut = 0xD0C;         // s32: non-zero = the arena's corners are cut
inline constexpr std::uint32_t size = 3348;
constexpr std::uint32_t field(std::uint32_t offset) {
    return wave_record_address + offset;
}
} // namespace wave_record

// One 12-byte entry of the group table.
namespace wave_group {
inline constexpr std::uint32_t kind = 0x0;         // u8: trigger rule
inline constexpr std::uint32_t state = 0x1;        // u8
inline constexpr std::uint32_t type = 0x2;         // u8: index in the class's definition pool
inline constexpr std::uint32_t object_class = 0x3; // u8
inline constexpr std::uint32_t amount = 0x4;       // s16: the kind's parameter
inline constexpr std::uint32_t count = 0x6;        // s16: objects still to spawn
inline constexpr std::uint32_t x = 0x8;            // s16: spawn x / 256, -1 = a random position
inline constexpr std::uint32_t y = 0xA;            // s16: spawn y / 256, -1 = a random position
inline constexpr std::uint32_t size = 12;
constexpr std::uint32_t at(std::uint32_t i) {
    return wave_record_address + wave_record::groups + size * i;
}
} // namespace wave_group
// wave_group::kind values.
inline constexpr std::uint8_t kind_topped_up = 0;
inline constexpr std::uint8_t kind_timed = 1;
inline constexpr std::uint8_t kind_trickle = 2;
inline constexpr std::uint8_t kind_conditional = 3;
inline constexpr std::uint8_t kind_random = 4;
inline constexpr std::uint8_t kind_immediate = 5;
// wave_group::state values.
inline constexpr std::uint8_t group_free = 0;
inline constexpr std::uint8_t group_active = 1;
inline constexpr std::uint8_t group_waiting = 2;

// Start points and group positions of the wave commands are given in grid
// cells of 3000 world units from the arena's corner at -30000.
inline constexpr std::int32_t grid_cell = 3000;
inline constexpr std::int32_t grid_origin = -30000;
// The most objects a class-0 group of the nesting types may hold (their
// visit counters come from 50-entry tables).
inline constexpr std::int32_t nester_group_limit = 50;

// s32 bound to a definition name: added to the count of a trickle group of
// class-0 types 0-3.
inline constexpr std::uint32_t trickle_count_tuning_word = 0x800BAE98u;

// Report texts of the wave commands and the group insertion.
inline constexpr std::uint32_t colour_list_full_message = 0x8009176Cu;
inline constexpr std::uint32_t nester_count_message = 0x8009178Cu;       // types 9-12, with type and kind
inline constexpr std::uint32_t hover_nester_count_message = 0x800917A8u; // types 17-20, with type and kind
inline constexpr std::uint32_t group_range_message = 0x800917F8u;
inline constexpr std::uint32_t group_table_full_message = 0x80091814u;

// One word per wave index, 0 = the wave cannot be selected.
inline constexpr std::uint32_t selection_table = 0x800BA7A8u;
inline constexpr std::uint32_t selection_table_entries = 220;

// Spawned count per class-0 type of the round (s16, round_state +0x008).
inline constexpr std::uint32_t round_spawned_counts = 0x800AE308u;
constexpr std::uint32_t round_spawned_count(std::uint32_t type) {
    return round_spawned_counts + 2 * type;
}

// The level summary: what the wave holds, for the spawning code.
namespace level_summary {
inline constexpr std::uint32_t flags = 0x800B8F78u;        // u8: see flag_* below
inline constexpr std::uint32_t class1_total = 0x800B8F7Au; // s16: counts of the class-1 groups
inline constexpr std::uint32_t class3_total = 0x800B8F7Cu; // s16: counts of the class-3 groups
inline constexpr std::uint8_t flag_class0_types_25_to_28 = 0x80;
inline constexpr std::uint8_t flag_boss = 0x40;
inline constexpr std::uint8_t flag_class1 = 0x20;
inline constexpr std::uint8_t flag_class7_types_3_4 = 0x10;
inline constexpr std::uint8_t flags_derived = 0xF0;
// Visit-counter tables of the nesting types (50 s32 each) and their cursors
// (s32): table A for types 9-12, table B for types 17-20.
inline constexpr std::uint32_t child_cursor_a = 0x800B8F80u;
inline constexpr std::uint32_t child_cursor_b = 0x800B8F84u;
inline constexpr std::uint32_t child_table_a = 0x800B8F88u;
inline constexpr std::uint32_t child_table_b = 0x800B9050u;
inline constexpr std::int32_t child_table_entries = 50;
} // namespace level_summary

// The round of the level: its record is a heap block whose address is in the
// current-round word.
inline constexpr std::uint32_t current_round_record_word = 0x800AE4F4u; // u32
namespace round_record {
inline constexpr std::uint32_t group_count = 0x04; // s32: closed groups
inline constexpr std::uint32_t groups = 0x10;      // ten round_group records
} // namespace round_record
// A formation template of a round.
namespace round_group {
inline constexpr std::uint32_t member_count = 0x00; // s32
inline constexpr std::uint32_t members = 0x04;      // up to ten members
inline constexpr std::uint32_t member_size = 12;
inline constexpr std::uint32_t member_type = 0x00; // s32: class-0 type
inline constexpr std::uint32_t size = 124;
constexpr std::uint32_t at(std::uint32_t round, std::uint32_t g) {
    return round + round_record::groups + size * g;
}
constexpr std::uint32_t member(std::uint32_t group, std::uint32_t m) {
    return group + members + member_size * m;
}
} // namespace round_group

// ---- The wave director, the population save and the level start ------------------

// Class-7 live counts of the game record (11 s16, game_record +0x110).
inline constexpr std::uint32_t class7_live_counts = 0x800AD248u;
constexpr std::uint32_t class7_live_count(std::uint32_t type) {
    return class7_live_counts + 2 * type;
}
// s32 bound to definition names: class-7 groups spawn only while it is not
// 0; the visit counter a nesting parent of types 9-12 (a) or 17-20 (b)
// starts with.
inline constexpr std::uint32_t class7_spawn_tuning_word = 0x800BAE94u;
inline constexpr std::uint32_t nester_visit_tuning_word = 0x800B00B0u;
inline constexpr std::uint32_t hover_nester_visit_tuning_word = 0x800B14A4u;
// s32: 1 once the once-per-level sound of class-0 types 25-28 was played.
inline constexpr std::uint32_t level_sound_flag_word = 0x80074BC0u;
// The level summary's flags read as one word.
inline constexpr std::uint32_t summary_word_class1 = std::uint32_t {level_summary::flag_class1} << 24;
inline constexpr std::uint32_t summary_word_boss = std::uint32_t {level_summary::flag_boss} << 24;
inline constexpr std::uint32_t summary_word_types_25_to_28 = std::uint32_t {level_summary::flag_class0_types_25_to_28} << 24;
// Fatal report formats of the director (game data): a group state other than
// 0-2, an active group of a class it cannot spawn, a condition code above 6.
inline constexpr std::uint32_t director_state_message = 0x80091834u;
inline constexpr std::uint32_t director_class_message = 0x80091860u;
inline constexpr std::uint32_t director_condition_message = 0x80091888u;
// Level start: the wave files' extension, the round file name format, the
// name of the opening sequence of a wave without a round, and the prefix of
// a sequence name that sets the scene pass flag (game data texts).
inline constexpr std::uint32_t wave_file_extension = 0x800918E4u;
inline constexpr std::uint32_t round_file_format = 0x800918ECu;
inline constexpr std::uint32_t default_sequence_name = 0x80091944u;
inline constexpr std::uint32_t pass_flag_prefix = 0x80091950u;

} // namespace korvalis::game::waves
