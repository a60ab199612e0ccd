#pragma once
// The text-entry editor (names, the top scorer's message, score codes) and
// the high-score table's display.

#include <cstdint>

namespace korvalis::game::text_entry {

inline constexpr std::uint32_t boot_word = 0x800AD2C8u;          // s32: -1 at boot
inline constexpr std::uint32_t highlight_row_word = 0x800AD2CCu; // s32: the table's newest row, -1 none
inline constexpr std::uint32_t table_start_word = 0x800AD2D0u;   // s32: game clock when the table display began

// The editor's record (one record).
namespace entry_record {
inline constexpr std::uint32_t base = 0x800AD2D8u;
inline constexpr std::uint32_t edited = 0x00;       // s32: handle of the text being edited
inline constexpr std::uint32_t prompt = 0x04;       // s32: handle
inline constexpr std::uint32_t strip = 0x08;        // s32: handle of the character strip
inline constexpr std::uint32_t label = 0x0C;        // s32: handle of the player label
inline constexpr std::uint32_t cursor = 0x10;       // s16
inline constexpr std::uint32_t state = 0x12;        // u8: see finished_bit, mode_shift
inline constexpr std::uint32_t repeat_stamp = 0x14; // s32: real time of the last auto-repeat
inline constexpr std::uint32_t player = 0x18;       // u32: player record whose name is entered
} // namespace entry_record
inline constexpr std::uint8_t finished_bit = 0x80;
inline constexpr std::uint32_t mode_shift = 4; // bits 4-6: the mode
inline constexpr std::uint8_t mode_mask = 0x70;
inline constexpr std::int32_t mode_name = 0;
inline constexpr std::int32_t mode_message = 1;
inline constexpr std::int32_t mode_code = 2;

// Player-record fields the editor and the table use.
inline constexpr std::uint32_t player_table_row = 0x20; // s32: the row the player's score went into
inline constexpr std::uint32_t player_name = 0x28;      // 10 bytes

// Character strips (game data, font codes after set-up); the last three
// characters become space, delete and end.
inline constexpr std::uint32_t name_strip = 0x80074AA4u;
inline constexpr std::uint32_t code_strip = 0x80074ACCu;
inline constexpr std::uint32_t strip_pointer_word = 0x8009A860u; // u32: the strip of the current mode
inline constexpr std::uint32_t code_buffer = 0x8009A868u;        // 11 bytes
inline constexpr std::uint8_t strip_space = 59;
inline constexpr std::uint8_t strip_delete = 38;
inline constexpr std::uint8_t strip_end = 149;
inline constexpr std::uint32_t backdrop_fade_half = 0x800B8F74u; // s16 of the backdrop record: 10 at set-up

// Formats and texts (game data).
inline constexpr std::uint32_t message_format = 0x800907F0u;
inline constexpr std::uint32_t name_format = 0x800907F4u;
inline constexpr std::uint32_t code_format = 0x800907F8u;
inline constexpr std::uint32_t label_format = 0x800907FCu; // %c: the player's letter
inline constexpr std::uint32_t name_prompt = 0x80090800u;
inline constexpr std::uint32_t other_prompt = 0x80090810u;
inline constexpr std::uint32_t message_after_name_format = 0x80090820u;
inline constexpr std::uint32_t title_prompt = 0x80090824u;
inline constexpr std::uint32_t score_format = 0x80090834u;
inline constexpr std::uint32_t row_format = 0x80090838u;
inline constexpr std::uint32_t rank_format_single = 0x80090848u; // ranks 1-9
inline constexpr std::uint32_t rank_format_double = 0x8009084Cu; // ranks 10-20
inline constexpr std::uint32_t blank_row_text = 0x80090850u;
inline constexpr std::uint32_t title_caption_text = 0x80090854u;

// The table display: layout groups of 28 bytes, the two title rows.
namespace row_group {
inline constexpr std::uint32_t base = 0x80074AF0u;
inline constexpr std::uint32_t size = 28;
inline constexpr std::uint32_t rows = 0x00;
inline constexpr std::uint32_t x = 0x08;
inline constexpr std::uint32_t y = 0x0C;
inline constexpr std::uint32_t param = 0x10;
inline constexpr std::uint32_t x_step = 0x14;
inline constexpr std::uint32_t y_step = 0x18;
} // namespace row_group
inline constexpr std::uint32_t title_row_handle = 0x80074BB4u;
inline constexpr std::uint32_t title_caption_handle = 0x80074BB8u;
namespace score_entry {
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint32_t score = 0x00;
inline constexpr std::uint32_t name = 0x04; // 10 bytes
inline constexpr std::uint32_t handle = 0x10;
inline constexpr std::uint32_t count = 20;
} // namespace score_entry
inline constexpr std::int32_t slide_time = 10000; // game-clock units of the rows' slide
inline constexpr std::int32_t display_time = 15001;

} // namespace korvalis::game::text_entry
