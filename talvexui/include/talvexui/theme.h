#pragma once
// The theme: the process-wide tables every widget and page reads. 93 named
// colours, 8 typography presets and four border sizes, each with the built-in
// value it starts with. The application shell writes its own values into them
// at start, before the UI starts; the style setters read an entry at the
// moment they are called.
//
// Two additions make the colour names usable in style sheets and markup (see
// color_parser.h): the colour parser, which accepts every theme name with the
// value the colour had when the UI started, and the "talvex-color" element.
//
// Threads: written on the main thread before any reader runs, then only read
// (from the UI thread and from threads building UI in an open context).

#include <cstdint>

#include "uiengine/types.h"

namespace talvexui {

// Four bytes r, g, b, a (0-255 each): the engine's own colour record.
using Color = uiengine::Colour;

// An entry of the theme colour table (0-92).
enum class ThemeColor : std::int32_t {
    Background1 = 0,
    Background2,
    Background3,
    BGOverlay,
    ModalOverlay,
    BGShadow,
    BGShadow2,
    Text,
    TextActive,
    TextDim,
    TextInactive,
    TextA5,
    TextA20,
    TextA30,
    TextA50,
    TextA80,
    Primary,
    PrimaryL,
    PrimaryD,
    PrimaryA5,
    PrimaryA20,
    PrimaryA30,
    PrimaryA50,
    PrimaryA80,
    Secondary,
    SecondaryL,
    SecondaryD,
    SecondaryA5,
    SecondaryA20,
    SecondaryA30,
    SecondaryA50,
    SecondaryA80,
    Warning,
    WarningL,
    WarningD,
    WarningA5,
    WarningA20,
    WarningA30,
    WarningA50,
    WarningA80,
    Danger,
    DangerL,
    DangerD,
    DangerA5,
    DangerA20,
    DangerA30,
    DangerA50,
    DangerA80,
    Success,
    SuccessL,
    SuccessD,
    SuccessA5,
    SuccessA20,
    SuccessA30,
    SuccessA50,
    SuccessA80,
    Border,
    BorderSoft,
    BorderHard,
    BorderSolid,
    Elevated,
    ElevatedSoft,
    ElevatedBorder,
    ElevatedBorderHard,
    Transparent,
    A,
    AL,
    AD,
    AA5,
    AA20,
    AA30,
    AA50,
    AA80,
    White,
    WhiteA5,
    WhiteA20,
    WhiteA30,
    WhiteA50,
    WhiteA80,
    BW05,
    BW10,
    BW25,
    BW50,
    BW75,
    BW90,
    Player1,
    Player2,
    Player3,
    Player4,
    Player5,
    Player6,
    Player7,
    Player8,
};
inline constexpr int theme_color_count = 93;

// A typography preset (0-7).
enum class Typography : std::int32_t {};
inline constexpr int typography_preset_count = 8;

struct TypographyPreset {
    float font_size = 0.0f;      // dp
    float line_height = 0.0f;    // dp
    float letter_spacing = 0.0f; // dp
    std::int32_t font_weight = 400;
    std::int32_t font_style = 0; // 0 normal, 1 italic
};

// None of the accessors checks its index: callers pass 0-92 (colours) or
// 0-7 (presets).
void set_theme_color(ThemeColor index, const Color& color);
const Color& get_theme_color(ThemeColor index);
// The entry's fixed name ("Background1" ... "Player8").
const char* get_theme_color_name(ThemeColor index);
// Stores size, line height = size, letter spacing = factor x size, weight and
// style.
void set_typography_preset(Typography index, float size, float letter_spacing_factor, int weight, int style);
const TypographyPreset& get_typography_preset(Typography index);

// Border sizes in dp, read directly by the widgets (built-in values 8, 12,
// 16 and 1.1).
extern float theme_border_radius_small;
extern float theme_border_radius_medium;
extern float theme_border_radius_large;
extern float theme_border_width;

} // namespace talvexui
