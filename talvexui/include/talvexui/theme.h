#pragma once
// The theme tables the style setters read: 93 theme colours and 8 typography
// presets, indexed by number. The application shell writes its values into
// them at start, before the UI starts; the setters read an entry at the
// moment they are called.
//
// This is the part of the theme the styles need: the tables, their entry
// types and their accessors. The colours' names, their built-in values, the
// border sizes and the colour parser come with the theme itself.
//
// Threads: written on the main thread before any reader runs, then only read.

#include <cstdint>

#include "uiengine/types.h"

namespace talvexui {

// Four bytes r, g, b, a (0-255 each): the engine's own colour record.
using Color = uiengine::Colour;

// An entry of the theme colour table (0-92).
enum class ThemeColor : std::int32_t {};
inline constexpr int theme_color_count = 93;

// A typography preset (0-7).
enum class Typography : std::int32_t {};
inline constexpr int typography_preset_count = 8;

struct TypographyPreset {
    float font_size = 0.0f;      // dp
    float line_height = 0.0f;    // dp
    float letter_spacing = 0.0f; // dp
    std::uint16_t font_weight = 400;
    std::int32_t font_style = 0; // a FontStyle value
};

// Entry n of the table. No bounds check: the caller passes a valid index.
const Color* get_theme_color(int n);
void set_theme_color(ThemeColor color, const Color& value);
const TypographyPreset* get_typography_preset(int n);
void set_typography_preset(Typography preset, const TypographyPreset& value);

} // namespace talvexui
