// The theme tables the style setters read.

#include "talvexui/theme.h"

#include <array>

namespace talvexui {

namespace {

std::array<Color, theme_color_count>& theme_colors() {
    static std::array<Color, theme_color_count> table {};
    return table;
}

std::array<TypographyPreset, typography_preset_count>& typography_presets() {
    static std::array<TypographyPreset, typography_preset_count> table {};
    return table;
}

} // namespace

const Color* get_theme_color(int n) {
    return &theme_colors()[static_cast<std::size_t>(n)];
}

void set_theme_color(ThemeColor color, const Color& value) {
    theme_colors()[static_cast<std::size_t>(color)] = value;
}

const TypographyPreset* get_typography_preset(int n) {
    return &typography_presets()[static_cast<std::size_t>(n)];
}

void set_typography_preset(Typography preset, const TypographyPreset& value) {
    typography_presets()[static_cast<std::size_t>(preset)] = value;
}

} // namespace talvexui
