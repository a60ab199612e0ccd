#pragma once
// Game objects: the live object list, the object record and the fields of
// object definitions that code outside the object passes reads.

#include <cstdint>

namespace korvalis::game::objects {

inline constexpr std::uint32_t object_pool = 0x800A4628u; // 200 records
inline constexpr std::uint32_t object_pool_slots = 200;
inline constexpr std::uint32_t object_list_head = 0x800AA708u; // u32: newest live object, 0 = none

namespace object_record {
inline constexpr std::uint32_t draw_routine = 0x00;   // u32
inline constexpr std::uint32_t heading = 0x08;        // s16: 12-bit angle
inline constexpr std::uint32_t instance = 0x0C;       // s16: render-instance number
inline constexpr std::uint32_t health = 0x10;         // s16
inline constexpr std::uint32_t callback_frame = 0x0E; // s16: 999 = at the end of the animation
inline constexpr std::uint32_t flags = 0x14;          // u32
inline constexpr std::uint32_t object_class = 0x1C;   // u8: see class_* below
inline constexpr std::uint32_t animation = 0x1F;      // u8
inline constexpr std::uint32_t definition = 0x24;     // u32: its object definition
inline constexpr std::uint32_t speed = 0x2C;          // s32
inline constexpr std::uint32_t parent = 0x3C;         // u32: a player object holds its player record
inline constexpr std::uint32_t frame_callback = 0x44; // u32: routine run at callback_frame
inline constexpr std::uint32_t pos_x = 0x60;          // s32, then pos_y and pos_z
inline constexpr std::uint32_t pos_y = 0x64;
inline constexpr std::uint32_t pos_z = 0x68; // height
inline constexpr std::uint32_t vel_x = 0x6C; // s32, then vel_y
inline constexpr std::uint32_t vel_y = 0x70;
inline constexpr std::uint32_t next = 0x78; // u32: next live object, 0 = last
inline constexpr std::uint32_t size = 124;
constexpr std::uint32_t at(std::uint32_t slot) {
    return object_pool + size * slot;
}
} // namespace object_record

// object_record::flags bits.
inline constexpr std::uint32_t flag_frame_callback_armed = 0x40;
// Values of object_record::object_class and object_record::animation.
inline constexpr std::uint8_t class_enemy = 0;
inline constexpr std::uint8_t class_player = 2;
inline constexpr std::uint8_t class_free_slot = 11;
inline constexpr std::uint8_t animation_out_of_play = 1; // takes an object out of collisions
inline constexpr std::uint8_t animation_respawn = 6;
inline constexpr std::int16_t callback_at_end = 999;

namespace object_definition {
inline constexpr std::uint32_t scale = 0x0C; // s32: render scale = (scale << 12) / 40960.0
} // namespace object_definition

// Boss groups: blocks of 1004 bytes; the block index word selects one.
inline constexpr std::uint32_t boss_groups = 0x8009EA18u;
namespace boss_group {
inline constexpr std::uint32_t entry_count = 0x000; // s32
inline constexpr std::uint32_t thresholds = 0x3C4;  // ten s32
inline constexpr std::uint32_t threshold_count = 10;
inline constexpr std::uint32_t size = 1004;
constexpr std::uint32_t at(std::uint32_t b) {
    return boss_groups + size * b;
}
} // namespace boss_group
inline constexpr std::uint32_t boss_group_index_word = 0x8009EE04u; // s32: -1 = none

// The boss's timed spawns: 28-byte records from the first one on; the level
// preparation walks them for the definitions a boss level needs.
inline constexpr std::uint32_t boss_timed_spawns = 0x80073590u;
namespace boss_timed_spawn {
inline constexpr std::uint32_t class9_index = 0x08; // s32: class-9 definition index, -1 = none
inline constexpr std::uint32_t class0_type = 0x14;  // s32: class-0 type of an inserted group, -1 = none
inline constexpr std::uint32_t size = 28;
constexpr std::uint32_t at(std::uint32_t n) {
    return boss_timed_spawns + size * n;
}
} // namespace boss_timed_spawn

// Bonuses granted in the current level (the level start clears it); the
// control actions grant at most five per level.
inline constexpr std::uint32_t level_bonus_counter = 0x800BAE8Cu; // s32
inline constexpr std::int32_t level_bonus_limit = 5;
// s32 of the game's data: the companion's health boost, in units of 256.
inline constexpr std::uint32_t companion_health_boost_word = 0x8009D118u;

} // namespace korvalis::game::objects
