#pragma once
// The theme's area of the UI process state (theme.cpp): the colour table and
// the typography presets, built-in values until the program changes them.
//
// The border sizes (theme_border_width, theme_border_radius_*) are not in the
// record: they are public variables that widgets read and the program sets by
// name. The reset puts them back with the tables.

#include <array>

#include "talvexui/theme.h"

namespace talvexui::detail {

struct ThemeState {
    std::array<Color, theme_color_count> colors;
    std::array<TypographyPreset, typography_preset_count> presets;

    ThemeState() { restore_built_in_tables(); }
    void restore_built_in_tables();
};

ThemeState& theme_state();

// The border sizes back to 1.1 (width) and 8, 12 and 16 (radii).
void restore_built_in_border_sizes();

} // namespace talvexui::detail
