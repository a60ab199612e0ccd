#pragma once
// The on-screen text objects: 30 records, each a string of at most 60
// characters shown as one glyph render instance per drawable character, its
// flag field of animated effects and their start times; the font's glyph
// definitions and advance tables, and the game data their routines report
// with.

#include "translated/game/definitions.h"

#include <cstdint>

namespace korvalis::game::text_objects {

inline constexpr std::uint32_t records = 0x800B6FF8u;
inline constexpr std::uint32_t record_count = 30;
namespace record {
inline constexpr std::uint32_t head = 0x00;         // u32: bit 31 in use, 30 shown, 29 string changed, 11-28 flags
inline constexpr std::uint32_t marked = 0x04;       // s32: the marked glyph
inline constexpr std::uint32_t mode = 0x08;         // s32: passed to every glyph creation
inline constexpr std::uint32_t size_start = 0x0C;   // s32: start time of the size effects
inline constexpr std::uint32_t blink_start = 0x10;  // s32
inline constexpr std::uint32_t spin_start = 0x14;   // s32
inline constexpr std::uint32_t gather_start = 0x18; // s32
inline constexpr std::uint32_t reveal_start = 0x1C; // s32: the type-in reveal
inline constexpr std::uint32_t cursor = 0x20;       // s32: the ring's cursor
inline constexpr std::uint32_t text = 0x24;         // 60 bytes, then a zero word at +0x60
inline constexpr std::uint32_t colour = 0x64;       // s32: low byte the glyph colour; -1 = render kind 1
inline constexpr std::uint32_t marked_size = 0x68;  // s32
inline constexpr std::uint32_t base_size = 0x6C;    // s32
inline constexpr std::uint32_t size = 0x70;         // s32: current size
inline constexpr std::uint32_t length = 0x74;       // s32: 0-60
inline constexpr std::uint32_t glyphs = 0x78;       // s16 x 60: render instance per position, -1 = none
inline constexpr std::uint32_t position = 0xF4;     // three s32
inline constexpr std::uint32_t angles = 0x100;      // three s32: rotations last applied
inline constexpr std::uint32_t bytes = 0x10C;
constexpr std::uint32_t at(std::uint32_t handle) {
    return records + bytes * handle;
}
} // namespace record
inline constexpr std::uint32_t longest_text = 60;
inline constexpr std::uint32_t in_use_bit = 1u << 31;
inline constexpr std::uint32_t shown_bit = 1u << 30;
inline constexpr std::uint32_t changed_bit = 1u << 29;
inline constexpr std::uint32_t flag_shift = 11;
inline constexpr std::uint32_t flag_mask = 0x3FFFF;
inline constexpr std::uint32_t angles_never_applied = 0xDEADBEEFu;
inline constexpr std::int32_t initial_colour = 24;
inline constexpr std::int32_t cursor_colour = 88;
inline constexpr std::int32_t glyph_render_kind = 105;
inline constexpr std::uint8_t line_separator = 92; // the backslash

// Glyph definitions: the class-9 record of each font code.
constexpr std::uint32_t glyph_definition(std::uint32_t code) {
    return definitions::class9_record::at(code);
}
namespace glyph_field {
inline constexpr std::uint32_t render_type = 0x01; // u8
inline constexpr std::uint32_t scale = 0x0C;       // s32
inline constexpr std::uint32_t animations = 0x28;  // u32: the animation list, its first s16 the animation
} // namespace glyph_field
// Game data: the advance tables of 'a'..'z' and of the digits (s32 each),
// the reports when no record is free, for a character without a glyph and
// for too many lines.
inline constexpr std::uint32_t letter_advances = 0x80072B40u;
inline constexpr std::uint32_t digit_advances = 0x80072BA8u;
inline constexpr std::uint32_t no_glyph_format = 0x8008F620u;
inline constexpr std::uint32_t full_message = 0x8008F64Cu;
inline constexpr std::uint32_t too_many_lines_message = 0x8008F664u;
// f32 game data of the animation step: the layout-to-instance scale and the
// ring radius divisor. The reference glyph scale is glyph 'a''s scale word.
inline constexpr std::uint32_t layout_scale = 0x8008F824u;
inline constexpr std::uint32_t ring_radius_divisor = 0x8008F820u;
constexpr std::uint32_t reference_glyph_scale() {
    return glyph_definition('a') + glyph_field::scale;
}
// s32 game words of the ring layout, shared with the menus: its angle and
// turning speed; and the x word of the menu pointer's position, which the
// spin wave moves.
inline constexpr std::uint32_t ring_angle = 0x80072BD0u;
inline constexpr std::uint32_t ring_speed = 0x80072BD4u;
inline constexpr std::uint32_t menu_pointer_x = 0x800AEEA8u;
inline constexpr std::uint32_t max_separators = 20;

} // namespace korvalis::game::text_objects
