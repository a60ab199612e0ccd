#pragma once
// The texture font, the HUD text state (cursor, gradient, size) and the
// game data of the status overlay. The notice's state and start time are
// the front end's words (flow::pak_access_word, flow::pak_notice_stamp_word).

#include <cstdint>

namespace korvalis::game::hud {

// 58 glyph images of 32x32 8-bit intensity texels (game data).
inline constexpr std::uint32_t font_images = 0x8007DB20u;
inline constexpr std::uint32_t font_image_size = 1024;
inline constexpr std::uint32_t font_glyph_count = 58;

inline constexpr std::uint32_t text_cursor = 0x8013D9A0u;   // three s32: x, y, z of the next HUD glyph
inline constexpr std::uint32_t text_gradient = 0x8008CB24u; // three s32: r, g, b of the glyphs' lower edge
inline constexpr std::uint32_t text_size = 0x8008CB34u;     // s32: the HUD matrices' scale (size >> 4)
// Counters the scene glyph raises (the frame statistics').
inline constexpr std::uint32_t glyph_statistics_a = 0x80123B14u;
inline constexpr std::uint32_t glyph_statistics_b = 0x80123B18u;

// Text-matrix record (read by dl_load_text_matrix).
inline constexpr std::uint32_t text_record_scale = 0x04;       // three s32
inline constexpr std::uint32_t text_record_angles = 0x10;      // three s32
inline constexpr std::uint32_t text_record_position = 0x1C;    // three s32: where a scene glyph stands
inline constexpr std::uint32_t text_record_translation = 0x28; // three s32
inline constexpr std::uint32_t text_record_size = 0x34;

// Status overlay (game data and switches).
inline constexpr std::uint32_t notice_text = 0x800954B0u;       // text
inline constexpr std::uint32_t wave_label = 0x8008D340u;        // four characters
inline constexpr std::uint32_t power_up_letters = 0x80075F30u;  // five characters
inline constexpr std::uint32_t life_icon = 0x8008CB40u;         // 32x32 RGBA16 image
inline constexpr std::uint32_t frame_rate_switch = 0x8007D91Cu; // s32: non-zero shows the frame rate
inline constexpr std::uint32_t bonus_time_switch = 0x800AD1C8u; // s32: non-zero shows the bonus-time bar
inline constexpr std::int32_t glyph_depth = 200;
inline constexpr std::uint32_t notice_millis = 5000;

} // namespace korvalis::game::hud
