#pragma once
// The wave record of the wave being played, its group table, the level
// summary derived from it at level preparation, and the round records.

#include <cstdint>

namespace korvalis::game::waves {

inline constexpr std::uint32_t wave_record_address = 0x800B9A78u;
namespace wave_record {
inline constexpr std::uint32_t groups = 0x044; // group table: wave_group entries
inline constexpr std::uint32_t group_capacity = 256;
inline constexpr std::uint32_t arena_layout = 0xC44;  // s32: definition id, -1 = none
inline constexpr std::uint32_t binding_pairs = 0xC54; // 25 x {s16 member index, s16 value}: overrides of named variables
inline constexpr std::uint32_t binding_pair_capacity = 25;
inline constexpr std::uint32_t group_count = 0xCC8;        // s32: entries of the group table in use
inline constexpr std::uint32_t wave_index = 0xCCC;         // s32: index into the definition list
inline constexpr std::uint32_t wave_number = 0xCD0;        // s32: shared by both players in simultaneous play
inline constexpr std::uint32_t round_index = 0xCD4;        // s32: -1 = the wave has no round
inline constexpr std::uint32_t binding_pair_count = 0xD00; // s32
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
inline constexpr std::uint32_t size = 12;
constexpr std::uint32_t at(std::uint32_t i) {
    return wave_record_address + wave_record::groups + size * i;
}
} // namespace wave_group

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

} // namespace korvalis::game::waves
