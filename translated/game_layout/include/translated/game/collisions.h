#pragma once
// Words, tables and records the collision routines read and write: the
// height threshold, the destroyed tallies of a round, the shot and boss
// words, and the class-9 effects they place at a contact.

#include "translated/game/definitions.h"
#include "translated/game/flow.h"

#include <cstdint>

namespace korvalis::game::collisions {

// Named definition word (s32): objects whose heights differ by more than
// half of it do not touch; a type-1 enemy above half of it is hit only by
// shot types 1 and 2.
inline constexpr std::uint32_t height_threshold_word = 0x800B8F60u;
// Named definition word (s32): the lifetime left to a deflected player shot.
inline constexpr std::uint32_t deflected_shot_life_word = 0x800AC988u;
// Named definition word (s32): how far back a bonus popup's stamp is moved
// (five times the offset).
inline constexpr std::uint32_t bonus_popup_offset_word = 0x800B6FD4u;
// s32: game clock of the last hit on the boss (the boss step reads it).
inline constexpr std::uint32_t boss_last_hit_word = 0x800739CCu;
// Three bytes (red, green, blue) per class-0 type: the flash of a hit enemy.
inline constexpr std::uint32_t enemy_flash_colours = 0x80073950u;
constexpr std::uint32_t enemy_flash_colour(std::uint32_t type) {
    return enemy_flash_colours + 3 * type;
}
// Destroyed count per class-0 type of the running round (s16, round_state +0x050).
inline constexpr std::uint32_t round_destroyed_counts = 0x800AE350u;
constexpr std::uint32_t round_destroyed_count(std::uint32_t type) {
    return round_destroyed_counts + 2 * type;
}

// Three s32 of the game's data: the token types to collect, in order.
inline constexpr std::uint32_t token_sequence_table = 0x800739BCu;
inline constexpr std::int32_t token_sequence_length = 3;
// Four entries of two s16 of the game's data: {sign source, magnitude} of a
// wave warp's step.
inline constexpr std::uint32_t warp_table = 0x80075CF4u;
inline constexpr std::uint32_t warp_entry_size = 4;

// Game record fields (offsets from flow::game_record::base).
inline constexpr std::uint32_t token_bonus = 0x4C;       // s32: non-zero while the token bonus runs
inline constexpr std::uint32_t armour_bonuses_left = 0x58; // s32: lowered for each armoured enemy worn out
inline constexpr std::uint32_t boss_invulnerable = 0x8C; // s32: non-zero while the boss takes no hits

// player_record (players.h) field: the pad a teleporting player arrives on (u32).
inline constexpr std::uint32_t player_teleport_pad = 0x10;

// Report texts of the game's data.
inline constexpr std::uint32_t enemy_type_message = 0x80090200u; // a class-0 type above 35
inline constexpr std::uint32_t overlap_report_format = 0x8008FD90u;
inline constexpr std::uint32_t pickup_type_message = 0x8008FDC8u; // a pick-up type above 15

// Class-9 definitions the routines place at a contact.
inline constexpr std::uint32_t bonus_popup_index = 10;
inline constexpr std::uint32_t hit_spark_index = 19;
inline constexpr std::uint32_t shot_burst_index = 129;
inline constexpr std::uint32_t oriented_effect_index = 133;
inline constexpr std::uint32_t deflection_spark_index = 143;
inline constexpr std::uint32_t hopping_debris_index = 189;
inline constexpr std::uint32_t sinking_debris_index = 190;
// The first token-bonus popup: the popup of a bonus b is this + b / 1000.
inline constexpr std::uint32_t token_popup_base_index = 9;
// The effect over a type-5 enemy that swallowed a token.
inline constexpr std::uint32_t swallow_effect_index = 33;
// The companion a companion pick-up creates (class-6 pool index).
inline constexpr std::uint32_t companion_pickup_index = 3;
// The class-1 definition a type-4 enemy leaves behind when destroyed.
inline constexpr std::uint32_t enemy_leftover_prop_index = 9;
// An effect placed at a contact point stands this high.
inline constexpr std::int32_t contact_effect_height = -1178;

} // namespace korvalis::game::collisions
